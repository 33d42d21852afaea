// UTF-16 to UTF-8 with AVX2, for processors without the AVX-512
// instructions of utf16_blocks_avx512.cc: sixteen units (32 bytes) a vector, two
// at a time.  Two vectors of ASCII are packed to bytes; others are taken
// by the kind of their text: below U+0800 as one or two bytes in each
// 16-bit word, packed by eight words through a table of shuffles indexed
// by which of them take two; any other as up to three bytes for each
// unit, a pair's four as two for each of its halves, packed by four units
// through a table indexed by which take two or three.  A high surrogate
// that ends a vector waits for the next one.  Without recording.
#include "utf16_blocks.h"

#include <cstddef>
#include <cstring>

#include "../simd/vectors_avx2.h"

namespace kestrel::unicode {

#if defined(KESTREL_HAVE_BLOCKS)
namespace {

// For four 32-bit lanes, each a unit's lead byte, its last byte and its
// middle one: the shuffle that packs them, bit i of the index set where
// unit i takes two bytes or more, bit 4 + i where it takes three.
struct LanePacks {
    alignas(16) uint8_t shuffle[256][16];
    constexpr LanePacks() : shuffle() {
        for (int m = 0; m < 256; m++) {
            int n = 0;
            for (int i = 0; i < 4; i++) {
                shuffle[m][n++] = uint8_t(4 * i);
                if (m >> (4 + i) & 1) shuffle[m][n++] = uint8_t(4 * i + 2);
                if (m >> i & 1) shuffle[m][n++] = uint8_t(4 * i + 1);
            }
            while (n < 16) shuffle[m][n++] = 0x80;
        }
    }
};
constexpr LanePacks kLanePacks;

// The vectors of 16-bit words that the conversion uses, read from memory
// where they are used: held in registers they would take more than AVX2
// has, and GCC then makes each again from an integer at every use.
struct Words {
    alignas(32) uint16_t ff80[16], f800[16], fc00[16], d800[16], dc00[16], x3ff[16], x3f[16], x0f[16], x03[16], x40[16],
        x80[16], xc0[16], xe0[16], xf0[16];
    // the bytes of two masks packed by lane (one of units 0..7, then the
    // other's) put in groups of four units: each byte one group's bits of
    // the first mask, then of the second
    alignas(32) uint8_t groups[32];
    static constexpr void fill(uint16_t (&w)[16], uint16_t v) {
        for (uint16_t &x : w) x = v;
    }
    constexpr Words()
        : ff80(),
          f800(),
          fc00(),
          d800(),
          dc00(),
          x3ff(),
          x3f(),
          x0f(),
          x03(),
          x40(),
          x80(),
          xc0(),
          xe0(),
          xf0(),
          groups() {
        fill(ff80, 0xFF80), fill(f800, 0xF800), fill(fc00, 0xFC00), fill(d800, 0xD800), fill(dc00, 0xDC00);
        fill(x3ff, 0x3FF), fill(x3f, 0x3F), fill(x0f, 0xF), fill(x03, 3), fill(x40, 0x40), fill(x80, 0x80);
        fill(xc0, 0xC0), fill(xe0, 0xE0), fill(xf0, 0xF0);
        for (int i = 0; i < 32; i++) {
            const int k = i % 16, g = k / 8, j = k % 4, second = k / 4 % 2;
            groups[i] = uint8_t(8 * second + 4 * g + j);
        }
    }
};
constexpr Words kWords;

KESTREL_AVX2 inline __m256i vec(const uint16_t (&w)[16]) {
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(w));
}

// For each count of units taken from 16, the bits of their groups' bytes.
struct TakenBits {
    uint32_t bits[17];
    constexpr TakenBits() : bits() {
        for (int t = 0; t <= 16; t++)
            for (int j = 0; j < t; j++) bits[t] |= (0x11u << (j % 4)) << (8 * (j / 4));
    }
};
constexpr TakenBits kTakenBits;

// The 16 units U below U+0800, of which the first WHOLE are input (the
// others 0, a byte each at the end), as UTF-8 at o: 32 bytes stored.
KESTREL_AVX2 inline void put_two(const Words &k, __m256i u, unsigned whole, uint8_t *&o) {
    const __m256i ascii = _mm256_cmpeq_epi16(_mm256_and_si256(u, vec(k.ff80)), _mm256_setzero_si256());
    // one byte or two in each word, first byte lowest
    const __m256i two =
        _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi16(u, 6), vec(k.xc0)),
                        _mm256_slli_epi16(_mm256_or_si256(_mm256_and_si256(u, vec(k.x3f)), vec(k.x80)), 8));
    const __m256i w = _mm256_blendv_epi8(two, u, ascii);
    // by lane, the units taking two bytes
    const unsigned long_ones = ~unsigned(_mm256_movemask_epi8(_mm256_packs_epi16(ascii, _mm256_setzero_si256())));
    const unsigned a = long_ones & 0xFF, b = long_ones >> 16 & 0xFF;
    const __m256i packed = _mm256_shuffle_epi8(w, blocks::rows(blocks::kMarkedSeconds.at, a, b));
    blocks::put16(o, _mm256_castsi256_si128(packed));
    const unsigned na = 8 + unsigned(__builtin_popcount(a));
    blocks::put16(o + na, _mm256_extracti128_si256(packed, 1));
    o += na + 8 + unsigned(__builtin_popcount(b)) - (16 - whole);
}

