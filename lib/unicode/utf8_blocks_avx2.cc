// UTF-8 in blocks of sixty-four bytes with AVX2, for processors without
// the AVX-512 instructions of utf8_blocks_avx512.cc: the same checks on two
// vectors of 32 bytes (each byte with the three before it, through the
// same tables of nibbles).  To itself a block is copied whole and its end
// put where its last whole character ends.  To ISO-8859-1, UTF-16 and
// UTF-32 each unit is made at the byte that ends its character, as the
// AVX-512 loops do, and the units of each group of eight bytes are packed
// together through a table of shuffles indexed by the group's ends.  To
// the codes of a PagedCodes table the low 16 bits of the code points are
// packed so, their codes fetched one at a time, and the codes' bytes
// packed through the tables again.
// Without recording: UTF-8 sources hand the span hooks their bytes, so
// that the loop need not make code points.
#include "utf8_blocks.h"

#include <cstddef>
#include <cstring>

#include "../simd/vectors_avx2.h"
#include "utf8_pair_tables.h"

namespace kestrel::unicode {

#if defined(KESTREL_HAVE_BLOCKS)
namespace {

using namespace kestrel::unicode::pairs;
using blocks::joined;
using blocks::put16;

// Bit i set where byte i of V is at least C.
KESTREL_AVX2 inline uint32_t at_least(__m256i v, int c) {
    const __m256i m = _mm256_set1_epi8(char(c));
    return uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(v, m), v)));
}

// All ones in the bytes of V that are at least C, 0 in the others.
KESTREL_AVX2 inline __m256i bytes_at_least(__m256i v, int c) {
    return _mm256_cmpeq_epi8(_mm256_max_epu8(v, _mm256_set1_epi8(char(c))), v);
}

// All ones in the continuation bytes of V (0x80..0xBF, below -64 as signed
// bytes).
KESTREL_AVX2 inline __m256i continuations(__m256i v) { return _mm256_cmpgt_epi8(_mm256_set1_epi8(char(0xC0)), v); }

// The bytes one, two and three before each of 32 bytes V that come after
// the 32 bytes BEFORE.
struct Back {
    __m256i b1, b2, b3;
};

KESTREL_AVX2 inline Back back_of(__m256i v, __m256i before) {
    const __m256i joint = _mm256_permute2x128_si256(before, v, 0x21);
    return Back{_mm256_alignr_epi8(v, joint, 15), _mm256_alignr_epi8(v, joint, 14), _mm256_alignr_epi8(v, joint, 13)};
}

// The masks of one half of a block: 32 bytes V, K the bytes before each.
struct HalfMasks {
    uint32_t faults, starts, lead, lead3, lead4;
};

KESTREL_AVX2 inline HalfMasks half_masks(__m256i v, const Back &k, __m256i high1, __m256i low1, __m256i high2) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i pair = _mm256_and_si256(
        _mm256_and_si256(_mm256_shuffle_epi8(high1, _mm256_and_si256(_mm256_srli_epi16(k.b1, 4), nibble)),
                         _mm256_shuffle_epi8(low1, _mm256_and_si256(k.b1, nibble))),
        _mm256_shuffle_epi8(high2, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
    // kTwoConts is the top bit, which the byte mask takes as it is
    const uint32_t two_conts = uint32_t(_mm256_movemask_epi8(pair));
    const uint32_t other = ~uint32_t(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_and_si256(pair, _mm256_set1_epi8(0x7F)), _mm256_setzero_si256())));
    const uint32_t wanted = at_least(k.b2, 0xE0) | at_least(k.b3, 0xF0);
    const uint32_t cont = uint32_t(_mm256_movemask_epi8(continuations(v)));
    return HalfMasks{other | (two_conts ^ wanted) | at_least(v, 0xF5), ~cont, at_least(v, 0xC0), at_least(v, 0xE0),
                     at_least(v, 0xF0)};
}

// The bits below bit N.
inline uint64_t below(unsigned n) { return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1; }

// What the checks say of a block: how many of its bytes are whole
// characters before the first fault (or before a character that it cuts),
// whether there is a fault, where characters start and where those of four
// bytes do (anywhere in the block).
struct Checked {
    unsigned len;
    bool fault;
    uint64_t starts, lead4;
};

