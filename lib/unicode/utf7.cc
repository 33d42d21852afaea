// UTF-7 (RFC 2152).
//
// Decoding accepts every ASCII byte but "+" directly; "+" opens a base64
// run, "+-" is a plus sign, and a run ends at the first byte outside the
// base64 alphabet ("-" is then absorbed).  A run that ends inside a unit,
// or with nonzero padding bits, is invalid; decoding goes on outside the run
// once the invalid part is skipped.
//
// Encoding writes directly the characters of RFC 2152's sets D and O and
// the white space characters SP, TAB, CR and LF, and everything else in
// base64; "-" closes a run only where the next character needs it.
#include "unicode.h"

namespace kestrel::unicode {
namespace {

int base64_value(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

uint8_t base64_char(uint32_t v) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    return uint8_t(kAlphabet[v & 63]);
}

bool is_direct(ucs4_t u) {
    if (u >= 0x80 || u == 0) return false;
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) return true;
    switch (u) {
        case '\'': case '(': case ')': case ',': case '-': case '.': case '/': case ':': case '?':
        case '!': case '"': case '#': case '$': case '%': case '&': case '*': case ';': case '<':
        case '=': case '>': case '@': case '[': case ']': case '^': case '_': case '`': case '{':
        case '|': case '}': case ' ': case '\t': case '\r': case '\n':
            return true;
        default:
            return false;
    }
}

// Decoder state: bit 0 inside a run, bit 1 right after its "+", bits 2-4
// the count of leftover bits (0-5), bits 5-9 their value.
constexpr state_t kShift = 1, kFresh = 2;

struct Dec {
    static constexpr bool kStateful = true;

    // Takes one 16-bit unit from base64 bytes at s[i..): false when a byte
    // outside the alphabet comes first, with `i` at it; i == n when the
    // input ends first.
    static bool take_unit(const uint8_t *s, size_t n, size_t &i, uint32_t &acc, uint32_t &nb,
                          uint32_t &unit) {
        while (nb < 16) {
            if (i >= n) return false;
            int v = base64_value(s[i]);
            if (v < 0) return false;
            acc = acc << 6 | uint32_t(v);
            nb += 6;
            i++;
        }
        nb -= 16;
        unit = (acc >> nb) & 0xFFFF;
        acc &= (1u << nb) - 1;
        return true;
    }

    static int decode(const Codec &, state_t &st, const uint8_t *s, size_t n, ucs4_t *out,
                      int &nout) {
        uint8_t c = s[0];
        if (!(st & kShift)) {
            if (c >= 0x80) return -1;
            if (c == '+') {
                st = kShift | kFresh;
                nout = 0;
                return 1;
            }
            out[0] = c;
            nout = 1;
            return 1;
        }
        uint32_t nb = uint32_t(st >> 2) & 7, acc = uint32_t(st >> 5) & 31;
        if (base64_value(c) >= 0) {
            size_t i = 0;
            uint32_t unit;
            if (!take_unit(s, n, i, acc, nb, unit)) return i >= n ? kDecTooFew : -int(i);
            ucs4_t u = unit;
            if (unit >= 0xD800 && unit < 0xDC00) {
                uint32_t low;
                if (!take_unit(s, n, i, acc, nb, low)) return i >= n ? kDecTooFew : -int(i);
                if (low < 0xDC00 || low > 0xDFFF) return -int(i);
                u = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return -int(i);
            }
            st = kShift | state_t(nb) << 2 | state_t(acc) << 5;
            out[0] = u;
            nout = 1;
            return int(i);
        }
        // The run ends here.
        if (st & kFresh) {
            if (c != '-') return -1;
            st = 0;
            out[0] = '+';
            nout = 1;
            return 1;
        }
        if (acc != 0 || c >= 0x80) return -1;
        st = 0;
        if (c == '-') {
            nout = 0;
            return 1;
        }
        out[0] = c;
        nout = 1;
        return 1;
    }

    // Input that ends inside a run must end on a unit boundary with zero
    // padding.
    static bool partial(const Codec &, state_t st) { return (st & kShift) && (st >> 5) != 0; }
};

// Encoder state: bit 0 inside a run, bits 1-3 the count of pending bits
// (0-5), bits 4-8 their value.
struct Enc {

    static void put_unit(uint8_t *buf, int &k, uint32_t &acc, uint32_t &nb, uint32_t unit) {
        acc = acc << 16 | unit;
        nb += 16;
        while (nb >= 6) {
            nb -= 6;
            buf[k++] = base64_char(acc >> nb);
        }
        acc &= (1u << nb) - 1;
    }

    static int encode(const Codec &, state_t &st, ucs4_t u, uint8_t *o, size_t room) {
        if (!is_scalar(u)) return kEncUnmapped;
        uint8_t buf[16];
        int k = 0;
        bool shift = st & 1;
        uint32_t nb = uint32_t(st >> 1) & 7, acc = uint32_t(st >> 4) & 31;
        if (is_direct(u)) {
            if (shift) {
                if (nb) buf[k++] = base64_char(acc << (6 - nb));
                if (base64_value(uint8_t(u)) >= 0 || u == '-') buf[k++] = '-';
                shift = false;
                nb = acc = 0;
            }
            buf[k++] = uint8_t(u);
        } else if (u == '+' && !shift) {
            buf[k++] = '+';
            buf[k++] = '-';
        } else {
            if (!shift) {
                buf[k++] = '+';
                shift = true;
            }
            if (u >= 0x10000) {
                put_unit(buf, k, acc, nb, 0xD800 + ((u - 0x10000) >> 10));
                put_unit(buf, k, acc, nb, 0xDC00 + ((u - 0x10000) & 0x3FF));
            } else {
                put_unit(buf, k, acc, nb, u);
            }
        }
        if (size_t(k) > room) return kEncTooSmall;
        for (int i = 0; i < k; i++) o[i] = buf[i];
        st = (shift ? 1 : 0) | state_t(nb) << 1 | state_t(acc) << 4;
        return k;
    }

    static int reset(const Codec &, state_t &st, uint8_t *o, size_t room) {
        if (!(st & 1)) return 0;
        uint32_t nb = uint32_t(st >> 1) & 7, acc = uint32_t(st >> 4) & 31;
        size_t k = nb ? 2 : 1;
        if (k > room) return kEncTooSmall;
        if (nb) *o++ = base64_char(acc << (6 - nb));
        *o = '-';
        st = 0;
        return int(k);
    }
};

}  // namespace

const Codec kUtf7 = {"UTF-7",
                     decode_chunk<Dec>,
                     encode_chunk<Enc>,
                     encode_reset<Enc>,
                     decode_partial<Dec>,
                     kCodecDecodeStateful | kCodecEncodeStateful | kCodecDecodeResyncInvalid,
                     nullptr,
                     0,
                     0};

}  // namespace kestrel::unicode
