// Single-byte sets in blocks of sixty-four bytes with AVX2, for processors
// without the AVX-512 instructions of sbcs_blocks_avx512.cc.  A vector shuffle looks up
// only 16 entries, so the 128 of the upper half are eight tables of 16,
// one per high nibble, and only those of the nibbles that a block has are
// looked up (text in most scripts has few): each shuffle is given the
// bytes less the first of its nibble, 0x70 added with saturation, whose top
// bit (a shuffle then gives 0) is clear only in its own nibble's bytes.  To
// UTF-8 the tables hold each byte's UTF-8 bytes, packed by shuffles from
// tables indexed by which bytes have two or three of them; to UTF-16 and
// UTF-32 the code point's low and high bytes, interleaved.  ISO-8859-1,
// whose code points are its bytes, needs no tables.  Without recording: the
// span hooks of a set take the UTF-8 side's bytes.
#include "sbcs_blocks.h"

#include <cstddef>
#include <cstring>

#include "../simd/vectors_avx2.h"
#include "sbcs.h"

namespace kestrel::sbcs {

#if defined(KESTREL_HAVE_BLOCKS)
namespace {

using blocks::joined;

// (the converter's pieces inlined into the loop, which then keeps its
// constants in registers)
#define KESTREL_INLINE inline __attribute__((always_inline))

KESTREL_AVX2 inline __m128i lane0(__m256i v) { return _mm256_castsi256_si128(v); }
KESTREL_AVX2 inline __m128i lane1(__m256i v) { return _mm256_extracti128_si256(v, 1); }
KESTREL_AVX2 inline uint32_t high_bits(__m256i v) { return uint32_t(_mm256_movemask_epi8(v)); }
// The low N bits set (N at most 64).
inline uint64_t low_bits(unsigned n) { return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1; }

// The first byte of each high nibble from 8 on, in every byte.
struct NibbleStarts {
    alignas(32) uint8_t start[8][32];
    constexpr NibbleStarts() : start() {
        for (int k = 0; k < 8; k++)
            for (int i = 0; i < 32; i++) start[k][i] = uint8_t(0x80 + 16 * k);
    }
};
constexpr NibbleStarts kStarts;

// Bit K - 8 set where a byte of LO or HI has the high nibble K (8..15).
KESTREL_AVX2 inline unsigned upper_nibbles(__m256i lo, __m256i hi) {
    const __m256i bit = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, char(0x80), 0, 0, 0, 0, 0, 0,
                                         0, 0, 1, 2, 4, 8, 16, 32, 64, char(0x80));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i m = _mm256_or_si256(_mm256_shuffle_epi8(bit, _mm256_and_si256(_mm256_srli_epi16(lo, 4), nibble)),
                                      _mm256_shuffle_epi8(bit, _mm256_and_si256(_mm256_srli_epi16(hi, 4), nibble)));
    __m128i x = _mm_or_si128(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
    x = _mm_or_si128(x, _mm_srli_si128(x, 8));
    x = _mm_or_si128(x, _mm_srli_si128(x, 4));
    x = _mm_or_si128(x, _mm_srli_si128(x, 2));
    x = _mm_or_si128(x, _mm_srli_si128(x, 1));
    return unsigned(_mm_cvtsi128_si32(x)) & 0xFF;
}

// Converter from the set to units of W bytes (1: UTF-8), big-endian when
// BIG.  Its tables, made from the set's upper half when the block function
// starts: to UTF-8, per byte its first UTF-8 byte (0xFF for a fault: a
// byte the set lacks or whose code point is a surrogate), second and
// third; otherwise its code point's low and high byte (both 0xFF for a
// fault).
template <int W, bool Big>
class FromSet {
  public:
    // UTF-8: sixteen stores of 16 bytes, the last after up to 180 written
    static constexpr ptrdiff_t kRoom = W == 1 ? 3 * 64 + 16 : 64 * W;
    static constexpr ptrdiff_t kMostOut = W == 1 ? 3 : W;
    static constexpr int kTables = W == 1 ? 3 : 2;

