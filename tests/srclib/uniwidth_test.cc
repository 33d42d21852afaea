// The display width function, its non-spacing table and the East Asian
// encoding test.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "uniwidth/cjk.h"
#include "uniwidth/width.h"

namespace {

// Checks a bitmap of zero-width code points, the width function and the recogniser of CJK encoding
// names against one another and against fixed values. The first tests pin the bitmap itself: its
// totals, page index, first row and chosen members. The width tests then use a separate reader of
// the same bitmap as their reference, so a wrong bit there can only be caught by the bitmap tests.
// Full sweeps cover the code points up to U+11FFFF, while a hand-written list settles the choice
// between widths 1 and 2 at range edges.
typedef std::pair<ucs4_t, ucs4_t> Range;

// The index has 240 pages of 512 code points, and 240 * 512 = 0x1E000. This is the first code
// point without an index entry, so callers of in_table must stay below it.
constexpr ucs4_t kTableLimit = 0x1E000;

// Reads the table by its documented layout, independently of uc_width.
bool in_table(ucs4_t c) {
    // The index maps a page of 512 code points to a row number. There is no bounds check here:
    // 0x1DFFF >> 9 gives 239, the last page.
    const int ind = nonspacing_table_ind[c >> 9];
    if (ind < 0) return false;
    // A row is 64 bytes, one bit per code point, lowest bit first. U+00AD is in page 0, row 0:
    // byte 0xAD >> 3 = 21, bit 0xAD & 7 = 5, so mask 0x20.
    return (nonspacing_table_data[64 * ind + ((c >> 3) & 63)] >> (c & 7)) & 1;
}

// Walks upwards and either extends the last range or opens a new one, so the result is sorted, its
// ends are inclusive and no two ranges touch. The tests on counts and on the last ranges rely on
// this.
std::vector<Range> table_ranges() {
    std::vector<Range> out;
    for (ucs4_t c = 0; c < kTableLimit; c++) {
        if (!in_table(c)) continue;
        // The empty check has to come first: it guards back(), and at c = 0 it also keeps c - 1
        // from wrapping round.
        if (!out.empty() && out.back().second == c - 1)
            out.back().second = c;
        else
            out.emplace_back(c, c);
    }
    return out;
}

// ---------------------------------------------------------------------------
// The generated table.

TEST(NonspacingTable, CountsOfCodePointsAndRanges) {
    const std::vector<Range> ranges = table_ranges();
    size_t points = 0;
    // Both ends belong to the range, hence the + 1: 0x0300 to 0x036F is 0x6F + 1 = 112 points.
    for (const Range &r : ranges) points += r.second - r.first + 1;
    // The controls are counted too, since the table holds them although uc_width gives most of
    // them -1.
    EXPECT_EQ(points, 1077u);
    EXPECT_EQ(ranges.size(), 211u);
}

TEST(NonspacingTable, PagesAndRowNumbering) {
    // Rows are numbered in page order, so the position in this list is the row. Page 83, which
    // starts at 83 * 512 = U+A600, stands at position 17 and must have row 17.
    const int pages[] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   9,   11,  12,  13, 14,
                         16, 22, 24, 83, 84, 85, 125, 127, 128, 133, 136, 232, 233};
    // Ties the literal 27 in the loops to the list, so a page added here without changing them
    // fails to compile.
    static_assert(sizeof pages / sizeof pages[0] == 27);
    std::array<int, 240> expected;
    // Pages not listed must hold exactly -1, which is stricter than in_table, where any negative
    // entry means an empty page.
    expected.fill(-1);
    for (int row = 0; row < 27; row++) expected[pages[row]] = row;
    for (int p = 0; p < 240; p++) EXPECT_EQ(nonspacing_table_ind[p], expected[p]) << "page " << p;
}

TEST(NonspacingTable, RowOfPageZeroByteByByte) {
    std::array<uint8_t, 64> expected{};
    for (int i = 0; i <= 3; i++) expected[i] = 0xFF;    // U+0000..U+001F
    // Byte 15 covers U+0078 to U+007F, so its top bit alone is U+007F.
    expected[15] = 0x80;                                // U+007F
    for (int i = 16; i <= 19; i++) expected[i] = 0xFF;  // U+0080..U+009F
    expected[21] = 0x20;                                // U+00AD
    // The loop below reads the first 64 data bytes as page 0, which holds only if that page has
    // row 0; otherwise the test stops here.
    ASSERT_EQ(nonspacing_table_ind[0], 0);
    for (int i = 0; i < 64; i++) EXPECT_EQ(nonspacing_table_data[i], expected[i]) << "byte " << i;
}

