// The single-byte codec's decoders and encoders (see sbcs.h), for the
// family's codecs and for the engine's fused pair loops.
#ifndef KESTREL_SBCS_CODECS_H
#define KESTREL_SBCS_CODECS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../codec.h"
#include "../generated/sbcs_tables.h"
#include "sbcs.h"

namespace kestrel::sbcs {

// Codec::data points at the set's upper decode half; Codec::param holds the
// offset of its lower half in kDecode (bits 0..15) and of its row in
// kPageIndex (bits 16..31).
inline const uint16_t *upper(const Codec &c) { return static_cast<const uint16_t *>(c.data); }
inline const uint16_t *lower(const Codec &c) { return kDecode + (c.param & 0xFFFF); }

// The codec of set s in that layout, with decoder D and encoder E (void
// for none: a codec for the accessors only).
template <class D, class E>
constexpr Codec set_codec(const SetInfo &s) {
    return codec_of<D, E>(s.names[0], kDecode + s.hi, uintptr_t(s.lo) | uintptr_t(s.index) << 16);
}

// The code point of byte b of a set that has both halves.
inline uint16_t decode_byte(const Codec &c, unsigned b) { return b < 0x80 ? lower(c)[b] : upper(c)[b - 0x80]; }

// The byte that the pages give for u (u < 0xFFFF), to be checked against
// decoding.
inline unsigned page_byte(const Codec &c, ucs4_t u) {
    unsigned page = kPageIndex[(c.param >> 16) + (u >> 8)];
    return kPages[page << 8 | (u & 0xFF)];
}

inline int put1(unsigned b, uint8_t *o, size_t room) {
    if (room < 1) return kEncTooSmall;
    o[0] = uint8_t(b);
    return 1;
}

// decode_valid (for the fused loops of kernels/fused_loop.h): the code point of the
// byte at s, ASCII or not, without a branch on which; 0 when it has none.
struct AsciiDec {
    static constexpr bool kAsciiBulk = true;
    static constexpr bool kValidAscii = true;
    static int decode_valid(const Codec &c, const uint8_t *s, ucs4_t &u) {
        const uint32_t b = s[0];
        const uint32_t high = 0u - (b >> 7);  // all ones for a byte above 0x7F
        u = (b & ~high) | (upper(c)[b & 0x7F] & high);
        return u != kNone;
    }
    static int decode(const Codec &c, state_t &, const uint8_t *s, size_t, ucs4_t *out, int &nout) {
        unsigned b = s[0];
        ucs4_t u = b < 0x80 ? b : upper(c)[b - 0x80];
        if (u == kNone) return -1;
        out[0] = u;
        nout = 1;
        return 1;
    }
};

struct AsciiEnc {
    static constexpr bool kAsciiBulk = true;
    static int encode(const Codec &c, state_t &, ucs4_t u, uint8_t *o, size_t room) {
        if (u < 0x80) return put1(u, o, room);
        if (u >= kNone) return kEncUnmapped;
        unsigned b = page_byte(c, u);
        if (b < 0x80 || upper(c)[b - 0x80] != u) return kEncUnmapped;
        return put1(b, o, room);
    }
};

struct FullDec {
    static constexpr bool kValidAscii = true;
    static int decode_valid(const Codec &c, const uint8_t *s, ucs4_t &u) {
        u = decode_byte(c, s[0]);
        return u != kNone;
    }
    static int decode(const Codec &c, state_t &, const uint8_t *s, size_t, ucs4_t *out, int &nout) {
        ucs4_t u = decode_byte(c, s[0]);
        if (u == kNone) return -1;
        out[0] = u;
        nout = 1;
        return 1;
    }
};

struct FullEnc {
    static int encode(const Codec &c, state_t &, ucs4_t u, uint8_t *o, size_t room) {
        if (u >= kNone) return kEncUnmapped;
        unsigned b = page_byte(c, u);
        if (decode_byte(c, b) != u) return kEncUnmapped;
        return put1(b, o, room);
    }
};

// GSM 03.38 in its unpacked form, one septet per byte.  A 0x1B escape that
// the extension table lacks is invalid by itself (the septet after it is then
// read as a character of its own), a 0x1B that ends the input incomplete.
constexpr unsigned kGsmEscape = 0x1B;

struct GsmDec {
    static int decode(const Codec &c, state_t &, const uint8_t *s, size_t n, ucs4_t *out, int &nout) {
        unsigned b = s[0];
        if (b >= 0x80) return -1;
        ucs4_t u;
        int len = 1;
        if (b == kGsmEscape) {
            if (n < 2) return kDecTooFew;
            if (s[1] >= 0x80) return -1;
            u = upper(c)[s[1]];
            len = 2;
        } else {
            u = lower(c)[b];
        }
        if (u == kNone) return -1;
        out[0] = u;
        nout = 1;
        return len;
    }
};

struct GsmEnc {
    static int encode(const Codec &c, state_t &, ucs4_t u, uint8_t *o, size_t room) {
        if (u >= kNone) return kEncUnmapped;
        unsigned b = page_byte(c, u);
        if (decode_byte(c, b) != u) return kEncUnmapped;
        if (b < 0x80) return put1(b, o, room);
        if (room < 2) return kEncTooSmall;
        o[0] = uint8_t(kGsmEscape);
        o[1] = uint8_t(b - 0x80);
        return 2;
    }
};

}  // namespace kestrel::sbcs

#endif  // KESTREL_SBCS_CODECS_H
