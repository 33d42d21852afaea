// UTF-16 to UTF-8 with AVX2, for processors without the AVX-512
// instructions of utf16_blocks.cc: sixteen units (32 bytes) a vector.  Two
// vectors of ASCII are packed to bytes; one below U+0800 made as one or two
// bytes in each 16-bit word and packed by eight words through a table of
// shuffles indexed by which of them take two; any other as up to three
// bytes for each unit, a pair's four as two for each of its halves, packed
// by four units through a table indexed by which take two or three.  A
// high surrogate that ends a vector waits for the next one.  Without
// recording.
#define KESTREL_BLOCK_CODE
#include "utf16_blocks.h"

#include <cstddef>
#include <cstring>

namespace kestrel::unicode {

#if defined(KESTREL_HAVE_BLOCKS)
namespace {

// For eight 16-bit words, each with its byte of one or its two bytes (the
// second where bit i of the index is set): the shuffle that packs them.
struct WordPacks {
    alignas(16) uint8_t shuffle[256][16];
    constexpr WordPacks() : shuffle() {
        for (int m = 0; m < 256; m++) {
            int n = 0;
            for (int i = 0; i < 8; i++) {
                shuffle[m][n++] = uint8_t(2 * i);
                if (m >> i & 1) shuffle[m][n++] = uint8_t(2 * i + 1);
            }
            while (n < 16) shuffle[m][n++] = 0x80;
        }
    }
};
constexpr WordPacks kWordPacks;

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

KESTREL_AVX2 inline __m256i set16(int v) { return _mm256_set1_epi16(short(v)); }

// The two shuffles of TABLE at indices I and J, as the low and high lanes.
KESTREL_AVX2 inline __m256i pair_of(const uint8_t (*table)[16], unsigned i, unsigned j) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(table[i]))),
        _mm_load_si128(reinterpret_cast<const __m128i *>(table[j])), 1);
}

KESTREL_AVX2 inline void put16(uint8_t *o, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(o), v); }

// Bit i of the result set where word i of the masks M (all bits or none
// in each word) is set, for 16 words.
KESTREL_AVX2 inline unsigned word_bits(__m256i m) {
    const unsigned b = unsigned(_mm256_movemask_epi8(_mm256_packs_epi16(m, _mm256_setzero_si256())));
    return (b & 0xFF) | (b >> 8 & 0xFF00);
}

