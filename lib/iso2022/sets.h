// The coded character sets that the ISO 2022 encodings switch between, seen
// through one small interface: a set number that fits the 5-bit fields of
// the codecs' states, its width, and decode/encode of one character.
//
// The 94 x 94 sets come from lib/cjk/charsets.h, JIS X 0201 is code there
// too, and the two 96-character sets of ISO-2022-JP-2's G2 (the upper halves
// of ISO-8859-1 and ISO-8859-7) are read from the single-byte tables of
// lib/sbcs.
#ifndef KESTREL_ISO2022_SETS_H
#define KESTREL_ISO2022_SETS_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../cjk/charsets.h"
#include "../codec.h"
#include "../generated/sbcs_tables.h"
#include "../sbcs/codecs.h"

namespace kestrel::iso2022 {

// Set numbers.  0 is ASCII in G0 and "nothing designated" in G1..G3, so
// that a zero state is the initial one.
enum Set : uint8_t {
    kAscii = 0,
    kNone = 0,
    kRoman,        // JIS X 0201 Roman (ESC ( J)
    kKana,         // JIS X 0201 katakana (ESC ( I, JIS7's SO, JIS8's GR)
    kJis0208,      // JIS X 0208 (ESC $ B, also read for ESC $ @)
    kJis0212,      // JIS X 0212 (ESC $ ( D)
    kJis0213P1,    // JIS X 0213:2004 plane 1 (ESC $ ( Q)
    kJis0213P1v0,  // JIS X 0213:2000 plane 1 (ESC $ ( O)
    kJis0213P2,    // JIS X 0213:2004 plane 2 (ESC $ ( P)
    kJis0213P2v0,  // JIS X 0213:2000 plane 2: the same but for one code
    kGb2312,       // GB 2312 (ESC $ A, ESC $ ) A, HZ)
    kKsc5601,      // KS X 1001 (ESC $ ( C, ESC $ ) C)
    kIsoIr165,     // ISO-IR-165 (ESC $ ) E)
    kCns1,         // CNS 11643 plane 1 (ESC $ ) G)
    kCns2,         // plane 2 (ESC $ * H)
    kCns3,         // planes 3..7 (ESC $ + I .. ESC $ + M), consecutive
    kCns4,
    kCns5,
    kCns6,
    kCns7,
    kLatin1,  // ISO-8859-1's upper half, a 96-set (ESC . A)
    kGreek,   // ISO-8859-7's upper half (ESC . F)
    kSetCount
};
static_assert(kSetCount <= 32, "set numbers fill 5-bit fields");

// The 94 x 94 sets' tables.
constexpr cjk::Charset kCharsetOf[kSetCount] = {
    cjk::Charset::kCount,  // ASCII
    cjk::Charset::kCount,  // Roman
    cjk::Charset::kCount,  // Kana
    cjk::Charset::kJisX0208,       cjk::Charset::kJisX0212,
    cjk::Charset::kJisX0213Plane1, cjk::Charset::kJisX0213Plane1_2000,
    cjk::Charset::kJisX0213Plane2, cjk::Charset::kJisX0213Plane2,
    cjk::Charset::kGb2312,         cjk::Charset::kKsc5601,
    cjk::Charset::kIsoIr165,       cjk::Charset::kCnsPlane1,
    cjk::Charset::kCnsPlane2,      cjk::Charset::kCnsPlane3,
    cjk::Charset::kCnsPlane4,      cjk::Charset::kCnsPlane5,
    cjk::Charset::kCnsPlane6,      cjk::Charset::kCnsPlane7,
    cjk::Charset::kCount,  // Latin-1
    cjk::Charset::kCount,  // Greek
};

constexpr bool is_double(Set s) { return kCharsetOf[s] != cjk::Charset::kCount; }
constexpr bool is_96(Set s) { return s == kLatin1 || s == kGreek; }

// A single-byte set of lib/sbcs as a codec for its accessors, found by name
// when compiling.
constexpr sbcs::SetInfo sbcs_set(std::string_view name) {
    for (const sbcs::SetInfo &s : sbcs::kSets)
        if (name == s.names[0]) return s;
    return sbcs::kSets[0];  // not reached: the static_assert below checks the name
}
constexpr sbcs::SetInfo kGreekInfo = sbcs_set("ISO-8859-7");
static_assert(std::string_view(kGreekInfo.names[0]) == "ISO-8859-7");
static_assert(kGreekInfo.kind == sbcs::Kind::kAscii);
constexpr Codec kGreekCodec = sbcs::set_codec<void, void>(kGreekInfo);

// The character of byte b (0x00..0x7F, as GL) of a single-byte set; 0 for
// none (the callers deal with NUL and the controls themselves).
inline ucs4_t decode_single(Set s, uint8_t b) {
    switch (s) {
        case kAscii:
            return b;
        case kRoman:
            return cjk::jisx0201_roman_decode(b);
        case kKana:
            return cjk::jisx0201_kana_decode(b);
        case kLatin1:
            return ucs4_t(b) + 0x80;
        case kGreek: {
            ucs4_t u = sbcs::upper(kGreekCodec)[b];
            return u == sbcs::kNone ? 0 : u;
        }
        default:
            return 0;
    }
}

// JIS X 0213:2004 changed the character of plane 2's 0x7D3B from U+9B1D to
// U+9B1C (the 2000 edition's mapping is what EUC-JISX0213 and the encoder of
// Python's iso2022_jp_3 have).
constexpr unsigned kP2Changed = 0x7D3B;
constexpr ucs4_t kP2Was = 0x9B1D, kP2Is = 0x9B1C;

// The code points of a 94 x 94 code (row and cell 0x21..0x7E): their count
// (1, or 2 for a JIS X 0213 code that stands for two), 0 when unassigned.
inline int decode_double(Set s, uint8_t row, uint8_t cell, ucs4_t out[2]) {
    if (s == kJis0213P2v0 && (unsigned(row) << 8 | cell) == kP2Changed) {
        out[0] = kP2Was;
        return 1;
    }
    return cjk::charset_decode(kCharsetOf[s], row, cell, out);
}

// One character of set s at s[0..n) (GL bytes, the first one checked by
// the caller): bytes used, 0 when incomplete, negative for an invalid
// sequence of that length.
inline int decode_character(Set set, const uint8_t *s, size_t n, ucs4_t *out, int &nout) {
    if (!is_double(set)) {
        ucs4_t u = decode_single(set, s[0]);
        if (u == 0) return -1;
        out[0] = u;
        nout = 1;
        return 1;
    }
    if (n < 2) return kDecTooFew;
    if (s[1] < 0x21 || s[1] > 0x7E) return -1;
    nout = decode_double(set, s[0], s[1], out);
    return nout ? 2 : -2;
}

// The code of u in set s: the GL byte of a single-byte set, row << 8 | cell
// of a 94 x 94 set; -1 when s lacks u.  ASCII and JIS X 0201 Roman hold the
// controls, space and delete as well; the 96-sets give only their printable
// part (0x20..0x7F, for U+00A0..U+00FF and the like).
inline int encode_in(Set s, ucs4_t u) {
    switch (s) {
        case kAscii:
            return u < 0x80 ? int(u) : -1;
        case kRoman: {
            if (u == 0) return 0;
            uint8_t b = cjk::jisx0201_roman_encode(u);
            return b ? b : -1;
        }
        case kKana: {
            uint8_t b = cjk::jisx0201_kana_encode(u);
            return b ? b : -1;
        }
        case kLatin1:
            return u >= 0xA0 && u <= 0xFF ? int(u - 0x80) : -1;
        case kGreek: {
            if (u < 0xA0 || u >= sbcs::kNone) return -1;
            unsigned b = sbcs::page_byte(kGreekCodec, u);
            return b >= 0xA0 && sbcs::upper(kGreekCodec)[b - 0x80] == u ? int(b - 0x80) : -1;
        }
        case kJis0213P2v0:
            if (u == kP2Was) return kP2Changed;
            if (u == kP2Is) return -1;
            [[fallthrough]];
        default: {
            uint16_t code = cjk::charset_encode(kCharsetOf[s], u);
            return code ? code : -1;
        }
    }
}

// Shared byte values.
constexpr uint8_t kEsc = 0x1B, kSO = 0x0E, kSI = 0x0F;

// True for the characters that the encoders never write as themselves:
// they would be read as shifts or escapes.
constexpr bool is_shift_control(ucs4_t u) { return u == kEsc || u == kSO || u == kSI; }

// The escape sequence (after ESC) that designates set s to G`g` as the
// encoders write it: the short forms ESC ( F, ESC $ F for JIS X 0208 and
// GB 2312 in G0, ESC $ ( F and the like for the rest.
inline const char *designation(Set s, unsigned g) {
    switch (s) {
        case kAscii:
            return "(B";
        case kRoman:
            return "(J";
        case kKana:
            return "(I";
        case kJis0208:
            return "$B";
        case kJis0212:
            return "$(D";
        case kJis0213P1:
            return "$(Q";
        case kJis0213P1v0:
            return "$(O";
        case kJis0213P2:
        case kJis0213P2v0:
            return "$(P";
        case kGb2312:
            return g == 0 ? "$A" : "$)A";
        case kKsc5601:
            return g == 0 ? "$(C" : "$)C";
        case kIsoIr165:
            return "$)E";
        case kCns1:
            return "$)G";
        case kCns2:
            return "$*H";
        case kCns3:
            return "$+I";
        case kCns4:
            return "$+J";
        case kCns5:
            return "$+K";
        case kCns6:
            return "$+L";
        case kCns7:
            return "$+M";
        case kLatin1:
            return ".A";
        case kGreek:
            return ".F";
        default:
            return "";
    }
}

// A short byte string (at most two characters with their escape sequences
// and shifts) assembled before it is written, so that nothing is written
// when it does not fit.
struct Out {
    uint8_t b[24];
    int n = 0;
    void put(uint8_t x) { b[n++] = x; }
    void put(const char *s) {
        while (*s && size_t(n) < sizeof b) b[n++] = uint8_t(*s++);
    }
    void escape(Set s, unsigned g) {
        put(kEsc);
        put(designation(s, g));
    }
    void put_code(unsigned code, bool two) {
        if (two) b[n++] = uint8_t(code >> 8);
        b[n++] = uint8_t(code);
    }
    int flush(uint8_t *o, size_t room) const {
        if (size_t(n) > room) return kEncTooSmall;
        for (int i = 0; i < n; i++) o[i] = b[i];
        return n;
    }
};

// State fields: 5-bit set numbers and single-bit flags at fixed places.
constexpr unsigned field(state_t st, int shift, int bits = 5) { return unsigned(st >> shift) & ((1u << bits) - 1); }
constexpr state_t with_field(state_t st, int shift, unsigned v, int bits = 5) {
    state_t mask = state_t((1u << bits) - 1) << shift;
    return (st & ~mask) | (state_t(v) << shift & mask);
}

}  // namespace kestrel::iso2022

#endif  // KESTREL_ISO2022_SETS_H
