// verov: converts text from one character encoding to another.
//
//   verov [-c] [-s] [-f fromcode] [-t tocode] [file ...]
//   verov -l
//
// main scans the command line, opens one conversion descriptor for the whole
// run and streams every input through it with convert; the exit status is 0
// only when every input was converted completely.
#include <clocale>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "error.h"
#include "kestrel.h"
#include "progname.h"
#include "safe-read.h"
#include "subst-format.h"
#include "xmalloc.h"

namespace {

// ---------------------------------------------------------------------------
// Settings of the command line.

// 0: unconvertible input stops the conversion.  1: -c was given.  2: -c was
// given and the descriptor has been switched to discarding.
int discard_unconvertible = 0;
// -s, --silent: no messages about conversion problems.
int silent = 0;

// Substitution templates (null when not given) and their size bounds: the
// most bytes that formatting each with one unsigned int can produce.
const char *ilseq_byte_subst;
const char *ilseq_wchar_subst;
const char *ilseq_unicode_subst;
size_t ilseq_byte_subst_size;
size_t ilseq_wchar_subst_size;
size_t ilseq_unicode_subst_size;

// ---------------------------------------------------------------------------
// Fixed texts.

// Ends the process: with STATUS, or with 1 and "I/O error" when standard
// output could not take all that was written to it.
[[noreturn]] void exit_after_output(int status) {
    if (ferror(stdout) || fclose(stdout) != 0) {
        error(0, 0, "I/O error");
        status = 1;
    }
    exit(status);
}

[[noreturn]] void usage(int exitcode) {
    if (exitcode != 0) {
        fprintf(stderr, "%s\n%s\n", "Usage: verov [-c] [-s] [-f fromcode] [-t tocode] [file ...]",
                "or:    verov -l");
        fprintf(stderr, "Try `%s --help' for more information.\n", program_name);
    } else {
        printf("Usage: %s [OPTION...] [-f ENCODING] [-t ENCODING] [INPUTFILE...]\n", program_name);
        printf("or:    %s -l\n", program_name);
        printf("\n");
        printf("Converts text from one encoding to another encoding.\n");
        printf("\n");
        printf("Options controlling the input and output format:\n");
        printf("  -f ENCODING, --from-code=ENCODING\n"
               "                              the encoding of the input\n");
        printf("  -t ENCODING, --to-code=ENCODING\n"
               "                              the encoding of the output\n");
        printf("\n");
        printf("Options controlling conversion problems:\n");
        printf("  -c                          discard unconvertible characters\n");
        printf("  --unicode-subst=FORMATSTRING\n"
               "                              substitution for unconvertible Unicode characters\n");
        printf("  --byte-subst=FORMATSTRING   substitution for unconvertible bytes\n");
        printf("  --widechar-subst=FORMATSTRING\n"
               "                              substitution for unconvertible wide characters\n");
        printf("\n");
        printf("Options controlling error output:\n");
        printf("  -s, --silent                suppress error messages about conversion problems\n");
        printf("\n");
        printf("Informative output:\n");
        printf("  -l, --list                  list the supported encodings\n");
        printf("  --help                      display this help and exit\n");
        printf("  --version                   output version information and exit\n");
        printf("\n");
        fputs("Report bugs to <", stdout);
        fputs("verov-bugs@verov.dev", stdout);
        fputs(">.\n", stdout);
        exit_after_output(0);
    }
    exit(exitcode);
}

[[noreturn]] void print_version() {
    int v = _kestrel_version;
    printf("verov (Tessel kestrel %d.%d)\n", v >> 8, v & 0xff);
    printf("Copyright (C) 2026 The verov developers\n");
    printf("License MIT: <https://opensource.org/license/mit>\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n");
    printf("Written by the verov developers.\n");
    exit_after_output(0);
}

// One line of the encoding list: all names of one encoding.
int print_one(unsigned int namescount, const char *const *names, void *data) {
    (void)data;
    for (unsigned int i = 0; i < namescount; i++) {
        if (i > 0) putc(' ', stdout);
        fputs(names[i], stdout);
    }
    putc('\n', stdout);
    return 0;
}

// ---------------------------------------------------------------------------
// The stream conversion loop.

// Position of the character being converted: line from 1, display column
// from 0.  Reset for every input.
unsigned int line;
unsigned int column;

// A conversion message starts on a line of its own.
void begin_conversion_message() {
    fflush(stdout);
    if (column != 0) putc('\n', stderr);
}

void conversion_error_EILSEQ(const char *infilename) {
    begin_conversion_message();
    error(0, 0, "%s:%u:%u: cannot convert", infilename, line, column);
}

void conversion_error_EINVAL(const char *infilename) {
    begin_conversion_message();
    error(0, 0, "%s:%u:%u: incomplete character or shift sequence", infilename, line, column);
}

void conversion_error_other(int errnum, const char *infilename) {
    begin_conversion_message();
    error(0, errnum, "%s:%u:%u", infilename, line, column);
}

// The output buffer of one call of convert: first the call's own 4096 bytes,
// then heap blocks of twice the size whenever one step produced nothing.
struct output_buffer {
    char *buf;
    size_t size;
    char *initial;
};

void grow(output_buffer *out) {
    if (out->buf != out->initial) free(out->buf);
    out->size = 2 * out->size;
    if (out->size == 0) xalloc_die();
    out->buf = static_cast<char *>(xmalloc(out->size));
}

// Writes what one verov call produced (OUTPTR is where it stopped).  False
// on a short write.  errno is kept for the caller's tests.
bool write_output(const output_buffer *out, const char *outptr) {
    if (outptr == out->buf) return true;
    int saved_errno = errno;
    size_t n = size_t(outptr - out->buf);
    if (fwrite(out->buf, 1, n, stdout) < n) return false;
    errno = saved_errno;
    return true;
}

// What convert does after a failed verov call.
enum failure_action {
    AGAIN,  // call verov again with what is left
    CARRY,  // keep the incomplete rest for the next read
    STOP,   // the input ends here, with status 1
};

// Acts on the errno of a failed verov call by the failure table.  FLUSHING
// tells the flush call from a conversion call; INSIZE is the unconverted
// input left; PRODUCED tells whether the call wrote anything.
failure_action conversion_failure(verov_t cd, int err, bool flushing, size_t insize, bool produced,
                                  output_buffer *out, const char *infilename, int *status) {
    if (err == EILSEQ && discard_unconvertible == 1) {
        int one = 1;
        kestrelctl(cd, KESTREL_SET_DISCARD, &one);
        discard_unconvertible = 2;
        *status = 1;
        return AGAIN;
    }
    if (err == EILSEQ) {
        if (!silent) conversion_error_EILSEQ(infilename);
        *status = 1;
        return STOP;
    }
    if (err == EINVAL) {
        if (!flushing && insize <= 4096) return CARRY;
        if (!silent) conversion_error_EINVAL(infilename);
        *status = 1;
        return STOP;
    }
    if (err == E2BIG) {
        if (!produced) grow(out);
        return AGAIN;
    }
    if (!silent) conversion_error_other(err, infilename);
    *status = 1;
    return STOP;
}

// Converts one input, read from the open descriptor INFILE, onto standard
// output.  Returns 0 when it was converted completely, else 1.
int convert(verov_t cd, int infile, const char *infilename) {
    char inbuf[4096 + 4096];  // carry area, then read area
    size_t inbufrest = 0;
    int infile_error = 0;
    char initial_outbuf[4096];
    output_buffer out = {initial_outbuf, sizeof initial_outbuf, initial_outbuf};
    int status = 0;
    line = 1;
    column = 0;

    verov(cd, nullptr, nullptr, nullptr, nullptr);
    for (;;) {
        fflush(stdout);
        size_t inbufsize = safe_read(infile, inbuf + 4096, 4096);
        if (inbufsize == 0 || inbufsize == SAFE_READ_ERROR) {
            infile_error = inbufsize == 0 ? 0 : errno;
            if (inbufrest == 0) break;
            // The input ends inside a character.
            if (!silent) conversion_error_EINVAL(infilename);
            status = 1;
            goto done;
        }
        const char *inptr = inbuf + 4096 - inbufrest;
        size_t insize = inbufrest + inbufsize;
        inbufrest = 0;
        while (insize > 0) {
            char *outptr = out.buf;
            size_t outsize = out.size;
            size_t res = verov(cd, &inptr, &insize, &outptr, &outsize);
            if (!write_output(&out, outptr)) {
                status = 1;
                goto done;
            }
            if (res != size_t(-1)) continue;
            failure_action action = conversion_failure(cd, errno, false, insize, outptr != out.buf,
                                                       &out, infilename, &status);
            if (action == STOP) goto done;
            if (action == CARRY) {
                // The incomplete character moves to the end of the carry
                // area, right before the next read's data.
                inbufrest = insize;
                memmove(inbuf + 4096 - insize, inptr, insize);
                break;
            }
        }
    }

    // End of input: write the descriptor's pending output.
    for (;;) {
        char *outptr = out.buf;
        size_t outsize = out.size;
        size_t res = verov(cd, nullptr, nullptr, &outptr, &outsize);
        if (!write_output(&out, outptr)) {
            status = 1;
            goto done;
        }
        if (res != size_t(-1)) break;
        if (conversion_failure(cd, errno, true, 0, outptr != out.buf, &out, infilename, &status) ==
            STOP)
            goto done;
    }
    if (infile_error != 0) {
        // Reported also under -s.
        begin_conversion_message();
        error(0, infile_error, "%s: I/O error", infilename);
        status = 1;
    }

done:
    if (out.buf != initial_outbuf) free(out.buf);
    return status;
}

// ---------------------------------------------------------------------------
// The command line.

// Validates the template FORMAT of the option PARAM_NAME and returns its
// size bound; a template that is not allowed ends the process.
size_t check_subst_formatstring(const char *format, const char *param_name) {
    subst_format_check r = subst_format_scan(format);
    switch (r.problem) {
        case SUBST_FORMAT_OK:
            break;
        case SUBST_FORMAT_VARIABLE_WIDTH:
            error(1, 0, "%s argument: A format directive with a variable width is not allowed here.",
                  param_name);
            break;
        case SUBST_FORMAT_VARIABLE_PRECISION:
            error(1, 0,
                  "%s argument: A format directive with a variable precision is not allowed here.",
                  param_name);
            break;
        case SUBST_FORMAT_SIZE:
            error(1, 0, "%s argument: A format directive with a size is not allowed here.",
                  param_name);
            break;
        case SUBST_FORMAT_UNTERMINATED:
            error(1, 0, "%s argument: The string ends in the middle of a directive.", param_name);
            break;
        case SUBST_FORMAT_BAD_CHARACTER:
            error(1, 0, "%s argument: The character '%c' is not a valid conversion specifier.",
                  param_name, r.character);
            break;
        case SUBST_FORMAT_BAD_BYTE:
            error(1, 0,
                  "%s argument: The character that terminates the format directive is not a valid "
                  "conversion specifier.",
                  param_name);
            break;
        case SUBST_FORMAT_TOO_MANY_ARGUMENTS:
            error(1, 0, "%s argument: The format string consumes more than one argument: %u arguments.",
                  param_name, r.arguments);
            break;
        case SUBST_FORMAT_HUGE_NUMBER:
            error(1, 0,
                  "%s argument: A format directive with a width or precision above %u is not "
                  "allowed here.",
                  param_name, SUBST_FORMAT_MAX_BOUND);
            break;
        case SUBST_FORMAT_TOO_LONG:
            error(1, 0, "%s argument: The format string can produce more than %u bytes.", param_name,
                  SUBST_FORMAT_MAX_BOUND);
            break;
    }
    return r.bound;
}

// True when ARG (of length LEN) is a leading part of the option NAME.
bool is_prefix(const char *arg, size_t len, const char *name) {
    return strncmp(arg, name, len) == 0 && len <= strlen(name);
}

// Matches ARG against an option with a value, given by its full NAME with
// "=" (like "--from-code=") and the length MINLEN from which abbreviations
// count (SHORT, like "-f", is accepted alone too).  Returns 0 when it does
// not match, 1 when the value is the next argument, 2 when it is attached.
int match_value_option(const char *arg, size_t len, const char *shortname, const char *name,
                       size_t minlen) {
    size_t namelen = strlen(name);  // with the "="
    if (shortname != nullptr && strcmp(arg, shortname) == 0) return 1;
    if (len >= minlen && len < namelen && is_prefix(arg, len, name))
        return 1;
    if (len >= namelen && memcmp(arg, name, namelen) == 0) return 2;
    return 0;
}

// True when ARG (of length LEN) abbreviates the option NAME (no value) with
// at least MINLEN characters.
bool match_flag_option(const char *arg, size_t len, const char *name, size_t minlen) {
    return len >= minlen && is_prefix(arg, len, name);
}

// Takes the value of an option matched by match_value_option: the next
// argument (KIND 1) or the text behind the "=" (KIND 2).  *I moves past it.
const char *take_value(int kind, int argc, char **argv, int *i, size_t namelen) {
    if (kind == 1) {
        if (*i == argc - 1) usage(1);
        const char *value = argv[*i + 1];
        *i += 2;
        return value;
    }
    const char *value = argv[*i] + namelen;
    *i += 1;
    return value;
}

}  // namespace

