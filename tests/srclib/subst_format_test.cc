#include "subst-format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Accepted {
    std::string format;
    size_t bound;
};

TEST(SubstFormat, Bounds) {
    const Accepted cases[] = {
        // the worked examples
        {"0x%02X", 13},
        {"<0x%02X>", 15},
        {"\\x%02x", 13},
        {"&#%u;", 24},
        {"[%o]", 14},
        {"%.20u", 41},
        {"%10.20o", 21},
        {"%-30x", 30},
        {"%5%", 5},
        {"%%", 1},
        {"?", 1},
        {"", 0},
        // each conversion's base length, and the precision replacing it
        {"%u", 21},
        {"%o", 12},
        {"%x", 11},
        {"%X", 11},
        {"%.10u", 21},
        {"%.11u", 23},
        {"%.11o", 12},
        {"%.12o", 13},
        {"%.9x", 11},
        {"%.10x", 12},
        // an empty precision, a precision beginning with 0
        {"%.u", 21},
        {"%.05x", 11},
        {"%.012o", 13},
        // the width replaces the whole when larger
        {"%21u", 21},
        {"%22u", 22},
        {"%1.30X", 32},
        {"%40.30X", 40},
        // flags in any order, repeated, before the width
        {"%-+ #0'x", 11},
        {"%''''##00--++  5o", 12},
        {"%#050x", 50},
        // "%" directives consume nothing and may repeat
        {"%%%x", 12},
        {"%%%%%%", 3},
        {"%3%%4%%u", 3 + 4 + 21},
        {"%.7%", 1},
        // plain bytes, multibyte characters byte by byte
        {"abc", 3},
        {"\xc3\xa9%x\xe2\x82\xac", 2 + 11 + 3},
        {"\t\x7f\x80\xff", 4},
        // widths and precisions up to the largest bound
        {"%2147483647x", 2147483647},
        {"%2147483636x%%%%%%%%%%%%%%%%%%%%%%", 2147483647},
        {"%.1073741823u", 2147483647},
        {"%.2147483645x", 2147483647},
        {"%.2147483646o", 2147483647},
        {"%0000000000000000000000000000000000000000x", 11},
        {"%.0000000000000000000000000000000000000005x", 11},
        {"%.2147483647%", 1},
        {"%2147483647.2147483647%", 2147483647},
    };
    for (const Accepted &c : cases) {
        subst_format_check r = subst_format_scan(c.format.c_str());
        EXPECT_EQ(r.problem, SUBST_FORMAT_OK) << c.format;
        EXPECT_EQ(r.bound, c.bound) << c.format;
    }
}

struct Rejected {
    std::string format;
    subst_format_problem problem;
    char character;
    unsigned int arguments;
};