// An all-zero row would waste 64 bytes where an index entry of -1 does the same, and equal rows
// could share one number. Each pair is compared once, as s stays below r.
TEST(NonspacingTable, NoRowIsEmptyOrShared) {
    for (int r = 0; r < 27; r++) {
        const uint8_t *row = nonspacing_table_data + 64 * r;
        bool any = false;
        for (int i = 0; i < 64; i++) any |= row[i] != 0;
        EXPECT_TRUE(any) << "row " << r << " is all zero";
        for (int s = 0; s < r; s++)
            EXPECT_NE(std::memcmp(row, nonspacing_table_data + 64 * s, 64), 0)
                << "rows " << s << " and " << r << " are equal";
    }
}

TEST(NonspacingTable, ListedMembers) {
    // Only membership is checked, so a listed range may be part of a longer one in the table, and
    // overlaps such as 0x302E in two entries do no harm.
    const Range members[] = {
        {0x0300, 0x036F},
        {0x0483, 0x0489},
        {0x0600, 0x0603},
        {0x200B, 0x200F},
        {0x202A, 0x202E},
        {0x2060, 0x2064},
        {0x206A, 0x206F},
        {0x20D0, 0x20F0},
        {0x302A, 0x302F},
        {0x3099, 0x309A},
        {0xFE00, 0xFE0F},
        {0xFE20, 0xFE26},
        {0xFEFF, 0xFEFF},
        {0xFFF9, 0xFFFB},
        {0x110BD, 0x110BD},
        // Fixed members whatever their properties say.
        {0x1734, 0x1734},
        {0x302E, 0x302F},
    };
    for (const Range &r : members)
        for (ucs4_t c = r.first; c <= r.second; c++) EXPECT_TRUE(in_table(c)) << std::hex << "U+" << c;
}

TEST(NonspacingTable, ListedNonMembers) {
    const ucs4_t non_members[] = {0x00A0, 0x2028, 0x2029,
                                  // Fixed non-members whatever their properties say.
                                  0x0CBF, 0x0CC6, 0x180E, 0x1885, 0x1886, 0x1A1B, 0xA9BD,
                                  // Format characters and marks assigned after 6.0.0.
                                  0x0604, 0x061C, 0x2066, 0x2067, 0x2068, 0x2069, 0x08E4, 0x1AB0, 0xFE27,
                                  // Everything else in page 0 beyond the controls and the soft hyphen.
                                  0x0020, 0x007E, 0x00AC, 0x00AE, 0x01FF};
    for (ucs4_t c : non_members) EXPECT_FALSE(in_table(c)) << std::hex << "U+" << c;
}

TEST(NonspacingTable, LastRangesHeld) {
    const std::vector<Range> ranges = table_ranges();
    // Taking end() - 5 from a shorter vector would be undefined, so this has to stop the test
    // rather than just record a failure.
    ASSERT_GE(ranges.size(), 5u);
    const std::vector<Range> last(ranges.end() - 5, ranges.end());
    const std::vector<Range> expected = {
        {0x1D167, 0x1D169}, {0x1D173, 0x1D182}, {0x1D185, 0x1D18B}, {0x1D1AA, 0x1D1AD}, {0x1D242, 0x1D244}};
    // Equality also proves that nothing follows U+1D244 up to the table limit, and that the gaps
    // between these ranges are clear.
    EXPECT_EQ(last, expected);
}

// ---------------------------------------------------------------------------
// uc_width.

bool is_tag_range(ucs4_t uc) {
    // Stands in for the table above its limit. U+E0000 and U+E0002 to U+E001F are left out on
    // purpose and count 1.
    return uc == 0xE0001 || (uc >= 0xE0020 && uc <= 0xE007F) || (uc >= 0xE0100 && uc <= 0xE01EF);
}

// Every code point below U+1E000 counts 0 or -1 exactly when the table holds
// it, -1 only for the controls; from U+1E000 up (and beyond U+10FFFF) only the
// tag characters and the variation selectors supplement count 0.
TEST(UcWidth, AgreesWithTableEverywhere) {
    for (ucs4_t uc = 0; uc <= 0x11FFFF; uc++) {
        const int w = uc_width(uc, "UTF-8");
        // U+0000 is left out: it is in the table but is expected to count 0, not -1.
        const bool control = (uc >= 0x01 && uc <= 0x1F) || (uc >= 0x7F && uc <= 0x9F);
        // The limit is tested before in_table is called, because the index has no entry for larger
        // values. The ASSERT forms below stop at the first mismatch instead of reporting up to a
        // million.
        const bool zero = uc < kTableLimit ? in_table(uc) && !control : is_tag_range(uc);
        if (control)
            ASSERT_EQ(w, -1) << std::hex << "U+" << uc;
        else if (zero)
            ASSERT_EQ(w, 0) << std::hex << "U+" << uc;
        else
            ASSERT_TRUE(w == 1 || w == 2) << std::hex << "U+" << uc << " gives " << w;
    }
}