    KESTREL_AVX2 explicit FromSet(const void *table) {
        const auto *upper = static_cast<const uint16_t *>(table);
        uint32_t same = ~0u;
        for (int k = 0; k < 8; k++) {
            const __m256i cp = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(upper + 16 * k));
            const __m256i byte =
                _mm256_add_epi16(_mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                 _mm256_set1_epi16(short(0x80 + 16 * k)));
            same &= high_bits(_mm256_cmpeq_epi16(cp, byte));
            const __m256i fault =
                _mm256_or_si256(_mm256_cmpeq_epi16(cp, _mm256_set1_epi16(short(kNone))),
                                _mm256_cmpeq_epi16(_mm256_and_si256(cp, _mm256_set1_epi16(short(0xF800))),
                                                   _mm256_set1_epi16(short(0xD800))));
            if constexpr (W == 1) {
                const __m256i one = _mm256_cmpeq_epi16(_mm256_min_epu16(cp, _mm256_set1_epi16(0x7F)), cp);
                const __m256i two = _mm256_cmpeq_epi16(_mm256_min_epu16(cp, _mm256_set1_epi16(0x7FF)), cp);
                const __m256i low6 =
                    _mm256_or_si256(_mm256_and_si256(cp, _mm256_set1_epi16(0x3F)), _mm256_set1_epi16(0x80));
                const __m256i mid6 = _mm256_or_si256(
                    _mm256_and_si256(_mm256_srli_epi16(cp, 6), _mm256_set1_epi16(0x3F)), _mm256_set1_epi16(0x80));
                __m256i lead =
                    _mm256_blendv_epi8(_mm256_or_si256(_mm256_srli_epi16(cp, 12), _mm256_set1_epi16(0xE0)),
                                       _mm256_or_si256(_mm256_srli_epi16(cp, 6), _mm256_set1_epi16(0xC0)), two);
                lead = _mm256_blendv_epi8(_mm256_blendv_epi8(lead, cp, one), _mm256_set1_epi16(0xFF), fault);
                tab_[0][k] = bytes_of(lead);
                tab_[1][k] = bytes_of(_mm256_blendv_epi8(mid6, low6, two));
                tab_[2][k] = bytes_of(low6);
            } else {
                const __m256i v = _mm256_or_si256(cp, fault);
                tab_[0][k] = bytes_of(_mm256_and_si256(v, _mm256_set1_epi16(0xFF)));
                tab_[1][k] = bytes_of(_mm256_srli_epi16(v, 8));
            }
        }
        latin1_ = same == ~0u;
    }

    // The same for the block at PART (last_bytes).
    KESTREL_AVX2 unsigned convert_part(const uint8_t *part, uint8_t *&o, bool &fault, unsigned limit) const {
        return convert(_mm256_load_si256(reinterpret_cast<const __m256i *>(part)),
                       _mm256_load_si256(reinterpret_cast<const __m256i *>(part + 32)), o, fault, limit);
    }

