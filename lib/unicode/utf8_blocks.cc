// UTF-8 in blocks of sixty-four bytes with AVX-512 (BW, VBMI, VBMI2): the
// checks are 64-bit masks, one bit a byte; the code points are made for
// every byte that ends a character and packed together with a compress.
#include "utf8_blocks.h"

#include <atomic>

#if defined(__x86_64__) && defined(__GNUC__)
// GCC 12's AVX-512 headers start some results from an "undefined" vector,
// which its flow analysis then reports as maybe used uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#define KESTREL_UTF8_BLOCKS 1
#endif

namespace kestrel::unicode {

#if defined(KESTREL_UTF8_BLOCKS)
namespace {

// Everything up to the processor check is built for AVX-512, which only
// runs when the check finds it.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,lzcnt,popcnt")


// What a block's masks say: how many of its bytes are whole characters
// before the first fault (or before a sequence that the block cuts), and
// whether there is a fault.
struct Checked {
    unsigned len;
    bool fault;
    uint64_t starts;  // bit i: byte i begins a character
};

inline Checked check(__m512i b) {
    auto at_least = [b](int v) { return uint64_t(_mm512_cmpge_epu8_mask(b, _mm512_set1_epi8(char(v)))); };
    auto below = [b](int v) { return uint64_t(_mm512_cmplt_epu8_mask(b, _mm512_set1_epi8(char(v)))); };
    auto equal = [b](int v) { return uint64_t(_mm512_cmpeq_epi8_mask(b, _mm512_set1_epi8(char(v)))); };
    const uint64_t lead = at_least(0xC0), lead3 = at_least(0xE0);
    const uint64_t cont = at_least(0x80) & ~lead;
    // F0..FF (four-byte sequences, and bytes that begin none) and C0, C1
    const uint64_t bad = at_least(0xF0) | (lead & below(0xC2));
    // after E0 a second byte of A0..BF, after ED one of 80..9F
    const uint64_t low = below(0xA0);
    const uint64_t narrow = (equal(0xE0) << 1 & low) | (equal(0xED) << 1 & ~low);
    // a lead expects one continuation after it, a three-byte lead two
    const uint64_t expected = lead << 1 | lead3 << 2;
    const uint64_t faults = bad | (expected ^ cont) | narrow;
    // a sequence that begins in the last two bytes and goes on past them
    const uint64_t cut = lead >> 63 | lead3 >> 62;
    const uint64_t starts = ~cont;
    // Without a branch, which would go either way as often in mixed text:
    // j the first fault (64: none); a byte there that begins no character
    // where none goes on leaves the ones before it whole, else the last
    // character that begins before it is cut short by it (or may be) and
    // the block ends where that character begins.
    const unsigned j = unsigned(_tzcnt_u64(faults));
    const bool own = (starts & ~expected & _blsi_u64(faults)) != 0;
    const unsigned last = unsigned(63 - _lzcnt_u64(_bzhi_u64(starts, j) | 1));
    unsigned len = (faults | cut) == 0 ? 64 : last;
    len = own ? j : len;
    return Checked{len, faults != 0, starts};
}

// Bit i set where byte i ends one of the characters of the first LEN bytes.
inline uint64_t ends_of(const Checked &c) {
    return _bzhi_u64(c.starts >> 1 | uint64_t(1) << 63, c.len);
}

// The code point ending at each byte, as 16-bit words, for the 32 bytes of
// half H: ASCII as it is, a continuation with the bytes before it in its
// character.  Only the words at the ends of characters mean anything.
template <int H>
inline __m512i code_points(__m512i b, __m512i b1, __m512i b2, uint64_t cont) {
    const __m512i w = _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(b, H));
    const __m512i w1 = _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(b1, H));
    const __m512i w2 = _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(b2, H));
    const __m512i six = _mm512_set1_epi16(0x3F);
    // low six bits of this byte and of the one before it; the four of a
    // three-byte lead two before land in the top of the word by the shift
    const __m512i two = _mm512_or_si512(_mm512_and_si512(w, six), _mm512_slli_epi16(_mm512_and_si512(w1, six), 6));
    const __m512i three = _mm512_or_si512(two, _mm512_slli_epi16(w2, 12));
    const __mmask32 c = __mmask32(cont >> (32 * H)), cc = __mmask32((cont & cont << 1) >> (32 * H));
    return _mm512_mask_blend_epi16(c, w, _mm512_mask_blend_epi16(cc, two, three));
}

// Each byte's index minus one and minus two (the first ones repeat 0: the
// bytes before a block begin no character of it).
alignas(64) constexpr uint8_t kBack1[64] = {0,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                            15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30,
                                            31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46,
                                            47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62};
