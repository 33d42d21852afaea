// The AVX2 block function from UTF-16 to UTF-8, called directly (it runs
// on any processor with AVX2, whatever level the library picks), against
// converting one character at a time through the codecs: on text of every
// kind of unit (ASCII, two and three bytes of UTF-8, pairs, the edges of
// each), mixed within a vector and across vectors, of every length through
// a few vectors, with every room for its output, with a surrogate without
// its other half at every unit, and with a high surrogate as the last unit.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "block_checks.h"
#include "codec.h"
#include "unicode/utf16_blocks.h"

namespace {

using kestrel::BlockStop;
using kestrel::Codec;
using kestrel::Order;
using kestrel_test::one_at_a_time;
using kestrel_test::OneAtATime;

std::string units(const std::vector<unsigned> &us, bool big) {
    std::string t;
    for (unsigned u : us) {
        t += char(big ? u >> 8 : u & 0xFF);
        t += char(big ? u & 0xFF : u >> 8);
    }
    return t;
}

// Code point C as UTF-16 units.
void add_char(std::vector<unsigned> &us, unsigned c) {
    if (c < 0x10000) {
        us.push_back(c);
    } else {
        us.push_back(0xD800 + ((c - 0x10000) >> 10));
        us.push_back(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
}

class Utf16Avx2 : public testing::Test {
  protected:
    void SetUp() override {
        if (!kestrel_test::avx2_blocks_run()) GTEST_SKIP() << "the processor lacks what the AVX2 block functions use";
        for (bool big : {false, true}) {
            fn_[big] = kestrel::unicode::utf16_blocks_avx2(big ? Order::kBig : Order::kLittle,
                                                           kestrel::BlockTarget::kUtf8, false);
            if (!fn_[big]) GTEST_SKIP() << "the AVX2 block functions are not built";
        }
        to_ = kestrel::find_codec("UTF-8");
        from_[0] = kestrel::find_codec("UTF-16LE");
        from_[1] = kestrel::find_codec("UTF-16BE");
        ASSERT_TRUE(to_ && from_[0] && from_[1]);
    }

    // Runs the block function on IN (held in a buffer of its exact size,
    // so that a read past its end is seen under the sanitizer) with ROOM
    // bytes of output (and guard bytes after them, which it must not
    // touch), and checks it against the general path: what it took
    // converted exactly as one character at a time does, a fault only at a
    // surrogate without its other half, and an end only where the input or
    // the room is done.  Gives the bytes taken and why it stopped.
    size_t check(bool big, const std::string &in, size_t room, BlockStop &why) {
        SCOPED_TRACE(std::string(big ? "UTF-16BE" : "UTF-16LE") + " room " + std::to_string(room) + " input " +
                     testing::PrintToString(in));
        std::vector<uint8_t> src(in.begin(), in.end());
        constexpr size_t kGuard = 80;
        std::vector<uint8_t> out(room + kGuard, 0xA5);
        const uint8_t *p = src.data(), *pe = src.data() + src.size();
        uint8_t *o = out.data(), *end = out.data() + room;
        unsigned int *q = nullptr;
        why = fn_[big](nullptr, p, pe, o, end, q, nullptr);
        const size_t taken = size_t(p - src.data());
        EXPECT_EQ(taken % 2, 0u);
        EXPECT_LE(p, pe);
        EXPECT_LE(o, end);
        EXPECT_EQ(q, nullptr);
        for (size_t i = room; i < out.size(); i++) EXPECT_EQ(out[i], 0xA5) << "written past the room at " << i;
        const OneAtATime want = one_at_a_time(*from_[big], *to_, in.substr(0, taken));
        EXPECT_EQ(want.consumed, taken);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data()), size_t(o - out.data())), want.out);
        const std::string rest = in.substr(taken);
        auto unit = [&](size_t i) {
            const auto b0 = unsigned(uint8_t(rest[2 * i])), b1 = unsigned(uint8_t(rest[2 * i + 1]));
            return big ? b0 << 8 | b1 : b1 << 8 | b0;
        };
        const size_t left = rest.size() / 2;
        const bool first_high = left >= 1 && (unit(0) & 0xFC00) == 0xD800;
        const bool first_low = left >= 1 && (unit(0) & 0xFC00) == 0xDC00;
        const bool lone = first_low || (first_high && left >= 2 && (unit(1) & 0xFC00) != 0xDC00);
        if (why == BlockStop::kFault) {
            EXPECT_TRUE(lone) << "a fault at byte " << taken << " where there is none";
        } else {
            EXPECT_EQ(why, BlockStop::kEnd);
            // the input done (but for a high surrogate that has nothing
            // after it), or the room
            const bool input_done = left == 0 || (left == 1 && first_high);
            EXPECT_TRUE(input_done || size_t(end - o) < 6)
                << "stopped at byte " << taken << " with " << (end - o) << " bytes of room";
        }
        return taken;
    }

