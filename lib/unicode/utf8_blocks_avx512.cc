// UTF-8 in blocks of sixty-four bytes with AVX-512 (BW, VBMI, VBMI2): each
// pair of bytes checked through three tables of nibbles, the rest of the
// checks on 64-bit masks, one bit a byte; the code points are made for
// every byte that ends a character and packed together with a compress.
#include "utf8_blocks.h"

#include "../simd/vectors_avx512.h"
#include "utf8_pair_tables.h"

namespace kestrel::unicode {

#if defined(KESTREL_HAVE_BLOCKS)
namespace {

using namespace kestrel::blocks;
using namespace kestrel::unicode::pairs;

// The bytes of B at least V.
KESTREL_AVX512 inline uint64_t at_least(__m512i b, int v) {
    return _mm512_cmpge_epu8_mask(b, _mm512_set1_epi8(char(v)));
}

// What a block's checks say: how many of its bytes are whole characters
// before the first fault (or before a sequence that the block cuts), and
// whether there is a fault.
struct Checked {
    unsigned len;
    bool fault;
    uint64_t starts;  // bit i: byte i begins a character
    uint64_t four;    // bit i: byte i begins a four-byte character, below len
};

// Each byte's index minus one, two and three (the first ones repeat 0: the
// bytes before a block begin no character of it).
template <int K>
constexpr Indices<uint8_t> kBack = indices<uint8_t>([](int i) { return i < K ? 0 : i - K; });

// The checks of a block, with the bytes one, two and three before each
// (0 before the block) that the converters use too.  Made once per block
// function call: the index vectors and tables stay in registers.
class Checker {
  public:
    KESTREL_AVX512 Checker()
        : back1_(_mm512_load_si512(kBack<1>.index)),
          back2_(_mm512_load_si512(kBack<2>.index)),
          back3_(_mm512_load_si512(kBack<3>.index)),
          high1_(_mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i *>(kPairTables.high1)))),
          low1_(_mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i *>(kPairTables.low1)))),
          high2_(_mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i *>(kPairTables.high2)))) {}

    // (SRC: where block B was read; LIMIT: the bytes of the block that are
    // there, the rest read as 0)
    KESTREL_AVX512 Checked check(__m512i b, const uint8_t *src, __m512i &b1, __m512i &b2, __m512i &b3,
                                 unsigned limit) const {
        b1 = _mm512_maskz_permutexvar_epi8(~uint64_t(1), back1_, b);
        b2 = _mm512_maskz_permutexvar_epi8(~uint64_t(3), back2_, b);
        b3 = _mm512_maskz_permutexvar_epi8(~uint64_t(7), back3_, b);
        const __m512i nibble = _mm512_set1_epi8(0x0F);
        const __m512i pair = _mm512_and_si512(
            _mm512_and_si512(_mm512_shuffle_epi8(high1_, _mm512_and_si512(_mm512_srli_epi16(b1, 4), nibble)),
                             _mm512_shuffle_epi8(low1_, _mm512_and_si512(b1, nibble))),
            _mm512_shuffle_epi8(high2_, _mm512_and_si512(_mm512_srli_epi16(b, 4), nibble)));
        // The faults in bytes, tested once: the pair's, with the bit of two
        // continuations flipped where a lead two or three bytes before wants
        // a third or fourth byte (bit 7 of the byte less 0x60 or 0x70 when
        // it is at least E0 or F0), and F5..FF (a byte less F4 not 0).
        static_assert(kTwoConts == 0x80, "the bit of two continuations is the one the subtracts leave");
        const __m512i wanted = _mm512_ternarylogic_epi32(_mm512_subs_epu8(b2, _mm512_set1_epi8(0x60)),
                                                         _mm512_subs_epu8(b3, _mm512_set1_epi8(0x70)),
                                                         _mm512_set1_epi8(char(kTwoConts)), 0xA8);  // (b2' | b3') & 80
        const __m512i bad = _mm512_ternarylogic_epi32(pair, wanted, _mm512_subs_epu8(b, _mm512_set1_epi8(char(0xF4))),
                                                      0xBE);  // pair ^ wanted | too large
        const uint64_t faults = _mm512_test_epi8_mask(bad, bad);
        const uint64_t lead = at_least(b, 0xC0), lead3 = at_least(b, 0xE0), lead4 = at_least(b, 0xF0);
        const uint64_t starts = ~(at_least(b, 0x80) & ~lead);
        // a sequence that begins in the last three bytes and goes on past them
        const uint64_t cut = lead >> 63 | lead3 >> 62 | lead4 >> 61;
        const unsigned len = block_length(faults, starts, cut, src, limit);
        return Checked{len, faults != 0, starts, _bzhi_u64(lead4, len)};
    }

  private:
    const __m512i back1_, back2_, back3_, high1_, low1_, high2_;
};

