// The AVX2 block functions of the single-byte sets with ASCII below,
// called directly (they run wherever the processor has AVX2), against the
// codecs converting one character at a time: text of every kind of byte a
// set has (ASCII, characters of two and of three bytes of UTF-8, bytes
// whose character is ASCII), the bytes it lacks at every place, every
// length of the last bytes, output room that ends anywhere in a block; and
// a table of its own for what no set has (code points at the edges of the
// UTF-8 lengths, surrogates).  Where the processor has AVX-512 too, the
// AVX-512 function must stop at the same place with the same output.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "block_checks.h"
#include "codec.h"
#include "sbcs/codecs.h"
#include "sbcs/sbcs_blocks.h"

namespace {

using kestrel::BlockStop;
using kestrel::BlockTarget;
using kestrel::Codec;
using kestrel_test::one_at_a_time;
using kestrel_test::OneAtATime;

struct Target {
    const char *name;
    BlockTarget kind;
    size_t most;  // the most bytes a character takes
};
const Target kTargets[] = {{"UTF-8", BlockTarget::kUtf8, 3},
                           {"UTF-16LE", BlockTarget::kUtf16Little, 2},
                           {"UTF-16BE", BlockTarget::kUtf16Big, 2},
                           {"UTF-32LE", BlockTarget::kUtf32Little, 4},
                           {"UTF-32BE", BlockTarget::kUtf32Big, 4}};

// ARMSCII-8 has upper bytes whose characters are ASCII; CP1252, KOI8-R
// and CP874 characters of three bytes of UTF-8; CP1252, ISO-8859-3 and
// CP874 bytes that they lack.
const char *const kSets[] = {"ISO-8859-1", "CP1252", "KOI8-R", "ISO-8859-3", "CP874", "ARMSCII-8", "ISO-8859-5"};

struct Outcome {
    BlockStop why;
    size_t consumed;
    std::string out;
};

constexpr size_t kGuard = 256;

// FN on IN with ROOM bytes of output: the input in a buffer of its own
// size (so that a read past its end is caught by the sanitizers), the room
// followed by guard bytes that must stay as they are.
Outcome run(kestrel::BlocksFn fn, const void *table, const std::string &in, size_t room) {
    std::vector<uint8_t> src(in.begin(), in.end());
    std::vector<uint8_t> dst(room + kGuard, 0xA5);
    const uint8_t *p = src.data(), *pe = src.data() + src.size();
    uint8_t *o = dst.data();
    unsigned int *q = nullptr;
    const BlockStop why = fn(table, p, pe, o, dst.data() + room, q, nullptr);
    EXPECT_GE(p, src.data());
    EXPECT_LE(p, pe);
    EXPECT_GE(o, dst.data());
    EXPECT_LE(o, dst.data() + room);
    EXPECT_EQ(q, nullptr);
    for (size_t i = room; i < dst.size(); i++) EXPECT_EQ(dst[i], 0xA5) << "written past the room at " << i - room;
    return {why, size_t(p - src.data()), std::string(reinterpret_cast<char *>(dst.data()), size_t(o - dst.data()))};
}

// What a block function must do on SIZE bytes of input with ROOM, given
// where the general path stops on all of them and what it writes (WHOLE),
// and what it writes for the bytes that the function took (TAKEN): it
// stops at the first fault or takes all the input, unless the room left is
// less than a character's most; its output is the general path's for what
// it took.
void expect_sound(const Outcome &got, const OneAtATime &whole, const OneAtATime &taken, size_t size, size_t room,
                  size_t most) {
    ASSERT_LE(got.consumed, whole.consumed);
    ASSERT_EQ(taken.consumed, got.consumed);
    ASSERT_EQ(got.out, taken.out);
    if (got.why == BlockStop::kFault) {
        ASSERT_EQ(got.consumed, whole.consumed);
        ASSERT_LT(got.consumed, size);
    } else {
        ASSERT_EQ(got.why, BlockStop::kEnd);
        if (got.consumed < size) {
            ASSERT_LT(room - got.out.size(), most) << "stopped with room left";
        }
    }
}

class SbcsAvx2 : public testing::Test {
  protected:
    void SetUp() override {
        if (!kestrel_test::avx2_blocks_run()) GTEST_SKIP() << "the processor lacks what the AVX2 block functions use";
    }