    kestrel::BlocksFn fn_[2] = {};
    const Codec *from_[2] = {};
    const Codec *to_ = nullptr;
};

// Characters by kind: what each fast path takes and the edges between them.
const std::vector<unsigned> kAscii = {'a', 'Z', ' ', '\n', 0, 0x7F};
const std::vector<unsigned> kTwo = {0x80, 0xE9, 0x3B1, 0x416, 0x7FF};
const std::vector<unsigned> kThree = {0x800, 0x20AC, 0x3042, 0x4E00, 0xD7FF, 0xE000, 0xFEFF, 0xFFFD, 0xFFFF};
const std::vector<unsigned> kFour = {0x10000, 0x1F600, 0x1F64F, 0x20000, 0x10FFFF, 0x103FF, 0x10400};

// Text of CLASSES mixed at random, COUNT characters.
std::vector<unsigned> text(std::mt19937 &rng, const std::vector<const std::vector<unsigned> *> &classes, size_t count) {
    std::vector<unsigned> us;
    for (size_t i = 0; i < count; i++) {
        const std::vector<unsigned> &c = *classes[rng() % classes.size()];
        add_char(us, c[rng() % c.size()]);
    }
    return us;
}

struct Mix {
    const char *name;
    std::vector<const std::vector<unsigned> *> classes;
};
const Mix kMixes[] = {
    {"ASCII", {&kAscii}},
    {"below U+0800", {&kAscii, &kTwo}},
    {"two bytes only", {&kTwo}},
    {"BMP", {&kAscii, &kTwo, &kThree}},
    {"three bytes only", {&kThree}},
    {"pairs only", {&kFour}},
    {"ASCII and pairs", {&kAscii, &kAscii, &kAscii, &kFour}},
    {"everything", {&kAscii, &kTwo, &kThree, &kFour}},
};

// Clean text of every mix and of every length through five vectors (the
// last units fewer than a vector, pairs across each vector's end), with
// room for all: taken whole, but for nothing.
TEST_F(Utf16Avx2, TakesCleanTextOfEveryLengthWhole) {
    std::mt19937 rng(41);
    for (const Mix &mix : kMixes) {
        SCOPED_TRACE(mix.name);
        for (bool big : {false, true}) {
            for (size_t n = 0; n < 90; n++) {
                const std::string in = units(text(rng, mix.classes, n), big);
                BlockStop why;
                EXPECT_EQ(check(big, in, 4 * in.size() + 8, why), in.size());
                EXPECT_EQ(why, BlockStop::kEnd);
                // with a byte more, half a unit, which waits
                EXPECT_EQ(check(big, in + 'x', 4 * in.size() + 8, why), in.size());
            }
        }
    }
}

// Vectors of one kind each (sixteen units), every kind beside every other
// and shifted by a few units: a block of two vectors is taken by the
// kind of its text, which must see the surrogates of either vector even
// where the other's units, at the same places, hide them when the two are
// put together (U+3042 beside a pair's halves).
TEST_F(Utf16Avx2, TakesVectorsOfEveryKindSideBySide) {
    struct Kind {
        const char *name;
        std::vector<unsigned> us;
    };
    auto repeat = [](std::vector<unsigned> one, size_t n) {
        std::vector<unsigned> us;
        while (us.size() < n) us.insert(us.end(), one.begin(), one.end());
        return us;
    };
    const Kind kKinds[] = {
        {"ASCII", repeat({'a', 0x7F, ' '}, 16)},
        {"two bytes", repeat({0x80, 0x7FF, 0x416}, 16)},
        {"ASCII and two bytes", repeat({'a', 0x3B1}, 16)},
        {"U+3042", repeat({0x3042}, 16)},
        {"three bytes", repeat({0x800, 0xD7FF, 0xE000, 0xFFFF}, 16)},
        {"pairs", repeat({0xD83D, 0xDE00}, 16)},
        {"pairs of the last plane", repeat({0xDBFF, 0xDFFF, 0xDBC0, 0xDC00}, 16)},
        {"pairs and ASCII", repeat({'x', 0xD83D, 0xDE00}, 16)},
    };
    for (const Kind &a : kKinds) {
        for (const Kind &b : kKinds) {
            for (size_t shift = 0; shift < 4; shift++) {
                SCOPED_TRACE(std::string(a.name) + " then " + b.name + " after " + std::to_string(shift));
                std::vector<unsigned> us(shift, 'q');
                for (int k = 0; k < 3; k++) {
                    us.insert(us.end(), a.us.begin(), a.us.begin() + 16);
                    us.insert(us.end(), b.us.begin(), b.us.begin() + 16);
                }
                for (bool big : {false, true}) {
                    const std::string in = units(us, big);
                    BlockStop why;
                    EXPECT_EQ(check(big, in, 4 * in.size() + 8, why), in.size());
                    EXPECT_EQ(why, BlockStop::kEnd);
                }
            }
        }
    }
}

