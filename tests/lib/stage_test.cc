// Normalization and transliteration in the conversion (lib/text/stage):
// target suffixes and the text requests; every split of the input and every
// output room down to one byte giving the output and the positions of one
// call; held characters written before failures and by the flush; the
// remedies under transliteration; the four forms against ICU's normalizer
// (tools/icu_oracle, skipped where it is not built) for several encodings.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "conversion.h"
#include "icu_oracle.h"
#include "kestrel.h"
#include "utf8_text.h"

namespace {

using kestrel_test::convert_with_verov;
using kestrel_test::Descriptor;
using kestrel_test::kErr;
using kestrel_test::utf8;
using Text = std::vector<uint32_t>;

// The characters of `in` (undecodable and incomplete bytes left out).
Text code_points(const char *from, const std::string &in) {
    Descriptor cd("UCS-4-INTERNAL//IGNORE", from);
    std::string u(in.size() * 4 + 16, '\0');
    const char *ip = in.data();
    size_t il = in.size();
    char *op = u.data();
    size_t ol = u.size();
    verov(cd, &ip, &il, &op, &ol);
    verov(cd, nullptr, nullptr, &op, &ol);
    u.resize(u.size() - ol);
    Text t(u.size() / 4);
    std::memcpy(t.data(), u.data(), u.size());
    return t;
}

// ---------------------------------------------------------------------------
// A conversion as a program runs it.

struct Outcome {
    std::string out;
    Text hooked;    // what the hooks saw, in order
    int err = 0;    // the failure that ended it (EILSEQ, EINVAL), 0: none
    size_t at = 0;  // where in the input verov stood at that failure
    size_t count = 0;
    bool operator==(const Outcome &o) const { return out == o.out && hooked == o.hooked && err == o.err; }
};

void hook_one(unsigned int uc, void *data) { static_cast<Text *>(data)->push_back(uc); }
void hook_span(const unsigned int *ucs, size_t n, void *data) {
    static_cast<Text *>(data)->insert(static_cast<Text *>(data)->end(), ucs, ucs + n);
}
void hook_ascii(const char *s, size_t n, void *data) {
    for (size_t i = 0; i < n; i++) static_cast<Text *>(data)->push_back(uint8_t(s[i]));
}
// Runs of whole UTF-8 characters.
void hook_utf8(const char *s, size_t n, void *data) {
    auto *t = static_cast<Text *>(data);
    for (size_t i = 0; i < n;) {
        unsigned char b = uint8_t(s[i]);
        int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        uint32_t c = len == 1 ? b : b & (0x7F >> len);
        for (int j = 1; j < len; j++) c = c << 6 | (uint8_t(s[i + j]) & 0x3F);
        t->push_back(c);
        i += size_t(len);
    }
}

enum class Hooks { kChar, kSpan, kUtf8 };

void install(verov_t cd, Hooks kind, Text *seen) {
    if (kind == Hooks::kChar) {
        verov_hooks h = {hook_one, nullptr, seen};
        kestrelctl(cd, KESTREL_SET_HOOKS, &h);
    } else {
        verov_span_hooks h = {hook_span, hook_ascii, seen};
        kestrelctl(cd, KESTREL_SET_SPAN_HOOKS, &h);
        if (kind == Hooks::kUtf8) {
            verov_utf8_span_hooks u = {hook_utf8, seen};
            kestrelctl(cd, KESTREL_SET_UTF8_SPAN_HOOKS, &u);
        }
    }
}

// Converts `in` handed over in pieces that end at `cuts`, with `room` bytes
// of output per call (more only where a call can write nothing into it, as
// the program grows its buffer), carrying an incomplete end into the next
// piece, stopping at EILSEQ, flushing at the end (also before reporting an
// incomplete end, as the program does).
Outcome drive(verov_t cd, const std::string &in, const std::vector<size_t> &cuts, size_t room) {
    Outcome r;
    verov(cd, nullptr, nullptr, nullptr, nullptr);
    std::string pending;  // carried bytes
    size_t pending_at = 0;
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(in.size());
    auto call = [&](const char **ip, size_t *il, size_t *res) {
        size_t size = room;
        for (;;) {
            std::vector<char> buf(size);
            char *op = buf.data();
            size_t ol = size;
            errno = 0;
            *res = ip ? verov(cd, ip, il, &op, &ol) : verov(cd, nullptr, nullptr, &op, &ol);
            int e = errno;
            r.out.append(buf.data(), size - ol);
            if (*res != kErr || e != E2BIG) return *res == kErr ? e : 0;
            if (op == buf.data()) size *= 2;
        }
    };
    for (size_t end : ends) {
        if (end < from) continue;
        std::string piece = pending + in.substr(from, end - from);
        size_t base = from - pending.size();
        pending.clear();
        from = end;
        const char *ip = piece.data();
        size_t il = piece.size();
        while (il > 0) {
            size_t res;
            int e = call(&ip, &il, &res);
            if (e == 0) {
                r.count += res;
                continue;
            }
            if (e == EINVAL) {
                pending.assign(ip, il);
                pending_at = base + size_t(ip - piece.data());
                break;
            }
            r.err = e;
            r.at = base + size_t(ip - piece.data());
            return r;
        }
    }
    size_t res;
    int e = call(nullptr, nullptr, &res);
    if (e == 0) r.count += res;
    if (!pending.empty()) {
        r.err = EINVAL;
        r.at = pending_at;
    } else if (e) {
        r.err = e;
        r.at = in.size();
    }
    return r;
}

std::string show(const std::string &s) {
    std::string o;
    char b[8];
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            o += char(c);
        } else {
            std::snprintf(b, sizeof b, "\\x%02x", c);
            o += b;
        }
    }
    return o;
}

