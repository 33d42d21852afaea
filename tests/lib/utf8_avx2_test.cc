// The AVX2 block functions from UTF-8 (unicode/utf8_blocks.h), called
// directly whatever level the library runs at, against converting one
// character at a time through the codecs: on text of every character
// class, cut at every length, with a fault at every place and with room
// that ends anywhere, a block function writes exactly what the codecs write
// for what it takes, stops no later than they do and no more than one
// character before a fault, and stores nothing past the room's end.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "block_checks.h"
#include "codec.h"
#include "unicode/utf8_blocks.h"

namespace {

using kestrel::BlockStop;
using kestrel::BlockTarget;
using kestrel::Codec;
using kestrel_test::one_at_a_time;
using kestrel_test::OneAtATime;
using kestrel_test::utf8_of;

struct Target {
    BlockTarget kind;
    const char *name;
    size_t most_out;  // output bytes per input byte at most
};
const Target kTargets[] = {{BlockTarget::kUtf16Little, "UTF-16LE", 2}, {BlockTarget::kUtf16Big, "UTF-16BE", 2},
                           {BlockTarget::kUtf32Little, "UTF-32LE", 4}, {BlockTarget::kUtf32Big, "UTF-32BE", 4},
                           {BlockTarget::kLatin1, "ISO-8859-1", 1},    {BlockTarget::kUtf8, "UTF-8", 1}};

// Kinds of text, each a mix of character classes: a block of one class
// takes another way through the loop (ASCII only, ASCII before others)
// than one that mixes them.
enum class Mix { kAscii, kLatin1, kTwo, kThree, kFour, kAsciiThenThree, kAll };
const Mix kMixes[] = {Mix::kAscii, Mix::kLatin1, Mix::kTwo, Mix::kThree, Mix::kFour, Mix::kAsciiThenThree, Mix::kAll};

unsigned pick(std::mt19937 &rng, Mix mix) {
    // the first and last code points of each length and of the ranges
    // that the bytes after E0, ED, F0 and F4 allow
    static const unsigned kEdges[] = {0,      0x7F,   0x80,   0xBF,    0xC0,    0xFF,     0x100,
                                      0x7FF,  0x800,  0xD7FF, 0xE000,  0xFFFF,  0x10000,  0x10FFFF,
                                      0xFFFD, 0xFEFF, 0xFFFE, 0x3FFFF, 0x40000, 0x10FC00, 0x103FF};
    switch (mix) {
        case Mix::kAscii:
            return rng() % 0x80;
        case Mix::kLatin1:
            return rng() % 3 ? 0x20 + rng() % 0x60 : rng() % 0x100;
        case Mix::kTwo:
            return 0x80 + rng() % 0x780;
        case Mix::kThree: {
            const unsigned c = 0x800 + rng() % 0xF800;
            return c >= 0xD800 && c < 0xE000 ? c - 0x800 : c;
        }
        case Mix::kFour:
            return 0x10000 + rng() % 0x100000;
        case Mix::kAsciiThenThree:
            return rng() % 3 ? 0x4E00 + rng() % 0x5000 : 0x20 + rng() % 0x5F;
        default:
            break;
    }
    const unsigned r = rng() % 12;
    return r < 4    ? 0x20 + rng() % 0x5F
           : r < 6  ? 0x80 + rng() % 0x780
           : r < 9  ? pick(rng, Mix::kThree)
           : r < 10 ? 0x10000 + rng() % 0x100000
                    : kEdges[rng() % (sizeof kEdges / sizeof kEdges[0])];
}

std::string text(std::mt19937 &rng, Mix mix, size_t bytes) {
    std::string t;
    while (t.size() < bytes) t += utf8_of(pick(rng, mix));
    return t;
}

class Utf8Avx2 : public testing::Test {
  protected:
    void SetUp() override {
        if (!kestrel_test::avx2_blocks_run()) GTEST_SKIP() << "the processor lacks what the AVX2 block functions use";
        from_ = kestrel::find_codec("UTF-8");
        ASSERT_TRUE(from_);
    }

