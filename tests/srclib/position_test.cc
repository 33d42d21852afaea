// The run forms of the position rule against the rule one character at a
// time: every code point below the width cache's limit and a sample above
// it, under a plain and a CJK encoding, in random order and runs; and
// every ASCII byte in runs of every length; UTF-8 bytes of all of these.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "../lib/utf8_text.h"
#include "uniwidth/position.h"

namespace {

using kestrel_test::utf8;

struct Pos {
    unsigned int line = 1, column = 0;
    bool operator==(const Pos &o) const { return line == o.line && column == o.column; }
};

Pos one_at_a_time(const std::vector<unsigned> &ucs, const char *encoding, Pos p = {}) {
    for (unsigned uc : ucs) advance_position(uc, p.line, p.column, encoding);
    return p;
}

TEST(Position, RunsOfCodePointsMoveAsOneAtATime) {
    std::mt19937 rng(7);
    for (const char *encoding : {"UTF-8", "EUC-JP"}) {
        static width_cache widths;
        widths.reset(encoding);
        std::vector<unsigned> all;
        for (unsigned uc = 0; uc < width_cache::kLimit; uc++) all.push_back(uc);
        for (unsigned uc : {0x40000u, 0xE0001u, 0xE0020u, 0xE01EFu, 0xE01F0u, 0x10FFFFu, 0x110000u, 0xFFFFFFFFu})
            all.push_back(uc);
        // every entry on its own, each starting from a column that is not a
        // multiple of 8
        for (unsigned uc : all) {
            Pos want = one_at_a_time({uc}, encoding, Pos{3, 5});
            Pos got{3, 5};
            advance_positions(&uc, 1, got.line, got.column, widths);
            ASSERT_EQ(got, want) << encoding << " U+" << std::hex << uc;
        }
        // and in random runs, with line feeds and tabs among them
        std::shuffle(all.begin(), all.end(), rng);
        for (size_t i = 0; i < all.size(); i += 97) all[i] = i % 2 ? 0x0A : 0x09;
        // (compared after every run: a line feed would hide a wrong column
        // before it)
        Pos got, want;
        for (size_t pos = 0; pos < all.size();) {
            size_t n = std::min<size_t>(all.size() - pos, rng() % 300);
            advance_positions(all.data() + pos, n, got.line, got.column, widths);
            want = one_at_a_time(std::vector<unsigned>(all.begin() + pos, all.begin() + pos + n), encoding, want);
            ASSERT_EQ(got, want) << encoding << " run at " << pos << " of " << n;
            pos += n;
        }
    }
}

// Text that is mostly printable ASCII, so that runs take eight of it at a
// time, with the code points around that range, line feeds, tabs and wide
// and combining characters among it.
TEST(Position, MostlyAsciiCodePointsMoveAsOneAtATime) {
    static const unsigned kOthers[] = {0x00, 0x09, 0x0A,  0x1F,   0x20,   0x7E,    0x7F,       0x80,
                                       0xA0, 0xE9, 0x301, 0x4E00, 0xFF61, 0x1F600, 0x8000005E, 0xFFFFFFE0};
    std::mt19937 rng(13);
    for (const char *encoding : {"UTF-8", "EUC-JP"}) {
        static width_cache widths;
        widths.reset(encoding);
        for (int trial = 0; trial < 3000; trial++) {
            std::vector<unsigned> ucs(rng() % 200);
            for (unsigned &uc : ucs)
                uc = rng() % 16 ? 0x20 + rng() % 0x5F : kOthers[rng() % (sizeof kOthers / sizeof kOthers[0])];
            Pos want = one_at_a_time(ucs, encoding, Pos{4, 3}), got{4, 3};
            advance_positions(ucs.data(), ucs.size(), got.line, got.column, widths);
            ASSERT_EQ(got, want) << encoding << " " << testing::PrintToString(ucs);
        }
    }
}

TEST(Position, RunsOfAsciiMoveAsOneAtATime) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 4000; trial++) {
        std::string s;
        // (and now and then runs long enough that line feeds are counted in
        // more than one round of 255 vectors)
        size_t len = trial % 2 ? rng() % 40 : trial % 100 == 0 ? 4000 + rng() % 8000 : rng() % 300;
        for (size_t i = 0; i < len; i++) {
            // mostly printable, with every control character now and then, and
            // in every other run line feeds and tabs among them
            const unsigned r = rng() % 64;
            s += char(r < 48 ? 0x20 + rng() % 0x5F : r < 56 || trial % 2 ? rng() % 0x80 : r < 60 ? 0x0A : 0x09);
        }
        // lines of fifteen characters, whose line feeds fall on the same byte
        // of every sixteen
        if (trial % 1000 == 1) {
            s.clear();
            for (int i = 0; i < 600; i++) s += "abcdefghijklmn\t\n";
            s += "xyz";
        }
        std::vector<unsigned> ucs(s.begin(), s.end());
        Pos want = one_at_a_time(ucs, "UTF-8", Pos{2, 7}), got{2, 7};
        advance_positions_ascii(s.data(), s.size(), got.line, got.column);
        ASSERT_EQ(got, want) << testing::PrintToString(s);
    }
}

