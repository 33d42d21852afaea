// The AVX2 block function from UTF-8 to the codes of a PagedCodes table
// (unicode/utf8_blocks.h, BlockTarget::kCodes), called directly whatever
// level the library runs at.  Its tables are made here from the East Asian
// encoders, with pages left unfilled and codes that blocks do not write,
// so that text of every character class meets each way a block ends: it
// writes the codes of exactly the characters before the first one that is
// ill-formed, of four bytes, without a code or of a page not yet filled
// (ASCII as it is, whatever its page), the bytes the encoders write for
// them, and stores nothing past the room's end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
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
using kestrel::kNoPagedCode;
using kestrel::PagedCodes;
using kestrel_test::utf8_of;

const char *const kSets[] = {"SHIFT_JIS", "EUC-JP", "GB18030", "BIG5", "EUC-KR"};
constexpr unsigned kPages = 0x10000 >> PagedCodes::kPageBits;

// The code of every BMP code point in set TO as the table holds it: the
// one or two bytes that its encoder writes, first lowest; kNoPagedCode
// where it writes none or more (surrogates included).
const std::vector<uint16_t> &codes_of(const char *name) {
    static std::map<std::string, std::vector<uint16_t>> known;
    auto it = known.find(name);
    if (it != known.end()) return it->second;
    const Codec *to = kestrel::find_codec(name);
    std::vector<uint16_t> codes(0x10000, kNoPagedCode);
    for (unsigned u = 0; u < 0x10000; u++) {
        if (u >= 0xD800 && u < 0xE000) continue;
        kestrel::state_t es = 0;
        const kestrel::Item item{u, 1};
        uint8_t buf[16];
        uint8_t *o = buf;
        int err = 0;
        if (to->encode_chunk(*to, es, &item, 1, o, buf + sizeof buf, nullptr, err) != 1) continue;
        if (o - buf == 1) codes[u] = buf[0];
        if (o - buf == 2) codes[u] = uint16_t(buf[0] | buf[1] << 8);
    }
    return known.emplace(name, std::move(codes)).first->second;
}

// A table for set NAME with the pages marked in FILLED filled, the others
// zeroed as a new table's are.
std::unique_ptr<PagedCodes, void (*)(void *)> table_of(const char *name, const std::vector<bool> &filled) {
    std::unique_ptr<PagedCodes, void (*)(void *)> t(static_cast<PagedCodes *>(std::calloc(1, sizeof(PagedCodes))),
                                                    std::free);
    const std::vector<uint16_t> &codes = codes_of(name);
    for (unsigned page = 0; page < kPages; page++) {
        if (!filled[page]) continue;
        t->filled[page] = 1;
        for (unsigned u = page << PagedCodes::kPageBits; u < (page + 1) << PagedCodes::kPageBits; u++)
            t->code[u] = codes[u];
    }
    return t;
}

// What the block function must do with room for everything: the codes of
// the characters up to the first it does not take, and where each of
// those begins and its code's bytes end.
struct Reference {
    size_t consumed = 0;
    std::string out;
    std::vector<std::pair<size_t, size_t>> at;  // (input, output) before each character taken
    bool malformed = false;                     // whether it ends at bytes that do not decode
};

Reference reference(const Codec &from, const PagedCodes &t, const std::string &in) {
    Reference r;
    const auto *p = reinterpret_cast<const uint8_t *>(in.data());
    while (r.consumed < in.size()) {
        kestrel::state_t ds = 0;
        kestrel::Item items[2];
        kestrel::state_t states[2], area[kestrel::kDecodeAreaWords] = {};
        const kestrel::DecodeResult dr =
            from.decode_chunk(from, ds, p + r.consumed, in.size() - r.consumed, items, states, 2, area);
        if (dr.nitems == 0 || (items[0].end & kestrel::kItemPair)) {
            r.malformed = true;
            break;
        }
        const unsigned u = items[0].uc;
        if (u >= 0x10000) break;
        const uint16_t code = u < 0x80 ? uint16_t(u) : t.code[u];
        if (u >= 0x80 && (code == 0 || code == kNoPagedCode)) break;
        r.at.emplace_back(r.consumed, r.out.size());
        r.out += char(code & 0xFF);
        if (code > 0xFF) r.out += char(code >> 8);
        r.consumed += items[0].end & kestrel::kItemOffsetMask;
    }
    r.at.emplace_back(r.consumed, r.out.size());
    return r;
}

