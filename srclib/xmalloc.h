// Allocation that never returns a null pointer.
#ifndef VEROV_XMALLOC_H
#define VEROV_XMALLOC_H

#include <cstddef>

// The exit status with which memory exhaustion ends the process (1).
extern int xmalloc_exit_failure;

// Returns at least N usable bytes (a non-null pointer also for N = 0), to be
// given back with free; ends the process with "memory exhausted" when memory
// runs out.
void *xmalloc(size_t n);

// The path of xmalloc after malloc(N) returned null: a request for 0 bytes
// is met with a 1-byte block, anything else ends the process.
void *fixup_null_alloc(size_t n);

// Reports "memory exhausted" and ends the process.
[[noreturn]] void xalloc_die();

#endif