// Converts the 16 units U of which the first WHOLE are input (the others
// 0) to o: gives how many were taken, all but a high surrogate that is
// the last of them (which waits for the unit after it) and none from the
// first surrogate without its other half on, which sets FAULT.  Writes up
// to 52 bytes at o.
KESTREL_AVX2 inline unsigned convert(__m256i u, unsigned whole, uint8_t *&o, bool &fault) {
    const __m256i zero = _mm256_setzero_si256();
    // the padding past WHOLE is 0: a byte each at the end, not counted
    const unsigned padding = 16 - whole;
    const __m256i ascii = _mm256_cmpeq_epi16(_mm256_and_si256(u, set16(0xFF80)), zero);
    const __m256i last = _mm256_or_si256(_mm256_and_si256(u, set16(0x3F)), set16(0x80));
    const __m256i middle = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(u, 6), set16(0x3F)), set16(0x80));
    if (_mm256_testz_si256(u, set16(0xF800))) {
        // one byte or two in each word, first byte lowest
        const __m256i two = _mm256_or_si256(_mm256_or_si256(middle, set16(0x40)), _mm256_slli_epi16(last, 8));
        const __m256i w = _mm256_blendv_epi8(two, u, ascii);
        const unsigned long_ones = ~word_bits(ascii) & 0xFFFF;
        const unsigned a = long_ones & 0xFF, b = long_ones >> 8;
        const __m256i packed = _mm256_shuffle_epi8(w, pair_of(kWordPacks.shuffle, a, b));
        put16(o, _mm256_castsi256_si128(packed));
        const unsigned na = 8 + unsigned(__builtin_popcount(a));
        put16(o + na, _mm256_extracti128_si256(packed, 1));
        o += na + 8 + unsigned(__builtin_popcount(b)) - padding;
        return whole;
    }
    const __m256i small = _mm256_cmpeq_epi16(_mm256_and_si256(u, set16(0xF800)), zero);
    const __m256i surrogate = _mm256_cmpeq_epi16(_mm256_and_si256(u, set16(0xF800)), set16(0xD800));
    // lead bytes: of one, two and three
    __m256i lead = _mm256_blendv_epi8(_mm256_or_si256(_mm256_srli_epi16(u, 12), set16(0xE0)),
                                      _mm256_or_si256(middle, set16(0x40)), small);
    lead = _mm256_blendv_epi8(lead, u, ascii);
    __m256i second = last;
    unsigned taken = whole;
    fault = false;
    if (!_mm256_testz_si256(surrogate, surrogate)) {
        const __m256i top = _mm256_and_si256(u, set16(0xFC00));
        const __m256i high = _mm256_cmpeq_epi16(top, set16(0xD800));
        const __m256i low = _mm256_cmpeq_epi16(top, set16(0xDC00));
        const unsigned hb = word_bits(high), lb = word_bits(low), final_unit = 1u << (whole - 1);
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
        const __m256i w = _mm256_add_epi16(_mm256_and_si256(u, set16(0x3FF)), set16(0x40));
        const __m256i before = _mm256_alignr_epi8(u, _mm256_permute2x128_si256(u, u, 0x08), 14);
        const __m256i low_lead = _mm256_or_si256(
            _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(before, set16(3)), 4),
                            _mm256_and_si256(_mm256_srli_epi16(u, 6), set16(0xF))),
            set16(0x80));
        lead = _mm256_blendv_epi8(lead, _mm256_or_si256(_mm256_srli_epi16(w, 8), set16(0xF0)), high);
        lead = _mm256_blendv_epi8(lead, low_lead, low);
        second = _mm256_blendv_epi8(
            second, _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(w, 2), set16(0x3F)), set16(0x80)), high);
    }
    // each unit's bytes as a 32-bit lane: lead, last, middle
    const __m256i first = _mm256_or_si256(lead, _mm256_slli_epi16(second, 8));
    const __m256i units0 = _mm256_unpacklo_epi16(first, middle);  // units 0..3, 8..11
    const __m256i units1 = _mm256_unpackhi_epi16(first, middle);  // units 4..7, 12..15
    // by lane: units 0..7 taking two or more, 0..7 taking three, 8..15 so
    const __m256i three = _mm256_andnot_si256(_mm256_or_si256(small, surrogate), _mm256_cmpeq_epi16(zero, zero));
    const unsigned m = unsigned(_mm256_movemask_epi8(_mm256_packs_epi16(_mm256_xor_si256(ascii, _mm256_cmpeq_epi16(zero, zero)), three)));
    const unsigned i0 = (m & 0xF) | (m >> 4 & 0xF0), i1 = (m >> 4 & 0xF) | (m >> 8 & 0xF0);
    const unsigned i2 = (m >> 16 & 0xF) | (m >> 20 & 0xF0), i3 = (m >> 20 & 0xF) | (m >> 24 & 0xF0);
    const __m256i p0 = _mm256_shuffle_epi8(units0, pair_of(kLanePacks.shuffle, i0, i2));
    const __m256i p1 = _mm256_shuffle_epi8(units1, pair_of(kLanePacks.shuffle, i1, i3));
    uint8_t *at = o;
    put16(at, _mm256_castsi256_si128(p0));
    at += 4 + __builtin_popcount(i0);
    put16(at, _mm256_castsi256_si128(p1));
    at += 4 + __builtin_popcount(i1);
    put16(at, _mm256_extracti128_si256(p0, 1));
    at += 4 + __builtin_popcount(i2);
    put16(at, _mm256_extracti128_si256(p1, 1));
    if (taken == 16) {
        o = at + 4 + __builtin_popcount(i3);
    } else {
        // the bytes of the units taken: one each, and those bits of M
        const unsigned units = (1u << taken) - 1, a = units & 0xFF, b = units >> 8;
        o += taken + unsigned(__builtin_popcount(m & (a | a << 8 | b << 16 | b << 24)));
    }
    return taken;
}

// What a call to convert may store past o.
constexpr ptrdiff_t kRoom = 64;

template <bool Big>
KESTREL_AVX2 inline __m256i units_at(const uint8_t *p) {
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    if constexpr (Big)
        return _mm256_shuffle_epi8(
            b, _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8,
                                11, 10, 13, 12, 15, 14));
    return b;
}

template <bool Big>
KESTREL_AVX2 BlockStop to_utf8(const void *, const uint8_t *&pp, const uint8_t *pe, uint8_t *&oo, uint8_t *end,
                               unsigned int *&, unsigned int *) {
    const uint8_t *p = pp;
    uint8_t *o = oo;
    BlockStop why = BlockStop::kEnd;
    // 32 units at a time: ASCII packed together, other text a vector after
    // the other (a block of ASCII in text that has other characters every
    // few words is a guess either way, a vector of it more so).
    while (pe - p >= 64 && end - o >= 2 * kRoom) {
        const __m256i u = units_at<Big>(p), v = units_at<Big>(p + 32);
        if (_mm256_testz_si256(_mm256_or_si256(u, v), set16(0xFF80))) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(o),
                                _mm256_permute4x64_epi64(_mm256_packus_epi16(u, v), 0xD8));
            p += 64;
            o += 32;
            continue;
        }
        bool fault = false;
        const unsigned took = convert(u, 16, o, fault);
        p += 2 * took;
        // (a high surrogate that ends the first vector starts the next)
        if (!fault && took == 16) p += 2 * convert(v, 16, o, fault);
        if (fault) {
            why = BlockStop::kFault;
            break;
        }
    }
    while (why == BlockStop::kEnd && pe - p >= 32 && end - o >= kRoom) {
        bool fault = false;
        p += 2 * convert(units_at<Big>(p), 16, o, fault);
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
            took = convert(units_at<Big>(part), unsigned(n), s, fault);
            std::memcpy(o, scratch, size_t(s - scratch));
            o += s - scratch;
        } else {
            took = convert(units_at<Big>(part), unsigned(n), o, fault);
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

BlocksFn utf16_blocks_avx2(Order order) { return order == Order::kBig ? to_utf8<true> : to_utf8<false>; }

#else

BlocksFn utf16_blocks_avx2(Order) { return nullptr; }

#endif

}  // namespace kestrel::unicode
