// Shared pieces of the Unicode encoding family.
#ifndef KESTREL_UNICODE_H
#define KESTREL_UNICODE_H

#include <cstdint>

#include "../codec.h"

namespace kestrel::unicode {

enum class Order { kBig, kLittle };

constexpr Order kNative =
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? Order::kLittle : Order::kBig;
constexpr Order kSwapped = kNative == Order::kLittle ? Order::kBig : Order::kLittle;

template <Order O>
inline uint32_t load16(const uint8_t *p) {
    return O == Order::kBig ? uint32_t(p[0]) << 8 | p[1] : uint32_t(p[1]) << 8 | p[0];
}
template <Order O>
inline void store16(uint8_t *p, uint32_t v) {
    if constexpr (O == Order::kBig) {
        p[0] = uint8_t(v >> 8);
        p[1] = uint8_t(v);
    } else {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    }
}
template <Order O>
inline uint32_t load32(const uint8_t *p) {
    return O == Order::kBig ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                            : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
template <Order O>
inline void store32(uint8_t *p, uint32_t v) {
    if constexpr (O == Order::kBig) {
        p[0] = uint8_t(v >> 24);
        p[1] = uint8_t(v >> 16);
        p[2] = uint8_t(v >> 8);
        p[3] = uint8_t(v);
    } else {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
        p[3] = uint8_t(v >> 24);
    }
}

inline bool is_surrogate(ucs4_t u) { return (u & 0xFFFFF800u) == 0xD800; }
inline bool is_scalar(ucs4_t u) { return u < 0x110000 && !is_surrogate(u); }

// One UTF-16 unit, or a surrogate pair where Surrogates, in byte order O.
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

// UTF-16 in byte order O with a byte-order mark before the first
// character.  State: 1 once the mark is written.
template <Order O>
struct MarkEnc {
    static constexpr bool kStateful = true;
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

extern const Codec kUtf8, kCesu8, kUtf8Sig;
extern const Codec kUtf16, kUtf16Be, kUtf16Le, kUcs2, kUcs2Be, kUcs2Le, kUcs2Internal,
    kUcs2Swapped;
extern const Codec kUtf32, kUtf32Be, kUtf32Le, kUcs4, kUcs4Be, kUcs4Le, kUcs4Internal,
    kUcs4Swapped;
extern const Codec kUtf16BeBom, kUtf16LeBom, kUtf16Bom;
extern const Codec kUtf7, kScsu, kBocu1;

}  // namespace kestrel::unicode

#endif  // KESTREL_UNICODE_H
