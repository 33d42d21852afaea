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

// Converter (block_vectors.h) from the set to units of W bytes (1: UTF-8),
// big-endian when BIG; its table is the set's upper half, kept in four
// registers of 32 code points.
template <int W, bool Big>
class FromSet {
  public:
    // UTF-8: four stores of 64 bytes, each after up to 48 written
    static constexpr ptrdiff_t kRoom = W == 1 ? 3 * 48 + 64 : 64 * W;
    static constexpr ptrdiff_t kMostOut = W == 1 ? 3 : W;
    static constexpr ptrdiff_t kSlots = 64;
    static constexpr int kAsciiOut = 64 * W;
    static constexpr bool kAsciiPrefix = false;

    KESTREL_AVX512 explicit FromSet(const void *table) {
        const auto *upper = static_cast<const uint16_t *>(table);
        for (int i = 0; i < 4; i++) t_[i] = _mm512_loadu_si512(upper + 32 * i);
    }
    template <bool Record>
    KESTREL_AVX512 bool ascii(__m512i b) const { return _mm512_movepi8_mask(b) == 0; }
    KESTREL_AVX512 void put_ascii(uint8_t *o, __m512i b) const { blocks::put_ascii<W, Big>(o, b); }

    template <bool Record>
    KESTREL_AVX512 unsigned convert(__m512i b, const uint8_t *src, uint8_t *&o, unsigned int *&q, bool &fault,
                                    unsigned limit) const {
        (void)src;
        __mmask32 f0, f1;
        const __m512i cp[2] = {code_points(words<0>(b), f0), code_points(words<1>(b), f1)};
        const uint64_t faults = uint64_t(f0) | uint64_t(f1) << 32;
        unsigned len = unsigned(_tzcnt_u64(faults));
        len = len < limit ? len : limit;
        // the code points in 32-bit lanes, 16 at a time, and which of them
        // come before the first fault
        const __m512i d[4] = {dwords<0>(cp[0]), dwords<1>(cp[0]), dwords<0>(cp[1]), dwords<1>(cp[1])};
        const uint64_t taken = _bzhi_u64(~uint64_t(0), len);
        if constexpr (W == 1) {
            // (most sets have nothing from U+0800 up in most of their text)
            if ((_mm512_cmpge_epu16_mask(cp[0], _mm512_set1_epi16(0x800)) |
                 _mm512_cmpge_epu16_mask(cp[1], _mm512_set1_epi16(0x800))) == 0) {
                o += put_utf8_words(o, cp[0], __mmask32(taken));
                o += put_utf8_words(o, cp[1], __mmask32(taken >> 32));
            } else {
                for (int k = 0; k < 4; k++) o += put_utf8(o, d[k], __mmask16(taken >> (16 * k)));
            }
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
        fault = faults != 0;
        return len;
    }

  private:
    // The code points of the 32 bytes W (as words), and the mask of those
    // that the set lacks (kNone) or that are no scalar value.
    KESTREL_AVX512 __m512i code_points(__m512i w, __mmask32 &faults) const {
        // the permutes take the index's low six bits: bytes 0x80..0xBF from
        // the first two registers, 0xC0..0xFF from the other two
        const __m512i lo = _mm512_permutex2var_epi16(t_[0], w, t_[1]);
        const __m512i hi = _mm512_permutex2var_epi16(t_[2], w, t_[3]);
        __m512i v = _mm512_mask_blend_epi16(_mm512_test_epi16_mask(w, _mm512_set1_epi16(0x40)), lo, hi);
        v = _mm512_mask_blend_epi16(_mm512_test_epi16_mask(w, _mm512_set1_epi16(0x80)), w, v);
        faults = _mm512_cmpeq_epi16_mask(v, _mm512_set1_epi16(short(kNone))) |
                 _mm512_cmpeq_epi16_mask(_mm512_and_si512(v, _mm512_set1_epi16(short(0xF800))),
                                         _mm512_set1_epi16(short(0xD800)));
        return v;
    }

    __m512i t_[4];
};

}  // namespace

BlocksFn ascii_blocks(BlockTarget target, bool record) {
    if (!blocks_usable()) return nullptr;
    return unicode_forms<FromSet>(target, record);
}

#else

BlocksFn ascii_blocks(BlockTarget, bool) { return nullptr; }

#endif

}  // namespace kestrel::sbcs
