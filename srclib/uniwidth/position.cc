#include "uniwidth/position.h"

#include <atomic>
#include <cstring>

#include "cpu_level.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VEROV_HAVE_AVX2_COUNT 1
#endif

void width_cache::reset(const char *encoding) {
    encoding_ = encoding;
    // Untouched (as the program's is at its start), the entries stay so: no
    // page of them is made resident before it is needed.
    if (filled_) std::memset(entries_, kUnknown, sizeof entries_);
    filled_ = false;
}

uint8_t width_cache::fill(ucs4_t uc) {
    const ucs4_t first = uc >> kPageBits << kPageBits;
    for (ucs4_t c = first; c < first + (1u << kPageBits); c++) {
        const int width = uc_width(c, encoding_);
        const uint8_t e = c == 0x0A || c == 0x09 ? kWidthLook : width < 0 ? 0 : uint8_t(width);
        entries_[c] = uint8_t(e + 1);
    }
    filled_ = true;
    return entries_[uc];
}

namespace {

// One code point, through the cache.
inline void advance_one(ucs4_t uc, unsigned int &l, unsigned int &c, width_cache &widths) {
    if (uc >= width_cache::kLimit) {
        advance_position(uc, l, c, widths.encoding());
        return;
    }
    const uint8_t e = widths.entry(uc);
    if (e != width_cache::kWidthLook) {
        c += e;
    } else if (uc == 0x0A) {
        l += 1;
        c = 0;
    } else {
        c += 8 - (c & 7);
    }
}

// The line feeds among N units and the place after the last of them (0
// when there is none): only the characters after it move the column, and
// before it only the line feeds count.
struct line_feeds {
    unsigned int count = 0;
    size_t after_last = 0;
};

#if defined(VEROV_HAVE_AVX2_COUNT)
// The line feeds among the first K code points (K a multiple of 32), 32 at
// a time with AVX2 in four sums.
__attribute__((target("avx2"))) unsigned count_line_feeds_avx2(const unsigned int *ucs, size_t k) {
    const __m256i lf = _mm256_set1_epi32(0x0A);
    __m256i sums[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    for (size_t i = 0; i < k; i += 32)
        for (int j = 0; j < 4; j++)
            sums[j] = _mm256_sub_epi32(
                sums[j],
                _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(ucs + i + 8 * size_t(j))), lf));
    const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(sums[0], sums[1]), _mm256_add_epi32(sums[2], sums[3]));
    __m128i count = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    count = _mm_add_epi32(count, _mm_shuffle_epi32(count, 0x4E));
    count = _mm_add_epi32(count, _mm_shuffle_epi32(count, 0xB1));
    return unsigned(_mm_cvtsi128_si32(count));
}

// The vector instructions that the counts of line feeds use: those of the
// library's block functions' level (common/cpu_level.h), so that
// KESTREL_BLOCKS=avx2 or none holds them lower as it does the library's
// loops; below AVX2, SSE2, which every x86-64 processor has.
std::atomic<int> vectors_known{0};

bool have_avx2() { return kestrel::cpu::level(vectors_known) >= kestrel::cpu::Level::kAvx2; }
bool have_avx512() { return kestrel::cpu::level(vectors_known) == kestrel::cpu::Level::kAvx512; }
#endif

// The last line feed is looked for from the end, which is near it, and
// the ones before it are counted in vectors.
line_feeds find_line_feeds(const unsigned int *ucs, size_t n) {
    line_feeds f;
    size_t k = n;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi32(0x0A);
    auto lfs = [&](size_t at) {
        return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(ucs + at)), lf);
    };
    for (; k >= 4; k -= 4) {
        const unsigned m = unsigned(_mm_movemask_ps(_mm_castsi128_ps(lfs(k - 4))));
        if (m != 0) {
            k = k - 4 + 32 - size_t(__builtin_clz(m));
            break;
        }
    }
#endif
    while (k > 0 && ucs[k - 1] != 0x0A) k--;
    if (k == 0) return f;
    f.after_last = k;
    size_t i = 0;
#if defined(VEROV_HAVE_AVX2_COUNT)
    // (spans shorter than 64 code points keep to the lines below)
    if (k >= 64 && have_avx2()) {
        i = k / 32 * 32;
        f.count = count_line_feeds_avx2(ucs, i);
    }
