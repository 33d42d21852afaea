// East Asian two-byte codes in blocks of sixty-four bytes with AVX-512:
// leads found by adding carries through the runs of high bytes, code
// points gathered for the packed codes, UTF-8 made in 32-bit lanes and
// packed together with a byte compress.
#include "cjk_blocks.h"

#include <cstddef>

#include "../simd/vectors_avx512.h"

namespace kestrel::cjk {

#if defined(KESTREL_HAVE_BLOCKS)
namespace {

using namespace kestrel::blocks;

// Each byte's index plus one (the last one's own: what follows it is not
// in the block).
constexpr Indices<uint8_t> kNext = indices<uint8_t>([](int i) { return i < 63 ? i + 1 : 63; });

// Bytes 16*K..16*K+15 of V (K a constant once the loop over it unrolls,
// as the extract instruction needs).
KESTREL_AVX512 inline __m128i sixteenth(__m512i v, int k) {
    switch (k) {
        case 0:
            return _mm512_castsi512_si128(v);
        case 1:
            return _mm512_extracti32x4_epi32(v, 1);
        case 2:
            return _mm512_extracti32x4_epi32(v, 2);
        default:
            return _mm512_extracti32x4_epi32(v, 3);
    }
}

// Converter (simd/vectors_avx512.h) to UTF-8; its table is the dense table.  The
// codes (at most 32 in a block) are packed together so that two gathers at
// most fetch their code points, which then go back to where the codes
// begin.
class ToUtf8 {
  public:
    // four stores of 64 bytes, each after up to 48 written
    static constexpr ptrdiff_t kRoom = 3 * 48 + 64;
    static constexpr ptrdiff_t kMostOut = 3;  // (a one-byte kana of Shift_JIS)
    static constexpr ptrdiff_t kSlots = 64;
    static constexpr int kAsciiOut = 64;
    static constexpr bool kAsciiPrefix = false;
    static constexpr bool kWhole = false;

    KESTREL_AVX512 explicit ToUtf8(const void *table)
        : dense_(static_cast<const int *>(table)),
          next_(_mm512_load_si512(kNext.index)),
          iota_(_mm512_load_si512(kWordIndex.index)) {}
    template <bool Record>
    KESTREL_AVX512 bool ascii(__m512i b) const {
        return _mm512_movepi8_mask(b) == 0;
    }
    KESTREL_AVX512 void put_ascii(uint8_t *o, __m512i b) const { put(o, b); }

    template <bool Record>
    KESTREL_AVX512 unsigned convert(__m512i b, const uint8_t *src, uint8_t *&o, unsigned int *&q, bool &fault,
                                    unsigned limit) const {
        (void)src;
        const uint64_t leads = leads_of(_mm512_movepi8_mask(b));
        const uint64_t chars = ~(leads << 1);
        // each code's index in the dense table, packed together
        const __m512i trail = _mm512_permutexvar_epi8(next_, b);
        const __m512i seven = _mm512_set1_epi16(0x7F);
        const __m512i index[2] = {
            _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(words<0>(b), seven), 8), words<0>(trail)),
            _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(words<1>(b), seven), 8), words<1>(trail))};
        const unsigned n0 = unsigned(__builtin_popcount(uint32_t(leads))), n = unsigned(_mm_popcnt_u64(leads));
        const __m512i packed = pack_words(index[0], index[1], leads, n0, iota_);
        __m512i g[2];
        gather_packed(packed, n, dense_, g);
        const __m512i none = _mm512_set1_epi32(int(kDenseNone));
        const uint32_t missing =
            uint32_t(_mm512_cmpeq_epi32_mask(g[0], none)) | uint32_t(_mm512_cmpeq_epi32_mask(g[1], none)) << 16;
        // the first code that the table lacks, and a lead in the last byte,
        // which waits for the next block (the code looked up for it, with
        // itself as trail, is none of its own)
        const uint64_t faults =
            missing != 0 ? _pdep_u64(uint64_t(1) << _tzcnt_u32(missing), leads) & ~(uint64_t(1) << 63) : 0;
        unsigned len = unsigned(_tzcnt_u64(faults | (leads & uint64_t(1) << 63)));
        len = len < limit ? len : limit;
        // The first bytes of the characters taken, packed together (a
        // code's lead stands for it), and which of them are leads; then
        // sixteen characters at a time as code points, each lead's place
        // given its code's, and written: as many rounds as there are
        // characters (three for most blocks of East Asian text, whose
        // codes take two bytes).
        const uint64_t taken = _bzhi_u64(chars, len);
        const unsigned count = unsigned(_mm_popcnt_u64(taken));
        const __m512i firsts = _mm512_maskz_compress_epi8(taken, b);
        const uint64_t lead_at = _pext_u64(leads, taken);
        unsigned at = 0;
        for (int k = 0; k < 4 && 16 * unsigned(k) < count; k++) {
            const __mmask16 lk = __mmask16(lead_at >> (16 * k));
            const __m512i from =
                _mm512_add_epi32(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(iota_)), _mm512_set1_epi32(int(at)));
            const __m512i cp = _mm512_mask_expand_epi32(_mm512_cvtepu8_epi32(sixteenth(firsts, k)), lk,
                                                        _mm512_permutex2var_epi32(g[0], from, g[1]));
            at += unsigned(__builtin_popcount(lk));
            const unsigned left = count - 16 * unsigned(k);
            const __mmask16 ck = __mmask16(_bzhi_u32(~0u, left < 16 ? left : 16));
            o += put_utf8(o, cp, ck);
            if constexpr (Record) {
                put(q, cp);
                q += __builtin_popcount(ck);
            }
        }
        fault = faults != 0;
        return len;
    }

  private:
    // (the index vector loaded once: GCC reloads it after every store
    // through the output otherwise)
    const int *dense_;
    const __m512i next_, iota_;
};

}  // namespace

BlocksFn cjk_blocks_avx512(BlockTarget target, bool record) {
    if (target != BlockTarget::kUtf8) return nullptr;
    return record ? run<ToUtf8, true> : run<ToUtf8, false>;
}

#else

BlocksFn cjk_blocks_avx512(BlockTarget, bool) { return nullptr; }

#endif

}  // namespace kestrel::cjk
