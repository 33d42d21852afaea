// The single-byte codec through the engine: the encoder against the decode
// tables over all of Unicode, failures at the right place, the GSM escape,
// and the names of every encoding.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "codec.h"
#include "conversion.h"
#include "generated/sbcs_tables.h"
#include "kestrel.h"

namespace {

using kestrel::Codec;
using kestrel::Item;
using kestrel::state_t;
using kestrel::ucs4_t;
using kestrel::sbcs::kSets;

// One character through a codec's chunk functions: the code point of byte
// sequence s, or -1 when it does not decode.
long decode_one(const Codec &c, const std::string &s) {
    Item items[4];
    state_t st = 0, states[4], area[kestrel::kDecodeAreaWords] = {};
    auto r = c.decode_chunk(c, st, reinterpret_cast<const uint8_t *>(s.data()), s.size(), items, states, 4, area);
    if (r.nitems != 1 || r.consumed != s.size()) return -1;
    return long(items[0].uc);
}

// The bytes that u encodes to, or "!" when it does not encode.
std::string encode_one(const Codec &c, ucs4_t u) {
    Item item = {u, 1};
    uint8_t buf[8];
    uint8_t *out = buf;
    state_t st = 0;
    int err = 0;
    size_t n = c.encode_chunk(c, st, &item, 1, out, buf + sizeof buf, nullptr, err);
    if (n != 1) return "!";
    return std::string(reinterpret_cast<char *>(buf), size_t(out - buf));
}

// The sequences a set can decode: single bytes, plus 0x1B-escapes for GSM.
std::vector<std::string> sequences(const kestrel::sbcs::SetInfo &s) {
    std::vector<std::string> seqs;
    for (int b = 0; b < 256; b++) seqs.push_back(std::string(1, char(b)));
    if (s.kind == kestrel::sbcs::Kind::kGsm)
        for (int b = 0; b < 128; b++) seqs.push_back(std::string("\x1b") + char(b));
    return seqs;
}

const Codec &codec_of(const kestrel::sbcs::SetInfo &s) {
    const Codec *c = kestrel::find_codec(s.names[0]);
    EXPECT_NE(c, nullptr) << s.names[0];
    return *c;
}

// Every code point the encoder accepts decodes back to itself, and every
// decodable character either encodes back to its own bytes or (a one-way
// decoding) to other bytes of the same character or not at all.  With the
// oracle tests' comparison of the decode tables, this pins the encoder down
// over all of Unicode.
TEST(Sbcs, EncoderAgreesWithDecoderEverywhere) {
    for (const auto &s : kSets) {
        const Codec &c = codec_of(s);
        std::map<ucs4_t, std::set<std::string>> decodes_from;
        for (const std::string &seq : sequences(s)) {
            long u = decode_one(c, seq);
            if (u >= 0) decodes_from[ucs4_t(u)].insert(seq);
        }
        size_t encodable = 0;
        for (ucs4_t u = 0; u < 0x110000; u += (u < 0x10000 ? 1 : 0xFF)) {
            std::string e = encode_one(c, u);
            if (e == "!") continue;
            encodable++;
            ASSERT_EQ(decode_one(c, e), long(u)) << s.names[0] << " U+" << std::hex << u;
        }
        size_t roundtrips = 0;
        for (const auto &[u, seqs] : decodes_from) {
            std::string e = encode_one(c, u);
            if (e != "!") {
                ASSERT_EQ(seqs.count(e), 1u) << s.names[0] << " U+" << std::hex << u;
                roundtrips++;
            }
        }
        EXPECT_EQ(encodable, roundtrips) << s.names[0];
        EXPECT_GE(roundtrips, 64u) << s.names[0];
        EXPECT_EQ(encode_one(c, 0xFFFF), "!") << s.names[0];
        EXPECT_EQ(encode_one(c, 0x10FFFF), "!") << s.names[0];
    }
}

// verov on a whole buffer: the output, the errno (0 on success) and the
// input offset reached.
struct Result {
    std::string out;
    int err;
    size_t offset;
};

Result run(const char *to, const char *from, const std::string &in, size_t room = 4096) {
    kestrel_test::Descriptor d(to, from);
    kestrel_test::Step s = kestrel_test::step(d, in, room);
    return {s.out, s.err, s.consumed};
}

// An undecodable byte after a run long enough for the ASCII fast path, and
// at every position of a short input.
TEST(Sbcs, UndecodableByteStopsAtItsOffset) {
    struct Case {
        const char *set;
        char bad;
    } cases[] = {{"CP1252", '\x81'},  {"ISO-8859-3", '\xa5'}, {"CP874", '\xdb'},
                 {"TIS-620", '\xa0'}, {"KOI8-T", '\x88'},     {"GSM-03.38", '\x80'}};
    for (const auto &k : cases) {
        for (size_t pos : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(100)}) {
            std::string in = std::string(pos, 'a') + k.bad + "bc";
            Result r = run("UTF-8", k.set, in);
            EXPECT_EQ(r.err, EILSEQ) << k.set << " at " << pos;
            EXPECT_EQ(r.offset, pos) << k.set;
            EXPECT_EQ(r.out, std::string(pos, 'a')) << k.set;
        }
    }
}

