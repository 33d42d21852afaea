// AVX-512 pieces shared by the block functions' files (blocks.h) named
// *_avx512.cc: small helpers, the making and writing of UTF-8, and the
// loop of every block function with its converter (run).
#ifndef KESTREL_SIMD_VECTORS_AVX512_H
#define KESTREL_SIMD_VECTORS_AVX512_H

#include <cstring>

#include "blocks.h"
#include "isa.h"

#if defined(KESTREL_HAVE_BLOCKS)

namespace kestrel::blocks {

KESTREL_AVX512 inline void put(void *o, __m512i v) { _mm512_storeu_si512(o, v); }

// Bytes 32*H..32*H+31 of V as 16-bit words; words 16*K..16*K+15 of V as
// 32-bit units.
template <int H>
KESTREL_AVX512 inline __m512i words(__m512i v) {
    return _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(v, H));
}
template <int K>
KESTREL_AVX512 inline __m512i dwords(__m512i v) {
    return _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(v, K));
}

// Byte swaps within each 16-bit or 32-bit unit.
KESTREL_AVX512 inline __m512i swap16(__m512i v) {
    return _mm512_or_si512(_mm512_slli_epi16(v, 8), _mm512_srli_epi16(v, 8));
}
KESTREL_AVX512 inline __m512i swap32(__m512i v) {
    return _mm512_shuffle_epi8(v, _mm512_set4_epi32(0x0C0D0E0F, 0x08090A0B, 0x04050607, 0x00010203));
}

// Records the code points marked in MARKED, packed as words in W (all
// below U+10000), at q: 32 units stored.
KESTREL_AVX512 inline void record_words(unsigned int *&q, __m512i w, uint32_t marked) {
    put(q, dwords<0>(w));
    put(q + 16, dwords<1>(w));
    q += __builtin_popcount(marked);
}

// Sixty-four ASCII bytes B written as units of W bytes (1, 2 or 4),
// big-endian when BIG.
template <int W, bool Big>
KESTREL_AVX512 inline void put_ascii(uint8_t *o, __m512i b) {
    if constexpr (W == 1) {
        put(o, b);
    } else if constexpr (W == 2) {
        put(o, Big ? _mm512_slli_epi16(words<0>(b), 8) : words<0>(b));
        put(o + 64, Big ? _mm512_slli_epi16(words<1>(b), 8) : words<1>(b));
    } else {
        const __m512i d[4] = {_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(b, 0)),
                              _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(b, 1)),
                              _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(b, 2)),
                              _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(b, 3))};
        for (int k = 0; k < 4; k++) put(o + 64 * k, Big ? _mm512_slli_epi32(d[k], 24) : d[k]);
    }
}

// UTF-8 of the 16 code points D (below U+10000), each in its 32-bit lane,
// first byte lowest; the bytes past a character's length are 0.
KESTREL_AVX512 inline __m512i utf8_of(__m512i d) {
    // bits 12.., 6.. and 0.. of each lane in its first three bytes (a
    // multishift picks eight bits from any place in each 64-bit unit), the
    // continuations' six kept, the marks of a three-byte character added
    const __m512i fields = _mm512_multishift_epi64_epi8(_mm512_set1_epi64(0x2020262C0000060Cll), d);
    const __m512i three =
        _mm512_ternarylogic_epi32(fields, _mm512_set1_epi32(0x003F3FFF), _mm512_set1_epi32(0x008080E0), 0xEA);
    // two bytes: the last two of three, the first with the mark C0 for 80
    const __m512i two = _mm512_or_si512(_mm512_srli_epi32(three, 8), _mm512_set1_epi32(0x40));
    const __m512i u = _mm512_mask_blend_epi32(_mm512_cmpge_epu32_mask(d, _mm512_set1_epi32(0x80)), d, two);
    return _mm512_mask_blend_epi32(_mm512_cmpge_epu32_mask(d, _mm512_set1_epi32(0x800)), u, three);
}

// Writes the bytes in the 32-bit lanes U of the characters marked in CHARS
// at o, packed together: each lane's first byte, and the others up to its
// last that is not 0; gives the bytes written (64 are stored).
KESTREL_AVX512 inline unsigned put_bytes(uint8_t *o, __m512i u, __mmask16 chars) {
    u = _mm512_maskz_mov_epi32(chars, u);
    // every byte that is not 0, and each character's first (U+0000 and a
    // code 0 are one byte 0)
    const uint64_t keep = _mm512_test_epi8_mask(u, u) | _pdep_u64(chars, 0x1111111111111111ull);
    put(o, _mm512_maskz_compress_epi8(keep, u));
    return unsigned(_mm_popcnt_u64(keep));
}

