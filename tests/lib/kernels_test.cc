// The fused pair loops against the general path they stand in for: on
// random text with runs of ASCII of every length, other characters,
// undecodable and incomplete bytes, unencodable characters and every
// output room, a kernel stops exactly where converting one character at a
// time through the codecs' chunk loops first meets a character that is not
// ordinary, with the same output, and hooks exactly the characters before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "codec.h"
#include "conversion.h"
#include "kernels/kernel.h"
#include "kestrel.h"
#include "sbcs/codecs.h"
#include "sbcs/sbcs_blocks.h"
#include "unicode/utf8_blocks.h"

namespace {

using kestrel::Codec;
using kestrel::Item;
using kestrel::state_t;
using kestrel_test::encode_one;

struct Result {
    size_t consumed;
    std::string out;
    std::vector<unsigned> hooked;
};

// One character at a time through the chunk loops: stops at the first unit
// that does not decode to one code point or whose code point does not
// encode into what is left of the room.
Result reference(const Codec &from, const Codec &to, state_t es0, const std::string &in, size_t room) {
    std::vector<uint8_t> buf(room + 1);
    uint8_t *o = buf.data(), *end = buf.data() + room;
    const auto *p = reinterpret_cast<const uint8_t *>(in.data());
    size_t pos = 0;
    Result r{0, "", {}};
    while (pos < in.size()) {
        state_t ds = 0, es = es0;
        Item items[2];
        state_t states[2], area[kestrel::kDecodeAreaWords] = {};
        kestrel::DecodeResult dr = from.decode_chunk(from, ds, p + pos, in.size() - pos, items, states, 2, area);
        if (dr.nitems == 0 || (items[0].end & kestrel::kItemPair)) break;
        int err;
        uint8_t *o2 = o;
        if (to.encode_chunk(to, es, items, 1, o2, end, nullptr, err) != 1) break;
        o = o2;
        pos += items[0].end & kestrel::kItemOffsetMask;
        r.hooked.push_back(items[0].uc);
    }
    r.consumed = pos;
    r.out.assign(reinterpret_cast<char *>(buf.data()), size_t(o - buf.data()));
    return r;
}

std::vector<unsigned> *recording;
void record_char(unsigned uc, void *) { recording->push_back(uc); }
void record_span(const unsigned *ucs, size_t n, void *) {
    EXPECT_GT(n, 0u);
    recording->insert(recording->end(), ucs, ucs + n);
}
void record_ascii(const char *s, size_t n, void *) {
    EXPECT_GT(n, 0u);
    for (size_t i = 0; i < n; i++) {
        EXPECT_LT(static_cast<unsigned char>(s[i]), 0x80u);
        recording->push_back(static_cast<unsigned char>(s[i]));
    }
}

enum class Hooks { kNone, kChar, kSpan, kSpanAscii };

Result run_kernel(const kestrel::Kernel &k, void *area, const Codec &from, const Codec &to, const std::string &in,
                  size_t room, Hooks mode) {
    std::vector<uint8_t> buf(room + 1);
    const auto *p = reinterpret_cast<const uint8_t *>(in.data());
    size_t n = in.size();
    uint8_t *o = buf.data();
    Result r{0, "", {}};
    recording = &r.hooked;
    kestrel::HookSet hooks{};
    if (mode == Hooks::kChar) hooks.uc = record_char;
    if (mode == Hooks::kSpan || mode == Hooks::kSpanAscii) hooks.uc_span = record_span;
    if (mode == Hooks::kSpanAscii) hooks.ascii_span = record_ascii;
    if (n > 0) k.fn(from, to, area, p, n, o, buf.data() + room, mode == Hooks::kNone ? nullptr : &hooks, nullptr);
    r.consumed = in.size() - n;
    EXPECT_EQ(reinterpret_cast<const char *>(p), in.data() + r.consumed);
    r.out.assign(reinterpret_cast<char *>(buf.data()), size_t(o - buf.data()));
    return r;
}

// Random text in `encoding`: runs of ASCII up to 40 long (now and then
// up to 700), characters from a mixed pool (some of which the target
// lacks), runs of up to 200 characters of one script with no ASCII among
// them (the long stretches of the fast steps), now and then a random byte
// or a unit cut short.
std::string random_text(std::mt19937 &rng, const char *encoding, size_t tokens) {
    static const unsigned kPool[] = {0xE9,   0xFC,    0xA0,     0x85,    0x416,  0x44F,  0x3B1,  0x3042,
                                     0x30AB, 0x4E00,  0x65E5,   0x672C,  0xAC00, 0xD55C, 0xFF61, 0x20AC,
                                     0x2014, 0x1F600, 0x10FFFF, 0x20000, 0xFEFF, 0x0301};
    std::string t;
    for (size_t i = 0; i < tokens; i++) {
        unsigned kind = rng() % 17;
        if (kind == 16) {
            static const unsigned kScripts[][2] = {{0xC0, 0x100},    {0x410, 0x450},   {0x3041, 0x3094},
                                                   {0x4E00, 0x4F00}, {0xAC00, 0xAD00}, {0x1F600, 0x1F650}};
            const auto &s = kScripts[rng() % (sizeof kScripts / sizeof kScripts[0])];
            for (size_t j = 0, len = 1 + rng() % 200; j < len; j++)
                t += encode_one(encoding, s[0] + rng() % (s[1] - s[0]));
        } else if (kind < 8) {
            size_t len = rng() % 8 == 0 ? rng() % 700 : rng() % 41;
            for (size_t j = 0; j < len; j++) t += encode_one(encoding, 0x20 + rng() % 0x5F);
            if (rng() % 4 == 0) t += encode_one(encoding, rng() % 2 ? '\n' : '\t');
        } else if (kind < 14) {
            t += encode_one(encoding, kPool[rng() % (sizeof kPool / sizeof kPool[0])]);
        } else if (kind == 14) {
            t += char(rng() % 256);
        } else {
            std::string c = encode_one(encoding, kPool[rng() % (sizeof kPool / sizeof kPool[0])]);
            t += c.substr(0, c.size() > 1 ? c.size() - 1 : 0);
        }
    }
    return t;
}

// The kernel against the general path on IN with ROOM, without hooks and
// with span hooks (with and without the ASCII one).
void expect_as_reference(const kestrel::Kernel &k, void *area, const Codec &from, const Codec &to,
                         const std::string &in, size_t room, const std::string &label) {
    const Result want = reference(from, to, k.es, in, room);
    for (Hooks mode : {Hooks::kNone, Hooks::kSpan, Hooks::kSpanAscii}) {
        const Result got = run_kernel(k, area, from, to, in, room, mode);
        SCOPED_TRACE(label + " room " + std::to_string(room) + " hooks " + std::to_string(int(mode)) + " input " +
                     testing::PrintToString(in));
        ASSERT_EQ(got.consumed, want.consumed);
        ASSERT_EQ(got.out, want.out);
        if (mode != Hooks::kNone) {
            ASSERT_EQ(got.hooked, want.hooked);
        }
    }
}

// Block function FN (with TABLE) on IN, which has no fault and no block of
// ASCII only, with room for all of it: it takes everything but the last
// block, converts it as the general path does and, when it records, records
// the code points that the general path hooks.
void expect_whole(kestrel::BlocksFn fn, const void *table, bool record, const Codec &from, const Codec &to,
                  const std::string &in) {
    std::vector<uint8_t> buf(4 * in.size() + 8);
    std::vector<unsigned> ucs(in.size() + 64);
    const auto *p = reinterpret_cast<const uint8_t *>(in.data());
    const auto *pe = p + in.size();
    uint8_t *o = buf.data();
    unsigned *q = ucs.data();
    EXPECT_EQ(fn(table, p, pe, o, buf.data() + buf.size(), q, ucs.data() + ucs.size()), kestrel::BlockStop::kEnd);
    EXPECT_LT(pe - p, 64);
    const size_t taken = size_t(p - reinterpret_cast<const uint8_t *>(in.data()));
    const Result want = reference(from, to, 0, in.substr(0, taken), buf.size());
    EXPECT_EQ(want.consumed, taken);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf.data()), size_t(o - buf.data())), want.out);
    if (record) {
        EXPECT_EQ(std::vector<unsigned>(ucs.data(), q), want.hooked);
    } else {
        EXPECT_EQ(q, ucs.data());
    }
}

