/*
 * Copies the platform's error text, or a numbered fallback, into one shared static buffer.
 */
#include "strerror.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
char buffer[256];
}

char *rpl_strerror_from(int n, const char *text) {
    if (text == nullptr || *text == '\0') {
        snprintf(buffer, sizeof buffer, "Unknown error %d", n);
        errno = EINVAL;
        return buffer;
    }
    size_t len = strlen(text);
    // A length of 255 still fits; 256 would leave no room for the NUL.
    if (len >= sizeof buffer) abort();
    memcpy(buffer, text, len + 1);
    return buffer;
}

char *rpl_strerror(int n) { return rpl_strerror_from(n, strerror(n)); }
