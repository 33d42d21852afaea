// Display width of a Unicode character in terminal cells.
#ifndef VEROV_UNIWIDTH_WIDTH_H
#define VEROV_UNIWIDTH_WIDTH_H

#include <cstdint>

// A Unicode code point, or any 32-bit value standing for one.
typedef uint32_t ucs4_t;

// Returns the number of cells UC takes on a terminal:
//   -1  a control character other than U+0000 (U+0001..U+001F, U+007F..U+009F);
//    0  a non-spacing character: combining marks, format characters, U+0000;
//    2  an East Asian wide or fullwidth character, and, when ENCODING (a
//       canonical encoding name, not null) is an East Asian multibyte
//       encoding, nearly every character from U+00A1 to U+FF60;
//    1  everything else, unassigned code points, surrogates and values above
//       U+10FFFF included.
// No state, no allocation, never fails.  The table test is inline, so that
// ASCII costs two table reads and a few comparisons and no call.
inline int uc_width(ucs4_t uc, const char *encoding);

// The non-spacing code points below U+1E000, as bitmaps of 512-code-point
// pages.  Entry p of nonspacing_table_ind is -1 when page p (U+p*512 ..
// U+p*512+511) has no non-spacing code point, otherwise the row r of
// nonspacing_table_data holding its bitmap: code point c is bit (c & 7) of
// byte 64*r + ((c >> 3) & 63).  Rows are in page order, one per such page.
extern const int8_t nonspacing_table_ind[240];
extern const uint8_t nonspacing_table_data[27 * 64];

// The rest of uc_width, for a code point that the table does not hold (at
// or above U+1E000, or with a clear bit): callers use uc_width.
int uc_width_not_in_table(ucs4_t uc, const char *encoding);

inline int uc_width(ucs4_t uc, const char *encoding) {
    const ucs4_t page = uc >> 9;
    if (page < 240) {
        const int ind = nonspacing_table_ind[page];
        if (ind >= 0 && ((nonspacing_table_data[64 * ind + ((uc >> 3) & 63)] >> (uc & 7)) & 1))
            return (uc > 0 && uc < 0xA0) ? -1 : 0;
        if (uc < 0xA1) return 1;  // neither double width nor widened under CJK encodings
    }
    return uc_width_not_in_table(uc, encoding);
}

#endif
