/*
 * Wraps malloc, passing a null result to a fallback that returns a minimal block or ends the
 * process.
 */
#include "xmalloc.h"

#include <cstdlib>

#include "error.h"
#include "program-exit.h"

int xmalloc_exit_failure = 1;

void xalloc_die() {
    error(xmalloc_exit_failure, 0, "memory exhausted");
    // Reached only when xmalloc_exit_failure is 0.
    program_exit(1);
}

void *fixup_null_alloc(size_t n) {
    void *p = nullptr;
    if (n == 0) p = malloc(1);
    // Still null for any nonzero N, or when malloc(1) failed too.
    if (p == nullptr) xalloc_die();
    return p;
}

void *xmalloc(size_t n) {
    void *p = malloc(n);
    if (p == nullptr) p = fixup_null_alloc(n);
    return p;
}