#endif
#if defined(__SSE2__)
    // (four sums, so that each add waits on one made four loads before)
    __m128i sums[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    for (; i + 16 <= k; i += 16)
        for (int j = 0; j < 4; j++) sums[j] = _mm_sub_epi32(sums[j], lfs(i + 4 * size_t(j)));
    __m128i count = _mm_add_epi32(_mm_add_epi32(sums[0], sums[1]), _mm_add_epi32(sums[2], sums[3]));
    for (; i + 4 <= k; i += 4) count = _mm_sub_epi32(count, lfs(i));
    count = _mm_add_epi32(count, _mm_shuffle_epi32(count, 0x4E));
    count = _mm_add_epi32(count, _mm_shuffle_epi32(count, 0xB1));
    f.count += unsigned(_mm_cvtsi128_si32(count));
#endif
    for (; i < k; i++) f.count += ucs[i] == 0x0A;
    return f;
}

#if defined(VEROV_HAVE_AVX2_COUNT)
// The line feeds among the first K bytes (K a multiple of 64), 64 at a
// time with AVX2 in byte lanes, summed every 127 rounds (two counts a lane
// a round).
__attribute__((target("avx2"))) unsigned count_line_feed_bytes_avx2(const char *s, size_t k) {
    const __m256i lf = _mm256_set1_epi8(0x0A), zero = _mm256_setzero_si256();
    __m256i count = _mm256_setzero_si256();
    size_t i = 0;
    while (i < k) {
        __m256i a = zero, b = zero;
        for (int j = 0; j < 127 && i < k; j++, i += 64) {
            a = _mm256_sub_epi8(a, _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i)), lf));
            b = _mm256_sub_epi8(
                b, _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i + 32)), lf));
        }
        count = _mm256_add_epi64(count, _mm256_sad_epu8(_mm256_add_epi8(a, b), zero));
    }
    __m128i sum = _mm_add_epi64(_mm256_castsi256_si128(count), _mm256_extracti128_si256(count, 1));
    sum = _mm_add_epi64(sum, _mm_unpackhi_epi64(sum, sum));
    return unsigned(_mm_cvtsi128_si64(sum));
}
#endif

#if defined(VEROV_HAVE_AVX2_COUNT)
// The line feeds among the first LEN (up to 64) bytes at S, one bit each.
__attribute__((target("avx512f,avx512bw,bmi2"))) inline uint64_t line_feed_mask(const char *s, size_t len) {
    const __mmask64 there = len >= 64 ? ~uint64_t(0) : _bzhi_u64(~uint64_t(0), unsigned(len));
    return _mm512_mask_cmpeq_epi8_mask(there, _mm512_maskz_loadu_epi8(there, s), _mm512_set1_epi8(0x0A));
}

// The line feeds among the N bytes at S, 64 at a time with AVX-512: the
// last one looked for from the end, which is near it, and the masks of
// the blocks up to it counted.
__attribute__((target("avx512f,avx512bw,bmi,bmi2,lzcnt,popcnt"))) line_feeds find_line_feeds_avx512(const char *s,
                                                                                                    size_t n) {
    const __m512i lf = _mm512_set1_epi8(0x0A);
    line_feeds f;
    // the block holding the last line feed, from the end (the last N % 64
    // bytes first, when N is no multiple of 64; then whole blocks)
    size_t k = n;
    uint64_t m = 0;
    while (k > 0) {
        const size_t len = k % 64 == 0 ? 64 : k % 64;
        k -= len;
        m = line_feed_mask(s + k, len);
        if (m != 0) break;
    }
    if (m == 0) return f;
    f.after_last = k + 64 - size_t(_lzcnt_u64(m));
    uint64_t count = uint64_t(_mm_popcnt_u64(m));
    // the whole blocks before it
    for (size_t i = 0; i < k; i += 64)
        count += uint64_t(_mm_popcnt_u64(_mm512_cmpeq_epi8_mask(_mm512_loadu_si512(s + i), lf)));
    f.count = unsigned(count);
    return f;
}
#endif

line_feeds find_line_feeds(const char *s, size_t n) {
#if defined(VEROV_HAVE_AVX2_COUNT)
    if (n >= 64 && have_avx512()) return find_line_feeds_avx512(s, n);
#endif
    line_feeds f;
    size_t k = n;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8(0x0A);
    auto lfs = [&](size_t at) {
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at)), lf);
    };
    for (; k >= 16; k -= 16) {
        const unsigned m = unsigned(_mm_movemask_epi8(lfs(k - 16)));
        if (m != 0) {
            k = k - 16 + 32 - size_t(__builtin_clz(m));
            break;
        }
    }
