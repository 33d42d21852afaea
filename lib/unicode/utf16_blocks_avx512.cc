// UTF-16 in blocks of sixty-four bytes with AVX-512: the surrogates checked
// on 32-bit masks, a pair's code point made at its high half from the unit
// after it, UTF-8 made in 32-bit lanes and packed with a byte compress.
#include "utf16_blocks.h"

#include <cstddef>

#include "../simd/vectors_avx512.h"

namespace kestrel::unicode {

#if defined(KESTREL_HAVE_BLOCKS)
namespace {

using namespace kestrel::blocks;

// Each unit's index plus one (the last one's own).
constexpr Indices<uint16_t> kNextUnit = indices<uint16_t>([](int i) { return i < 31 ? i + 1 : 31; });

// The continuation byte of bits SHIFT..SHIFT+5 of each lane of D.
KESTREL_AVX512 inline __m512i continuation(__m512i d, int shift) {
    return _mm512_or_si512(_mm512_and_si512(_mm512_srl_epi32(d, _mm_cvtsi32_si128(shift)), _mm512_set1_epi32(0x3F)),
                           _mm512_set1_epi32(0x80));
}

// UTF-8 of the 16 code points D (any scalar value), each in its 32-bit
// lane, first byte lowest.
KESTREL_AVX512 inline __m512i utf8_of_any(__m512i d) {
    const __m512i four = _mm512_or_si512(
        _mm512_or_si512(_mm512_or_si512(_mm512_srli_epi32(d, 18), _mm512_set1_epi32(0xF0)),
                        _mm512_slli_epi32(continuation(d, 12), 8)),
        _mm512_or_si512(_mm512_slli_epi32(continuation(d, 6), 16), _mm512_slli_epi32(continuation(d, 0), 24)));
    return _mm512_mask_blend_epi32(_mm512_cmpge_epu32_mask(d, _mm512_set1_epi32(0x10000)), utf8_of(d), four);
}

// Converter (simd/vectors_avx512.h) from UTF-16, big-endian when BIG, to UTF-8.
template <bool Big>
class ToUtf8 {
  public:
    // two stores of 64 bytes, the first after up to 48 written
    static constexpr ptrdiff_t kRoom = 48 + 64;
    static constexpr ptrdiff_t kMostOut = 2;  // (three bytes for a unit of two)
    static constexpr ptrdiff_t kSlots = 32;
    static constexpr int kAsciiOut = 32;
    static constexpr bool kAsciiPrefix = false;
    static constexpr bool kWhole = false;

    KESTREL_AVX512 explicit ToUtf8(const void *) : next_(_mm512_load_si512(kNextUnit.index)) {}
    template <bool Record>
    KESTREL_AVX512 bool ascii(__m512i b) const {
        return _mm512_cmpge_epu16_mask(units(b), _mm512_set1_epi16(0x80)) == 0;
    }
    KESTREL_AVX512 void put_ascii(uint8_t *o, __m512i b) const {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), _mm512_cvtepi16_epi8(units(b)));
    }

    template <bool Record>
    KESTREL_AVX512 unsigned convert(__m512i b, const uint8_t *src, uint8_t *&o, unsigned int *&q, bool &fault,
                                    unsigned limit) const {
        (void)src;
        const __m512i u = units(b);
        const __m512i top = _mm512_and_si512(u, _mm512_set1_epi16(short(0xFC00)));
        // Only the whole units before LIMIT count: past it a unit is its
        // bytes there with the others read as 0, which in big-endian order
        // can look like the low surrogate that the high one before it wants.
        const unsigned whole = limit / 2;
        const uint32_t present = _bzhi_u32(~0u, whole), last = whole ? 1u << (whole - 1) : 0;
        const uint32_t high = _mm512_mask_cmpeq_epi16_mask(present, top, _mm512_set1_epi16(short(0xD800)));
        const uint32_t low = _mm512_mask_cmpeq_epi16_mask(present, top, _mm512_set1_epi16(short(0xDC00)));
        // a high surrogate with no low one after it, a low one with no high
        // one before it; a high one in the last unit waits for more input
        const uint32_t lone = (high & ~(low >> 1) & ~last) | (low & ~(high << 1));
        unsigned len = unsigned(_tzcnt_u32(lone | (high & last)));
        len = len < whole ? len : whole;
        const uint32_t chars = _bzhi_u32(~low, len);
        if (_mm512_cmpge_epu16_mask(u, _mm512_set1_epi16(0x800)) == 0) {
            // all below U+0800 (so no surrogates): two bytes each at most,
            // in 16-bit words
            o += put_utf8_words(o, u, chars);
            if constexpr (Record) record_words(q, _mm512_maskz_compress_epi16(chars, u), chars);
            fault = false;
            return 2 * len;
        }
        const __m512i after = _mm512_permutexvar_epi16(next_, u);
        for (int h = 0; h < 2; h++) {
            const __mmask16 ch = __mmask16(chars >> (16 * h)), hh = __mmask16(high >> (16 * h));
            const __m512i d = h ? dwords<1>(u) : dwords<0>(u);
            const __m512i d2 = h ? dwords<1>(after) : dwords<0>(after);
            // (high - 0xD800) << 10 + (low - 0xDC00) + 0x10000
            const __m512i pair = _mm512_add_epi32(_mm512_add_epi32(_mm512_slli_epi32(d, 10), d2),
                                                  _mm512_set1_epi32(0x10000 - (0xD800 << 10) - 0xDC00));
            const __m512i cp = _mm512_mask_blend_epi32(hh, d, pair);
            o += put_bytes(o, utf8_of_any(cp), ch);
            if constexpr (Record) {
                put(q, _mm512_maskz_compress_epi32(ch, cp));
                q += __builtin_popcount(ch);
            }
        }
        fault = lone != 0;
        return 2 * len;
    }

  private:
    KESTREL_AVX512 static __m512i units(__m512i b) { return Big ? swap16(b) : b; }
    // (loaded once: GCC reloads it after every store through the output
    // otherwise)
    const __m512i next_;
};

}  // namespace

BlocksFn utf16_blocks_avx512(Order order, BlockTarget target, bool record) {
    if (target != BlockTarget::kUtf8) return nullptr;
    if (order == Order::kBig) return record ? run<ToUtf8<true>, true> : run<ToUtf8<true>, false>;
    return record ? run<ToUtf8<false>, true> : run<ToUtf8<false>, false>;
}

#else

BlocksFn utf16_blocks_avx512(Order, BlockTarget, bool) { return nullptr; }

#endif

}  // namespace kestrel::unicode
