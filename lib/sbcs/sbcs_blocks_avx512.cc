// Single-byte sets in blocks of sixty-four bytes with AVX-512: the code
// points looked up 32 at a time by a two-table permute, UTF-8 made for 16 at
// a time in 32-bit lanes and packed together with a byte compress.  To
// UTF-8, the characters of two bytes are looked up as their UTF-8 bytes
// directly, all sixty-four at once.
#include "sbcs_blocks.h"

#include <cstddef>

#include "../simd/vectors_avx512.h"

#include "sbcs.h"

namespace kestrel::sbcs {

#if defined(KESTREL_HAVE_BLOCKS)
namespace {

using namespace kestrel::blocks;

// The order of a block's bytes in which unpacking two vectors by their
// 16-byte lanes pairs bytes 0..31, then 32..63, in order (see two_bytes).
// (lane k: bytes 8k..8k+7, then 32+8k..32+8k+7)
constexpr Indices<uint8_t> kUnpackOrder =
    indices<uint8_t>([](int i) { return (i % 16 < 8 ? 0 : 32 - 8) + 8 * (i / 16) + i % 16; });

// Converter (simd/vectors_avx512.h) from the set to units of W bytes (1: UTF-8),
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
    static constexpr bool kWhole = true;

    KESTREL_AVX512 explicit FromSet(const void *table) {
        const auto *upper = static_cast<const uint16_t *>(table);
        for (int i = 0; i < 4; i++) t_[i] = _mm512_loadu_si512(upper + 32 * i);
        if constexpr (W == 1) {
            // each upper byte's UTF-8 as a lead and a trail byte, the lead
            // 0xFF where it is not two bytes (none, one or three)
            __m256i lead[4], trail[4];
            for (int i = 0; i < 4; i++) {
                const __m512i cp = t_[i];
                const __mmask32 two = _mm512_cmpge_epu16_mask(cp, _mm512_set1_epi16(0x80)) &
                                      _mm512_cmplt_epu16_mask(cp, _mm512_set1_epi16(0x800));
                lead[i] = _mm512_cvtepi16_epi8(_mm512_mask_blend_epi16(
                    two, _mm512_set1_epi16(0xFF), _mm512_or_si512(_mm512_srli_epi16(cp, 6), _mm512_set1_epi16(0xC0))));
                trail[i] = _mm512_cvtepi16_epi8(
                    _mm512_or_si512(_mm512_and_si512(cp, _mm512_set1_epi16(0x3F)), _mm512_set1_epi16(0x80)));
            }
            for (int h = 0; h < 2; h++) {
                lead_[h] = _mm512_inserti64x4(_mm512_castsi256_si512(lead[2 * h]), lead[2 * h + 1], 1);
                trail_[h] = _mm512_inserti64x4(_mm512_castsi256_si512(trail[2 * h]), trail[2 * h + 1], 1);
            }
        }
    }
    template <bool Record>
    KESTREL_AVX512 bool ascii(__m512i b) const {
        return _mm512_movepi8_mask(b) == 0;
    }
    KESTREL_AVX512 void put_ascii(uint8_t *o, __m512i b) const { blocks::put_ascii<W, Big>(o, b); }

    template <bool Record>
    KESTREL_AVX512 unsigned convert(__m512i b, const uint8_t *src, uint8_t *&o, unsigned int *&q, bool &fault,
                                    unsigned limit) const {
        (void)src;
        if constexpr (W == 1 && !Record) {
            if (limit == 64 && two_bytes(b, o)) return 64;
        }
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
    // Writes the UTF-8 of block B at o when all its bytes are ASCII or
    // characters of two bytes; false (nothing written) otherwise.
    KESTREL_AVX512 bool two_bytes(__m512i b, uint8_t *&o) const {
        // the bytes in an order in which the two unpacks below give the
        // pairs of bytes 0..31 and 32..63 in order: each 16-byte lane K
        // holds bytes 8K..8K+7, then 32+8K..32+8K+7
        const __m512i v = _mm512_permutexvar_epi8(_mm512_load_si512(kUnpackOrder.index), b);
        const __mmask64 high = _mm512_movepi8_mask(v);
        // (a permute of two tables takes the index's low seven bits: an
        // upper byte's place in the upper half)
        const __m512i lead = _mm512_mask2_permutex2var_epi8(lead_[0], v, high, lead_[1]);
        const __m512i trail = _mm512_maskz_permutex2var_epi8(high, trail_[0], v, trail_[1]);
        if (_mm512_mask_cmpeq_epi8_mask(high, lead, _mm512_set1_epi8(char(0xFF))) != 0) return false;
        const uint64_t upper = _mm512_movepi8_mask(b);
        const __m512i pairs[2] = {_mm512_unpacklo_epi8(lead, trail), _mm512_unpackhi_epi8(lead, trail)};
        for (int h = 0; h < 2; h++) {
            // each pair's first byte, and its second after a lead
            const uint64_t keep = 0x5555555555555555ull | _pdep_u64(upper >> (32 * h), 0xAAAAAAAAAAAAAAAAull);
            put(o, _mm512_maskz_compress_epi8(keep, pairs[h]));
            o += _mm_popcnt_u64(keep);
        }
        return true;
    }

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
    // (to UTF-8: the lead and trail bytes of 0x80..0xBF, then 0xC0..0xFF)
    __m512i lead_[2], trail_[2];
};

}  // namespace

BlocksFn sbcs_blocks_avx512(BlockTarget target, bool record) { return unicode_forms<FromSet>(target, record); }

#else

BlocksFn sbcs_blocks_avx512(BlockTarget, bool) { return nullptr; }

#endif

}  // namespace kestrel::sbcs