    // Converts the block of 64 bytes LO, HI to o, of which only the first
    // LIMIT are input (the others 0): gives the bytes taken, those before
    // the first fault (FAULT then set), and leaves o after their output.
    KESTREL_AVX2 KESTREL_INLINE unsigned convert(__m256i lo, __m256i hi, uint8_t *&o, bool &fault,
                                                 unsigned limit) const {
        const uint64_t upper = joined(high_bits(lo), high_bits(hi));
        if (upper == 0 || (W > 1 && latin1_)) {
            const __m256i zero = _mm256_setzero_si256();
            if constexpr (W == 1) {
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), lo);
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 32), hi);
            } else {
                put_units(o, lo, zero);
                put_units(o + 32 * W, hi, zero);
            }
            o += W * limit;
            fault = false;
            return limit;
        }
        const __m256i b[2] = {lo, hi};
        if constexpr (W == 1) {
            // the first bytes (ASCII as it is) and the second
            __m256i lead[2], trail[2];
            unsigned nibbles = 0;
            if (latin1_) {
                for (int h = 0; h < 2; h++) {
                    const __m256i c2 =
                        _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(b[h], 6), _mm256_set1_epi8(1)),
                                        _mm256_set1_epi8(char(0xC2)));
                    lead[h] = _mm256_blendv_epi8(b[h], c2, b[h]);
                    trail[h] = _mm256_and_si256(b[h], _mm256_set1_epi8(char(0xBF)));
                }
            } else {
                nibbles = upper_nibbles(lo, hi);
                __m256i r[4];
                look_up<2>(0, nibbles, b, r);
                for (int h = 0; h < 2; h++) {
                    lead[h] = _mm256_blendv_epi8(b[h], r[h], b[h]);
                    trail[h] = r[2 + h];
                }
            }
            // lead bytes 0xC0.. (two bytes or more), 0xE0.. (three), 0xFF
            uint64_t two = 0, three = 0, bad = 0;
            for (int h = 0; h < 2; h++) {
                const __m256i v = lead[h];
                const uint32_t top = high_bits(v) & high_bits(_mm256_add_epi8(v, v));
                two |= uint64_t(top) << (32 * h);
                three |= uint64_t(top & high_bits(_mm256_slli_epi16(v, 2))) << (32 * h);
                bad |= uint64_t(high_bits(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(char(0xFF))))) << (32 * h);
            }
            const unsigned len = taken(bad, limit);
            uint8_t *w = o;
            if (three == 0) {
                for (int h = 0; h < 2; h++) put_two(w, lead[h], trail[h], uint32_t(two >> (32 * h)));
            } else {
                __m256i third[2];
                look_up<1>(2, nibbles, b, third);
                for (int h = 0; h < 2; h++)
                    put_three(w, lead[h], trail[h], third[h], uint32_t(two >> (32 * h)), uint32_t(three >> (32 * h)));
            }
            const uint64_t in = low_bits(len);
            o += len + unsigned(_mm_popcnt_u64(two & in)) + unsigned(_mm_popcnt_u64(three & in));
            fault = bad != 0;
            return len;
        } else {
            uint64_t bad = 0;
            __m256i r[4];
            look_up<2>(0, upper_nibbles(lo, hi), b, r);
            for (int h = 0; h < 2; h++) {
                const __m256i low = _mm256_blendv_epi8(b[h], r[h], b[h]);
                const __m256i high = r[2 + h];
                bad |= uint64_t(high_bits(_mm256_cmpeq_epi8(_mm256_and_si256(low, high), _mm256_set1_epi8(char(0xFF)))))
                       << (32 * h);
                put_units(o + 32 * W * h, low, high);
            }
            const unsigned len = taken(bad, limit);
            o += W * len;
            fault = bad != 0;
            return len;
        }
    }

  private:
    static unsigned taken(uint64_t bad, unsigned limit) {
        const unsigned first = bad ? unsigned(__builtin_ctzll(bad)) : 64;
        return first < limit ? first : limit;
    }

    // The 16 words V (each below 0x100) as bytes, in both lanes.
    KESTREL_AVX2 static __m256i bytes_of(__m256i v) {
        return _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x88);
    }

    // The entries of tables J..J+N-1 of the upper bytes of the block B,
    // whose high nibbles are those of NIBBLES, as R[2 * i + h] for table
    // J + i and half h; 0 for the other bytes.
    template <int N>
    KESTREL_AVX2 KESTREL_INLINE void look_up(int j, unsigned nibbles, const __m256i b[2], __m256i r[2 * N]) const {
        for (int i = 0; i < 2 * N; i++) r[i] = _mm256_setzero_si256();
        for (; nibbles != 0; nibbles &= nibbles - 1) {
            const unsigned k = unsigned(__builtin_ctz(nibbles));
            const __m256i start = _mm256_load_si256(reinterpret_cast<const __m256i *>(kStarts.start[k]));
            for (int h = 0; h < 2; h++) {
                const __m256i x = _mm256_adds_epu8(_mm256_sub_epi8(b[h], start), _mm256_set1_epi8(0x70));
                for (int i = 0; i < N; i++)
                    r[2 * i + h] = _mm256_or_si256(r[2 * i + h], _mm256_shuffle_epi8(tab_[j + i][k], x));
            }
        }
    }

    // Eight characters' UTF-8 from PAIRS (lead, trail), the trails of
    // those marked in TWO kept, at w.
    KESTREL_AVX2 KESTREL_INLINE static void put_pairs(uint8_t *&w, __m128i pairs, unsigned two) {
        const __m128i s = _mm_load_si128(reinterpret_cast<const __m128i *>(blocks::kMarkedSeconds.at[two]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(w), _mm_shuffle_epi8(pairs, s));
        w += 8 + _mm_popcnt_u32(two);
    }

    // The UTF-8 of 32 characters of at most two bytes, their first bytes
    // LEAD and second TRAIL, those of two marked in TWO, at w.
    KESTREL_AVX2 KESTREL_INLINE static void put_two(uint8_t *&w, __m256i lead, __m256i trail, uint32_t two) {
        // by lanes: the pairs of characters 0..7 and 16..23, then of 8..15
        // and 24..31
        const __m256i a = _mm256_unpacklo_epi8(lead, trail), c = _mm256_unpackhi_epi8(lead, trail);
        put_pairs(w, lane0(a), two & 0xFF);
        put_pairs(w, lane0(c), two >> 8 & 0xFF);
        put_pairs(w, lane1(a), two >> 16 & 0xFF);
        put_pairs(w, lane1(c), two >> 24);
    }

    // Four characters' UTF-8 from the 32-bit lanes of D, marked by INDEX
    // (second bytes kept in bits 0..3, third in 4..7), at w.
    KESTREL_AVX2 KESTREL_INLINE static void put_quad(uint8_t *&w, __m128i d, unsigned index) {
        const __m128i s = _mm_load_si128(reinterpret_cast<const __m128i *>(blocks::kUtf8Lanes.at[index]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(w), _mm_shuffle_epi8(d, s));
        w += 4 + _mm_popcnt_u32(index);
    }

    // The same for 32 characters of up to three bytes, their third bytes
    // THIRD, those of three marked in THREE.
    KESTREL_AVX2 KESTREL_INLINE static void put_three(uint8_t *&w, __m256i lead, __m256i trail, __m256i third,
                                                      uint32_t two, uint32_t three) {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i a = _mm256_unpacklo_epi8(lead, trail), c = _mm256_unpackhi_epi8(lead, trail);
        const __m256i ta = _mm256_unpacklo_epi8(third, zero), tc = _mm256_unpackhi_epi8(third, zero);
        // by lanes: characters 0..3 and 16..19, 4..7 and 20..23, 8..11 and
        // 24..27, 12..15 and 28..31
        const __m256i d[4] = {_mm256_unpacklo_epi16(a, ta), _mm256_unpackhi_epi16(a, ta), _mm256_unpacklo_epi16(c, tc),
                              _mm256_unpackhi_epi16(c, tc)};
        for (int k = 0; k < 8; k++) {
            const unsigned at = 4 * unsigned(k);
            const unsigned index = (two >> at & 0xF) | (three >> at & 0xF) << 4;
            put_quad(w, k < 4 ? lane0(d[k]) : lane1(d[k - 4]), index);
        }
    }

    // 32 units of W bytes at o from their code points' low bytes LOW and
    // high bytes HIGH.
    KESTREL_AVX2 KESTREL_INLINE static void put_units(uint8_t *o, __m256i low, __m256i high) {
        // words by lanes: characters 0..7 and 16..23, then 8..15 and 24..31
        const __m256i a = Big ? _mm256_unpacklo_epi8(high, low) : _mm256_unpacklo_epi8(low, high);
        const __m256i c = Big ? _mm256_unpackhi_epi8(high, low) : _mm256_unpackhi_epi8(low, high);
        auto *v = reinterpret_cast<__m256i *>(o);
        if constexpr (W == 2) {
            _mm256_storeu_si256(v, _mm256_permute2x128_si256(a, c, 0x20));
            _mm256_storeu_si256(v + 1, _mm256_permute2x128_si256(a, c, 0x31));
        } else {
            const __m256i zero = _mm256_setzero_si256();
            // by lanes: characters 0..3 and 16..19, 4..7 and 20..23, and so on
            const __m256i d[4] = {Big ? _mm256_unpacklo_epi16(zero, a) : _mm256_unpacklo_epi16(a, zero),
                                  Big ? _mm256_unpackhi_epi16(zero, a) : _mm256_unpackhi_epi16(a, zero),
                                  Big ? _mm256_unpacklo_epi16(zero, c) : _mm256_unpacklo_epi16(c, zero),
                                  Big ? _mm256_unpackhi_epi16(zero, c) : _mm256_unpackhi_epi16(c, zero)};
            _mm256_storeu_si256(v, _mm256_permute2x128_si256(d[0], d[1], 0x20));
            _mm256_storeu_si256(v + 1, _mm256_permute2x128_si256(d[2], d[3], 0x20));
            _mm256_storeu_si256(v + 2, _mm256_permute2x128_si256(d[0], d[1], 0x31));
            _mm256_storeu_si256(v + 3, _mm256_permute2x128_si256(d[2], d[3], 0x31));
        }
    }

    // per table, the entries of high nibble 8 + K in both lanes
    __m256i tab_[kTables][8];
    // whether the set is ISO-8859-1 (its tables then unused)
    bool latin1_;
};

template <int W, bool Big>
KESTREL_AVX2 BlockStop from_set(const void *table, const uint8_t *&pp, const uint8_t *pe, uint8_t *&oo, uint8_t *end,
                                unsigned int *&, unsigned int *) {
    using C = FromSet<W, Big>;
    const C c(table);
    const uint8_t *p = pp;
    uint8_t *o = oo;
    BlockStop why = BlockStop::kEnd;
    while (pe - p >= 64 && end - o >= C::kRoom) {
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
        bool fault;
        const unsigned took = c.convert(lo, hi, o, fault, 64);
        if (fault) {
            p += took;
            why = BlockStop::kFault;
            break;
        }
        p += 64;
    }
    if (why == BlockStop::kEnd) why = blocks::last_bytes(c, p, pe, o, end);
    pp = p;
    oo = o;
    return why;
}

}  // namespace

BlocksFn sbcs_blocks_avx2(BlockTarget target, bool record) {
    if (record) return nullptr;
    switch (target) {
        case BlockTarget::kUtf8:
            return from_set<1, false>;
        case BlockTarget::kUtf16Big:
            return from_set<2, true>;
        case BlockTarget::kUtf16Little:
            return from_set<2, false>;
        case BlockTarget::kUtf32Big:
            return from_set<4, true>;
        case BlockTarget::kUtf32Little:
            return from_set<4, false>;
        default:
            return nullptr;
    }
}

#else

BlocksFn sbcs_blocks_avx2(BlockTarget, bool) { return nullptr; }

#endif

}  // namespace kestrel::sbcs