TEST(SubstFormat, Rejections) {
    const Rejected cases[] = {
        {"%*x", SUBST_FORMAT_VARIABLE_WIDTH, 0, 0},
        {"%-*x", SUBST_FORMAT_VARIABLE_WIDTH, 0, 0},
        {"%.*x", SUBST_FORMAT_VARIABLE_PRECISION, 0, 0},
        {"%5.*x", SUBST_FORMAT_VARIABLE_PRECISION, 0, 0},
        {"%5*x", SUBST_FORMAT_BAD_CHARACTER, '*', 0},  // "*" after a width is no width
        {"%lx", SUBST_FORMAT_SIZE, 0, 0},
        {"%hx", SUBST_FORMAT_SIZE, 0, 0},
        {"%Lu", SUBST_FORMAT_SIZE, 0, 0},
        {"%qu", SUBST_FORMAT_SIZE, 0, 0},
        {"%jx", SUBST_FORMAT_SIZE, 0, 0},
        {"%zx", SUBST_FORMAT_SIZE, 0, 0},
        {"%Zx", SUBST_FORMAT_SIZE, 0, 0},
        {"%tx", SUBST_FORMAT_SIZE, 0, 0},
        {"%5.3hhx", SUBST_FORMAT_SIZE, 0, 0},
        {"%", SUBST_FORMAT_UNTERMINATED, 0, 0},
        {"abc%", SUBST_FORMAT_UNTERMINATED, 0, 0},
        {"%5.", SUBST_FORMAT_UNTERMINATED, 0, 0},
        {"%#0", SUBST_FORMAT_UNTERMINATED, 0, 0},
        {"%x%", SUBST_FORMAT_UNTERMINATED, 0, 0},
        {"%d", SUBST_FORMAT_BAD_CHARACTER, 'd', 0},
        {"%i", SUBST_FORMAT_BAD_CHARACTER, 'i', 0},
        {"%c", SUBST_FORMAT_BAD_CHARACTER, 'c', 0},
        {"%s", SUBST_FORMAT_BAD_CHARACTER, 's', 0},
        {"%n", SUBST_FORMAT_BAD_CHARACTER, 'n', 0},
        {"%p", SUBST_FORMAT_BAD_CHARACTER, 'p', 0},
        {"%1$x", SUBST_FORMAT_BAD_CHARACTER, '$', 0},
        {"%5 x", SUBST_FORMAT_BAD_CHARACTER, ' ', 0},
        {"%.5-x", SUBST_FORMAT_BAD_CHARACTER, '-', 0},
        {"%~", SUBST_FORMAT_BAD_CHARACTER, '~', 0},
        {"%\t", SUBST_FORMAT_BAD_BYTE, 0, 0},
        {"%\x01", SUBST_FORMAT_BAD_BYTE, 0, 0},
        {"%\x1f", SUBST_FORMAT_BAD_BYTE, 0, 0},
        {"%\x7f", SUBST_FORMAT_BAD_BYTE, 0, 0},
        {"%\x80", SUBST_FORMAT_BAD_BYTE, 0, 0},
        {"%5\xc3\xa9", SUBST_FORMAT_BAD_BYTE, 0, 0},
        {"%\xff", SUBST_FORMAT_BAD_BYTE, 0, 0},
        {"%x%x", SUBST_FORMAT_TOO_MANY_ARGUMENTS, 0, 2},
        {"%u%%%o", SUBST_FORMAT_TOO_MANY_ARGUMENTS, 0, 2},
        {"%x%X%u%o", SUBST_FORMAT_TOO_MANY_ARGUMENTS, 0, 4},
        // the first problem from the left wins; the count comes last
        {"%x%d", SUBST_FORMAT_BAD_CHARACTER, 'd', 0},
        {"%x%x%d", SUBST_FORMAT_BAD_CHARACTER, 'd', 0},
        {"%x%x%", SUBST_FORMAT_UNTERMINATED, 0, 0},
        {"%d%*x", SUBST_FORMAT_BAD_CHARACTER, 'd', 0},
        {"%*x%d", SUBST_FORMAT_VARIABLE_WIDTH, 0, 0},
        {"%lx%d", SUBST_FORMAT_SIZE, 0, 0},
        // bounds beyond what one printf call can produce
        // widths and precisions that printf cannot take, even where the
        // bound would not use them
        {"%2147483648x", SUBST_FORMAT_HUGE_NUMBER, 0, 0},
        {"%4294967296x", SUBST_FORMAT_HUGE_NUMBER, 0, 0},  // 0 in 32 bits
        {"%4294967306x", SUBST_FORMAT_HUGE_NUMBER, 0, 0},  // 10 in 32 bits
        {"%99999999999999999999999999999999999%", SUBST_FORMAT_HUGE_NUMBER, 0, 0},
        {"%.2147483648%", SUBST_FORMAT_HUGE_NUMBER, 0, 0},
        {"%.1107374172110737417%", SUBST_FORMAT_HUGE_NUMBER, 0, 0},
        {"%.2147483648u", SUBST_FORMAT_HUGE_NUMBER, 0, 0},  // 2 * p + 1 wraps in 32 bits
        {"%.4294967295o", SUBST_FORMAT_HUGE_NUMBER, 0, 0},  // p + 1 wraps in 32 bits
        // bounds beyond what one printf call can produce
        {"%.1073741824u", SUBST_FORMAT_TOO_LONG, 0, 0},  // 2 * p + 1 = 2^31 + 1
        {"%.2147483646x", SUBST_FORMAT_TOO_LONG, 0, 0},
        {"%2147483647x?", SUBST_FORMAT_TOO_LONG, 0, 0},
        {"%2000000000%%2000000000%", SUBST_FORMAT_TOO_LONG, 0, 0},
        // ... found at the directive, before later problems
        {"%2147483648x%d", SUBST_FORMAT_HUGE_NUMBER, 0, 0},
        {"%2147483647x%x", SUBST_FORMAT_TOO_LONG, 0, 0},
        // ... but not before the directive's own conversion character
        {"%99999999999d", SUBST_FORMAT_BAD_CHARACTER, 'd', 0},
        {"%.99999999999", SUBST_FORMAT_UNTERMINATED, 0, 0},
    };
    for (const Rejected &c : cases) {
        subst_format_check r = subst_format_scan(c.format.c_str());
        EXPECT_EQ(r.problem, c.problem) << c.format;
        EXPECT_EQ(r.character, c.character) << c.format;
        EXPECT_EQ(r.arguments, c.arguments) << c.format;
    }
}

// Every accepted template formats within its bound, for a spread of values.
TEST(SubstFormat, FormattedTextFitsTheBound) {
    const char *formats[] = {
        "0x%02X", "&#%u;",  "[%o]", "%.20u", "%10.20o",           "%-30x", "%5%", "%#o", "%#x", "%#.12X", "%'u", "%+u",
        "% u",    "%#5.0o", "%.0u", "%%%x",  "%''''##00--++  5o", "%u%%"};
    const unsigned int values[] = {0,   1,    7,     8,          9,           10,          15,         16,
                                   255, 4096, 65535, 1000000000, 2147483647u, 2147483648u, 4294967295u};
    for (const char *format : formats) {
        subst_format_check r = subst_format_scan(format);
        ASSERT_EQ(r.problem, SUBST_FORMAT_OK) << format;
        for (unsigned int v : values) {
            std::vector<char> buf(r.bound + 1);
            int n = snprintf(buf.data(), buf.size(), format, v);
            EXPECT_GE(n, 0) << format;
            EXPECT_LE(size_t(n), r.bound) << format << " with " << v;
        }
    }
}

}  // namespace