// The same with 16-bit words U: each word's first byte, and its second
// when that is not 0.
KESTREL_AVX512 inline unsigned put_word_bytes(uint8_t *o, __m512i u, __mmask32 chars) {
    u = _mm512_maskz_mov_epi16(chars, u);
    const uint64_t keep = _mm512_test_epi8_mask(u, u) | _pdep_u64(chars, 0x5555555555555555ull);
    put(o, _mm512_maskz_compress_epi8(keep, u));
    return unsigned(_mm_popcnt_u64(keep));
}

// The UTF-8 of the 32 code points W, each in a 16-bit word and below
// U+0800, of the characters marked in CHARS, packed together at o; gives
// the bytes written (64 are stored).
KESTREL_AVX512 inline unsigned put_utf8_words(uint8_t *o, __m512i w, __mmask32 chars) {
    const __m512i two = _mm512_or_si512(
        _mm512_or_si512(_mm512_srli_epi16(w, 6), _mm512_set1_epi16(0xC0)),
        _mm512_slli_epi16(_mm512_or_si512(_mm512_and_si512(w, _mm512_set1_epi16(0x3F)), _mm512_set1_epi16(0x80)), 8));
    return put_word_bytes(o, _mm512_mask_blend_epi16(_mm512_cmpge_epu16_mask(w, _mm512_set1_epi16(0x80)), w, two),
                          chars);
}

// The same with the UTF-8 of the code points D.
KESTREL_AVX512 inline unsigned put_utf8(uint8_t *o, __m512i d, __mmask16 chars) {
    return put_bytes(o, utf8_of(d), chars);
}

// A vector of indices of T, aligned for a load: index[i] is F(i).
template <class T>
struct Indices {
    alignas(64) T index[64 / sizeof(T)];
};
template <class T, class F>
constexpr Indices<T> indices(F f) {
    Indices<T> t{};
    for (int i = 0; i < int(64 / sizeof(T)); i++) t.index[i] = T(f(i));
    return t;
}

// Each word's index.
inline constexpr Indices<uint16_t> kWordIndex = indices<uint16_t>([](int i) { return i; });

// The words of V0 and V1 (one a byte of a block, V0 its first 32) at the
// bytes marked in M, at most 32 of them, packed together in order; N0 of
// them are V0's, IOTA is kWordIndex.index.
KESTREL_AVX512 inline __m512i pack_words(__m512i v0, __m512i v1, uint64_t m, unsigned n0, __m512i iota) {
    // V0's first, then from index 32 on V1's
    const __m512i from = _mm512_mask_add_epi16(iota, ~_bzhi_u32(~0u, n0), iota, _mm512_set1_epi16(short(32 - n0)));
    return _mm512_permutex2var_epi16(_mm512_maskz_compress_epi16(__mmask32(m), v0), from,
                                     _mm512_maskz_compress_epi16(__mmask32(m >> 32), v1));
}

// Gathers of 32-bit units from BASE at the N indices (at most 32, in
// units) packed as words in P: G[0] for the first 16, G[1] for the rest
// (gathered only when there are more than 16); lanes past N are 0.
KESTREL_AVX512 inline void gather_packed(__m512i p, unsigned n, const void *base, __m512i g[2]) {
    g[0] = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), __mmask16(_bzhi_u32(~0u, n)), dwords<0>(p), base, 4);
    g[1] = _mm512_setzero_si512();
    if (n > 16) g[1] = _mm512_mask_i32gather_epi32(g[1], __mmask16(_bzhi_u32(~0u, n - 16)), dwords<1>(p), base, 4);
}

