// Every listed encoding both ways over the whole repertoire it writes,
// without an oracle (a cross build runs this where the machine's own
// Python and ICU are not at hand): every scalar value of planes 0 to 2 and
// a spread of the others, encoded with what the encoding lacks dropped,
// decodes to text that encodes to the very same bytes; and what decodes is
// the text that went in, less what was dropped, for the encodings whose
// every character has one form.  The one exception is a one-way mapping of
// a table, found by converting each character on its own: a character
// whose bytes decode to another character (CP932 writes U+00A2 as the code
// of U+FFE0), which may in turn have bytes of its own (IBM-954 writes
// U+F86F as 8F F3 B8, which reads as U+2116, written 8F A2 F1).  Those are
// allowed where they are what the character gives on its own as well.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "conversion.h"
#include "kestrel.h"

namespace {

const size_t kErr = size_t(-1);

// Code points as UTF-32BE.
std::string utf32be(const std::vector<unsigned> &ucs) {
    std::string s;
    for (unsigned u : ucs) s += {char(u >> 24), char(u >> 16 & 0xFF), char(u >> 8 & 0xFF), char(u & 0xFF)};
    return s;
}

std::vector<unsigned> from_utf32be(const std::string &s) {
    std::vector<unsigned> ucs;
    for (size_t i = 0; i + 4 <= s.size(); i += 4) {
        const auto b = [&](size_t k) { return unsigned(static_cast<unsigned char>(s[i + k])); };
        ucs.push_back(b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3));
    }
    return ucs;
}

struct Outcome {
    std::string out;
    int err = 0;
    size_t offset = 0;
};

// IN converted whole (and flushed), discarding what cannot be converted
// when DISCARD.
Outcome convert(const char *to, const char *from, const std::string &in, bool discard) {
    Outcome r;
    verov_t cd = verov_open(to, from);
    if (cd == verov_t(-1)) {
        r.err = -1;
        return r;
    }
    int on = discard ? 1 : 0;
    kestrelctl(cd, KESTREL_SET_DISCARD, &on);
    std::vector<char> buf(8 * in.size() + 64);
    const char *ip = in.data();
    size_t il = in.size();
    char *op = buf.data();
    size_t ol = buf.size();
    errno = 0;
    size_t n = verov(cd, &ip, &il, &op, &ol);
    if (n != kErr) n = verov(cd, nullptr, nullptr, &op, &ol);
    // (with discarding the count of dropped characters is no failure)
    if (n == kErr && !(discard && errno == EILSEQ)) r.err = errno;
    r.offset = in.size() - il;
    r.out.assign(buf.data(), size_t(op - buf.data()));
    verov_close(cd);
    return r;
}

// One descriptor that converts one piece at a time, each from the initial
// state and flushed (the pieces are single characters, so opening one for
// each would take most of the time).
class Piecewise {
  public:
    Piecewise(const char *to, const char *from, bool discard) : cd_(verov_open(to, from)) {
        int on = discard ? 1 : 0;
        if (cd_ != verov_t(-1)) kestrelctl(cd_, KESTREL_SET_DISCARD, &on);
    }
    ~Piecewise() {
        if (cd_ != verov_t(-1)) verov_close(cd_);
    }
    Piecewise(const Piecewise &) = delete;
    Piecewise &operator=(const Piecewise &) = delete;
    // The output, or false where the conversion fails other than by
    // dropping what it cannot convert.
    bool run(const std::string &in, std::string &out) {
        verov(cd_, nullptr, nullptr, nullptr, nullptr);
        const char *ip = in.data();
        size_t il = in.size();
        char *op = buf_;
        size_t ol = sizeof buf_;
        errno = 0;
        size_t n = verov(cd_, &ip, &il, &op, &ol);
        bool ok = n != kErr || errno == EILSEQ;
        n = verov(cd_, nullptr, nullptr, &op, &ol);
        ok = ok && (n != kErr || errno == EILSEQ) && il == 0;
        out.assign(buf_, size_t(op - buf_));
        return ok;
    }

  private:
    verov_t cd_;
    char buf_[256];
};

// The characters of ALL that ENCODING maps one way, each to what its
// bytes decode to on its own (a character it drops maps to nothing and is
// not listed); PROBLEMS gets any character whose bytes do not decode to a
// single character that the encoding writes itself.
std::map<unsigned, unsigned> one_way(const std::string &encoding, const std::vector<unsigned> &all,
                                     std::vector<std::string> &problems) {
    std::map<unsigned, unsigned> found;
    Piecewise enc(encoding.c_str(), "UTF-32BE", true), dec("UTF-32BE", encoding.c_str(), false);
    std::string bytes, back, again;
    for (unsigned u : all) {
        if (!enc.run(utf32be({u}), bytes) || bytes.empty()) continue;
        const bool decodes = dec.run(bytes, back);
        const std::vector<unsigned> v = from_utf32be(back);
        if (decodes && v.size() == 1 && v[0] == u) continue;
        if (!decodes || v.size() != 1 || !enc.run(back, again) || again.empty()) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "U+%04X", u);
            problems.push_back(encoding + ": " + hex + " alone does not decode to one character");
            continue;
        }
        found[u] = v[0];
    }
    return found;
}

