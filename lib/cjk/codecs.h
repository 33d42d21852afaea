// The codecs of the table-driven East Asian encodings (see mbcs.h for the
// tables): plain multibyte, multibyte with codes for two code points, EBCDIC
// with SO/SI shifts, EUC-KR's jamo make-up sequences and GB 18030.
#ifndef KESTREL_CJK_CODECS_H
#define KESTREL_CJK_CODECS_H

#include "mbcs.h"

namespace kestrel::cjk {

inline const Table &table_of(const Codec &c) { return *static_cast<const Table *>(c.data); }

// Decoding ------------------------------------------------------------------
//
// An invalid sequence is a code of valid form that is unassigned ("85 40"
// in Shift_JIS), as a whole, or else the first byte alone, what follows it
// being read again: "81 20" is one invalid byte followed by a space, and so
// is "8F A1 20" in EUC-JP (as in ICU and Python).

// The two-byte code of plane p at s[k], s[k + 1] (s[k] known to be a lead).
inline int decode_two(const Plane &p, const uint8_t *s, size_t n, size_t k, ucs4_t *out, int &nout) {
    if (n < k + 2) return kDecTooFew;
    int r = plane_decode(p, s[k], s[k + 1], out);
    if (r > 0) {
        nout = r;
        return int(k + 2);
    }
    return r == 0 ? -int(k + 2) : -1;
}

// A code behind a plane prefix; s[0] is the prefix's first byte.
inline int decode_prefixed(const Table &t, const uint8_t *s, size_t n, ucs4_t *out, int &nout) {
    for (unsigned i = 1; i < t.nplanes; i++) {
        const Plane &p = t.planes[i];
        if (p.prefix[0] != s[0]) continue;
        if (p.prefix_len == 2) {
            if (n < 2) return kDecTooFew;
            if (p.prefix[1] != s[1]) continue;
        }
        size_t k = p.prefix_len;
        if (n <= k) return kDecTooFew;
        if (!plane_has_lead(p, s[k])) return -1;
        return decode_two(p, s, n, k, out, nout);
    }
    return -1;
}

inline int decode_table(const Table &t, const uint8_t *s, size_t n, ucs4_t *out, int &nout) {
    uint16_t v = t.single[s[0]];
    if (v < kSinglePrefix) {
        out[0] = v;
        nout = 1;
        return 1;
    }
    if (v == kSingleLead) return decode_two(t.planes[0], s, n, 0, out, nout);
    if (v == kSinglePrefix) return decode_prefixed(t, s, n, out, nout);
    return -1;
}

template <bool Ascii>
struct MbDec {
    static constexpr bool kAsciiBulk = Ascii;
    static int decode(const Codec &c, state_t &, const uint8_t *s, size_t n, ucs4_t *out, int &nout) {
        return decode_table(table_of(c), s, n, out, nout);
    }
};

constexpr uint8_t kSO = 0x0E;
constexpr uint8_t kSI = 0x0F;

// EBCDIC single bytes; between SO and SI, the two-byte codes of plane 0.
// The state is 1 between SO and SI.
struct SoSiDec {
    static constexpr bool kStateful = true;
    static int decode(const Codec &c, state_t &st, const uint8_t *s, size_t n, ucs4_t *out, int &nout) {
        const Table &t = table_of(c);
        if (s[0] == kSO || s[0] == kSI) {
            st = s[0] == kSO;
            nout = 0;
            return 1;
        }
        if (st == 0) {
            uint16_t v = t.single[s[0]];
            if (v >= kSinglePrefix) return -1;
            out[0] = v;
            nout = 1;
            return 1;
        }
        if (!plane_has_lead(t.planes[0], s[0])) return -1;
        return decode_two(t.planes[0], s, n, 0, out, nout);
    }
};

// Encoding ------------------------------------------------------------------
//
// Encoder state: the SO flag of the EBCDIC forms, and a held-back base
// character of a pair.
constexpr state_t kStShifted = state_t(1) << 32;
constexpr state_t kStHeld = state_t(1) << 33;
constexpr state_t kStCharMask = 0x1FFFFF;

// Writes code c; with SO/SI, first the shift it needs.  `shifted` is the
// state before and after.
template <bool SoSi>
inline int emit(const Table &t, uint32_t c, bool &shifted, uint8_t *o, size_t room) {
    if constexpr (SoSi) {
        bool dbcs = c >= 0x100;
        if (dbcs != shifted) {
            if (room < 1) return kEncTooSmall;
            int r = put_code(t, c, o + 1, room - 1);
            if (r < 0) return r;
            o[0] = dbcs ? kSO : kSI;
            shifted = dbcs;
            return r + 1;
        }
    }
    (void)shifted;
    return put_code(t, c, o, room);
}

template <bool Ascii, bool Pairs, bool SoSi>
struct MbEncoder {
    static constexpr bool kAsciiBulk = Ascii && !Pairs && !SoSi;
    static constexpr bool kStateful = Pairs || SoSi;

