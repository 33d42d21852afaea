// Pieces shared by the AVX2 block functions' files (blocks.h) named
// *_avx2.cc: small helpers, tables of shuffles that pack bytes, and the
// end of their loops.
#ifndef KESTREL_SIMD_VECTORS_AVX2_H
#define KESTREL_SIMD_VECTORS_AVX2_H

#include <cstddef>
#include <cstring>

#include "blocks.h"
#include "isa.h"

#if defined(KESTREL_HAVE_BLOCKS)

namespace kestrel::blocks {

// The masks of a block's two halves (one bit a byte, LO of its first 32
// bytes) as one.
inline uint64_t joined(uint32_t lo, uint32_t hi) { return uint64_t(lo) | uint64_t(hi) << 32; }

// Stores the 16 bytes V at O.
KESTREL_AVX2 inline void put16(void *o, __m128i v) { _mm_storeu_si128(static_cast<__m128i *>(o), v); }

// Rows LO and HI of a table of shuffles as the two lanes of a vector.
KESTREL_AVX2 inline __m256i rows(const uint8_t (*table)[16], unsigned lo, unsigned hi) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(table[lo]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(table[hi])), 1);
}

// Shuffles of 16 bytes indexed by eight marks, the places past the bytes
// they keep 0x80 (which a shuffle makes 0).
struct PackShuffles {
    alignas(16) uint8_t at[256][16];
};

// The marked ones of eight 16-bit words packed together, in order.
constexpr PackShuffles marked_words() {
    PackShuffles t{};
    for (int m = 0; m < 256; m++) {
        int n = 0;
        for (int i = 0; i < 8; i++)
            if (m >> i & 1) {
                t.at[m][n++] = uint8_t(2 * i);
                t.at[m][n++] = uint8_t(2 * i + 1);
            }
        while (n < 16) t.at[m][n++] = 0x80;
    }
    return t;
}
inline constexpr PackShuffles kMarkedWords = marked_words();

// Eight pairs of bytes packed together: each pair's first byte, and its
// second where it is marked.
constexpr PackShuffles marked_seconds() {
    PackShuffles t{};
    for (int m = 0; m < 256; m++) {
        int n = 0;
        for (int i = 0; i < 8; i++) {
            t.at[m][n++] = uint8_t(2 * i);
            if (m >> i & 1) t.at[m][n++] = uint8_t(2 * i + 1);
        }
        while (n < 16) t.at[m][n++] = 0x80;
    }
    return t;
}
inline constexpr PackShuffles kMarkedSeconds = marked_seconds();

// The UTF-8 of four characters in 32-bit lanes, first byte lowest, packed
// together: bit i marks a character of two bytes or more, bit 4 + i one of
// three (never without bit i).
constexpr PackShuffles utf8_lanes() {
    PackShuffles t{};
    for (int m = 0; m < 256; m++) {
        int n = 0;
        for (int i = 0; i < 4; i++) {
            const int len = 1 + (m >> i & 1) + (m >> (4 + i) & 1);
            for (int k = 0; k < len; k++) t.at[m][n++] = uint8_t(4 * i + k);
        }
        while (n < 16) t.at[m][n++] = 0x80;
    }
    return t;
}
inline constexpr PackShuffles kUtf8Lanes = utf8_lanes();

// The last bytes, fewer than 64, or those whose output fits into the last
// of the room, less than a block's: converted by C from a copy whose bytes
// past them are 0 (none is read past PE), into SCRATCH where the room is
// short, of which the bytes made (no more than the room, by the bytes
// given) are copied.  C has
//   kRoom       the output bytes a block may store
//   kMostOut    the most output bytes made of an input byte
//   convert_part(part, o, fault, limit)
//               converts the block at PART of which the first LIMIT bytes
//               are input, giving the bytes taken; FAULT when it holds
//               something that it does not take
// Gives kFault when a block stopped at a fault, else kEnd.
template <class C>
KESTREL_AVX2 inline BlockStop last_bytes(const C &c, const uint8_t *&p, const uint8_t *pe, uint8_t *&o, uint8_t *end) {
    while (p < pe) {
        const ptrdiff_t room = end - o;
        ptrdiff_t limit = pe - p < 64 ? pe - p : 64;
        const bool short_room = room < C::kRoom;
        if (short_room && limit > room / C::kMostOut) limit = room / C::kMostOut;
        if (limit == 0 || (limit == 64 && !short_room)) break;
        alignas(32) uint8_t part[64] = {};
        std::memcpy(part, p, size_t(limit));
        bool fault = false;
        unsigned took;
        if (short_room) {
            alignas(32) uint8_t scratch[C::kRoom];
            uint8_t *s = scratch;
            took = c.convert_part(part, s, fault, unsigned(limit));
            std::memcpy(o, scratch, size_t(s - scratch));
            o += s - scratch;
        } else {
            took = c.convert_part(part, o, fault, unsigned(limit));
        }
        p += took;
        if (fault) return BlockStop::kFault;
        if (took == 0 || !short_room) break;
    }
    return BlockStop::kEnd;
}

}  // namespace kestrel::blocks

#endif

#endif  // KESTREL_SIMD_VECTORS_AVX2_H
