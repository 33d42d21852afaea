// The AVX2 block function of the East Asian sets to UTF-8, called directly
// (it runs on any processor with AVX2, whatever block level is chosen):
// on text of every kind of code that the dense table holds (code points
// of one, two and three bytes of UTF-8, trails that are ASCII bytes, codes
// across the blocks' edges), with every output room, ends of input inside
// a block, and bytes that the table does not take at every place, it writes
// what the codecs write one character at a time, and stops where the
// AVX-512 function stops (where the processor runs that).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "block_checks.h"
#include "cjk/cjk_blocks.h"
#include "cjk/steps.h"
#include "codec.h"
#include "kernels/kernel.h"

namespace {

using kestrel::BlocksFn;
using kestrel::BlockStop;
using kestrel::Codec;

// A set's kernel to UTF-8 prepared, its dense table, and its cells sorted
// by the length of their UTF-8 (1, 2, 3) or missing (0).
struct Set {
    const char *name = nullptr;
    const Codec *from = nullptr;
    std::unique_ptr<void, void (*)(void *)> area{nullptr, std::free};
    const uint32_t *dense = nullptr;
    std::vector<uint16_t> cells[4];

    explicit Set(const char *n) : name(n), from(kestrel::find_codec(n)) {
        const Codec *to = kestrel::find_codec("UTF-8");
        if (!from || !to) return;
        const kestrel::Kernel k = kestrel::find_kernel(*from, *to);
        if (!k.fn || k.area != sizeof(kestrel::detail::CjkUtf8Area)) return;
        area.reset(std::calloc(1, k.area));
        if (k.prepare) k.prepare(*from, *to, area.get());
        dense = kestrel::detail::CjkUtf8Pair<kestrel::cjk::MbDec<true>>::dense(area.get());
        for (unsigned i = 0; i < kestrel::cjk::kDenseCells; i++) {
            const uint32_t u = dense[i];
            cells[u == kestrel::cjk::kDenseNone ? 0 : u < 0x80 ? 1 : u < 0x800 ? 2 : 3].push_back(uint16_t(i));
        }
    }
    static std::string code(uint16_t cell) { return {char(0x80 + (cell >> 8)), char(cell & 0xFF)}; }
};

const char *const kSets[] = {"SHIFT_JIS", "EUC-JP", "GB18030", "BIG5", "EUC-KR", "CP932", "CP949", "GBK", "CP950"};

// The text that the codecs convert one character at a time: their output
// for IN, which they must take whole.
std::string general(const Codec &from, const std::string &in) {
    const Codec *to = kestrel::find_codec("UTF-8");
    std::vector<uint8_t> buf(4 * in.size() + 16);
    uint8_t *o = buf.data(), *const end = buf.data() + buf.size();
    const auto *p = reinterpret_cast<const uint8_t *>(in.data());
    size_t pos = 0;
    while (pos < in.size()) {
        kestrel::state_t ds = 0, es = 0;
        kestrel::Item items[2];
        kestrel::state_t states[2], area[kestrel::kDecodeAreaWords] = {};
        const kestrel::DecodeResult dr = from.decode_chunk(from, ds, p + pos, in.size() - pos, items, states, 2, area);
        EXPECT_TRUE(dr.nitems != 0 && !(items[0].end & kestrel::kItemPair)) << "taken but not a character at " << pos;
        if (dr.nitems == 0 || (items[0].end & kestrel::kItemPair)) break;
        int err;
        if (to->encode_chunk(*to, es, items, 1, o, end, nullptr, err) != 1) {
            ADD_FAILURE() << "taken but not written at " << pos;
            break;
        }
        pos += items[0].end & kestrel::kItemOffsetMask;
    }
    return std::string(reinterpret_cast<char *>(buf.data()), size_t(o - buf.data()));
}

struct Outcome {
    BlockStop why;
    size_t took;
    std::string out;
};

// FN over IN with ROOM bytes of output, both in buffers of exactly their
// size (so that a read or write past them shows under the sanitizers).
Outcome run(BlocksFn fn, const uint32_t *dense, const std::string &in, size_t room) {
    std::unique_ptr<uint8_t[]> src(new uint8_t[in.size() + 1]), dst(new uint8_t[room + 1]);
    std::memcpy(src.get(), in.data(), in.size());
    const uint8_t *p = src.get();
    uint8_t *o = dst.get();
    unsigned int *q = nullptr;
    const BlockStop why = fn(dense, p, src.get() + in.size(), o, dst.get() + room, q, nullptr);
    return {why, size_t(p - src.get()), std::string(reinterpret_cast<char *>(dst.get()), size_t(o - dst.get()))};
}

// The AVX-512 function where the processor runs it, else null.
BlocksFn wide() {
    return kestrel::block_level() == kestrel::BlockLevel::kAvx512
               ? kestrel::cjk::cjk_blocks(kestrel::BlockTarget::kUtf8, false)
               : nullptr;
}

// One run checked: within the room, the output of what it took as the
// codecs write it, where it stopped as the AVX-512 function; with room for
// all, text taken up to its first fault at FAULT_AT (whole where that is
// its size).
void expect_run(const Set &s, const std::string &in, size_t room, size_t fault_at, const std::string &label) {
    SCOPED_TRACE(label + " room " + std::to_string(room));
    const Outcome r = run(kestrel::cjk::cjk_blocks_avx2(kestrel::BlockTarget::kUtf8, false), s.dense, in, room);
    ASSERT_LE(r.took, in.size());
    ASSERT_LE(r.out.size(), room);
    ASSERT_EQ(r.out, general(*s.from, in.substr(0, r.took)));
    if (const BlocksFn fn = wide()) {
        const Outcome w = run(fn, s.dense, in, room);
        ASSERT_EQ(r.took, w.took);
        ASSERT_EQ(int(r.why), int(w.why));
    }
    if (room >= 4 * in.size() + 256) {
        ASSERT_EQ(r.took, fault_at);
        ASSERT_EQ(int(r.why), int(fault_at < in.size() ? BlockStop::kFault : BlockStop::kEnd));
    }
}

// Random text of SIZE bytes: ASCII bytes (the controls and 0 among them),
// and codes of the table of each length of UTF-8, in runs of one kind or
// mixed; now and then a run of ASCII long enough for a block of its own
// between blocks of codes.
std::string text(const Set &s, std::mt19937 &rng, size_t size) {
    std::string t;
    while (t.size() < size) {
        const unsigned kind = rng() % 5, run = rng() % 16 ? 1 + rng() % 12 : 64 + rng() % 80;
        for (unsigned i = 0; i < run && t.size() < size; i++) {
            const unsigned k = kind < 4 ? kind : rng() % 4;
            if (k == 0 || s.cells[k].empty() || t.size() + 1 == size)
                t += char(rng() % 4 ? 0x20 + rng() % 0x5F : rng() % 0x80);
            else
                t += Set::code(s.cells[k][rng() % s.cells[k].size()]);
        }
    }
    return t;
}

class CjkAvx2 : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!kestrel_test::avx2_blocks_run() || !kestrel::cjk::cjk_blocks_avx2(kestrel::BlockTarget::kUtf8, false))
            GTEST_SKIP() << "the processor lacks what the AVX2 block functions use";
    }
};