// TEXT with the characters of MAP replaced as it says.
std::vector<unsigned> mapped(const std::vector<unsigned> &text, const std::map<unsigned, unsigned> &map) {
    std::vector<unsigned> r = text;
    for (unsigned &u : r)
        if (auto it = map.find(u); it != map.end()) u = it->second;
    return r;
}

// Whether BACK is ALL less some of its characters, in order.
bool in_order(const std::vector<unsigned> &back, const std::vector<unsigned> &all) {
    size_t j = 0;
    for (unsigned u : back) {
        while (j < all.size() && all[j] != u) j++;
        if (j == all.size()) return false;
        j++;
    }
    return true;
}

std::vector<unsigned> repertoire() {
    std::vector<unsigned> ucs;
    for (unsigned u = 0; u < 0x30000; u++)
        if (u < 0xD800 || u > 0xDFFF) ucs.push_back(u);
    for (unsigned u = 0x30000; u <= 0x10FFFF; u += 0x101) ucs.push_back(u);
    ucs.push_back(0x10FFFF);
    return ucs;
}

// Whether every character of ENCODING has one form, so that what decodes
// is what was encoded: not the escapes (which read "\u0041" and "A" alike),
// nor the forms that read either order's mark as a character's start, nor
// ISCII, whose sequences read as other characters (a danda and a double
// danda as a double danda and a danda, two halants as halant and ZWNJ, a
// consonant and nukta as the nukta consonant), as ICU reads and writes them.
bool one_form(const std::string &encoding) {
    for (const char *many : {"UNICODE-ESCAPE", "RAW-UNICODE-ESCAPE", "UTF-7", "IMAP-MAILBOX-NAME"})
        if (encoding == many) return false;
    return encoding.rfind("ISCII-", 0) != 0;
}

TEST(RoundTrip, EveryEncodingBothWays) {
    const std::vector<unsigned> all = repertoire();
    const std::string text = utf32be(all);
    std::vector<std::string> problems;
    size_t checked = 0;
    for (const std::string &e : kestrel_test::encoding_names()) {
        SCOPED_TRACE(e);
        const Outcome encoded = convert(e.c_str(), "UTF-32BE", text, true);
        if (encoded.err == -1) continue;  // an encoding that is only read or only written
        if (encoded.err != 0 || encoded.offset != text.size()) {
            problems.push_back(e + ": encoding failed, errno " + std::to_string(encoded.err));
            continue;
        }
        const Outcome decoded = convert("UTF-32BE", e.c_str(), encoded.out, false);
        if (decoded.err != 0) {
            problems.push_back(e + ": its own output does not decode (errno " + std::to_string(decoded.err) + " at " +
                               std::to_string(decoded.offset) + ")");
            continue;
        }
        const Outcome again = convert(e.c_str(), "UTF-32BE", decoded.out, false);
        const std::vector<unsigned> back = from_utf32be(decoded.out);
        if (back.size() < 128) problems.push_back(e + ": fewer than 128 characters written");
        const bool stable = again.err == 0 && again.out == encoded.out;
        if (stable && (!one_form(e) || in_order(back, all))) {
            checked++;
            continue;
        }
        // Allowed only as the table's one-way mappings: what decodes is the
        // text that went in with those replaced (less what was dropped),
        // and it encodes as that text does.
        const std::map<unsigned, unsigned> oneway = one_way(e, all, problems);
        const std::vector<unsigned> expect = mapped(all, oneway);
        if (one_form(e) && !in_order(back, expect))
            problems.push_back(e + ": decodes to characters that were not encoded, or out of order (" +
                               std::to_string(oneway.size()) + " one-way mappings allowed)");
        if (!stable) {
            // (only characters that the one-way ones became have other bytes)
            const Outcome remapped = convert(e.c_str(), "UTF-32BE", utf32be(expect), true);
            if (again.err != 0 || again.out != remapped.out)
                problems.push_back(e + ": the decoded text does not encode to the same bytes (" +
                                   std::to_string(oneway.size()) + " one-way mappings allowed)");
        }
        if (oneway.empty()) problems.push_back(e + ": no one-way mapping explains the difference");
        checked++;
    }
    EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems);
    EXPECT_GT(checked, 100u);
}