const char *const kEncodings[] = {"UTF-8",  "UTF-16BE",   "UTF-16LE", "UTF-32BE", "UTF-32LE", "UTF-16",
                                  "UTF-32", "ISO-8859-1", "CP1252",   "KOI8-R",   "CP437",    "SHIFT_JIS",
                                  "EUC-JP", "GB18030",    "BIG5",     "EUC-KR"};

TEST(Kernels, StopWhereTheGeneralPathMeetsTheFirstCharacterThatIsNotOrdinary) {
    std::mt19937 rng(20240601);
    int pairs = 0;
    for (const char *from_name : kEncodings) {
        for (const char *to_name : kEncodings) {
            const Codec *from = kestrel::find_codec(from_name);
            const Codec *to = kestrel::find_codec(to_name);
            ASSERT_TRUE(from && to) << from_name << " " << to_name;
            const kestrel::Kernel k = kestrel::find_kernel(*from, *to);
            if (!k.fn) continue;
            pairs++;
            // the kernel's tables, zeroed and kept from one call to the next
            // as a descriptor's are
            std::unique_ptr<void, void (*)(void *)> area(std::calloc(1, k.area + 1), std::free);
            if (k.prepare) k.prepare(*from, *to, area.get());
            for (int trial = 0; trial < 40; trial++) {
                std::string in = random_text(rng, from_name, 1 + rng() % 12);
                size_t room = trial % 4 == 0 ? rng() % 8 : rng() % (4 * in.size() + 80);
                Result want = reference(*from, *to, k.es, in, room);
                for (Hooks mode : {Hooks::kNone, Hooks::kChar, Hooks::kSpan, Hooks::kSpanAscii}) {
                    Result got = run_kernel(k, area.get(), *from, *to, in, room, mode);
                    SCOPED_TRACE(std::string(from_name) + " -> " + to_name + " room " + std::to_string(room) +
                                 " input " + testing::PrintToString(in));
                    EXPECT_EQ(got.consumed, want.consumed);
                    EXPECT_EQ(got.out, want.out);
                    if (mode != Hooks::kNone) {
                        EXPECT_EQ(got.hooked, want.hooked);
                    }
                }
            }
        }
    }
    // the Unicode forms, the single-byte sets and the East Asian sets
    EXPECT_GE(pairs, 100);
}