// Every room from none to more than all the output needs, on text of each
// mix: the output ends inside a vector, between the two halves of a pair,
// at each unit of the last ones.
TEST_F(Utf16Avx2, FillsEveryRoomAsTheGeneralPath) {
    std::mt19937 rng(43);
    for (const Mix &mix : kMixes) {
        SCOPED_TRACE(mix.name);
        for (bool big : {false, true}) {
            const std::string in = units(text(rng, mix.classes, 70), big);
            const size_t all = one_at_a_time(*from_[big], *to_, in).out.size();
            for (size_t room = 0; room <= all + 70; room++) {
                BlockStop why;
                const size_t taken = check(big, in, room, why);
                EXPECT_EQ(why, BlockStop::kEnd);
                if (room >= all + 64) {
                    EXPECT_EQ(taken, in.size());
                }
                if (HasFailure()) return;
            }
        }
    }
}

// A surrogate without its other half (or the units around one) at every
// unit through the first three vectors, in text of each mix: the units
// before it converted, the block stopped at it; and a high surrogate as the
// last unit of the input, which is left for more.
TEST_F(Utf16Avx2, StopsAtEachLoneSurrogate) {
    struct Odd {
        std::vector<unsigned> us;
        bool fault;
    };
    const Odd kOdd[] = {
        {{0xD800, 'a'}, true},     {{0xDBFF, 0xE000}, true},  {{0xDC00}, true},         {{0xDFFF, 0xDFFF}, true},
        {{0xD800, 0xD800}, true},  {{0xDC00, 0xD800}, true},  {{0xDBFF, 0x7FF}, true},  {{0xD83D, 0xDE00}, false},
        {{0xDBFF, 0xDFFF}, false}, {{0xD7FF, 0xE000}, false}, {{0xFFFF, 0x800}, false}, {{0x7F, 0x80}, false},
    };
    std::mt19937 rng(47);
    for (const Mix &mix : kMixes) {
        SCOPED_TRACE(mix.name);
        for (bool big : {false, true}) {
            for (const Odd &odd : kOdd) {
                for (size_t at = 0; at < 52; at++) {
                    std::vector<unsigned> us = text(rng, mix.classes, at);
                    us.resize(at);  // a pair cut at the end: its high half alone
                    if (!us.empty() && (us.back() & 0xFC00) == 0xD800) us.back() = 'b';
                    us.insert(us.end(), odd.us.begin(), odd.us.end());
                    const std::vector<unsigned> after = text(rng, mix.classes, 40);
                    us.insert(us.end(), after.begin(), after.end());
                    const std::string in = units(us, big);
                    SCOPED_TRACE("at unit " + std::to_string(at));
                    BlockStop why;
                    const size_t taken = check(big, in, 4 * in.size() + 8, why);
                    if (odd.fault) {
                        EXPECT_EQ(why, BlockStop::kFault);
                        EXPECT_EQ(taken, 2 * at);
                    } else {
                        EXPECT_EQ(why, BlockStop::kEnd);
                        EXPECT_EQ(taken, in.size());
                    }
                    // the input ending at the odd units' first: a high one
                    // is left for more, a low one stops the block
                    check(big, in.substr(0, 2 * at + 2), 4 * in.size() + 8, why);
                    if (HasFailure()) return;
                }
            }
        }
    }
}

}  // namespace