// The classes of characters: ASCII, two and three bytes with codes in the
// set, and the ones that end a block.
enum class Kind { kAscii, kTwo, kThree, kLacking, kFour, kMalformed };

// Text of the kinds in MIX (picked at random, weighted by how often each
// appears) in set NAME, at least BYTES long.
std::string text(std::mt19937 &rng, const char *name, const std::vector<Kind> &mix, size_t bytes) {
    static const char *const kMalformed[] = {
        "\x80",         "\xC0\xAF", "\xC3",         "\xE0\x80\x80", "\xED\xA0\x80",    "\xE4\xB8",
        "\xF5\x80\x80", "\xFF",     "\xF0\x9F\x98", "\xC3\xA9\xA9", "\xF4\x90\x80\x80"};
    // the edges of the lengths, and ranges where these sets have codes
    static const unsigned kRanges[][2] = {{0x80, 0x800},    {0x391, 0x3CA},   {0x401, 0x452},
                                          {0x2010, 0x2312}, {0x3000, 0x3100}, {0x4E00, 0xA000},
                                          {0xAC00, 0xD7A4}, {0xFF01, 0xFFE6}, {0x800, 0x10000}};
    const std::vector<uint16_t> &codes = codes_of(name);
    std::string t;
    while (t.size() < bytes) {
        const Kind k = mix[rng() % mix.size()];
        if (k == Kind::kAscii) {
            t += char(rng() % 8 ? 0x20 + rng() % 0x5F : rng() % 0x80);
        } else if (k == Kind::kFour) {
            t += utf8_of(0x10000 + rng() % 0x100000);
        } else if (k == Kind::kMalformed) {
            t += kMalformed[rng() % (sizeof kMalformed / sizeof kMalformed[0])];
        } else {
            // a code point of the wanted length, with a code or (kLacking)
            // without one
            for (;;) {
                const auto &r = kRanges[k == Kind::kTwo ? rng() % 3 : 3 + rng() % 6];
                const unsigned u = r[0] + rng() % (r[1] - r[0]);
                if (k == Kind::kTwo && u >= 0x800) continue;
                if (k == Kind::kThree && u < 0x800) continue;
                if (u >= 0xD800 && u < 0xE000) continue;
                if ((codes[u] == kNoPagedCode) != (k == Kind::kLacking)) continue;
                t += utf8_of(u);
                break;
            }
        }
    }
    return t;
}

class Utf8CodesAvx2 : public testing::Test {
  protected:
    void SetUp() override {
        if (!kestrel_test::avx2_blocks_run()) GTEST_SKIP() << "the processor lacks what the AVX2 block functions use";
        from_ = kestrel::find_codec("UTF-8");
        ASSERT_TRUE(from_);
        fn_ = kestrel::unicode::utf8_blocks_avx2(BlockTarget::kCodes, false);
        ASSERT_TRUE(fn_);
    }

