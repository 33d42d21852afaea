// Shared pieces of the Unicode encoding family.
#ifndef KESTREL_UNICODE_H
#define KESTREL_UNICODE_H

#include <cstdint>

#include "../codec.h"

namespace kestrel::unicode {

enum class Order { kBig, kLittle };

constexpr Order kNative = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? Order::kLittle : Order::kBig;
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

extern const Codec kUtf8, kCesu8, kUtf8Sig;
extern const Codec kUtf16, kUtf16Be, kUtf16Le, kUcs2, kUcs2Be, kUcs2Le, kUcs2Internal, kUcs2Swapped;
extern const Codec kUtf32, kUtf32Be, kUtf32Le, kUcs4, kUcs4Be, kUcs4Le, kUcs4Internal, kUcs4Swapped;
extern const Codec kUtf16BeBom, kUtf16LeBom, kUtf16Bom;
extern const Codec kUtf7, kImapMailbox, kScsu, kBocu1, kUnicodeEscape, kRawUnicodeEscape;

}  // namespace kestrel::unicode

#endif  // KESTREL_UNICODE_H