// Long clean text, which the kernels take whole: the span hook's queue
// fills and is handed on many times, in the fused loops and in the block
// loops, and the code points hooked are still every one in order.
TEST(Kernels, LongTextIsHookedWhole) {
    static const unsigned kPool[] = {'a',   'Z',    ' ',    '\n',   '\t',   0xE9,   0xFC,   0x416,  0x44F,
                                     0x3B1, 0x3042, 0x30AB, 0x3001, 0x4E00, 0x65E5, 0x672C, 0xAC00, 0xD55C};
    static const char *const kPairs[][2] = {{"UTF-8", "UTF-16LE"},   {"UTF-8", "UTF-8"},     {"UTF-16LE", "UTF-8"},
                                            {"ISO-8859-1", "UTF-8"}, {"KOI8-R", "UTF-8"},    {"UTF-8", "ISO-8859-1"},
                                            {"SHIFT_JIS", "UTF-8"},  {"UTF-8", "SHIFT_JIS"}, {"EUC-KR", "UTF-8"},
                                            {"UTF-8", "UTF-32BE"}};
    std::mt19937 rng(31);
    for (const auto &pair : kPairs) {
        const Codec *from = kestrel::find_codec(pair[0]), *to = kestrel::find_codec(pair[1]);
        const kestrel::Kernel k = kestrel::find_kernel(*from, *to);
        ASSERT_TRUE(k.fn) << pair[0] << " " << pair[1];
        std::vector<unsigned> pool;
        for (unsigned c : kPool)
            if (!encode_one(pair[0], c).empty() && !encode_one(pair[1], c).empty()) pool.push_back(c);
        // runs of one character class, long and short, so that blocks, runs
        // of ASCII and single characters all take part
        std::string in;
        while (in.size() < 40000) {
            const unsigned c = pool[rng() % pool.size()];
            for (size_t n = rng() % 4 ? 1 + rng() % 8 : 1 + rng() % 200; n > 0; n--) in += encode_one(pair[0], c);
        }
        std::unique_ptr<void, void (*)(void *)> area(std::calloc(1, k.area + 1), std::free);
        if (k.prepare) k.prepare(*from, *to, area.get());
        const Result want = reference(*from, *to, k.es, in, 4 * in.size());
        ASSERT_EQ(want.consumed, in.size());
        for (Hooks mode : {Hooks::kSpan, Hooks::kSpanAscii}) {
            const Result got = run_kernel(k, area.get(), *from, *to, in, 4 * in.size(), mode);
            SCOPED_TRACE(std::string(pair[0]) + " -> " + pair[1] + " hooks " + std::to_string(int(mode)));
            EXPECT_EQ(got.consumed, want.consumed);
            EXPECT_EQ(got.out, want.out);
            EXPECT_EQ(got.hooked, want.hooked);
        }
    }
}

