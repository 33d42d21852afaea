// Byte order: the order of a unit's bytes in the text, and units of 16 and
// 32 bits read and written in either order.  Shared by every family.
#ifndef KESTREL_BYTE_ORDER_H
#define KESTREL_BYTE_ORDER_H

#include <cstdint>

namespace kestrel {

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

}  // namespace kestrel

#endif  // KESTREL_BYTE_ORDER_H
