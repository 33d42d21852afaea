// The single-byte encodings: one table-driven codec shared by every set,
// which differ only in their data (lib/generated/sbcs_tables.h, made by
// tools/gen_sbcs.py).
//
// Decoding reads the code point of a byte from the set's decode table: two
// halves of 128 entries, for bytes 0x00..0x7F and 0x80..0xFF (a set whose
// lower half is ASCII keeps only the upper one).  Encoding reads the set's
// row of the page index at the code point's bits 8..15, then the byte in
// that page at its bits 0..7; the byte counts only if the set decodes it
// back to the code point.  Since that check rejects every other code point,
// a page may hold anything where its set has no character, and the pages of
// all sets are packed into a few shared ones.
#ifndef KESTREL_SBCS_SBCS_H
#define KESTREL_SBCS_SBCS_H

#include <cstdint>

namespace kestrel::sbcs {

// A byte that the set leaves undefined.  Also larger than every code point
// that the encoder looks up, so it never matches one.
constexpr uint16_t kNone = 0xFFFF;

enum class Kind : uint8_t {
    kAscii,  // bytes 0x00..0x7F are ASCII, both ways
    kFull,   // all 256 bytes from the table
    // GSM 03.38: septets 0x00..0x7F from the lower half; 0x1B escapes to the
    // extension table, which takes the upper half's place.
    kGsm,
};

struct SetInfo {
    const char *const *names;  // canonical name first, null-terminated
    uint16_t lo;               // offset in kDecode of the lower half (kFull, kGsm)
    uint16_t hi;               // offset in kDecode of the upper half
    uint16_t index;            // offset in kPageIndex of the set's row (256 entries)
    Kind kind;
};

}  // namespace kestrel::sbcs

#endif  // KESTREL_SBCS_SBCS_H