// Runs of UTF-8 as the library hands them over: whole characters of any
// length, split anywhere between them, short and long lines (and lines
// longer than the pieces in which the run is decoded), under a plain and
// a CJK encoding.
TEST(Position, RunsOfUtf8MoveAsOneAtATime) {
    static const unsigned kOthers[] = {0x00,  0x09,  0x0A,   0x1F,   0x7F,   0x80,   0xA0,    0xE9,    0x301,
                                       0x7FF, 0x800, 0x3000, 0x4E00, 0xFF61, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
    std::mt19937 rng(17);
    for (const char *encoding : {"UTF-8", "SHIFT_JIS"}) {
        static width_cache widths;
        widths.reset(encoding);
        for (int trial = 0; trial < 3000; trial++) {
            std::vector<unsigned> ucs(trial % 100 == 0 ? 3000 + rng() % 3000 : rng() % 300);
            const unsigned lf_every = trial % 3 == 0 ? 1000000 : 1 + rng() % 80;
            for (unsigned &uc : ucs) {
                const unsigned r = rng() % 16;
                uc = rng() % lf_every == 0 ? 0x0A
                     : r < 6               ? 0x20 + rng() % 0x5F
                     : r < 12              ? 0x3040 + rng() % 0x6000
                                           : kOthers[rng() % (sizeof kOthers / sizeof kOthers[0])];
            }
            Pos want = one_at_a_time(ucs, encoding, Pos{5, 6}), got{5, 6};
            // in one run, or in runs of whole characters, or in such runs with
            // the widths after their last line feed deferred (settled now and
            // then, as when a message reads the column, and at the end)
            if (trial % 2) {
                const std::string s = utf8(ucs);
                advance_positions_utf8(s.data(), s.size(), got.line, got.column, widths);
            } else {
                const bool defer = trial % 4 == 2;
                static utf8_tail tail;
                for (size_t pos = 0; pos < ucs.size();) {
                    const size_t n = std::min<size_t>(ucs.size() - pos, 1 + rng() % 200);
                    const std::string s = utf8(std::vector<unsigned>(ucs.begin() + pos, ucs.begin() + pos + n));
                    if (defer) {
                        defer_positions_utf8(s.data(), s.size(), got.line, got.column, widths, tail);
                        if (rng() % 8 == 0) settle_positions(tail, got.line, got.column, widths);
                    } else {
                        advance_positions_utf8(s.data(), s.size(), got.line, got.column, widths);
                    }
                    pos += n;
                }
                settle_positions(tail, got.line, got.column, widths);
            }
            ASSERT_EQ(got, want) << encoding << " trial " << trial;
        }
    }
}

}  // namespace
