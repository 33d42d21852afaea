// The fast steps and block functions of the single-byte sets for the
// fused pair loops (kernels/steps.h), from them and from UTF-8 to them,
// and the family's decoders and encoders that the loops' tables pair.
#ifndef KESTREL_SBCS_STEPS_H
#define KESTREL_SBCS_STEPS_H

#include <tuple>
#include <type_traits>

#include "../kernels/steps.h"
#include "../unicode/steps.h"
#include "codecs.h"
#include "sbcs_blocks.h"

namespace kestrel::detail {

// Each byte's code point, kNone where the set has none.
struct SbcsDecArea {
    uint16_t cp[256];
};

template <class D>
struct SbcsFastDec {
    static constexpr bool value = true;
    static constexpr size_t kArea = sizeof(SbcsDecArea);
    static constexpr int kIn = 1, kUnit = 1;
    static void prepare(const Codec &c, void *area) {
        auto &a = *static_cast<SbcsDecArea *>(area);
        for (unsigned b = 0; b < 256; b++) {
            const uint8_t byte = uint8_t(b);
            state_t st = 0;
            ucs4_t cps[2] = {0, 0};
            int nout = 0;
            const bool one = D::decode(c, st, &byte, 1, cps, nout) == 1 && nout == 1 && cps[0] < sbcs::kNone;
            a.cp[b] = one ? uint16_t(cps[0]) : sbcs::kNone;
        }
    }
    static int decode(const Codec &, const void *area, const uint8_t *s, ucs4_t &u, uint32_t &ok) {
        u = static_cast<const SbcsDecArea *>(area)->cp[s[0]];
        ok = ~eq(u, sbcs::kNone);
        return 1;
    }
};
template <>
struct FastDec<sbcs::AsciiDec> : SbcsFastDec<sbcs::AsciiDec> {};
template <>
struct FastDec<sbcs::FullDec> : SbcsFastDec<sbcs::FullDec> {};

// The byte of each code point below U+0800, kSbcsNoByte where the set has
// none; the others go through the pages.
constexpr size_t kSbcsDirect = 0x800;
constexpr uint16_t kSbcsNoByte = 0xFFFF;
struct SbcsEncArea {
    uint16_t byte[kSbcsDirect];
};

template <class E>
struct SbcsFastEnc {
    static constexpr bool value = true;
    static constexpr size_t kArea = sizeof(SbcsEncArea);
    static constexpr int kOut = 1;
    static void prepare(const Codec &c, void *area) {
        auto &a = *static_cast<SbcsEncArea *>(area);
        for (ucs4_t u = 0; u < kSbcsDirect; u++) {
            uint8_t b = 0;
            state_t st = 0;
            a.byte[u] = E::encode(c, st, u, &b, 1) == 1 ? b : kSbcsNoByte;
        }
    }
    static int encode(const Codec &c, void *area, ucs4_t u, uint8_t *o, uint32_t &ok) {
        if (u < kSbcsDirect) {
            const uint32_t v = static_cast<const SbcsEncArea *>(area)->byte[u];
            o[0] = uint8_t(v);
            ok = ~eq(v, kSbcsNoByte);
            return 1;
        }
        state_t st = 0;
        ok = E::encode(c, st, u, o, 1) == 1 ? ~0u : 0;
        return 1;
    }
};
template <>
struct FastEnc<sbcs::AsciiEnc> : SbcsFastEnc<sbcs::AsciiEnc> {};
template <>
struct FastEnc<sbcs::FullEnc> : SbcsFastEnc<sbcs::FullEnc> {};

// A single-byte set to UTF-8 or to a single-byte set (another, or itself):
// each byte's target_entry (0 for a byte the set lacks), and its code point
// for the hooks.
struct SbcsPairArea {
    uint32_t out[256];
    SbcsDecArea dec;
};

template <class D, class E>
struct SbcsPair {
    static constexpr bool value = true;
    static constexpr size_t kArea = sizeof(SbcsPairArea);
    static constexpr int kIn = 1, kOut = std::is_same_v<E, unicode::Utf8Enc> ? 4 : 1, kUnit = 1;
    static void prepare(const Codec &from, const Codec &to, void *area) {
        auto &a = *static_cast<SbcsPairArea *>(area);
        SbcsFastDec<D>::prepare(from, &a.dec);
        for (unsigned b = 0; b < 256; b++) a.out[b] = a.dec.cp[b] == sbcs::kNone ? 0 : target_entry<E>(to, a.dec.cp[b]);
    }
    static int step(const Codec &, const Codec &, void *area, const uint8_t *s, uint8_t *o, ucs4_t &u, int &w,
                    uint32_t &ok) {
        const auto &a = *static_cast<const SbcsPairArea *>(area);
        const uint32_t e = a.out[s[0]];
        u = a.dec.cp[s[0]];
        if constexpr (kOut == 4) {
            put32(o, e);
            w = int(e >> 24);
        } else {
            // a single-byte set writes one byte wherever it writes any
            o[0] = uint8_t(e);
            w = 1;
        }
        ok = e;
        return 1;
    }
};
template <>
struct FastPair<sbcs::AsciiDec, unicode::Utf8Enc> : SbcsPair<sbcs::AsciiDec, unicode::Utf8Enc> {};
template <>
struct FastPair<sbcs::FullDec, unicode::Utf8Enc> : SbcsPair<sbcs::FullDec, unicode::Utf8Enc> {};
template <>
struct FastPair<sbcs::AsciiDec, sbcs::AsciiEnc> : SbcsPair<sbcs::AsciiDec, sbcs::AsciiEnc> {};
template <>
struct FastPair<sbcs::AsciiDec, sbcs::FullEnc> : SbcsPair<sbcs::AsciiDec, sbcs::FullEnc> {};
template <>
struct FastPair<sbcs::FullDec, sbcs::AsciiEnc> : SbcsPair<sbcs::FullDec, sbcs::AsciiEnc> {};
template <>
struct FastPair<sbcs::FullDec, sbcs::FullEnc> : SbcsPair<sbcs::FullDec, sbcs::FullEnc> {};

// UTF-8 to a single-byte set: a sequence of one or two bytes straight from
// a table indexed by its first byte and, from C2 on, its second, which
// holds 1 + the set's byte for valid sequences and 0 for anything else (so
// that the pages never met stay untouched); a first byte from 0x80 up is
// taken for one of two, so that the next sequence's place depends on
// nothing but the byte.  Longer sequences go through the decoder's and the
// encoder's fast steps.
struct Utf8SbcsArea {
    uint16_t pair[0x10000];
    SbcsEncArea enc;
    bool latin1;  // the set is ISO-8859-1 (its upper half U+0080..U+00FF)
};

template <class E>
struct Utf8SbcsPair {
    static constexpr bool value = true;
    static constexpr size_t kArea = sizeof(Utf8SbcsArea);
    static constexpr int kIn = 4, kOut = 1, kUnit = 0;
    static void prepare(const Codec &, const Codec &to, void *area) {
        auto &a = *static_cast<Utf8SbcsArea *>(area);
        SbcsFastEnc<E>::prepare(to, &a.enc);
        if constexpr (std::is_same_v<E, sbcs::AsciiEnc>) {
            a.latin1 = true;
            for (unsigned i = 0; i < 0x80; i++) a.latin1 &= sbcs::upper(to)[i] == 0x80 + i;
        }
        for (ucs4_t u = 0; u < kSbcsDirect; u++) {
            const uint32_t b = a.enc.byte[u];
            if (b == kSbcsNoByte) continue;
            const uint32_t at = u < 0x80 ? u : (0xC0 | u >> 6) << 8 | (0x80 | (u & 0x3F));
            a.pair[at] = uint16_t(b + 1);
        }
    }
    static int step(const Codec &from, const Codec &to, void *area, const uint8_t *s, uint8_t *o, ucs4_t &u, int &w,
                    uint32_t &ok) {
        auto &a = *static_cast<Utf8SbcsArea *>(area);
        const uint32_t c = s[0], b1 = s[1];
        const uint32_t two = c >> 7, m = opaque(0u - two);
        const uint32_t v = a.pair[pick(m, c << 8 | b1, c)];
        u = pick(m, (c & 0x1F) << 6 | (b1 & 0x3F), c);
        o[0] = uint8_t(v - 1);
        w = 1;
        if (v != 0) {
            ok = ~0u;
            return int(1 + two);
        }
        uint32_t dok, eok;
        const int r = FastDec<unicode::Utf8Dec>::decode(from, nullptr, s, u, dok);
        SbcsFastEnc<E>::encode(to, &a.enc, u, o, eok);
        ok = dok & eok;
        return r;
    }
};
template <>
struct FastPair<unicode::Utf8Dec, sbcs::AsciiEnc> : Utf8SbcsPair<sbcs::AsciiEnc> {};
template <>
struct FastPair<unicode::Utf8Dec, sbcs::FullEnc> : Utf8SbcsPair<sbcs::FullEnc> {};

// Block functions -------------------------------------------------------------

// A set with ASCII below to the Unicode forms.
template <class E>
struct Blocks<sbcs::AsciiDec, E, std::enable_if_t<block_target<E>::value>> {
    static constexpr bool value = true;
    static BlocksFn get(const void *, bool record) { return sbcs::sbcs_blocks(block_target<E>::target, record); }
    static const void *table(const Codec &from, void *) { return sbcs::upper(from); }
};
// UTF-8 to ISO-8859-1 (of the single-byte sets with ASCII below, the one
// that the pair's tables mark when the descriptor is opened).
template <>
struct Blocks<unicode::Utf8Dec, sbcs::AsciiEnc> {
    static constexpr bool value = true;
    static BlocksFn get(const void *area, bool record) {
        static_assert(Step<unicode::Utf8Dec, sbcs::AsciiEnc>::kArea == sizeof(Utf8SbcsArea));
        if (!static_cast<const Utf8SbcsArea *>(area)->latin1) return nullptr;
        return unicode::utf8_blocks(BlockTarget::kLatin1, record);
    }
    static const void *table(const Codec &, void *) { return nullptr; }
};

// The family's decoders and encoders that the loops' tables pair (GSM
// 03.38, with its escapes, has no fused loop).
using SbcsDecoders = std::tuple<sbcs::AsciiDec, sbcs::FullDec>;
using SbcsEncoders = std::tuple<sbcs::AsciiEnc, sbcs::FullEnc>;

}  // namespace kestrel::detail

#endif  // KESTREL_SBCS_STEPS_H
