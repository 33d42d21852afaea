// read(2) that is not disturbed by interrupted system calls.
#ifndef VEROV_SAFE_READ_H
#define VEROV_SAFE_READ_H

#include <sys/types.h>

#include <cstddef>

// The failure result of safe_read.
#define SAFE_READ_ERROR ((size_t)-1)

// The largest count that every platform's read accepts: the largest multiple
// of 8192 not above 2^31 - 1.
#define SYS_BUFSIZE_MAX 0x7FFFE000u

// Reads up to COUNT bytes from FD into BUF with one successful read.  Returns
// the number of bytes read, 0 at end of input, or SAFE_READ_ERROR with errno
// set.  Reads interrupted by a signal (EINTR) are repeated; a count above
// SYS_BUFSIZE_MAX that the platform refuses with EINVAL is cut to
// SYS_BUFSIZE_MAX once.
size_t safe_read(int fd, void *buf, size_t count);

// safe_read over another reading function with the signature of read(2);
// safe_read itself is safe_read_with(read, ...).  Lets tests stand in for
// the platform.
typedef ssize_t (*safe_read_reader)(int fd, void *buf, size_t count);
size_t safe_read_with(safe_read_reader reader, int fd, void *buf, size_t count);

#endif