class Checker2 {
  public:
    KESTREL_AVX2 Checker2()
        : high1_(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(kPairTables.high1)))),
          low1_(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(kPairTables.low1)))),
          high2_(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(kPairTables.high2)))) {}

    // The block of 64 bytes at SRC as LO and HI (the bytes from LIMIT on
    // 0), A and B the bytes before theirs.
    KESTREL_AVX2 Checked check(__m256i lo, __m256i hi, const Back &a, const Back &b, const uint8_t *src,
                               unsigned limit) const {
        const HalfMasks x = half_masks(lo, a, high1_, low1_, high2_);
        const HalfMasks y = half_masks(hi, b, high1_, low1_, high2_);
        const uint64_t faults = joined(x.faults, y.faults), starts = joined(x.starts, y.starts);
        const uint64_t cut = uint64_t(y.lead >> 31) | uint64_t(y.lead3 >> 30) | uint64_t(y.lead4 >> 29);
        return Checked{block_length(faults, starts, cut, src, limit), faults != 0, starts, joined(x.lead4, y.lead4)};
    }

    // The same for the copy, which needs only the length and the fault.
    KESTREL_AVX2 unsigned check(__m256i lo, __m256i hi, const uint8_t *src, unsigned limit, bool &fault) const {
        const Checked c = check(lo, hi, back_of(lo, _mm256_setzero_si256()), back_of(hi, lo), src, limit);
        fault = c.fault;
        return c.len;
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

// Shuffles that pack the marked bytes of a group of eight together, first
// lowest, indexed by the group's eight marks: its first eight of bytes
// 0..7, the last eight of bytes 8..15, so that two lookups blended serve
// both groups of a 16-byte lane (the marked 16-bit units of eight:
// blocks::kMarkedWords).  The places past the last byte are 0x80, which
// shuffles to 0.
struct PackTables {
    alignas(16) uint8_t bytes[256][16];
    constexpr PackTables() : bytes() {
        for (int m = 0; m < 256; m++) {
            int k = 0;
            for (int i = 0; i < 8; i++) {
                if (!(m >> i & 1)) continue;
                bytes[m][k] = uint8_t(i);
                bytes[m][8 + k] = uint8_t(8 + i);
                k++;
            }
            for (int j = k; j < 8; j++) bytes[m][j] = bytes[m][8 + j] = 0x80;
        }
    }
};
inline constexpr PackTables kPack;

KESTREL_AVX2 inline __m128i pack_table(const uint8_t (&t)[256][16], unsigned m) {
    return _mm_load_si128(reinterpret_cast<const __m128i *>(t[m]));
}

KESTREL_AVX2 inline void put32(uint8_t *o, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), v); }

// The low byte of each UTF-16 unit or of the low half of each code point,
// at the byte that ends its character: ASCII as it is, else the six bits of
// this byte and the low two of the one before (the 16-bit shifts move no
// bit that the masks keep across a byte).  CONT: the continuations.
KESTREL_AVX2 inline __m256i low_byte(__m256i v, const Back &k, __m256i cont) {
    const __m256i six = _mm256_or_si256(_mm256_and_si256(v, _mm256_set1_epi8(0x3F)),
                                        _mm256_and_si256(_mm256_slli_epi16(k.b1, 6), _mm256_set1_epi8(char(0xC0))));
    return _mm256_blendv_epi8(v, six, cont);
}

// The high byte: bits 2..5 of the byte before (a lead of two bytes has bit
// 5 clear), and for a character of three or four bytes (a continuation
// before this one too) the low four of the byte two before; 0 for ASCII.
KESTREL_AVX2 inline __m256i high_byte(const Back &k, __m256i cont) {
    const __m256i r2 = _mm256_and_si256(_mm256_srli_epi16(k.b1, 2), _mm256_set1_epi8(0x0F));
    const __m256i l2 = _mm256_and_si256(_mm256_slli_epi16(k.b2, 4), _mm256_set1_epi8(char(0xF0)));
    const __m256i three = _mm256_and_si256(cont, continuations(k.b1));
    return _mm256_and_si256(cont, _mm256_or_si256(r2, _mm256_and_si256(three, l2)));
}

