// East Asian two-byte codes to UTF-8 in blocks of sixty-four bytes with
// AVX2, for processors without the AVX-512 instructions of cjk_blocks_avx512.cc: the
// leads found in the same way from the two halves' high bits joined, the
// characters' first bytes with the bytes after them packed as words eight
// places at a time through a table of shuffles, each character's cell in
// the dense table looked up (an ASCII byte stands for itself), and eight
// characters at a time written as UTF-8 made in 32-bit lanes, four
// characters' bytes packed through a table indexed by their lengths.  The
// words and cells of a block are made while the block before it is
// written.  Without recording: the span hooks of a UTF-8 target get its
// bytes.
#include "cjk_blocks.h"

#include <cstddef>
#include <cstring>

#include "../simd/vectors_avx2.h"

namespace kestrel::cjk {

#if defined(KESTREL_HAVE_BLOCKS)
namespace {

KESTREL_AVX2 inline __m128i load16(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }

// The words of places 8*A..8*A+7 (the low lane of V) and 8*B..8*B+7 (its
// high lane) that TAKEN marks, packed together in each lane.
KESTREL_AVX2 inline __m256i pack_places(__m256i v, uint64_t taken, int a, int b) {
    const unsigned ma = unsigned(taken >> (8 * a)) & 0xFF, mb = unsigned(taken >> (8 * b)) & 0xFF;
    return _mm256_shuffle_epi8(v, blocks::rows(blocks::kMarkedWords.at, ma, mb));
}

// The block converter: dense table of the set's codes (cjk_blocks.h).
class ToUtf8 {
  public:
    // (as cjk_blocks_avx512.cc: the same points at which blocks end for want of room)
    static constexpr ptrdiff_t kRoom = 3 * 48 + 64;
    static constexpr ptrdiff_t kMostOut = 3;

    explicit ToUtf8(const uint32_t *dense) : dense_(dense) {}

    // A block's characters: which places begin them (TAKEN), how many
    // (COUNT), the bytes that it takes when it has no fault (ADVANCE), and
    // whether a lead in its last byte waits for the next block (LAST).
    struct Words {
        uint64_t taken;
        unsigned count, advance;
        bool last;
    };

    // The words of a block's characters, and for each its cell in the
    // table (ASCII bytes' too, which go unused).
    struct Made {
        alignas(32) uint16_t w[72];
        alignas(32) uint32_t cell[64];
    };

    // The 64 bytes at SRC (only the first LIMIT of which are input, the
    // others 0): their characters' first bytes, each high in a word with
    // the byte after it low, packed at m.w (up to 72 words stored), and
    // their cells.
    KESTREL_AVX2 Words words(const uint8_t *src, unsigned limit, Made &m) const {
        uint16_t *const w = m.w;
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + 32));
        const uint64_t high =
            uint64_t(uint32_t(_mm256_movemask_epi8(lo))) | uint64_t(uint32_t(_mm256_movemask_epi8(hi))) << 32;
        const uint64_t leads = leads_of(high);
        const uint64_t last = leads >> 63;
        uint64_t taken = ~(leads << 1) & ~(last << 63);
        if (limit < 64) taken &= (uint64_t(1) << limit) - 1;
        // each byte's next, within the block: the words of places 0..7 and
        // 16..23, 8..15 and 24..31, and so on
        const __m256i next_lo = _mm256_alignr_epi8(_mm256_permute2x128_si256(lo, hi, 0x21), lo, 1);
        const __m256i next_hi = _mm256_alignr_epi8(_mm256_permute2x128_si256(hi, hi, 0x81), hi, 1);
        unsigned at[8];
        at[0] = 0;
        for (int k = 1; k < 8; k++) at[k] = unsigned(__builtin_popcountll(taken & ((uint64_t(1) << (8 * k)) - 1)));
        const __m256i g02 = pack_places(_mm256_unpacklo_epi8(next_lo, lo), taken, 0, 2);
        const __m256i g13 = pack_places(_mm256_unpackhi_epi8(next_lo, lo), taken, 1, 3);
        const __m256i g46 = pack_places(_mm256_unpacklo_epi8(next_hi, hi), taken, 4, 6);
        const __m256i g57 = pack_places(_mm256_unpackhi_epi8(next_hi, hi), taken, 5, 7);
        // in the order of the places: each store's zeros past its words are
        // overwritten by the next
        blocks::put16(w + at[0], _mm256_castsi256_si128(g02));
        blocks::put16(w + at[1], _mm256_castsi256_si128(g13));
        blocks::put16(w + at[2], _mm256_extracti128_si256(g02, 1));
        blocks::put16(w + at[3], _mm256_extracti128_si256(g13, 1));
        blocks::put16(w + at[4], _mm256_castsi256_si128(g46));
        blocks::put16(w + at[5], _mm256_castsi256_si128(g57));
        blocks::put16(w + at[6], _mm256_extracti128_si256(g46, 1));
        blocks::put16(w + at[7], _mm256_extracti128_si256(g57, 1));
        // the cells looked up one by one, which costs less than gathers of
        // eight; each word read by itself from the store that wrote it (the
        // compiler would read them as vectors, each across several stores,
        // which waits for them to be written)
        const unsigned count = unsigned(__builtin_popcountll(taken));
#pragma GCC unroll 4
        for (unsigned i = 0; i < count; i++) {
            unsigned x = w[i];
            __asm__("" : "+r"(x));
            m.cell[i] = dense_[x & 0x7FFF];
        }
        return {taken, count, limit < 64 ? limit : unsigned(64 - last), last != 0};
    }

