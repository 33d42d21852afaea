// The fast steps of the fused pair loops (fused_loop.h): what a family
// gives for its codecs, in its own steps.h, to be taken where a pair's
// characters need no special care, and the pieces that such steps share.
// Each step gives the same result as the codec's own decode or encode for
// the units it takes, and leaves the others to it.
#ifndef KESTREL_KERNELS_STEPS_H
#define KESTREL_KERNELS_STEPS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "../byte_order.h"
#include "../codec.h"
#include "../simd/blocks.h"
#include "kernel.h"

namespace kestrel::detail {

// The steps, which a family specialises for its codecs in its steps.h:
//
// FastDec<D>:
//   static constexpr size_t kArea      bytes of tables per descriptor
//   static constexpr int kIn           bytes that decode may read
//   static constexpr int kUnit         bytes of every unit it takes, 0 when
//                                      they differ
//   static void prepare(const Codec &c, void *area)
//   static int decode(const Codec &c, const void *area, const uint8_t *s, ucs4_t &u, uint32_t &ok)
//       the unit at s (kIn bytes readable): its length as its first byte
//       tells, so that the next unit's place does not wait for the rest,
//       and its code point; ok (all ones, else 0) when it is one code
//       point that D::decode gives too, ASCII included (the rest is left
//       to D::decode).
// FastEnc<E>:
//   kArea, prepare as above; static constexpr int kOut: bytes encode may
//   write (past the character's end too)
//   static int encode(const Codec &c, void *area, ucs4_t u, uint8_t *o, uint32_t &ok)
//       writes u as E::encode does from its initial state and gives the
//       length; ok unless u is left to E::encode.  Any u is safe to give.
// FastPair<D, E>: both at once, where a pair has a shorter way:
//   kArea, kIn, kOut, kUnit, prepare(from, to, area) and
//   static int step(const Codec &from, const Codec &to, void *area,
//                   const uint8_t *s, uint8_t *o, ucs4_t &u, int &w, uint32_t &ok)
//       decodes the unit at s into u and writes it at o: the unit's length,
//       w bytes written, ok as above.
template <class D>
struct FastDec {
    static constexpr bool value = false;
};
template <class E>
struct FastEnc {
    static constexpr bool value = false;
};
template <class D, class E>
struct FastPair {
    static constexpr bool value = false;
};

// The fast step of D and E: their pair's, else the decoder's and the
// encoder's one after the other, their tables side by side.  Only where
// one side has tables: the steps pay where they replace table walks and
// branches on text dense with characters that are not ASCII.  Between the
// Unicode forms such characters come mostly one at a time among ASCII,
// and the codecs' branchy shortcuts, which predict well there, do better.
template <class D, class E>
constexpr bool pair_step() {
    if constexpr (FastPair<D, E>::value) return FastPair<D, E>::kArea != 0;
    return false;
}
template <class D, class E>
constexpr bool split_step() {
    if constexpr (!FastPair<D, E>::value && FastDec<D>::value && FastEnc<E>::value)
        return FastDec<D>::kArea + FastEnc<E>::kArea != 0;
    return false;
}

template <class D, class E, class = void>
struct Step {
    static constexpr bool value = false;
    static constexpr size_t kArea = 0;
    static constexpr int kUnit = 0;
    static constexpr KernelPrepareFn prepare_fn = nullptr;
};

template <class D, class E>
struct Step<D, E, std::enable_if_t<pair_step<D, E>()>> : FastPair<D, E> {
    static constexpr KernelPrepareFn prepare_fn = FastPair<D, E>::prepare;
};

template <class D, class E>
struct Step<D, E, std::enable_if_t<split_step<D, E>()>> {
    using FD = FastDec<D>;
    using FE = FastEnc<E>;
    static constexpr bool value = true;
    static constexpr size_t kEncAt = round_area(FD::kArea);
    static constexpr size_t kArea = kEncAt + FE::kArea;
    static constexpr int kIn = FD::kIn, kOut = FE::kOut, kUnit = FD::kUnit;
    static void prepare_both(const Codec &from, const Codec &to, void *area) {
        FD::prepare(from, area);
        FE::prepare(to, static_cast<uint8_t *>(area) + kEncAt);
    }
    static constexpr KernelPrepareFn prepare_fn = prepare_both;
    static int step(const Codec &from, const Codec &to, void *area, const uint8_t *s, uint8_t *o, ucs4_t &u, int &w,
                    uint32_t &ok) {
        uint32_t dok, eok;
        const int r = FD::decode(from, area, s, u, dok);
        w = FE::encode(to, static_cast<uint8_t *>(area) + kEncAt, u, o, eok);
        ok = dok & eok;
        return r;
    }
};

// Pairs whose encoder writes every valid sequence of the decoder as it
// was: such sequences are copied.
template <class D, class E>
struct verbatim {
    static constexpr bool value = false;
};

// The block functions of a pair (simd/blocks.h), which a family
// specialises in its steps.h:
//   static BlocksFn get(const void *area, bool record)
//       null where the processor or the codecs (as the kernel's tables,
//       made when the descriptor is opened, tell) have none
//   static const void *table(const Codec &from, void *area)
//       the function's table, made in the kernel's area the first time
//       blocks are tried
template <class D, class E, class = void>
struct Blocks {
    static constexpr bool value = false;
};

// The fast steps decide with masks, all ones or zero, made by arithmetic:
// no branch on the data (which mispredicts where, say, ASCII and other
// letters mix), and no flags turned into bytes (whose partial register
// writes would chain each character to the one before).

// m itself, opaque to the optimiser, which would otherwise turn some
// selects back into branches.
inline uint32_t opaque(uint32_t m) {
    asm("" : "+r"(m));
    return m;
}
inline uint32_t ne0(uint32_t x) { return uint32_t(int32_t(x | (0u - x)) >> 31); }  // x != 0
inline uint32_t eq(uint32_t a, uint32_t b) { return ~ne0(a ^ b); }
// a < b, for a and b below 2^31
inline uint32_t lt(uint32_t a, uint32_t b) { return uint32_t(int32_t(a - b) >> 31); }
inline uint32_t scalar(uint32_t u) { return lt(u >> 16, 0x11) & ~eq(u >> 11, 0x1B); }
// m ? a : b
inline uint32_t pick(uint32_t m, uint32_t a, uint32_t b) { return (a & m) | (b & ~m); }

// v's bytes at o, lowest first, in one store.
inline void put32(uint8_t *o, uint32_t v) {
    if constexpr (kNative == Order::kBig) v = __builtin_bswap32(v);
    std::memcpy(o, &v, 4);
}

// A code point's bytes in the target that E writes from its initial
// state, first byte lowest, with their count in the top byte; 0 where E
// writes it in more than three bytes or not at all.
template <class E>
uint32_t target_entry(const Codec &to, ucs4_t u) {
    uint8_t bytes[4] = {0, 0, 0, 0};
    state_t st = 0;
    const int len = E::encode(to, st, u, bytes, 3);
    return len <= 0 ? 0 : load32<Order::kLittle>(bytes) | uint32_t(len) << 24;
}

}  // namespace kestrel::detail

#endif  // KESTREL_KERNELS_STEPS_H