// Converts blocks of UTF-8 to units of W bytes (0: ISO-8859-1, one byte a
// character; 2: UTF-16; 4: UTF-32), big-endian when BIG.
template <int W, bool Big>
class FromUtf8 {
  public:
    // the most bytes a block writes, and per input byte
    static constexpr ptrdiff_t kMostOut = W == 0 ? 1 : W;
    static constexpr ptrdiff_t kRoom = 64 * kMostOut;

    KESTREL_AVX2 explicit FromUtf8(const void *) {}

    // Writes 64 ASCII bytes LO, HI as units.
    KESTREL_AVX2 void put_ascii(uint8_t *o, __m256i lo, __m256i hi) const {
        if constexpr (W == 0) {
            put32(o, lo);
            put32(o + 32, hi);
        } else {
            const __m128i lanes[4] = {_mm256_castsi256_si128(lo), _mm256_extracti128_si256(lo, 1),
                                      _mm256_castsi256_si128(hi), _mm256_extracti128_si256(hi, 1)};
            for (int i = 0; i < 4; i++) {
                if constexpr (W == 2) {
                    const __m256i w = _mm256_cvtepu8_epi16(lanes[i]);
                    put32(o + 32 * i, Big ? _mm256_slli_epi16(w, 8) : w);
                } else {
                    const __m256i d0 = _mm256_cvtepu8_epi32(lanes[i]);
                    const __m256i d1 = _mm256_cvtepu8_epi32(_mm_srli_si128(lanes[i], 8));
                    put32(o + 64 * i, Big ? _mm256_slli_epi32(d0, 24) : d0);
                    put32(o + 64 * i + 32, Big ? _mm256_slli_epi32(d1, 24) : d1);
                }
            }
        }
    }

    // Converts the block LO, HI read at SRC (only its first LIMIT bytes
    // input, the others 0) to o, giving the bytes taken; FAULT when it
    // holds something that it does not take.  Writes at most kRoom bytes.
    // (Inlined into the loop: GCC otherwise calls it, with more
    // instructions a block.)
    KESTREL_AVX2 __attribute__((always_inline)) unsigned convert(__m256i lo, __m256i hi, const uint8_t *src,
                                                                 uint8_t *&o, bool &fault, unsigned limit) const {
        const Back a = back_of(lo, _mm256_setzero_si256()), b = back_of(hi, lo);
        Checked c = k_.check(lo, hi, a, b, src, limit);
        if constexpr (W == 0) {
            // ISO-8859-1 has ASCII and what C2 and C3 begin: a character
            // with a higher first byte ends the block before it
            const uint64_t wide = c.starts & joined(at_least(lo, 0xC4), at_least(hi, 0xC4)) & below(c.len);
            if (wide != 0) {
                c.len = unsigned(_tzcnt_u64(wide));
                c.fault = true;
            }
        }
        if constexpr (W != 0) {
            // A block of characters of three bytes only, from its first:
            // its first twenty written straight.
            if (c.starts == kThrees && !c.fault && limit == 64) {
                put_threes(o, src);
                fault = false;
                return 60;
            }
        }
        // the bytes that end the characters taken
        const uint64_t ends = (c.starts >> 1 | uint64_t(1) << 63) & below(c.len);
        if constexpr (W == 0) {
            put_latin1(o, lo, a, uint32_t(ends));
            put_latin1(o, hi, b, uint32_t(ends >> 32));
        } else {
            // characters of four bytes: for UTF-16 a unit at the third byte
            // too, the high surrogate
            const uint64_t four = c.lead4 & below(c.len);
            const uint64_t units = W == 2 ? ends | four << 2 : ends;
            if (four == 0) {
                put_half<false>(o, lo, a, uint32_t(units));
                put_half<false>(o, hi, b, uint32_t(units >> 32));
            } else {
                put_half<true>(o, lo, a, uint32_t(units));
                put_half<true>(o, hi, b, uint32_t(units >> 32));
            }
        }
        fault = c.fault;
        return c.len;
    }

  private:
    // Where characters start in a block of characters of three bytes only.
    static constexpr uint64_t kThrees = 0x9249249249249249ull;