    // The AVX2 function against the general path (and the AVX-512
    // function where the processor has it) on IN in SET to TARGET with
    // ROOM.
    static void check(const char *set, const Target &target, const std::string &in, size_t room,
                      const std::string &label) {
        const Codec *from = kestrel::find_codec(set);
        const Codec *to = kestrel::find_codec(target.name);
        ASSERT_TRUE(from && to) << set << " " << target.name;
        const kestrel::BlocksFn fn = kestrel::sbcs::sbcs_blocks_avx2(target.kind, false);
        ASSERT_TRUE(fn);
        const void *table = kestrel::sbcs::upper(*from);
        SCOPED_TRACE(label + ": " + set + " -> " + target.name + " room " + std::to_string(room) + " input " +
                     testing::PrintToString(in));
        const Outcome got = run(fn, table, in, room);
        const auto whole = one_at_a_time(*from, *to, in);
        const auto taken = one_at_a_time(*from, *to, in.substr(0, got.consumed));
        ASSERT_NO_FATAL_FAILURE(expect_sound(got, whole, taken, in.size(), room, target.most));
        if (kestrel::block_level() == kestrel::BlockLevel::kAvx512) {
            const Outcome wide = run(kestrel::sbcs::sbcs_blocks(target.kind, false), table, in, room);
            ASSERT_EQ(int(got.why), int(wide.why));
            ASSERT_EQ(got.consumed, wide.consumed);
            ASSERT_EQ(got.out, wide.out);
        }
    }
};

// The bytes of SET from 0x80 up, sorted by their kind in the set.
struct Upper {
    std::string two, three, ascii, lacking;
};
Upper upper_bytes(const char *set) {
    const uint16_t *t = kestrel::sbcs::upper(*kestrel::find_codec(set));
    Upper u;
    for (unsigned b = 0x80; b < 0x100; b++) {
        const unsigned cp = t[b - 0x80];
        (cp == kestrel::sbcs::kNone ? u.lacking : cp < 0x80 ? u.ascii : cp < 0x800 ? u.two : u.three) += char(b);
    }
    return u;
}

// Text of SIZE bytes of the kinds that MIX weighs (ASCII, two, three,
// upper bytes that are ASCII), from those SET has.
std::string text(std::mt19937 &rng, const Upper &u, const unsigned *mix, size_t size) {
    const std::string *kinds[] = {nullptr, &u.two, &u.three, &u.ascii};
    const unsigned sum = mix[0] + mix[1] + mix[2] + mix[3];
    std::string s;
    while (s.size() < size) {
        unsigned r = unsigned(rng() % sum), k = 0;
        while (r >= mix[k]) r -= mix[k++];
        if (k == 0 || kinds[k]->empty())
            s += char(rng() % 0x80);
        else
            s += (*kinds[k])[rng() % kinds[k]->size()];
    }
    return s;
}

// Mixes of byte kinds: ASCII only, ASCII with now and then another, dense
// characters of two bytes, some of three among them, three only, bytes
// whose characters are ASCII among the others.
const unsigned kMixes[][4] = {{1, 0, 0, 0}, {60, 1, 0, 0}, {1, 4, 0, 0}, {4, 8, 1, 0},
                              {0, 0, 1, 0}, {1, 1, 1, 0},  {1, 2, 1, 2}, {0, 1, 0, 1}};

// Whole blocks and every length of the last bytes, with room for all.
TEST_F(SbcsAvx2, ConvertEveryLengthOfTextAsTheGeneralPath) {
    std::mt19937 rng(41);
    for (const char *set : kSets) {
        const Upper u = upper_bytes(set);
        for (const auto &mix : kMixes) {
            for (const Target &target : kTargets) {
                for (size_t size = 0; size <= 200; size += 1 + size / 64) {
                    const std::string in = text(rng, u, mix, size);
                    ASSERT_NO_FATAL_FAILURE(
                        check(set, target, in, target.most * size + 16, "length " + std::to_string(size)));
                }
            }
        }
    }
}

// Every room from none to enough for all, so that it ends at every place
// in a block's output and in the last bytes'.
TEST_F(SbcsAvx2, StopWhereTheRoomEnds) {
    std::mt19937 rng(43);
    for (const char *set : {"CP1252", "KOI8-R", "ARMSCII-8"}) {
        const Upper u = upper_bytes(set);
        for (const auto &mix : {kMixes[1], kMixes[3], kMixes[6]}) {
            for (const Target &target : kTargets) {
                const std::string in = text(rng, u, mix, 150);
                for (size_t room = 0; room <= target.most * in.size() + 4; room++)
                    ASSERT_NO_FATAL_FAILURE(check(set, target, in, room, "room"));
            }
        }
    }
}

// A byte the set lacks at every place through the first three blocks and
// in the last bytes, in text of every mix: the block stops exactly at it.
TEST_F(SbcsAvx2, StopAtEachByteTheSetLacks) {
    std::mt19937 rng(47);
    for (const char *set : {"CP1252", "ISO-8859-3", "CP874"}) {
        const Upper u = upper_bytes(set);
        ASSERT_FALSE(u.lacking.empty()) << set;
        for (const auto &mix : kMixes) {
            for (const Target &target : kTargets) {
                for (size_t at = 0; at < 200; at++) {
                    std::string in = text(rng, u, mix, 200);
                    in[at] = u.lacking[rng() % u.lacking.size()];
                    // (and now and then a second after it)
                    if (rng() % 4 == 0) in[at + (200 - at) / 2] = u.lacking[0];
                    ASSERT_NO_FATAL_FAILURE(
                        check(set, target, in, target.most * in.size() + 16, "at " + std::to_string(at)));
                    ASSERT_NO_FATAL_FAILURE(check(set, target, in, rng() % (target.most * in.size() + 16),
                                                  "at " + std::to_string(at) + ", short room"));
                }
            }
        }
    }
}

// A table that no set has: the edges of the UTF-8 lengths, ASCII code
// points, the last code points of the BMP, surrogates and bytes lacking.
struct OddTable {
    uint16_t upper[128];
};
constexpr uint16_t kNo = kestrel::sbcs::kNone;
const uint16_t kOddCodes[] = {0x80,   0x7FF,  0x800,  0xFFFD, 0xFFFE, 0x7F,   0x00,   0xD7FF, 0xE000,
                              0xD800, 0xDBFF, 0xDC00, 0xDFFF, kNo,    0x0A,   0xC0,   0x100,  0x3042,
                              0x20AC, 0x41,   0x4FF,  0x1000, 0xF900, 0xEFFF, 0xF000, 0x0FFF, 0x1FFF};

OddTable odd_table() {
    OddTable t{};
    for (int i = 0; i < 128; i++) t.upper[i] = kOddCodes[i % (sizeof kOddCodes / sizeof kOddCodes[0])];
    return t;
}

// Code point CP in TARGET.
std::string units(unsigned cp, BlockTarget target) {
    std::string s;
    switch (target) {
        case BlockTarget::kUtf8:
            if (cp < 0x80) {
                s += char(cp);
            } else if (cp < 0x800) {
                s += char(0xC0 | cp >> 6);
                s += char(0x80 | (cp & 0x3F));
            } else {
                s += char(0xE0 | cp >> 12);
                s += char(0x80 | (cp >> 6 & 0x3F));
                s += char(0x80 | (cp & 0x3F));
            }
            break;
        case BlockTarget::kUtf16Little:
            s = {char(cp), char(cp >> 8)};
            break;
        case BlockTarget::kUtf16Big:
            s = {char(cp >> 8), char(cp)};
            break;
        case BlockTarget::kUtf32Little:
            s = {char(cp), char(cp >> 8), 0, 0};
            break;
        default:
            s = {0, 0, char(cp >> 8), char(cp)};
            break;
    }
    return s;
}

bool is_fault(unsigned cp) { return cp == kNo || (cp & 0xF800) == 0xD800; }

// FN with the upper half TABLE on IN with ROOM against the code points'
// units, and against the AVX-512 function where the processor has it.
void expect_as_table(const Target &target, const uint16_t *table, const std::string &in, size_t room) {
    SCOPED_TRACE(std::string(target.name) + " room " + std::to_string(room) + " input " + testing::PrintToString(in));
    const Outcome got = run(kestrel::sbcs::sbcs_blocks_avx2(target.kind, false), table, in, room);
    std::string want, prefix;
    size_t stop = 0;
    for (; stop < in.size(); stop++) {
        const unsigned b = uint8_t(in[stop]);
        const unsigned cp = b < 0x80 ? b : table[b - 0x80];
        if (is_fault(cp)) break;
        want += units(cp, target.kind);
        if (stop < got.consumed) prefix = want;
    }
    ASSERT_NO_FATAL_FAILURE(
        expect_sound(got, {stop, want, {}}, {got.consumed, prefix, {}}, in.size(), room, target.most));
    if (kestrel::block_level() == kestrel::BlockLevel::kAvx512) {
        const Outcome wide = run(kestrel::sbcs::sbcs_blocks(target.kind, false), table, in, room);
        ASSERT_EQ(int(got.why), int(wide.why));
        ASSERT_EQ(got.consumed, wide.consumed);
        ASSERT_EQ(got.out, wide.out);
    }
}

TEST_F(SbcsAvx2, TakeEveryCodePointOfTheTableAndNoSurrogate) {
    const OddTable t = odd_table();
    std::mt19937 rng(53);
    for (const Target &target : kTargets) {
        for (int trial = 0; trial < 3000; trial++) {
            // mostly bytes whose code points it takes, a fault now and then
            std::string in;
            const size_t size = rng() % 260;
            const bool faults = trial % 2;
            while (in.size() < size) {
                const unsigned b = rng() % 3 ? 0x80 + rng() % 0x80 : rng() % 0x80;
                const unsigned cp = b < 0x80 ? b : t.upper[b - 0x80];
                if (is_fault(cp) && (!faults || rng() % 8)) continue;
                in += char(b);
            }
            const size_t room = trial % 3 ? target.most * size + 8 : rng() % (target.most * size + 8);
            ASSERT_NO_FATAL_FAILURE(expect_as_table(target, t.upper, in, room));
        }
    }
}

// A set that is ISO-8859-1 but for one byte, at each place (text of every
// upper byte, in an order of its own each time): not taken for ISO-8859-1.
TEST_F(SbcsAvx2, TellISO88591FromASetThatDiffersInOneByte) {
    std::mt19937 rng(59);
    for (const Target &target : kTargets) {
        for (unsigned at = 0; at < 128; at++) {
            uint16_t table[128];
            for (unsigned i = 0; i < 128; i++) table[i] = uint16_t(0x80 + i);
            table[at] = at % 3 == 0 ? uint16_t(0x20AC) : at % 3 == 1 ? uint16_t(0x416) : kNo;
            std::string in;
            for (int k = 0; k < 3; k++)
                for (unsigned i = 0; i < 128; i++) in += char(0x80 + (i * 37 + rng()) % 128);
            ASSERT_NO_FATAL_FAILURE(expect_as_table(target, table, in, target.most * in.size() + 8));
        }
    }
}

}  // namespace