// Bit i set where byte i ends one of the characters of the first LEN bytes.
KESTREL_AVX512 inline uint64_t ends_of(const Checked &c) { return _bzhi_u64(c.starts >> 1 | uint64_t(1) << 63, c.len); }

// The low 16 bits of the code point ending at each byte of half H: ASCII
// as it is, a continuation with the bytes before it in its character.  b1,
// b2 are the bytes one and two before.  Only the words at the ends of
// characters mean anything.
template <int H>
KESTREL_AVX512 inline __m512i low_bits(__m512i b, __m512i b1, __m512i b2, uint64_t cont) {
    const __m512i w = words<H>(b), w1 = words<H>(b1), w2 = words<H>(b2);
    const __m512i six = _mm512_set1_epi16(0x3F);
    // low six bits of this byte and of the one before it; four more from
    // the byte two before land in the top of the word by the shift (all of
    // a three-byte lead's, the low four of a continuation's)
    const __m512i two = _mm512_or_si512(_mm512_and_si512(w, six), _mm512_slli_epi16(_mm512_and_si512(w1, six), 6));
    const __m512i three = _mm512_or_si512(two, _mm512_slli_epi16(w2, 12));
    const __mmask32 c = __mmask32(cont >> (32 * H)), cc = __mmask32((cont & cont << 1) >> (32 * H));
    return _mm512_mask_blend_epi16(c, w, _mm512_mask_blend_epi16(cc, two, three));
}

// Bits 16..20 of the code point at the last byte of each four-byte
// character (FOUR: where they begin) of half H; b2, b3 the bytes two and
// three before.  Zero elsewhere.
template <int H>
KESTREL_AVX512 inline __m512i high_bits(__m512i b2, __m512i b3, uint64_t four) {
    const __m512i w2 = words<H>(b2), w3 = words<H>(b3);
    const __m512i v = _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(w3, _mm512_set1_epi16(7)), 2),
                                      _mm512_and_si512(_mm512_srli_epi16(w2, 4), _mm512_set1_epi16(3)));
    return _mm512_maskz_mov_epi16(__mmask32((four << 3) >> (32 * H)), v);
}

// Words K*16..K*16+15 of V as 32-bit units.
KESTREL_AVX512 inline __m512i quarter(__m512i v, int k) {
    return _mm512_cvtepu16_epi32(k ? _mm512_extracti64x4_epi64(v, 1) : _mm512_castsi512_si256(v));
}

// Converter (simd/vectors_avx512.h) to units of W bytes (1: UTF-8 itself; 0:
// ISO-8859-1, one byte a character), big-endian when BIG.
template <int W, bool Big>
class FromUtf8 {
  public:
    static constexpr ptrdiff_t kRoom = 64 * (W == 0 ? 1 : W);
    static constexpr ptrdiff_t kMostOut = W == 0 ? 1 : W;
    static constexpr ptrdiff_t kSlots = 64;
    static constexpr int kAsciiOut = kRoom;
    static constexpr bool kAsciiPrefix = W == 2 || W == 4;
    static constexpr bool kWhole = false;