    // Writes the characters of a block, C and M made by words(), to o,
    // giving the bytes taken; FAULT at a code that the table lacks, where
    // the block stops.  A lead in the last byte waits for the next block.
    KESTREL_AVX2 unsigned put(const Words &c, const Made &m, uint8_t *&o, bool &fault) const {
        const __m256i none = _mm256_set1_epi32(int(kDenseNone));
        uint8_t *out = o;
        fault = false;
        unsigned done = 0;
        for (unsigned k = 0; k < c.count; k += 8) {
            const __m256i v = _mm256_cvtepu16_epi32(load16(m.w + k));
            // a lead's code point from the table, an ASCII byte's its own
            const __m256i cp =
                _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(_mm256_srli_epi32(v, 8)),
                                                     _mm256_load_ps(reinterpret_cast<const float *>(m.cell + k)),
                                                     _mm256_castsi256_ps(_mm256_slli_epi32(v, 16))));
            const unsigned left = c.count - k;
            const unsigned valid = left < 8 ? (1u << left) - 1 : 0xFF;
            const unsigned missing =
                unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(cp, none)))) & valid;
            // the lanes before the first code that the table lacks
            const unsigned keep = missing != 0 ? (missing & (0u - missing)) - 1 : valid;
            out += put_utf8(out, cp, keep);
            if (missing != 0) {
                fault = true;
                done = k + unsigned(__builtin_ctz(missing));
                break;
            }
        }
        o = out;
        if (fault) return place_of(c.taken, done);
        return c.advance;
    }

    // Both for one block.
    KESTREL_AVX2 unsigned convert_part(const uint8_t *src, uint8_t *&o, bool &fault, unsigned limit) const {
        Made m;
        const Words c = words(src, limit, m);
        return put(c, m, o, fault);
    }

  private:
    // The place of character N (counted from 0) of those marked in TAKEN.
    static unsigned place_of(uint64_t taken, unsigned n) {
        unsigned base = 0;
        for (;;) {
            const unsigned in8 = unsigned(__builtin_popcount(unsigned(taken & 0xFF)));
            if (n < in8) break;
            n -= in8;
            taken >>= 8;
            base += 8;
            if (base == 64) return 64;
        }
        for (; n > 0; n--) taken &= taken - 1;
        return base + unsigned(__builtin_ctzll(taken));
    }

    // Writes the UTF-8 of the code points CP (each below U+10000) of the
    // lanes marked in KEEP (the first so many of the eight) at o; gives the
    // bytes written (up to 28 stored).
    static KESTREL_AVX2 unsigned put_utf8(uint8_t *o, __m256i cp, unsigned keep) {
        // three bytes: 1110xxxx 10xxxxxx 10xxxxxx, first lowest; two: the
        // last two, the first with the mark C0 for 80; one: the code point
        const __m256i three =
            _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi32(cp, 12), _mm256_set1_epi32(0x008080E0)),
                            _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi32(cp, 2), _mm256_set1_epi32(0x3F00)),
                                            _mm256_and_si256(_mm256_slli_epi32(cp, 16), _mm256_set1_epi32(0x3F0000))));
        const __m256i two = _mm256_or_si256(_mm256_srli_epi32(three, 8), _mm256_set1_epi32(0x40));
        const __m256i ge80 = _mm256_cmpgt_epi32(cp, _mm256_set1_epi32(0x7F));
        const __m256i ge800 = _mm256_cmpgt_epi32(cp, _mm256_set1_epi32(0x7FF));
        const __m256i u = _mm256_blendv_epi8(_mm256_blendv_epi8(cp, two, ge80), three, ge800);
        // the lanes from U+0080 up in bits 0..3 and from U+0800 up in bits
        // 4..7 for the first four, the same in bits 16..23 for the others
        const __m256i marks = _mm256_packs_epi32(ge80, ge800);
        const unsigned wide = unsigned(_mm256_movemask_epi8(_mm256_packs_epi16(marks, marks)));
        const __m256i packed =
            _mm256_shuffle_epi8(u, blocks::rows(blocks::kUtf8Lanes.at, wide & 0xFF, (wide >> 16) & 0xFF));
        blocks::put16(o, _mm256_castsi256_si128(packed));
        blocks::put16(o + 4 + __builtin_popcount(wide & 0xFF), _mm256_extracti128_si256(packed, 1));
        const unsigned spread = ((keep & 0xF) | (keep & 0xF0) << 12) * 0x11;
        return unsigned(__builtin_popcount(keep) + __builtin_popcount(wide & spread));
    }

    const uint32_t *dense_;
};