// Under a CJK encoding every code point of U+00A1..U+FF60 but U+20A9 that
// counts 1 otherwise counts 2; nothing else changes.
TEST(UcWidth, CjkEncodingWidensOnlyItsRange) {
    for (ucs4_t uc = 0; uc <= 0x11FFFF; uc++) {
        const int plain = uc_width(uc, "UTF-8");
        const int cjk = uc_width(uc, "EUC-JP");
        // The UTF-8 width is the baseline, so widths -1, 0 and 2 must carry over unchanged. U+00E9
        // goes from 1 to 2, U+0301 stays 0, and U+FF61, just past the range, stays 1.
        const bool widened = plain == 1 && uc >= 0xA1 && uc <= 0xFF60 && uc != 0x20A9;
        ASSERT_EQ(cjk, widened ? 2 : plain) << std::hex << "U+" << uc;
    }
}

// The rows below are filled by position, so the order of the fields matters.
struct WidthCase {
    ucs4_t uc;
    int plain;  // under a non-CJK encoding
    int cjk;    // under EUC-JP
};

TEST(UcWidth, EdgeCases) {
    // Range edges come in pairs, the last code point outside and the first inside, such as 0x10FF
    // and 0x1100. The values above 0x11FFFF are beyond both sweeps: 0x1E0001 shares its low 20
    // bits with the zero-width 0xE0001 yet must count 1, so the whole value has to be compared.
    const WidthCase cases[] = {
        // Controls and U+0000.
        {0x0000, 0, 0},
        {0x0001, -1, -1},
        {0x0009, -1, -1},
        {0x000A, -1, -1},
        {0x000D, -1, -1},
        {0x001F, -1, -1},
        {0x007F, -1, -1},
        {0x0080, -1, -1},
        {0x0085, -1, -1},
        {0x009F, -1, -1},
        // ASCII and Latin-1.
        {0x0020, 1, 1},
        {0x0061, 1, 1},
        {0x007E, 1, 1},
        {0x00A0, 1, 1},
        {0x00A1, 1, 2},
        {0x00E9, 1, 2},
        {0x00AD, 0, 0},
        // Greek, Cyrillic, combining marks.
        {0x03B1, 1, 2},
        {0x0416, 1, 2},
        {0x0301, 0, 0},
        {0x0489, 0, 0},
        // Format characters; line and paragraph separators are not new lines.
        {0x200B, 0, 0},
        {0x2028, 1, 2},
        {0x2029, 1, 2},
        {0xFEFF, 0, 0},
        {0x061C, 1, 2},
        // Won sign stays narrow.
        {0x20A8, 1, 2},
        {0x20A9, 1, 1},
        {0x20AA, 1, 2},
        // Double-width ranges and their edges.
        {0x10FF, 1, 2},
        {0x1100, 2, 2},
        {0x115F, 2, 2},
        {0x1160, 1, 2},
        {0x2328, 1, 2},
        {0x2329, 2, 2},
        {0x232A, 2, 2},
        {0x232B, 1, 2},
        {0x2E7F, 1, 2},
        {0x2E80, 2, 2},
        {0x3000, 2, 2},
        {0x303E, 2, 2},
        {0x303F, 1, 2},
        {0x3040, 2, 2},
        {0x4DBF, 2, 2},
        {0x4DC0, 1, 2},
        {0x4DFF, 1, 2},
        {0x4E00, 2, 2},
        {0xA4CF, 2, 2},
        {0xA4D0, 1, 2},
        {0xABFF, 1, 2},
        {0xAC00, 2, 2},
        {0xD7A3, 2, 2},
        {0xD7A4, 1, 2},
        {0xF8FF, 1, 2},
        {0xF900, 2, 2},
        {0xFAFF, 2, 2},
        {0xFB00, 1, 2},
        {0xFE0F, 0, 0},
        {0xFE10, 2, 2},
        {0xFE1F, 2, 2},
        {0xFE20, 0, 0},
        {0xFE27, 1, 2},
        {0xFE2F, 1, 2},
        {0xFE30, 2, 2},
        {0xFE6F, 2, 2},
        {0xFE70, 1, 2},
        {0xFEFE, 1, 2},
        {0xFF00, 2, 2},
        {0xFF01, 2, 2},
        {0xFF60, 2, 2},
        {0xFF61, 1, 1},
        {0xFF9F, 1, 1},
        {0xFFDC, 1, 1},
        {0xFFDF, 1, 1},
        {0xFFE0, 2, 2},
        {0xFFE6, 2, 2},
        {0xFFE7, 1, 1},
        {0x1F600, 1, 1},
        {0x1FFFF, 1, 1},
        {0x20000, 2, 2},
        {0x2FFFF, 2, 2},
        {0x30000, 2, 2},
        {0x3FFFF, 2, 2},
        {0x40000, 1, 1},
        // Non-spacing inside a double-width range.
        {0x302A, 0, 0},
        {0x302F, 0, 0},
        {0x3099, 0, 0},
        {0x309A, 0, 0},
        // Surrogates and private use.
        {0xD800, 1, 2},
        {0xDFFF, 1, 2},
        {0xE000, 1, 2},
        {0xF0000, 1, 1},
        {0x10FFFD, 1, 1},
        // Zero width above the table.
        {0xE0000, 1, 1},
        {0xE0001, 0, 0},
        {0xE0002, 1, 1},
        {0xE001F, 1, 1},
        {0xE0020, 0, 0},
        {0xE007F, 0, 0},
        {0xE0080, 1, 1},
        {0xE00FF, 1, 1},
        {0xE0100, 0, 0},
        {0xE01EF, 0, 0},
        {0xE01F0, 1, 1},
        {0xE01FF, 1, 1},
        // Beyond U+10FFFF, including values whose low bits mimic zero-width ones.
        {0x110000, 1, 1},
        {0x1E0001, 1, 1},
        {0x1E0100, 1, 1},
        {0xE0000 + (1u << 31), 1, 1},
        {0x80000000, 1, 1},
        {0xFFFFFFFF, 1, 1},
    };
    for (const WidthCase &c : cases) {
        EXPECT_EQ(uc_width(c.uc, "UTF-8"), c.plain) << std::hex << "U+" << c.uc;
        EXPECT_EQ(uc_width(c.uc, "EUC-JP"), c.cjk) << std::hex << "U+" << c.uc << " EUC-JP";
    }
}

