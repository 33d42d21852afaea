// East Asian two-byte codes in blocks of sixty-four bytes with AVX-512:
// leads found by adding carries through the runs of high bytes, code
// points gathered sixteen lanes at a time, UTF-8 made in 32-bit lanes and
// packed together with a byte compress.
#define KESTREL_BLOCK_CODE
#include "blocks.h"

#include <cstddef>

#include "../block_vectors.h"

namespace kestrel::cjk {

#if defined(KESTREL_HAVE_BLOCKS)
namespace {

using namespace kestrel::blocks;

constexpr uint64_t kEven = 0x5555555555555555ull;

// The bytes of a block that begin two-byte codes, given the bytes from
// 0x80 up (HIGH) and the block beginning a character: the first of each run
// of high bytes, and every other one after it in the run.
inline uint64_t leads_of(uint64_t high) {
    const uint64_t first = high & ~(high << 1);
    // adding the firsts at even places clears their runs (the carry runs
    // through to the byte after), leaving the runs that begin at odd places
    const uint64_t odd_runs = high & (high + (first & kEven));
    const uint64_t even_runs = high & ~odd_runs;
    return (even_runs & kEven) | (odd_runs & ~kEven);
}

// Each byte's index plus one (the last one's own: what follows it is not
// in the block).
struct Next {
    alignas(64) uint8_t index[64];
    constexpr Next() : index() {
        for (int i = 0; i < 64; i++) index[i] = uint8_t(i < 63 ? i + 1 : 63);
    }
};
constexpr Next kNext;

// Bytes 16*K..16*K+15 of B as 32-bit lanes, those of leads (LEADS) replaced
// by the code point of the lead and the byte after it (TRAIL), with the
// leads whose code the table lacks marked in FAULTS.
template <int K>
KESTREL_AVX512 inline void gather(__m512i b, __m512i trail, uint64_t leads, const int *dense, __m512i *cp,
                                  uint64_t &faults) {
    const __mmask16 lk = __mmask16(leads >> (16 * K));
    const __m512i lead = _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(b, K));
    const __m512i after = _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(trail, K));
    const __m512i index = _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(lead, _mm512_set1_epi32(0x7F)), 8), after);
    cp[K] = _mm512_mask_i32gather_epi32(lead, lk, index, dense, 4);
    faults |= uint64_t(_mm512_mask_cmpeq_epi32_mask(lk, cp[K], _mm512_set1_epi32(int(kDenseNone)))) << (16 * K);
}

// Converter (block_vectors.h) to UTF-8; its table is the dense table.
class ToUtf8 {
  public:
    // four stores of 64 bytes, each after up to 48 written
    static constexpr ptrdiff_t kRoom = 3 * 48 + 64;
    static constexpr ptrdiff_t kSlots = 64;
    static constexpr int kAsciiOut = 64;
    static constexpr bool kAsciiPrefix = false;

    KESTREL_AVX512 explicit ToUtf8(const void *table)
        : dense_(static_cast<const int *>(table)), next_(_mm512_load_si512(kNext.index)) {}
    template <bool Record>
    KESTREL_AVX512 bool ascii(__m512i b) const { return _mm512_movepi8_mask(b) == 0; }
    KESTREL_AVX512 void put_ascii(uint8_t *o, __m512i b) const { put(o, b); }

    template <bool Record>
    KESTREL_AVX512 unsigned convert(__m512i b, uint8_t *&o, unsigned int *&q, bool &fault) const {
        const uint64_t leads = leads_of(_mm512_movepi8_mask(b));
        const uint64_t chars = ~(leads << 1);
        // per 16 bytes: each byte as a 32-bit lane, a lead's replaced by its
        // code's code point
        const __m512i trail = _mm512_permutexvar_epi8(next_, b);
        __m512i cp[4];
        uint64_t faults = 0;
        gather<0>(b, trail, leads, dense_, cp, faults);
        gather<1>(b, trail, leads, dense_, cp, faults);
        gather<2>(b, trail, leads, dense_, cp, faults);
        gather<3>(b, trail, leads, dense_, cp, faults);
        // a lead in the last byte waits for the next block
        const unsigned len = unsigned(_tzcnt_u64(faults | (leads & uint64_t(1) << 63)));
        const uint64_t taken = _bzhi_u64(chars, len);
        for (int k = 0; k < 4; k++) {
            const __mmask16 ck = __mmask16(taken >> (16 * k));
            o += put_utf8(o, cp[k], ck);
            if constexpr (Record) {
                put(q, _mm512_maskz_compress_epi32(ck, cp[k]));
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
    const __m512i next_;
};

}  // namespace

BlocksFn dbcs_blocks(BlockTarget target, bool record) {
    if (!blocks_usable() || target != BlockTarget::kUtf8) return nullptr;
    return record ? run<ToUtf8, true> : run<ToUtf8, false>;
}

#else

BlocksFn dbcs_blocks(BlockTarget, bool) { return nullptr; }

#endif

}  // namespace kestrel::cjk
