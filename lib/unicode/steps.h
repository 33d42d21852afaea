// The fast steps and block functions of the Unicode forms for the fused
// pair loops (kernels/steps.h), and the family's decoders and encoders
// that the loops' tables pair.
#ifndef KESTREL_UNICODE_STEPS_H
#define KESTREL_UNICODE_STEPS_H

#include <array>
#include <tuple>

#include "../kernels/steps.h"
#include "forms.h"
#include "utf16_blocks.h"
#include "utf8_blocks.h"

namespace kestrel::detail {

// The fast steps of the Unicode forms work from the unit alone.
struct NoTables {
    static constexpr bool value = true;
    static constexpr size_t kArea = 0;
    static void prepare(const Codec &, void *) {}
};

// UTF-8 of one, two or three bytes, by its first byte: the length, the
// shift that drops the bits of the bytes that a shorter sequence lacks, the
// range of the second byte (which rules out overlong forms and surrogates)
// and the first byte's payload bits.  A byte that begins no such sequence
// has an empty range.  Four-byte sequences are left to the decoder: the
// encoders that use this step write no code point beyond the BMP from
// their tables.
struct Utf8Lead {
    uint8_t len, shift, lo, hi, bits;
};
constexpr std::array<Utf8Lead, 256> kUtf8Leads = [] {
    std::array<Utf8Lead, 256> t{};
    for (unsigned b = 0; b < 256; b++) {
        if (b < 0x80)
            t[b] = {1, 12, 0x00, 0xFF, 0x7F};
        else if (b >= 0xC2 && b <= 0xDF)
            t[b] = {2, 6, 0x80, 0xBF, 0x1F};
        else if ((b & 0xF0) == 0xE0)
            t[b] = {3, 0, uint8_t(b == 0xE0 ? 0xA0 : 0x80), uint8_t(b == 0xED ? 0x9F : 0xBF), 0x0F};
        else
            t[b] = {1, 0, 0x01, 0x00, 0};
    }
    return t;
}();

template <>
struct FastDec<unicode::Utf8Dec> : NoTables {
    static constexpr int kIn = 3, kUnit = 0;
    static int decode(const Codec &, const void *, const uint8_t *s, ucs4_t &u, uint32_t &ok) {
        const uint32_t b0 = s[0], b1 = s[1], b2 = s[2];
        const Utf8Lead &l = kUtf8Leads[b0];
        u = ((b0 & l.bits) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F)) >> l.shift;
        // the second byte out of its range, or a third byte that is no
        // continuation byte
        const uint32_t bad =
            uint32_t(int32_t((b1 - l.lo) | (l.hi - b1)) >> 31) | ((b2 ^ 0x80) & 0xC0 & (0u - (l.len >> 1 & l.len)));
        ok = ~ne0(bad);
        return l.len;
    }
};

// The marker bits of a sequence of each length, first byte highest.
constexpr uint32_t kUtf8Marks[5] = {0, 0, 0xC080, 0xE08080, 0xF0808080};

template <>
struct FastEnc<unicode::Utf8Enc> : NoTables {
    static constexpr int kOut = 4;
    static int encode(const Codec &, void *, ucs4_t u, uint8_t *o, uint32_t &ok) {
        ok = scalar(u);
        u &= 0x1FFFFF;
        const uint32_t len = 1 + (lt(0x7F, u) & 1) + (lt(0x7FF, u) & 1) + (lt(0xFFFF, u) & 1);
        // six bits a byte, the first byte highest
        const uint32_t spread = (u & 0x3F) | (u << 2 & 0x3F00) | (u << 4 & 0x3F0000) | (u << 6 & 0x7000000);
        const uint32_t v = pick(lt(u, 0x80), u, spread | kUtf8Marks[len]);
        put32(o, __builtin_bswap32(v) >> (32 - 8 * len));
        return int(len);
    }
};

// UTF-8 to UTF-8: a valid sequence is written back as it is.
template <>
struct verbatim<unicode::Utf8Dec, unicode::Utf8Enc> {
    static constexpr bool value = true;
};

template <Order O>
struct FastDec<unicode::Utf16Dec<O, true>> : NoTables {
    static constexpr int kIn = 4, kUnit = 0;
    static int decode(const Codec &, const void *, const uint8_t *s, ucs4_t &u, uint32_t &ok) {
        const uint32_t w = load16<O>(s), w2 = load16<O>(s + 2);
        const uint32_t high = eq(w >> 10, 0x36);
        u = pick(high, 0x10000 + ((w - 0xD800) << 10) + (w2 - 0xDC00), w);
        ok = ~eq(w >> 11, 0x1B) | (high & eq(w2 >> 10, 0x37));
        return int(2 + (high & 2));
    }
};