    KESTREL_AVX512 explicit FromUtf8(const void *) {}
    // (UTF-8 to itself copies a block of ASCII as any other)
    template <bool Record>
    KESTREL_AVX512 bool ascii(__m512i b) const {
        return (W != 1 || Record) && _mm512_movepi8_mask(b) == 0;
    }
    KESTREL_AVX512 void put_ascii(uint8_t *o, __m512i b) const { blocks::put_ascii<W == 0 ? 1 : W, Big>(o, b); }

    template <bool Record>
    KESTREL_AVX512 unsigned convert(__m512i b, const uint8_t *src, uint8_t *&o, unsigned int *&q, bool &fault,
                                    unsigned limit) const {
        __m512i b1, b2, b3;
        Checked c = k_.check(b, src, b1, b2, b3, limit);
        if constexpr (W == 0) {
            // ISO-8859-1 has ASCII and what C2 and C3 begin: a character
            // with a higher first byte ends the block before it
            const uint64_t wide = _bzhi_u64(c.starts & at_least(b, 0xC4), c.len);
            if (wide != 0) {
                c.len = unsigned(_tzcnt_u64(wide));
                c.fault = true;
                c.four = 0;
            }
        }
        if constexpr (W == 1) {
            put(o, b);
            o += c.len;
        }
        if constexpr (W == 0) {
            // In bytes: each byte that ends a character of two bytes gets
            // the low two bits of its lead; one compress of sixty-four.
            const uint64_t ends = ends_of(c);
            const __m512i lead_bits =
                _mm512_slli_epi16(_mm512_and_si512(b1, _mm512_set1_epi8(0x03)), 6);  // (no bit crosses a byte)
            const __m512i latin1 =
                _mm512_ternarylogic_epi32(b, _mm512_set1_epi8(0x3F), lead_bits, 0xEA);  // b & 3F | lead
            const __m512i v = _mm512_mask_blend_epi8(~c.starts, b, latin1);
            _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(ends, v));
            o += _mm_popcnt_u64(ends);
        }
        if constexpr (W == 2) put_utf16(o, b, b1, b2, c);
        if constexpr (W == 4) put_utf32(o, b, b1, b2, b3, c);
        if constexpr (Record) record(q, b, b1, b2, b3, c);
        fault = c.fault;
        return c.len;
    }

  private:
    // Records the code points of the characters of block B that C takes:
    // their low 16 bits made in words, and where the block has four-byte
    // characters their bits 16..20 too, in 32-bit units.
    KESTREL_AVX512 static void record(unsigned int *&q, __m512i b, __m512i b1, __m512i b2, __m512i b3,
                                      const Checked &c) {
        const uint64_t ends = ends_of(c), cont = ~c.starts;
        const __m512i low[2] = {low_bits<0>(b, b1, b2, cont), low_bits<1>(b, b1, b2, cont)};
        for (int h = 0; h < 2; h++) {
            const uint32_t e = uint32_t(ends >> (32 * h));
            if (c.four == 0) {
                record_words(q, _mm512_maskz_compress_epi16(e, low[h]), e);
                continue;
            }
            const __m512i high = h ? high_bits<1>(b2, b3, c.four) : high_bits<0>(b2, b3, c.four);
            for (int k = 0; k < 2; k++) {
                const __mmask16 ek = __mmask16(e >> (16 * k));
                const __m512i cp = _mm512_or_si512(quarter(low[h], k), _mm512_slli_epi32(quarter(high, k), 16));
                put(q, _mm512_maskz_compress_epi32(ek, cp));
                q += __builtin_popcount(ek);
            }
        }
    }

    // Writes the UTF-16 of the characters of block B that C takes: each
    // unit's low and high byte made at the byte that ends its character,
    // all sixty-four at once, then paired; a character of four bytes has
    // its high surrogate at its third byte and its low one at its last.
    KESTREL_AVX512 void put_utf16(uint8_t *&o, __m512i b, __m512i b1, __m512i b2, const Checked &c) const {
        const uint64_t cont = ~c.starts, three = cont & cont << 1;
        __m512i low, high;
        low_and_high(b, b1, b2, cont, three, low, high);
        uint64_t units = ends_of(c);
        if (c.four != 0) {
            // at the third byte: the plane less one (0..15) from the lead's
            // low three bits and bits 4..5 of the second byte, then
            // D8 | its top two, and its low two, the second byte's low four
            // and bits 4..5 of this one
            const uint64_t third = c.four << 2, last = c.four << 3;
            const __m512i plane = _mm512_sub_epi8(
                _mm512_and_si512(_mm512_ternarylogic_epi32(_mm512_slli_epi16(b2, 2), _mm512_srli_epi16(b1, 4),
                                                           _mm512_set1_epi8(0x1C), 0xE4),
                                 _mm512_set1_epi8(0x1F)),
                _mm512_set1_epi8(1));
            const __m512i mid = _mm512_ternarylogic_epi32(
                _mm512_slli_epi16(plane, 6), _mm512_and_si512(_mm512_slli_epi16(b1, 2), _mm512_set1_epi8(0x3C)),
                _mm512_set1_epi8(char(0xC0)), 0xE4);
            const __m512i high_low =
                _mm512_ternarylogic_epi32(mid, _mm512_srli_epi16(b, 4), _mm512_set1_epi8(0x03), 0xF8);
            const __m512i high_high = _mm512_ternarylogic_epi32(_mm512_srli_epi16(plane, 2), _mm512_set1_epi8(0x03),
                                                                _mm512_set1_epi8(char(0xD8)), 0xEA);
            // at the last byte: DC | bits 8..9 of the code point
            const __m512i low_high = _mm512_ternarylogic_epi32(_mm512_srli_epi16(b1, 2), _mm512_set1_epi8(0x03),
                                                               _mm512_set1_epi8(char(0xDC)), 0xEA);
            low = _mm512_mask_blend_epi8(third, low, high_low);
            high = _mm512_mask_blend_epi8(last, _mm512_mask_blend_epi8(third, high, high_high), low_high);
            units |= third;
        }
        // the pairs of each 16-byte lane, first its bytes 0..7, then 8..15,
        // put back in order: bytes 0..31, then 32..63
        const __m512i first = Big ? _mm512_unpacklo_epi8(high, low) : _mm512_unpacklo_epi8(low, high);
        const __m512i second = Big ? _mm512_unpackhi_epi8(high, low) : _mm512_unpackhi_epi8(low, high);
        const __m512i pairs[2] = {
            _mm512_permutex2var_epi64(first, _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0), second),
            _mm512_permutex2var_epi64(first, _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4), second)};
        for (int h = 0; h < 2; h++) {
            const uint32_t e = uint32_t(units >> (32 * h));
            put(o, _mm512_maskz_compress_epi16(e, pairs[h]));
            o += 2 * __builtin_popcount(e);
        }
    }

    // The low and high byte of each UTF-16 unit or of the low half of each
    // code point, at the byte that ends its character (CONT: the
    // continuations; THREE: bytes with a continuation before them too).
    KESTREL_AVX512 static void low_and_high(__m512i b, __m512i b1, __m512i b2, uint64_t cont, uint64_t three,
                                            __m512i &low, __m512i &high) {
        // low byte: ASCII as it is; else the six bits of this byte and the
        // low two of the one before (the 16-bit shifts move no bit that the
        // selects keep across a byte)
        low = _mm512_mask_blend_epi8(
            cont, b, _mm512_ternarylogic_epi32(b, _mm512_slli_epi16(b1, 6), _mm512_set1_epi8(0x3F), 0xE4));
        // high byte: bits 2..5 of the byte before (a lead of two bytes has
        // bit 5 clear), and for a character of three or four bytes the low
        // four of the byte two before
        const __m512i r2 = _mm512_srli_epi16(b1, 2);
        high = _mm512_maskz_mov_epi8(
            cont, _mm512_mask_blend_epi8(
                      three, _mm512_and_si512(r2, _mm512_set1_epi8(0x0F)),
                      _mm512_ternarylogic_epi32(r2, _mm512_slli_epi16(b2, 4), _mm512_set1_epi8(0x0F), 0xE4)));
    }

    // Writes the UTF-32 of the characters of block B that C takes: each
    // code point's three bytes made at the byte that ends its character,
    // all sixty-four at once, then put together in 32-bit units.
    KESTREL_AVX512 void put_utf32(uint8_t *&o, __m512i b, __m512i b1, __m512i b2, __m512i b3, const Checked &c) const {
        const uint64_t cont = ~c.starts, three = cont & cont << 1, four = three & cont << 2;
        __m512i low, high;
        low_and_high(b, b1, b2, cont, three, low, high);
        // bits 16..20: bits 4..5 of the byte two before and the lead's low
        // three
        const __m512i plane = _mm512_maskz_mov_epi8(
            four, _mm512_and_si512(_mm512_ternarylogic_epi32(_mm512_srli_epi16(b2, 4), _mm512_slli_epi16(b3, 2),
                                                             _mm512_set1_epi8(0x03), 0xE4),
                                   _mm512_set1_epi8(0x1F)));
        const __m512i zero = _mm512_setzero_si512();
        // per 16-byte lane: its bytes 0..3, 4..7, 8..11 and 12..15 as units
        const __m512i w0 = Big ? _mm512_unpacklo_epi8(high, low) : _mm512_unpacklo_epi8(low, high);
        const __m512i w1 = Big ? _mm512_unpackhi_epi8(high, low) : _mm512_unpackhi_epi8(low, high);
        const __m512i p0 = Big ? _mm512_unpacklo_epi8(zero, plane) : _mm512_unpacklo_epi8(plane, zero);
        const __m512i p1 = Big ? _mm512_unpackhi_epi8(zero, plane) : _mm512_unpackhi_epi8(plane, zero);
        const __m512i d[4] = {Big ? _mm512_unpacklo_epi16(p0, w0) : _mm512_unpacklo_epi16(w0, p0),
                              Big ? _mm512_unpackhi_epi16(p0, w0) : _mm512_unpackhi_epi16(w0, p0),
                              Big ? _mm512_unpacklo_epi16(p1, w1) : _mm512_unpacklo_epi16(w1, p1),
                              Big ? _mm512_unpackhi_epi16(p1, w1) : _mm512_unpackhi_epi16(w1, p1)};
        // the lanes transposed: unit vector K holds bytes 16K..16K+15
        const __m512i t[4] = {_mm512_shuffle_i64x2(d[0], d[1], 0x44), _mm512_shuffle_i64x2(d[2], d[3], 0x44),
                              _mm512_shuffle_i64x2(d[0], d[1], 0xEE), _mm512_shuffle_i64x2(d[2], d[3], 0xEE)};
        const __m512i units[4] = {_mm512_shuffle_i64x2(t[0], t[1], 0x88), _mm512_shuffle_i64x2(t[0], t[1], 0xDD),
                                  _mm512_shuffle_i64x2(t[2], t[3], 0x88), _mm512_shuffle_i64x2(t[2], t[3], 0xDD)};
        const uint64_t ends = ends_of(c);
        for (int k = 0; k < 4; k++) {
            const __mmask16 e = __mmask16(ends >> (16 * k));
            put(o, _mm512_maskz_compress_epi32(e, units[k]));
            o += 4 * __builtin_popcount(e);
        }
    }

    // (the index vectors and tables loaded once: GCC reloads them after
    // every store through the output otherwise)
    const Checker k_;
};

