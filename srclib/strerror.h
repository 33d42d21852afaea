// The system's text for an errno value, never null.
#ifndef VEROV_STRERROR_H
#define VEROV_STRERROR_H

// Returns the platform's text for the errno value N, copied into a static
// buffer of 256 bytes that the next call overwrites.  When the platform has
// no text (or an empty one) the buffer holds "Unknown error N" and errno is
// set to EINVAL.  A text that does not fit aborts the process.
char *rpl_strerror(int n);

// The second half of rpl_strerror, apart so that its cases can be tested:
// TEXT is what the platform gave for N (null when it gave nothing).
char *rpl_strerror_from(int n, const char *text);

#endif