std::string show(const Text &t) {
    std::string o;
    char b[12];
    for (uint32_t c : t) {
        std::snprintf(b, sizeof b, " %04X", c);
        o += b;
    }
    return o;
}

// ---------------------------------------------------------------------------
// Suffixes and requests.

TEST(TextSuffixes, NamesAndWhatTheyAskFor) {
    struct Case {
        const char *to;
        int text;  // -1: the name does not open
        int discard;
    };
    const std::string long_stem = "U" + std::string(100, '-') + "TF-8";
    const std::string long_name = long_stem + "//translit";
    const Case cases[] = {
        {"ASCII//TRANSLIT", KESTREL_TEXT_TRANSLIT, 0},
        {"ASCII//TRANSLIT//IGNORE", KESTREL_TEXT_TRANSLIT, 1},
        {"ascii//ignore//translit", KESTREL_TEXT_TRANSLIT, 1},
        {"latin1//nfc//translit", KESTREL_TEXT_NFC | KESTREL_TEXT_TRANSLIT, 0},
        {"UTF-8//NFD", KESTREL_TEXT_NFD, 0},
        {"UTF-8//NfKc", KESTREL_TEXT_NFKC, 0},
        {"UTF-8//NFKD//IGNORE", KESTREL_TEXT_NFKD, 1},
        {"UTF-8//NFC//NFC", KESTREL_TEXT_NFC, 0},
        {"UTF-8//IGNORE", 0, 1},
        {"UTF-8", 0, 0},
        {"//TRANSLIT", KESTREL_TEXT_TRANSLIT, 0},  // the locale's encoding
        {long_name.c_str(), KESTREL_TEXT_TRANSLIT, 0},
        {"UTF-8//NFC//NFD", -1, 0},
        {"UTF-8//TRANSLITERATE", -1, 0},
        {"UTF-8//", -1, 0},
        {"UTF-8//NFC//", -1, 0},
        {"UTF-8/NFC", -1, 0},
        {"NOSUCH//TRANSLIT", -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.to);
        errno = 0;
        verov_t cd = verov_open(c.to, "UTF-8");
        if (c.text < 0) {
            EXPECT_EQ(cd, verov_t(-1));
            EXPECT_EQ(errno, EINVAL);
            continue;
        }
        ASSERT_NE(cd, verov_t(-1));
        int text = -1, discard = -1;
        EXPECT_EQ(kestrelctl(cd, KESTREL_GET_TEXT, &text), 0);
        EXPECT_EQ(kestrelctl(cd, KESTREL_GET_DISCARD, &discard), 0);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(discard, c.discard);
        verov_close(cd);
    }
    // Canonical names leave the suffixes out.
    EXPECT_STREQ(verov_canonicalize("euc-jp//TRANSLIT//IGNORE"), "EUC-JP");
    EXPECT_STREQ(verov_canonicalize("latin1//nfc"), verov_canonicalize("ISO-8859-1"));
    EXPECT_STREQ(verov_canonicalize(long_name.c_str()), "UTF-8");
    EXPECT_STREQ(verov_canonicalize("UTF-8//BOGUS"), "UTF-8//BOGUS");
    // Sources take no suffixes.
    EXPECT_EQ(verov_open("UTF-8", "UTF-8//TRANSLIT"), verov_t(-1));
}

