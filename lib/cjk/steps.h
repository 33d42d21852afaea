// The fast steps and block functions of the East Asian multibyte sets
// for the fused pair loops (kernels/steps.h), from them and from UTF-8 to
// them, and the family's decoders and encoders that the loops' tables
// pair.
#ifndef KESTREL_CJK_STEPS_H
#define KESTREL_CJK_STEPS_H

#include <tuple>
#include <type_traits>

#include "../kernels/steps.h"
#include "../sbcs/codecs.h"
#include "../unicode/steps.h"
#include "cjk_blocks.h"
#include "codecs.h"

namespace kestrel::detail {

// Per first byte: a single byte's code point (kind kCjkSingle), or a lead
// byte of plane 0 whose row holds 16-bit cells, with the row's offset in
// kCells16 (kind kCjkLead); kind 0 for anything else.  Per second byte: 1
// + its cell's index in a row, 0 when it cannot follow a lead of plane 0.
constexpr uint32_t kCjkSingle = 1u << 24, kCjkLead = 2u << 24, kCjkPayload = (1u << 24) - 1;
struct CjkDecArea {
    uint32_t first[256];
    uint8_t second[256];
};

inline void cjk_prepare_dec(const cjk::Table &t, CjkDecArea &a) {
    const cjk::Plane &p = t.planes[0];
    for (unsigned b = 0; b < 256; b++) {
        const uint16_t v = t.single[b];
        uint32_t e = 0;
        if (v < cjk::kSinglePrefix) {
            e = kCjkSingle | v;
        } else if (v == cjk::kSingleLead && b >= p.lead_min && b <= p.lead_max) {
            const uint32_t row = p.rows[b - p.lead_min];
            if (row != cjk::kNoRow && !(row & cjk::kWideRow) && row <= kCjkPayload) e = kCjkLead | row;
        }
        a.first[b] = e;
        a.second[b] = b >= p.trail_min && cjk::trail_ok(p, uint8_t(b)) ? uint8_t(b - p.trail_min + 1) : 0;
    }
}

// A byte from 0x80 up is taken for a lead, a lower one for a single byte,
// so that the next unit's place depends on nothing but the byte; the table
// then confirms it (a single byte from 0x80 up, such as a half-width
// katakana of Shift_JIS, is left to the decoder).
template <class D>
struct CjkFastDec {
    static constexpr bool value = true;
    static constexpr size_t kArea = sizeof(CjkDecArea);
    static constexpr int kIn = 2, kUnit = 0;
    static void prepare(const Codec &c, void *area) {
        cjk_prepare_dec(cjk::table_of(c), *static_cast<CjkDecArea *>(area));
    }
    static int decode(const Codec &, const void *area, const uint8_t *s, ucs4_t &u, uint32_t &ok) {
        const auto &a = *static_cast<const CjkDecArea *>(area);
        const uint32_t b = s[0];
        const uint32_t two = b >> 7, m = opaque(0u - two);
        const uint32_t e = a.first[b], t = a.second[s[1]];
        const uint32_t trail = ne0(t);
        // the cell of `b s[1]`, or cell 0 for a single byte or a bad trail
        const uint32_t cell = cjk::kCells16[((e & kCjkPayload) + t - 1) & m & trail];
        u = pick(m, cell, e & 0xFFFF);
        ok = eq(e >> 24, 1 + two) & ((trail & ~eq(cell, cjk::kNoCell16)) | ~m);
        return int(1 + two);
    }
};
template <>
struct FastDec<cjk::MbDec<true>> : CjkFastDec<cjk::MbDec<true>> {};

// EUC-KR: A4 D4 may begin a make-up sequence, so the jamo row A4 is left to
// the decoder.
template <>
struct FastDec<cjk::EucKrDec> : CjkFastDec<cjk::EucKrDec> {
    static void prepare(const Codec &c, void *area) {
        CjkFastDec<cjk::EucKrDec>::prepare(c, area);
        static_cast<CjkDecArea *>(area)->first[cjk::kEucKrJamo] = 0;
    }
};

// GB 18030: every byte 81..FE is a lead of plane 0 unless a digit follows,
// which makes it a four-byte code; those are left to the decoder.
template <>
struct FastDec<cjk::Gb18030Dec> : CjkFastDec<cjk::Gb18030Dec> {
    static void prepare(const Codec &c, void *area) {
        const cjk::Table &t = *cjk::gb_of(c).table;
        auto &a = *static_cast<CjkDecArea *>(area);
        cjk_prepare_dec(t, a);
        for (unsigned b = 0x81; b <= 0xFE; b++)
            if ((a.first[b] >> 24) != 2) a.first[b] = 0;
        for (unsigned b = '0'; b <= '9'; b++) a.second[b] = 0;
    }
};

// East Asian to UTF-8, to a single-byte set or to an East Asian set (the
// same or another): each unit's bytes in the target, first byte lowest,
// with their count in the top byte (0 where the decoder's fast step would
// not take the unit, or the target writes it in more than three bytes or
// not at all), and above them its code point for the hooks: single bytes
// when the descriptor is opened, the row of a lead byte when a code of the
// row is first met.
constexpr unsigned kCjkRowCells = 192;  // trail indexes 0..191 (0: no trail)
struct CjkPairArea {
    CjkDecArea dec;
    uint8_t made[256];                       // the byte's row is made (every byte below 0x80)
    uint64_t out[128 * kCjkRowCells + 128];  // the rows of leads 80..FF, then bytes 00..7F
};

template <class D, class E>
struct CjkPair {
    static constexpr bool value = true;
    static constexpr size_t kArea = sizeof(CjkPairArea);
    static constexpr int kIn = 2, kOut = 4, kUnit = 0;
    static void prepare(const Codec &from, const Codec &to, void *area) {
        auto &a = *static_cast<CjkPairArea *>(area);
        FastDec<D>::prepare(from, &a.dec);
        for (unsigned b = 0; b < 256; b++)
            if (a.dec.second[b] >= kCjkRowCells) a.dec.second[b] = 0;
        for (unsigned b = 0; b < 0x80; b++) {
            const uint32_t e = a.dec.first[b];
            a.out[128 * kCjkRowCells + b] = e >> 24 == 1 ? entry(to, e & 0xFFFF) : 0;
            a.made[b] = 1;
        }
    }
    static uint64_t entry(const Codec &to, ucs4_t u) {
        const uint32_t bytes = target_entry<E>(to, u);
        return bytes == 0 ? 0 : uint64_t(u) << 32 | bytes;
    }
    __attribute__((noinline)) static void make_row(const Codec &to, CjkPairArea &a, unsigned b) {
        const uint32_t e = a.dec.first[b];
        uint64_t *row = a.out + (b - 0x80) * kCjkRowCells;
        if (e >> 24 == 2)
            for (unsigned t = 0; t < 256; t++) {
                const unsigned i = a.dec.second[t];
                if (i == 0) continue;
                const uint16_t cell = cjk::kCells16[(e & kCjkPayload) + i - 1];
                row[i] = cell == cjk::kNoCell16 ? 0 : entry(to, cell);
            }
        a.made[b] = 1;
    }
    static int step(const Codec &, const Codec &to, void *area, const uint8_t *s, uint8_t *o, ucs4_t &u, int &w,
                    uint32_t &ok) {
        auto &a = *static_cast<CjkPairArea *>(area);
        const uint32_t b = s[0], t = a.dec.second[s[1]];
        if (!a.made[b]) make_row(to, a, b);
        const uint32_t two = b >> 7, m = opaque(0u - two);
        const uint64_t e = a.out[pick(m, (b - 0x80) * kCjkRowCells + t, 128 * kCjkRowCells + b)];
        put32(o, uint32_t(e));
        w = int(uint32_t(e) >> 24);
        ok = uint32_t(e);
        u = ucs4_t(e >> 32);
        return int(1 + two);
    }
};

// To UTF-8, also the dense table of the pair's block function
// (cjk/cjk_blocks.h), made when blocks are first used.
struct CjkUtf8Area {
    CjkPairArea pair;
    uint32_t dense_made;
    uint32_t dense[cjk::kDenseCells];
};

template <class D>
struct CjkUtf8Pair : CjkPair<D, unicode::Utf8Enc> {
    static constexpr size_t kArea = sizeof(CjkUtf8Area);
    // The codes that the step takes from its tables, nothing else.
    static const uint32_t *dense(void *area) {
        auto &a = *static_cast<CjkUtf8Area *>(area);
        if (!a.dense_made) {
            const CjkDecArea &dec = a.pair.dec;
            for (unsigned lead = 0x80; lead < 0x100; lead++) {
                const uint32_t e = dec.first[lead];
                uint32_t *row = a.dense + (lead - 0x80) * 256;
                for (unsigned t = 0; t < 256; t++) {
                    const unsigned i = dec.second[t];
                    const uint16_t cell =
                        e >> 24 == 2 && i != 0 ? cjk::kCells16[(e & kCjkPayload) + i - 1] : cjk::kNoCell16;
                    row[t] = cell == cjk::kNoCell16 ? cjk::kDenseNone : cell;
                }
            }
            a.dense_made = 1;
        }
        return a.dense;
    }
};

#define KESTREL_CJK_PAIRS(D)                                                \
    template <>                                                             \
    struct FastPair<D, unicode::Utf8Enc> : CjkUtf8Pair<D> {};               \
    template <>                                                             \
    struct FastPair<D, sbcs::AsciiEnc> : CjkPair<D, sbcs::AsciiEnc> {};     \
    template <>                                                             \
    struct FastPair<D, sbcs::FullEnc> : CjkPair<D, sbcs::FullEnc> {};       \
    template <>                                                             \
    struct FastPair<D, cjk::MbEnc<true>> : CjkPair<D, cjk::MbEnc<true>> {}; \
    template <>                                                             \
    struct FastPair<D, cjk::Gb18030Enc> : CjkPair<D, cjk::Gb18030Enc> {};   \
    template <>                                                             \
    struct FastPair<D, cjk::EucKrEnc> : CjkPair<D, cjk::EucKrEnc> {};
KESTREL_CJK_PAIRS(cjk::MbDec<true>)
KESTREL_CJK_PAIRS(cjk::Gb18030Dec)
KESTREL_CJK_PAIRS(cjk::EucKrDec)
#undef KESTREL_CJK_PAIRS

// The bytes of each BMP code point that the encoder writes as one byte or
// as two of plane 0 with no prefix, first byte lowest, kNoCode for the
// others; filled in a page at a time when a code point of the page is
// first met.
// (simd/blocks.h: the UTF-8 block function to codes reads them too)
using CjkEncArea = PagedCodes;
constexpr unsigned kCjkEncPageBits = PagedCodes::kPageBits;
static_assert(cjk::kNoCode == kNoPagedCode);

template <class E>
struct CjkFastEnc {
    static constexpr bool value = true;
    static constexpr size_t kArea = sizeof(CjkEncArea);
    static constexpr int kOut = 2;
    static void prepare(const Codec &, void *) {}
    static const cjk::Table &table(const Codec &c) {
        if constexpr (std::is_same_v<E, cjk::Gb18030Enc>)
            return *cjk::gb_of(c).table;
        else
            return cjk::table_of(c);
    }
    __attribute__((noinline)) static void fill(const cjk::Table &t, CjkEncArea &a, unsigned page) {
        const ucs4_t first = page << kCjkEncPageBits;
        for (ucs4_t u = first; u < first + (1u << kCjkEncPageBits); u++) {
            const uint32_t c = cjk::table_encode(t, u);
            const bool plain = c != cjk::kNoCode32 && (c >> 16) == 0 && t.planes[0].prefix_len == 0 &&
                               (c < 0x100 || t.form != cjk::EncForm::kEucPlanes || (c & 0x80));
            // written as they go out: the first byte lowest
            a.code[u] = !plain ? cjk::kNoCode : c < 0x100 ? uint16_t(c) : uint16_t(c >> 8 | (c & 0xFF) << 8);
        }
        a.filled[page] = 1;
    }
    static int encode(const Codec &c, void *area, ucs4_t u, uint8_t *o, uint32_t &ok) {
        auto &a = *static_cast<CjkEncArea *>(area);
        const ucs4_t bmp = u & 0xFFFF;
        if (!a.filled[bmp >> kCjkEncPageBits]) fill(table(c), a, bmp >> kCjkEncPageBits);
        const uint32_t v = a.code[bmp];
        o[0] = uint8_t(v);
        o[1] = uint8_t(v >> 8);
        ok = ~eq(v, cjk::kNoCode) & eq(u >> 16, 0);
        return int(1 + (v > 0xFF));
    }
};
template <>
struct FastEnc<cjk::MbEnc<true>> : CjkFastEnc<cjk::MbEnc<true>> {};
template <>
struct FastEnc<cjk::Gb18030Enc> : CjkFastEnc<cjk::Gb18030Enc> {};
template <>
struct FastEnc<cjk::EucKrEnc> : CjkFastEnc<cjk::EucKrEnc> {};

// Block functions -------------------------------------------------------------

// UTF-8 to the East Asian sets, through their encoders' fast tables.
template <class E>
struct Blocks<unicode::Utf8Dec, E, std::enable_if_t<std::is_base_of_v<CjkFastEnc<E>, FastEnc<E>>>> {
    static constexpr bool value = true;
    static BlocksFn get(const void *, bool record) { return unicode::utf8_blocks(BlockTarget::kCodes, record); }
    // the encoder's tables, first in the area (the decoder's step has none)
    static const void *table(const Codec &, void *area) {
        static_assert(Step<unicode::Utf8Dec, E>::kEncAt == 0);
        return area;
    }
};

// The East Asian sets to UTF-8.
template <class D>
struct Blocks<D, unicode::Utf8Enc, std::enable_if_t<std::is_base_of_v<CjkUtf8Pair<D>, FastPair<D, unicode::Utf8Enc>>>> {
    static constexpr bool value = true;
    static BlocksFn get(const void *, bool record) { return cjk::cjk_blocks(BlockTarget::kUtf8, record); }
    static const void *table(const Codec &, void *area) { return CjkUtf8Pair<D>::dense(area); }
};

// The family's decoders and encoders that the loops' tables pair.
using CjkDecoders = std::tuple<cjk::MbDec<true>, cjk::Gb18030Dec, cjk::EucKrDec>;
using CjkEncoders = std::tuple<cjk::MbEnc<true>, cjk::Gb18030Enc, cjk::EucKrEnc>;

}  // namespace kestrel::detail

#endif  // KESTREL_CJK_STEPS_H
