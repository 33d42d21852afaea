// The ISO 2022 family and HZ through the library's interface: every escape
// sequence valid, cut short and broken at each byte; resumption across
// every split with one byte of output room; reset and flush; output that
// does not fit; characters held back for JIS X 0213's pairs; fallbacks and
// the ISO-2022-KR announcement; line ends; names.  The repertoires are
// checked against ICU and Python's codecs by tests/oracle/iso2022_*.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "conversion.h"
#include "kestrel.h"

namespace {

using namespace kestrel_test;

const std::string E = "\x1b";

struct Outcome {
    std::string out;
    int err;    // 0, or the errno that stopped the conversion
    size_t at;  // input offset where it stopped
    bool operator==(const Outcome &o) const { return out == o.out && err == o.err && at == o.at; }
};

std::ostream &operator<<(std::ostream &os, const Outcome &o) {
    os << "{";
    for (unsigned char c : o.out) {
        if (c >= 0x20 && c < 0x7F && c != '\\')
            os << c;
        else
            os << "\\x"
               << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
    }
    const char *err = o.err == 0 ? "ok" : o.err == EILSEQ ? "EILSEQ" : o.err == EINVAL ? "EINVAL" : "E2BIG";
    return os << ", " << err << " at " << o.at << "}";
}

// Converts `in` given in two parts split at `split`, with `room` bytes of
// output per call (doubled only for a call that could do nothing), then
// flushes: the way a streaming caller does it, carrying an incomplete tail.
Outcome stream(verov_t cd, const std::string &in, size_t split, size_t room) {
    verov(cd, nullptr, nullptr, nullptr, nullptr);
    Outcome o{"", 0, 0};
    std::string pending;
    for (int part = 0; part < 2; part++) {
        pending += part == 0 ? in.substr(0, split) : in.substr(split);
        size_t size = room;
        while (!pending.empty()) {
            Step s = step(cd, &pending, size);
            o.out += s.out;
            o.at += s.consumed;
            pending.erase(0, s.consumed);
            if (s.result != kErr) break;
            if (s.err == E2BIG) {
                size = (s.consumed || !s.out.empty()) ? room : size * 2;
                continue;
            }
            if (s.err == EINVAL && part == 0) break;
            o.err = s.err;
            return o;
        }
    }
    for (size_t size = room;; size *= 2) {
        Step s = step(cd, nullptr, size);
        o.out += s.out;
        if (s.result != kErr) return o;
        if (s.err != E2BIG || !s.out.empty()) {
            o.err = s.err;
            return o;
        }
    }
}

Outcome convert(const char *to, const char *from, const std::string &in) {
    Descriptor cd(to, from);
    return stream(cd, in, in.size(), 1 << 16);
}

Outcome ok(const std::string &out, size_t at) { return {out, 0, at}; }
Outcome fails(int err, const std::string &out, size_t at) { return {out, err, at}; }

// ---------------------------------------------------------------------------
// Escape sequences.

struct EscapeCase {
    std::string esc;     // the sequence, ESC included
    std::string sample;  // a character's bytes in the designated set
    std::string utf8;    // what they decode to
};

struct Family {
    const char *name;
    std::vector<EscapeCase> accepted;
    // Escapes of the family's other encodings that this one must reject.
    std::vector<std::string> rejected;
};

const EscapeCase kAscii = {E + "(B", "a", "a"};
const EscapeCase kRoman = {E + "(J", "\\~", "\u00a5\u203e"};
const EscapeCase kKana = {E + "(I", "1", "\uff71"};
const EscapeCase kJis78 = {E + "$@", "4A", "\u6f22"};
const EscapeCase kJis78Long = {E + "$(@", "4A", "\u6f22"};
const EscapeCase kJis = {E + "$B", "4A", "\u6f22"};
const EscapeCase kJisLong = {E + "$(B", "4A", "\u6f22"};
const EscapeCase kJis90 = {E + "&@" + E + "$B", "4A", "\u6f22"};
const EscapeCase kJisX0212 = {E + "$(D", "0!", "\u4e02"};
const EscapeCase kGbG0 = {E + "$A", "VP", "\u4e2d"};
const EscapeCase kGbG0Long = {E + "$(A", "VP", "\u4e2d"};
const EscapeCase kKscG0 = {E + "$(C", "GQ", "\ud55c"};
const EscapeCase kLatin1 = {E + ".A", E + "Ni", "\u00e9"};
const EscapeCase kGreek = {E + ".F", E + "Na", "\u03b1"};
const EscapeCase kPlane1v0 = {E + "$(O", ".\"", "\U0002000b"};
const EscapeCase kPlane1 = {E + "$(Q", "$w", "\u304b\u309a"};
const EscapeCase kPlane2 = {E + "$(P", "!\"", "\u4e02"};
const EscapeCase kKsc = {E + "$)C", "\x0eGQ\x0f", "\ud55c"};
const EscapeCase kGbG1 = {E + "$)A", "\x0eVP\x0f", "\u4e2d"};
const EscapeCase kCns1 = {E + "$)G", "\x0eG#\x0f", "\u4e1f"};
const EscapeCase kCns2 = {E + "$*H", E + "N!!", "\u4e42"};
const EscapeCase kIr165 = {E + "$)E", "\x0e!!\x0f", "\u3000"};
const EscapeCase kCns3 = {E + "$+I", E + "O!!", "\u4e28"};
const EscapeCase kCns7 = {E + "$+M", E + "O!!", "\U00020055"};

// Every escape above, and the single shifts.
const std::vector<std::string> kAllEscapes = [] {
    std::vector<std::string> all;
    for (const EscapeCase *c : {&kAscii,    &kRoman, &kKana,     &kJis78, &kJis78Long, &kJis,   &kJisLong,  &kJis90,
                                &kJisX0212, &kGbG0,  &kGbG0Long, &kKscG0, &kLatin1,    &kGreek, &kPlane1v0, &kPlane1,
                                &kPlane2,   &kKsc,   &kGbG1,     &kCns1,  &kCns2,      &kIr165, &kCns3,     &kCns7})
        all.push_back(c->esc);
    all.push_back(E + "N");
    all.push_back(E + "O");
    return all;
}();

std::vector<Family> families() {
    std::vector<EscapeCase> jp = {kAscii, kRoman, kKana, kJis78, kJis78Long, kJis, kJisLong, kJis90};
    std::vector<EscapeCase> jp1 = jp;
    jp1.push_back(kJisX0212);
    std::vector<EscapeCase> jp2 = jp1;
    for (const EscapeCase &e : {kGbG0, kGbG0Long, kKscG0, kLatin1, kGreek}) jp2.push_back(e);
    std::vector<EscapeCase> jp3 = {kAscii, kJis, kJisLong, kJis90, kPlane1v0, kPlane2};
    std::vector<EscapeCase> jp2004 = {kAscii, kJis, kJisLong, kJis90, kPlane1, kPlane2};
    std::vector<EscapeCase> cn = {kGbG1, kCns1, kCns2};
    std::vector<EscapeCase> cnext = cn;
    for (const EscapeCase &e : {kIr165, kCns3, kCns7}) cnext.push_back(e);
    std::vector<Family> f = {
        {"ISO-2022-JP", jp, {}},
        {"ISO-2022-JP-1", jp1, {}},
        {"ISO-2022-JP-2", jp2, {}},
        {"JIS7", jp2, {}},
        {"JIS8", jp2, {}},
        {"ISO-2022-JP-3", jp3, {}},
        {"ISO-2022-JP-2004", jp2004, {}},
        {"ISO-2022-JP-EXT", jp1, {}},
        {"ISO-2022-KR", {kKsc}, {}},
        {"ISO-2022-CN", cn, {}},
        {"ISO-2022-CN-EXT", cnext, {}},
    };
    // Every escape that an encoding does not accept is rejected, single
    // shifts included (their sets are never designated here).
    for (Family &fam : f)
        for (const std::string &e : kAllEscapes) {
            bool accepted =
                std::any_of(fam.accepted.begin(), fam.accepted.end(), [&](const EscapeCase &c) { return c.esc == e; });
            if (!accepted) fam.rejected.push_back(e);
        }
    return f;
}

// True when `s` begins one of the encoding's escapes (or is one).
bool begins_escape(const Family &f, const std::string &s) {
    for (const EscapeCase &c : f.accepted)
        if (c.esc.compare(0, s.size(), s) == 0) return true;
    return false;
}

TEST(Iso2022Escapes, ValidCutShortAndBrokenAtEachByte) {
    for (const Family &f : families()) {
        SCOPED_TRACE(f.name);
        for (const EscapeCase &c : f.accepted) {
            SCOPED_TRACE(c.esc.substr(1));
            std::string text = "ab" + c.esc + c.sample;
            Outcome whole = convert("UTF-8", f.name, text);
            EXPECT_EQ(whole, ok("ab" + c.utf8, text.size()));
            // Cut short at every byte: incomplete at the ESC.
            for (size_t k = 1; k < c.esc.size(); k++)
                EXPECT_EQ(convert("UTF-8", f.name, "ab" + c.esc.substr(0, k)), fails(EINVAL, "ab", 2))
                    << "cut at " << k;
            // Broken at every byte after the ESC: invalid at the ESC, by
            // bytes that continue no escape of the encoding.
            for (size_t k = 1; k < c.esc.size(); k++)
                for (unsigned char bad : {0x01, 0x0A, 0x1B, 0x20, 0x5A, 0x7F, 0x80, 0xFF}) {
                    std::string broken = c.esc.substr(0, k) + char(bad);
                    if (begins_escape(f, broken)) continue;
                    EXPECT_EQ(convert("UTF-8", f.name, "ab" + broken + c.esc.substr(k + 1)), fails(EILSEQ, "ab", 2))
                        << "byte " << k << " = " << int(bad);
                }
        }
        for (const std::string &e : f.rejected) {
            SCOPED_TRACE(e.substr(1));
            EXPECT_EQ(convert("UTF-8", f.name, "ab" + e + "!!"), fails(EILSEQ, "ab", 2));
        }
    }
}

// The undecodable unit of a rejected escape is its ESC: the bytes after it
// are read again, as ICU does.
TEST(Iso2022Escapes, ARejectedEscapeIsItsEscByte) {
    Descriptor cd("UTF-8", "ISO-2022-JP");
    int one = 1;
    kestrelctl(cd, KESTREL_SET_DISCARD, &one);
    std::string in = E + "$A4A" + E + "$B4A";
    Step s = step(cd, &in, 100);
    EXPECT_EQ(s.out, "$A4A\u6f22");
    EXPECT_EQ(s.result, 1u);
}

// ---------------------------------------------------------------------------
// Streaming: every split of the input, one byte of output room.

struct Sample {
    const char *name;
    std::string utf8;
};

std::vector<Sample> samples() {
    std::string jis = "Kana \u3072\u3089\u304c\u306a, \u6f22\u5b57.\n\u65e5\u672c";
    std::string jp = jis + " \u00a5100\u203e";
    return {
        {"ISO-2022-JP", jp},
        {"ISO-2022-JP-1", jp + " \u4e02\u4e04"},
        {"ISO-2022-JP-2", jp + " caf\u00e9 \u03b1\u03b2\u20ac \ud55c\uad6d \u6233\n\u00e9"},
        {"JIS7", jp + " \uff71\uff72a\uff73\u00e9\uff74\n\uff75"},
        {"JIS8", jp + " \uff71\uff72a\uff73\u6f22\uff74\n\uff75"},
        {"ISO-2022-JP-3", jis + " \u304b\u309a\u304b \U0002000b\u4e02\u9b1d"},
        {"ISO-2022-JP-2004", jis + " \u304b\u309a\u304b\u304b\u309a \u31f7\u309a\u31f7 \u9b1c"},
        {"ISO-2022-JP-EXT", jp + " \uff71\uff72 \u4e02"},
        {"ISO-2022-KR", "\ud55c\uad6d\uc5b4 text\n\ud14d\uc2a4\ud2b8 \u4e01."},
        {"ISO-2022-CN", "\u4e2d\u6587 \u4e1f\u4e42\u4e2d\n\u4e42 text \u9f9c"},
        {"ISO-2022-CN-EXT", "\u4e2d\u6587 \u4e1f\u4e42\u4e2d\n\u4e28\u3000\u4e42\U00020086"},
        {"HZ", "\u4e2d\u6587~ text \u4e2d\n\u6587~{"},
    };
}

TEST(Iso2022Streaming, EverySplitWithOneByteOfRoomGivesTheSameOutput) {
    for (const Sample &s : samples()) {
        SCOPED_TRACE(s.name);
        Outcome encoded = convert(s.name, "UTF-8", s.utf8);
        ASSERT_EQ(encoded.err, 0);
        EXPECT_EQ(convert("UTF-8", s.name, encoded.out), ok(s.utf8, encoded.out.size()));
        Descriptor enc(s.name, "UTF-8"), dec("UTF-8", s.name);
        for (size_t split = 0; split <= s.utf8.size(); split++)
            ASSERT_EQ(stream(enc, s.utf8, split, 1), encoded) << "split " << split;
        for (size_t split = 0; split <= encoded.out.size(); split++)
            ASSERT_EQ(stream(dec, encoded.out, split, 1), ok(s.utf8, encoded.out.size())) << "split " << split;
    }
}

// Output that does not fit writes nothing of the character or its escape
// and leaves the state as it was.
TEST(Iso2022Streaming, E2bigWritesNoPartOfAnEscapeAndCharacter) {
    Descriptor cd("ISO-2022-JP", "UTF-8");
    std::string in = "a\u6f22";
    for (size_t room = 1; room < 6; room++) {
        verov(cd, nullptr, nullptr, nullptr, nullptr);
        Step s = step(cd, &in, room);
        EXPECT_EQ(s.result, kErr);
        EXPECT_EQ(s.err, E2BIG);
        EXPECT_EQ(s.out, "a");
        EXPECT_EQ(s.consumed, 1u);
        std::string rest = in.substr(1);
        Step t = step(cd, &rest, 5);
        EXPECT_EQ(t.out, E + "$B4A");
    }
}

// ---------------------------------------------------------------------------
// Reset and flush.

struct FlushCase {
    const char *name;
    std::string utf8;
    std::string body;  // what the text writes before the flush
    std::string tail;  // what the flush writes
};

TEST(Iso2022Flush, WritesTheReturnToTheInitialState) {
    const FlushCase cases[] = {
        {"ISO-2022-JP", "\u6f22", E + "$B4A", E + "(B"},
        {"ISO-2022-JP", "\u00a5", E + "(J\\", E + "(B"},
        {"ISO-2022-JP", "a", "a", ""},
        {"ISO-2022-JP-2", "\u00e9", E + ".A" + E + "Ni", ""},
        {"JIS7", "\uff71",
         "\x0e"
         "1",
         "\x0f"},
        {"JIS8", "\uff71", "\xb1", ""},
        {"ISO-2022-JP-2004", "\u304b", "", E + "$B$+" + E + "(B"},
        {"ISO-2022-JP-2004", "\u304b\u309a", E + "$(Q$w", E + "(B"},
        {"ISO-2022-JP-3", "\u31f7", "", E + "$(O&u" + E + "(B"},
        {"ISO-2022-KR", "\ud55c", E + "$)C\x0eGQ", "\x0f"},
        {"ISO-2022-KR", "a", E + "$)Ca", ""},
        {"ISO-2022-CN", "\u4e2d", E + "$)A\x0eVP", "\x0f"},
        {"ISO-2022-CN", "\u4e42", E + "$*H" + E + "N!!", ""},
        {"HZ", "\u4e2d", "~{VP", "~}"},
        {"HZ", "~", "~~", ""},
    };
    for (const FlushCase &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.utf8);
        Descriptor cd(c.name, "UTF-8");
        Step s = step(cd, &c.utf8, 64);
        EXPECT_EQ(s.result, 0u);
        EXPECT_EQ(s.out, c.body);
        if (!c.tail.empty()) {
            // Too little room: nothing written, and the state stays.
            Step small = step(cd, nullptr, c.tail.size() - 1);
            EXPECT_EQ(small.result, kErr);
            EXPECT_EQ(small.err, E2BIG);
            EXPECT_EQ(small.out, "");
        }
        Step f = step(cd, nullptr, c.tail.size());
        EXPECT_EQ(f.result, 0u);
        EXPECT_EQ(f.out, c.tail);
        // The flush leaves the initial state: the same text gives the same
        // bytes again, but for ISO-2022-KR's announcement, which the output
        // has once.
        Step again = step(cd, &c.utf8, 64);
        std::string body = c.body;
        if (body.compare(0, 4, E + "$)C") == 0) body.erase(0, 4);
        EXPECT_EQ(again.out, body);
    }
}

