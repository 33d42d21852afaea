// SCSU, the Standard Compression Scheme for Unicode (UTS #6).
//
// The decoder reads every mode, window and tag of the scheme.  In
// single-byte mode, bytes 0x20-0x7F and NUL, TAB, LF and CR are themselves,
// bytes 0x80-0xFF index the active dynamic window, and the other C0 bytes
// are tags: SQ0-SQ7 quote one byte from a static (0x00-0x7F) or dynamic
// (0x80-0xFF) window, SDX and SD0-SD7 define a dynamic window and make it
// active, SC0-SC7 make one active, SQU quotes a UTF-16 unit and SCU enters
// Unicode mode; 0x0C is reserved.  In Unicode mode the input is UTF-16BE,
// except for the bytes 0xE0-0xF2 in a unit's first position: UC0-UC7 and
// UD0-UD7/UDX return to single-byte mode (UDn and UDX defining the window
// first), UQU quotes the next unit and 0xF2 is reserved.  A supplementary
// character is a surrogate pair: two adjacent units in Unicode mode, or two
// SQU quotes in single-byte mode, or one byte of a window above U+FFFF.
// Lone surrogates, reserved tags and reserved window offsets are invalid.
//
// Decoder state: bit 0 Unicode mode, bits 1-3 the active window; the eight
// window offsets, 16 bits each (0 for the window's default), are in the
// descriptor's decoder area.  A window definition only ever starts a chunk,
// and every tag ends one.
//
// The encoder keeps its whole state in 64 bits, so it redefines only
// windows 0-3 (in turn) and uses windows 4-7 (Devanagari, Hiragana,
// Katakana, fullwidth forms) at their default offsets; the decoder follows
// any definitions.  Without look-ahead it decides per character: in
// single-byte mode, a character of the active window is one byte, one of
// another window switches to it (or is quoted, for punctuation and symbols),
// one of a static window's punctuation and symbols is quoted, one of an
// alphabet that no window holds gets a window, and a CJK ideograph or
// Hangul syllable enters Unicode mode; in Unicode mode, ASCII and window
// characters return to single-byte mode.  Reset returns to the initial
// state: single-byte mode, window 0 active, default offsets.
#include "unicode.h"

