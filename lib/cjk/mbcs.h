// Table-driven multibyte encodings: the data layout shared by the East Asian
// codecs, the component character sets (charsets.h) and the generated tables
// (lib/generated/cjk_tables.inc, made by tools/gen_cjk.py).
//
// An encoding is a map of single bytes plus one or more planes of two-byte
// codes.  Plane 0 is reached directly (its lead bytes are marked in the
// single-byte map); the other planes are reached through a fixed prefix of
// one or two bytes (EUC-JP's 0x8F, EUC-TW's 0x8E 0xA2..0xA7).  Decoding a
// two-byte code is two array reads: the lead byte's row, then the trail
// byte's cell.  Rows are slices of two shared cell pools: 16-bit cells for
// rows of BMP characters, 32-bit cells for rows that hold supplementary
// characters or codes that stand for two code points.  The generator stores
// every distinct row once, so that the many vendor variants of one national
// set share their rows.
//
// Encoding goes through maps of code points to 16-bit codes (a byte value
// below 0x100, or lead << 8 | trail), three array reads each: per Unicode
// plane (0, 1 and 2) a top index of chunks, shared chunks of page numbers,
// shared pages of codes, the generator storing every distinct chunk and page
// once.  A map may rest on a base map and hold only where it differs from
// it, so that vendor variants, and an encoding and the component sets it is
// made of, share what they have in common.  An encoding has one map per
// plane it writes, tried in order; an EUC form with a second plane behind a
// one-byte prefix (EUC-JP's 0x8F) keeps both in one map, a clear high bit in
// the trail marking the second plane.
#ifndef KESTREL_CJK_MBCS_H
#define KESTREL_CJK_MBCS_H

#include <cstddef>
#include <cstdint>

#include "../codec.h"

