// The stateless Unicode forms as decoder and encoder structs: UTF-8,
// UTF-16 and UCS-2 in a fixed byte order, UTF-32 and UCS-4 in a fixed byte
// order.  Shared by their codecs and by the fused pair loops (kernels/).
#ifndef KESTREL_UNICODE_FORMS_H
#define KESTREL_UNICODE_FORMS_H

#include <cstring>

#include "unicode.h"

namespace kestrel::unicode {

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
        u = ucs4_t(c & 0x07) << 18 | ucs4_t(s[1] & 0x3F) << 12 | ucs4_t(s[2] & 0x3F) << 6 | (s[3] & 0x3F);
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

// The bytes that decode takes for an invalid sequence of one byte wherever
// they stand: continuation bytes without a lead, C0, C1 and F5..FF.
constexpr struct Utf8Lone {
    bool lone[256];
    constexpr Utf8Lone() : lone{} {
        for (unsigned b = 0x80; b < 0x100; b++) lone[b] = b < 0xC2 || b >= 0xF5;
    }
} kUtf8Lone;

struct Utf8Dec {
    static constexpr bool kAsciiBulk = true;
    static constexpr bool kUtf8 = true;
    // A byte that is an invalid sequence by itself, whatever follows (a
    // run of them is dropped without decoding each).
    static bool lone_invalid(uint8_t b) { return kUtf8Lone.lone[b]; }
    // A valid sequence of two to four bytes at s (s[0] >= 0x80, four bytes
    // readable), with fewer branches than decode; 0 for anything else,
    // which decode then delimits.
    static int decode_valid(const Codec &, const uint8_t *s, ucs4_t &u) {
        const uint32_t c = s[0], b1 = s[1], b2 = s[2], b3 = s[3];
        const uint32_t t1 = (b1 & 0xC0) ^ 0x80, t2 = (b2 & 0xC0) ^ 0x80, t3 = (b3 & 0xC0) ^ 0x80;
        if (c < 0xE0) {
            u = (c & 0x1F) << 6 | (b1 & 0x3F);
            return ((c >= 0xC2) & (t1 == 0)) ? 2 : 0;
        }
        if (c < 0xF0) {
            u = (c & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F);
            return (((t1 | t2) == 0) & (u >= 0x800) & !is_surrogate(u)) ? 3 : 0;
        }
        u = (c & 0x07) << 18 | (b1 & 0x3F) << 12 | (b2 & 0x3F) << 6 | (b3 & 0x3F);
        return (((t1 | t2 | t3) == 0) & (c < 0xF8) & (u >= 0x10000) & (u < 0x110000)) ? 4 : 0;
    }
    static int decode(const Codec &, state_t &, const uint8_t *s, size_t n, ucs4_t *out, int &nout) {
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
    static constexpr bool kUtf8 = true;
    static int encode(const Codec &, state_t &, ucs4_t u, uint8_t *o, size_t room) { return encode_utf8(u, o, room); }
    // encode with four bytes of room, below U+0800 without a branch on the
    // length; 0 for what encode then refuses.
    static int encode_valid(ucs4_t u, uint8_t *o) {
        if (u < 0x800) {
            const uint32_t two = (0xC0 | u >> 6) | (0x80 | (u & 0x3F)) << 8;
            const uint32_t is_two = (0x7Fu - u) >> 31;  // u above 0x7F
            const uint32_t v = (u & (is_two - 1)) | (two & (0u - is_two));
            o[0] = uint8_t(v);
            o[1] = uint8_t(v >> 8);
            return int(1 + is_two);
        }
        const int w = encode_utf8(u, o, 4);
        return w > 0 ? w : 0;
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

// kAsciiUnit and kOrder tell the fused loops (kernels/fused_loop.h) that characters
// below 0x80 are single units of that many bytes, in that byte order.
template <Order O, bool Surrogates>
struct Utf16Dec {
    static constexpr int kAsciiUnit = 2;
    static constexpr Order kOrder = O;
    static int decode(const Codec &, state_t &, const uint8_t *s, size_t n, ucs4_t *out, int &nout) {
        int r = decode16<O, Surrogates>(s, n, out[0]);
        if (r > 0) nout = 1;
        return r;
    }
};

template <Order O, bool Surrogates>
struct Utf16Enc {
    static constexpr int kAsciiUnit = 2;
    static constexpr Order kOrder = O;
    static int encode(const Codec &, state_t &, ucs4_t u, uint8_t *o, size_t room) {
        return encode16<O, Surrogates>(u, o, room);
    }
};

// The state of an encoder that writes a mark before the first character:
// 1 once the mark is written, where one that is to write none starts.
struct MarkState {
    static constexpr bool kStateful = true;
    static constexpr state_t kNoBomState = 1;
};

// UTF-16 in byte order O with a byte-order mark before the first
// character.
template <Order O>
struct MarkEnc : MarkState {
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
    static constexpr int kAsciiUnit = 4;
    static constexpr Order kOrder = O;
    static int decode(const Codec &, state_t &, const uint8_t *s, size_t n, ucs4_t *out, int &nout) {
        int r = decode32<O>(s, n, out[0]);
        if (r > 0) nout = 1;
        return r;
    }
};

template <Order O>
struct Utf32Enc {
    static constexpr int kAsciiUnit = 4;
    static constexpr Order kOrder = O;
    static int encode(const Codec &, state_t &, ucs4_t u, uint8_t *o, size_t room) { return encode32<O>(u, o, room); }
};

// UTF-32, big-endian with a byte-order mark before the first character.
struct Utf32MarkEnc : MarkState {
    static int begin(const Codec &, state_t &st, uint8_t *o, size_t room) {
        if (st) return 0;
        if (room < 4) return kEncTooSmall;
        store32<Order::kBig>(o, 0xFEFF);
        st = 1;
        return 4;
    }
    static int encode(const Codec &, state_t &st, ucs4_t u, uint8_t *o, size_t room) {
        if (st) return encode32<Order::kBig>(u, o, room);
        if (!is_scalar(u)) return kEncUnmapped;
        if (room < 8) return kEncTooSmall;
        store32<Order::kBig>(o, 0xFEFF);
        store32<Order::kBig>(o + 4, u);
        st = 1;
        return 8;
    }
};

}  // namespace kestrel::unicode

#endif  // KESTREL_UNICODE_FORMS_H