alignas(64) constexpr uint8_t kBack2[64] = {0,  0,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                            14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
                                            30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45,
                                            46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61};

// Byte swaps within each 16-bit or 32-bit unit.
inline __m512i swap16(__m512i v) { return _mm512_or_si512(_mm512_slli_epi16(v, 8), _mm512_srli_epi16(v, 8)); }
inline __m512i swap32(__m512i v) {
    const __m512i order = _mm512_set4_epi32(0x0C0D0E0F, 0x08090A0B, 0x04050607, 0x00010203);
    return _mm512_shuffle_epi8(v, order);
}

inline void put(uint8_t *o, __m512i v) { _mm512_storeu_si512(reinterpret_cast<void *>(o), v); }

// W bytes a unit (1: UTF-8), big-endian when BIG.
template <int W, bool Big>
void blocks(const uint8_t *&pp, const uint8_t *pe, uint8_t *&oo, uint8_t *end) {
    const uint8_t *p = pp;
    uint8_t *o = oo;
    const __m512i back1 = _mm512_load_si512(kBack1), back2 = _mm512_load_si512(kBack2);
    while (pe - p >= 64 && end - o >= 64 * W) {
        const __m512i b = _mm512_loadu_si512(p);
        if (W > 1 && _mm512_movepi8_mask(b) == 0) {
            // all ASCII
            if constexpr (W == 2) {
                for (int h = 0; h < 2; h++) {
                    __m512i w = _mm512_cvtepu8_epi16(h ? _mm512_extracti64x4_epi64(b, 1) : _mm512_castsi512_si256(b));
                    put(o + 64 * h, Big ? _mm512_slli_epi16(w, 8) : w);
                }
            } else if constexpr (W == 4) {
                const __m512i d[4] = {_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(b, 0)),
                                      _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(b, 1)),
                                      _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(b, 2)),
                                      _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(b, 3))};
                for (int q = 0; q < 4; q++) put(o + 64 * q, Big ? _mm512_slli_epi32(d[q], 24) : d[q]);
            }
            p += 64;
            o += 64 * W;
            continue;
        }
        const Checked c = check(b);
        if constexpr (W == 1) {
            put(o, b);
            o += c.len;
        } else {
            const uint64_t ends = ends_of(c);
            const uint64_t cont = ~c.starts;
            const __m512i b1 = _mm512_permutexvar_epi8(back1, b), b2 = _mm512_permutexvar_epi8(back2, b);
            const __m512i cp[2] = {code_points<0>(b, b1, b2, cont), code_points<1>(b, b1, b2, cont)};
            for (int h = 0; h < 2; h++) {
                const uint32_t e = uint32_t(ends >> (32 * h));
                if constexpr (W == 2) {
                    const __m512i packed = _mm512_maskz_compress_epi16(e, cp[h]);
                    put(o, Big ? swap16(packed) : packed);
                    o += 2 * __builtin_popcount(e);
                } else {
                    for (int q = 0; q < 2; q++) {
                        const __mmask16 eq = __mmask16(e >> (16 * q));
                        const __m512i d = _mm512_cvtepu16_epi32(q ? _mm512_extracti64x4_epi64(cp[h], 1)
                                                                  : _mm512_castsi512_si256(cp[h]));
                        const __m512i packed = _mm512_maskz_compress_epi32(eq, d);
                        put(o, Big ? swap32(packed) : packed);
                        o += 4 * __builtin_popcount(eq);
                    }
                }
            }
        }
        p += c.len;
        if (c.fault) break;
    }
    pp = p;
    oo = o;
}

#pragma GCC pop_options
#pragma GCC diagnostic pop

bool have_avx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt");
}

// 1 when usable, 0 when not, -1 before the first look (an atomic, not a
// guarded static: the static library serves C programs too).
std::atomic<int> usable{-1};

}  // namespace

Utf8BlocksFn utf8_blocks(BlockTarget target) {
    int u = usable.load(std::memory_order_relaxed);
    if (u < 0) {
        u = have_avx512() ? 1 : 0;
        usable.store(u, std::memory_order_relaxed);
    }
    if (!u) return nullptr;
    switch (target) {
        case BlockTarget::kUtf8: return blocks<1, false>;
        case BlockTarget::kUtf16Big: return blocks<2, true>;
        case BlockTarget::kUtf16Little: return blocks<2, false>;
        case BlockTarget::kUtf32Big: return blocks<4, true>;
        case BlockTarget::kUtf32Little: return blocks<4, false>;
    }
    return nullptr;
}

#else

Utf8BlocksFn utf8_blocks(BlockTarget) { return nullptr; }

#endif

}  // namespace kestrel::unicode