    // The UTF-16 or UTF-32 of the twenty characters of three bytes at SRC:
    // four to each 16-byte lane, each character's bytes in a 32-bit unit
    // (the lead's highest), its code point made there.
    KESTREL_AVX2 static void put_threes(uint8_t *&o, const uint8_t *src) {
        const __m256i spread = _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1, 2, 1, 0, -1, 5, 4,
                                                3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
        __m256i u[3];
        for (int i = 0; i < 3; i++) {
            const uint8_t *at = src + 24 * i;
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
            const __m128i b = i < 2 ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 12)) : a;
            const __m256i d = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1), spread);
            u[i] = _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(d, _mm256_set1_epi32(0x3F)),
                                                   _mm256_and_si256(_mm256_srli_epi32(d, 2), _mm256_set1_epi32(0xFC0))),
                                   _mm256_and_si256(_mm256_srli_epi32(d, 4), _mm256_set1_epi32(0xF000)));
        }
        if constexpr (W == 2) {
            const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5,
                                                  4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
            // (the pack takes the lanes in turn: units 0..3, 8..11, 4..7, 12..15)
            __m256i w = _mm256_permute4x64_epi64(_mm256_packus_epi32(u[0], u[1]), 0xD8);
            __m256i x = _mm256_packus_epi32(u[2], u[2]);
            if constexpr (Big) {
                w = _mm256_shuffle_epi8(w, swap);
                x = _mm256_shuffle_epi8(x, swap);
            }
            put32(o, w);
            put16(o + 32, _mm256_castsi256_si128(x));
            o += 40;
        } else {
            const __m256i swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7,
                                                  6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
            for (int i = 0; i < 3; i++) {
                const __m256i v = Big ? _mm256_shuffle_epi8(u[i], swap) : u[i];
                if (i < 2) {
                    put32(o + 32 * i, v);
                } else {
                    put16(o + 64, _mm256_castsi256_si128(v));
                }
            }
            o += 80;
        }
    }

    // The ISO-8859-1 of the characters of 32 bytes V that end at the bytes
    // marked in ENDS: per 16-byte lane, one shuffle for its two groups,
    // stored 8 bytes each.
    KESTREL_AVX2 static void put_latin1(uint8_t *&o, __m256i v, const Back &k, uint32_t ends) {
        const __m256i latin1 = low_byte(v, k, continuations(v));
        const __m128i lanes[2] = {_mm256_castsi256_si128(latin1), _mm256_extracti128_si256(latin1, 1)};
        for (int l = 0; l < 2; l++) {
            const unsigned m0 = ends >> (16 * l) & 0xFF, m1 = ends >> (16 * l + 8) & 0xFF;
            const __m128i s = _mm_blend_epi32(pack_table(kPack.bytes, m0), pack_table(kPack.bytes, m1), 0xC);
            const __m128i packed = _mm_shuffle_epi8(lanes[l], s);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(o), packed);
            o += __builtin_popcount(m0);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(o), _mm_srli_si128(packed, 8));
            o += __builtin_popcount(m1);
        }
    }

    // The UTF-16 or UTF-32 of the units of 32 bytes V marked in UNITS;
    // FOUR when the block has characters of four bytes.
    template <bool Four>
    KESTREL_AVX2 static void put_half(uint8_t *&o, __m256i v, const Back &k, uint32_t units) {
        const __m256i cont = continuations(v);
        __m256i low = low_byte(v, k, cont), high = high_byte(k, cont);
        __m256i plane = _mm256_setzero_si256();
        if constexpr (Four && W == 2) {
            // at the third byte: the plane less one (0..15) from the lead's
            // low three bits and bits 4..5 of the second byte, then
            // D8 | its top two, and its low two, the second byte's low four
            // and bits 4..5 of this one
            const __m256i third = bytes_at_least(k.b2, 0xF0), last = bytes_at_least(k.b3, 0xF0);
            const __m256i p =
                _mm256_sub_epi8(_mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(k.b2, 2), _mm256_set1_epi8(0x1C)),
                                                _mm256_and_si256(_mm256_srli_epi16(k.b1, 4), _mm256_set1_epi8(0x03))),
                                _mm256_set1_epi8(1));
            const __m256i high_low =
                _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(p, 6), _mm256_set1_epi8(char(0xC0))),
                                                _mm256_and_si256(_mm256_slli_epi16(k.b1, 2), _mm256_set1_epi8(0x3C))),
                                _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x03)));
            const __m256i high_high = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(p, 2), _mm256_set1_epi8(0x03)),
                                                      _mm256_set1_epi8(char(0xD8)));
            // at the last byte: DC | bits 8..9 of the code point
            const __m256i low_high = _mm256_or_si256(
                _mm256_and_si256(_mm256_srli_epi16(k.b1, 2), _mm256_set1_epi8(0x03)), _mm256_set1_epi8(char(0xDC)));
            low = _mm256_blendv_epi8(low, high_low, third);
            high = _mm256_blendv_epi8(_mm256_blendv_epi8(high, high_high, third), low_high, last);
        }
        if constexpr (Four && W == 4) {
            // bits 16..20 at the last byte: bits 4..5 of the byte two before
            // and the lead's low three
            plane =
                _mm256_and_si256(bytes_at_least(k.b3, 0xF0),
                                 _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(k.b2, 4), _mm256_set1_epi8(0x03)),
                                                 _mm256_and_si256(_mm256_slli_epi16(k.b3, 2), _mm256_set1_epi8(0x1C))));
        }
        // the units of each lane's bytes 0..7 and 8..15 as words: groups of
        // bytes 0..7 and 16..23 in the first, 8..15 and 24..31 in the second
        const __m256i first = Big ? _mm256_unpacklo_epi8(high, low) : _mm256_unpacklo_epi8(low, high);
        const __m256i second = Big ? _mm256_unpackhi_epi8(high, low) : _mm256_unpackhi_epi8(low, high);
        const __m128i groups[4] = {_mm256_castsi256_si128(first), _mm256_castsi256_si128(second),
                                   _mm256_extracti128_si256(first, 1), _mm256_extracti128_si256(second, 1)};
        if constexpr (W == 2) {
            for (int g = 0; g < 4; g++) {
                const unsigned m = units >> (8 * g) & 0xFF;
                put16(o, _mm_shuffle_epi8(groups[g], pack_table(blocks::kMarkedWords.at, m)));
                o += 2 * __builtin_popcount(m);
            }
        } else {
            // the planes as words beside them, packed alike, then each
            // unit's two words put together
            const __m256i zero = _mm256_setzero_si256();
            const __m256i pfirst = Big ? _mm256_unpacklo_epi8(zero, plane) : _mm256_unpacklo_epi8(plane, zero);
            const __m256i psecond = Big ? _mm256_unpackhi_epi8(zero, plane) : _mm256_unpackhi_epi8(plane, zero);
            const __m128i planes[4] = {_mm256_castsi256_si128(pfirst), _mm256_castsi256_si128(psecond),
                                       _mm256_extracti128_si256(pfirst, 1), _mm256_extracti128_si256(psecond, 1)};
            for (int g = 0; g < 4; g++) {
                const unsigned m = units >> (8 * g) & 0xFF;
                const __m128i s = pack_table(blocks::kMarkedWords.at, m);
                const __m128i w = _mm_shuffle_epi8(groups[g], s);
                const __m128i h = Four ? _mm_shuffle_epi8(planes[g], s) : _mm_setzero_si128();
                put16(o, Big ? _mm_unpacklo_epi16(h, w) : _mm_unpacklo_epi16(w, h));
                put16(o + 16, Big ? _mm_unpackhi_epi16(h, w) : _mm_unpackhi_epi16(w, h));
                o += 4 * __builtin_popcount(m);
            }
        }
    }

    const Checker2 k_;
};

