// Fuzz target of the substitution template checker: every template that
// subst_format_scan accepts formats, with any unsigned int, into no more
// bytes than its bound.
//
// Input: 4 bytes of the value (native order), then the template (up to the
// first NUL, as on a command line).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "subst-format.h"

namespace {

// Bounds this large format slowly (the width is filled byte by byte); their
// arithmetic is covered by the unit tests.
constexpr size_t kMaxFormattedBound = size_t{1} << 20;

// The number of directives in FORMAT that take a value, counted naively.
unsigned int count_arguments(const char *format) {
    unsigned int n = 0;
    for (const char *p = format; *p; p++) {
        if (*p != '%') continue;
        p++;
        while (*p && strchr(" +-#0'0123456789.", *p)) p++;
        if (*p == '\0') break;
        if (*p != '%') n++;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    unsigned int value;
    memcpy(&value, data, sizeof value);
    std::string format(reinterpret_cast<const char *>(data) + 4, size - 4);
    format.resize(strlen(format.c_str()));

    subst_format_check r = subst_format_scan(format.c_str());
    if (r.problem != SUBST_FORMAT_OK) {
        if (r.problem == SUBST_FORMAT_TOO_MANY_ARGUMENTS && r.arguments != count_arguments(format.c_str())) abort();
        return 0;
    }
    if (r.bound > SUBST_FORMAT_MAX_BOUND) abort();
    if (count_arguments(format.c_str()) > 1) abort();
    // Plain bytes alone count one each.
    if (format.find('%') == std::string::npos && r.bound != format.size()) abort();
    if (r.bound > kMaxFormattedBound) return 0;

    std::vector<char> buffer(r.bound + 1);
    int n = snprintf(buffer.data(), buffer.size(), format.c_str(), value);
    if (n < 0 || size_t(n) > r.bound) {
        fprintf(stderr, "template \"%s\" with %u: %d bytes, bound %zu\n", format.c_str(), value, n, r.bound);
        abort();
    }
    return 0;
}
