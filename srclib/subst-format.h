// Checking the printf-style substitution templates of --byte-subst,
// --widechar-subst and --unicode-subst.
//
// A template is formatted later with exactly one unsigned int into a buffer
// sized in advance, so it may hold only plain bytes and the directives
//   % [flags: space + - # 0 '] [width] [. [precision]] conversion
// with the conversion one of %, o, u, x, X, and at most one directive that
// takes the value (o, u, x, X).  The check returns an upper bound of the
// bytes that formatting the template with any unsigned int can produce.
#ifndef VEROV_SUBST_FORMAT_H
#define VEROV_SUBST_FORMAT_H

#include <cstddef>

// Why a template was rejected.  The first problem from the left is the one
// found; too many arguments is judged after the whole template.
enum subst_format_problem {
    SUBST_FORMAT_OK = 0,
    SUBST_FORMAT_VARIABLE_WIDTH,      // "*" in place of the width
    SUBST_FORMAT_VARIABLE_PRECISION,  // "*" in place of the precision
    SUBST_FORMAT_SIZE,                // a size letter: h l L q j z Z t
    SUBST_FORMAT_UNTERMINATED,        // the template ends inside a directive
    SUBST_FORMAT_BAD_CHARACTER,       // a printable byte that is no conversion
    SUBST_FORMAT_BAD_BYTE,            // any other byte in place of the conversion
    SUBST_FORMAT_TOO_MANY_ARGUMENTS,  // more than one directive takes the value
    SUBST_FORMAT_HUGE_NUMBER,         // a width or precision above SUBST_FORMAT_MAX_BOUND
    SUBST_FORMAT_TOO_LONG,            // the bound would exceed SUBST_FORMAT_MAX_BOUND
};

// The largest width, precision and bound accepted: what one printf call can
// handle at all (it fails with EOVERFLOW on a larger width or precision, even
// in a "%%" directive, and on a longer result).
#define SUBST_FORMAT_MAX_BOUND 2147483647u

struct subst_format_check {
    subst_format_problem problem;
    size_t bound;            // SUBST_FORMAT_OK: the size bound, without the NUL
    char character;          // SUBST_FORMAT_BAD_CHARACTER: the offending byte
    unsigned int arguments;  // SUBST_FORMAT_TOO_MANY_ARGUMENTS: how many
};

// Scans the NUL-terminated template FORMAT.  Never fails otherwise; has no
// state.
subst_format_check subst_format_scan(const char *format);

#endif
