// The decoder shared by the ISO 2022 encodings (ISO-2022-JP and its
// relatives, -KR, -CN): four graphic sets G0..G3, locking shifts SO/SI
// between G0 and G1, single shifts ESC N and ESC O into G2 and G3, and the
// escape sequences that each encoding accepts.  What differs between the
// encodings is data (a Variant, hung off Codec::data).
//
// Units: an escape sequence (no output, it changes the state), a shift, a
// control, one character (one byte of a single-byte set, two of a 94 x 94
// set, a single shift with its character).  Every unit is whole in itself,
// so the state never holds part of a character.
//
// Invalid input: an escape sequence that the encoding does not accept is
// invalid at its ESC, which alone is the undecodable unit (as ICU reports
// it): the bytes after it are read again as text.  The bytes so far of a
// sequence that could still become an accepted one are incomplete, so a
// sequence cut off by the end of the input is EINVAL.  A 94 x 94 code whose
// second byte is out of range is one invalid byte (the second byte starts
// over); an unassigned code is two.
//
// Controls (0x00..0x1F) are themselves in every state; space and delete
// only where G0 or G1 in use is ASCII or JIS X 0201 Roman.
#ifndef KESTREL_ISO2022_DECODER_H
#define KESTREL_ISO2022_DECODER_H

#include "sets.h"

namespace kestrel::iso2022 {

// An escape sequence that an encoding accepts: the bytes after ESC and
// what they do.
enum class Action : uint8_t {
    kDesignate,    // set `set` into G`g`
    kSingleShift,  // ESC N (g = 2) or ESC O (g = 3): one character from G`g`
};

struct Escape {
    char seq[6];  // the bytes after ESC, NUL-padded
    Action action;
    uint8_t g;
    Set set;
};

// Decoder flags.
enum : uint8_t {
    kShifts = 1 << 0,       // SO and SI shift between G0 and G1 (else they are invalid)
    kLfEndsShift = 1 << 1,  // LF returns to G0 (ISO-2022-KR)
    // CR and LF return to G0 and clear the designations of G1..G3, as
    // RFC 1922 has it for ISO-2022-CN.
    kLineClearsCn = 1 << 2,
    // CR and LF return to G0, which becomes ASCII unless it is JIS X 0201
    // Roman, and clear G2 (ICU's JIS7 and JIS8).
    kLineClearsJp = 1 << 3,
    // Bytes 0xA1..0xDF are JIS X 0201 katakana beside a single-byte G0 (JIS8).
    kEightBitKana = 1 << 4,
};

struct Variant {
    const Escape *escapes;
    uint8_t nescapes;
    uint8_t flags;
    Set g1;  // what G1 holds before any designation (kNone: nothing)
};

// Decoder state: G0 in bits 0-4, G1 in 5-9, G2 in 10-14, G3 in 15-19 (set
// numbers), bit 20 set while SO is in force.
constexpr int kG0 = 0, kG1 = 5, kG2 = 10, kG3 = 15;
constexpr int g_shift(unsigned g) { return int(g) * 5; }
constexpr state_t kShifted = state_t(1) << 20;

struct Dec {
    static constexpr bool kStateful = true;

    static const Variant &variant(const Codec &c) { return *static_cast<const Variant *>(c.data); }

    // The set that bytes 0x21..0x7E are read in.
    static Set gl(const Variant &v, state_t st) {
        if (!(st & kShifted)) return Set(field(st, kG0));
        Set g1 = Set(field(st, kG1));
        return g1 != kNone ? g1 : v.g1;
    }

    static int escape(const Variant &v, state_t &st, const uint8_t *s, size_t n, ucs4_t *out, int &nout) {
        bool incomplete = false;
        for (size_t i = 0; i < v.nescapes; i++) {
            const Escape &e = v.escapes[i];
            size_t len = 0;
            while (len < sizeof e.seq && e.seq[len]) len++;
            size_t k = 0;
            while (k < len && 1 + k < n && s[1 + k] == uint8_t(e.seq[k])) k++;
            if (k < len) {
                if (1 + k == n) incomplete = true;
                continue;
            }
            int used = int(1 + len);
            if (e.action == Action::kDesignate) {
                st = with_field(st, g_shift(e.g), e.set);
                nout = 0;
                return used;
            }
            // A single shift: the character that follows, from G2 or G3.
            Set set = Set(field(st, g_shift(e.g)));
            if (set == kNone) return -1;
            if (size_t(used) == n) return kDecTooFew;
            const uint8_t *c = s + used;
            if (is_96(set)) {
                if (c[0] >= 0x80) return -used;
                ucs4_t u = decode_single(set, c[0]);
                if (u == 0) return -(used + 1);
                out[0] = u;
                nout = 1;
                return used + 1;
            }
            if (c[0] < 0x21 || c[0] > 0x7E) return -used;
            int r = decode_character(set, c, n - size_t(used), out, nout);
            if (r == kDecTooFew) return kDecTooFew;
            return r > 0 ? used + r : r == -1 ? -(used + 1) : -(used + 2);
        }
        return incomplete ? kDecTooFew : -1;
    }

    static int decode(const Codec &c, state_t &st, const uint8_t *s, size_t n, ucs4_t *out, int &nout) {
        const Variant &v = variant(c);
        uint8_t b = s[0];
        if (b > 0x20 && b < 0x7F) return decode_character(gl(v, st), s, n, out, nout);
        if (b >= 0x80) {
            if ((v.flags & kEightBitKana) && b >= 0xA1 && b <= 0xDF && !is_double(gl(v, st))) {
                out[0] = cjk::jisx0201_kana_decode(uint8_t(b - 0x80));
                nout = 1;
                return 1;
            }
            return -1;
        }
        if (b == kEsc) return escape(v, st, s, n, out, nout);
        if (b == kSO || b == kSI) {
            if (!(v.flags & kShifts)) return -1;
            if (b == kSI) {
                st &= ~kShifted;
            } else {
                if (field(st, kG1) == kNone && v.g1 == kNone) return -1;
                st |= kShifted;
            }
            nout = 0;
            return 1;
        }
        if (b == 0x20 || b == 0x7F) {
            Set set = gl(v, st);
            if (set != kAscii && set != kRoman) return -1;
        } else if (b == '\n' || b == '\r') {
            if (v.flags & kLineClearsCn) {
                st = with_field(st, kG1, kNone, 15) & ~kShifted;
            } else if (v.flags & kLineClearsJp) {
                if (field(st, kG0) != kRoman) st = with_field(st, kG0, kAscii);
                st = with_field(st, kG2, kNone) & ~kShifted;
            } else if (b == '\n' && (v.flags & kLfEndsShift)) {
                st &= ~kShifted;
            }
        }
        out[0] = b;
        nout = 1;
        return 1;
    }
};

}  // namespace kestrel::iso2022

#endif  // KESTREL_ISO2022_DECODER_H
