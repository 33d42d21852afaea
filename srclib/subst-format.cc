/*
 * Computes in one pass how many bytes a template can produce at most. Plain bytes add one each,
 * and a directive adds the larger of its width and its conversion's longest output. Clamped
 * numbers and a limit test at every step keep the 64-bit sums from wrapping.
 */
#include "subst-format.h"

#include <cstdint>

namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

bool is_flag(unsigned char c) { return c == ' ' || c == '+' || c == '-' || c == '#' || c == '0' || c == '\''; }

bool is_size_letter(unsigned char c) {
    return c == 'h' || c == 'l' || c == 'L' || c == 'q' || c == 'j' || c == 'z' || c == 'Z' || c == 't';
}

// A run of decimal digits.  The value saturates just above the largest
// bound, which is all that the checks below need to know of larger ones.
const unsigned char *scan_number(const unsigned char *p, uint64_t *value) {
    uint64_t v = 0;
    for (; is_digit(*p); p++) {
        v = 10 * v + uint64_t(*p - '0');
        // Clamping at every digit keeps v at most 2^31, so ten times v cannot overflow however
        // long the run is.
        if (v > SUBST_FORMAT_MAX_BOUND) v = uint64_t(SUBST_FORMAT_MAX_BOUND) + 1;
    }
    *value = v;
    return p;
}

uint64_t max64(uint64_t a, uint64_t b) { return a > b ? a : b; }

subst_format_check rejected(subst_format_problem problem) { return subst_format_check{problem, 0, 0, 0}; }

}  // namespace

subst_format_check subst_format_scan(const char *format) {
    // Digits that an unsigned int of 32 bits needs in each base, plus one:
    // 10 decimal, 11 octal, 9 hexadecimal.
    static_assert(sizeof(unsigned int) == 4, "the digit counts assume a 32-bit unsigned int");
    const unsigned char *p = reinterpret_cast<const unsigned char *>(format);
    uint64_t maxsize = 0;
    unsigned int unnumbered_arg_count = 0;
    while (*p != '\0') {
        if (*p++ != '%') {
            maxsize += 1;
        } else {
            uint64_t width = 0;
            uint64_t precision = 0;
            uint64_t length;
            while (is_flag(*p)) p++;
            if (*p == '*') return rejected(SUBST_FORMAT_VARIABLE_WIDTH);
            p = scan_number(p, &width);
            if (*p == '.') {
                p++;
                if (*p == '*') return rejected(SUBST_FORMAT_VARIABLE_PRECISION);
                p = scan_number(p, &precision);
            }
            if (is_size_letter(*p)) return rejected(SUBST_FORMAT_SIZE);
            switch (*p) {
                case '%':
                    length = 1;
                    break;
                case 'u':
                    // The doubling leaves one byte per digit for separators that the ' flag
                    // inserts: plain %u gives 2 * 10 + 1 = 21.
                    length = 2 * max64(10, precision) + 1;
                    unnumbered_arg_count++;
                    break;
                case 'o':
                    length = max64(11, precision) + 1;
                    unnumbered_arg_count++;
                    break;
                case 'x':
                case 'X':
                    // Two extra bytes cover the 0x that # adds: %#.20x gives 20 + 2 = 22.
                    length = max64(9, precision) + 2;
                    unnumbered_arg_count++;
                    break;
                case '\0':
                    return rejected(SUBST_FORMAT_UNTERMINATED);
                default:
                    if (*p >= 0x20 && *p <= 0x7e) {
                        subst_format_check r = rejected(SUBST_FORMAT_BAD_CHARACTER);
                        r.character = char(*p);
                        return r;
                    }
                    return rejected(SUBST_FORMAT_BAD_BYTE);
            }
            // The terminator has already returned above, so this step stays inside the string.
            p++;
            // Tested only once the conversion is accepted: %9999999999d is reported for its d, not
            // for its number.
            if (width > SUBST_FORMAT_MAX_BOUND || precision > SUBST_FORMAT_MAX_BOUND)
                return rejected(SUBST_FORMAT_HUGE_NUMBER);
            // A width pads but never cuts: %30u adds 30, while %5u still adds 21.
            maxsize += max64(length, width);
        }
        if (maxsize > SUBST_FORMAT_MAX_BOUND) return rejected(SUBST_FORMAT_TOO_LONG);
    }
    // %% takes no value and is not counted; a template without a value directive passes with a
    // count of 0.
    if (unnumbered_arg_count > 1) {
        subst_format_check r = rejected(SUBST_FORMAT_TOO_MANY_ARGUMENTS);
        r.arguments = unnumbered_arg_count;
        return r;
    }
    return subst_format_check{SUBST_FORMAT_OK, size_t(maxsize), 0, 0};
}