TEST(UcWidth, EveryCjkNameWidensAndNoOtherDoes) {
    // U+00E9 serves as the probe because it counts 1 by default and lies in the widened range, so
    // the result shows directly whether the name was taken as CJK.
    const char *wide[] = {"EUC-JP", "GB2312", "GBK", "EUC-TW", "BIG5", "EUC-KR", "CP949", "JOHAB"};
    const char *narrow[] = {"UTF-8", "ISO-8859-1", "euc-jp", "SHIFT_JIS", "GB18030", "BIG5-HKSCS", "ASCII", ""};
    for (const char *name : wide) EXPECT_EQ(uc_width(0x00E9, name), 2) << name;
    for (const char *name : narrow) EXPECT_EQ(uc_width(0x00E9, name), 1) << name;
}

// ---------------------------------------------------------------------------
// is_cjk_encoding.

TEST(IsCjkEncoding, TheEightNamesExactly) {
    const char *names[] = {"EUC-JP", "GB2312", "GBK", "EUC-TW", "BIG5", "EUC-KR", "CP949", "JOHAB"};
    for (const char *name : names) {
        // The result is compared with 1 and 0 exactly, so returning some other nonzero value for a
        // match would fail.
        EXPECT_EQ(is_cjk_encoding(name), 1) << name;
        // Lower case, a prefix and an extension of the name do not match.
        std::string lower(name);
        // The cast is needed because tolower is undefined for negative values other than EOF, and
        // char may be signed.
        for (char &ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(is_cjk_encoding(lower.c_str()), 0) << lower;
        // Drops the last character, so "GBK" becomes "GB". This works while no listed name is
        // another one less its last character, or another one plus "X"; a new name must be checked
        // for that.
        const std::string prefix(name, std::strlen(name) - 1);
        EXPECT_EQ(is_cjk_encoding(prefix.c_str()), 0) << prefix;
        const std::string longer = std::string(name) + "X";
        EXPECT_EQ(is_cjk_encoding(longer.c_str()), 0) << longer;
    }
}

TEST(IsCjkEncoding, OtherNames) {
    // Near misses: related encodings, names that merely begin with a listed one, such as
    // BIG5-HKSCS, mixed case, and a stray space at either end, which must not be trimmed.
    const char *names[] = {"SHIFT_JIS",   "Shift_JIS",    "CP932",  "GB18030", "BIG5-HKSCS", "BIG5HKSCS", "CP950",
                           "ISO-2022-JP", "EUC-JISX0213", "UHC",    "UTF-8",   "ASCII",      "",          "EUC-JP ",
                           " GBK",        "Big5",         "euc-kr", "Johab",   "cp949",      "gb2312"};
    // The quotes in the message make a leading or trailing space visible.
    for (const char *name : names) EXPECT_EQ(is_cjk_encoding(name), 0) << '"' << name << '"';
}

}  // namespace