// The loop of every block function.  A converter C, made from the
// function's table, converts one block:
//   kRoom, kSlots          output bytes and code points a block may store
//   kMostOut               the most output bytes written per input byte
//   kAsciiOut              bytes written for a block of ASCII only
//   kAsciiPrefix           (without Record) whether to write the ASCII at
//                          the start of a block first, then a block from
//                          the first other byte
//   kWhole                 whether a block without a fault is always taken
//                          whole (the next block's place then does not wait
//                          on the checks of this one)
//   ascii<Record>(b)       whether block B is taken as ASCII only (with
//                          Record, left to the fused loop's runs)
//   put_ascii(o, b)        writes such a block
//   convert<Record>(b, src, o, q, fault, limit)
//       converts block B, read at SRC, to o (recording at q), giving the
//       bytes taken;
//       FAULT when the block holds something that it does not take; only
//       its first LIMIT bytes are input, the others 0
template <class C, bool Record>
KESTREL_AVX512 BlockStop run(const void *table, const uint8_t *&pp, const uint8_t *pe, uint8_t *&oo, uint8_t *end,
                             unsigned int *&qq, unsigned int *qend) {
    const C c(table);
    const uint8_t *p = pp;
    uint8_t *o = oo;
    unsigned int *q = qq;
    BlockStop why = BlockStop::kEnd;
    while (pe - p >= 64 && end - o >= C::kRoom) {
        if (Record && qend - q < C::kSlots) {
            why = BlockStop::kFull;
            break;
        }
        __m512i b = _mm512_loadu_si512(p);
        if constexpr (C::kAsciiPrefix && !Record) {
            // Four or more ASCII bytes before the block's first other byte
            // are written first, then a block from there: no branch on
            // whether a block is ASCII only, which in mixed text goes either
            // way as often (whether a block begins with a few ASCII bytes
            // mostly goes one way in a text, whatever its script).
            const unsigned ascii = unsigned(_tzcnt_u64(_mm512_movepi8_mask(b)));
            // A block of ASCII only: the next one, its place a constant
            // step on, not one that waits on this block's count.  (In text
            // of little but ASCII the branch goes one way; in text where
            // every other block holds a character that is not, it is a
            // guess.)
            if (ascii == 64) {
                c.put_ascii(o, b);
                p += 64;
                o += C::kAsciiOut;
                continue;
            }
            if (ascii >= 4) {
                c.put_ascii(o, b);
                p += ascii;
                o += ascii * (C::kAsciiOut / 64);
                if (pe - p < 64 || end - o < C::kRoom) break;
                b = _mm512_loadu_si512(p);
            }
        } else if (c.template ascii<Record>(b)) {
            if constexpr (Record) {
                why = BlockStop::kAscii;
                break;
            }
            c.put_ascii(o, b);
            p += 64;
            o += C::kAsciiOut;
            continue;
        }
        bool fault = false;
        const unsigned took = c.template convert<Record>(b, p, o, q, fault, 64);
        if (fault) {
            p += took;
            why = BlockStop::kFault;
            break;
        }
        p += C::kWhole ? 64 : took;
    }
    // The last bytes, fewer than 64, or the bytes whose output fits into
    // the last of the room, less than a block's: blocks of fewer bytes, the
    // bytes past them read as 0 (a masked load reads nothing there), of which
    // the characters before their end are taken.  Where the room is short,
    // a block writes into SCRATCH, and the bytes that it made (no more than
    // the room, by the bytes it was given) are copied.
    while (why == BlockStop::kEnd && p < pe && (!Record || qend - q >= C::kSlots)) {
        const ptrdiff_t room = end - o;
        ptrdiff_t limit = pe - p < 64 ? pe - p : 64;
        const bool short_room = room < C::kRoom;
        if (short_room && limit > room / C::kMostOut) limit = room / C::kMostOut;
        if (limit == 0 || (limit == 64 && !short_room)) break;
        const __m512i b = _mm512_maskz_loadu_epi8(_bzhi_u64(~uint64_t(0), unsigned(limit)), p);
        if (Record && c.template ascii<Record>(b)) {
            why = BlockStop::kAscii;
            break;
        }
        bool fault = false;
        unsigned took;
        if (short_room) {
            alignas(64) uint8_t scratch[C::kRoom];
            uint8_t *s = scratch;
            took = c.template convert<Record>(b, p, s, q, fault, unsigned(limit));
            std::memcpy(o, scratch, size_t(s - scratch));
            o += s - scratch;
        } else {
            took = c.template convert<Record>(b, p, o, q, fault, unsigned(limit));
        }
        p += took;
        if (fault) why = BlockStop::kFault;
        if (took == 0 || !short_room) break;
    }
    pp = p;
    oo = o;
    qq = q;
    return why;
}

// The block function of converter C<W, Big> for the Unicode form TARGET
// (W bytes a unit, big-endian when BIG), recording or not; null for the
// other targets.
template <template <int, bool> class C, bool Record>
BlocksFn unicode_forms(BlockTarget target) {
    switch (target) {
        case BlockTarget::kUtf8:
            return run<C<1, false>, Record>;
        case BlockTarget::kUtf16Big:
            return run<C<2, true>, Record>;
        case BlockTarget::kUtf16Little:
            return run<C<2, false>, Record>;
        case BlockTarget::kUtf32Big:
            return run<C<4, true>, Record>;
        case BlockTarget::kUtf32Little:
            return run<C<4, false>, Record>;
        default:
            return nullptr;
    }
}
template <template <int, bool> class C>
BlocksFn unicode_forms(BlockTarget target, bool record) {
    return record ? unicode_forms<C, true>(target) : unicode_forms<C, false>(target);
}

}  // namespace kestrel::blocks

#endif

#endif  // KESTREL_SIMD_VECTORS_AVX512_H
