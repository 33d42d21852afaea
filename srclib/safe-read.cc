/*
 * Repeats a read through a replaceable reader until it yields a byte count or a lasting error.
 */
#include "safe-read.h"

#include <unistd.h>

#include <cerrno>

size_t safe_read_with(safe_read_reader reader, int fd, void *buf, size_t count) {
    for (;;) {
        ssize_t result = reader(fd, buf, count);
        if (result >= 0) return size_t(result);
        if (errno == EINTR) continue;
        // The cut count fails this test, so a second EINVAL is returned.
        if (errno == EINVAL && count > SYS_BUFSIZE_MAX) {
            count = SYS_BUFSIZE_MAX;
            continue;
        }
        return SAFE_READ_ERROR;
    }
}

size_t safe_read(int fd, void *buf, size_t count) { return safe_read_with(read, fd, buf, count); }