#endif
    while (k > 0 && s[k - 1] != 0x0A) k--;
    if (k == 0) return f;
    f.after_last = k;
    size_t i = 0;
#if defined(VEROV_HAVE_AVX2_COUNT)
    // (runs shorter than 256 bytes keep to the lines below)
    if (k >= 256 && have_avx2()) {
        i = k / 64 * 64;
        f.count = count_line_feed_bytes_avx2(s, i);
    }
#endif
#if defined(__SSE2__)
    // per byte lane up to 255 line feeds, then summed into the count
    const __m128i zero = _mm_setzero_si128();
    __m128i count = _mm_setzero_si128();
    while (i + 16 <= k) {
        __m128i lanes = _mm_setzero_si128();
        for (int j = 0; j < 255 && i + 16 <= k; j++, i += 16) lanes = _mm_sub_epi8(lanes, lfs(i));
        count = _mm_add_epi64(count, _mm_sad_epu8(lanes, zero));
    }
    f.count += unsigned(_mm_cvtsi128_si64(count) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(count, count)));
#endif
    for (; i < k; i++) f.count += s[i] == 0x0A;
    return f;
}

// Moves L and C over the line feeds F and gives the place from which the
// column is measured.
inline size_t past_line_feeds(const line_feeds &f, unsigned int &l, unsigned int &c) {
    if (f.count != 0) {
        l += f.count;
        c = 0;
    }
    return f.after_last;
}

#if defined(__SSE2__)
// Bit i set where byte i of the sixteen at S is a control character (below
// 0x20, or 0x7F).
inline unsigned controls16(const char *s) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
    return unsigned(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)))));
}
#endif

// Printable ASCII (0x20..0x7E) at the end of the N bytes at S: how many
// bytes before them (0 when all are).
size_t before_printable_tail(const char *s, size_t n) {
    size_t k = n;
#if defined(__SSE2__)
    for (; k >= 16; k -= 16) {
        const unsigned m = controls16(s + k - 16);
        if (m != 0) return k - 16 + 32 - size_t(__builtin_clz(m));
    }
#endif
    while (k > 0 && s[k - 1] >= 0x20 && s[k - 1] != 0x7F) k--;
    return k;
}

}  // namespace

void advance_positions(const unsigned int *ucs, size_t n, unsigned int &line, unsigned int &column,
                       width_cache &widths) {
    unsigned int l = line, c = column;
    size_t i = past_line_feeds(find_line_feeds(ucs, n), l, c);
    // Eight at a time without a branch on any: the widths summed, and the
    // eight looked at one by one only when one of them is a line feed or a
    // tab, has no entry yet or lies beyond the cache.
    for (; i + 8 <= n; i += 8) {
#if defined(__SSE2__)
        // eight printable ASCII characters: (code point - 0x20) from 0 to 0x5E
        {
            // (unsigned compares through the sign bit flipped; a code point
            // below 0x20 wraps to a large value)
            const __m128i base = _mm_set1_epi32(0x20), sign = _mm_set1_epi32(int(0x80000000u));
            const __m128i over_signed = _mm_set1_epi32(int(0x8000005Eu));
            const __m128i a = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(ucs + i)), base);
            const __m128i b = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(ucs + i + 4)), base);
            const __m128i bad = _mm_or_si128(_mm_cmpgt_epi32(_mm_xor_si128(a, sign), over_signed),
                                             _mm_cmpgt_epi32(_mm_xor_si128(b, sign), over_signed));
            if (_mm_movemask_epi8(bad) == 0) {
                c += 8;
                continue;
            }
        }
#endif
        uint32_t sum = 0, look = 0, high = 0;
        for (size_t j = 0; j < 8; j++) {
            const ucs4_t uc = ucs[i + j];
            const uint32_t e = widths.raw(uc & (width_cache::kLimit - 1));
            sum += e;
            look |= e - 1;
            high |= uc;
        }
        if (((look & 4) | (high / width_cache::kLimit)) == 0) {
            c += sum - 8;
            continue;
        }
        for (size_t j = 0; j < 8; j++) advance_one(ucs[i + j], l, c, widths);
    }
    for (; i < n; i++) advance_one(ucs[i], l, c, widths);
    line = l;
    column = c;
}