// The 16 units U, of which the first WHOLE are input (the others 0), as
// UTF-8 at o, with surrogates among them when PAIRS (none otherwise): gives
// how many were taken, all but a high surrogate that is the last of them
// (which waits for the unit after it) and none from the first surrogate
// without its other half on, which sets FAULT.  Stores up to 52 bytes.
template <bool Pairs>
KESTREL_AVX2 inline unsigned put_wide(const Words &k, __m256i u, unsigned whole, uint8_t *&o, bool &fault) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ascii = _mm256_cmpeq_epi16(_mm256_and_si256(u, vec(k.ff80)), zero);
    const __m256i small = _mm256_cmpeq_epi16(_mm256_and_si256(u, vec(k.f800)), zero);
    const __m256i last = _mm256_or_si256(_mm256_and_si256(u, vec(k.x3f)), vec(k.x80));
    const __m256i middle = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(u, 6), vec(k.x3f)), vec(k.x80));
    // lead bytes: of one, two and three
    __m256i lead = _mm256_blendv_epi8(_mm256_or_si256(_mm256_srli_epi16(u, 12), vec(k.xe0)),
                                      _mm256_or_si256(middle, vec(k.x40)), small);
    lead = _mm256_blendv_epi8(lead, u, ascii);
    __m256i second = last;
    // units of one byte, and of one or two (surrogates two each)
    __m256i short_ones = small;
    unsigned taken = whole;
    fault = false;
    if constexpr (Pairs) {
        const __m256i top = _mm256_and_si256(u, vec(k.fc00));
        const __m256i high = _mm256_cmpeq_epi16(top, vec(k.d800));
        const __m256i low = _mm256_cmpeq_epi16(top, vec(k.dc00));
        short_ones = _mm256_or_si256(short_ones, _mm256_or_si256(high, low));
        // the high ones of units 0..15, then the low ones
        const unsigned s =
            unsigned(_mm256_movemask_epi8(_mm256_permute4x64_epi64(_mm256_packs_epi16(high, low), 0xD8)));
        const unsigned hb = s & 0xFFFF, lb = s >> 16, final_unit = 1u << (whole - 1);
        // a high surrogate with no low one after it, a low one with no high
        // one before it
        const unsigned lone = (hb & ~(lb >> 1) & ~final_unit) | (lb & ~(hb << 1));
        const unsigned stop = unsigned(_tzcnt_u32(lone | (hb & final_unit)));
        taken = stop < whole ? stop : whole;
        fault = lone != 0;
        // The code point's bits 10..20 less 0x10000 are the high half's ten
        // plus 0x40: F0 with their top three, 80 with the next six.  The low
        // half: 80 with the high half's last two and its own top four, 80
        // with its last six.
        const __m256i w = _mm256_add_epi16(_mm256_and_si256(u, vec(k.x3ff)), vec(k.x40));
        const __m256i before = _mm256_alignr_epi8(u, _mm256_permute2x128_si256(u, u, 0x08), 14);
        const __m256i low_lead =
            _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(before, vec(k.x03)), 4),
                                            _mm256_and_si256(_mm256_srli_epi16(u, 6), vec(k.x0f))),
                            vec(k.x80));
        lead = _mm256_blendv_epi8(lead, _mm256_or_si256(_mm256_srli_epi16(w, 8), vec(k.xf0)), high);
        lead = _mm256_blendv_epi8(lead, low_lead, low);
        second = _mm256_blendv_epi8(
            second, _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(w, 2), vec(k.x3f)), vec(k.x80)), high);
    }
    // each unit's bytes as a 32-bit lane: lead, last, middle
    const __m256i first = _mm256_or_si256(lead, _mm256_slli_epi16(second, 8));
    const __m256i units0 = _mm256_unpacklo_epi16(first, middle);  // units 0..3, 8..11
    const __m256i units1 = _mm256_unpackhi_epi16(first, middle);  // units 4..7, 12..15
    // byte g: the units of group g taking two bytes or more, then three
    const unsigned m = ~unsigned(_mm256_movemask_epi8(_mm256_shuffle_epi8(
        _mm256_packs_epi16(ascii, short_ones), _mm256_load_si256(reinterpret_cast<const __m256i *>(k.groups)))));
    const unsigned i0 = m & 0xFF, i1 = m >> 8 & 0xFF, i2 = m >> 16 & 0xFF, i3 = m >> 24;
    const __m256i p0 = _mm256_shuffle_epi8(units0, blocks::rows(kLanePacks.shuffle, i0, i2));
    const __m256i p1 = _mm256_shuffle_epi8(units1, blocks::rows(kLanePacks.shuffle, i1, i3));
    uint8_t *at = o;
    blocks::put16(at, _mm256_castsi256_si128(p0));
    at += 4 + __builtin_popcount(i0);
    blocks::put16(at, _mm256_castsi256_si128(p1));
    at += 4 + __builtin_popcount(i1);
    blocks::put16(at, _mm256_extracti128_si256(p0, 1));
    at += 4 + __builtin_popcount(i2);
    blocks::put16(at, _mm256_extracti128_si256(p1, 1));
    // the bytes of the units taken: one each, and their bits of M
    o += taken + unsigned(__builtin_popcount(m & kTakenBits.bits[taken]));
    return taken;
}