    // The block function on IN with table T (of set NAME) and ROOM bytes
    // of room: it stops at a character of the reference, and no later than
    // the reference; at the same one when it says kFault with room for a
    // block left (or, before bytes that do not decode, at the one before,
    // as the checks of a block may); having taken all of IN, or filled the room, when it says
    // kEnd; what it wrote is the reference's and the encoder's for what it
    // took; no byte past the room is stored.
    void expect_as_reference(const char *name, const PagedCodes &t, const std::string &in, size_t room) {
        SCOPED_TRACE(std::string(name) + " room " + std::to_string(room) + " input " + testing::PrintToString(in));
        constexpr size_t kGuard = 256;
        std::vector<uint8_t> buf(room + kGuard, 0xA5);
        // (the input copied where a read past its end would be seen)
        std::vector<uint8_t> src(in.begin(), in.end());
        const uint8_t *p = src.data(), *pe = src.data() + src.size();
        uint8_t *o = buf.data(), *const end = buf.data() + room;
        unsigned int *q = nullptr;
        const BlockStop why = fn_(&t, p, pe, o, end, q, nullptr);
        ASSERT_TRUE(why == BlockStop::kEnd || why == BlockStop::kFault);
        ASSERT_GE(p, src.data());
        ASSERT_LE(p, pe);
        ASSERT_GE(o, buf.data());
        ASSERT_LE(o, end);
        for (size_t i = room; i < buf.size(); i++) ASSERT_EQ(buf[i], 0xA5) << "stored past the room at " << i - room;
        const size_t taken = size_t(p - src.data());
        const std::string wrote(reinterpret_cast<const char *>(buf.data()), size_t(o - buf.data()));
        const Reference want = reference(*from_, t, in);
        size_t k = 0;
        while (k < want.at.size() && want.at[k].first < taken) k++;
        ASSERT_TRUE(k < want.at.size() && want.at[k].first == taken)
            << "took " << taken << ", the reference " << want.consumed;
        ASSERT_EQ(wrote, want.out.substr(0, want.at[k].second));
        if (why == BlockStop::kEnd) {
            ASSERT_TRUE(taken == in.size() || o == end) << "took " << taken << " with room left";
        } else if (end - o >= 128) {
            ASSERT_TRUE(taken == want.consumed || (want.malformed && k + 2 == want.at.size()))
                << "took " << taken << ", the reference " << want.consumed;
        }
        // (the encoder writes the same for what was taken)
        const Codec *to = kestrel::find_codec(name);
        std::vector<uint8_t> enc(2 * taken + 8);
        const uint8_t *ip = src.data();
        uint8_t *eo = enc.data();
        size_t pos = 0;
        while (pos < taken) {
            kestrel::state_t ds = 0, es = 0;
            kestrel::Item items[2];
            kestrel::state_t states[2], area[kestrel::kDecodeAreaWords] = {};
            const kestrel::DecodeResult dr =
                from_->decode_chunk(*from_, ds, ip + pos, taken - pos, items, states, 2, area);
            ASSERT_GE(dr.nitems, 1u);
            int err = 0;
            ASSERT_EQ(to->encode_chunk(*to, es, items, 1, eo, enc.data() + enc.size(), nullptr, err), 1u);
            pos += items[0].end & kestrel::kItemOffsetMask;
        }
        ASSERT_EQ(wrote, std::string(reinterpret_cast<const char *>(enc.data()), size_t(eo - enc.data())));
    }

    const Codec *from_ = nullptr;
    kestrel::BlocksFn fn_ = nullptr;
};

const std::vector<Kind> kClean[] = {{Kind::kThree},
                                    {Kind::kTwo},
                                    {Kind::kAscii, Kind::kThree, Kind::kThree},
                                    {Kind::kAscii, Kind::kAscii, Kind::kAscii, Kind::kAscii, Kind::kAscii, Kind::kAscii,
                                     Kind::kAscii, Kind::kTwo, Kind::kThree},
                                    {Kind::kAscii, Kind::kTwo, Kind::kThree}};

// Text of characters with codes, of each mix, cut at every length up to
// three blocks and more, with every page filled: taken whole, through the
// last bytes of fewer than 64 too.
TEST_F(Utf8CodesAvx2, TakeTextWithCodesWholeAtEveryLength) {
    std::mt19937 rng(61);
    for (const char *name : kSets) {
        const auto t = table_of(name, std::vector<bool>(kPages, true));
        for (const auto &mix : kClean) {
            const std::string all = text(rng, name, mix, 220);
            for (size_t n = 0; n <= all.size(); n++) {
                // (whole characters only)
                if (n < all.size() && (uint8_t(all[n]) & 0xC0) == 0x80) continue;
                ASSERT_NO_FATAL_FAILURE(expect_as_reference(name, *t, all.substr(0, n), n + 8));
            }
        }
    }
}