// The sets that the dense table serves; the first five must be among them.
TEST_F(CjkAvx2, TheSetsHaveDenseTables) {
    for (size_t i = 0; i < 5; i++) EXPECT_TRUE(Set(kSets[i]).dense) << kSets[i];
}

// Clean text, its end at every place in three blocks and its room cut at
// every place of the output: taken whole where there is room, else no more
// than fits, up to where the AVX-512 blocks stop.
TEST_F(CjkAvx2, TakeCleanTextToEveryEndAndRoom) {
    std::mt19937 rng(41);
    for (const char *name : kSets) {
        const Set s(name);
        if (!s.dense) continue;
        for (size_t size = 1; size < 200; size++) {
            const std::string in = text(s, rng, size);
            const std::string label = std::string(name) + " size " + std::to_string(in.size());
            ASSERT_NO_FATAL_FAILURE(expect_run(s, in, 4 * in.size() + 256, in.size(), label));
            for (size_t room : {size_t(rng() % (2 * in.size() + 1)), size_t(rng() % 300)})
                ASSERT_NO_FATAL_FAILURE(expect_run(s, in, room, in.size(), label));
        }
        const std::string in = text(s, rng, 400);
        for (size_t room = 0; room < 2 * in.size(); room += 1 + rng() % 3)
            ASSERT_NO_FATAL_FAILURE(expect_run(s, in, room, in.size(), std::string(name) + " long"));
    }
}