TEST(Sbcs, UnencodableCharacterStopsAtItsOffset) {
    // U+00AD and U+FEFF are format characters: no target drops them.
    struct Case {
        const char *set;
        const char *ch;
    } cases[] = {{"ISO-8859-1", "\xe2\x82\xac"}, {"CP1253", "\xd0\x96"},         {"CP437", "\xef\xbb\xbf"},
                 {"CP037", "\xe2\x82\xac"},      {"KOI8-R", "\xc2\xad\xc2\xad"}, {"GSM-03.38", "\x7f"}};
    for (const auto &k : cases) {
        std::string in = std::string(50, 'x') + k.ch + "y";
        Result r = run(k.set, "UTF-8", in);
        EXPECT_EQ(r.err, EILSEQ) << k.set;
        EXPECT_EQ(r.offset, 50u) << k.set;
        EXPECT_EQ(r.out.size(), 50u) << k.set;
    }
}

TEST(Sbcs, GsmEscape) {
    // "{" is 1B 28, the euro sign 1B 65.
    EXPECT_EQ(run("GSM-03.38", "UTF-8", "a{\xe2\x82\xac}").out, "a\x1b\x28\x1b\x65\x1b\x29");
    EXPECT_EQ(run("UTF-8", "GSM-03.38", std::string("\x00\x1b\x3c\x1b\x14", 5)).out, "@[^");
    // Never half a character: one byte of room for a two-byte escape.
    Result r = run("GSM-03.38", "UTF-8", "\xe2\x82\xac", 1);
    EXPECT_EQ(r.err, E2BIG);
    EXPECT_EQ(r.offset, 0u);
    EXPECT_EQ(r.out, "");
    // An escape that ends the input is incomplete; one to a septet the
    // extension table lacks is invalid by itself.
    r = run("UTF-8", "GSM-03.38", "ab\x1b");
    EXPECT_EQ(r.err, EINVAL);
    EXPECT_EQ(r.offset, 2u);
    EXPECT_EQ(r.out, "ab");
    r = run("UTF-8", "GSM-03.38", "ab\x1b\x41");
    EXPECT_EQ(r.err, EILSEQ);
    EXPECT_EQ(r.offset, 2u);
    r = run("UTF-8//IGNORE", "GSM-03.38", "ab\x1b\x41\x1b\x1b\x65");
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.out, "abA\xe2\x82\xac");
}

