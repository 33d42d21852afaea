/* kestrel: character encoding conversion.
 *
 * The interface follows the POSIX open/convert/close model:
 *
 *   verov_t cd = verov_open("UTF-8", "ISO-8859-1");
 *   size_t n = verov(cd, &in, &inleft, &out, &outleft);
 *   verov_close(cd);
 *
 * plus a few extensions: control requests on a descriptor (kestrelctl),
 * per-character hooks, fallbacks for unconvertible input, a listing of the
 * supported encodings, canonical names and a version word.
 *
 * Everything here is callable from C and C++.  No function of the library
 * prints, exits or throws; failures are reported by return value and errno.
 * Descriptors are independent: several threads may convert at once as long
 * as each uses its own descriptors.
 */
#ifndef KESTREL_H
#define KESTREL_H

#include <stddef.h>
#include <wchar.h>

#if defined(KESTREL_BUILDING) && defined(__GNUC__)
#define KESTREL_API __attribute__((visibility("default")))
#else
#define KESTREL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version: major << 8 | minor. */
extern KESTREL_API int _kestrel_version;
#define _KESTREL_VERSION 0x0100

/* A conversion descriptor. */
typedef void *verov_t;

/* Opens a descriptor converting from FROMCODE to TOCODE.  Names match
 * case-insensitively, and hyphens, underscores, dots and spaces in them are
 * ignored ("utf8" is "UTF-8").  Besides the encodings that kestrellist
 * reports, two names stand for the process's own forms:
 *   "char"    the multibyte encoding of the current LC_CTYPE locale
 *             (ASCII in the C locale), looked up at open time;
 *   "wchar_t" the wide form: one code point per wchar_t, native order.
 * TOCODE may end in "//IGNORE", which switches discarding on from the start
 * (as KESTREL_SET_DISCARD does).
 * Returns (verov_t)(-1) with errno EINVAL when either name is unsupported. */
extern KESTREL_API verov_t verov_open(const char *tocode, const char *fromcode);

/* Converts as much of *INBUF as fits into *OUTBUF.
 *
 * On every return *inbuf and *inbytesleft have advanced past exactly the
 * input that was dealt with, and *outbuf and *outbytesleft past exactly the
 * output that was written.  Output never holds part of a character.
 *
 * Result: the number of irreversible conversions made (substitutions by a
 * fallback and characters dropped by discarding), or (size_t)(-1) with errno:
 *   EILSEQ  the input at *inbuf cannot be converted (undecodable bytes, or a
 *           character the target cannot encode); everything before it has
 *           been converted and written;
 *   EINVAL  the input ends inside a character or an escape sequence; those
 *           last bytes are left unconsumed;
 *   E2BIG   the output of the next character does not fit.
 *
 * verov(cd, NULL, NULL, NULL, NULL) returns cd to its initial state.
 * verov(cd, NULL, NULL, &outbuf, &outbytesleft) writes what returning to the
 * initial state needs (a final escape sequence, a held-back character) and
 * then returns to it; E2BIG when that does not fit.  In this form EINVAL
 * means that the input seen so far ended inside a character whose bytes the
 * decoder had already taken (only stateful decoders such as UTF-7 do so). */
extern KESTREL_API size_t verov(verov_t cd, const char **inbuf, size_t *inbytesleft, char **outbuf,
                                size_t *outbytesleft);

/* Frees a descriptor.  Returns 0, or -1 with errno EBADF for (verov_t)(-1). */
extern KESTREL_API int verov_close(verov_t cd);

