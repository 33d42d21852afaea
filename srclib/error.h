// The one diagnostic routine of the program.
#ifndef VEROV_ERROR_H
#define VEROV_ERROR_H

// Flushes standard output (while its descriptor is open), then writes one
// line to standard error: program_name, ": ", MESSAGE formatted printf-style
// with the remaining arguments, and, when ERRNUM is nonzero, ": " and the
// system's text for ERRNUM.  A nonzero STATUS then ends the process with
// exit(STATUS); otherwise error returns.
void error(int status, int errnum, const char *message, ...) __attribute__((format(printf, 3, 4)));

#endif
