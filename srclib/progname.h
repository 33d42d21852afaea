// The name under which the program speaks in its diagnostics and usage texts.
#ifndef VEROV_PROGNAME_H
#define VEROV_PROGNAME_H

// Null until set_program_name has run; afterwards points into the argument
// that was handed to it.
extern const char *program_name;

// Sets program_name from the program's first argument.  The directory part
// is kept, except that a libtool wrapper's "/.libs/" directory and the "lt-"
// prefix of its base name are dropped.  A null argument is reported on
// standard error and aborts the process.
void set_program_name(const char *argv0);

#endif
