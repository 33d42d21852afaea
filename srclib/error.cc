#include "error.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "progname.h"
#include "program-exit.h"
#include "strerror.h"

namespace {

int is_open(int fd) { return fcntl(fd, F_GETFL) >= 0 ? 1 : 0; }

// Text already written to standard output comes out before the diagnostic.
// Once the program has closed standard output its descriptor is closed too,
// and the stream object must not be touched any more.
void flush_stdout() {
    int fd = STDOUT_FILENO;
    if (fd >= 0 && is_open(fd)) fflush(stdout);
}

void print_errno_message(int errnum) { fprintf(stderr, ": %s", rpl_strerror(errnum)); }

void error_tail(int status, int errnum, const char *message, va_list args) {
    vfprintf(stderr, message, args);
    if (errnum != 0) print_errno_message(errnum);
    putc('\n', stderr);
    fflush(stderr);
    if (status != 0) program_exit(status);
}

}  // namespace

void error(int status, int errnum, const char *message, ...) {
    flush_stdout();
    fprintf(stderr, "%s: ", program_name);
    va_list args;
    va_start(args, message);
    error_tail(status, errnum, message, args);
    va_end(args);
}