TEST(Iso2022Flush, ResetForgetsTheStateWithoutWritingIt) {
    {
        Descriptor cd("ISO-2022-JP", "UTF-8");
        std::string kanji = "\u6f22", a = "a";
        EXPECT_EQ(step(cd, &kanji, 64).out, E + "$B4A");
        verov(cd, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(step(cd, &a, 64).out, "a");
        EXPECT_EQ(step(cd, nullptr, 64).out, "");
    }
    {
        Descriptor cd("UTF-8", "ISO-2022-JP");
        std::string designate = E + "$B", kanji = "4A";
        EXPECT_EQ(step(cd, &designate, 64).consumed, 3u);
        EXPECT_EQ(step(cd, &kanji, 64).out, "\u6f22");
        verov(cd, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(step(cd, &kanji, 64).out, "4A");
    }
    {
        // ISO-2022-KR announces itself again after a reset.
        Descriptor cd("ISO-2022-KR", "UTF-8");
        std::string a = "a";
        EXPECT_EQ(step(cd, &a, 64).out, E + "$)Ca");
        EXPECT_EQ(step(cd, &a, 64).out, "a");
        verov(cd, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(step(cd, &a, 64).out, E + "$)Ca");
    }
}

// Input that ends in the middle of a character is EINVAL at the flush as
// well as in the conversion; a designation alone is complete.
TEST(Iso2022Flush, IncompleteCharactersAtTheEnd) {
    EXPECT_EQ(convert("UTF-8", "ISO-2022-JP", E + "$B4A4"), fails(EINVAL, "\u6f22", 5));
    EXPECT_EQ(convert("UTF-8", "ISO-2022-JP", E + "$B"), ok("", 3));
    EXPECT_EQ(convert("UTF-8", "ISO-2022-JP-2", E + ".A" + E + "N"), fails(EINVAL, "", 3));
    EXPECT_EQ(convert("UTF-8", "ISO-2022-CN", E + "$*H" + E + "N!"), fails(EINVAL, "", 4));
    EXPECT_EQ(convert("UTF-8", "HZ", "a~"), fails(EINVAL, "a", 1));
    EXPECT_EQ(convert("UTF-8", "HZ", "~{V"), fails(EINVAL, "", 2));
    EXPECT_EQ(convert("UTF-8", "HZ", "~{VP"), ok("\u4e2d", 4));
}

// ---------------------------------------------------------------------------
// JIS X 0213's two-character codes: a character that may start one is held
// back until the next shows whether they pair.

TEST(Iso2022Pairs, AHeldCharacterWaitsForTheNext) {
    struct Case {
        std::string utf8, bytes;
    } cases[] = {
        {"\u304b\u309a", E + "$(Q$w" + E + "(B"},
        {"\u304ba", E + "$B$+" + E + "(Ba"},
        {"\u304b\u304b\u309a\u304b", E + "$B$+" + E + "$(Q$w" + E + "$B$+" + E + "(B"},
        {"\u31f7\u309a\u31f7", E + "$(Q&x&u" + E + "(B"},
        {"\u00e6\u0300", E + "$(Q+D" + E + "(B"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(convert("ISO-2022-JP-2004", "UTF-8", c.utf8), ok(c.bytes, c.utf8.size()));
        EXPECT_EQ(convert("UTF-8", "ISO-2022-JP-2004", c.bytes), ok(c.utf8, c.bytes.size()));
    }
    // An unencodable character after a held one fails at itself; the held
    // one is written before the failure.
    std::string in = "\u304b\u0e01";
    EXPECT_EQ(convert("ISO-2022-JP-2004", "UTF-8", in), fails(EILSEQ, E + "$B$+" + E + "(B", 3));
}

// A code that decodes to two code points runs the hook for both.
void count_hook(unsigned int, void *data) { ++*static_cast<int *>(data); }

TEST(Iso2022Pairs, BothHalvesOfAPairRunTheHook) {
    Descriptor cd("UTF-16LE", "ISO-2022-JP-2004");
    int calls = 0;
    verov_hooks hooks{};
    hooks.uc_hook = count_hook;
    hooks.data = &calls;
    kestrelctl(cd, KESTREL_SET_HOOKS, &hooks);
    std::string in = E + "$(Q$w$w";
    Step s = step(cd, &in, 6);  // room for three units: the second pair does not fit
    EXPECT_EQ(s.err, E2BIG);
    EXPECT_EQ(s.consumed, 6u);
    EXPECT_EQ(calls, 2);
}

// ---------------------------------------------------------------------------
// Fallbacks and the encoders' state.

void question_mark(unsigned int, void (*write)(const char *, size_t, void *), void *arg, void *) { write("?", 1, arg); }

TEST(Iso2022Fallbacks, AReplacementGoesOutInTheInitialState) {
    struct Case {
        const char *name;
        std::string utf8, bytes;
    } cases[] = {
        {"ISO-2022-JP", "\u6f22\u0e01\u6f22", E + "$B4A" + E + "(B?" + E + "$B4A" + E + "(B"},
        {"ISO-2022-KR", "\u0e01\ud55c", E + "$)C?\x0eGQ\x0f"},
        {"ISO-2022-KR", "\ud55c\u0e01", E + "$)C\x0eGQ\x0f?"},
        {"ISO-2022-CN", "\u4e2d\u0e01\u4e2d", E + "$)A\x0eVP\x0f?" + E + "$)A\x0eVP\x0f"},
        {"HZ", "\u4e2d\u0e01", "~{VP~}?"},
        {"ISO-2022-JP-2004", "\u304b\u0e01\u304b\u309a", E + "$B$+" + E + "(B?" + E + "$(Q$w" + E + "(B"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Descriptor cd(c.name, "UTF-8");
        verov_fallbacks fb{};
        fb.uc_to_mb_fallback = question_mark;
        kestrelctl(cd, KESTREL_SET_FALLBACKS, &fb);
        EXPECT_EQ(stream(cd, c.utf8, c.utf8.size(), 64), ok(c.bytes, c.utf8.size()));
    }
}

// Characters that no set has stop the conversion, format characters
// included; ESC, SO and SI are never written as themselves.
TEST(Iso2022Fallbacks, NothingIsDroppedSilently) {
    for (const char *name :
         {"ISO-2022-JP", "ISO-2022-JP-1", "ISO-2022-JP-2", "JIS7", "JIS8", "ISO-2022-JP-3", "ISO-2022-JP-2004",
          "ISO-2022-JP-EXT", "ISO-2022-KR", "ISO-2022-CN", "ISO-2022-CN-EXT", "HZ"}) {
        SCOPED_TRACE(name);
        std::string a = convert(name, "UTF-8", "a").out;
        for (const char *c : {"\u200b", "\ufeff", "\U0001f600"})
            EXPECT_EQ(convert(name, "UTF-8", std::string("a") + c + "b"), fails(EILSEQ, a, 1));
        if (std::string(name) != "HZ") {
            for (const char *c : {"\x1b", "\x0e", "\x0f"})
                EXPECT_EQ(convert(name, "UTF-8", std::string("a") + c).err, EILSEQ);
        }
    }
}

// ---------------------------------------------------------------------------
// Line ends.

TEST(Iso2022Lines, LineEndsByEncoding) {
    struct Case {
        const char *to, *from;
        std::string in;
        Outcome want;
    } cases[] = {
        // ISO-2022-CN starts every line with nothing designated.
        {"ISO-2022-CN", "UTF-8", "\u4e2d\n\u4e2d\u4e42\r\n\u4e42",
         ok(E + "$)A\x0eVP\x0f\n" + E + "$)A\x0eVP" + E + "$*H" + E + "N!!\x0f\r\n" + E + "$*H" + E + "N!!", 15)},
        {"UTF-8", "ISO-2022-CN", E + "$)A\x0eVP\nVP", ok("\u4e2d\nVP", 10)},
        {"UTF-8", "ISO-2022-CN", E + "$)A\x0eVP\n\x0eVP", fails(EILSEQ, "\u4e2d\n", 8)},
        {"UTF-8", "ISO-2022-CN", E + "$*H\rN!!" + E + "N!!", fails(EILSEQ, "\rN!!", 8)},
        // ISO-2022-KR: a line feed returns to ASCII; its announcement stays.
        {"UTF-8", "ISO-2022-KR", E + "$)C\x0eGQ\nGQ\x0eGQ", ok("\ud55c\nGQ\ud55c", 13)},
        // ISO-2022-JP keeps its designation across line ends; ICU's JIS7
        // and JIS8 start the line in ASCII (or Roman) without G2.
        {"UTF-8", "ISO-2022-JP", E + "$B4A\n4A", ok("\u6f22\n\u6f22", 8)},
        {"UTF-8", "ISO-2022-JP-2", E + ".A" + E + "Ni\n" + E + "Ni", ok("\u00e9\n\u00e9", 10)},
        {"UTF-8", "JIS7",
         E + "$B4A\n4A\x0e"
             "1\r1",
         ok("\u6f22\n4A\uff71\r1", 12)},
        {"UTF-8", "JIS8", E + "(J\\\n\\" + E + ".A\n" + E + "Ni", fails(EILSEQ, "\u00a5\n\u00a5\n", 10)},
        // ISO-2022-JP-2 designates G2 again on every line, for ICU.
        {"ISO-2022-JP-2", "UTF-8", "\u00e9\n\u00e9", ok(E + ".A" + E + "Ni\n" + E + ".A" + E + "Ni", 5)},
        // HZ: "~\n" joins lines; a line end inside GB text is invalid.
        {"UTF-8", "HZ", "a~\nb~{VP~\nVP~}", ok("ab\u4e2d\u4e2d", 14)},
        {"UTF-8", "HZ", "~{VP\n~}", fails(EILSEQ, "\u4e2d", 4)},
    };
    for (const Case &c : cases) EXPECT_EQ(convert(c.to, c.from, c.in), c.want) << c.from << " -> " << c.to;
}

// What the decoders read beyond what their encoders write.
TEST(Iso2022Decoding, OtherOraclesForms) {
    struct Case {
        const char *name;
        std::string in;
        Outcome want;
    } cases[] = {
        // Python's ISO-2022-JP returns to ASCII where ICU stays in Roman.
        {"ISO-2022-JP", E + "(J\\" + E + "(Ba", ok("\u00a5a", 8)},
        {"ISO-2022-JP", E + "(J\\a" + E + "(B", ok("\u00a5a", 8)},
        // Python's ISO-2022-JP-2 takes Latin letters from JIS X 0212.
        {"ISO-2022-JP-2", E + "$(D+1" + E + "(B", ok("\u00e9", 9)},
        // Python's ISO-2022-KR announces KS X 1001 only before its first SO.
        {"ISO-2022-KR", "a" + E + "$)C\x0eGQ\x0f", ok("a\ud55c", 9)},
        // ICU's HZ: "~}" at the start, "~~" inside GB text, no "~}" at the end.
        {"HZ", "~}a~{VP~~VP", ok("a\u4e2d~\u4e2d", 11)},
        // A SO before any designation, and space inside SO, are invalid.
        {"ISO-2022-CN", "\x0eVP", fails(EILSEQ, "", 0)},
        {"ISO-2022-KR", "\x0eGQ GQ", fails(EILSEQ, "\ud55c", 3)},
        // JIS8's 8-bit katakana go beside single-byte sets only.
        {"JIS8", "\xb1" + E + "(J\xb1" + E + "$B\xb1", fails(EILSEQ, "\uff71\uff71", 8)},
        // An unassigned code is two bytes, a bad second byte leaves one.
        {"ISO-2022-JP", E + "$B\x2d\x21", fails(EILSEQ, "", 3)},
        {"ISO-2022-JP", E + "$B4\n", fails(EILSEQ, "", 3)},
    };
    for (const Case &c : cases) EXPECT_EQ(convert("UTF-8", c.name, c.in), c.want) << c.name;
}

// ---------------------------------------------------------------------------
// Names.

TEST(Iso2022Names, CanonicalNamesAndAliases) {
    struct Case {
        const char *alias, *canonical;
    } cases[] = {
        {"iso2022_jp", "ISO-2022-JP"},
        {"csISO2022JP", "ISO-2022-JP"},
        {"ISO_2022,locale=ja,version=0", "ISO-2022-JP"},
        {"iso-2022-jp-1", "ISO-2022-JP-1"},
        {"iso2022jp_2", "ISO-2022-JP-2"},
        {"CSISO2022JP2", "ISO-2022-JP-2"},
        {"ISO_2022,locale=ja,version=3", "JIS7"},
        {"ISO_2022,locale=ja,version=4", "JIS8"},
        {"iso2022_jp_3", "ISO-2022-JP-3"},
        {"iso2022_jp_2004", "ISO-2022-JP-2004"},
        {"iso2022_jp_ext", "ISO-2022-JP-EXT"},
        {"csiso2022kr", "ISO-2022-KR"},
        {"ISO_2022,locale=ko,version=1", "ISO-2022-KR"},
        {"CSISO2022CN", "ISO-2022-CN"},
        {"ISO_2022,locale=zh,version=1", "ISO-2022-CN-EXT"},
        {"HZ-GB-2312", "HZ"},
        {"hz_gb", "HZ"},
        {"Hz Gb 2312", "HZ"},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(verov_canonicalize(c.alias), c.canonical);
        Descriptor cd("UTF-8", c.alias);
    }
}

}  // namespace