// Bytes that the table does not take put at every place of the first
// three blocks of clean text: missing codes, single bytes from 0x80 up, a
// lead before a byte that is no trail, a lead at the end of the input.
TEST_F(CjkAvx2, StopAtEachFaultWhereTheWideBlocksStop) {
    std::mt19937 rng(43);
    for (const char *name : kSets) {
        const Set s(name);
        if (!s.dense) continue;
        std::vector<std::string> odd;
        for (int i = 0; i < 6; i++) odd.push_back(Set::code(s.cells[0][rng() % s.cells[0].size()]));
        for (const char *b : {"\x80", "\xA1", "\xDF", "\xFF", "\x8E", "\x8F", "\x81\x0A", "\xA4\x20"}) {
            const unsigned lead = static_cast<unsigned char>(b[0]);
            const unsigned trail = b[1] ? static_cast<unsigned char>(b[1]) : 0u;
            // only those that the table lacks with what may follow them
            if (b[1] ? s.dense[(lead - 0x80) << 8 | trail] == kestrel::cjk::kDenseNone
                     : s.dense[(lead - 0x80) << 8 | 'a'] == kestrel::cjk::kDenseNone)
                odd.push_back(b[1] ? std::string(b) : std::string(b) + "a");
        }
        for (const std::string &bad : odd) {
            for (size_t at = 0; at < 200; at++) {
                const std::string in = text(s, rng, at) + bad + text(s, rng, 1 + rng() % 150);
                const std::string label = std::string(name) + " fault at " + std::to_string(at);
                ASSERT_NO_FATAL_FAILURE(expect_run(s, in, 4 * in.size() + 256, at, label));
                ASSERT_NO_FATAL_FAILURE(expect_run(s, in, rng() % (2 * in.size()), at, label));
            }
        }
        // a lead as the input's last byte
        for (size_t size = 1; size < 140; size++) {
            const std::string in = text(s, rng, size - 1) + char(0x80 + (s.cells[3][0] >> 8));
            ASSERT_NO_FATAL_FAILURE(expect_run(s, in, 4 * in.size() + 256, size - 1,
                                               std::string(name) + " lead last, size " + std::to_string(size)));
        }
    }
}

// A lead in a block's last byte, whether or not the table has the code it
// would make with itself as trail: the next block begins with it, in
// blocks that follow clean ones.
TEST_F(CjkAvx2, LeadInTheLastByteOfABlock) {
    std::mt19937 rng(47);
    for (const char *name : kSets) {
        const Set s(name);
        if (!s.dense) continue;
        for (unsigned lead = 0x81; lead < 0x100; lead++) {
            // a code with this lead, if the set has one
            unsigned trail = 0;
            for (unsigned t = 0x40; t < 0x100 && !trail; t++)
                if (s.dense[(lead - 0x80) << 8 | t] != kestrel::cjk::kDenseNone) trail = t;
            if (!trail) continue;
            for (size_t block = 0; block < 3; block++) {
                std::string in;
                while (in.size() < 64 * block + 63) in += char(0x20 + rng() % 0x5F);
                in.resize(64 * block + 63);
                in += char(lead);
                in += char(trail);
                in += text(s, rng, 1 + rng() % 100);
                ASSERT_NO_FATAL_FAILURE(expect_run(s, in, 4 * in.size() + 256, in.size(),
                                                   std::string(name) + " lead " + std::to_string(lead)));
                // and after codes, the lead at byte 63 of the block
                std::string dense_in = text(s, rng, 64 * block + 63);
                dense_in += char(lead);
                dense_in += char(trail);
                dense_in += text(s, rng, 70);
                ASSERT_NO_FATAL_FAILURE(expect_run(s, dense_in, 4 * dense_in.size() + 256, dense_in.size(),
                                                   std::string(name) + " codes, lead " + std::to_string(lead)));
            }
        }
    }
}

}  // namespace