// Every byte from 0x80 up followed by every byte, then as many
// continuation bytes as a lead of that first byte wants after the second
// (none for a lone continuation) and more text, in the middle of a block
// and across the end of one: the blocks take exactly the sequences that the
// general path takes.
TEST(Kernels, Utf8BlocksJudgeEveryPairOfBytesAsTheGeneralPathDoes) {
    // (to UTF-8 as well: the blocks that copy)
    for (const char *to_name : {"UTF-16LE", "UTF-8"}) {
        const Codec *from = kestrel::find_codec("UTF-8"), *to = kestrel::find_codec(to_name);
        const kestrel::Kernel k = kestrel::find_kernel(*from, *to);
        ASSERT_TRUE(k.fn);
        for (size_t at : {size_t(40), size_t(62)}) {
            for (unsigned first = 0x80; first < 0x100; first++) {
                for (unsigned second = 0; second < 0x100; second++) {
                    std::string in(at, 'a');
                    in += char(first);
                    in += char(second);
                    in += std::string(first >= 0xF0 ? 2 : first >= 0xE0 ? 1 : 0, '\xBF');
                    // (a character of three bytes after, whose block the pair's
                    // character must not be taken into)
                    while (in.size() < at + 140) in += "\xE6\x97\xA5 ";
                    ASSERT_NO_FATAL_FAILURE(expect_as_reference(
                        k, nullptr, *from, *to, in, 4 * in.size(),
                        std::string(to_name) + " " + std::to_string(first) + " " + std::to_string(second)));
                }
            }
        }
    }
}