    static int encode(const Codec &c, state_t &st, ucs4_t u, uint8_t *o, size_t room) {
        const Table &t = table_of(c);
        bool shifted = st & kStShifted;
        uint32_t code = table_encode(t, u);
        if constexpr (Pairs) {
            const PairSet &ps = *t.pairs;
            if (st & kStHeld) {
                ucs4_t base = ucs4_t(st & kStCharMask);
                uint16_t pc = pair_code(pair_base(ps, base), u);
                if (pc != kNoCode) {
                    int r = emit<SoSi>(t, pc, shifted, o, room);
                    if (r < 0) return r;
                    st = shifted ? kStShifted : 0;
                    return r;
                }
                if (code == kNoCode32) return kEncUnmapped;
                int r1 = emit<SoSi>(t, table_encode(t, base), shifted, o, room);
                if (r1 < 0) return r1;
                if (pair_base(ps, u)) {
                    st = (shifted ? kStShifted : 0) | kStHeld | u;
                    return r1;
                }
                int r2 = emit<SoSi>(t, code, shifted, o + r1, room - size_t(r1));
                if (r2 < 0) return r2;
                st = shifted ? kStShifted : 0;
                return r1 + r2;
            }
            if (code == kNoCode32) return kEncUnmapped;
            if (pair_base(ps, u)) {
                st |= kStHeld | u;
                return 0;
            }
        }
        if (code == kNoCode32) return kEncUnmapped;
        int r = emit<SoSi>(t, code, shifted, o, room);
        if (r < 0) return r;
        if constexpr (SoSi) st = shifted ? kStShifted : 0;
        return r;
    }

    // Writes a held-back base and returns from SO.
    static int reset(const Codec &c, state_t &st, uint8_t *o, size_t room) {
        const Table &t = table_of(c);
        bool shifted = st & kStShifted;
        int n = 0;
        if (Pairs && (st & kStHeld)) {
            n = emit<SoSi>(t, table_encode(t, ucs4_t(st & kStCharMask)), shifted, o, room);
            if (n < 0) return n;
        }
        if (SoSi && shifted) {
            if (room < size_t(n) + 1) return kEncTooSmall;
            o[n++] = kSI;
        }
        st = 0;
        return n;
    }
};

template <bool Ascii>
using MbEnc = MbEncoder<Ascii, false, false>;
using PairEnc = MbEncoder<false, true, false>;
using SoSiEnc = MbEncoder<false, false, true>;
using SoSiPairEnc = MbEncoder<false, true, true>;

// EUC-KR ----------------------------------------------------------------------
//
// Besides the codes of KS X 1001, EUC-KR spells the hangul syllables that KS
// X 1001 lacks as the make-up sequence of its annex 3: the hangul filler
// A4 D4, then the initial consonant, the vowel and the final consonant (or
// the filler) as KS X 1001 jamo A4 A1..A4 D3.

// The jamo byte (after A4) of each initial consonant and each final
// consonant in the order of the Unicode syllables; 0xD4 is the filler.
inline constexpr uint8_t kEucKrInitial[19] = {0xa1, 0xa2, 0xa4, 0xa7, 0xa8, 0xa9, 0xb1, 0xb2, 0xb3, 0xb5,
                                              0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xbb, 0xbc, 0xbd, 0xbe};
inline constexpr uint8_t kEucKrFinal[28] = {0xd4, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa9, 0xaa,
                                            0xab, 0xac, 0xad, 0xae, 0xaf, 0xb0, 0xb1, 0xb2, 0xb4, 0xb5,
                                            0xb6, 0xb7, 0xb8, 0xba, 0xbb, 0xbc, 0xbd, 0xbe};
constexpr uint8_t kEucKrJamo = 0xA4, kEucKrFiller = 0xD4;
constexpr uint8_t kEucKrVowelFirst = 0xBF, kEucKrVowelLast = 0xD3;

// Index of jamo byte b in `list` (n entries), or -1.
inline int jamo_index(const uint8_t *list, int n, uint8_t b) {
    for (int i = 0; i < n; i++)
        if (list[i] == b) return i;
    return -1;
}

// A make-up sequence may be cut by the end of the input buffer: its bytes
// are then taken as far as they go and held back, the filler and the jamo
// (as the code points they stand for alone), until the rest makes the
// syllable of them or shows that it does not.  Where it does not, and at
// the end of the input, they come out one by one, each standing alone.
//
// Decoder state: nothing held (0), or up to three held code points (16 bits
// each, first lowest), their count at bit 48 and, at bit 50, whether they
// are the filler and jamo of a make-up sequence still going on.
struct EucKrDec {
    static constexpr bool kAsciiBulk = true;
    static constexpr int kHeldAt = 48;
    static constexpr state_t kMakingUp = state_t(1) << 50;

