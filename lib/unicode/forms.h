// The stateless Unicode forms as decoder and encoder structs: UTF-8,
// UTF-16 and UCS-2 in a fixed byte order, UTF-32 and UCS-4 in a fixed byte
// order.  Shared by their codecs and by the fused pair loops (kernels.cc).
#ifndef KESTREL_UNICODE_FORMS_H
#define KESTREL_UNICODE_FORMS_H

#include <cstring>

#include "unicode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrel::unicode {

// Widens ASCII bytes to 16- or 32-bit units in byte order O.
template <Order O, int Width>
inline size_t widen_ascii(const uint8_t *in, size_t n, uint8_t *&out, uint8_t *end) {
    size_t room = size_t(end - out);
    size_t k = room / Width < n ? room / Width : n;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= k; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        __m128i lo = O == Order::kLittle ? _mm_unpacklo_epi8(v, zero) : _mm_unpacklo_epi8(zero, v);
        __m128i hi = O == Order::kLittle ? _mm_unpackhi_epi8(v, zero) : _mm_unpackhi_epi8(zero, v);
        uint8_t *o = out + i * Width;
        if constexpr (Width == 2) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 16), hi);
        } else {
            __m128i a = O == Order::kLittle ? _mm_unpacklo_epi16(lo, zero) : _mm_unpacklo_epi16(zero, lo);
            __m128i b = O == Order::kLittle ? _mm_unpackhi_epi16(lo, zero) : _mm_unpackhi_epi16(zero, lo);
            __m128i c = O == Order::kLittle ? _mm_unpacklo_epi16(hi, zero) : _mm_unpacklo_epi16(zero, hi);
            __m128i d = O == Order::kLittle ? _mm_unpackhi_epi16(hi, zero) : _mm_unpackhi_epi16(zero, hi);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o), a);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 16), b);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 32), c);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 48), d);
        }
    }
#endif
    for (; i < k; i++) {
        if constexpr (Width == 2)
            store16<O>(out + 2 * i, in[i]);
        else
            store32<O>(out + 4 * i, in[i]);
    }
    out += k * Width;
    return k;
}

inline bool is_cont(uint8_t b) { return (b & 0xC0) == 0x80; }

// Decodes one multibyte sequence (s[0] >= 0x80).  An invalid sequence is
// delimited as the longest prefix that could still have begun a character,
// so "E2 82 41" is one invalid unit of two bytes followed by "A".
inline int decode_multi(const uint8_t *s, size_t n, ucs4_t &u) {
    uint8_t c = s[0];
    if (c < 0xC2) return -1;
    if (c < 0xE0) {
        if (n < 2) return kDecTooFew;
        if (!is_cont(s[1])) return -1;
        u = ucs4_t(c & 0x1F) << 6 | (s[1] & 0x3F);
        return 2;
    }
    if (c < 0xF0) {
        uint8_t lo = c == 0xE0 ? 0xA0 : 0x80;
        uint8_t hi = c == 0xED ? 0x9F : 0xBF;
        if (n < 2) return kDecTooFew;
        if (s[1] < lo || s[1] > hi) return -1;
        if (n < 3) return kDecTooFew;
        if (!is_cont(s[2])) return -2;
        u = ucs4_t(c & 0x0F) << 12 | ucs4_t(s[1] & 0x3F) << 6 | (s[2] & 0x3F);
        return 3;
    }
    if (c < 0xF5) {
        uint8_t lo = c == 0xF0 ? 0x90 : 0x80;
        uint8_t hi = c == 0xF4 ? 0x8F : 0xBF;
        if (n < 2) return kDecTooFew;
        if (s[1] < lo || s[1] > hi) return -1;
        if (n < 3) return kDecTooFew;
        if (!is_cont(s[2])) return -2;
        if (n < 4) return kDecTooFew;
        if (!is_cont(s[3])) return -3;
        u = ucs4_t(c & 0x07) << 18 | ucs4_t(s[1] & 0x3F) << 12 | ucs4_t(s[2] & 0x3F) << 6 |
            (s[3] & 0x3F);
        return 4;
    }
    return -1;
}

inline int encode_utf8(ucs4_t u, uint8_t *o, size_t room) {
    if (u < 0x80) {
        if (room < 1) return kEncTooSmall;
        o[0] = uint8_t(u);
        return 1;
    }
    if (u < 0x800) {
        if (room < 2) return kEncTooSmall;
        o[0] = uint8_t(0xC0 | u >> 6);
        o[1] = uint8_t(0x80 | (u & 0x3F));
        return 2;
    }
    if (u < 0x10000) {
        if (is_surrogate(u)) return kEncUnmapped;
        if (room < 3) return kEncTooSmall;
        o[0] = uint8_t(0xE0 | u >> 12);
        o[1] = uint8_t(0x80 | (u >> 6 & 0x3F));
        o[2] = uint8_t(0x80 | (u & 0x3F));
        return 3;
    }
    if (u < 0x110000) {
        if (room < 4) return kEncTooSmall;
        o[0] = uint8_t(0xF0 | u >> 18);
        o[1] = uint8_t(0x80 | (u >> 12 & 0x3F));
        o[2] = uint8_t(0x80 | (u >> 6 & 0x3F));
        o[3] = uint8_t(0x80 | (u & 0x3F));
        return 4;
    }
    return kEncUnmapped;
}