int main(int argc, char **argv) {
    const char *fromcode = nullptr;
    const char *tocode = nullptr;
    int do_list = 0;
    int status;

    set_program_name(argv[0]);
    setlocale(LC_CTYPE, "");

    int i = 1;
    while (i < argc) {
        const char *arg = argv[i];
        size_t len = strlen(arg);
        int kind;
        if (strcmp(arg, "--") == 0) {
            i++;
            break;
        }
        if ((kind = match_value_option(arg, len, "-f", "--from-code=", 3)) != 0) {
            if (fromcode != nullptr) usage(1);
            fromcode = take_value(kind, argc, argv, &i, 12);
            continue;
        }
        if ((kind = match_value_option(arg, len, "-t", "--to-code=", 3)) != 0) {
            if (tocode != nullptr) usage(1);
            tocode = take_value(kind, argc, argv, &i, 10);
            continue;
        }
        if (strcmp(arg, "-l") == 0 || match_flag_option(arg, len, "--list", 3)) {
            do_list = 1;
            i++;
            continue;
        }
        // The substitution templates: the last of each wins, but every one
        // is checked when it is met.
        if ((kind = match_value_option(arg, len, nullptr, "--byte-subst=", 4)) != 0) {
            ilseq_byte_subst = take_value(kind, argc, argv, &i, 13);
            ilseq_byte_subst_size = check_subst_formatstring(ilseq_byte_subst, "--byte-subst");
            continue;
        }
        if ((kind = match_value_option(arg, len, nullptr, "--widechar-subst=", 3)) != 0) {
            ilseq_wchar_subst = take_value(kind, argc, argv, &i, 17);
            ilseq_wchar_subst_size = check_subst_formatstring(ilseq_wchar_subst, "--widechar-subst");
            continue;
        }
        if ((kind = match_value_option(arg, len, nullptr, "--unicode-subst=", 3)) != 0) {
            ilseq_unicode_subst = take_value(kind, argc, argv, &i, 16);
            ilseq_unicode_subst_size = check_subst_formatstring(ilseq_unicode_subst, "--unicode-subst");
            continue;
        }
        if (match_flag_option(arg, len, "--silent", 3)) {
            silent = 1;
            i++;
            continue;
        }
        if (match_flag_option(arg, len, "--help", 3)) usage(0);
        if (match_flag_option(arg, len, "--version", 3)) print_version();
        if (arg[0] != '-') break;
        // A cluster of short options.
        if (arg[1] == '\0') usage(1);
        for (const char *p = arg + 1; *p != '\0'; p++) {
            if (*p == 'c')
                discard_unconvertible = 1;
            else if (*p == 's')
                silent = 1;
            else
                usage(1);
        }
        i++;
    }

    if (do_list) {
        if (i != 2 || i != argc) usage(1);
        kestrellist(print_one, nullptr);
        status = 0;
    } else {
        if (fromcode == nullptr) fromcode = "char";
        if (tocode == nullptr) tocode = "char";
        verov_t cd = verov_open(tocode, fromcode);
        if (cd == reinterpret_cast<verov_t>(-1)) {
            // Find out which side is unsupported.
            verov_t probe = verov_open("UCS-4", fromcode);
            if (probe == reinterpret_cast<verov_t>(-1)) {
                error(0, 0, "conversion from %s unsupported", fromcode);
            } else {
                verov_close(probe);
                probe = verov_open(tocode, "UCS-4");
                if (probe == reinterpret_cast<verov_t>(-1)) {
                    error(0, 0, "conversion to %s unsupported", tocode);
                } else {
                    verov_close(probe);
                    error(0, 0, "conversion from %s to %s unsupported", fromcode, tocode);
                }
            }
            error(1, 0, "try '%s -l' to get the list of supported encodings", program_name);
        }

        if (i == argc) {
            status = convert(cd, fileno(stdin), "(stdin)");
        } else {
            status = 0;
            for (; i < argc; i++) {
                const char *infilename = argv[i];
                FILE *infile = fopen(infilename, "r");
                if (infile == nullptr) {
                    int saved_errno = errno;
                    error(0, saved_errno, "%s", infilename);
                    status = 1;
                    continue;
                }
                status |= convert(cd, fileno(infile), infilename);
                fclose(infile);
            }
        }
        verov_close(cd);
    }

    exit_after_output(status);
}