namespace kestrel::unicode {
namespace {

constexpr uint8_t kSQ0 = 0x01, kSDX = 0x0B, kSQU = 0x0E, kSCU = 0x0F, kSC0 = 0x10, kSD0 = 0x18;
constexpr uint8_t kUC0 = 0xE0, kUD0 = 0xE8, kUQU = 0xF0, kUDX = 0xF1, kUR = 0xF2;

constexpr uint32_t kStaticOffsets[8] = {0x0000, 0x0080, 0x0100, 0x0300, 0x2000, 0x2080, 0x2100, 0x3000};
constexpr uint32_t kDefaultOffsets[8] = {0x0080, 0x00C0, 0x0400, 0x0600, 0x0900, 0x3040, 0x30A0, 0xFF00};
constexpr uint32_t kSpecialOffsets[7] = {0x00C0, 0x0250, 0x0370, 0x0530, 0x3040, 0x30A0, 0xFF60};

// A window's offset is held as a code: 0 the window's default, 1-0xFF the
// offset byte of SDn/UDn, 0x100 + k the extended offset of SDX/UDX.
constexpr uint32_t kExtendedCode = 0x100;

bool offset_byte_valid(uint8_t x) { return x != 0 && !(x >= 0xA8 && x <= 0xF8); }

uint32_t byte_offset(uint8_t x) {
    if (x < 0x68) return uint32_t(x) << 7;
    if (x < 0xA8) return (uint32_t(x) << 7) + 0xAC00;
    return kSpecialOffsets[x - 0xF9];
}

uint32_t code_offset(unsigned window, uint32_t code) {
    if (code == 0) return kDefaultOffsets[window];
    if (code < kExtendedCode) return byte_offset(uint8_t(code));
    return 0x10000 + ((code - kExtendedCode) << 7);
}

inline bool is_low(ucs4_t u) { return u >= 0xDC00 && u < 0xE000; }
inline ucs4_t combine(ucs4_t hi, ucs4_t lo) { return 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00); }

// ---------------------------------------------------------------------------
// Decoder

constexpr state_t kUnicodeMode = 1;
inline unsigned active_window(state_t st) { return unsigned(st >> 1) & 7; }
inline state_t single_byte(unsigned window) { return state_t(window) << 1; }

uint32_t window_code(const state_t *area, unsigned w) { return uint32_t(area[w >> 2] >> (16 * (w & 3))) & 0xFFFF; }
void set_window_code(state_t *area, unsigned w, uint32_t code) {
    unsigned shift = 16 * (w & 3);
    area[w >> 2] = (area[w >> 2] & ~(state_t(0xFFFF) << shift)) | state_t(code) << shift;
}

// One unit of input: its length (0 too few bytes, negative invalid), the
// state after it, the character it stands for (if any) and the window it
// defines (if any).
struct Unit {
    int len;
    state_t st;
    bool has_char;
    ucs4_t uc;
    bool defines;
    unsigned window;
    uint32_t code;
};

Unit too_few() { return Unit{kDecTooFew, 0, false, 0, false, 0, 0}; }
Unit invalid(int len) { return Unit{-len, 0, false, 0, false, 0, 0}; }
Unit character(int len, state_t st, ucs4_t uc) { return Unit{len, st, true, uc, false, 0, 0}; }
Unit change(int len, state_t st) { return Unit{len, st, false, 0, false, 0, 0}; }
Unit define(int len, unsigned window, uint32_t code) {
    return Unit{len, single_byte(window), false, 0, true, window, code};
}

// SDn/UDn x at s[0..2), SDX/UDX hi lo at s[0..3).
Unit define_byte(const uint8_t *s, size_t n, unsigned window) {
    if (n < 2) return too_few();
    if (!offset_byte_valid(s[1])) return invalid(2);
    return define(2, window, s[1]);
}
Unit define_extended(const uint8_t *s, size_t n) {
    if (n < 3) return too_few();
    return define(3, s[1] >> 5, kExtendedCode + ((uint32_t(s[1] & 0x1F) << 8) | s[2]));
}

// SQU hi lo, or SQU high-surrogate SQU low-surrogate.
Unit quoted_unit(const uint8_t *s, size_t n, state_t st) {
    if (n < 3) return too_few();
    ucs4_t u = ucs4_t(s[1]) << 8 | s[2];
    if (!is_surrogate(u)) return character(3, st, u);
    if (is_low(u)) return invalid(3);
    if (n < 4) return too_few();
    if (s[3] != kSQU) return invalid(3);
    if (n < 6) return too_few();
    ucs4_t lo = ucs4_t(s[4]) << 8 | s[5];
    if (!is_low(lo)) return invalid(3);
    return character(6, st, combine(u, lo));
}

// A UTF-16 unit in Unicode mode at s[0..): plain, or after UQU.  Returns
// its length, 0 when the input ends inside it; -1 when s[0] is a tag.
int unicode_unit(const uint8_t *s, size_t n, ucs4_t &u) {
    if (s[0] >= kUC0 && s[0] <= kUR) {
        if (s[0] != kUQU) return -1;
        if (n < 3) return 0;
        u = ucs4_t(s[1]) << 8 | s[2];
        return 3;
    }
    if (n < 2) return 0;
    u = ucs4_t(s[0]) << 8 | s[1];
    return 2;
}

Unit decode_unicode_mode(const uint8_t *s, size_t n, state_t st) {
    uint8_t b = s[0];
    if (b >= kUC0 && b < kUD0) return change(1, single_byte(b - kUC0));
    if (b >= kUD0 && b < kUQU) return define_byte(s, n, b - kUD0);
    if (b == kUDX) return define_extended(s, n);
    if (b == kUR) return invalid(1);
    ucs4_t u;
    int len = unicode_unit(s, n, u);
    if (len == 0) return too_few();
    if (!is_surrogate(u)) return character(len, st, u);
    if (is_low(u)) return invalid(len);
    if (size_t(len) >= n) return too_few();
    ucs4_t lo;
    int len2 = unicode_unit(s + len, n - size_t(len), lo);
    if (len2 == 0) return too_few();
    if (len2 < 0 || !is_low(lo)) return invalid(len);
    return character(len + len2, st, combine(u, lo));
}

Unit decode_single_byte(const uint8_t *s, size_t n, state_t st, const state_t *area) {
    uint8_t b = s[0];
    if (b >= 0x80) {
        unsigned w = active_window(st);
        return character(1, st, code_offset(w, window_code(area, w)) + (b - 0x80u));
    }
    if (b >= 0x20) return character(1, st, b);
    switch (b) {
        case 0x00:
        case 0x09:
        case 0x0A:
        case 0x0D:
            return character(1, st, b);
        case kSDX:
            return define_extended(s, n);
        case kSQU:
            return quoted_unit(s, n, st);
        case kSCU:
            return change(1, kUnicodeMode);
        case 0x0C:
            return invalid(1);
        default:
            break;
    }
    if (b < kSDX) {  // SQ0-SQ7
        if (n < 2) return too_few();
        unsigned w = b - kSQ0;
        uint8_t q = s[1];
        ucs4_t u = q < 0x80 ? kStaticOffsets[w] + q : code_offset(w, window_code(area, w)) + (q - 0x80u);
        return character(2, st, u);
    }
    if (b < kSD0) return change(1, single_byte(b - kSC0));
    return define_byte(s, n, b - kSD0);
}

DecodeResult decode_scsu(const Codec &, state_t &st, const uint8_t *in, size_t n, Item *items, state_t *states,
                         size_t max, state_t *area) {
    if (n > kMaxChunkInput) n = kMaxChunkInput;
    size_t pos = 0, k = 0;
    while (pos < n) {
        if (k == max) return {pos, k, DecodeStop::kFull, 0};
        Unit u = (st & kUnicodeMode) ? decode_unicode_mode(in + pos, n - pos, st)
                                     : decode_single_byte(in + pos, n - pos, st, area);
        if (u.len == kDecTooFew) return {pos, k, DecodeStop::kTooFew, 0};
        if (u.len < 0) return {pos, k, DecodeStop::kInvalid, -u.len};
        if (u.defines) {
            // The engine restores only st when it steps back, so a window
            // definition starts a chunk of its own.
            if (pos > 0) return {pos, k, DecodeStop::kFull, 0};
            set_window_code(area, u.window, u.code);
        }
        st = u.st;
        pos += size_t(u.len);
        // A tag ends the chunk (as in decode_chunk), so that a failure on
        // a later character never steps back over it.
        if (!u.has_char) return {pos, k, DecodeStop::kFull, 0};
        items[k] = {u.uc, uint32_t(pos)};
        states[k] = st;
        k++;
    }
    return {pos, k, DecodeStop::kEnd, 0};
}

// ---------------------------------------------------------------------------
// Encoder
//
// State: bit 0 Unicode mode, bits 1-3 the active window, bits 4-5 the next
// of windows 0-3 to redefine, bits 8-63 the codes of windows 0-3, 14 bits
// each.

constexpr unsigned kRedefinable = 4;
constexpr uint8_t kDefaultBytes[kRedefinable] = {0x01, 0xF9, 0x08, 0x0C};

struct EncState {
    bool unicode;
    unsigned active;
    unsigned next;
    uint32_t codes[kRedefinable];