/* Control requests:
 *   KESTREL_SET_DISCARD    argp -> int: nonzero drops unconvertible input
 *                          from then on, across resets too; 0 stops that.
 *   KESTREL_SET_HOOKS      argp -> struct verov_hooks, or NULL to remove.
 *   KESTREL_SET_FALLBACKS  argp -> struct verov_fallbacks, or NULL to remove.
 *   KESTREL_GET_DISCARD    argp -> int: receives 1 when discarding, else 0.
 *   KESTREL_SET_NO_BOM     argp -> int: nonzero suppresses the byte-order mark
 *                          (or signature) that UTF-16, UTF-32 and UTF-8-SIG
 *                          output begins with.
 *   KESTREL_SET_SPAN_HOOKS argp -> struct verov_span_hooks, or NULL to remove.
 *   KESTREL_SET_UTF8_SPAN_HOOKS
 *                          argp -> struct verov_utf8_span_hooks, or NULL to
 *                          remove.
 *   KESTREL_SET_INVALID_RUNS
 *                          argp -> int: nonzero lets mb_to_uc_fallback and
 *                          mb_to_wc_fallback receive several undecodable
 *                          sequences that follow one another in one call
 *                          (for fallbacks that replace each byte on its
 *                          own, which then run less often); 0, the
 *                          default, hands them one sequence per call. */
#define KESTREL_SET_DISCARD 4
#define KESTREL_SET_HOOKS 5
#define KESTREL_SET_FALLBACKS 6
#define KESTREL_GET_DISCARD 7
#define KESTREL_SET_NO_BOM 8
#define KESTREL_SET_SPAN_HOOKS 9
#define KESTREL_SET_UTF8_SPAN_HOOKS 10
#define KESTREL_SET_INVALID_RUNS 11

/* Performs REQUEST on CD.  Returns 0, or -1 with errno EINVAL for an unknown
 * request or a bad argument.  The records given to SET_HOOKS,
 * SET_SPAN_HOOKS, SET_UTF8_SPAN_HOOKS and SET_FALLBACKS are copied. */
extern KESTREL_API int kestrelctl(verov_t cd, int request, void *argp);

/* Character hooks.
 *
 * uc_hook runs exactly once for every character decoded from the input, in
 * input order, as soon as that character has been dealt with: written,
 * replaced by a fallback or dropped.  It never runs for a character at which
 * verov returns EILSEQ or E2BIG, so a caller that counts positions in the
 * hook stands at the failing character when verov returns.  Undecodable
 * bytes are not characters: no hook runs for them, nor for the characters
 * that a fallback writes in their place.  A code that decodes to two code
 * points runs the hook for each.
 * wc_hook, when set, runs beside uc_hook for the same characters, as
 * wchar_t, in conversions whose source or target is "wchar_t". */
typedef void (*verov_unicode_char_hook)(unsigned int uc, void *data);
typedef void (*verov_wide_char_hook)(wchar_t wc, void *data);

struct verov_hooks {
    verov_unicode_char_hook uc_hook;
    verov_wide_char_hook wc_hook;
    void *data;
};
typedef struct verov_hooks verov_hooks;

/* Span hooks: the characters that uc_hook would see, handed over in runs,
 * for callers that count (positions, statistics) and would otherwise pay a
 * call per character.  Once installed with a non-null uc_span they replace
 * uc_hook and wc_hook.  Every character is handed over exactly once, in
 * input order, under the same rules as uc_hook (once it has been dealt
 * with; never the one at which verov fails), and before verov returns,
 * though not always before a fallback that runs for later input in the
 * same call (uc_hook always runs before it).  A
 * run of ASCII characters may come to ascii_span as its bytes; when
 * ascii_span is null, such runs go to uc_span like any others. */
typedef void (*verov_unicode_span_hook)(const unsigned int *ucs, size_t n, void *data);
typedef void (*verov_ascii_span_hook)(const char *s, size_t n, void *data);

struct verov_span_hooks {
    verov_unicode_span_hook uc_span;
    verov_ascii_span_hook ascii_span;
    void *data;
};
typedef struct verov_span_hooks verov_span_hooks;

