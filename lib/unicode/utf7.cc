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
//
// IMAP-mailbox-name is the modified UTF-7 of RFC 3501: the printable ASCII
// characters 0x20-0x7E but "&" stand for themselves and are never written
// in base64, "&" opens a run, "&-" is an ampersand, the base64 alphabet has
// "," in place of "/", and every run ends with "-".  Decoding holds to the
// same rules: other bytes outside a run, a printable character in base64,
// a run ended by anything but "-" and input that ends inside a run are
// invalid.
#include "unicode.h"

namespace kestrel::unicode {
namespace {

// The two forms: UTF-7 proper and the IMAP mailbox form.
enum class Form { kUtf7, kImap };

template <Form F>
struct Rules {
    static constexpr uint8_t kShiftChar = F == Form::kImap ? '&' : '+';
    static constexpr uint8_t kChar63 = F == Form::kImap ? ',' : '/';

    static int base64_value(uint8_t c) {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == kChar63) return 63;
        return -1;
    }

    static uint8_t base64_char(uint32_t v) {
        static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
        v &= 63;
        return v == 63 ? kChar63 : uint8_t(kAlphabet[v]);
    }
};

inline bool is_printable(ucs4_t u) { return u >= 0x20 && u < 0x7F; }

bool is_direct(ucs4_t u) {
    if (u >= 0x80 || u == 0) return false;
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) return true;
    switch (u) {
        case '\'':
        case '(':
        case ')':
        case ',':
        case '-':
        case '.':
        case '/':
        case ':':
        case '?':
        case '!':
        case '"':
        case '#':
        case '$':
        case '%':
        case '&':
        case '*':
        case ';':
        case '<':
        case '=':
        case '>':
        case '@':
        case '[':
        case ']':
        case '^':
        case '_':
        case '`':
        case '{':
        case '|':
        case '}':
        case ' ':
        case '\t':
        case '\r':
        case '\n':
            return true;
        default:
            return false;
    }
}

// Decoder state: bit 0 inside a run, bit 1 right after its "+", bits 2-4
// the count of leftover bits (0-5), bits 5-9 their value.
constexpr state_t kShift = 1, kFresh = 2;

template <Form F>
struct Dec {
    using R = Rules<F>;
    static constexpr bool kStateful = true;
    static constexpr bool kResyncInvalid = true;

    // Takes one 16-bit unit from base64 bytes at s[i..): false when a byte
    // outside the alphabet comes first, with `i` at it; i == n when the
    // input ends first.
    static bool take_unit(const uint8_t *s, size_t n, size_t &i, uint32_t &acc, uint32_t &nb, uint32_t &unit) {
        while (nb < 16) {
            if (i >= n) return false;
            int v = R::base64_value(s[i]);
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

    static int decode(const Codec &, state_t &st, const uint8_t *s, size_t n, ucs4_t *out, int &nout) {
        uint8_t c = s[0];
        if (!(st & kShift)) {
            if (c >= 0x80 || (F == Form::kImap && !is_printable(c))) return -1;
            if (c == R::kShiftChar) {
                st = kShift | kFresh;
                nout = 0;
                return 1;
            }
            out[0] = c;
            nout = 1;
            return 1;
        }
        uint32_t nb = uint32_t(st >> 2) & 7, acc = uint32_t(st >> 5) & 31;
        if (R::base64_value(c) >= 0) {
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
            } else if (F == Form::kImap && is_printable(u)) {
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
            out[0] = R::kShiftChar;
            nout = 1;
            return 1;
        }
        if (acc != 0 || c >= 0x80 || (F == Form::kImap && c != '-')) return -1;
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
    // padding; in the IMAP form it must not end inside a run at all.
    static bool partial(const Codec &, state_t st) {
        if constexpr (F == Form::kImap) return st & kShift;
        return (st & kShift) && (st >> 5) != 0;
    }
};

// Encoder state: bit 0 inside a run, bits 1-3 the count of pending bits
// (0-5), bits 4-8 their value.
template <Form F>
struct Enc {
    using R = Rules<F>;
    static constexpr bool kStateful = true;

    static bool is_direct_here(ucs4_t u) {
        if constexpr (F == Form::kImap) return is_printable(u);
        return is_direct(u);
    }

    static void put_unit(uint8_t *buf, int &k, uint32_t &acc, uint32_t &nb, uint32_t unit) {
        acc = acc << 16 | unit;
        nb += 16;
        while (nb >= 6) {
            nb -= 6;
            buf[k++] = R::base64_char(acc >> nb);
        }
        acc &= (1u << nb) - 1;
    }

    static int encode(const Codec &, state_t &st, ucs4_t u, uint8_t *o, size_t room) {
        if (!is_scalar(u)) return kEncUnmapped;
        uint8_t buf[16];
        int k = 0;
        bool shift = st & 1;
        uint32_t nb = uint32_t(st >> 1) & 7, acc = uint32_t(st >> 4) & 31;
        if (is_direct_here(u) && u != R::kShiftChar) {
            if (shift) {
                if (nb) buf[k++] = R::base64_char(acc << (6 - nb));
                if (F == Form::kImap || R::base64_value(uint8_t(u)) >= 0 || u == '-') buf[k++] = '-';
                shift = false;
                nb = acc = 0;
            }
            buf[k++] = uint8_t(u);
        } else if (u == R::kShiftChar && (F == Form::kImap || !shift)) {
            // "+" inside a UTF-7 run stays in base64.
            if (shift) {
                if (nb) buf[k++] = R::base64_char(acc << (6 - nb));
                buf[k++] = '-';
                shift = false;
                nb = acc = 0;
            }
            buf[k++] = R::kShiftChar;
            buf[k++] = '-';
        } else {
            if (!shift) {
                buf[k++] = R::kShiftChar;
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
        if (nb) *o++ = R::base64_char(acc << (6 - nb));
        *o = '-';
        st = 0;
        return int(k);
    }
};

}  // namespace

const Codec kUtf7 = codec_of<Dec<Form::kUtf7>, Enc<Form::kUtf7>>("UTF-7");
const Codec kImapMailbox = codec_of<Dec<Form::kImap>, Enc<Form::kImap>>("IMAP-MAILBOX-NAME");

}  // namespace kestrel::unicode