// Whether the 64 bytes at P are ASCII only.
KESTREL_AVX2 inline bool ascii(const uint8_t *p) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
    return _mm256_movemask_epi8(_mm256_or_si256(lo, hi)) == 0;
}

KESTREL_AVX2 BlockStop to_utf8(const void *table, const uint8_t *&pp, const uint8_t *pe, uint8_t *&oo, uint8_t *end,
                               unsigned int *&, unsigned int *) {
    const ToUtf8 cv(static_cast<const uint32_t *>(table));
    const uint8_t *p = pp;
    uint8_t *o = oo;
    BlockStop why = BlockStop::kEnd;
    // The next block's words are made before this block's are read, so
    // that the loads of these do not wait on the stores just made (a load
    // across several stores waits for them to be written).
    ToUtf8::Made m[2];
    int at = 0;
    bool made = false;
    ToUtf8::Words c{};
    while (pe - p >= 64 && end - o >= ToUtf8::kRoom) {
        if (!made) {
            const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
            const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
            if (_mm256_movemask_epi8(_mm256_or_si256(lo, hi)) == 0) {
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), lo);
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 32), hi);
                p += 64;
                o += 64;
                continue;
            }
            c = cv.words(p, 64, m[at]);
        }
        // (a block of ASCII only is left to the top of the loop)
        const uint8_t *const next = p + c.advance;
        made = pe - next >= 64 && !ascii(next);
        ToUtf8::Words d{};
        if (made) d = cv.words(next, 64, m[at ^ 1]);
        bool fault;
        const unsigned took = cv.put(c, m[at], o, fault);
        p += took;
        if (fault) {
            why = BlockStop::kFault;
            break;
        }
        c = d;
        at ^= 1;
    }
    if (why == BlockStop::kEnd) why = blocks::last_bytes(cv, p, pe, o, end);
    pp = p;
    oo = o;
    return why;
}

}  // namespace

BlocksFn cjk_blocks_avx2(BlockTarget target, bool record) {
    return target == BlockTarget::kUtf8 && !record ? to_utf8 : nullptr;
}

#else

BlocksFn cjk_blocks_avx2(BlockTarget, bool) { return nullptr; }

#endif

}  // namespace kestrel::cjk
