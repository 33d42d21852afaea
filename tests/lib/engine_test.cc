// The conversion engine's contract: pointers and counts on every return,
// EILSEQ/EINVAL/E2BIG, splitting, hooks, discard, fallbacks, names.
#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "conversion.h"
#include "kestrel.h"
#include "utf8_text.h"

namespace {

using namespace kestrel_test;

// Converts `in` in pieces of `piece` bytes with `room` bytes of output per
// call, the way a streaming caller does (carrying incomplete input), then
// flushes.  Returns the output; `failure` gets the errno that stopped it.
std::string stream(verov_t cd, const std::string &in, size_t piece, size_t room, int *failure) {
    // Start from the initial state, so that the result does not depend on what the descriptor
    // converted before. Settings made with kestrelctl are expected to outlast this, since callers
    // configure the descriptor first and then pass it in.
    verov(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out, pending;
    size_t pos = 0;
    *failure = 0;
    while (pos < in.size() || !pending.empty()) {
        // The last piece is cut to what is left: 7 bytes in pieces of 5 are read as 5 and then 2.
        // `piece` must be at least 1, or `pos` would never advance.
        size_t take = std::min(piece, in.size() - pos);
        pending += in.substr(pos, take);
        pos += take;
        for (;;) {
            // What the call did not consume stays at the front of `pending`, so the next call
            // starts exactly at the byte where this one stopped.
            Step s = step(cd, pending, room);
            out += s.out;
            pending.erase(0, s.consumed);
            if (s.result != kErr) break;
            if (s.err == E2BIG) {
                // Below 16 bytes of room a single character, perhaps with a mark before it, may be
                // too big, so a call without progress is accepted. From 16 bytes on it is a
                // failure.
                EXPECT_TRUE(s.consumed || !s.out.empty() || room < 16) << "no progress with room " << room;
                // Grow only when nothing moved, otherwise small rooms would stop being tested
                // after the first E2BIG. UTF-16 with room 1 goes 1, 2, 4, because the mark and
                // first character need four bytes together. The larger room is kept for the rest
                // of the stream.
                if (!s.consumed && s.out.empty()) room *= 2;
                continue;
            }
            // An incomplete character is an error only at the end of the input. Before that, the
            // next piece is appended behind the carried bytes and may complete it.
            if (s.err == EINVAL && pos < in.size()) break;  // carry, read more
            *failure = s.err;
            return out;
        }
        // Reached when the last call succeeded but left bytes behind with nothing more to read.
        // That is reported like an incomplete character, and it also keeps the outer loop from
        // running forever.
        if (pos == in.size() && !pending.empty()) {
            *failure = EINVAL;
            return out;
        }
    }
    // A stateful encoder such as UTF-7 may still hold bits that belong to the output. They come
    // out with a call that has an output buffer but no input.
    for (;;) {
        std::vector<char> buf(room);
        char *op = buf.data();
        size_t ol = room;
        size_t r = verov(cd, nullptr, nullptr, &op, &ol);
        // Taken before the result is looked at, so that bytes written by a call that then failed
        // are kept too. `ol` is the room left, hence the difference is what was written.
        out.append(buf.data(), room - ol);
        if (r != kErr) break;
        if (errno != E2BIG) {
            *failure = errno;
            break;
        }
        // The flush is repeated with twice the room until it fits. This relies on `room` being at
        // least 1, since doubling zero gives zero.
        room *= 2;
    }
    return out;
}

// Converts everything in one piece: size() + 1 takes the whole input and is not zero for an empty
// one. Four output bytes for each input byte is what ASCII needs in UTF-32, and the 64 extra leave
// space for a mark and the flush. Ten bytes of input get a room of 104.
std::string oneshot(const char *to, const char *from, const std::string &in, int *failure) {
    Descriptor d(to, from);
    return stream(d, in, in.size() + 1, 4 * in.size() + 64, failure);
}

// Mixes characters of one to four UTF-8 bytes, several scripts and control characters. The "+",
// "-", "~" and "\" are there because UTF-7 cannot simply copy all of them: "+" opens a base64 run.
const std::string kText = "Grüße, Καλημέρα, Здравствуйте, 日本語のテキスト, 한국어, עברית, 😀🎉 + - ~\\ end\n"
                          "tabs\tand\r\nlines ë̃ ﬁ";

TEST(Engine, EilseqStopsAtTheUnencodableCharacter) {
    Descriptor d("ASCII", "UTF-8");
    // The "z" behind the failing character must not be converted: three bytes are consumed and
    // three written, so a caller finds the culprit at in[consumed].
    Step s = step(d, "abc\xc3\xa9z", 64);
    EXPECT_EQ(s.result, kErr);
    EXPECT_EQ(s.err, EILSEQ);
    EXPECT_EQ(s.consumed, 3u);
    EXPECT_EQ(s.out, "abc");
}

TEST(Engine, EilseqStopsAtTheUndecodableByte) {
    // `consumed` is the number of good bytes before the bad sequence. The inputs are a byte that
    // UTF-8 does not use, an overlong NUL, the surrogate U+D800, a value above U+10FFFF (F4 90 80
    // 80 would be 0x110000), a lead byte without its continuation, and a continuation byte without
    // its lead.
    struct Case {
        std::string in;
        size_t consumed;
    } cases[] = {
        {"ab\xff", 2}, {"ab\xc0\x80", 2}, {"\xed\xa0\x80", 0}, {"x\xf4\x90\x80\x80", 1}, {"xy\xe2\x28", 2}, {"\x80", 0},
    };
    for (const Case &c : cases) {
        Descriptor d("UTF-16LE", "UTF-8");
        Step s = step(d, c.in, 64);
        EXPECT_EQ(s.err, EILSEQ) << testing::PrintToString(c.in);
        EXPECT_EQ(s.consumed, c.consumed) << testing::PrintToString(c.in);
        // The good bytes are all ASCII, and each of them becomes two bytes of UTF-16.
        EXPECT_EQ(s.out.size(), 2 * c.consumed);
    }
}

TEST(Engine, EilseqAfterAShiftStopsBehindTheShift) {
    // "+" opens a base64 run; the failing character starts after it, both
    // when the run opens in the same call and when it opened earlier.
    Descriptor d("ASCII", "UTF-7");
    // The first 16 bits of "ZeVn" are 0x65E5, which ASCII does not have. "ab" and the "+" are
    // consumed, giving 3, and the base64 digits are not.
    Step s = step(d, "ab+ZeVn-", 64);
    EXPECT_EQ(s.err, EILSEQ);
    EXPECT_EQ(s.consumed, 3u);
    EXPECT_EQ(s.out, "ab");
    Descriptor e("ASCII", "UTF-7");
    // Here the "+" is accepted by a call of its own, and the descriptor remembers the open run.
    // The next call therefore fails at its very first byte, with nothing consumed.
    EXPECT_EQ(step(e, "ab+", 64).consumed, 3u);
    s = step(e, "ZeVn-", 64);
    EXPECT_EQ(s.err, EILSEQ);
    EXPECT_EQ(s.consumed, 0u);
}

TEST(Engine, EinvalLeavesTheIncompleteTailUnconsumed) {
    // Each tail is the beginning of a valid character: one and two bytes of three, three of four,
    // and one of two. More input could complete them, which is what separates EINVAL from EILSEQ.
    const char *tails[] = {"ab\xe6", "ab\xe6\x97", "ab\xf0\x9f\x98", "ab\xc3"};
    for (const char *t : tails) {
        Descriptor d("UTF-16LE", "UTF-8");
        Step s = step(d, t, 64);
        EXPECT_EQ(s.err, EINVAL) << testing::PrintToString(t);
        // The tail is not stored in the descriptor. The caller has to keep it and pass it again
        // together with the bytes that follow.
        EXPECT_EQ(s.consumed, 2u);
        EXPECT_EQ(s.out, std::string("a\0b\0", 4));
    }
    // Completing the character afterwards gives it.
    Descriptor d("UTF-8", "UTF-16BE");
    // The string is 00 61 D8: a whole "a" and the first byte of another unit. The literal is split
    // because "\x00a" would be read as one hex escape.
    Step s = step(d,
                  std::string("\x00"
                              "a\xd8",
                              3),
                  64);
    EXPECT_EQ(s.err, EINVAL);
    EXPECT_EQ(s.consumed, 2u);
    // The D8 left over from before is passed again, now with the rest of the pair. D83D DE00 is
    // 0x10000 + (0x3D << 10) + 0x200 = U+1F600, four bytes in UTF-8.
    s = step(d, std::string("\xd8\x3d\xde\x00", 4), 64);
    EXPECT_EQ(s.result, 0u);
    EXPECT_EQ(s.out, "\xf0\x9f\x98\x80");
}

TEST(Engine, E2bigNeverWritesPartOfACharacter) {
    struct Case {
        const char *to;
        size_t unit;  // bytes per character of the three below
    } cases[] = {{"UTF-16LE", 2}, {"UTF-32BE", 4}, {"UCS-4-INTERNAL", 4}, {"UTF-8", 3}};
    for (const Case &c : cases) {
        // The largest form needs 3 * 4 = 12 bytes, so rooms 0 to 13 cover nothing fitting, every
        // partial fit, an exact fit and one byte to spare.
        for (size_t room = 0; room < 14; room++) {
            Descriptor d(c.to, "UTF-8");
            Step s = step(d, "日本語", room);
            // Whole characters that fit. UTF-8 with room 7 gives 7 / 3 = 2: six bytes are written,
            // six of the nine input bytes are consumed, and the seventh output byte stays unused.
            size_t fit = std::min<size_t>(room / c.unit, 3);
            EXPECT_EQ(s.result, fit == 3 ? 0 : kErr) << c.to << " room " << room;
            EXPECT_EQ(s.err, fit == 3 ? 0 : E2BIG) << c.to << " room " << room;
            EXPECT_EQ(s.out.size(), fit * c.unit) << c.to << " room " << room;
            EXPECT_EQ(s.consumed, fit * 3);
        }
    }
    // A mark and its first character go out together.
    Descriptor d("UTF-16", "UTF-8");
    // Three bytes would hold the mark alone, yet nothing is written. The mark stays due, and the
    // next call on the same descriptor writes it together with the "a".
    EXPECT_EQ(step(d, "a", 3).out, "");
    EXPECT_EQ(step(d, "a", 4).out, std::string("\xfe\xff\x00"
                                               "a",
                                               4));
}

// Every split of the input and every output room gives the same bytes.
TEST(Engine, SplitsAndRoomsDoNotChangeTheOutput) {
    const char *targets[] = {"UTF-16", "UTF-16LE", "UTF-32", "UTF-7", "UTF-8", "UCS-4", "CESU-8", "UTF-8-SIG"};
    for (const char *to : targets) {
        int f0;
        std::string whole = oneshot(to, "UTF-8", kText, &f0);
        // The one-piece result is the reference for all comparisons below, so a failure here ends
        // the test instead of being repeated by each of them.
        ASSERT_EQ(f0, 0) << to;
        for (size_t piece : {1, 2, 3, 5, 7, 64}) {
            for (size_t room : {1, 2, 3, 4, 5, 13, 4096}) {
                Descriptor d(to, "UTF-8");
                int f;
                // A piece of 1 cuts every multibyte character, and a room of 1 forces `stream`
                // through its E2BIG path. A fresh descriptor for each pair keeps one combination
                // from influencing the next.
                EXPECT_EQ(stream(d, kText, piece, room, &f), whole) << to << " " << piece << " " << room;
                EXPECT_EQ(f, 0);
            }
        }
        // And back, from the encoded form split the same ways.
        for (size_t piece : {1, 2, 3, 4, 5, 9}) {
            Descriptor d("UTF-8", to);
            int f;
            // A piece of 1 also cuts the mark itself and the base64 runs of UTF-7, so the decoder
            // has to cope with both arriving in parts. Marks that the encoder added must be gone
            // again, or the text would not equal kText.
            EXPECT_EQ(stream(d, whole, piece, 7, &f), kText) << to << " " << piece;
            EXPECT_EQ(f, 0);
        }
    }
}

TEST(Engine, ResetAndFlush) {
    // The last bits of a base64 run go out with the flush.
    Descriptor d("UTF-7", "UTF-8");
    // U+00E9 is 0000 0000 1110 1001 in UTF-16. The first two groups of six bits, 0 and 14, are "A"
    // and "O"; the four bits 1001 remain in the descriptor.
    Step s = step(d, "é", 64);
    EXPECT_EQ(s.out, "+AO");
    char buf[8], *op = buf;
    size_t ol = 1;
    // The flush needs two bytes: the remaining 1001 padded to 100100, which is 36 or "k", and the
    // closing "-". With room for one it writes nothing and keeps the bits, so the retry below can
    // still succeed.
    EXPECT_EQ(verov(d, nullptr, nullptr, &op, &ol), kErr);
    EXPECT_EQ(errno, E2BIG);
    EXPECT_EQ(ol, 1u);
    ol = 8;
    EXPECT_EQ(verov(d, nullptr, nullptr, &op, &ol), 0u);
    EXPECT_EQ(std::string(buf, op), "k-");
    // Flushing in the initial state writes nothing.
    op = buf;
    ol = 8;
    // The flush before this one closed the run, so the descriptor is in its initial state again
    // and there is nothing left to write.
    EXPECT_EQ(verov(d, nullptr, nullptr, &op, &ol), 0u);
    EXPECT_EQ(op, buf);
    // A reset writes nothing and starts over: the mark comes again.
    Descriptor u("UTF-16", "UTF-8");
    // Two bytes of mark and two for the character. The second call has no mark, because the output
    // it continues already has one.
    EXPECT_EQ(step(u, "a", 8).out.size(), 4u);
    EXPECT_EQ(step(u, "a", 8).out.size(), 2u);
    verov(u, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(step(u, "a", 8).out.size(), 4u);
    int one = 1;
    EXPECT_EQ(kestrelctl(u, KESTREL_SET_NO_BOM, &one), 0);
    // The option is set after output has begun. The reset would make a mark due again, and the
    // two-byte result shows that the option suppresses it.
    verov(u, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(step(u, "a", 8).out, std::string("\0a", 2));
}

TEST(Engine, ByteOrderMarksAreReadOnInput) {
    // Without a mark, UTF-16 and UTF-32 are read as big-endian. Just the first mark is taken away:
    // a later FE FF is the character U+FEFF and comes out as EF BB BF. The split literals keep a
    // following "a" from being read as part of a hex escape.
    struct Case {
        const char *from;
        std::string in;
        std::string out;
    } cases[] = {
        {"UTF-16",
         std::string("\xff\xfe"
                     "a\0",
                     4),
         "a"},
        {"UTF-16", std::string("\xfe\xff\0a", 4), "a"},
        {"UTF-16", std::string("\0a", 2), "a"},
        {"UTF-16", std::string("\xfe\xff\0a\xfe\xff", 6), "a\xef\xbb\xbf"},
        {"UTF-32",
         std::string("\xff\xfe\0\0"
                     "a\0\0\0",
                     8),
         "a"},
        {"UTF-32", std::string("\0\0\0a", 4), "a"},
        {"UCS-2",
         std::string("\xff\xfe"
                     "a\0",
                     4),
         "a"},
        {"UTF-8-SIG",
         "\xef\xbb\xbf"
         "a\xef\xbb\xbf",
         "a\xef\xbb\xbf"},
        {"UTF-8-SIG", "a", "a"},
    };
    for (const Case &c : cases) {
        int f;
        EXPECT_EQ(oneshot("UTF-8", c.from, c.in, &f), c.out) << c.from;
        EXPECT_EQ(f, 0);
    }
}

// Hooks.
struct Recorder {
    std::vector<unsigned> seen;
    // A static function, because the interface takes a plain function pointer. The recorder comes
    // back through `data`, so it has to outlive the descriptor's use of the hook.
    static void hook(unsigned uc, void *data) { static_cast<Recorder *>(data)->seen.push_back(uc); }
};

TEST(Engine, HooksRunOncePerCharacterAndNotForTheFailingOne) {
    Recorder rec;
    verov_hooks h = {Recorder::hook, nullptr, &rec};
    {
        Descriptor d("ASCII", "UTF-8");
        kestrelctl(d, KESTREL_SET_HOOKS, &h);
        // The euro sign has no ASCII form and stops the call. Six characters, the newline among
        // them, were converted and hooked; the failing one and "xyz" behind it were not.
        Step s = step(d, "ab\ncde\xe2\x82\xacxyz", 64);
        EXPECT_EQ(s.err, EILSEQ);
        EXPECT_EQ(rec.seen, (std::vector<unsigned>{'a', 'b', '\n', 'c', 'd', 'e'}));
    }
    rec.seen.clear();
    {
        // Output room for two characters: the third is not hooked.
        Descriptor d("UTF-16LE", "UTF-8");
        kestrelctl(d, KESTREL_SET_HOOKS, &h);
        // Two characters take four of the five bytes, and the one left is too small for the third.
        // The "é" is hooked when it is passed again and converted, so a retry does not report it
        // twice.
        Step s = step(d, "xyé", 5);
        EXPECT_EQ(s.err, E2BIG);
        EXPECT_EQ(rec.seen, (std::vector<unsigned>{'x', 'y'}));
        s = step(d, "é", 5);
        EXPECT_EQ(rec.seen, (std::vector<unsigned>{'x', 'y', 0xE9}));
    }
    rec.seen.clear();
    {
        // Undecodable bytes are not characters; the mark is not a character.
        Descriptor d("UTF-8", "UTF-16");
        kestrelctl(d, KESTREL_SET_HOOKS, &h);
        int one = 1;
        kestrelctl(d, KESTREL_SET_DISCARD, &one);
        // The input is the mark, "a", a lone low surrogate DC00 and "b". Dropping the surrogate
        // counts as one irreversible conversion, but there is no character to give to the hook.
        Step s = step(d, std::string("\xfe\xff\0a\xdc\x00\0b", 8), 64);
        EXPECT_EQ(s.out, "ab");
        EXPECT_EQ(s.result, 1u);
        EXPECT_EQ(rec.seen, (std::vector<unsigned>{'a', 'b'}));
    }
    rec.seen.clear();
    {
        // A dropped character is dealt with: it is hooked.
        Descriptor d("ASCII", "UTF-8");
        kestrelctl(d, KESTREL_SET_HOOKS, &h);
        int one = 1;
        kestrelctl(d, KESTREL_SET_DISCARD, &one);
        // Unlike the surrogate above, "é" was decoded properly and is merely missing from the
        // target. It has a code point, so the hook gets it although nothing is written for it.
        Step s = step(d,
                      "a\xc3\xa9"
                      "b",
                      64);
        EXPECT_EQ(s.out, "ab");
        EXPECT_EQ(rec.seen, (std::vector<unsigned>{'a', 0xE9, 'b'}));
    }
}

// The span hooks see exactly what the character hook sees, however the
// input is split and whatever path (fused or general) converts it.
struct SpanRecorder {
    // All three span functions append to this one list. Comparing it with the character hook's
    // list therefore also checks the order of calls between the different kinds of span.
    std::vector<unsigned> seen;
    static void uc_span(const unsigned *ucs, size_t n, void *data) {
        auto *r = static_cast<SpanRecorder *>(data);
        // An empty span must not be reported, so a hook may read the first element without a
        // check.
        EXPECT_GT(n, 0u);
        r->seen.insert(r->seen.end(), ucs, ucs + n);
    }
    static void ascii_span(const char *s, size_t n, void *data) {
        auto *r = static_cast<SpanRecorder *>(data);
        EXPECT_GT(n, 0u);
        for (size_t i = 0; i < n; i++) {
            EXPECT_LT(static_cast<unsigned char>(s[i]), 0x80u);
            // Goes through unsigned char, since a plain char may be signed and would widen to a
            // huge value for bytes from 0x80 on.
            r->seen.push_back(static_cast<unsigned char>(s[i]));
        }
    }
    // Whole characters in valid UTF-8, decoded strictly here.
    static void utf8_span(const char *s, size_t n, void *data) {
        auto *r = static_cast<SpanRecorder *>(data);
        kestrel_test::decode_utf8_span(s, n, r->seen);
    }
};

// Words of other scripts between single ASCII characters, as in Japanese
// or Chinese text with spaces: no ASCII run longer than one byte for a
// while, then a long one.
std::string single_spaced() {
    const char *words[] = {"日本", "語", "é", "𝄞", "Здр", "한국어", "ß"};
    const char seps[] = {' ', '\n', ',', '\t'};
    std::string s;
    for (int i = 0; i < 700; i++) {
        s += words[i % 7];
        // The separator changes at each third word and is a space otherwise: i = 0, 3, 6, 9 give
        // space, newline, comma, tab.
        s += seps[i % 3 == 0 ? (i / 3) % 4 : 0];
        // With multiples of 97 below 700 this adds eight long ASCII runs, the first right at the
        // start and the last after word 679.
        if (i % 97 == 0) s += std::string(40, 'x');
    }
    return s;
}

// The same with words that Shift_JIS and KOI8-R have.
std::string single_spaced_in(const char *const *words, int count) {
    std::string s;
    for (int i = 0; i < 900; i++) {
        s += words[i % count];
        s += i % 5 == 0 ? '\n' : ' ';
        if (i % 97 == 0) s += std::string(40, 'x');
    }
    return s;
}

// The code points of a conversion's output in UTF-32BE.
std::vector<unsigned> code_points(const std::string &in, const char *from) {
    int f;
    const std::string out = oneshot("UTF-32BE", from, in, &f);
    EXPECT_EQ(f, 0);
    std::vector<unsigned> ucs;
    for (size_t i = 0; i + 4 <= out.size(); i += 4) {
        const auto b = [&](size_t k) { return unsigned(static_cast<unsigned char>(out[i + k])); };
        ucs.push_back(b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3));
    }
    return ucs;
}

TEST(Engine, SpanHooksSeeWhatTheCharacterHookSees) {
    // The run of 5000 is longer than the largest piece of 4096, so it crosses the border between
    // two calls in every combination below.
    const std::string ascii_heavy = std::string(5000, 'a') + "\t" + kText + std::string(300, 'z') + kText;
    const std::string spaced = single_spaced();
    int f;
    const std::string spaced16 = oneshot("UTF-16LE", "UTF-8", spaced, &f);
    // The half-width "ｶﾅ" takes one byte a character in Shift_JIS and the others take two, so the
    // decoder meets both widths next to each other.
    const char *const japanese[] = {"日本", "語", "テキスト", "ｶﾅ", "Ωμ", "Дж", "、"};
    const char *const russian[] = {"Здравствуйте", "мир", "ёж", "─┼", "Ё"};
    const std::string sjis = oneshot("SHIFT_JIS", "UTF-8", single_spaced_in(japanese, 7), &f);
    const std::string koi8 = oneshot("KOI8-R", "UTF-8", single_spaced_in(russian, 5), &f);
    struct Case {
        const char *to;
        const char *from;
        std::string in;
    } cases[] = {
        {"UTF-16LE", "UTF-8", ascii_heavy},     // fused loop
        {"UTF-16LE", "UTF-8", spaced},          // single ASCII characters between others
        {"UTF-8", "UTF-8", spaced},             // the same, sequences copied
        {"UTF-8", "UTF-16LE", spaced16},        // two-byte units
        {"UTF-16", "UTF-8", ascii_heavy},       // general path
        {"UTF-7", "UTF-8", kText},              // stateful encoder
        {"UTF-8", "UTF-7", "a+ZeVnLIqe-b+-c"},  // stateful decoder
        {"ASCII", "UTF-8", ascii_heavy},        // unencodable characters, discarded
        // blocks of UTF-8 to the other forms and sets, with undecodable
        // bytes discarded among them
        {"ISO-8859-1", "UTF-8", ascii_heavy + "\xff\xc3" + spaced + "\xed\xa0\x80" + ascii_heavy},
        {"UTF-32LE", "UTF-8", spaced + "\xc0\xaf" + spaced},
        {"SHIFT_JIS", "UTF-8", spaced + "\xf4\x90\x80\x80" + spaced},
        {"UTF-8", "UTF-8", ascii_heavy + "\x80" + spaced + "\xe6\x97"},
        // and to UTF-8, whose output the hooks may get
        {"UTF-8", "SHIFT_JIS", sjis + "\xff\x81" + sjis},
        {"UTF-8", "KOI8-R", koi8 + koi8},
        {"UTF-8", "UTF-16LE", spaced16 + std::string("\x00\xdc", 2) + spaced16},
    };
    // the span hooks with and without ascii_span, and with utf8_span
    enum { kUcSpan, kAsciiSpan, kUtf8Span };
    for (const Case &c : cases) {
        for (int with : {kAsciiSpan, kUcSpan, kUtf8Span}) {
            // The first pair makes both input and output tight, the second splits just the input,
            // and the third hands over large blocks where long runs can be converted at once.
            for (auto [piece, room] : {std::pair<size_t, size_t>{11, 7}, {11, 4096}, {4096, 4096}}) {
                Recorder chars;
                SpanRecorder spans;
                verov_hooks h = {Recorder::hook, nullptr, &chars};
                // Without ascii_span the ASCII characters have to arrive through uc_span. The
                // recorded list must be the same either way.
                verov_span_hooks sh = {SpanRecorder::uc_span, with != kUcSpan ? SpanRecorder::ascii_span : nullptr,
                                       &spans};
                verov_utf8_span_hooks uh = {SpanRecorder::utf8_span, &spans};
                Descriptor a(c.to, c.from), b(c.to, c.from);
                int one = 1;
                kestrelctl(a, KESTREL_SET_DISCARD, &one);
                kestrelctl(b, KESTREL_SET_DISCARD, &one);
                kestrelctl(a, KESTREL_SET_HOOKS, &h);
                kestrelctl(b, KESTREL_SET_HOOKS, &h);  // replaced by the spans below
                // The UTF-8 hook is set in addition to the span hooks, not in place of them: as
                // the end of this test shows, it is not called without them.
                if (with == kUtf8Span) {
                    ASSERT_EQ(kestrelctl(b, KESTREL_SET_UTF8_SPAN_HOOKS, &uh), 0);
                }
                ASSERT_EQ(kestrelctl(b, KESTREL_SET_SPAN_HOOKS, &sh), 0);
                int fa, fb;
                // `stream` begins with a reset, so the hooks and the discard setting made above
                // have to survive one for the lists to fill.
                std::string oa = stream(a, c.in, piece, room, &fa), ob = stream(b, c.in, piece, room, &fb);
                EXPECT_EQ(oa, ob) << c.from << " -> " << c.to;
                // The two are compared with each other and not with zero, because one input ends
                // in the incomplete E6 97 and stops with EINVAL even when discarding.
                EXPECT_EQ(fa, fb);
                // Keeps two empty lists from passing as equal. The shortest input, the UTF-7 one,
                // decodes to exactly seven characters: "a", three from the base64 run, "b", "+"
                // and "c".
                EXPECT_GE(chars.seen.size(), 7u);
                EXPECT_EQ(spans.seen, chars.seen)
                    << c.from << " -> " << c.to << " pieces " << piece << " room " << room << " hooks " << with;
                // These two inputs have no undecodable bytes, so they can also be converted
                // without discarding. That checks the recorded characters and the output against
                // independent routes, by UTF-32BE and by UTF-16.
                if (c.in == spaced || c.in == spaced16) {
                    EXPECT_EQ(chars.seen, code_points(c.in, c.from)) << c.from << " -> " << c.to;
                    EXPECT_EQ(oa, oneshot(c.to, "UTF-16", oneshot("UTF-16", c.from, c.in, &f), &f));
                }
            }
        }
    }
    // At a failure the spans stop before the failing character, with
    // utf8_span too, which without span hooks gets nothing.
    SpanRecorder spans;
    verov_span_hooks sh = {SpanRecorder::uc_span, SpanRecorder::ascii_span, &spans};
    Descriptor d("ASCII", "UTF-8");
    kestrelctl(d, KESTREL_SET_SPAN_HOOKS, &sh);
    Step s = step(d, "abc\xc3\xa9", 64);
    EXPECT_EQ(s.err, EILSEQ);
    EXPECT_EQ(spans.seen, (std::vector<unsigned>{'a', 'b', 'c'}));
    {
        SpanRecorder u;
        verov_span_hooks ush = {SpanRecorder::uc_span, nullptr, &u};
        verov_utf8_span_hooks uuh = {SpanRecorder::utf8_span, &u};
        Descriptor e("ISO-8859-1", "UTF-8");
        kestrelctl(e, KESTREL_SET_UTF8_SPAN_HOOKS, &uuh);
        // "é" exists in ISO-8859-1 and the character after it does not. The call stops in the
        // middle of the text, with 101 characters done and the 100 "r" untouched.
        std::string in = std::string(100, 'q') + "\xc3\xa9\xe6\x97\xa5" + std::string(100, 'r');
        Step t = step(e, in, 4096);
        EXPECT_EQ(t.err, EILSEQ);
        EXPECT_TRUE(u.seen.empty());
        // With the span hooks in place the UTF-8 hook becomes active. The reset that follows lets
        // the same input run again from the start.
        kestrelctl(e, KESTREL_SET_SPAN_HOOKS, &ush);
        verov(e, nullptr, nullptr, nullptr, nullptr);
        t = step(e, in, 4096);
        EXPECT_EQ(t.err, EILSEQ);
        std::vector<unsigned> want(100, 'q');
        // One code point for the two input bytes C3 A9, and one output byte E9. The unencodable
        // character must appear in neither list.
        want.push_back(0xE9);
        EXPECT_EQ(u.seen, want);
        EXPECT_EQ(t.out, std::string(100, 'q') + "\xe9");
    }
    // Removing them brings the character hook back.
    Recorder chars;
    verov_hooks h = {Recorder::hook, nullptr, &chars};
    // The character hook is set while the span hooks are still active and must be remembered.
    // Passing null for the span hooks then removes them, and "x" and "y" arrive here.
    kestrelctl(d, KESTREL_SET_HOOKS, &h);
    kestrelctl(d, KESTREL_SET_SPAN_HOOKS, nullptr);
    step(d, "xy", 64);
    EXPECT_EQ(chars.seen, (std::vector<unsigned>{'x', 'y'}));
}

TEST(Engine, DiscardDropsUnconvertibleInputAcrossResets) {
    Descriptor d("ASCII", "UTF-8");
    // -1 is neither of the two valid answers, so a request that left the variable alone would be
    // noticed.
    int one = 1, state = -1;
    EXPECT_EQ(kestrelctl(d, KESTREL_GET_DISCARD, &state), 0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(kestrelctl(d, KESTREL_SET_DISCARD, &one), 0);
    for (int round = 0; round < 2; round++) {
        // One character that ASCII lacks and one byte that is not UTF-8. Each counts once,
        // although the euro sign has three bytes, hence 2.
        Step s = step(d,
                      "a\xe2\x82\xac"
                      "b\xff"
                      "c",
                      64);
        EXPECT_EQ(s.result, 2u);  // two irreversible conversions
        EXPECT_EQ(s.out, "abc");
        verov(d, nullptr, nullptr, nullptr, nullptr);
    }
    EXPECT_EQ(kestrelctl(d, KESTREL_GET_DISCARD, &state), 0);
    EXPECT_EQ(state, 1);
    // An incomplete character at the end still is EINVAL.
    Step s = step(d, "a\xe2\x82", 64);
    EXPECT_EQ(s.err, EINVAL);
    EXPECT_EQ(s.consumed, 1u);
    // //IGNORE on the target name does the same from the start.
    Descriptor ig("ASCII//IGNORE", "UTF-8");
    EXPECT_EQ(step(ig, "x\xc3\xa9y", 64).out, "xy");
}

// Fallbacks.
struct FallbackLog {
    std::vector<std::string> bytes;  // what mb_to_uc saw
    std::vector<unsigned> codes;     // what uc_to_mb saw
    std::vector<unsigned> replacement_uc = {'<', '?', '>'};
    std::string replacement_mb = "[?]";
    // The value verov_open returns on failure, used here for "no second descriptor".
    verov_t other = verov_t(-1);  // converts the replacement when set
    int calls = 0;
};

// The replacement is handed over by calling `write`, with `arg` passed on untouched. It consists
// of code points, which still go through the target's encoder; uc_to_mb below supplies finished
// target bytes instead.
void mb_to_uc(const char *in, size_t n, void (*write)(const unsigned *, size_t, void *), void *arg, void *data) {
    auto *log = static_cast<FallbackLog *>(data);
    log->calls++;
    log->bytes.emplace_back(in, n);
    write(log->replacement_uc.data(), log->replacement_uc.size(), arg);
}

void uc_to_mb(unsigned code, void (*write)(const char *, size_t, void *), void *arg, void *data) {
    auto *log = static_cast<FallbackLog *>(data);
    log->calls++;
    log->codes.push_back(code);
    if (log->other == verov_t(-1)) {
        write(log->replacement_mb.data(), log->replacement_mb.size(), arg);
        return;
    }
    // Convert "U+XXXX" through a second descriptor, from inside verov.
    char text[16];
    // At least four hex digits, more when needed: 0x20AC gives "U+20AC" and 0x1F600 gives
    // "U+1F600". Even eight digits need 11 bytes with the terminator, so 16 are enough.
    snprintf(text, sizeof text, "U+%04X", code);
    const char *ip = text;
    size_t il = strlen(text);
    char buf[64], *op = buf;
    size_t ol = sizeof buf;
    // Each replacement starts from the initial state, whatever the previous one left in this
    // descriptor.
    verov(log->other, nullptr, nullptr, nullptr, nullptr);
    // If the inner conversion fails, `write` is not called and the character is replaced by
    // nothing.
    if (verov(log->other, &ip, &il, &op, &ol) != kErr) write(buf, size_t(op - buf), arg);
}

TEST(Engine, FallbacksReplaceUnconvertibleInput) {
    FallbackLog log;
    verov_fallbacks fb = {mb_to_uc, uc_to_mb, nullptr, nullptr, &log};
    Descriptor d("ASCII", "UTF-8");
    kestrelctl(d, KESTREL_SET_FALLBACKS, &fb);
    // The consumed count of 8 is "a" 1, two bad bytes 2, "b" 1, the euro sign 3 and "c" 1. The
    // last two bytes, E2 82, stay with the caller.
    Step s = step(d,
                  "a\xff\xfe"
                  "b\xe2\x82\xac"
                  "c\xe2\x82",
                  64);
    EXPECT_EQ(s.err, EINVAL);  // the incomplete end is not the fallbacks' business
    EXPECT_EQ(s.out, "a<?><?>b[?]c");
    // Each undecodable byte gets a call of its own, which is why "<?>" appears twice in the
    // output.
    EXPECT_EQ(log.bytes, (std::vector<std::string>{"\xff", "\xfe"}));
    EXPECT_EQ(log.codes, (std::vector<unsigned>{0x20AC}));
    EXPECT_EQ(s.consumed, 8u);
}

TEST(Engine, FallbackReplacementsOfAnyLength) {
    // From an empty replacement to one of several thousand characters. The empty one still makes
    // the result 1, as the bad byte was not converted.
    for (size_t len : {0, 1, 7, 600, 5000}) {
        FallbackLog log;
        log.replacement_mb.assign(len, '*');
        log.replacement_uc.assign(len, 'u');
        verov_fallbacks fb = {mb_to_uc, uc_to_mb, nullptr, nullptr, &log};
        Descriptor d("UTF-16LE", "UTF-8");
        kestrelctl(d, KESTREL_SET_FALLBACKS, &fb);
        // The output needs 2 * len + 4 bytes, for 600 that is 1204 out of a room of 1864. Only
        // mb_to_uc is involved, since the input has a bad byte and no unencodable character.
        Step s = step(d,
                      "a\xff"
                      "b",
                      3 * len + 64);
        EXPECT_EQ(s.result, 1u) << len;
        std::string expect = std::string("a\0", 2);
        for (size_t i = 0; i < len; i++) expect += std::string("u\0", 2);
        expect += std::string("b\0", 2);
        EXPECT_EQ(s.out, expect) << len;
    }
}

TEST(Engine, AReplacementThatDoesNotFitIsE2bigAndRunsAgain) {
    FallbackLog log;
    verov_fallbacks fb = {mb_to_uc, uc_to_mb, nullptr, nullptr, &log};
    Descriptor d("ASCII", "UTF-8");
    kestrelctl(d, KESTREL_SET_FALLBACKS, &fb);
    // "ab" uses two of the four bytes, and the three of "[?]" do not fit into the rest. The call
    // stops before the euro sign with no part of the replacement written.
    Step s = step(d,
                  "ab\xe2\x82\xac"
                  "c",
                  4);
    EXPECT_EQ(s.err, E2BIG);
    EXPECT_EQ(s.out, "ab");
    EXPECT_EQ(s.consumed, 2u);
    s = step(d,
             "\xe2\x82\xac"
             "c",
             4);
    EXPECT_EQ(s.result, 1u);
    EXPECT_EQ(s.out, "[?]c");
    // One call for the failed attempt and one for the retry. A fallback with side effects must be
    // prepared to see the same character again.
    EXPECT_EQ(log.calls, 2);
}

TEST(Engine, AFallbackMayConvertOnAnotherDescriptor) {
    FallbackLog log;
    log.other = verov_open("UTF-16BE", "ASCII");
    ASSERT_NE(log.other, verov_t(-1));
    verov_fallbacks fb = {nullptr, uc_to_mb, nullptr, nullptr, &log};
    // UCS-2 has no form for characters above U+FFFF, so U+1F600 goes to the fallback. The other
    // descriptor must write the same byte order as this target, because the replacement bytes are
    // inserted as they are.
    Descriptor d("UCS-2BE", "UTF-8");
    kestrelctl(d, KESTREL_SET_FALLBACKS, &fb);
    Step s = step(d, "x\xf0\x9f\x98\x80y", 64);
    EXPECT_EQ(s.result, 1u);
    // "x", the seven characters of "U+1F600" and "y" at two bytes each make 18. The literal is
    // split so that a digit after "\0" is not taken into the octal escape.
    EXPECT_EQ(s.out, std::string("\0x\0U\0+\0"
                                 "1\0F\0"
                                 "6\0"
                                 "0\0"
                                 "0\0y",
                                 18));
    verov_close(log.other);
}

TEST(Engine, WideCharacterFallbacks) {
    struct Wide {
        static void wc_to_mb(wchar_t code, void (*write)(const char *, size_t, void *), void *arg, void *data) {
            *static_cast<unsigned *>(data) = unsigned(code);
            write("#", 1, arg);
        }
        static void mb_to_wc(const char *, size_t, void (*write)(const wchar_t *, size_t, void *), void *arg, void *) {
            wchar_t w[2] = {L'(', L')'};
            write(w, 2, arg);
        }
    };
    unsigned seen = 0;
    verov_fallbacks fb = {nullptr, nullptr, Wide::mb_to_wc, Wide::wc_to_mb, &seen};
    {
        Descriptor d("ASCII", "wchar_t");
        kestrelctl(d, KESTREL_SET_FALLBACKS, &fb);
        // The last but one value lies just above the largest code point, U+10FFFF, and needs a
        // wchar_t wider than 16 bits.
        wchar_t in[] = {L'a', 0x20AC, L'b', 0x110000, L'c'};
        Step s = step(d, std::string(reinterpret_cast<char *>(in), sizeof in), 64);
        EXPECT_EQ(s.result, 2u);
        EXPECT_EQ(s.out, "a#b#c");
        // `seen` is overwritten by every call. Since "#" appears twice, the euro sign came first
        // and 0x110000 is what remains.
        EXPECT_EQ(seen, 0x110000u);
    }
    {
        // The opposite direction: the bad byte is in the multibyte input, so mb_to_wc answers, and
        // its two wide characters follow the "a".
        Descriptor d("wchar_t", "UTF-8");
        kestrelctl(d, KESTREL_SET_FALLBACKS, &fb);
        Step s = step(d, "a\xff", 64);
        ASSERT_EQ(s.out.size(), 3 * sizeof(wchar_t));
        const wchar_t *w = reinterpret_cast<const wchar_t *>(s.out.data());
        EXPECT_EQ(w[0], L'a');
        EXPECT_EQ(w[1], L'(');
        EXPECT_EQ(w[2], L')');
    }
}

TEST(Engine, AMarkPrecedesAFallbacksBytes) {
    struct Q {
        static void wc_to_mb(wchar_t, void (*write)(const char *, size_t, void *), void *arg, void *) {
            // The length is given explicitly, as the replacement begins with a zero byte and would
            // be empty as a C string.
            write("\0?", 2, arg);
        }
    };
    verov_fallbacks fb = {nullptr, nullptr, nullptr, Q::wc_to_mb, nullptr};
    // The value that cannot be converted comes first, so the fallback's bytes are the first thing
    // written after the mark.
    wchar_t in[] = {0x110000, L'a'};
    std::string text(reinterpret_cast<char *>(in), sizeof in);
    // The replacement is copied as it is and not fitted to the target's units: UTF-32 gets a mark
    // of 4, the raw 2 and 4 for "a", which is 10 bytes.
    struct Case {
        const char *to;
        std::string expect;
    } cases[] = {
        {"UTF-16", std::string("\xfe\xff\0?\0a", 6)},
        {"UTF-32", std::string("\0\0\xfe\xff\0?\0\0\0a", 10)},
        {"UTF-8-SIG", std::string("\xef\xbb\xbf\0?a", 6)},
    };
    for (const Case &c : cases) {
        Descriptor d(c.to, "wchar_t");
        kestrelctl(d, KESTREL_SET_FALLBACKS, &fb);
        EXPECT_EQ(step(d, text, 64).out, c.expect) << c.to;
        // The mark and the replacement go out together or not at all.
        verov(d, nullptr, nullptr, nullptr, nullptr);
        // Three bytes would hold the mark of UTF-16 or UTF-8-SIG but not the two replacement bytes
        // behind it. Writing the mark alone would show here as output.
        Step s = step(d, text, 3);
        EXPECT_EQ(s.err, E2BIG) << c.to;
        EXPECT_EQ(s.consumed, 0u);
        EXPECT_EQ(s.out, "");
    }
}

TEST(Engine, ControlRequests) {
    Descriptor d("UTF-8", "UTF-8");
    EXPECT_EQ(kestrelctl(d, 99, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    // A null argument is an error for a request that needs a value. For hooks and fallbacks,
    // below, it is valid and removes them.
    EXPECT_EQ(kestrelctl(d, KESTREL_SET_DISCARD, nullptr), -1);
    EXPECT_EQ(kestrelctl(d, KESTREL_SET_HOOKS, nullptr), 0);
    EXPECT_EQ(kestrelctl(d, KESTREL_SET_FALLBACKS, nullptr), 0);
    EXPECT_EQ(verov_close(verov_t(-1)), -1);
    EXPECT_EQ(_kestrel_version, _KESTREL_VERSION);
    size_t n = 99;
    EXPECT_EQ(kestrelctl(d, KESTREL_GET_IRREVERSIBLE, &n), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(kestrelctl(d, KESTREL_GET_IRREVERSIBLE, nullptr), -1);
}

TEST(Engine, TheIrreversibleCountKeepsWhatFailedCallsMade) {
    // verov returns -1 for E2BIG and EINVAL, losing the count of the call;
    // the descriptor keeps it.
    Descriptor d("ASCII", "UTF-8");
    int on = 1;
    kestrelctl(d, KESTREL_SET_DISCARD, &on);
    auto total = [&] {
        size_t n = 0;
        kestrelctl(d, KESTREL_GET_IRREVERSIBLE, &n);
        return n;
    };
    std::string in = "\xc3\xa9"
                     "a"
                     "\xc3\xa9"
                     "bc";
    // The first "é" is dropped, "a" fills the single byte, the second "é" needs no room and is
    // dropped too, and "b" no longer fits. The call returns -1 for E2BIG although two characters
    // were lost.
    Step s = step(d, in, 1);
    EXPECT_EQ(s.err, E2BIG);
    EXPECT_EQ(s.out, "a");
    EXPECT_EQ(total(), 2u);
    // Continues with "bc", then a euro sign that is dropped as the third loss, then a lone E2 that
    // ends the call with EINVAL.
    std::string rest = in.substr(s.consumed) + "\xe2\x82\xac\xe2";
    s = step(d, rest, 10);
    EXPECT_EQ(s.err, EINVAL);
    EXPECT_EQ(s.out, "bc");
    EXPECT_EQ(total(), 3u);
    // A fallback's replacement that does not fit is not counted until it is
    // written.
    verov_fallbacks fb{};
    fb.uc_to_mb_fallback = [](unsigned, void (*write)(const char *, size_t, void *), void *arg, void *) {
        write("<?>", 3, arg);
    };
    // Discarding is still on. That the next call reports E2BIG and does not drop the euro sign
    // shows that the fallback goes first.
    kestrelctl(d, KESTREL_SET_FALLBACKS, &fb);
    std::string euro = "\xe2\x82\xac";
    s = step(d, euro, 2);
    EXPECT_EQ(s.err, E2BIG);
    EXPECT_EQ(total(), 3u);
    // Exactly the three bytes of "<?>". The retry counts the replacement once, and the earlier
    // attempt left no trace in the total.
    s = step(d, euro, 3);
    EXPECT_EQ(s.result, 1u);
    EXPECT_EQ(total(), 4u);
}

TEST(Names, OpenAndCanonicalize) {
    EXPECT_EQ(verov_open("NO-SUCH-ENCODING", "UTF-8"), verov_t(-1));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(verov_open("UTF-8", "-"), verov_t(-1));
    const char *unknown = "x-unknown";
    // Compares the pointers, not the text: an unknown name is handed back itself and not as a
    // copy.
    EXPECT_EQ(verov_canonicalize(unknown), unknown);
    EXPECT_STREQ(verov_canonicalize("utf8"), "UTF-8");
    EXPECT_STREQ(verov_canonicalize("Utf_16le"), "UTF-16LE");
    EXPECT_STREQ(verov_canonicalize("us-ascii"), "ASCII");
    EXPECT_STREQ(verov_canonicalize("wchar_t"), "WCHAR_T");
    // "char" and the empty name stand for the encoding of the current locale, so the locale has to
    // be fixed before they are checked.
    std::setlocale(LC_CTYPE, "C");
    EXPECT_STREQ(verov_canonicalize("char"), "ASCII");
    EXPECT_STREQ(verov_canonicalize(""), "ASCII");
    // Not every system has this locale. setlocale then returns null and changes nothing, and the
    // check is skipped.
    if (std::setlocale(LC_CTYPE, "C.UTF-8")) {
        EXPECT_STREQ(verov_canonicalize("char"), "UTF-8");
    }
    // The locale belongs to the whole process, so it is put back for the tests that run later.
    std::setlocale(LC_CTYPE, "C");
}

// Every listed name opens in both directions, to its own canonical name,
// and no name (compared as lookup compares them) belongs to two encodings.
TEST(Names, EveryListedNameOpens) {
    // Problems are collected and not asserted one by one, so a single run lists all of them. The
    // callback is a plain function pointer and cannot capture, hence the context passed through
    // `data`.
    struct Ctx {
        std::set<std::string> normalized;
        std::vector<std::string> problems;
    } ctx;
    kestrellist(
        [](unsigned n, const char *const *names, void *data) {
            auto *c = static_cast<Ctx *>(data);
            for (unsigned i = 0; i < n; i++) {
                // Builds the name without separators and in upper case, so "utf_16le" and
                // "UTF-16LE" have the same key, UTF16LE.
                std::string key;
                for (const char *p = names[i]; *p; p++)
                    if (!strchr("-_. ", *p)) key += char(toupper(static_cast<unsigned char>(*p)));
                // insert reports false when the key is already there, be it from another encoding
                // or from another spelling in the same list.
                if (!c->normalized.insert(key).second) c->problems.push_back("duplicate " + key);
                if (strcmp(verov_canonicalize(names[i]), names[0]) != 0)
                    c->problems.push_back(std::string(names[i]) + " is not " + names[0]);
                verov_t a = verov_open(names[i], "UTF-8"), b = verov_open("UTF-8", names[i]);
                if (a == verov_t(-1) && b == verov_t(-1)) c->problems.push_back(std::string("cannot open ") + names[i]);
                // Either open may have failed on its own, so each descriptor is checked before it
                // is closed.
                if (a != verov_t(-1)) verov_close(a);
                if (b != verov_t(-1)) verov_close(b);
            }
            return 0;
        },
        &ctx);
    EXPECT_TRUE(ctx.problems.empty()) << testing::PrintToString(ctx.problems);
    // Without this, a listing that never called back would pass with an empty list of problems.
    EXPECT_GT(ctx.normalized.size(), 20u);
}

TEST(Names, ListingStopsWhenAskedTo) {
    int calls = 0;
    // A nonzero return ends the listing. The counter makes the comparison true, and so the return
    // value 1, at the third call.
    kestrellist([](unsigned, const char *const *, void *data) -> int { return ++*static_cast<int *>(data) == 3; },
                &calls);
    EXPECT_EQ(calls, 3);
}

}  // namespace

// Target suffixes: any case, any number, before or after each other; the
// name before them as long as any name may be; an unknown or empty one is
// refused.  The canonical name is the encoding's, without them.
TEST(Names, Suffixes) {
    const std::string padded = "UTF-8" + std::string(200, '-');
    // Separators are ignored wherever they stand, so the rows with 63 or 64 of them before "UTF8"
    // still name UTF-8. An empty suffix is refused even behind a valid one.
    struct Case {
        std::string to;
        bool opens;
        bool discards;
        const char *canonical;  // null: the name itself
    } cases[] = {
        {"EUC-JP//IGNORE", true, true, "EUC-JP"},
        {"euc-jp//ignore", true, true, "EUC-JP"},
        {"EUC-JP//IGNORE//IGNORE", true, true, "EUC-JP"},
        {"EUC-JP", true, false, "EUC-JP"},
        {padded, true, false, "UTF-8"},
        {padded + "//IGNORE", true, true, "UTF-8"},
        {std::string(63, '-') + "UTF8//IGNORE", true, true, "UTF-8"},
        {std::string(64, '-') + "UTF8//IGNORE", true, true, "UTF-8"},
        {"char//IGNORE", true, true, "ASCII"},
        {"EUC-JP//", false, false, nullptr},
        {"EUC-JP//NOSUCH", false, false, nullptr},
        {"EUC-JP//IGNORE//", false, false, nullptr},
        {"EUC-JP///IGNORE", false, false, nullptr},
        {"//IGNORE", true, true, "ASCII"},  // the empty name is "char"
        {"NO-SUCH//IGNORE", false, false, nullptr},
    };
    // Two rows expect "char" or the empty name to mean ASCII, which holds in this locale.
    std::setlocale(LC_CTYPE, "C");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.to);
        verov_t cd = verov_open(c.to.c_str(), "UTF-8");
        EXPECT_EQ(cd != verov_t(-1), c.opens);
        if (cd != verov_t(-1)) {
            int on = -1;
            EXPECT_EQ(kestrelctl(cd, KESTREL_GET_DISCARD, &on), 0);
            EXPECT_EQ(on, c.discards ? 1 : 0);
            verov_close(cd);
        } else {
            EXPECT_EQ(errno, EINVAL);
        }
        // For a refused name the very pointer passed in must come back. The comparison below works
        // because c.to is not changed between the two c_str() calls.
        const char *canonical = verov_canonicalize(c.to.c_str());
        if (c.canonical)
            EXPECT_STREQ(canonical, c.canonical);
        else
            EXPECT_EQ(canonical, c.to.c_str());
    }
    // Only a target takes suffixes.
    EXPECT_EQ(verov_open("UTF-8", "EUC-JP//IGNORE"), verov_t(-1));
}

// Misuse that the interface answers with an error instead of a crash.
int count_encoding(unsigned int, const char *const *, void *data) {
    // Returning 0 keeps the listing going to its end, so the final value is the number of calls.
    ++*static_cast<int *>(data);
    return 0;
}

TEST(Engine, Misuse) {
    Descriptor d("UTF-16LE", "UTF-8");
    const char *ip = "ab";
    size_t il = 2;
    char buf[16], *op = buf;
    size_t ol = sizeof buf;
    struct Case {
        const char **in;
        size_t *inleft;
        char **out;
        size_t *outleft;
        int err;
    } cases[] = {
        {&ip, nullptr, &op, &ol, EINVAL},          // input without its count
        {&ip, &il, &op, nullptr, EINVAL},          // output without its count
        {nullptr, nullptr, &op, nullptr, EINVAL},  // a flush without its count
    };
    for (const Case &c : cases) {
        // Cleared first, since the previous case left EINVAL behind and a call that set nothing
        // would pass.
        errno = 0;
        EXPECT_EQ(verov(d, c.in, c.inleft, c.out, c.outleft), kErr);
        EXPECT_EQ(errno, c.err);
        EXPECT_EQ(il, 2u);  // nothing moved
        EXPECT_EQ(op, buf);
    }
    EXPECT_EQ(verov(d, &ip, &il, &op, &ol), 0u);  // and the descriptor still works
    EXPECT_EQ(std::string(buf, op), std::string("a\0b\0", 4));
    errno = 0;
    // A null descriptor is refused even for a plain reset, where no other argument could be at
    // fault.
    EXPECT_EQ(verov(nullptr, nullptr, nullptr, nullptr, nullptr), kErr);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(verov(verov_t(-1), &ip, &il, &op, &ol), kErr);
    EXPECT_EQ(errno, EBADF);
    // Both the descriptor and the argument are bad. EBADF shows that the descriptor is the one
    // reported.
    EXPECT_EQ(kestrelctl(verov_t(-1), KESTREL_SET_DISCARD, nullptr), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(verov_open(nullptr, "UTF-8"), verov_t(-1));
    EXPECT_EQ(errno, EINVAL);
    kestrellist(nullptr, nullptr);  // nothing to call: nothing done
    int n = 0;
    kestrellist(count_encoding, &n);
    EXPECT_GT(n, 300);
}

// A reset starts a new output, with its mark; a flush does not; with
// KESTREL_SET_ONE_OUTPUT a reset starts a new input only.
TEST(Engine, OneOutput) {
    const std::string a = "a", mark_a("\xfe\xff\0a", 4), plain_a("\0a", 2);
    Descriptor d("UTF-16", "UTF-8");
    EXPECT_EQ(step(d, &a, 8).out, mark_a);
    // A null input pointer makes this a flush and not a reset. UTF-16 has nothing to flush, so the
    // output is empty.
    EXPECT_EQ(step(d, nullptr, 8).out, "");
    EXPECT_EQ(step(d, &a, 8).out, plain_a);  // the flush kept it
    verov(d, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(step(d, &a, 8).out, mark_a);  // a new output
    int one = 1, zero = 0;
    EXPECT_EQ(kestrelctl(d, KESTREL_SET_ONE_OUTPUT, &one), 0);
    // In the default mode this reset would make the mark due again. Now the output is taken to
    // continue, and "a" comes out without one.
    verov(d, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(step(d, &a, 8).out, plain_a);
    // A null argument is refused, unlike a pointer to zero, which switches the option off and
    // brings the mark back after the next reset.
    EXPECT_EQ(kestrelctl(d, KESTREL_SET_ONE_OUTPUT, nullptr), -1);
    EXPECT_EQ(kestrelctl(d, KESTREL_SET_ONE_OUTPUT, &zero), 0);
    verov(d, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(step(d, &a, 8).out, mark_a);
    // The decoder starts over at every reset: each input's own mark is read.
    Descriptor back("UTF-8", "UTF-16");
    EXPECT_EQ(kestrelctl(back, KESTREL_SET_ONE_OUTPUT, &one), 0);
    // Little-endian on purpose: if the second FF FE were not read as a mark, the input would be
    // taken in another way and not give a plain "a" again.
    const std::string le("\xff\xfe"
                         "a\0",
                         4);
    EXPECT_EQ(step(back, &le, 8).out, "a");
    verov(back, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(step(back, &le, 8).out, "a");
}
