// UTF-8 to itself in blocks of sixty-four bytes with AVX2, for processors
// without the AVX-512 instructions of utf8_blocks.cc: the same checks on
// two vectors of 32 bytes (each byte with the three before it, through the
// same tables of nibbles), the block copied whole and its end put where its
// last whole character ends.  Without recording: UTF-8 sources hand the
// span hooks their bytes, so that the loop need not make code points.
#define KESTREL_BLOCK_CODE
#include "utf8_blocks.h"

#include <cstring>

#include "utf8_pair_tables.h"

namespace kestrel::unicode {

#if defined(KESTREL_HAVE_BLOCKS)
namespace {

using namespace kestrel::unicode::pairs;

// Bit i set where byte i of V is at least C.
KESTREL_AVX2 inline uint32_t at_least(__m256i v, int c) {
    const __m256i m = _mm256_set1_epi8(char(c));
    return uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(v, m), v)));
}

// The masks of one half of a block: 32 bytes V after the 32 bytes BEFORE.
struct HalfMasks {
    uint32_t faults, starts, lead, lead3, lead4;
};

KESTREL_AVX2 inline HalfMasks half_masks(__m256i v, __m256i before, __m256i high1, __m256i low1, __m256i high2) {
    // the bytes one, two and three before each
    const __m256i joint = _mm256_permute2x128_si256(before, v, 0x21);
    const __m256i b1 = _mm256_alignr_epi8(v, joint, 15);
    const __m256i b2 = _mm256_alignr_epi8(v, joint, 14);
    const __m256i b3 = _mm256_alignr_epi8(v, joint, 13);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i pair = _mm256_and_si256(
        _mm256_and_si256(_mm256_shuffle_epi8(high1, _mm256_and_si256(_mm256_srli_epi16(b1, 4), nibble)),
                         _mm256_shuffle_epi8(low1, _mm256_and_si256(b1, nibble))),
        _mm256_shuffle_epi8(high2, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
    // kTwoConts is the top bit, which the byte mask takes as it is
    const uint32_t two_conts = uint32_t(_mm256_movemask_epi8(pair));
    const uint32_t other = ~uint32_t(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_and_si256(pair, _mm256_set1_epi8(0x7F)), _mm256_setzero_si256())));
    const uint32_t wanted = at_least(b2, 0xE0) | at_least(b3, 0xF0);
    // continuations: 0x80..0xBF, below -64 as signed bytes
    const uint32_t cont = uint32_t(_mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_set1_epi8(char(0xC0)), v)));
    return HalfMasks{other | (two_conts ^ wanted) | at_least(v, 0xF5), ~cont, at_least(v, 0xC0), at_least(v, 0xE0),
                     at_least(v, 0xF0)};
}

inline uint64_t joined(uint32_t lo, uint32_t hi) { return uint64_t(lo) | uint64_t(hi) << 32; }

class Checker2 {
  public:
    KESTREL_AVX2 Checker2()
        : high1_(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(kPairTables.high1)))),
          low1_(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(kPairTables.low1)))),
          high2_(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(kPairTables.high2)))) {}

    // The block of 64 bytes at SRC as LO and HI (the bytes from LIMIT on
    // 0): how many of its bytes are whole characters before the first fault
    // (or before a character that it cuts), and whether there is a fault.
    KESTREL_AVX2 unsigned check(__m256i lo, __m256i hi, const uint8_t *src, unsigned limit, bool &fault) const {
        const HalfMasks a = half_masks(lo, _mm256_setzero_si256(), high1_, low1_, high2_);
        const HalfMasks b = half_masks(hi, lo, high1_, low1_, high2_);
        const uint64_t faults = joined(a.faults, b.faults);
        fault = faults != 0;
        const uint64_t cut = uint64_t(b.lead >> 31) | uint64_t(b.lead3 >> 30) | uint64_t(b.lead4 >> 29);
        return block_length(faults, joined(a.starts, b.starts), cut, src, limit);
    }

  private:
    const __m256i high1_, low1_, high2_;
};

KESTREL_AVX2 BlockStop copy_blocks(const void *, const uint8_t *&pp, const uint8_t *pe, uint8_t *&oo, uint8_t *end,
                                   unsigned int *&, unsigned int *) {
    const Checker2 k;
    const uint8_t *p = pp;
    uint8_t *o = oo;
    BlockStop why = BlockStop::kEnd;
    while (pe - p >= 64 && end - o >= 64) {
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
        bool fault;
        const unsigned len = k.check(lo, hi, p, 64, fault);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 32), hi);
        p += len;
        o += len;
        if (fault) {
            why = BlockStop::kFault;
            break;
        }
    }
    // The last bytes, or the last of the room, fewer than 64: checked in a
    // copy whose bytes past them are 0, of which the whole characters are
    // written.
    const ptrdiff_t left = pe - p, room = end - o;
    const ptrdiff_t limit = left < room ? left : room;
    if (why == BlockStop::kEnd && limit > 0 && limit < 64) {
        alignas(32) uint8_t part[64] = {};
        std::memcpy(part, p, size_t(limit));
        const __m256i lo = _mm256_load_si256(reinterpret_cast<const __m256i *>(part));
        const __m256i hi = _mm256_load_si256(reinterpret_cast<const __m256i *>(part + 32));
        bool fault;
        const unsigned len = k.check(lo, hi, part, unsigned(limit), fault);
        std::memcpy(o, p, len);
        p += len;
        o += len;
        if (fault) why = BlockStop::kFault;
    }
    pp = p;
    oo = o;
    return why;
}

}  // namespace

BlocksFn utf8_copy_blocks_avx2() { return copy_blocks; }

#else

BlocksFn utf8_copy_blocks_avx2() { return nullptr; }

#endif

}  // namespace kestrel::unicode