// Converts blocks of UTF-8 to the codes of a PagedCodes table (characters
// below U+10000 only; a character of four bytes ends the block before it):
// ASCII as it is, each other character's code looked up, the block ending
// before the first whose code is 0 (its page not filled yet) or
// kNoPagedCode.  The low 16 bits of the code points are made in vectors at
// the bytes that end their characters and packed together, eight at a
// time through the table of shuffles of words; their codes are fetched by
// a loop without branches; then per eight characters ASCII is put as it
// is, the first without a code looked for, and each code's first byte,
// and its second where not 0, packed together through the table of bytes.
class ToCodes {
  public:
    // (a code of two bytes comes from a character of two bytes or more)
    static constexpr ptrdiff_t kMostOut = 1;
    // the 64 bytes of a block's output and the rest of the last store of
    // eight
    static constexpr ptrdiff_t kRoom = 64 + 8;

    KESTREL_AVX2 explicit ToCodes(const void *table) : t_(*static_cast<const PagedCodes *>(table)) {}

    KESTREL_AVX2 void put_ascii(uint8_t *o, __m256i lo, __m256i hi) const {
        put32(o, lo);
        put32(o + 32, hi);
    }

    // As FromUtf8's.
    KESTREL_AVX2 __attribute__((always_inline)) unsigned convert(__m256i lo, __m256i hi, const uint8_t *src,
                                                                 uint8_t *&o, bool &fault, unsigned limit) const {
        const Back a = back_of(lo, _mm256_setzero_si256()), b = back_of(hi, lo);
        Checked c = k_.check(lo, hi, a, b, src, limit);
        const uint64_t four = c.lead4 & below(c.len);
        if (four != 0) {
            c.len = unsigned(_tzcnt_u64(four));
            c.fault = true;
        }
        const uint64_t ends = (c.starts >> 1 | uint64_t(1) << 63) & below(c.len);
        // the code points, then the codes, of the characters in order (8
        // more than them, so that the loops read what was stored)
        alignas(32) uint16_t cp[64 + 16], code[64 + 16];
        unsigned n = pack_code_points(cp, lo, a, uint32_t(ends), 0);
        n = pack_code_points(cp, hi, b, uint32_t(ends >> 32), n);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(cp + n), _mm_setzero_si128());
        for (unsigned j = 0; j < n; j += 8)
            for (unsigned i = 0; i < 8; i++) code[j + i] = t_.code[cp[j + i]];
        uint8_t *out = o;
        for (unsigned j = 0; j < n; j += 8) {
            const __m128i u = _mm_load_si128(reinterpret_cast<const __m128i *>(cp + j));
            const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i *>(code + j));
            const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(u, _mm_set1_epi16(short(0xFF80))), _mm_setzero_si128());
            const __m128i missing = _mm_andnot_si128(
                ascii, _mm_or_si128(_mm_cmpeq_epi16(v, _mm_setzero_si128()), _mm_cmpeq_epi16(v, _mm_set1_epi16(-1))));
            const unsigned left = n - j < 8 ? n - j : 8;
            // two bits a character
            unsigned chars = (1u << (2 * left)) - 1;
            const unsigned lacking = unsigned(_mm_movemask_epi8(missing)) & chars;
            const __m128i w = _mm_blendv_epi8(v, u, ascii);
            if (__builtin_expect(lacking != 0, 0)) {
                // the block ends where the first character without a code
                // begins, the one at end j + i (from 0)
                const unsigned i = unsigned(_tzcnt_u32(lacking)) / 2;
                chars = (1u << (2 * i)) - 1;
                uint64_t e = ends;
                for (unsigned k = 0; k < j + i; k++) e = _blsr_u64(e);
                const unsigned at = unsigned(_tzcnt_u64(e));
                c.len = 63 - unsigned(_lzcnt_u64(c.starts & below(at + 1)));
                c.fault = true;
                n = j;  // (the last group)
            }
            // each code's first byte, and its second where not 0
            const unsigned keep =
                (~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(w, _mm_setzero_si128()))) | 0x5555) & chars;
            const unsigned m0 = keep & 0xFF, m1 = keep >> 8;
            const __m128i s = _mm_blend_epi32(pack_table(kPack.bytes, m0), pack_table(kPack.bytes, m1), 0xC);
            const __m128i packed = _mm_shuffle_epi8(w, s);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out), packed);
            out += __builtin_popcount(m0);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_srli_si128(packed, 8));
            out += __builtin_popcount(m1);
        }
        o = out;
        fault = c.fault;
        return c.len;
    }

  private:
    // The low 16 bits of the code points ending at the bytes of 32 bytes V
    // (K the bytes before them) marked in ENDS, stored at CP + N packed
    // together; gives N plus their number.
    KESTREL_AVX2 static unsigned pack_code_points(uint16_t *cp, __m256i v, const Back &k, uint32_t ends, unsigned n) {
        const __m256i cont = continuations(v);
        const __m256i low = low_byte(v, k, cont), high = high_byte(k, cont);
        const __m256i first = _mm256_unpacklo_epi8(low, high), second = _mm256_unpackhi_epi8(low, high);
        const __m128i groups[4] = {_mm256_castsi256_si128(first), _mm256_castsi256_si128(second),
                                   _mm256_extracti128_si256(first, 1), _mm256_extracti128_si256(second, 1)};
        for (int g = 0; g < 4; g++) {
            const unsigned m = ends >> (8 * g) & 0xFF;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(cp + n),
                             _mm_shuffle_epi8(groups[g], pack_table(blocks::kMarkedWords.at, m)));
            n += unsigned(__builtin_popcount(m));
        }
        return n;
    }

    const PagedCodes &t_;
    const Checker2 k_;
};