/* A span hook for characters in UTF-8: while span hooks are installed on a
 * descriptor that decodes or encodes UTF-8, runs of its characters may come
 * to utf8_span as UTF-8 bytes (whole, valid characters: those read from the
 * input when it decodes UTF-8, else those written to the output) instead
 * of to uc_span or ascii_span, so that the library need not hand them over
 * as code points.  The same rules hold as for uc_span: every character
 * once, in input order, once it has been dealt with, never the one at
 * which verov fails, before verov returns.  Without span hooks it has no
 * effect. */
typedef void (*verov_utf8_span_hook)(const char *s, size_t n, void *data);

struct verov_utf8_span_hooks {
    verov_utf8_span_hook utf8_span;
    void *data;
};
typedef struct verov_utf8_span_hooks verov_utf8_span_hooks;

/* Fallbacks.
 *
 * A fallback replaces input that cannot be converted.  It hands its
 * replacement over through WRITE_REPLACEMENT, any number of times with any
 * count (0 included), passing CALLBACK_ARG back unchanged; the replacement
 * takes the place of the offending input and conversion goes on.  When the
 * replacement does not fit into the output, verov returns E2BIG with the
 * offending input unconsumed, and the fallback runs again on the next call.
 * Fallbacks may call verov on other descriptors.
 *
 * Which one runs:
 *   mb_to_uc_fallback  undecodable input bytes (the invalid sequence as the
 *                      decoder delimits it, or a run of such sequences
 *                      after KESTREL_SET_INVALID_RUNS; each counts as an
 *                      irreversible conversion) when the target is not
 *                      "wchar_t";
 *                      the replacement is code points, which are then
 *                      encoded for the target;
 *   mb_to_wc_fallback  the same when the target is "wchar_t"; the
 *                      replacement is wchar_t units;
 *   uc_to_mb_fallback  a code point that the target cannot encode, when the
 *                      source is not "wchar_t"; the replacement is target
 *                      bytes, written in the target's initial shift state;
 *   wc_to_mb_fallback  a wide character that the target cannot encode, or
 *                      that is no valid character, when the source is
 *                      "wchar_t"; the replacement is target bytes.
 * A null member is never called; DATA is passed back to each. */
typedef void (*verov_unicode_mb_to_uc_fallback)(const char *inbuf, size_t inbufsize,
                                                void (*write_replacement)(const unsigned int *buf, size_t buflen,
                                                                          void *callback_arg),
                                                void *callback_arg, void *data);
typedef void (*verov_unicode_uc_to_mb_fallback)(unsigned int code,
                                                void (*write_replacement)(const char *buf, size_t buflen,
                                                                          void *callback_arg),
                                                void *callback_arg, void *data);
typedef void (*verov_wchar_mb_to_wc_fallback)(const char *inbuf, size_t inbufsize,
                                              void (*write_replacement)(const wchar_t *buf, size_t buflen,
                                                                        void *callback_arg),
                                              void *callback_arg, void *data);
typedef void (*verov_wchar_wc_to_mb_fallback)(wchar_t code,
                                              void (*write_replacement)(const char *buf, size_t buflen,
                                                                        void *callback_arg),
                                              void *callback_arg, void *data);

struct verov_fallbacks {
    verov_unicode_mb_to_uc_fallback mb_to_uc_fallback;
    verov_unicode_uc_to_mb_fallback uc_to_mb_fallback;
    verov_wchar_mb_to_wc_fallback mb_to_wc_fallback;
    verov_wchar_wc_to_mb_fallback wc_to_mb_fallback;
    void *data;
};
typedef struct verov_fallbacks verov_fallbacks;

/* Calls DO_ONE once per supported encoding with all its names, canonical
 * name first; stops early when DO_ONE returns nonzero. */
extern KESTREL_API void kestrellist(int (*do_one)(unsigned int namescount, const char *const *names, void *data),
                                    void *data);

/* Returns the canonical name of the encoding NAME stands for, or NAME
 * itself when it names no supported encoding; never NULL.  "char" gives the
 * canonical name of the locale's encoding. */
extern KESTREL_API const char *verov_canonicalize(const char *name);

#ifdef __cplusplus
}
#endif

#endif /* KESTREL_H */
