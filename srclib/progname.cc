#include "progname.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char *program_name = nullptr;

void set_program_name(const char *argv0) {
    if (argv0 == nullptr) {
        fputs("A NULL argv[0] was passed through an exec system call.\n", stderr);
        abort();
    }
    const char *slash = strrchr(argv0, '/');
    const char *base = slash != nullptr ? slash + 1 : argv0;
    // Programs run from a libtool build tree are called .../.libs/lt-NAME or
    // .../.libs/NAME; the user knows them as NAME.
    if (base - argv0 >= 7 && memcmp(base - 7, "/.libs/", 7) == 0) {
        argv0 = base;
        if (strncmp(base, "lt-", 3) == 0) argv0 = base + 3;
    }
    program_name = argv0;
}