namespace kestrel::cjk {

// Single-byte map values besides code points.
constexpr uint16_t kSingleInvalid = 0xFFFF;
constexpr uint16_t kSingleLead = 0xFFFE;    // a lead byte of plane 0
constexpr uint16_t kSinglePrefix = 0xFFFD;  // the first byte of a plane prefix

// Row references: an offset into kCells16, or into kCells32 when kWideRow is
// set; kNoRow for a byte that is no lead.
constexpr uint32_t kNoRow = 0xFFFFFFFF;
constexpr uint32_t kWideRow = 0x80000000;
// Cell values.
constexpr uint16_t kNoCell16 = 0xFFFF;
constexpr uint32_t kNoCell32 = 0xFFFFFFFF;
constexpr uint32_t kPairCell = 0x80000000;  // | index into kPairs

extern const uint16_t kCells16[];
extern const uint32_t kCells32[];
extern const uint32_t kPairs[][2];
extern const uint16_t kEncPages[];
extern const uint16_t kEncChunks[];
extern const uint8_t kTrailSets[][32];

struct Plane {
    uint8_t prefix_len;  // 0 for plane 0
    uint8_t prefix[2];
    uint8_t lead_min, lead_max;
    uint8_t trail_min;
    uint16_t trail_set;    // kTrailSets[trail_set]: the bytes that may follow a lead
    const uint32_t *rows;  // [lead - lead_min]
};

// Encoding maps.
constexpr int kPageBits = 5;
constexpr int kChunkBits = 5;
constexpr unsigned kPageSize = 1u << kPageBits;
constexpr unsigned kChunkSize = 1u << kChunkBits;
constexpr unsigned kTopSize = 0x10000u >> (kPageBits + kChunkBits);
constexpr uint16_t kNoCode = 0xFFFF;    // no entry: the base map answers
constexpr uint16_t kCodeNone = 0xFFFE;  // unmapped, whatever the base has

struct EncMap {
    // Per Unicode plane: [(u >> (kPageBits + kChunkBits)) & (kTopSize - 1)] -> chunk
    const uint16_t *top[3];
    const EncMap *base;  // chains are at most three maps long
};

enum class EncForm : uint8_t {
    kOnePlane,   // codes of the map's plane
    kEucPlanes,  // a trail below 0x80: planes[1]'s prefix, lead, trail | 0x80
};

// One of an encoding's maps and the plane whose codes it holds.
struct EncPlane {
    const EncMap *map;  // null ends the list
    uint8_t plane;
};

// Two code points written as one code (JIS X 0213, HKSCS).  The encoder
// holds a base character back until it sees whether the next character
// combines with it.
struct EncPair {
    ucs4_t base, mark;
    uint16_t code;  // plane 0 code
};
struct PairSet {
    const EncPair *pairs;  // grouped by base
    // Open-addressed hash of the bases: slot (base * mult) >> (32 - 6);
    // each slot holds 1 + index of the base's first pair in `pairs`, 0 when
    // empty.  The generator picks mult so that bases never collide.
    uint32_t mult;
    uint8_t slots[64];
};

// A 94 x 94 set on its own (charsets.h), rows and cells in 0xA1..0xFE.
struct Charset94 {
    Plane plane;
    const EncMap *enc;     // codes 0xA1A1..0xFEFE
    const PairSet *pairs;  // null when no code stands for two code points
};

struct Table {
    const uint16_t *single;  // [byte]
    uint8_t nplanes;
    const Plane *planes;
    const EncPlane *enc;
    EncForm form;
    const PairSet *pairs;  // null when no code stands for two code points
};

// Decoding ------------------------------------------------------------------

inline bool trail_ok(const Plane &p, uint8_t b) { return kTrailSets[p.trail_set][b >> 3] >> (b & 7) & 1; }

// A two-byte code of plane p: the number of code points written (1 or 2), 0
// when the code is unassigned, -1 when `lead trail` is no code of this plane
// by its form (lead or trail out of range).
inline int plane_decode(const Plane &p, uint8_t lead, uint8_t trail, ucs4_t *out) {
    if (lead < p.lead_min || lead > p.lead_max) return -1;
    uint32_t row = p.rows[lead - p.lead_min];
    if (row == kNoRow) return -1;
    if (!trail_ok(p, trail)) return -1;
    unsigned i = unsigned(trail - p.trail_min);
    if (!(row & kWideRow)) {
        uint16_t v = kCells16[row + i];
        if (v == kNoCell16) return 0;
        out[0] = v;
        return 1;
    }
    uint32_t v = kCells32[(row & ~kWideRow) + i];
    if (v == kNoCell32) return 0;
    if (v & kPairCell) {
        out[0] = kPairs[v & ~kPairCell][0];
        out[1] = kPairs[v & ~kPairCell][1];
        return 2;
    }
    out[0] = v;
    return 1;
}

// True when `lead` begins a code of plane p.
inline bool plane_has_lead(const Plane &p, uint8_t lead) {
    return lead >= p.lead_min && lead <= p.lead_max && p.rows[lead - p.lead_min] != kNoRow;
}

// Encoding ------------------------------------------------------------------

// The code of u in map m, kNoCode when unmapped.
inline uint16_t map_encode(const EncMap &map, ucs4_t u) {
    unsigned up = u >> 16;
    if (up > 2) return kNoCode;
    for (const EncMap *m = &map; m; m = m->base) {
        if (m->top[up] == nullptr) continue;
        uint16_t chunk = m->top[up][(u >> (kPageBits + kChunkBits)) & (kTopSize - 1)];
        uint16_t page = kEncChunks[size_t(chunk) * kChunkSize + ((u >> kPageBits) & (kChunkSize - 1))];
        uint16_t v = kEncPages[size_t(page) * kPageSize + (u & (kPageSize - 1))];
        if (v != kNoCode) return v == kCodeNone ? kNoCode : v;
    }
    return kNoCode;
}

// The code of u in table t: plane << 16 | code, or kNoCode32.
constexpr uint32_t kNoCode32 = 0xFFFFFFFF;
inline uint32_t table_encode(const Table &t, ucs4_t u) {
    for (const EncPlane *e = t.enc; e->map; e++) {
        uint16_t v = map_encode(*e->map, u);
        if (v != kNoCode) return uint32_t(e->plane) << 16 | v;
    }
    return kNoCode32;
}

// Writes the code c (from table_encode) of table t; kEncTooSmall when it
// does not fit.
inline int put_code(const Table &t, uint32_t c, uint8_t *o, size_t room) {
    if (c < 0x100) {
        if (room < 1) return kEncTooSmall;
        o[0] = uint8_t(c);
        return 1;
    }
    size_t n = 0;
    if (t.form == EncForm::kEucPlanes && !(c & 0x80)) {
        if (room < 3) return kEncTooSmall;
        o[n++] = t.planes[1].prefix[0];
        c |= 0x80;
    } else {
        const Plane &p = t.planes[c >> 16];
        if (room < size_t(p.prefix_len) + 2) return kEncTooSmall;
        for (; n < p.prefix_len; n++) o[n] = p.prefix[n];
    }
    o[n] = uint8_t(c >> 8);
    o[n + 1] = uint8_t(c);
    return int(n + 2);
}

// The first of the pairs whose base is u, or null.
inline const EncPair *pair_base(const PairSet &ps, ucs4_t u) {
    uint8_t s = ps.slots[uint32_t(u * ps.mult) >> 26];
    if (s == 0 || ps.pairs[s - 1].base != u) return nullptr;
    return &ps.pairs[s - 1];
}

// The code of `base mark` starting from base's first pair, or kNoCode.
inline uint16_t pair_code(const EncPair *first, ucs4_t mark) {
    for (const EncPair *p = first; p->base == first->base; p++)
        if (p->mark == mark) return p->code;
    return kNoCode;
}

// GB 18030 -----------------------------------------------------------------

// The four-byte codes 81 30 81 30 .. 84 31 A4 39 number the BMP characters
// that have no one- or two-byte code; they run in ranges of consecutive
// code points, listed by code number and by code point, each list with an
// index of the first range that reaches a block of 128 values, so that a
// lookup walks at most a few ranges (the generator records the longest
// walk).  Both lists end with a sentinel range.
struct GbRange {
    uint32_t lin, cp, len;
};
struct GbFour {
    const GbRange *by_lin;
    const uint16_t *lin_index;  // [lin >> 7]
    const GbRange *by_cp;
    const uint16_t *cp_index;  // [cp >> 7]
};
struct GbTable {
    const Table *table;  // one- and two-byte codes
    const GbFour *four;
};
constexpr uint32_t kGbBmpFour = 39420;
// The code number of 90 30 81 30, the first supplementary code.
constexpr uint32_t kGbSuppBase = 189000;

inline uint32_t gb_linear(const uint8_t *s) {
    return ((uint32_t(s[0] - 0x81) * 10 + (s[1] - 0x30)) * 126 + (s[2] - 0x81)) * 10 + (s[3] - 0x30);
}

inline bool gb_four_decode(const GbFour &f, uint32_t lin, ucs4_t &u) {
    const GbRange *r = f.by_lin + f.lin_index[lin >> 7];
    while (lin >= r->lin + r->len) r++;
    if (lin < r->lin) return false;
    u = r->cp + (lin - r->lin);
    return true;
}

inline bool gb_four_encode(const GbFour &f, ucs4_t u, uint32_t &lin) {
    const GbRange *r = f.by_cp + f.cp_index[u >> 7];
    while (u >= r->cp + r->len) r++;
    if (u < r->cp) return false;
    lin = r->lin + (u - r->cp);
    return true;
}

}  // namespace kestrel::cjk

#endif  // KESTREL_CJK_MBCS_H