// Converter C as last_bytes takes it.
template <class C>
struct Parts {
    static constexpr ptrdiff_t kRoom = C::kRoom, kMostOut = C::kMostOut;
    const C &c;
    KESTREL_AVX2 unsigned convert_part(const uint8_t *part, uint8_t *&o, bool &fault, unsigned limit) const {
        return c.convert(_mm256_load_si256(reinterpret_cast<const __m256i *>(part)),
                         _mm256_load_si256(reinterpret_cast<const __m256i *>(part + 32)), part, o, fault, limit);
    }
};

// The loop of the converters C: a block of ASCII only written at once;
// four or more ASCII bytes before a block's first other byte written
// first, then a block from there; the last bytes, fewer than 64, or the
// bytes whose output fits into the last of the room, checked in a copy
// whose bytes past them are 0, of which the characters before their end
// are taken (where the room is short, through a scratch buffer, of which
// no more than the room is copied, by the bytes it was given).
template <class C>
KESTREL_AVX2 BlockStop run(const void *table, const uint8_t *&pp, const uint8_t *pe, uint8_t *&oo, uint8_t *end,
                           unsigned int *&, unsigned int *) {
    const C c(table);
    const uint8_t *p = pp;
    uint8_t *o = oo;
    BlockStop why = BlockStop::kEnd;
    while (pe - p >= 64 && end - o >= C::kRoom) {
        __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
        const unsigned ascii =
            unsigned(_tzcnt_u64(joined(uint32_t(_mm256_movemask_epi8(lo)), uint32_t(_mm256_movemask_epi8(hi)))));
        if (ascii == 64) {
            c.put_ascii(o, lo, hi);
            p += 64;
            o += 64 * C::kMostOut;
            continue;
        }
        if (ascii >= 4) {
            c.put_ascii(o, lo, hi);
            p += ascii;
            o += ascii * C::kMostOut;
            if (pe - p < 64 || end - o < C::kRoom) break;
            lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
            hi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
        }
        bool fault = false;
        p += c.convert(lo, hi, p, o, fault, 64);
        if (fault) {
            why = BlockStop::kFault;
            break;
        }
    }
    if (why == BlockStop::kEnd) why = blocks::last_bytes(Parts<C>{c}, p, pe, o, end);
    pp = p;
    oo = o;
    return why;
}

}  // namespace

BlocksFn utf8_blocks_avx2(BlockTarget target, bool record) {
    if (record) return nullptr;
    switch (target) {
        case BlockTarget::kUtf8:
            return copy_blocks;
        case BlockTarget::kUtf16Big:
            return run<FromUtf8<2, true>>;
        case BlockTarget::kUtf16Little:
            return run<FromUtf8<2, false>>;
        case BlockTarget::kUtf32Big:
            return run<FromUtf8<4, true>>;
        case BlockTarget::kUtf32Little:
            return run<FromUtf8<4, false>>;
        case BlockTarget::kLatin1:
            return run<FromUtf8<0, false>>;
        case BlockTarget::kCodes:
            return run<ToCodes>;
        default:
            return nullptr;
    }
}

#else

BlocksFn utf8_blocks_avx2(BlockTarget, bool) { return nullptr; }

#endif

}  // namespace kestrel::unicode