TEST(TextSuffixes, RequestsTurnTheOptionsOnAndOff) {
    Descriptor cd("ISO-8859-1", "UTF-8");
    int text = -1;
    EXPECT_EQ(kestrelctl(cd, KESTREL_GET_TEXT, &text), 0);
    EXPECT_EQ(text, 0);
    const std::string decomposed = "cafe\xcc\x81 \xe2\x82\xac";
    // Without options the mark and the euro sign cannot be converted.
    EXPECT_EQ(kestrel_test::step(cd, decomposed, 64).err, EILSEQ);
    int on = KESTREL_TEXT_NFC | KESTREL_TEXT_TRANSLIT;
    EXPECT_EQ(kestrelctl(cd, KESTREL_SET_TEXT, &on), 0);
    EXPECT_EQ(kestrelctl(cd, KESTREL_GET_TEXT, &text), 0);
    EXPECT_EQ(text, on);
    verov(cd, nullptr, nullptr, nullptr, nullptr);
    kestrel_test::Step s = kestrel_test::step(cd, decomposed, 64);
    kestrel_test::Step f = kestrel_test::step(cd, nullptr, 64);
    EXPECT_EQ(s.result + f.result, 1u);  // the euro sign; composing is no transliteration
    EXPECT_EQ(s.out + f.out, "caf\xe9 EUR");
    // Bad requests change nothing.
    int bad[] = {KESTREL_TEXT_NFC | KESTREL_TEXT_NFD, 0x40, -1};
    for (int b : bad) {
        errno = 0;
        EXPECT_EQ(kestrelctl(cd, KESTREL_SET_TEXT, &b), -1);
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(kestrelctl(cd, KESTREL_SET_TEXT, nullptr), -1);
    EXPECT_EQ(kestrelctl(cd, KESTREL_GET_TEXT, &text), 0);
    EXPECT_EQ(text, on);
    // A change while characters are held back is refused; a reset or the
    // flush ends the holding.
    s = kestrel_test::step(cd, std::string("abc"), 64);
    EXPECT_EQ(s.out, "ab");
    int nfd = KESTREL_TEXT_NFD;
    errno = 0;
    EXPECT_EQ(kestrelctl(cd, KESTREL_SET_TEXT, &nfd), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(kestrelctl(cd, KESTREL_SET_TEXT, &on), 0);  // no change: fine
    EXPECT_EQ(kestrel_test::step(cd, nullptr, 64).out, "c");
    EXPECT_EQ(kestrelctl(cd, KESTREL_SET_TEXT, &nfd), 0);
    EXPECT_EQ(kestrel_test::step(cd, std::string("x"), 64).out, "");
    verov(cd, nullptr, nullptr, nullptr, nullptr);  // forgets the x
    EXPECT_EQ(kestrel_test::step(cd, nullptr, 64).out, "");
    // Off again: the plain conversion.
    int off = 0;
    EXPECT_EQ(kestrelctl(cd, KESTREL_SET_TEXT, &off), 0);
    EXPECT_EQ(kestrel_test::step(cd, std::string("abc"), 64).out, "abc");
    EXPECT_EQ(kestrel_test::step(cd, decomposed, 64).err, EILSEQ);
}

// ---------------------------------------------------------------------------
// Streaming: every split, every room.

struct Stream {
    const char *name;
    const char *to;
    const char *from;
    std::string in;   // in `from`
    std::string out;  // of the whole input in one call, then the flush
    int err;          // and how it ends
    size_t hooked;    // how many input characters the hooks see (-1: all)
    size_t count;     // irreversible conversions (where err is 0)
};

constexpr size_t kAll = size_t(-1);

std::vector<Stream> streams() {
    const std::string marks31 = [] {
        std::string s = "a";
        for (int i = 0; i < 31; i++) s += "\xcc\x81";
        return s + "b";
    }();
    std::string marks31_nfc = "\xc3\xa1";  // á, 29 more acutes, a joiner, the 31st
    for (int i = 0; i < 29; i++) marks31_nfc += "\xcc\x81";
    marks31_nfc += "\xcd\x8f\xcc\x81"
                   "b";
    return {
        {"decomposed to NFC", "UTF-8//NFC", "UTF-8", "cafe\xcc\x81 e\xcc\x81\xcc\xa3 x",
         "caf\xc3\xa9 \xe1\xba\xb9\xcc\x81 x", 0, kAll, 0},
        {"decomposed to Latin-1", "ISO-8859-1//NFC", "UTF-8", "cafe\xcc\x81 na\xc3\xafve A\xcc\x8a",
         "caf\xe9 na\xefve \xc5", 0, kAll, 0},
        {"composed to NFD in UTF-16", "UTF-16LE//NFD", "UTF-8", "\xc3\xa9t\xc3\xa9",
         std::string("e\0\x01\x03t\0e\0\x01\x03", 10), 0, kAll, 0},
        {"marks reordered", "UTF-8//NFC", "UTF-8",
         "a\xcc\x81\xcc\xa3"
         "b",
         "\xe1\xba\xa1\xcc\x81"
         "b",
         0, kAll, 0},
        {"Hangul jamo", "UTF-8//NFC", "UTF-8", "\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8\xe1\x84\x80\xe1\x85\xa1",
         "\xea\xb0\x81\xea\xb0\x80", 0, kAll, 0},
        {"compatibility forms", "UTF-8//NFKC", "UTF-8", "\xef\xbc\xa1\xc2\xb2 \xef\xac\x81", "A2 fi", 0, kAll, 0},
        {"a run of 31 marks", "UTF-8//NFC", "UTF-8", marks31, marks31_nfc, 0, kAll, 0},
        {"the issue's line to ASCII", "ASCII//TRANSLIT", "UTF-8",
         "caf\xc3\xa9 \xe2\x82\xac"
         "5\n",
         "cafe EUR5\n", 0, kAll, 2},
        {"a mark after its base", "ISO-8859-1//TRANSLIT", "UTF-8", "xe\xcc\x81y", "x\xe9y", 0, kAll, 1},
        {"marks the target lacks", "ASCII//TRANSLIT", "UTF-8", "a\xcc\x81\xcc\xa3 \xc3\x86\xcc\x81!", "a AE!", 0, kAll,
         2},
        {"transliteration and NFC", "ASCII//NFC//TRANSLIT", "UTF-8", "\xef\xac\x81 e\xcc\x81", "fi e", 0, kAll, 2},
        {"a pair of code points", "ISO-8859-1//TRANSLIT", "BIG5-HKSCS",
         "a\x88\x62"
         "b",
         "a\xca"
         "b",
         0, kAll, 1},
        {"a stateful source", "UTF-8//NFKC", "ISO-2022-JP", "x\x1b$B#A#B\x1b(By", "xABy", 0, kAll, 0},
        {"a stateful target", "ISO-2022-JP//TRANSLIT", "UTF-8", "\xc3\xa9\xe6\x97\xa5\xc3\xa9", "e\x1b$BF|\x1b(Be", 0,
         kAll, 2},
        {"unencodable after held text", "ISO-8859-1//NFC", "UTF-8",
         "ab\xe4\xb8\xad"
         "c",
         "ab", EILSEQ, 2, 0},
        {"an unencodable group", "ISO-8859-1//NFC", "UTF-8", "abe\xcc\x81\xcc\xa3x", "ab", EILSEQ, 2, 0},
        {"untransliterable", "ASCII//TRANSLIT", "UTF-8", "\xc3\xa9\xc2\xb0", "e", EILSEQ, 1, 0},
        {"undecodable after held text", "UTF-8//NFC", "UTF-8",
         "ae\xff"
         "b",
         "ae", EILSEQ, 2, 0},
        {"dropped bytes join the text", "UTF-8//NFC//IGNORE", "UTF-8", "e\xff\xcc\x81", "\xc3\xa9", 0, kAll, 1},
        {"an incomplete end", "UTF-8//NFC", "UTF-8", "ae\xcc\x81\xe2\x82", "a\xc3\xa9", EINVAL, 3, 0},
        {"a decoder that holds back", "UTF-8//NFD", "ISCII-DEVANAGARI", "\xb3\xe9\xb3",
         "\xe0\xa4\x95\xe0\xa4\xbc\xe0\xa4\x95", 0, kAll, 0},
    };
}

void check_stream(const Stream &s, Hooks kind) {
    SCOPED_TRACE(s.name);
    const Text input = code_points(s.from, s.in);
    auto fresh = [&](Text *seen) {
        verov_t cd = verov_open(s.to, s.from);
        EXPECT_NE(cd, verov_t(-1));
        install(cd, kind, seen);
        return cd;
    };
    auto one = [&](const std::vector<size_t> &cuts, size_t room) {
        Text seen;
        verov_t cd = fresh(&seen);
        Outcome r = drive(cd, s.in, cuts, room);
        r.hooked = seen;
        verov_close(cd);
        return r;
    };
    const Outcome whole = one({}, 1 << 16);
    EXPECT_EQ(show(whole.out), show(s.out));
    EXPECT_EQ(whole.err, s.err);
    const size_t hooked = s.hooked == kAll ? input.size() : s.hooked;
    EXPECT_EQ(show(whole.hooked), show(Text(input.begin(), input.begin() + std::min(hooked, input.size()))));
    if (s.err == 0) {
        EXPECT_EQ(whole.count, s.count);
    }
    // Every split into two pieces and into single bytes, with ample room.
    std::vector<size_t> bytes;
    for (size_t i = 1; i < s.in.size(); i++) bytes.push_back(i);
    for (size_t cut = 0; cut <= s.in.size(); cut++) {
        Outcome r = one({cut}, 1 << 16);
        EXPECT_TRUE(r == whole) << "cut at " << cut << ": " << show(r.out) << " /" << show(r.hooked);
    }
    Outcome r = one(bytes, 1 << 16);
    EXPECT_TRUE(r == whole) << "byte by byte: " << show(r.out) << " /" << show(r.hooked);
    // Every room from one byte up, whole and byte by byte.
    for (size_t room = 1; room <= s.out.size() + 1; room++) {
        Outcome a = one({}, room);
        EXPECT_TRUE(a == whole) << "room " << room << ": " << show(a.out) << " /" << show(a.hooked);
        Outcome b = one(bytes, room);
        EXPECT_TRUE(b == whole) << "room " << room << " byte by byte: " << show(b.out) << " /" << show(b.hooked);
    }
}

TEST(TextStreaming, EverySplitAndRoomWithTheCharacterHook) {
    for (const Stream &s : streams()) check_stream(s, Hooks::kChar);
}

TEST(TextStreaming, EverySplitAndRoomWithTheSpanHooks) {
    for (const Stream &s : streams()) check_stream(s, Hooks::kSpan);
}

TEST(TextStreaming, EverySplitAndRoomWithTheUtf8SpanHooks) {
    for (const Stream &s : streams()) check_stream(s, Hooks::kUtf8);
}

// At EILSEQ everything before the failing character is written and the
// input stands at it; at EILSEQ for a group held from an earlier call, the
// input stands where that call began and the hooks at the group.
TEST(TextStreaming, WhereFailuresStand) {
    {
        Descriptor cd("ISO-8859-1//NFC", "UTF-8");
        kestrel_test::Step s = kestrel_test::step(cd,
                                                  std::string("ab\xe4\xb8\xad"
                                                              "c"),
                                                  64);
        EXPECT_EQ(s.err, EILSEQ);
        EXPECT_EQ(s.consumed, 2u);
        EXPECT_EQ(s.out, "ab");
    }
    {
        Descriptor cd("ISO-8859-1//NFC", "UTF-8");
        Text seen;
        install(cd, Hooks::kChar, &seen);
        kestrel_test::Step s = kestrel_test::step(cd, std::string("abe\xcc\x81"), 64);
        EXPECT_EQ(s.result, 0u);
        EXPECT_EQ(s.consumed, 5u);  // the held e and acute count as taken
        EXPECT_EQ(s.out, "ab");
        s = kestrel_test::step(cd, std::string("\xcc\xa3x"), 64);
        EXPECT_EQ(s.err, EILSEQ);
        EXPECT_EQ(s.consumed, 0u);
        EXPECT_EQ(s.out, "");
        EXPECT_EQ(seen, (Text{'a', 'b'}));
        // Discarding from here on: the group goes without what the target
        // lacks.
        int one = 1;
        kestrelctl(cd, KESTREL_SET_DISCARD, &one);
        s = kestrel_test::step(cd, std::string("\xcc\xa3x"), 64);
        EXPECT_EQ(s.result, 2u);  // U+1EB9 and U+0301, its NFC
        EXPECT_EQ(s.out, "");
        EXPECT_EQ(kestrel_test::step(cd, nullptr, 64).out, "x");
        EXPECT_EQ(seen, (Text{'a', 'b', 'e', 0x301, 0x323, 'x'}));
    }
    {
        // At an incomplete character at the end of the input what is held
        // stays held (the rest may combine with it); the flush writes it.
        Descriptor cd("UTF-8//NFC", "UTF-7");
        kestrel_test::Step s = kestrel_test::step(cd, std::string("e+AwEA"), 64);
        EXPECT_EQ(s.err, EINVAL);
        EXPECT_EQ(s.consumed, 5u);
        EXPECT_EQ(s.out, "");
        s = kestrel_test::step(cd, nullptr, 64);
        EXPECT_EQ(s.out, "\xc3\xa9");
    }
}

// Transliteration alone goes through the pair's fused loop where the pair
// has one (UTF-16LE here), and through the stage's rounds alone where it has
// none (UTF-16 that reads a byte-order mark): the same output, hooks and
// failures for every target, split and room, discarding or not.
TEST(TextStreaming, FusedLoopAgreesWithTheRounds) {
    const Text pool = {'a',    'e',    'z',    ' ',    '\n',   '=',    0xE9,    0xDF,   0xC6,   0xF8,   0x142,
                       0x151,  0x0301, 0x0308, 0x0323, 0x0338, 0x030C, 0x20AC,  0x2122, 0x2026, 0x201C, 0x00B0,
                       0x4E2D, 0x3042, 0x0416, 0x03A8, 0xFB01, 0xFF21, 0x1F600, 0x0107, 0x00A0, 0x1EB9};
    const char *targets[] = {"ASCII", "ISO-8859-1", "ISO-8859-2", "CP1258", "KOI8-R", "SHIFT_JIS", "UTF-8"};
    std::mt19937 rng(1);
    for (const char *target : targets) {
        SCOPED_TRACE(target);
        for (int discard = 0; discard < 2; discard++) {
            const std::string to = std::string(target) + (discard ? "//TRANSLIT//IGNORE" : "//TRANSLIT");
            for (int i = 0; i < 90; i++) {
                Text t;
                size_t len = rng() % 60;
                for (size_t j = 0; j < len; j++) {
                    // runs of ASCII too, for the fused loop to take
                    if (rng() % 3 == 0)
                        for (size_t k = rng() % 40; k > 0; k--) t.push_back('a' + rng() % 26);
                    t.push_back(pool[rng() % pool.size()]);
                }
                const std::string bare = convert_with_verov(utf8(t), "UTF-16LE", "UTF-8");
                const std::string marked = "\xff\xfe" + bare;
                // pieces of a few bytes, of some dozens, or none
                const size_t spacing = i % 3 == 0 ? 23 : i % 3 == 1 ? 300 : 1 << 20;
                std::vector<size_t> cuts;
                for (size_t c = 1 + rng() % spacing; c < bare.size(); c += 1 + rng() % spacing) cuts.push_back(c);
                std::vector<size_t> marked_cuts;
                for (size_t c : cuts) marked_cuts.push_back(c + 2);
                const size_t room = i % 2 ? 1 + rng() % 40 : 4096;
                Text seen_fused, seen_rounds;
                Descriptor fused(to.c_str(), "UTF-16LE"), rounds(to.c_str(), "UTF-16");
                install(fused, Hooks::kSpan, &seen_fused);
                install(rounds, Hooks::kSpan, &seen_rounds);
                Outcome a = drive(fused, bare, cuts, room);
                Outcome b = drive(rounds, marked, marked_cuts, room);
                ASSERT_EQ(show(a.out), show(b.out)) << to << " text " << i << ":" << show(t);
                ASSERT_EQ(show(seen_fused), show(seen_rounds)) << to << " text " << i << ":" << show(t);
                ASSERT_EQ(a.err, b.err) << to << " text " << i << ":" << show(t);
                if (a.err == EILSEQ) {
                    ASSERT_EQ(a.at + 2, b.at) << to << " text " << i << " room " << room << " cuts "
                                              << ::testing::PrintToString(cuts) << ":" << show(t);
                }
                if (!a.err) {
                    ASSERT_EQ(a.count, b.count) << to << " text " << i << ":" << show(t);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Remedies.

struct Replacing {
    int calls = 0;
};

void replace_code(unsigned int code, void (*write)(const char *, size_t, void *), void *arg, void *data) {
    static_cast<Replacing *>(data)->calls++;
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "<%X>", code);
    write(buf, size_t(n), arg);
}

void replace_bytes(const char *in, size_t n, void (*write)(const unsigned int *, size_t, void *), void *arg,
                   void *data) {
    static_cast<Replacing *>(data)->calls++;
    for (size_t i = 0; i < n; i++) {
        const unsigned int text[] = {'[', unsigned(uint8_t(in[i])) % 10 + '0', ']'};
        write(text, 3, arg);
    }
}

TEST(TextRemedies, TransliterationComesBeforeFallbacksAndDiscarding) {
    struct Case {
        const char *to;
        bool fallbacks;
        bool discard;
        const char *in;
        const char *out;
        size_t count;
        int err;
    };
    const Case cases[] = {
        // What transliteration cannot help goes to the fallback...
        {"ASCII//TRANSLIT", true, false, "\xc3\xa9\xc2\xb0\xe2\x82\xac", "e<B0>EUR", 3, 0},
        // ... or is dropped, or fails as it would without.
        {"ASCII//TRANSLIT", false, true, "\xc3\xa9\xc2\xb0\xe2\x82\xac", "eEUR", 3, 0},
        {"ASCII//TRANSLIT//IGNORE", false, false, "\xc3\xa9\xc2\xb0\xe2\x82\xac", "eEUR", 3, 0},
        {"ASCII//TRANSLIT", false, false, "\xc3\xa9\xc2\xb0\xe2\x82\xac", "e", 0, EILSEQ},
        // Under normalization alone the remedies take the normalized text's
        // characters: each one the target lacks.
        {"ISO-8859-1//NFD", true, false, "\xc3\xa9", "e<301>", 1, 0},
        {"ISO-8859-1//NFD", false, true, "\xc3\xa9", "e", 1, 0},
        {"ISO-8859-1//NFD", false, false, "\xc3\xa9", "", 0, EILSEQ},
        // Undecodable bytes: the fallback's text after what is held.
        {"UTF-8//NFC", true, false, "e\xff\xcc\x81", "e[5]\xcc\x81", 1, 0},
        {"ASCII//TRANSLIT", true, false, "\xc3\xa9\xff\xc3\xa9", "e[5]e", 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.to) + " " + c.in);
        Descriptor cd(c.to, "UTF-8");
        Replacing rep;
        if (c.fallbacks) {
            verov_fallbacks fb = {replace_bytes, replace_code, nullptr, nullptr, &rep};
            kestrelctl(cd, KESTREL_SET_FALLBACKS, &fb);
        }
        if (c.discard) {
            int one = 1;
            kestrelctl(cd, KESTREL_SET_DISCARD, &one);
        }
        Text seen;
        install(cd, Hooks::kChar, &seen);
        Outcome r = drive(cd, c.in, {}, 256);
        EXPECT_EQ(show(r.out), show(std::string(c.out)));
        EXPECT_EQ(r.err, c.err);
        if (!c.err) {
            EXPECT_EQ(r.count, c.count);
        }
    }
}

// A fallback's text that does not fit is E2BIG with nothing of the group
// written, and the fallback runs again.
TEST(TextRemedies, AReplacementThatDoesNotFit) {
    Descriptor cd("ISO-8859-1//NFD", "UTF-8");
    Replacing rep;
    verov_fallbacks fb = {nullptr, replace_code, nullptr, nullptr, &rep};
    kestrelctl(cd, KESTREL_SET_FALLBACKS, &fb);
    kestrel_test::Step s = kestrel_test::step(cd, std::string("x\xc3\xa9y"), 3);
    EXPECT_EQ(s.err, E2BIG);
    EXPECT_EQ(s.out, "x");
    EXPECT_EQ(s.consumed, 1u);
    s = kestrel_test::step(cd, std::string("\xc3\xa9y"), 16);
    EXPECT_EQ(s.out, "e<301>");
    EXPECT_EQ(s.out + kestrel_test::step(cd, nullptr, 16).out, "e<301>y");
    EXPECT_EQ(rep.calls, 2);
}

// Every example the transliteration is known by, into ASCII and Latin-1.
TEST(TextRemedies, TheExamples) {
    struct Case {
        const char *in;
        const char *ascii;
        const char *latin1;
    };
    const Case cases[] = {
        {"caf\xc3\xa9 \xe2\x82\xac"
         "5",
         "cafe EUR5", "caf\xe9 EUR5"},
        {"e\xcc\x81", "e", "\xe9"},
        {"\xef\xac\x81", "fi", "fi"},
        {"\xc2\xb2", "2", "\xb2"},
        {"\xef\xbc\xa1", "A", "A"},
        {"\xe2\x80\x9c", "\"", "\""},
        {"\xe2\x80\x94", "-", "-"},
        {"\xc3\x9f", "ss", "\xdf"},
        {"\xc3\x86", "AE", "\xc6"},
        {"\xc3\x98", "O", "\xd8"},
        {"\xc5\x82", "l", "l"},
        {"\xe2\x82\xac", "EUR", "EUR"},
        {"\xe2\x84\xa2", "(TM)", "(TM)"},
        {"\xe2\x80\xa6", "...", "..."},
        {"\xd0\x96\xd0\xb8\xd0\xb2\xd0\xbe", "Zivo", "Zivo"},         // Живо
        {"\xcf\x88\xcf\x85\xcf\x87\xce\xae", "psyche", "psych\xe9"},  // ψυχή (ή as ḗ)
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        for (const char *to : {"ASCII//TRANSLIT", "ISO-8859-1//TRANSLIT"}) {
            Descriptor cd(to, "UTF-8");
            Outcome r = drive(cd, c.in, {}, 64);
            EXPECT_EQ(r.err, 0) << to;
            EXPECT_EQ(show(r.out), show(std::string(std::strcmp(to, "ASCII//TRANSLIT") == 0 ? c.ascii : c.latin1)))
                << to;
        }
    }
}

// ---------------------------------------------------------------------------
// The forms against ICU, through several encodings.

// Random texts of what normalization meets: ASCII, Latin letters composed and
// decomposed, marks in and out of order, Hangul syllables and jamo,
// compatibility characters, and now and then a long run of marks (longer
// ones, which the library cuts by U+034F and ICU does not, are tested
// above).
std::vector<Text> random_texts(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    const Text pool = {'a',    'e',    'o',    'A',    ' ',    '\n',   0xE9,   0xC5,   0xF1,   0x1E09, 0x212B,
                       0x0300, 0x0301, 0x0308, 0x0323, 0x0327, 0x0345, 0x05B0, 0x0591, 0x1100, 0x1161, 0x11A8,
                       0xAC00, 0xAC01, 0xFB01, 0xFF21, 0x00B2, 0x2126, 0x1F80, 0x0F73, 0x3099, 0x304B, 0x1D15E};
    std::vector<Text> texts;
    for (size_t i = 0; i < count; i++) {
        Text t;
        size_t len = rng() % 40;
        for (size_t j = 0; j < len; j++) {
            if (rng() % 200 == 0)
                for (int k = 0; k < 16; k++) t.push_back(0x0316 + rng() % 3);
            t.push_back(pool[rng() % pool.size()]);
        }
        texts.push_back(t);
    }
    return texts;
}

TEST(TextForms, AgainstIcuThroughSeveralEncodings) {
    const std::string oracle = icu_oracle_path();
    if (oracle.empty()) GTEST_SKIP() << "tools/icu_oracle is not built";
    const std::vector<Text> texts = random_texts(300, 21);
    const struct {
        const char *suffix;
        const char *icu;
    } forms[] = {{"//NFC", "NFC"}, {"//NFD", "NFD"}, {"//NFKC", "NFKC"}, {"//NFKD", "NFKD"}};
    // Source and target pairs the text passes through (the target's
    // repertoire holds every character of the texts and their forms).
    const struct {
        const char *from;
        const char *to;
    } pairs[] = {{"UTF-8", "UTF-8"}, {"UTF-16BE", "UTF-32LE"}, {"UCS-4-INTERNAL", "UTF-16"}, {"UTF-32", "GB18030"}};
    for (const auto &f : forms) {
        SCOPED_TRACE(f.icu);
        const std::vector<Text> expected = icu_transform(oracle, f.icu, texts);
        ASSERT_EQ(expected.size(), texts.size());
        for (const auto &p : pairs) {
            SCOPED_TRACE(std::string(p.from) + " -> " + p.to);
            const std::string to = std::string(p.to) + f.suffix;
            // The whole collection as one stream, and each text alone in
            // random pieces.
            std::mt19937 rng(7);
            for (size_t i = 0; i < texts.size(); i++) {
                const std::string in = convert_with_verov(utf8(texts[i]), p.from, "UTF-8");
                std::vector<size_t> cuts;
                for (size_t c = 1 + rng() % 5; c < in.size(); c += 1 + rng() % 9) cuts.push_back(c);
                Descriptor cd(to.c_str(), p.from);
                Outcome r = drive(cd, in, cuts, 1 + rng() % 64);
                ASSERT_EQ(r.err, 0) << i;
                const std::string want = convert_with_verov(utf8(expected[i]), p.to, "UTF-8");
                ASSERT_EQ(show(r.out), show(want)) << "text " << i << ":" << show(texts[i]);
            }
        }
    }
}

}  // namespace