// One character that ends a block (without a code, of a page not filled,
// of four bytes, ill-formed) at every place through the first three
// blocks, four or more ASCII bytes right before it now and then (a block
// then begins after them); room for all, and room that ends anywhere.
TEST_F(Utf8CodesAvx2, StopAtEachCharacterNotTaken) {
    std::mt19937 rng(67);
    for (const char *name : kSets) {
        // every page filled but those of U+3000..U+303F and U+00C0..U+00FF,
        // whose characters stand for the pages not filled yet
        std::vector<bool> filled(kPages, true);
        filled[0x3000 >> PagedCodes::kPageBits] = filled[0xC0 >> PagedCodes::kPageBits] = false;
        const auto t = table_of(name, filled);
        const std::vector<uint16_t> &codes = codes_of(name);
        std::vector<std::string> odd;
        for (unsigned u : {0x3001u, 0x3002u, 0x300Cu, 0xD7u, 0xE9u, 0xF7u, 0xFCu})
            if (codes[u] != kNoPagedCode) odd.push_back(utf8_of(u));
        ASSERT_FALSE(odd.empty());
        for (int i = 0; i < 3; i++) odd.push_back(text(rng, name, {Kind::kLacking}, 1));
        odd.push_back(text(rng, name, {Kind::kFour}, 1));
        odd.push_back(text(rng, name, {Kind::kMalformed}, 1));
        for (size_t at = 0; at < 200; at++) {
            const auto &mix = kClean[rng() % (sizeof kClean / sizeof kClean[0])];
            std::string in = text(rng, name, mix, at);
            if (rng() % 4 == 0) in += "abcde";
            in += odd[at % odd.size()];
            in += text(rng, name, mix, rng() % 3 ? 100 : rng() % 8);
            ASSERT_NO_FATAL_FAILURE(expect_as_reference(name, *t, in, in.size() + 200));
            ASSERT_NO_FATAL_FAILURE(expect_as_reference(name, *t, in, rng() % (in.size() + 1)));
        }
    }
}

// Text of every class at random, with tables of which about half the
// pages are filled (the ASCII ones too, which a block writes whatever
// their entries): blocks that mix what they take with what they do not.
TEST_F(Utf8CodesAvx2, MixedTextWithPagesFilledAtRandom) {
    static const std::vector<Kind> kAll = {Kind::kAscii,   Kind::kAscii, Kind::kAscii,    Kind::kTwo,
                                           Kind::kThree,   Kind::kThree, Kind::kThree,    Kind::kThree,
                                           Kind::kLacking, Kind::kFour,  Kind::kMalformed};
    std::mt19937 rng(71);
    for (const char *name : kSets) {
        for (int round = 0; round < 40; round++) {
            std::vector<bool> filled(kPages);
            for (unsigned page = 0; page < kPages; page++) filled[page] = rng() % 2;
            const auto t = table_of(name, filled);
            for (int i = 0; i < 20; i++) {
                // (of characters with codes mostly, so that blocks go on)
                const std::string in = text(rng, name, rng() % 4 ? kClean[2] : kAll, 64 + rng() % 400);
                ASSERT_NO_FATAL_FAILURE(expect_as_reference(name, *t, in, in.size() + 200));
                ASSERT_NO_FATAL_FAILURE(expect_as_reference(name, *t, in, rng() % (in.size() + 1)));
            }
        }
    }
}

// Every room from none to more than two blocks' output: a block whose
// output would not fit is made in a scratch buffer, of which only what
// fits is written.
TEST_F(Utf8CodesAvx2, WriteNoMoreThanTheRoom) {
    std::mt19937 rng(73);
    for (const char *name : kSets) {
        const auto t = table_of(name, std::vector<bool>(kPages, true));
        for (const auto &mix : kClean) {
            const std::string in = text(rng, name, mix, 200);
            for (size_t room = 0; room <= 2 * 64 + 16; room++)
                ASSERT_NO_FATAL_FAILURE(expect_as_reference(name, *t, in, room));
        }
    }
}

}  // namespace
