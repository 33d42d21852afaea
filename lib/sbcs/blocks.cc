// Single-byte sets in blocks of sixty-four bytes with AVX-512: the code
// points looked up 32 at a time by a two-table permute, UTF-8 made for 16 at
// a time in 32-bit lanes and packed together with a byte compress.
#define KESTREL_BLOCK_CODE
#include "blocks.h"

#include <cstddef>

#include "../block_vectors.h"

#include "sbcs.h"

namespace kestrel::sbcs {

#if defined(KESTREL_HAVE_BLOCKS)
namespace {

using namespace kestrel::blocks;

// The set's upper half in four registers of 32 code points.
struct Table {
    __m512i t[4];
};

// The code points of the 32 bytes W (as words), and the mask of those that
// the set lacks (kNone) or that are no scalar value.
KESTREL_AVX512 inline __m512i code_points(const Table &t, __m512i w, __mmask32 &faults) {
    // the permutes take the index's low six bits: bytes 0x80..0xBF from the
    // first two registers, 0xC0..0xFF from the other two
    const __m512i lo = _mm512_permutex2var_epi16(t.t[0], w, t.t[1]);
    const __m512i hi = _mm512_permutex2var_epi16(t.t[2], w, t.t[3]);
    __m512i v = _mm512_mask_blend_epi16(_mm512_test_epi16_mask(w, _mm512_set1_epi16(0x40)), lo, hi);
    v = _mm512_mask_blend_epi16(_mm512_test_epi16_mask(w, _mm512_set1_epi16(0x80)), w, v);
    faults = _mm512_cmpeq_epi16_mask(v, _mm512_set1_epi16(short(kNone))) |
             _mm512_cmpeq_epi16_mask(_mm512_and_si512(v, _mm512_set1_epi16(short(0xF800))),
                                     _mm512_set1_epi16(short(0xD800)));
    return v;
}

// W bytes a unit (1: UTF-8), big-endian when BIG; the code points also
// written to q when RECORD.
template <int W, bool Big, bool Record>
KESTREL_AVX512 BlockStop blocks(const void *table, const uint8_t *&pp, const uint8_t *pe, uint8_t *&oo,
                                uint8_t *end, unsigned int *&qq, unsigned int *qend) {
    const auto *upper = static_cast<const uint16_t *>(table);
    Table t;
    for (int i = 0; i < 4; i++) t.t[i] = _mm512_loadu_si512(upper + 32 * i);
    const uint8_t *p = pp;
    uint8_t *o = oo;
    unsigned int *q = qq;
    // UTF-8: four stores of 64 bytes, each after up to 48 written
    constexpr ptrdiff_t kRoom = W == 1 ? 3 * 48 + 64 : 64 * W;
    BlockStop why = BlockStop::kEnd;
    while (pe - p >= 64 && end - o >= kRoom) {
        if (Record && qend - q < 64) {
            why = BlockStop::kFull;
            break;
        }
        const __m512i b = _mm512_loadu_si512(p);
        if (_mm512_movepi8_mask(b) == 0) {
            // all ASCII
            if constexpr (Record) {
                why = BlockStop::kAscii;
                break;
            } else {
                put_ascii<W, Big>(o, b);
            }
            p += 64;
            o += 64 * W;
            continue;
        }
        __mmask32 f0, f1;
        const __m512i cp[2] = {code_points(t, words<0>(b), f0), code_points(t, words<1>(b), f1)};
        const uint64_t faults = uint64_t(f0) | uint64_t(f1) << 32;
        const unsigned len = unsigned(_tzcnt_u64(faults));
        // the code points in 32-bit lanes, 16 at a time, and which of them
        // come before the first fault
        const __m512i d[4] = {dwords<0>(cp[0]), dwords<1>(cp[0]), dwords<0>(cp[1]), dwords<1>(cp[1])};
        const uint64_t taken = _bzhi_u64(~uint64_t(0), len);
        if constexpr (W == 1) {
            for (int k = 0; k < 4; k++) o += put_utf8(o, d[k], __mmask16(taken >> (16 * k)));
        } else if constexpr (W == 2) {
            put(o, Big ? swap16(cp[0]) : cp[0]);
            put(o + 64, Big ? swap16(cp[1]) : cp[1]);
            o += 2 * len;
        } else {
            for (int k = 0; k < 4; k++) put(o + 64 * k, Big ? swap32(d[k]) : d[k]);
            o += 4 * len;
        }
        if constexpr (Record) {
            for (int k = 0; k < 4; k++) put(q + 16 * k, d[k]);
            q += len;
        }
        p += len;
        if (faults) {
            why = BlockStop::kFault;
            break;
        }
    }
    pp = p;
    oo = o;
    qq = q;
    return why;
}

template <bool Record>
BlocksFn pick(BlockTarget target) {
    switch (target) {
        case BlockTarget::kLatin1:
        case BlockTarget::kCodes: return nullptr;
        case BlockTarget::kUtf8: return blocks<1, false, Record>;
        case BlockTarget::kUtf16Big: return blocks<2, true, Record>;
        case BlockTarget::kUtf16Little: return blocks<2, false, Record>;
        case BlockTarget::kUtf32Big: return blocks<4, true, Record>;
        case BlockTarget::kUtf32Little: return blocks<4, false, Record>;
    }
    return nullptr;
}

}  // namespace

BlocksFn ascii_blocks(BlockTarget target, bool record) {
    if (!blocks_usable()) return nullptr;
    return record ? pick<true>(target) : pick<false>(target);
}

#else

BlocksFn ascii_blocks(BlockTarget, bool) { return nullptr; }

#endif

}  // namespace kestrel::sbcs