    explicit EncState(state_t st) {
        unicode = st & 1;
        active = unsigned(st >> 1) & 7;
        next = unsigned(st >> 4) & 3;
        for (unsigned i = 0; i < kRedefinable; i++) codes[i] = uint32_t(st >> (8 + 14 * i)) & 0x3FFF;
    }
    state_t pack() const {
        state_t st = (unicode ? 1 : 0) | state_t(active) << 1 | state_t(next) << 4;
        for (unsigned i = 0; i < kRedefinable; i++) st |= state_t(codes[i]) << (8 + 14 * i);
        return st;
    }
    uint32_t offset(unsigned w) const { return w < kRedefinable ? code_offset(w, codes[w]) : kDefaultOffsets[w]; }
    bool holds(unsigned w, ucs4_t u) const { return u - offset(w) < 0x80; }
    int window_of(ucs4_t u) const {
        if (holds(active, u)) return int(active);
        for (unsigned w = 0; w < 8; w++)
            if (holds(w, u)) return int(w);
        return -1;
    }
};

// Characters that pass through single-byte mode as themselves.
bool is_direct(ucs4_t u) { return (u >= 0x20 && u < 0x80) || u == 0 || u == 9 || u == 10 || u == 13; }

// Punctuation and symbols, which come alone more often than in runs:
// quoted rather than switched to.
bool is_sporadic(ucs4_t u) {
    return (u >= 0x80 && u < 0xC0) || (u >= 0x300 && u < 0x370) || (u >= 0x2000 && u < 0x2180) ||
           (u >= 0x3000 && u < 0x3040);
}

int static_window(ucs4_t u) {
    for (unsigned w = 1; w < 8; w++)
        if (u - kStaticOffsets[w] < 0x80) return int(w);
    return -1;
}

// The window code that covers u, or 0 when no window can.
uint32_t code_for(ucs4_t u) {
    if (u >= 0x10000) return kExtendedCode + ((u - 0x10000) >> 7);
    if (u >= 0x250 && u < 0x2D0) return 0xFA;
    if (u >= 0x370 && u < 0x3F0) return 0xFB;
    if (u >= 0x530 && u < 0x5B0) return 0xFC;
    if (u >= 0xFF60 && u < 0xFFE0) return 0xFF;
    if (u < 0x3400) return u >> 7;
    if (u >= 0xE000) return (u >> 7) - 0x158;
    return 0;
}

struct Enc {
    static constexpr bool kStateful = true;
    static void put_unit(uint8_t *buf, int &k, ucs4_t u) {
        buf[k++] = uint8_t(u >> 8);
        buf[k++] = uint8_t(u);
    }