struct Utf8Dec {
    static constexpr bool kAsciiBulk = true;
    static int decode(const Codec &, state_t &, const uint8_t *s, size_t n, ucs4_t *out,
                      int &nout) {
        if (s[0] < 0x80) {
            out[0] = s[0];
            nout = 1;
            return 1;
        }
        ucs4_t u = 0;
        int r = decode_multi(s, n, u);
        if (r > 0) {
            out[0] = u;
            nout = 1;
        }
        return r;
    }
};

struct Utf8Enc {
    static constexpr bool kAsciiBulk = true;
    static int encode(const Codec &, state_t &, ucs4_t u, uint8_t *o, size_t room) {
        return encode_utf8(u, o, room);
    }
    static size_t put_ascii(const uint8_t *in, size_t n, uint8_t *&out, uint8_t *end) {
        size_t k = size_t(end - out) < n ? size_t(end - out) : n;
        std::memcpy(out, in, k);
        out += k;
        return k;
    }
};

template <Order O, bool Surrogates>
inline int decode16(const uint8_t *s, size_t n, ucs4_t &u) {
    if (n < 2) return kDecTooFew;
    ucs4_t w = load16<O>(s);
    if (!is_surrogate(w)) {
        u = w;
        return 2;
    }
    if (!Surrogates || w >= 0xDC00) return -2;
    if (n < 4) return kDecTooFew;
    ucs4_t w2 = load16<O>(s + 2);
    if (w2 < 0xDC00 || w2 > 0xDFFF) return -2;
    u = 0x10000 + ((w - 0xD800) << 10) + (w2 - 0xDC00);
    return 4;
}

template <Order O, bool Surrogates>
inline int encode16(ucs4_t u, uint8_t *o, size_t room) {
    if (u < 0x10000) {
        if (is_surrogate(u)) return kEncUnmapped;
        if (room < 2) return kEncTooSmall;
        store16<O>(o, u);
        return 2;
    }
    if (!Surrogates || u >= 0x110000) return kEncUnmapped;
    if (room < 4) return kEncTooSmall;
    store16<O>(o, 0xD800 + ((u - 0x10000) >> 10));
    store16<O>(o + 2, 0xDC00 + ((u - 0x10000) & 0x3FF));
    return 4;
}

template <Order O, bool Surrogates>
struct Utf16Dec {
    static int decode(const Codec &, state_t &, const uint8_t *s, size_t n, ucs4_t *out,
                      int &nout) {
        int r = decode16<O, Surrogates>(s, n, out[0]);
        if (r > 0) nout = 1;
        return r;
    }
};

template <Order O, bool Surrogates>
struct Utf16Enc {
    static int encode(const Codec &, state_t &, ucs4_t u, uint8_t *o, size_t room) {
        return encode16<O, Surrogates>(u, o, room);
    }
    static size_t put_ascii(const uint8_t *in, size_t n, uint8_t *&out, uint8_t *end) {
        return widen_ascii<O, 2>(in, n, out, end);
    }
};

// UTF-16 in byte order O with a byte-order mark before the first
// character.  State: 1 once the mark is written.
template <Order O>
struct MarkEnc {
    static int begin(const Codec &, state_t &st, uint8_t *o, size_t room) {
        if (st) return 0;
        if (room < 2) return kEncTooSmall;
        store16<O>(o, 0xFEFF);
        st = 1;
        return 2;
    }
    static int encode(const Codec &, state_t &st, ucs4_t u, uint8_t *o, size_t room) {
        if (st) return encode16<O, true>(u, o, room);
        if (room < 2) return kEncTooSmall;
        int r = encode16<O, true>(u, o + 2, room - 2);
        if (r < 0) return r;
        store16<O>(o, 0xFEFF);
        st = 1;
        return r + 2;
    }
};


template <Order O>
inline int decode32(const uint8_t *s, size_t n, ucs4_t &u) {
    if (n < 4) return kDecTooFew;
    ucs4_t w = load32<O>(s);
    if (!is_scalar(w)) return -4;
    u = w;
    return 4;
}

template <Order O>
inline int encode32(ucs4_t u, uint8_t *o, size_t room) {
    if (!is_scalar(u)) return kEncUnmapped;
    if (room < 4) return kEncTooSmall;
    store32<O>(o, u);
    return 4;
}

template <Order O>
struct Utf32Dec {
    static int decode(const Codec &, state_t &, const uint8_t *s, size_t n, ucs4_t *out,
                      int &nout) {
        int r = decode32<O>(s, n, out[0]);
        if (r > 0) nout = 1;
        return r;
    }
};

template <Order O>
struct Utf32Enc {
    static int encode(const Codec &, state_t &, ucs4_t u, uint8_t *o, size_t room) {
        return encode32<O>(u, o, room);
    }
    static size_t put_ascii(const uint8_t *in, size_t n, uint8_t *&out, uint8_t *end) {
        return widen_ascii<O, 4>(in, n, out, end);
    }
};

}  // namespace kestrel::unicode

#endif  // KESTREL_UNICODE_FORMS_H