// UTF-8 in whole blocks: text of characters of every length with one fault
// (or a character at the edge of what is valid) put at every place through
// the first two blocks, so that it falls at each position in a block, on
// and around the ends of blocks and of the characters around it.
TEST(Kernels, Utf8BlocksStopAtEachFaultWhereTheGeneralPathDoes) {
    static const char *const kFaults[] = {"\x80", "\xBF\xBF", "\xC0\xAF", "\xC1\xBF", "\xC3", "\xC3\xA9\xA9",
                                          "\xE0\x80\x80", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF", "\xE4\xB8",
                                          "\xE4", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80",
                                          "\xF5\x80\x80\x80", "\xF8\x88\x80\x80", "\xFE", "\xFF", "\xF0\x9F\x98",
                                          "\xF0\x8F\xBF\xBF", "\xF0\x9F", "\xF4\x80", "\xF1\x80\x80\xC3", "\xF4",
                                          // the edges of what blocks take, which are no faults
                                          "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80",
                                          "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "\xF3\xBF\xBF\xBF"};
    // for ISO-8859-1 the first twelve are its own, the rest not
    static const unsigned kChars[] = {'a',    ' ',    '\n',   0x7F,  0xE9,    0x80,    0xFF,     0xA0,
                                      0xC0,   0xD7,   0xBF,   0x9F,  0x3B1,   0x7FF,   0x800,    0x4E00,
                                      0x30AB, 0xFFFD, 0xFEFF, 0x100, 0x1F600, 0x10000, 0x10FFFF, 0x2070E};
    const char *const kTargets[] = {"UTF-8", "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE", "ISO-8859-1"};
    const Codec *from = kestrel::find_codec("UTF-8");
    ASSERT_TRUE(from);
    std::mt19937 rng(7);
    for (const char *to_name : kTargets) {
        const Codec *to = kestrel::find_codec(to_name);
        ASSERT_TRUE(to);
        const kestrel::Kernel k = kestrel::find_kernel(*from, *to);
        ASSERT_TRUE(k.fn) << to_name;
        std::unique_ptr<void, void (*)(void *)> area(std::calloc(1, k.area + 1), std::free);
        if (k.prepare) k.prepare(*from, *to, area.get());
        const bool latin1 = std::strcmp(to_name, "ISO-8859-1") == 0;
        const size_t all = sizeof kChars / sizeof kChars[0];
        // characters from the whole pool, or for ISO-8859-1 mostly its own
        auto pick = [&] { return kChars[latin1 && rng() % 16 ? rng() % 12 : rng() % all]; };
        for (const char *fault : kFaults) {
            for (size_t at = 0; at < 140; at++) {
                std::string in;
                // mostly ASCII where the fault is early, denser text later
                while (in.size() < at) in += encode_one("UTF-8", at < 70 ? kChars[rng() % 4] : pick());
                in += fault;
                while (in.size() < at + 200) in += encode_one("UTF-8", pick());
                const std::string label = std::string(to_name) + " fault at " + std::to_string(at);
                for (size_t room : {size_t(4) * in.size() + 8, size_t(rng() % (4 * in.size()))})
                    ASSERT_NO_FATAL_FAILURE(expect_as_reference(k, area.get(), *from, *to, in, room, label));
            }
        }
    }
}

// Where the processor runs them, blocks take clean text with no block of
// ASCII only whole but for its last block, and write (and record) what the
// general path writes.
TEST(Kernels, Utf8BlocksTakeCleanTextWhole) {
    const char *const kTargets[] = {"UTF-8", "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"};
    const kestrel::BlockTarget kKinds[] = {kestrel::BlockTarget::kUtf8, kestrel::BlockTarget::kUtf16Little,
                                           kestrel::BlockTarget::kUtf16Big, kestrel::BlockTarget::kUtf32Little,
                                           kestrel::BlockTarget::kUtf32Big};
    std::mt19937 rng(11);
    std::string in;
    while (in.size() < 5000) {
        // now and then the characters at the edges of the ranges that
        // bytes after a lead take
        if (rng() % 50 == 0)
            in += "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF";
        const unsigned r = rng() % 10;
        // (a surrogate has no UTF-8 form: encode_one gives nothing for it)
        in += encode_one("UTF-8", r < 5   ? 0x20 + rng() % 0x5F
                                  : r < 7 ? 0x80 + rng() % 0x780
                                  : r < 9 ? 0x800 + rng() % 0xF800
                                          : 0x10000 + rng() % 0x100000);
    }
    const Codec *from = kestrel::find_codec("UTF-8");
    // (those that the processor runs: with AVX2 only, those without
    // recording)
    int ran = 0;
    for (size_t i = 0; i < sizeof kTargets / sizeof kTargets[0]; i++) {
        for (bool record : {false, true}) {
            const kestrel::BlocksFn fn = kestrel::unicode::utf8_blocks(kKinds[i], record);
            if (!fn) continue;
            ran++;
            SCOPED_TRACE(std::string(kTargets[i]) + (record ? " recording" : ""));
            expect_whole(fn, nullptr, record, *from, *kestrel::find_codec(kTargets[i]), in);
        }
    }
    // and to ISO-8859-1 text that it has all of
    std::string latin1;
    while (latin1.size() < 5000) latin1 += encode_one("UTF-8", rng() % 3 ? 0x20 + rng() % 0x5F : rng() % 0x100);
    const Codec *to = kestrel::find_codec("ISO-8859-1");
    for (bool record : {false, true}) {
        const kestrel::BlocksFn fn = kestrel::unicode::utf8_blocks(kestrel::BlockTarget::kLatin1, record);
        if (!fn) continue;
        ran++;
        SCOPED_TRACE(std::string("ISO-8859-1") + (record ? " recording" : ""));
        expect_whole(fn, nullptr, record, *from, *to, latin1);
    }
    if (ran == 0) GTEST_SKIP() << "the processor lacks the instructions of the block loops";
}

// Single-byte sets with ASCII below in whole blocks: text dense with bytes
// above 0x7F, whose characters take one to three bytes of UTF-8, with a
// byte that the set lacks put at every place through the first two blocks
// (the sets here have such bytes; ISO-8859-1 and KOI8-R none, so those runs
// are whole).
TEST(Kernels, SingleByteBlocksStopAtEachByteTheSetLacks) {
    const char *const kSets[] = {"ISO-8859-1", "CP1252", "KOI8-R", "ISO-8859-3", "CP874"};
    const char *const kTargets[] = {"UTF-8", "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"};
    std::mt19937 rng(13);
    for (const char *from_name : kSets) {
        const Codec *from = kestrel::find_codec(from_name);
        ASSERT_TRUE(from) << from_name;
        // the bytes the set has above 0x7F, and one it lacks (if any)
        std::string mapped;
        int lacking = -1;
        for (unsigned b = 0x80; b < 0x100; b++) {
            if (kestrel::sbcs::upper(*from)[b - 0x80] != kestrel::sbcs::kNone)
                mapped += char(b);
            else if (lacking < 0)
                lacking = int(b);
        }
        for (const char *to_name : kTargets) {
            const Codec *to = kestrel::find_codec(to_name);
            const kestrel::Kernel k = kestrel::find_kernel(*from, *to);
            ASSERT_TRUE(k.fn) << from_name << " -> " << to_name;
            std::unique_ptr<void, void (*)(void *)> area(std::calloc(1, k.area + 1), std::free);
            if (k.prepare) k.prepare(*from, *to, area.get());
            for (size_t at = 0; at < 140; at++) {
                std::string in;
                auto pick = [&] {
                    const unsigned r = rng() % 8;
                    return r == 0   ? char(0x20 + rng() % 0x5F)
                           : r == 1 ? char(rng() % 0x80)
                                    : mapped[rng() % mapped.size()];
                };
                while (in.size() < at) in += pick();
                if (lacking >= 0) in += char(lacking);
                while (in.size() < at + 200) in += pick();
                const std::string label = std::string(from_name) + " -> " + to_name + " at " + std::to_string(at);
                for (size_t room : {size_t(4) * in.size() + 8, size_t(rng() % (4 * in.size()))})
                    ASSERT_NO_FATAL_FAILURE(expect_as_reference(k, area.get(), *from, *to, in, room, label));
            }
        }
    }
}

// Where the processor runs them, single-byte blocks take text without a
// byte the set lacks whole but for its last block, as the general path
// converts it, and record its code points: bytes of every kind at random,
// and text of characters below U+0800 (two bytes of UTF-8 at most) with
// one from U+0800 up at a random place now and then, so that blocks of
// either kind follow each other.
TEST(Kernels, SingleByteBlocksTakeMappedTextWhole) {
    const char *const kTargets[] = {"UTF-8", "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"};
    const kestrel::BlockTarget kKinds[] = {kestrel::BlockTarget::kUtf8, kestrel::BlockTarget::kUtf16Little,
                                           kestrel::BlockTarget::kUtf16Big, kestrel::BlockTarget::kUtf32Little,
                                           kestrel::BlockTarget::kUtf32Big};
    std::mt19937 rng(17);
    // (those that the processor runs: with AVX2 only, those without
    // recording)
    int ran = 0;
    for (const char *from_name : {"CP1252", "KOI8-R"})
        for (bool below_800 : {false, true}) {
            const Codec *from = kestrel::find_codec(from_name);
            std::string in;
            while (in.size() < 5000) {
                const unsigned b = rng() % 256;
                if (b >= 0x80 && kestrel::sbcs::upper(*from)[b - 0x80] == kestrel::sbcs::kNone) continue;
                if (below_800 && b >= 0x80 && kestrel::sbcs::upper(*from)[b - 0x80] >= 0x800 && rng() % 100 != 0)
                    continue;
                in += char(b);
            }
            for (size_t i = 0; i < sizeof kTargets / sizeof kTargets[0]; i++) {
                for (bool record : {false, true}) {
                    const kestrel::BlocksFn fn = kestrel::sbcs::sbcs_blocks(kKinds[i], record);
                    if (!fn) continue;
                    ran++;
                    SCOPED_TRACE(std::string(from_name) + (below_800 ? " below U+0800" : "") + " -> " + kTargets[i] +
                                 (record ? " recording" : ""));
                    expect_whole(fn, kestrel::sbcs::upper(*from), record, *from, *kestrel::find_codec(kTargets[i]), in);
                }
            }
        }
    if (ran == 0) GTEST_SKIP() << "the processor lacks the instructions of the block loops";
}

// East Asian sets to UTF-8 in whole blocks: text dense with two-byte codes
// (whose trails may be ASCII bytes), with bytes that the blocks do not take
// put at every place through the first two blocks: codes of other planes or
// lengths, single bytes from 0x80 up, unassigned and malformed codes, a
// lead before a byte that is no trail.
TEST(Kernels, EastAsianBlocksStopAtEachCodeTheyDoNotTake) {
    static const char *const kOdd[] = {"\x80",         "\xFF",     "\x81\x20", "\x81\x0A", "\xA4\xD4",
                                       "\x8F\xA2\xAF", "\x8E\xA1", "\xA1",     "\xB1",     "\x81\x30\x81\x30",
                                       "\xFE\xFE",     "\x85\x40", "\xF9\xF9", "\x82\x7F", "\xA1\x40"};
    static const unsigned kChars[] = {'a',    ' ',    '\n',   0x3042, 0x30AB, 0x4E00, 0x65E5, 0x672C,
                                      0x6F22, 0xAC00, 0xD55C, 0x3001, 0xFF01, 0x2015, 0x4E02, 0x7DB2};
    std::mt19937 rng(19);
    for (const char *from_name : {"SHIFT_JIS", "EUC-JP", "GB18030", "BIG5", "EUC-KR", "CP932", "CP949"}) {
        const Codec *from = kestrel::find_codec(from_name);
        const Codec *to = kestrel::find_codec("UTF-8");
        ASSERT_TRUE(from) << from_name;
        const kestrel::Kernel k = kestrel::find_kernel(*from, *to);
        ASSERT_TRUE(k.fn) << from_name;
        std::unique_ptr<void, void (*)(void *)> area(std::calloc(1, k.area + 1), std::free);
        if (k.prepare) k.prepare(*from, *to, area.get());
        // the pool's characters that the set has, with codes of all its rows
        std::vector<std::string> pieces;
        for (unsigned c : kChars)
            if (!encode_one(from_name, c).empty()) pieces.push_back(encode_one(from_name, c));
        for (int i = 0; i < 40; i++) {
            const std::string c = encode_one(from_name, 0x4E00 + rng() % 0x5000);
            if (!c.empty()) pieces.push_back(c);
        }
        for (const char *odd : kOdd) {
            for (size_t at = 0; at < 140; at++) {
                std::string in;
                while (in.size() < at) in += pieces[rng() % pieces.size()];
                in += odd;
                while (in.size() < at + 200) in += pieces[rng() % pieces.size()];
                const std::string label = std::string(from_name) + " at " + std::to_string(at);
                for (size_t room : {size_t(4) * in.size() + 8, size_t(rng() % (4 * in.size()))})
                    ASSERT_NO_FATAL_FAILURE(expect_as_reference(k, area.get(), *from, *to, in, room, label));
            }
        }
    }
}

// UTF-8 to East Asian sets in whole blocks: characters the set has, with
// one it lacks, one beyond U+FFFF or a malformed sequence put at every place
// through the first two blocks; every other run with the kernel's tables
// new, so that blocks meet characters whose codes are not yet filled in.
TEST(Kernels, BlocksToEastAsianSetsStopAtEachCharacterTheyDoNotWrite) {
    static const char *const kOdd[] = {"\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3\xA9", "\xE0\x80\x80",
                                       "\xED\xA0\x80", "\xE4\xB8",         "\x80",     "\xEF\xBF\xBF",
                                       "\xEA\xB0\x80", "\xD0\x96"};
    static const unsigned kChars[] = {'a',    ' ',    '\n',   0x3042, 0x30AB, 0x4E00, 0x65E5, 0x672C,
                                      0x6F22, 0xAC00, 0xD55C, 0x3001, 0xFF01, 0x2015, 0x4E02, 0x7DB2};
    std::mt19937 rng(23);
    const Codec *from = kestrel::find_codec("UTF-8");
    for (const char *to_name : {"SHIFT_JIS", "EUC-JP", "GB18030", "BIG5", "EUC-KR"}) {
        const Codec *to = kestrel::find_codec(to_name);
        const kestrel::Kernel k = kestrel::find_kernel(*from, *to);
        ASSERT_TRUE(k.fn) << to_name;
        // characters that the set has
        std::vector<std::string> pieces;
        for (unsigned c : kChars)
            if (!encode_one(to_name, c).empty()) pieces.push_back(encode_one("UTF-8", c));
        for (int i = 0; i < 60; i++) {
            const unsigned c = 0x4E00 + rng() % 0x5000;
            if (!encode_one(to_name, c).empty()) pieces.push_back(encode_one("UTF-8", c));
        }
        std::unique_ptr<void, void (*)(void *)> kept(std::calloc(1, k.area + 1), std::free);
        if (k.prepare) k.prepare(*from, *to, kept.get());
        for (const char *odd : kOdd) {
            for (size_t at = 0; at < 140; at++) {
                std::unique_ptr<void, void (*)(void *)> fresh(nullptr, std::free);
                void *area = kept.get();
                if (at % 2) {
                    fresh.reset(std::calloc(1, k.area + 1));
                    area = fresh.get();
                    if (k.prepare) k.prepare(*from, *to, area);
                }
                std::string in;
                while (in.size() < at) in += pieces[rng() % pieces.size()];
                in += odd;
                while (in.size() < at + 200) in += pieces[rng() % pieces.size()];
                const size_t room = at % 3 ? 4 * in.size() + 8 : rng() % (4 * in.size());
                const std::string label = std::string(to_name) + " at " + std::to_string(at);
                ASSERT_NO_FATAL_FAILURE(expect_as_reference(k, area, *from, *to, in, room, label));
            }
        }
    }
}

// UTF-16 to UTF-8 in whole blocks: characters of every UTF-8 length, pairs
// among them, with a surrogate without its other half (or a pair, or the
// units at the edges of the surrogates) put at every unit through the first
// two blocks.
TEST(Kernels, Utf16BlocksStopAtEachLoneSurrogate) {
    static const unsigned kOdd[][2] = {{0xD800, 0},      {0xDBFF, 0x41},   {0xDC00, 0},  {0xDFFF, 0xDFFF},
                                       {0xD83D, 0xDE00}, {0xDBFF, 0xDFFF}, {0xD7FF, 0},  {0xE000, 0},
                                       {0xD800, 0xD800}, {0xFFFF, 0},      {0x7F, 0x80}, {0xDC00, 0xD800}};
    static const unsigned kChars[] = {'a',   ' ',   '\n',   0,      0x7F,    0x80,    0xE9,
                                      0x7FF, 0x800, 0x4E00, 0xFFFD, 0x1F600, 0x10000, 0x10FFFF};
    std::mt19937 rng(29);
    const Codec *to = kestrel::find_codec("UTF-8");
    for (const char *from_name : {"UTF-16LE", "UTF-16BE"}) {
        const bool big = std::strcmp(from_name, "UTF-16BE") == 0;
        const Codec *from = kestrel::find_codec(from_name);
        const kestrel::Kernel k = kestrel::find_kernel(*from, *to);
        ASSERT_TRUE(k.fn) << from_name;
        std::unique_ptr<void, void (*)(void *)> area(std::calloc(1, k.area + 1), std::free);
        if (k.prepare) k.prepare(*from, *to, area.get());
        auto unit = [big](std::string &t, unsigned u) {
            t += char(big ? u >> 8 : u & 0xFF);
            t += char(big ? u & 0xFF : u >> 8);
        };
        for (const auto &odd : kOdd) {
            for (size_t at = 0; at < 70; at++) {
                std::string in;
                while (in.size() < 2 * at) in += encode_one(from_name, kChars[rng() % (at < 35 ? 4 : 14)]);
                unit(in, odd[0]);
                if (odd[1]) unit(in, odd[1]);
                while (in.size() < 2 * at + 200) in += encode_one(from_name, kChars[rng() % 14]);
                const std::string label = std::string(from_name) + " at " + std::to_string(at);
                for (size_t room : {size_t(4) * in.size() + 8, size_t(rng() % (2 * in.size()))})
                    ASSERT_NO_FATAL_FAILURE(expect_as_reference(k, area.get(), *from, *to, in, room, label));
                // and the input ending one byte into the unit after the odd
                // one (a read may end there): in big-endian order that byte
                // with a 0 after it is a low surrogate of its own
                const std::string cut = in.substr(0, 2 * at + 3);
                ASSERT_NO_FATAL_FAILURE(
                    expect_as_reference(k, area.get(), *from, *to, cut, 4 * cut.size() + 8, label + " cut"));
            }
        }
    }
}

}  // namespace