// Each surrogate of U, and whether U or V has one.
KESTREL_AVX2 inline __m256i surrogates(const Words &k, __m256i u) {
    return _mm256_cmpeq_epi16(_mm256_and_si256(u, vec(k.f800)), vec(k.d800));
}
KESTREL_AVX2 inline bool no_surrogates(const Words &k, __m256i u, __m256i v) {
    const __m256i s = _mm256_or_si256(surrogates(k, u), surrogates(k, v));
    return _mm256_testz_si256(s, s);
}

// Converts the 16 units U of which the first WHOLE are input (the others
// 0) to o, as put_wide does; stores up to 52 bytes.
KESTREL_AVX2 inline unsigned convert(const Words &k, __m256i u, unsigned whole, uint8_t *&o, bool &fault) {
    fault = false;
    if (_mm256_testz_si256(u, vec(k.f800))) {
        put_two(k, u, whole, o);
        return whole;
    }
    return no_surrogates(k, u, u) ? put_wide<false>(k, u, whole, o, fault) : put_wide<true>(k, u, whole, o, fault);
}

// What a call to convert may store past o.
constexpr ptrdiff_t kRoom = 64;

template <bool Big>
KESTREL_AVX2 inline __m256i units_at(const uint8_t *p) {
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    if constexpr (Big)
        return _mm256_shuffle_epi8(b, _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2,
                                                       5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
    return b;
}

template <bool Big>
KESTREL_AVX2 BlockStop to_utf8(const void *, const uint8_t *&pp, const uint8_t *pe, uint8_t *&oo, uint8_t *end,
                               unsigned int *&, unsigned int *) {
    // (through a pointer that the compiler cannot see into, so that the
    // words are read where they are used)
    const Words *words = &kWords;
    asm("" : "+r"(words));
    const Words &k = *words;
    const uint8_t *p = pp;
    uint8_t *o = oo;
    BlockStop why = BlockStop::kEnd;
    // 32 units at a time: ASCII packed together, other text a vector after
    // the other (a block of ASCII in text that has other characters every
    // few words is a guess either way, a vector of it more so).
    while (pe - p >= 64 && end - o >= 2 * kRoom) {
        const __m256i u = units_at<Big>(p), v = units_at<Big>(p + 32);
        if (_mm256_testz_si256(_mm256_or_si256(u, v), vec(k.ff80))) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(o),
                                _mm256_permute4x64_epi64(_mm256_packus_epi16(u, v), 0xD8));
            p += 64;
            o += 32;
            continue;
        }
        // both vectors the same way: the text's kind, not each vector's
        bool fault = false;
        if (_mm256_testz_si256(_mm256_or_si256(u, v), vec(k.f800))) {
            put_two(k, u, 16, o);
            put_two(k, v, 16, o);
            p += 64;
            continue;
        }
        if (no_surrogates(k, u, v)) {
            put_wide<false>(k, u, 16, o, fault);
            put_wide<false>(k, v, 16, o, fault);
            p += 64;
            continue;
        }
        const unsigned took = put_wide<true>(k, u, 16, o, fault);
        p += 2 * took;
        // (a high surrogate that ends the first vector starts the next)
        if (!fault && took == 16) p += 2 * put_wide<true>(k, v, 16, o, fault);
        if (fault) {
            why = BlockStop::kFault;
            break;
        }
    }
    while (why == BlockStop::kEnd && pe - p >= 32 && end - o >= kRoom) {
        bool fault = false;
        p += 2 * convert(k, units_at<Big>(p), 16, o, fault);
        if (fault) why = BlockStop::kFault;
    }
    // The last units, fewer than 16, or as many as surely fit into the last
    // of the room, less than kRoom: a copy whose units past them are 0,
    // converted into SCRATCH where the room is short.
    while (why == BlockStop::kEnd) {
        const ptrdiff_t room = end - o;
        ptrdiff_t n = (pe - p) / 2;
        if (n > 16) n = 16;
        const bool short_room = room < kRoom;
        if (short_room && n > room / 3) n = room / 3;
        if (n == 0 || (n == 16 && !short_room)) break;
        alignas(32) uint8_t part[32] = {};
        std::memcpy(part, p, size_t(2 * n));
        bool fault = false;
        unsigned took;
        if (short_room) {
            alignas(32) uint8_t scratch[kRoom];
            uint8_t *s = scratch;
            took = convert(k, units_at<Big>(part), unsigned(n), s, fault);
            std::memcpy(o, scratch, size_t(s - scratch));
            o += s - scratch;
        } else {
            took = convert(k, units_at<Big>(part), unsigned(n), o, fault);
        }
        p += 2 * took;
        if (fault) why = BlockStop::kFault;
        if (took == 0) break;
    }
    pp = p;
    oo = o;
    return why;
}

}  // namespace

BlocksFn utf16_blocks_avx2(Order order, BlockTarget target, bool record) {
    if (target != BlockTarget::kUtf8 || record) return nullptr;
    return order == Order::kBig ? to_utf8<true> : to_utf8<false>;
}

#else

BlocksFn utf16_blocks_avx2(Order, BlockTarget, bool) { return nullptr; }

#endif

}  // namespace kestrel::unicode