// Converter (simd/vectors_avx512.h) to codes from a PagedCodes table (characters
// below U+10000 only).  The code points of the characters other than
// ASCII (at most 32 in a block) are packed together, their codes fetched
// and put back where the characters end; the codes are written up to the
// first character that has none.
class ToCodes {
  public:
    // two stores of 64 bytes, the second after up to 64 written
    static constexpr ptrdiff_t kRoom = 2 * 64;
    static constexpr ptrdiff_t kMostOut = 1;  // (two bytes at most for two or more)
    static constexpr ptrdiff_t kSlots = 64;
    static constexpr int kAsciiOut = 64;
    static constexpr bool kAsciiPrefix = false;
    static constexpr bool kWhole = false;

    KESTREL_AVX512 explicit ToCodes(const void *table)
        : t_(*static_cast<const PagedCodes *>(table)), iota_(_mm512_load_si512(kWordIndex.index)) {}
    // ASCII, which these sets write as it is
    template <bool Record>
    KESTREL_AVX512 bool ascii(__m512i b) const {
        return _mm512_movepi8_mask(b) == 0;
    }
    KESTREL_AVX512 void put_ascii(uint8_t *o, __m512i b) const { put(o, b); }

    template <bool Record>
    KESTREL_AVX512 unsigned convert(__m512i b, const uint8_t *src, uint8_t *&o, unsigned int *&q, bool &fault,
                                    unsigned limit) const {
        __m512i b1, b2, b3;
        Checked c = k_.check(b, src, b1, b2, b3, limit);
        if (c.four != 0) {
            c.len = unsigned(_tzcnt_u64(c.four));
            c.fault = true;
        }
        const uint64_t ends = ends_of(c), cont = ~c.starts;
        const __m512i low[2] = {low_bits<0>(b, b1, b2, cont), low_bits<1>(b, b1, b2, cont)};
        // the characters of two bytes or more end in a continuation byte
        const uint64_t wide = ends & cont;
        const uint32_t w0 = uint32_t(wide), w1 = uint32_t(wide >> 32);
        const unsigned n0 = unsigned(__builtin_popcount(w0)), n = n0 + unsigned(__builtin_popcount(w1));
        const __m512i packed = pack_words(low[0], low[1], wide, n0, iota_);
        // (one load a code: with two gathers instead the whole loop was a
        // sixth to a quarter slower here)
        alignas(64) uint16_t cps[32], got[32];
        _mm512_store_si512(cps, packed);
        for (unsigned i = 0; i < n; i++) got[i] = t_.code[cps[i]];
        const __m512i codes = _mm512_maskz_loadu_epi16(_bzhi_u32(~0u, n), got);
        // a code 0 is an entry of a page not yet filled
        const __mmask32 valid = _bzhi_u32(~0u, n);
        const uint32_t missing = _mm512_mask_cmpeq_epi16_mask(valid, codes, _mm512_setzero_si512()) |
                                 _mm512_mask_cmpeq_epi16_mask(valid, codes, _mm512_set1_epi16(short(kNoPagedCode)));
        if (missing != 0) {
            // the block ends where the first character without a code begins
            const unsigned e = unsigned(_tzcnt_u64(_pdep_u64(uint64_t(1) << _tzcnt_u32(missing), wide)));
            c.len = unsigned(63 - _lzcnt_u64(_bzhi_u64(c.starts, e + 1)));
            c.fault = true;
        }
        // the codes where their characters end; ASCII as it is
        const __m512i at[2] = {
            _mm512_mask_expand_epi16(low[0], w0, codes),
            _mm512_mask_expand_epi16(
                low[1], w1, _mm512_permutexvar_epi16(_mm512_add_epi16(iota_, _mm512_set1_epi16(short(n0))), codes))};
        const uint64_t taken = _bzhi_u64(ends, c.len);
        for (int h = 0; h < 2; h++) o += put_word_bytes(o, at[h], __mmask32(taken >> (32 * h)));
        if constexpr (Record) {
            for (int h = 0; h < 2; h++) {
                const uint32_t th = uint32_t(taken >> (32 * h));
                record_words(q, _mm512_maskz_compress_epi16(th, low[h]), th);
            }
        }
        fault = c.fault;
        return c.len;
    }

  private:
    const PagedCodes &t_;
    const Checker k_;
    const __m512i iota_;
};

}  // namespace

BlocksFn utf8_blocks_avx512(BlockTarget target, bool record) {
    if (target == BlockTarget::kCodes) return record ? run<ToCodes, true> : run<ToCodes, false>;
    if (target == BlockTarget::kLatin1) return record ? run<FromUtf8<0, false>, true> : run<FromUtf8<0, false>, false>;
    return unicode_forms<FromUtf8>(target, record);
}

#else

BlocksFn utf8_blocks_avx512(BlockTarget, bool) { return nullptr; }

#endif

}  // namespace kestrel::unicode