template <Order O>
struct FastEnc<unicode::Utf16Enc<O, true>> : NoTables {
    static constexpr int kOut = 4;
    static int encode(const Codec &, void *, ucs4_t u, uint8_t *o, uint32_t &ok) {
        ok = scalar(u);
        u &= 0x1FFFFF;
        const uint32_t big = lt(0xFFFF, u);
        const uint32_t first = pick(big, 0xD800 + ((u - 0x10000) >> 10), u) & 0xFFFF, second = 0xDC00 + (u & 0x3FF);
        if constexpr (O == Order::kLittle)
            put32(o, first | second << 16);
        else
            put32(o, __builtin_bswap32(first << 16 | second));
        return int(2 + (big & 2));
    }
};

template <Order O>
struct FastDec<unicode::Utf32Dec<O>> : NoTables {
    static constexpr int kIn = 4, kUnit = 4;
    static int decode(const Codec &, const void *, const uint8_t *s, ucs4_t &u, uint32_t &ok) {
        u = load32<O>(s);
        ok = scalar(u);
        return 4;
    }
};

template <Order O>
struct FastEnc<unicode::Utf32Enc<O>> : NoTables {
    static constexpr int kOut = 4;
    static int encode(const Codec &, void *, ucs4_t u, uint8_t *o, uint32_t &ok) {
        put32(o, O == Order::kLittle ? u : __builtin_bswap32(u));
        ok = scalar(u);
        return 4;
    }
};

// Block functions -------------------------------------------------------------

// The Unicode forms that blocks write.
template <class E>
struct block_target {
    static constexpr bool value = false;
};
template <BlockTarget T>
struct block_target_is {
    static constexpr bool value = true;
    static constexpr BlockTarget target = T;
};
template <>
struct block_target<unicode::Utf8Enc> : block_target_is<BlockTarget::kUtf8> {};
template <>
struct block_target<unicode::Utf16Enc<Order::kBig, true>> : block_target_is<BlockTarget::kUtf16Big> {};
template <>
struct block_target<unicode::Utf16Enc<Order::kLittle, true>> : block_target_is<BlockTarget::kUtf16Little> {};
template <>
struct block_target<unicode::Utf32Enc<Order::kBig>> : block_target_is<BlockTarget::kUtf32Big> {};
template <>
struct block_target<unicode::Utf32Enc<Order::kLittle>> : block_target_is<BlockTarget::kUtf32Little> {};

// UTF-8 to those forms.
template <class E>
struct Blocks<unicode::Utf8Dec, E, std::enable_if_t<block_target<E>::value>> {
    static constexpr bool value = true;
    static BlocksFn get(const void *, bool record) { return unicode::utf8_blocks(block_target<E>::target, record); }
    static const void *table(const Codec &, void *) { return nullptr; }
};
// UTF-16 to UTF-8.
template <Order O>
struct Blocks<unicode::Utf16Dec<O, true>, unicode::Utf8Enc> {
    static constexpr bool value = true;
    static BlocksFn get(const void *, bool record) { return unicode::utf16_blocks(O, BlockTarget::kUtf8, record); }
    static const void *table(const Codec &, void *) { return nullptr; }
};

// The family's stateless decoders, in two files' tables (kernels/), and
// its encoders, which every decoder is paired with.
using Utf8Decoders = std::tuple<unicode::Utf8Dec>;
using Utf16And32Decoders = std::tuple<unicode::Utf16Dec<Order::kBig, true>, unicode::Utf16Dec<Order::kLittle, true>,
                                      unicode::Utf32Dec<Order::kBig>, unicode::Utf32Dec<Order::kLittle>>;
using UnicodeEncoders =
    std::tuple<unicode::Utf8Enc, unicode::Utf16Enc<Order::kBig, true>, unicode::Utf16Enc<Order::kLittle, true>,
               unicode::Utf32Enc<Order::kBig>, unicode::Utf32Enc<Order::kLittle>>;

// Encoder M, which writes a mark first and, once the mark is written (its
// state kWritten), encodes as P does: the pairs of every decoder with M
// then have the kernels of P's.
template <class P, class M>
struct MarkedForm {
    using Plain = P;
    using Encoder = M;
    static constexpr state_t kWritten = 1;
};
// UTF-16 and UTF-32 with their mark: big-endian, as the plain forms.
using MarkedEncoders = std::tuple<MarkedForm<unicode::Utf16Enc<Order::kBig, true>, unicode::MarkEnc<Order::kBig>>,
                                  MarkedForm<unicode::Utf32Enc<Order::kBig>, unicode::Utf32MarkEnc>>;

}  // namespace kestrel::detail

#endif  // KESTREL_UNICODE_STEPS_H