// IN read in two calls split at SPLIT (the bytes of an incomplete
// character at the end of the first kept for the second, as a caller
// does), then flushed; the output as UTF-32BE code points, or the errno.
Outcome decode_split(const char *from, const std::string &in, size_t split) {
    Outcome r;
    verov_t cd = verov_open("UTF-32BE", from);
    if (cd == verov_t(-1)) {
        r.err = -1;
        return r;
    }
    std::vector<char> buf(8 * in.size() + 64);
    char *op = buf.data();
    size_t ol = buf.size();
    const char *ip = in.data();
    size_t il = split;
    errno = 0;
    size_t n = verov(cd, &ip, &il, &op, &ol);
    if (n == kErr && errno != EINVAL) r.err = errno;
    std::string rest(ip, il);
    rest += in.substr(split);
    ip = rest.data();
    il = rest.size();
    if (r.err == 0) {
        n = verov(cd, &ip, &il, &op, &ol);
        if (n != kErr) n = verov(cd, nullptr, nullptr, &op, &ol);
        if (n == kErr) r.err = errno;
    }
    r.offset = in.size() - il;
    r.out.assign(buf.data(), size_t(op - buf.data()));
    verov_close(cd);
    return r;
}

// ISCII writes ZWJ as INV (0xD9) where no halant comes before it, and
// INV's meaning waits for the byte after it (INV halant is a space): the
// end of the input after it is ZWJ, whole or split anywhere.
TEST(RoundTrip, IsciiOutputEndingInInv) {
    const char *const scripts[] = {"DEVANAGARI", "BENGALI", "GURMUKHI", "GUJARATI", "ORIYA",
                                   "TAMIL",      "TELUGU",  "KANNADA",  "MALAYALAM"};
    for (unsigned v = 0; v < 9; v++) {
        const std::string e = std::string("ISCII-") + scripts[v];
        SCOPED_TRACE(e);
        const unsigned ka = 0x915 + 0x80 * v, halant = 0x94D + 0x80 * v;
        struct Case {
            std::vector<unsigned> text, reads;  // (reads empty: as text)
        };
        const Case cases[] = {
            {{0x200D}, {}},
            {{ka, 0x200D}, {}},
            {{ka, 0x200D, 0x200D}, {}},
            {{0x41, 0x200D, 0x0A, 0x200D}, {}},
            {{ka, 0x200D, ka}, {}},
            {{ka, halant, 0x200D}, {}},                  // halant nukta: soft halant
            {{ka, 0x200D, halant}, {ka, 0x20, halant}},  // INV halant, as ICU reads it
        };
        for (const Case &c : cases) {
            const std::string text = utf32be(c.text);
            SCOPED_TRACE(testing::PrintToString(c.text));
            const Outcome bytes = convert(e.c_str(), "UTF-32BE", text, false);
            ASSERT_EQ(bytes.err, 0);
            const std::string want = c.reads.empty() ? text : utf32be(c.reads);
            for (size_t split = 0; split <= bytes.out.size(); split++) {
                const Outcome back = decode_split(e.c_str(), bytes.out, split);
                EXPECT_EQ(back.err, 0) << "split at " << split;
                EXPECT_EQ(back.out, want) << "split at " << split;
                EXPECT_EQ(back.offset, bytes.out.size());
            }
        }
        // A final INV is ZWJ.
        EXPECT_EQ(convert("UTF-32BE", e.c_str(), "a\xD9", false).out, utf32be({0x61, 0x200D}));
    }
    // ZWJ at the end of what a piece gives is ZWJ, not written before the
    // byte after it is known: a halant there makes it a space.
    EXPECT_EQ(decode_split("ISCII-DEVANAGARI", "a\xD9\xE8", 2).out, utf32be({0x61, 0x20, 0x94D}));
    EXPECT_EQ(decode_split("ISCII-DEVANAGARI", "a\xD9\xEF\x42\xB3", 2).out, utf32be({0x61, 0x200D, 0x915}));
    // A byte that cannot follow still fails where it is, after the ZWJ.
    const Outcome bad = convert("UTF-32BE", "ISCII-DEVANAGARI", "a\xD9\xFF", false);
    EXPECT_EQ(bad.err, EILSEQ);
    EXPECT_EQ(bad.offset, 2u);
    EXPECT_EQ(bad.out, utf32be({0x61, 0x200D}));
}

// IBM-954 (ICU's table) writes U+F86F, a private use character, as
// 8F F3 B8, the code it reads as U+2116 NUMERO SIGN, which it writes as
// 8F A2 F1: a one-way mapping each way, which the round trip above allows
// and which it must find by itself.
TEST(RoundTrip, Ibm954NumeroSign) {
    const char *const e = "IBM-954";
    EXPECT_EQ(convert(e, "UTF-32BE", utf32be({0xF86F}), false).out, "\x8F\xF3\xB8");
    EXPECT_EQ(convert(e, "UTF-32BE", utf32be({0x2116}), false).out, "\x8F\xA2\xF1");
    EXPECT_EQ(convert("UTF-32BE", e, "\x8F\xF3\xB8", false).out, utf32be({0x2116}));
    EXPECT_EQ(convert("UTF-32BE", e, "\x8F\xA2\xF1", false).out, utf32be({0x2116}));
    std::vector<std::string> problems;
    const std::map<unsigned, unsigned> found = one_way(e, {0x41, 0x2116, 0xF86F, 0x3042}, problems);
    EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems);
    EXPECT_EQ(found, (std::map<unsigned, unsigned>{{0xF86F, 0x2116}}));
}

}  // namespace
