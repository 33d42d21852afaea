// Python's "unicode_escape" and "raw_unicode_escape": Latin-1 text with
// backslash escapes.
//
// UNICODE-ESCAPE reads bytes other than the backslash as Latin-1, and the
// escapes \\ \' \" \a \b \f \n \r \t \v, \ooo (one to three octal digits,
// up to 0o777), \xhh, \uhhhh, \Uhhhhhhhh, and a backslash before a newline
// as nothing; a backslash before any other byte stands for itself and that
// byte.  It writes printable ASCII as itself, the backslash as \\, TAB, LF
// and CR as \t \n \r, other code points below U+0100 as \xhh, the rest of
// the BMP as \uhhhh and beyond it \Uhhhhhhhh, in lower-case hex, as Python
// does.
//
// RAW-UNICODE-ESCAPE reads only \uhhhh and \Uhhhhhhhh as escapes (a
// backslash before any other byte stands for itself and that byte, so "\\u"
// is no escape) and writes code points below U+0100 as their Latin-1 byte.
//
// An escape cut short by the end of the input is incomplete, also one of
// one or two octal digits: it may go on in the next piece (but a lone
// backslash at the end of RAW-UNICODE-ESCAPE, which is itself there).  (At the very
// end of the input, then, "\1" is EINVAL where Python reads U+0001; write
// "\001".)  Malformed \x, \u and \U escapes and values beyond U+10FFFF
// are invalid, and so are surrogate code points, which are no characters;
// so is \N{name}, which needs Unicode's names.
#include "unicode.h"

namespace kestrel::unicode {
namespace {

int hex_value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// `count` hex digits after the two bytes of s[0..): the escape's length, 0
// when the input ends inside it, or the negative length of the malformed
// part (the backslash, the letter and the hex digits before the first
// other byte).
int hex_escape(const uint8_t *s, size_t n, int count, ucs4_t *out, int &nout) {
    ucs4_t v = 0;
    for (int i = 0; i < count; i++) {
        if (size_t(2 + i) >= n) return kDecTooFew;
        int h = hex_value(s[2 + i]);
        if (h < 0) return -(2 + i);
        v = v << 4 | ucs4_t(h);
    }
    if (!is_scalar(v)) return -(2 + count);
    out[0] = v;
    nout = 1;
    return 2 + count;
}

// A backslash that starts no escape: itself and the byte after it.
int literal_pair(const uint8_t *s, ucs4_t *out, int &nout) {
    out[0] = '\\';
    out[1] = s[1];
    nout = 2;
    return 2;
}

template <bool Raw>
struct Dec {
    static int decode(const Codec &, state_t &, const uint8_t *s, size_t n, ucs4_t *out, int &nout) {
        if (s[0] != '\\') {
            out[0] = s[0];
            nout = 1;
            return 1;
        }
        if (n < 2) return kDecTooFew;
        uint8_t c = s[1];
        if (c == 'u') return hex_escape(s, n, 4, out, nout);
        if (c == 'U') return hex_escape(s, n, 8, out, nout);
        if constexpr (Raw) {
            return literal_pair(s, out, nout);
        } else {
            ucs4_t v;
            switch (c) {
                case '\n':
                    nout = 0;
                    return 2;
                case '\\':
                    v = '\\';
                    break;
                case '\'':
                    v = '\'';
                    break;
                case '"':
                    v = '"';
                    break;
                case 'a':
                    v = 7;
                    break;
                case 'b':
                    v = 8;
                    break;
                case 'f':
                    v = 12;
                    break;
                case 'n':
                    v = 10;
                    break;
                case 'r':
                    v = 13;
                    break;
                case 't':
                    v = 9;
                    break;
                case 'v':
                    v = 11;
                    break;
                case 'x':
                    return hex_escape(s, n, 2, out, nout);
                case 'N':
                    return -2;
                default:
                    if (c < '0' || c > '7') return literal_pair(s, out, nout);
                    {
                        size_t i = 1;
                        v = 0;
                        while (i < 4 && i < n && s[i] >= '0' && s[i] <= '7') v = v << 3 | (s[i++] - '0');
                        if (i < 4 && i == n) return kDecTooFew;
                        out[0] = v;
                        nout = 1;
                        return int(i);
                    }
            }
            out[0] = v;
            nout = 1;
            return 2;
        }
    }
};

// RAW-UNICODE-ESCAPE holds a backslash that ends the input back: at the end
// of the input it stands for itself, as in Python; if the input goes on, it
// is read with what follows.  (The malformed part of an escape whose
// backslash was held is then delimited from its letter on.)  State: 1
// while a backslash is held.
struct RawDec {
    static int decode(const Codec &c, state_t &st, const uint8_t *s, size_t n, ucs4_t *out, int &nout) {
        if (st == 0) {
            if (s[0] != '\\' || n >= 2) return Dec<true>::decode(c, st, s, n, out, nout);
            st = 1;
            nout = 0;
            return 1;
        }
        const int count = s[0] == 'u' ? 4 : s[0] == 'U' ? 8 : 0;
        if (count == 0) {
            out[0] = '\\';
            out[1] = s[0];
            nout = 2;
            st = 0;
            return 1;
        }
        ucs4_t v = 0;
        for (int i = 0; i < count; i++) {
            if (size_t(1 + i) >= n) return kDecTooFew;
            int h = hex_value(s[1 + i]);
            if (h < 0) return -(1 + i);
            v = v << 4 | ucs4_t(h);
        }
        if (!is_scalar(v)) return -(1 + count);
        out[0] = v;
        nout = 1;
        st = 0;
        return 1 + count;
    }
    static bool release(const Codec &, state_t &st, const uint8_t *, size_t n, ucs4_t &u) {
        if (n > 0) return false;
        u = '\\';
        st = 0;
        return true;
    }
};

// Writes `digits` lower-case hex digits of v after a backslash and `letter`.
int put_hex(uint8_t *o, size_t room, char letter, ucs4_t v, int digits) {
    if (size_t(2 + digits) > room) return kEncTooSmall;
    static const char kHex[] = "0123456789abcdef";
    o[0] = '\\';
    o[1] = uint8_t(letter);
    for (int i = 0; i < digits; i++) o[2 + i] = uint8_t(kHex[(v >> (4 * (digits - 1 - i))) & 15]);
    return 2 + digits;
}

template <bool Raw>
struct Enc {
    static int encode(const Codec &, state_t &, ucs4_t u, uint8_t *o, size_t room) {
        if (!is_scalar(u)) return kEncUnmapped;
        if (u >= 0x10000) return put_hex(o, room, 'U', u, 8);
        if (u >= 0x100) return put_hex(o, room, 'u', u, 4);
        if (Raw || (u >= 0x20 && u < 0x7F && u != '\\')) {
            if (room < 1) return kEncTooSmall;
            o[0] = uint8_t(u);
            return 1;
        }
        char named = u == '\\' ? '\\' : u == '\t' ? 't' : u == '\n' ? 'n' : u == '\r' ? 'r' : 0;
        if (named) {
            if (room < 2) return kEncTooSmall;
            o[0] = '\\';
            o[1] = uint8_t(named);
            return 2;
        }
        return put_hex(o, room, 'x', u, 2);
    }
};

}  // namespace

const Codec kUnicodeEscape = codec_of<Dec<false>, Enc<false>>("UNICODE-ESCAPE");
const Codec kRawUnicodeEscape = codec_of<RawDec, Enc<true>>("RAW-UNICODE-ESCAPE");

}  // namespace kestrel::unicode