    // Unicode-mode bytes for u.
    static void put_unicode(uint8_t *buf, int &k, ucs4_t u) {
        if (u >= 0x10000) {
            put_unit(buf, k, 0xD800 + ((u - 0x10000) >> 10));
            put_unit(buf, k, 0xDC00 + ((u - 0x10000) & 0x3FF));
            return;
        }
        if ((u >> 8) >= kUC0 && (u >> 8) <= kUR) buf[k++] = kUQU;
        put_unit(buf, k, u);
    }

    // Defines the next redefinable window for u (code `code`) and makes it
    // active in single-byte mode.
    static void define_for(EncState &e, uint8_t *buf, int &k, ucs4_t u, uint32_t code) {
        unsigned w = e.next;
        e.next = (w + 1) % kRedefinable;
        if (code < kExtendedCode) {
            buf[k++] = uint8_t((e.unicode ? kUD0 : kSD0) + w);
            buf[k++] = uint8_t(code);
        } else {
            uint32_t x = code - kExtendedCode;
            buf[k++] = e.unicode ? kUDX : kSDX;
            buf[k++] = uint8_t(w << 5 | x >> 8);
            buf[k++] = uint8_t(x);
        }
        e.codes[w] = code_offset(w, code) == kDefaultOffsets[w] ? 0 : code;
        e.unicode = false;
        e.active = w;
        buf[k++] = uint8_t(0x80 + (u - e.offset(w)));
    }

    static int encode(const Codec &, state_t &st, ucs4_t u, uint8_t *o, size_t room) {
        if (!is_scalar(u)) return kEncUnmapped;
        EncState e(st);
        uint8_t buf[8];
        int k = 0;
        int w = is_direct(u) ? -1 : e.window_of(u);
        if (!e.unicode) {
            if (is_direct(u)) {
                buf[k++] = uint8_t(u);
            } else if (u < 0x20) {
                buf[k++] = kSQ0;
                buf[k++] = uint8_t(u);
            } else if (w == int(e.active)) {
                buf[k++] = uint8_t(0x80 + (u - e.offset(e.active)));
            } else if (w >= 0 && is_sporadic(u)) {
                buf[k++] = uint8_t(kSQ0 + w);
                buf[k++] = uint8_t(0x80 + (u - e.offset(unsigned(w))));
            } else if (int s = static_window(u); s >= 0 && is_sporadic(u)) {
                buf[k++] = uint8_t(kSQ0 + s);
                buf[k++] = uint8_t(u - kStaticOffsets[s]);
            } else if (w >= 0) {
                buf[k++] = uint8_t(kSC0 + w);
                buf[k++] = uint8_t(0x80 + (u - e.offset(unsigned(w))));
                e.active = unsigned(w);
            } else if (uint32_t code = code_for(u)) {
                define_for(e, buf, k, u, code);
            } else {
                buf[k++] = kSCU;
                put_unicode(buf, k, u);
                e.unicode = true;
            }
        } else {
            if (is_direct(u)) {
                buf[k++] = uint8_t(kUC0 + e.active);
                buf[k++] = uint8_t(u);
                e.unicode = false;
            } else if (w >= 0) {
                buf[k++] = uint8_t(kUC0 + w);
                buf[k++] = uint8_t(0x80 + (u - e.offset(unsigned(w))));
                e.unicode = false;
                e.active = unsigned(w);
            } else if (uint32_t code = code_for(u); code && u >= 0x80 && !is_sporadic(u)) {
                define_for(e, buf, k, u, code);
            } else {
                put_unicode(buf, k, u);
            }
        }
        if (size_t(k) > room) return kEncTooSmall;
        for (int i = 0; i < k; i++) o[i] = buf[i];
        st = e.pack();
        return k;
    }

    static int reset(const Codec &, state_t &st, uint8_t *o, size_t room) {
        EncState e(st);
        uint8_t buf[2 * kRedefinable + 1];
        int k = 0;
        for (unsigned w = kRedefinable; w-- > 0;) {
            if (e.codes[w] == 0) continue;
            buf[k++] = uint8_t((e.unicode ? kUD0 : kSD0) + w);
            buf[k++] = kDefaultBytes[w];
            e.unicode = false;
            e.active = w;
        }
        if (e.unicode)
            buf[k++] = kUC0;
        else if (e.active != 0)
            buf[k++] = kSC0;
        if (size_t(k) > room) return kEncTooSmall;
        for (int i = 0; i < k; i++) o[i] = buf[i];
        st = 0;
        return k;
    }
};

// The decoder: a chunk loop of its own, which keeps the windows in the
// decoder area.
struct Dec {
    static constexpr bool kStateful = true;
    static constexpr DecodeChunkFn kChunk = decode_scsu;
};

}  // namespace

const Codec kScsu = codec_of<Dec, Enc>("SCSU");

}  // namespace kestrel::unicode