void advance_positions_ascii(const char *s, size_t n, unsigned int &line, unsigned int &column) {
    unsigned int l = line, c = column;
    // Mostly a run is printable to its end, or to a line feed near it: one
    // pass from the end settles it.
    const size_t tail = before_printable_tail(s, n);
    if (tail == 0) {
        column = c + unsigned(n);
        return;
    }
    if (s[tail - 1] == 0x0A) {
        const line_feeds f = find_line_feeds(s, tail);
        line = l + f.count;
        column = unsigned(n - tail);
        return;
    }
    size_t i = past_line_feeds(find_line_feeds(s, n), l, c);
    while (i < n) {
#if defined(__SSE2__)
        // Sixteen printable characters at a time, up to the first that is not.
        while (i + 16 <= n) {
            const unsigned mask = controls16(s + i);
            if (mask != 0) {
                const unsigned k = unsigned(__builtin_ctz(mask));
                c += k;
                i += k;
                break;
            }
            c += 16;
            i += 16;
        }
#endif
        // Eight printable characters at a time: no byte below 0x20, none 0x7F.
        while (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, s + i, 8);
            const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
            const uint64_t below_space = (w - 0x20 * ones) & ~w & highs;
            uint64_t del = w ^ (0x7F * ones);
            del = (del - ones) & ~del & highs;
            if (below_space | del) break;
            c += 8;
            i += 8;
        }
        if (i == n) break;
        const unsigned char b = static_cast<unsigned char>(s[i++]);
        if (b >= 0x20 && b != 0x7F) {
            c += 1;
        } else if (b == 0x0A) {
            l += 1;
            c = 0;
        } else if (b == 0x09) {
            c += 8 - (c & 7);
        }
        // other control characters (width -1, or 0 for U+0000) leave the column
    }
    line = l;
    column = c;
}

namespace {

// Moves L and C over the N bytes at S, whole characters in valid UTF-8, as
// advance_positions_utf8 does with those after the last line feed: decoded
// a piece at a time.
void advance_utf8_pieces(const char *s, size_t n, unsigned int &l, unsigned int &c, width_cache &widths) {
    const auto byte = [s](size_t at) { return ucs4_t(static_cast<unsigned char>(s[at])); };
    unsigned int ucs[256];
    size_t i = 0;
    while (i < n) {
        size_t k = 0;
        while (i < n && k < 256) {
            const ucs4_t b = byte(i);
            const size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            if (len > n - i) {
                // (not a whole character: nothing that moves the position)
                i = n;
                break;
            }
            ucs4_t u;
            if (len == 1)
                u = b;
            else if (len == 2)
                u = (b & 0x1F) << 6 | (byte(i + 1) & 0x3F);
            else if (len == 3)
                u = (b & 0x0F) << 12 | (byte(i + 1) & 0x3F) << 6 | (byte(i + 2) & 0x3F);
            else
                u = (b & 0x07) << 18 | (byte(i + 1) & 0x3F) << 12 | (byte(i + 2) & 0x3F) << 6 | (byte(i + 3) & 0x3F);
            ucs[k++] = u;
            i += len;
        }
        advance_positions(ucs, k, l, c, widths);
    }
}

}  // namespace

void advance_positions_utf8(const char *s, size_t n, unsigned int &line, unsigned int &column, width_cache &widths) {
    unsigned int l = line, c = column;
    // (no character but the line feed has a byte 0x0A in UTF-8)
    const size_t i = past_line_feeds(find_line_feeds(s, n), l, c);
    // The rest, mostly the start of a line.
    advance_utf8_pieces(s + i, n - i, l, c, widths);
    line = l;
    column = c;
}

void settle_positions(utf8_tail &tail, unsigned int &line, unsigned int &column, width_cache &widths) {
    // (the kept bytes hold no line feed)
    advance_utf8_pieces(tail.bytes, tail.length, line, column, widths);
    tail.length = 0;
}

void defer_positions_utf8(const char *s, size_t n, unsigned int &line, unsigned int &column, width_cache &widths,
                          utf8_tail &tail) {
    const line_feeds f = find_line_feeds(s, n);
    if (f.count != 0) {
        line += f.count;
        column = 0;
        tail.length = 0;
    }
    const size_t rest = n - f.after_last;
    if (rest <= utf8_tail::kKeep - tail.length) {
        std::memcpy(tail.bytes + tail.length, s + f.after_last, rest);
        tail.length += rest;
    } else {
        // (too many to keep: those kept and these, none of them a line feed)
        settle_positions(tail, line, column, widths);
        advance_utf8_pieces(s + f.after_last, rest, line, column, widths);
    }
}