// An escape split across calls converts as if it came in one piece.
TEST(Sbcs, GsmEscapeAcrossCalls) {
    verov_t cd = verov_open("UTF-8", "GSM-03.38");
    ASSERT_NE(cd, reinterpret_cast<verov_t>(-1));
    std::string in = "x\x1b\x65y";
    char buf[16];
    char *op = buf;
    size_t ol = sizeof buf;
    const char *ip = in.data();
    size_t il = 2;
    EXPECT_EQ(verov(cd, &ip, &il, &op, &ol), size_t(-1));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(il, 1u);
    il += 2;
    EXPECT_EQ(verov(cd, &ip, &il, &op, &ol), 0u);
    EXPECT_EQ(std::string(buf, size_t(op - buf)), "x\xe2\x82\xacy");
    verov_close(cd);
}

// A fallback's replacement for a byte that does not decode, in the middle of
// a bulk ASCII run.
TEST(Sbcs, FallbackForUndecodableByte) {
    verov_t cd = verov_open("UTF-8", "CP1253");
    ASSERT_NE(cd, reinterpret_cast<verov_t>(-1));
    verov_fallbacks fb{};
    fb.mb_to_uc_fallback = [](const char *, size_t n, void (*write)(const unsigned *, size_t, void *), void *arg,
                              void *) {
        static const unsigned repl[] = {'<', 0x3A9, '>'};
        EXPECT_EQ(n, 1u);
        write(repl, 3, arg);
    };
    ASSERT_EQ(kestrelctl(cd, KESTREL_SET_FALLBACKS, &fb), 0);
    std::string in = std::string(20, 'q') + "\xaa" + std::string(20, 'r');
    char buf[64];
    const char *ip = in.data();
    size_t il = in.size();
    char *op = buf;
    size_t ol = sizeof buf;
    EXPECT_EQ(verov(cd, &ip, &il, &op, &ol), 1u);
    EXPECT_EQ(std::string(buf, size_t(op - buf)), std::string(20, 'q') + "<\xce\xa9>" + std::string(20, 'r'));
    verov_close(cd);
}

// Names as the registry compares them: letters and digits, any case.
std::string fold(const char *name) {
    std::string k;
    for (const char *p = name; *p; p++) {
        char ch = *p;
        if (ch == '-' || ch == '_' || ch == '.' || ch == ' ') continue;
        k += (ch >= 'a' && ch <= 'z') ? char(ch - 'a' + 'A') : ch;
    }
    return k;
}

TEST(Sbcs, NoTwoEncodingsShareAName) {
    std::map<std::string, std::string> owner;  // folded name -> canonical name
    struct Acc {
        std::map<std::string, std::string> *owner;
        std::vector<std::string> clashes;
    } acc{&owner, {}};
    kestrellist(
        [](unsigned n, const char *const *names, void *data) {
            auto *a = static_cast<Acc *>(data);
            std::set<std::string> own;
            for (unsigned i = 0; i < n; i++) {
                std::string k = fold(names[i]);
                if (!own.insert(k).second) continue;
                auto [it, fresh] = a->owner->emplace(k, names[0]);
                if (!fresh) a->clashes.push_back(std::string(names[i]) + " of " + names[0] + " and of " + it->second);
            }
            return 0;
        },
        &acc);
    EXPECT_TRUE(acc.clashes.empty()) << acc.clashes.front();
}

TEST(Sbcs, EveryNameOpensAndCanonicalizes) {
    for (const auto &s : kSets) {
        for (const char *const *n = s.names; *n; n++) {
            EXPECT_STREQ(verov_canonicalize(*n), s.names[0]) << *n;
            verov_t cd = verov_open(*n, "UTF-8");
            EXPECT_NE(cd, reinterpret_cast<verov_t>(-1)) << *n;
            if (cd != reinterpret_cast<verov_t>(-1)) verov_close(cd);
        }
    }
    EXPECT_STREQ(verov_canonicalize("latin1"), "ISO-8859-1");
    EXPECT_STREQ(verov_canonicalize("windows_1252"), "CP1252");
    EXPECT_STREQ(verov_canonicalize("ibm437"), "CP437");
    EXPECT_STREQ(verov_canonicalize("Mac Roman"), "MACINTOSH");
}

}  // namespace