    // The index of jamo byte j (after A4) as part K of a make-up sequence
    // (0 initial, 1 vowel, 2 final), or -1.
    static int part(int k, uint8_t j) {
        if (k == 0) return jamo_index(kEucKrInitial, 19, j);
        if (k == 1) return j >= kEucKrVowelFirst && j <= kEucKrVowelLast ? j - kEucKrVowelFirst : -1;
        return jamo_index(kEucKrFinal, 28, j);
    }
    // How s[0..n) goes on from part K of a make-up sequence: the number of
    // valid parts that follow (3 - k when it is whole), or -1 when it breaks
    // off before its end.
    static int parts(int k, const uint8_t *s, size_t n) {
        int got = 0;
        for (; k < 3; k++, got++) {
            size_t at = 2 * size_t(got);
            if (n <= at) return got;
            if (s[at] != kEucKrJamo) return -1;
            if (n <= at + 1) return got;
            if (part(k, s[at + 1]) < 0) return -1;
        }
        return got;
    }
    static int held(state_t st) { return int(st >> kHeldAt & 3); }
    static ucs4_t syllable(const uint8_t *j) {
        return 0xAC00 + ucs4_t(part(0, j[0])) * 588 + ucs4_t(part(1, j[1])) * 28 + ucs4_t(part(2, j[2]));
    }
    static int decode(const Codec &c, state_t &st, const uint8_t *s, size_t n, ucs4_t *out, int &nout) {
        if (st != 0) {
            // A make-up sequence goes on here with part k (release said so).
            const int k = held(st) - 1;
            if (n < 2) return kDecTooFew;
            if (k == 2) {
                const uint8_t j[3] = {uint8_t(st >> 16), uint8_t(st >> 32), s[1]};
                out[0] = syllable(j);
                nout = 1;
                st = 0;
                return 2;
            }
            st = (st & ~(state_t(3) << kHeldAt)) | state_t(s[1]) << (16 * (k + 1)) | state_t(k + 2) << kHeldAt;
            nout = 0;
            return 2;
        }
        if (s[0] != kEucKrJamo || n < 2 || s[1] != kEucKrFiller) return decode_table(table_of(c), s, n, out, nout);
        const int got = parts(0, s + 2, n - 2);
        nout = 1;
        if (got == 3) {
            const uint8_t j[3] = {s[3], s[5], s[7]};
            out[0] = syllable(j);
            return 8;
        }
        out[0] = 0x3164;
        if (got < 0) return 2;  // the filler stands alone
        // Cut off by the end of the input: the filler waits.
        st = kMakingUp | state_t(1) << kHeldAt | kEucKrFiller;
        nout = 0;
        return 2;
    }
    static bool release(const Codec &c, state_t &st, const uint8_t *s, size_t n, ucs4_t &u) {
        const int h = held(st);
        if (st & kMakingUp) {
            if (n > 0 && parts(h - 1, s, n) >= 0) return false;
            st &= ~kMakingUp;
        }
        // The filler, or a jamo byte's code point on its own.
        const uint8_t first = uint8_t(st);
        if (first == kEucKrFiller) {
            u = 0x3164;
        } else {
            const uint8_t pair[2] = {kEucKrJamo, first};
            int nout = 0;
            ucs4_t cps[2] = {0, 0};
            decode_table(table_of(c), pair, 2, cps, nout);
            u = cps[0];
        }
        st = h > 1 ? (st >> 16 & 0xFFFFFFFF) | state_t(h - 1) << kHeldAt : 0;
        return true;
    }
};

struct EucKrEnc {
    static constexpr bool kAsciiBulk = true;
    static int encode(const Codec &c, state_t &st, ucs4_t u, uint8_t *o, size_t room) {
        int r = MbEnc<true>::encode(c, st, u, o, room);
        if (r != kEncUnmapped || u < 0xAC00 || u > 0xD7A3) return r;
        if (room < 8) return kEncTooSmall;
        unsigned s = u - 0xAC00;
        o[0] = kEucKrJamo;
        o[1] = kEucKrFiller;
        o[2] = kEucKrJamo;
        o[3] = kEucKrInitial[s / 588];
        o[4] = kEucKrJamo;
        o[5] = uint8_t(kEucKrVowelFirst + s / 28 % 21);
        o[6] = kEucKrJamo;
        o[7] = kEucKrFinal[s % 28];
        return 8;
    }
};

// GB 18030 --------------------------------------------------------------------

inline const GbTable &gb_of(const Codec &c) { return *static_cast<const GbTable *>(c.data); }

struct Gb18030Dec {
    static constexpr bool kAsciiBulk = true;
    static int decode(const Codec &c, state_t &, const uint8_t *s, size_t n, ucs4_t *out, int &nout) {
        const GbTable &g = gb_of(c);
        uint8_t b = s[0];
        if (b < 0x81 || b > 0xFE) return decode_table(*g.table, s, n, out, nout);
        if (n < 2) return kDecTooFew;
        if (s[1] < 0x30 || s[1] > 0x39) return decode_two(g.table->planes[0], s, n, 0, out, nout);
        // A four-byte code broken off: the lead alone is invalid, and the
        // digit after it is read again (as ICU, Python and WHATWG do).
        if (n < 3) return kDecTooFew;
        if (s[2] < 0x81 || s[2] > 0xFE) return -1;
        if (n < 4) return kDecTooFew;
        if (s[3] < 0x30 || s[3] > 0x39) return -1;
        uint32_t lin = gb_linear(s);
        nout = 1;
        if (lin < kGbBmpFour) return gb_four_decode(*g.four, lin, out[0]) ? 4 : -4;
        if (lin >= kGbSuppBase && lin - kGbSuppBase < 0x100000) {
            out[0] = 0x10000 + (lin - kGbSuppBase);
            return 4;
        }
        return -4;
    }
};

struct Gb18030Enc {
    static constexpr bool kAsciiBulk = true;
    static int encode(const Codec &c, state_t &, ucs4_t u, uint8_t *o, size_t room) {
        const GbTable &g = gb_of(c);
        uint32_t code = table_encode(*g.table, u);
        if (code != kNoCode32) return put_code(*g.table, code, o, room);
        uint32_t lin;
        if (u < 0x10000) {
            if (!gb_four_encode(*g.four, u, lin)) return kEncUnmapped;
        } else if (u < 0x110000) {
            lin = kGbSuppBase + (u - 0x10000);
        } else {
            return kEncUnmapped;
        }
        if (room < 4) return kEncTooSmall;
        o[3] = uint8_t(0x30 + lin % 10);
        lin /= 10;
        o[2] = uint8_t(0x81 + lin % 126);
        lin /= 126;
        o[1] = uint8_t(0x30 + lin % 10);
        o[0] = uint8_t(0x81 + lin / 10);
        return 4;
    }
};

}  // namespace kestrel::cjk

#endif  // KESTREL_CJK_CODECS_H
