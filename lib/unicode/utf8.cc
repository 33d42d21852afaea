// UTF-8, strict: no overlong forms, no surrogates, nothing above U+10FFFF.
// Also CESU-8 (supplementary characters as two three-byte surrogates) and
// UTF-8 with a signature (a byte-order mark written first, skipped on input).
#include "forms.h"

namespace kestrel::unicode {
namespace {

// CESU-8: like UTF-8, but a supplementary character is the UTF-8 form of
// each of its two UTF-16 surrogates; four-byte forms are invalid.
struct Cesu8Dec {
    static constexpr bool kAsciiBulk = true;
    static int decode(const Codec &codec, state_t &st, const uint8_t *s, size_t n, ucs4_t *out, int &nout) {
        uint8_t c = s[0];
        if (c < 0x80) {
            out[0] = c;
            nout = 1;
            return 1;
        }
        if (c >= 0xF0) return -1;
        if (c == 0xED) {
            // A surrogate: a high one must be followed by a low one.
            if (n < 2) return kDecTooFew;
            if (s[1] < 0x80 || s[1] > 0xBF) return -1;
            if (n < 3) return kDecTooFew;
            if (!is_cont(s[2])) return -2;
            if (s[1] < 0xA0) {
                out[0] = ucs4_t(0xD) << 12 | ucs4_t(s[1] & 0x3F) << 6 | (s[2] & 0x3F);
                nout = 1;
                return 3;
            }
            if (s[1] >= 0xB0) return -3;  // a lone low surrogate
            for (size_t i = 3; i < 6; i++) {
                if (n <= i) return kDecTooFew;
                bool ok = i == 3 ? s[3] == 0xED : i == 4 ? (s[4] >= 0xB0 && s[4] <= 0xBF) : is_cont(s[5]);
                if (!ok) return -3;
            }
            ucs4_t hi = 0xD000 | ucs4_t(s[1] & 0x3F) << 6 | (s[2] & 0x3F);
            ucs4_t lo = 0xD000 | ucs4_t(s[4] & 0x3F) << 6 | (s[5] & 0x3F);
            out[0] = 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
            nout = 1;
            return 6;
        }
        return Utf8Dec::decode(codec, st, s, n, out, nout);
    }
};

inline void put_three(uint8_t *o, ucs4_t w) {
    o[0] = uint8_t(0xE0 | w >> 12);
    o[1] = uint8_t(0x80 | (w >> 6 & 0x3F));
    o[2] = uint8_t(0x80 | (w & 0x3F));
}

struct Cesu8Enc {
    static constexpr bool kAsciiBulk = true;
    static int encode(const Codec &, state_t &, ucs4_t u, uint8_t *o, size_t room) {
        if (u < 0x10000 || u >= 0x110000) return encode_utf8(u, o, room);
        if (room < 6) return kEncTooSmall;
        ucs4_t hi = 0xD800 + ((u - 0x10000) >> 10), lo = 0xDC00 + ((u - 0x10000) & 0x3FF);
        put_three(o, hi);
        put_three(o + 3, lo);
        return 6;
    }
};

// UTF-8 with a signature.  Decoder state: 1 once past the start of the
// input.  Encoder state: 1 once the signature is written.
struct Utf8SigDec {
    static constexpr bool kStateful = true;
    static int decode(const Codec &c, state_t &st, const uint8_t *s, size_t n, ucs4_t *out, int &nout) {
        if (st == 0 && s[0] == 0xEF) {
            if (n < 2) return kDecTooFew;
            if (s[1] == 0xBB) {
                if (n < 3) return kDecTooFew;
                if (s[2] == 0xBF) {
                    st = 1;
                    nout = 0;
                    return 3;
                }
            }
        }
        int r = Utf8Dec::decode(c, st, s, n, out, nout);
        if (r > 0) st = 1;
        return r;
    }
};

struct Utf8SigEnc : MarkState {
    static int begin(const Codec &, state_t &st, uint8_t *o, size_t room) {
        if (st) return 0;
        if (room < 3) return kEncTooSmall;
        o[0] = 0xEF;
        o[1] = 0xBB;
        o[2] = 0xBF;
        st = 1;
        return 3;
    }
    static int encode(const Codec &, state_t &st, ucs4_t u, uint8_t *o, size_t room) {
        if (st) return encode_utf8(u, o, room);
        if (room < 3) return kEncTooSmall;
        int r = encode_utf8(u, o + 3, room - 3);
        if (r < 0) return r;
        o[0] = 0xEF;
        o[1] = 0xBB;
        o[2] = 0xBF;
        st = 1;
        return r + 3;
    }
};

}  // namespace

const Codec kUtf8 = codec_of<Utf8Dec, Utf8Enc>("UTF-8");
const Codec kCesu8 = codec_of<Cesu8Dec, Cesu8Enc>("CESU-8");
const Codec kUtf8Sig = codec_of<Utf8SigDec, Utf8SigEnc>("UTF-8-SIG");

}  // namespace kestrel::unicode
