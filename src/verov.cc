// verov: converts text from one character encoding to another.
//
//   verov [-c] [-s] [-f fromcode] [-t tocode] [file ...]
//   verov -l
//
// main scans the command line, opens one conversion descriptor for the whole
// run and streams every input through it with convert; the exit status is 0
// only when every input was converted completely.
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "error.h"
#include "kestrel.h"
#include "progname.h"
#include "program-exit.h"
#include "safe-read.h"
#include "subst-format.h"
#include "uniwidth/cjk.h"
#include "uniwidth/position.h"
#include "uniwidth/width.h"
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
    program_exit(status);
}

[[noreturn]] void usage(int exitcode) {
    if (exitcode != 0) {
        fprintf(stderr, "%s\n%s\n", "Usage: verov [-c] [-s] [-f fromcode] [-t tocode] [file ...]", "or:    verov -l");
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
    program_exit(exitcode);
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
// Substitution fallbacks: unconvertible input is replaced by its template,
// formatted with the byte or character code and converted from the locale's
// encoding into the form the conversion wants back.

// The converted text of one value, kept for the next time that value comes:
// within a run a template formats a value always to the same text, and its
// descriptor starts every conversion in the initial state, so the converted
// bytes never change either.  Only texts that converted are kept; a failure
// ends the run anyway.  A slot is this header followed by the text; texts
// longer than a slot holds are made anew each time.
struct subst_cache_slot {
    unsigned int value;
    unsigned int stored;  // the text's length in bytes + 1; 0 while the slot is empty
};

// One way from a formatted template to converted text: the template, its
// text buffer (bound + 1 bytes), the descriptor from "char", the buffer
// that receives the converted text, and the texts already made, looked up
// by the value's low bits (cache_mask + 1 slots).
struct subst_path {
    const char *format;
    size_t format_size;  // the template's size bound
    char *text;
    verov_t cd;
    char *temp;
    size_t temp_size;
    const char *failure;  // the fatal message, "%s" the formatted text
    char *cache;          // cache_mask + 1 slots of slot_size bytes
    size_t slot_size;
    unsigned int cache_mask;
};

subst_path subst_mb_to_mb;  // byte template, to the target, onto stdout
subst_path subst_mb_to_uc;  // byte template, to UCS-4-INTERNAL
subst_path subst_mb_to_wc;  // byte template, to wchar_t
subst_path subst_wc_to_mb;  // wide-character template, to the target
subst_path subst_uc_to_mb;  // Unicode template, to the target

// Formats VALUE with the path's template and converts it; returns the
// number of bytes of converted text at the start of the path's temp buffer,
// or -1 when the text cannot be converted.  The temp buffer starts at four
// times the bound and grows when a target needs more (a byte-order mark,
// UTF-7's shifts, escape sequences).
ptrdiff_t subst_convert(subst_path *p, unsigned int value) {
    snprintf(p->text, p->format_size + 1, p->format, value);
    for (;;) {
        const char *inptr = p->text;
        size_t inbytesleft = strlen(p->text);
        char *outptr = p->temp;
        size_t outbytesleft = p->temp_size;
        verov(p->cd, nullptr, nullptr, nullptr, nullptr);
        size_t res = verov(p->cd, &inptr, &inbytesleft, &outptr, &outbytesleft);
        if (res != size_t(-1)) res = verov(p->cd, nullptr, nullptr, &outptr, &outbytesleft);
        if (res != size_t(-1)) return ptrdiff_t(p->temp_size - outbytesleft);
        if (errno != E2BIG) return -1;
        size_t size = p->temp_size < 16 ? 16 : 2 * p->temp_size;
        if (size < p->temp_size) xalloc_die();
        free(p->temp);
        p->temp = static_cast<char *>(xmalloc(size));
        p->temp_size = size;
    }
}

// The converted text of VALUE: from the path's cache, or made by
// subst_convert and kept there.  Returns its start and sets *LENGTH, or
// returns null when it cannot be converted (the formatted text is then in
// the path's text buffer, for the message).
const char *subst_text(subst_path *p, unsigned int value, size_t *length) {
    char *at = p->cache + (value & p->cache_mask) * p->slot_size;
    subst_cache_slot *slot = reinterpret_cast<subst_cache_slot *>(at);
    if (slot->stored != 0 && slot->value == value) {
        *length = slot->stored - 1;
        return at + sizeof *slot;
    }
    ptrdiff_t n = subst_convert(p, value);
    if (n < 0) return nullptr;
    if (size_t(n) <= p->slot_size - sizeof *slot) {
        slot->value = value;
        slot->stored = unsigned(n) + 1;
        memcpy(at + sizeof *slot, p->temp, size_t(n));
    }
    *length = size_t(n);
    return p->temp;
}

// A substitution that fails inside a fallback ends the run, but the text
// that the library converted before it in the same call is still in the
// output buffer of convert.  So the fallback refuses with a replacement that
// cannot fit: the library then returns E2BIG with the offending input left
// and everything before it in the buffer, and convert writes that out before
// it reports the failure (subst_check_failure).
const subst_path *subst_failed;
size_t subst_output_room;  // the size of convert's output buffer
char *subst_refusal;       // subst_output_room + 1 units of 4 bytes
size_t subst_refusal_units;

void subst_refuse(const subst_path *p) {
    subst_failed = p;
    if (subst_refusal_units <= subst_output_room) {
        free(subst_refusal);
        subst_refusal_units = subst_output_room + 1;
        if (subst_refusal_units > SIZE_MAX / 4) xalloc_die();
        subst_refusal = static_cast<char *>(xmalloc(4 * subst_refusal_units));
        // as code points or wide characters: ones that every target encodes
        for (size_t i = 0; i < 4 * subst_refusal_units; i += 4) {
            unsigned int x = 'x';
            memcpy(subst_refusal + i, &x, 4);
        }
    }
}

void subst_check_failure() {
    if (subst_failed != nullptr) error(1, 0, subst_failed->failure, subst_failed->text);
}

// Converted text in 4-byte units (UCS-4-INTERNAL, wchar_t): its unit count.
size_t subst_units(size_t nbytes) {
    if (nbytes % 4 != 0) abort();
    return nbytes / 4;
}

void subst_mb_to_uc_fallback(const char *inbuf, size_t inbufsize,
                             void (*write_replacement)(const unsigned int *buf, size_t buflen, void *callback_arg),
                             void *callback_arg, void *data) {
    (void)data;
    for (size_t i = 0; i < inbufsize; i++) {
        size_t n;
        const char *text = subst_text(&subst_mb_to_uc, static_cast<unsigned char>(inbuf[i]), &n);
        if (text == nullptr) {
            subst_refuse(&subst_mb_to_uc);
            write_replacement(reinterpret_cast<const unsigned int *>(subst_refusal), subst_refusal_units, callback_arg);
            return;
        }
        write_replacement(reinterpret_cast<const unsigned int *>(text), subst_units(n), callback_arg);
    }
}

void subst_mb_to_wc_fallback(const char *inbuf, size_t inbufsize,
                             void (*write_replacement)(const wchar_t *buf, size_t buflen, void *callback_arg),
                             void *callback_arg, void *data) {
    (void)data;
    for (size_t i = 0; i < inbufsize; i++) {
        size_t n;
        const char *text = subst_text(&subst_mb_to_wc, static_cast<unsigned char>(inbuf[i]), &n);
        if (text == nullptr) {
            subst_refuse(&subst_mb_to_wc);
            write_replacement(reinterpret_cast<const wchar_t *>(subst_refusal), subst_refusal_units, callback_arg);
            return;
        }
        write_replacement(reinterpret_cast<const wchar_t *>(text), subst_units(n), callback_arg);
    }
}

void subst_uc_to_mb_fallback(unsigned int code,
                             void (*write_replacement)(const char *buf, size_t buflen, void *callback_arg),
                             void *callback_arg, void *data) {
    (void)data;
    size_t n;
    const char *text = subst_text(&subst_uc_to_mb, code, &n);
    if (text == nullptr) {
        subst_refuse(&subst_uc_to_mb);
        write_replacement(subst_refusal, subst_refusal_units, callback_arg);
        return;
    }
    write_replacement(text, n, callback_arg);
}

void subst_wc_to_mb_fallback(wchar_t code,
                             void (*write_replacement)(const char *buf, size_t buflen, void *callback_arg),
                             void *callback_arg, void *data) {
    (void)data;
    size_t n;
    const char *text = subst_text(&subst_wc_to_mb, static_cast<unsigned int>(code), &n);
    if (text == nullptr) {
        subst_refuse(&subst_wc_to_mb);
        write_replacement(subst_refusal, subst_refusal_units, callback_arg);
        return;
    }
    write_replacement(text, n, callback_arg);
}

// Whether anything has been written to standard output in this run: all
// inputs make one output, which begins with the target's byte-order mark
// once.
bool output_begun;

// The bytes of a character left incomplete at the end of an input, each
// substituted and written straight to standard output onto the output of
// CD.  Only a substitution that begins the output begins with the target's
// byte-order mark; CD then writes none after it.
void subst_mb_to_mb_fallback(verov_t cd, const char *inbuf, size_t inbufsize) {
    for (size_t i = 0; i < inbufsize; i++) {
        int no_bom = output_begun;
        kestrelctl(subst_mb_to_mb.cd, KESTREL_SET_NO_BOM, &no_bom);
        ptrdiff_t n = subst_convert(&subst_mb_to_mb, static_cast<unsigned char>(inbuf[i]));
        if (n < 0) error(1, 0, subst_mb_to_mb.failure, subst_mb_to_mb.text);
        fwrite(subst_mb_to_mb.temp, 1, size_t(n), stdout);
        if (n > 0 && !output_begun) {
            int one = 1;
            kestrelctl(cd, KESTREL_SET_NO_BOM, &one);
            output_begun = true;
        }
    }
}

// Makes the text buffer of a template of size bound SIZE.
char *subst_text_buffer(size_t size) { return static_cast<char *>(xmalloc(size + 1)); }

// Opens the path from "char" to TOCODE for the template FORMAT (bound SIZE,
// sharing the text buffer TEXT) of the command-line option OPTION, keeping
// converted texts in CACHE_SLOTS slots of SLOT_SIZE bytes (a power of two;
// 0: none, for a path that only subst_convert uses).
void subst_open(subst_path *p, const char *option, const char *format, size_t size, char *text, const char *tocode,
                const char *failure, unsigned int cache_slots, size_t slot_size) {
    p->format = format;
    p->format_size = size;
    p->text = text;
    p->cd = verov_open(tocode, "char");
    // A path that cannot be opened could never convert a substitution.
    if (p->cd == reinterpret_cast<verov_t>(-1))
        error(1, 0, "%s: cannot convert from the locale's encoding %s to %s", option, nl_langinfo(CODESET), tocode);
    // The text goes into the middle of the output: no byte-order mark.
    int one = 1;
    kestrelctl(p->cd, KESTREL_SET_NO_BOM, &one);
    if (size > SIZE_MAX / 4) xalloc_die();
    p->temp_size = 4 * size;
    p->temp = static_cast<char *>(xmalloc(p->temp_size));
    p->failure = failure;
    if (cache_slots != 0) {
        // zeroed: every slot empty, and the pages of slots never used
        // never touched
        p->cache = static_cast<char *>(calloc(cache_slots, slot_size));
        if (p->cache == nullptr) xalloc_die();
        p->slot_size = slot_size;
        p->cache_mask = cache_slots - 1;
    }
}

// The caches: every byte value for the byte template, with texts of up to
// 56 bytes; for character codes as many as a text of one script needs, so
// that nearly every character of it is converted once (a slot for each code
// of a stretch of 16384, with texts of up to 24 bytes; 512 KiB, of which a
// text touches what its characters need).
enum {
    subst_byte_cache_slots = 256,
    subst_byte_slot_size = 64,
    subst_code_cache_slots = 16384,
    subst_code_slot_size = 32
};

// Makes the substitution buffers and descriptors and, unless -c was given,
// installs the fallbacks on CD.
void subst_setup(verov_t cd, const char *tocode, verov_fallbacks *fallbacks) {
    char *byte_text = nullptr;
    if (ilseq_byte_subst != nullptr) {
        byte_text = subst_text_buffer(ilseq_byte_subst_size);
        subst_open(&subst_mb_to_mb, "--byte-subst", ilseq_byte_subst, ilseq_byte_subst_size, byte_text, tocode,
                   "cannot convert byte substitution to target encoding: %s", 0, 0);
    }
    if (discard_unconvertible != 0) return;
    char *wchar_text = nullptr;
    char *unicode_text = nullptr;
    if (ilseq_wchar_subst != nullptr) wchar_text = subst_text_buffer(ilseq_wchar_subst_size);
    if (ilseq_unicode_subst != nullptr) unicode_text = subst_text_buffer(ilseq_unicode_subst_size);
    if (ilseq_byte_subst != nullptr) {
        subst_open(&subst_mb_to_uc, "--byte-subst", ilseq_byte_subst, ilseq_byte_subst_size, byte_text,
                   "UCS-4-INTERNAL", "cannot convert byte substitution to Unicode: %s", subst_byte_cache_slots,
                   subst_byte_slot_size);
        subst_open(&subst_mb_to_wc, "--byte-subst", ilseq_byte_subst, ilseq_byte_subst_size, byte_text, "wchar_t",
                   "cannot convert byte substitution to wide string: %s", subst_byte_cache_slots, subst_byte_slot_size);
    }
    if (ilseq_wchar_subst != nullptr)
        subst_open(&subst_wc_to_mb, "--widechar-subst", ilseq_wchar_subst, ilseq_wchar_subst_size, wchar_text, tocode,
                   "cannot convert widechar substitution to target encoding: %s", subst_code_cache_slots,
                   subst_code_slot_size);
    if (ilseq_unicode_subst != nullptr)
        subst_open(&subst_uc_to_mb, "--unicode-subst", ilseq_unicode_subst, ilseq_unicode_subst_size, unicode_text,
                   tocode, "cannot convert unicode substitution to target encoding: %s", subst_code_cache_slots,
                   subst_code_slot_size);
    fallbacks->mb_to_uc_fallback = ilseq_byte_subst != nullptr ? subst_mb_to_uc_fallback : nullptr;
    fallbacks->uc_to_mb_fallback = ilseq_unicode_subst != nullptr ? subst_uc_to_mb_fallback : nullptr;
    fallbacks->mb_to_wc_fallback = ilseq_byte_subst != nullptr ? subst_mb_to_wc_fallback : nullptr;
    fallbacks->wc_to_mb_fallback = ilseq_wchar_subst != nullptr ? subst_wc_to_mb_fallback : nullptr;
    fallbacks->data = nullptr;
    kestrelctl(cd, KESTREL_SET_FALLBACKS, fallbacks);
    // The byte fallbacks substitute each byte on its own: they may as well
    // get a run of them at once.
    int runs = 1;
    kestrelctl(cd, KESTREL_SET_INVALID_RUNS, &runs);
}

// ---------------------------------------------------------------------------
// The stream conversion loop.

// Position of the character being converted: line from 1, display column
// from 0.  Reset for every input.
unsigned int line;
unsigned int column;

// The canonical name of the encoding whose East Asian widths apply: the
// target's when it is a CJK encoding, otherwise the source's.
const char *cjkcode;

// The widths under cjkcode, for the span hooks.
width_cache widths;

// The characters of the last runs of UTF-8 after their last line feed,
// not yet in column: settle_column adds them before column is read or
// moved otherwise.
utf8_tail column_tail;

void settle_column() {
    if (column_tail.length != 0) settle_positions(column_tail, line, column, widths);
}

// The character hook: every character decoded from the input moves the
// position (see uniwidth/position.h).
void update_line_column(unsigned int uc, void *data) {
    (void)data;
    settle_column();
    advance_position(uc, line, column, cjkcode);
}

// The same for runs of characters, which the library hands over many at a
// time where it can: no call, load and store of the position per
// character, and the widths from a cache.
void update_line_column_span(const unsigned int *ucs, size_t n, void *data) {
    (void)data;
    settle_column();
    advance_positions(ucs, n, line, column, widths);
}

// A run of ASCII characters.
void update_line_column_ascii(const char *s, size_t n, void *data) {
    (void)data;
    settle_column();
    advance_positions_ascii(s, n, line, column);
}

// A run of characters as their UTF-8 bytes (of the input or the output).
void update_line_column_utf8(const char *s, size_t n, void *data) {
    (void)data;
    defer_positions_utf8(s, n, line, column, widths, column_tail);
}

// A conversion message starts on a line of its own.
void begin_conversion_message() {
    settle_column();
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
    subst_output_room = out->size;
}

// Writes what one verov call produced (OUTPTR is where it stopped).  False
// on a short write.  errno is kept for the caller's tests.
bool write_output(output_buffer *out, const char *outptr) {
    if (outptr == out->buf) return true;
    int saved_errno = errno;
    size_t n = size_t(outptr - out->buf);
    output_begun = true;
    if (fwrite(out->buf, 1, n, stdout) < n) return false;
    errno = saved_errno;
    return true;
}

// One flush call: writes the descriptor's pending output.  False on a short
// write; *RES is the result of verov, *PRODUCED whether it wrote anything.
bool flush_pending(verov_t cd, output_buffer *out, size_t *res, bool *produced) {
    char *outptr = out->buf;
    size_t outsize = out->size;
    *res = verov(cd, nullptr, nullptr, &outptr, &outsize);
    *produced = outptr != out->buf;
    return write_output(out, outptr);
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
failure_action conversion_failure(verov_t cd, int err, bool flushing, size_t insize, bool produced, output_buffer *out,
                                  const char *infilename, int *status) {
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
    size_t res;
    bool produced;
    subst_output_room = out.size;
    line = 1;
    column = 0;
    column_tail.length = 0;

    verov(cd, nullptr, nullptr, nullptr, nullptr);
    for (;;) {
        fflush(stdout);
        size_t inbufsize = safe_read(infile, inbuf + 4096, 4096);
        if (inbufsize == 0 || inbufsize == SAFE_READ_ERROR) {
            infile_error = inbufsize == 0 ? 0 : errno;
            if (inbufrest == 0) break;
            // The input ends inside a character.  What was converted before
            // it is completed first (a stateful target holds back its last
            // bits or shift), so that the substitutions, which go straight
            // to standard output, follow it in the initial state.
            do {
                if (!flush_pending(cd, &out, &res, &produced)) {
                    status = 1;
                    goto done;
                }
                if (res == size_t(-1) && errno == E2BIG && !produced) grow(&out);
            } while (res == size_t(-1) && errno == E2BIG);
            if (ilseq_byte_subst != nullptr) subst_mb_to_mb_fallback(cd, inbuf + 4096 - inbufrest, inbufrest);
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
            res = verov(cd, &inptr, &insize, &outptr, &outsize);
            if (!write_output(&out, outptr)) {
                status = 1;
                goto done;
            }
            subst_check_failure();
            if (res != size_t(-1)) continue;
            failure_action action =
                conversion_failure(cd, errno, false, insize, outptr != out.buf, &out, infilename, &status);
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
        if (!flush_pending(cd, &out, &res, &produced)) {
            status = 1;
            goto done;
        }
        if (res != size_t(-1)) break;
        if (conversion_failure(cd, errno, true, 0, produced, &out, infilename, &status) == STOP) goto done;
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
            error(1, 0, "%s argument: A format directive with a variable width is not allowed here.", param_name);
            break;
        case SUBST_FORMAT_VARIABLE_PRECISION:
            error(1, 0, "%s argument: A format directive with a variable precision is not allowed here.", param_name);
            break;
        case SUBST_FORMAT_SIZE:
            error(1, 0, "%s argument: A format directive with a size is not allowed here.", param_name);
            break;
        case SUBST_FORMAT_UNTERMINATED:
            error(1, 0, "%s argument: The string ends in the middle of a directive.", param_name);
            break;
        case SUBST_FORMAT_BAD_CHARACTER:
            error(1, 0, "%s argument: The character '%c' is not a valid conversion specifier.", param_name,
                  r.character);
            break;
        case SUBST_FORMAT_BAD_BYTE:
            error(1, 0,
                  "%s argument: The character that terminates the format directive is not a valid "
                  "conversion specifier.",
                  param_name);
            break;
        case SUBST_FORMAT_TOO_MANY_ARGUMENTS:
            error(1, 0, "%s argument: The format string consumes more than one argument: %u arguments.", param_name,
                  r.arguments);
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
int match_value_option(const char *arg, size_t len, const char *shortname, const char *name, size_t minlen) {
    size_t namelen = strlen(name);  // with the "="
    if (shortname != nullptr && strcmp(arg, shortname) == 0) return 1;
    if (len >= minlen && len < namelen && is_prefix(arg, len, name)) return 1;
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
        // The output of one block, often written by several verov calls,
        // goes out in one write at the flush before the next read.
        static char stdout_buffer[1 << 16];
        setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);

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
        cjkcode = verov_canonicalize(tocode);
        if (!is_cjk_encoding(cjkcode)) cjkcode = verov_canonicalize(fromcode);
        widths.reset(cjkcode);
        verov_fallbacks fallbacks = {};
        subst_setup(cd, tocode, &fallbacks);
        verov_hooks hooks = {update_line_column, nullptr, nullptr};
        kestrelctl(cd, KESTREL_SET_HOOKS, &hooks);
        // Where the library takes them, span hooks do the same work faster.
        verov_span_hooks span_hooks = {update_line_column_span, update_line_column_ascii, nullptr};
        kestrelctl(cd, KESTREL_SET_SPAN_HOOKS, &span_hooks);
        verov_utf8_span_hooks utf8_span_hooks = {update_line_column_utf8, nullptr};
        kestrelctl(cd, KESTREL_SET_UTF8_SPAN_HOOKS, &utf8_span_hooks);
        // The inputs make one output: the reset at the start of each input
        // starts a new input, not a new output (one byte-order mark).
        int one = 1;
        kestrelctl(cd, KESTREL_SET_ONE_OUTPUT, &one);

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