    // T's block function on IN with ROOM bytes of room: what it writes is
    // what the codecs write for what it takes, which is all of IN when it
    // says kEnd with room left for a character, and when it says kFault
    // with room for a block still, the characters before the one where the
    // codecs stop, or before the one before; no byte past the room is
    // stored.
    void expect_as_reference(const Target &t, const std::string &in, size_t room) {
        const kestrel::BlocksFn fn = kestrel::unicode::utf8_blocks_avx2(t.kind, false);
        ASSERT_TRUE(fn) << t.name;
        const Codec *to = kestrel::find_codec(t.name);
        ASSERT_TRUE(to) << t.name;
        SCOPED_TRACE(std::string(t.name) + " room " + std::to_string(room) + " input " + testing::PrintToString(in));
        constexpr size_t kGuard = 256;
        std::vector<uint8_t> buf(room + kGuard, 0xA5);
        // (the input copied where a read past its end would be seen)
        std::vector<uint8_t> src(in.begin(), in.end());
        const uint8_t *p = src.data(), *pe = src.data() + src.size();
        uint8_t *o = buf.data(), *const end = buf.data() + room;
        unsigned int *q = nullptr;
        const BlockStop why = fn(nullptr, p, pe, o, end, q, nullptr);
        ASSERT_TRUE(why == BlockStop::kEnd || why == BlockStop::kFault);
        ASSERT_GE(p, src.data());
        ASSERT_LE(p, pe);
        ASSERT_GE(o, buf.data());
        ASSERT_LE(o, end);
        for (size_t i = room; i < buf.size(); i++) ASSERT_EQ(buf[i], 0xA5) << "stored past the room at " << i - room;
        const size_t taken = size_t(p - src.data());
        const std::string wrote(reinterpret_cast<const char *>(buf.data()), size_t(o - buf.data()));
        // what it took is whole characters, converted as the codecs do
        const OneAtATime part = one_at_a_time(*from_, *to, in.substr(0, taken), 4 * taken + 8);
        ASSERT_EQ(part.consumed, taken);
        ASSERT_EQ(wrote, part.out);
        const OneAtATime want = one_at_a_time(*from_, *to, in, room);
        ASSERT_LE(taken, want.consumed);
        const size_t left = size_t(end - o);
        if (why == BlockStop::kEnd) {
            if (left >= t.most_out) {
                ASSERT_EQ(taken, in.size());
            }
        } else if (left >= size_t(64) * t.most_out) {
            const size_t n = want.starts.size();
            ASSERT_TRUE(taken == want.consumed || (n > 0 && taken == want.starts[n - 1]))
                << "took " << taken << " of " << want.consumed;
        }
    }

    const Codec *from_ = nullptr;
};

// Clean text of each kind cut at every length up to three blocks, with
// room for all of it: taken whole, through the last bytes of fewer than 64
// too.
TEST_F(Utf8Avx2, TakeCleanTextWholeAtEveryLength) {
    std::mt19937 rng(41);
    for (const Target &t : kTargets) {
        for (Mix mix : kMixes) {
            if (t.kind == BlockTarget::kLatin1 && mix != Mix::kAscii && mix != Mix::kLatin1) continue;
            const std::string all = text(rng, mix, 200);
            for (size_t n = 0; n <= all.size(); n++) {
                // (whole characters only)
                if (n < all.size() && (uint8_t(all[n]) & 0xC0) == 0x80) continue;
                ASSERT_NO_FATAL_FAILURE(expect_as_reference(t, all.substr(0, n), 4 * n + 8));
            }
        }
    }
}

// One fault (or, for ISO-8859-1, a character it lacks) at every place
// through the first three blocks of text of each kind, and four or more
// ASCII bytes right before it now and then, which a block then begins
// after; room for all and room that ends anywhere.
TEST_F(Utf8Avx2, StopAtEachFaultWhereTheCodecsDo) {
    static const char *const kFaults[] = {"\x80",
                                          "\xBF\xBF",
                                          "\xC0\xAF",
                                          "\xC1\xBF",
                                          "\xC3",
                                          "\xC3\xA9\xA9",
                                          "\xE0\x80\x80",
                                          "\xE0\x9F\xBF",
                                          "\xED\xA0\x80",
                                          "\xED\xBF\xBF",
                                          "\xE4\xB8",
                                          "\xE4",
                                          "\xF4\x90\x80\x80",
                                          "\xF5\x80\x80\x80",
                                          "\xF8\x88\x80\x80",
                                          "\xFE",
                                          "\xFF",
                                          "\xF0\x9F\x98",
                                          "\xF0\x8F\xBF\xBF",
                                          "\xF0\x9F",
                                          "\xF4\x80",
                                          "\xF1\x80\x80\xC3",
                                          "\xF4",
                                          "\xC4\x80",
                                          "\xE2\x82\xAC",
                                          "\xF0\x9F\x98\x80"};
    std::mt19937 rng(43);
    for (const Target &t : kTargets) {
        for (const char *fault : kFaults) {
            for (size_t at = 0; at < 200; at++) {
                const Mix mix = t.kind == BlockTarget::kLatin1 ? Mix::kLatin1 : kMixes[rng() % 7];
                std::string in = text(rng, mix, at);
                if (rng() % 4 == 0) in += "abcde";
                in += fault;
                in += text(rng, mix, rng() % 3 ? 100 : rng() % 8);
                ASSERT_NO_FATAL_FAILURE(expect_as_reference(t, in, 4 * in.size() + 8));
                ASSERT_NO_FATAL_FAILURE(expect_as_reference(t, in, rng() % (t.most_out * in.size() + 1)));
            }
        }
    }
}

// Every room from none to more than two blocks' output on text of each
// kind: a block whose output would not fit is made in a scratch buffer,
// of which only what fits is written.
TEST_F(Utf8Avx2, WriteNoMoreThanTheRoom) {
    std::mt19937 rng(47);
    for (const Target &t : kTargets) {
        for (Mix mix : kMixes) {
            const std::string in = text(rng, mix, 150);
            for (size_t room = 0; room <= 2 * 64 * t.most_out + 16; room++)
                ASSERT_NO_FATAL_FAILURE(expect_as_reference(t, in, room));
        }
    }
}

}  // namespace
