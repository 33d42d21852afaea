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
#define _KESTREL_VERSION 0x0101

/* A conversion descriptor. */
typedef void *verov_t;

/* Opens a descriptor converting from FROMCODE to TOCODE.  Names match
 * case-insensitively, and hyphens, underscores, dots and spaces in them are
 * ignored ("utf8" is "UTF-8").  Besides the encodings that kestrellist
 * reports, two names stand for the process's own forms:
 *   "char"    the multibyte encoding of the current LC_CTYPE locale
 *             (ASCII in the C locale), looked up at open time;
 *   "wchar_t" the wide form: one code point per wchar_t, native order.
 * As FROMCODE, "AUTO" (or "DETECT") detects the encoding of the input: after
 * the open and every reset or flush, ASCII converts as ASCII and decides
 * nothing; the first call whose input can decide chooses an encoding as
 * kestrel_detect does and consumes its byte-order mark; from then on the
 * descriptor converts exactly as one opened with that encoding.  Input that
 * is only the beginning of a mark (or of the first four bytes of text with a
 * zero byte) is left unconsumed with EINVAL.  KESTREL_GET_DETECTED tells the
 * choice.
 * TOCODE may end in suffixes, in any order and case:
 *   "//IGNORE"    switches discarding on from the start (as
 *                 KESTREL_SET_DISCARD does);
 *   "//TRANSLIT"  transliteration (KESTREL_TEXT_TRANSLIT);
 *   "//NFC", "//NFD", "//NFKC", "//NFKD"
 *                 the output in that normalization form (KESTREL_TEXT_NFC
 *                 and the others; at most one of them).
 * ("ASCII//TRANSLIT//IGNORE", "latin1//nfc//translit".)
 * Returns (verov_t)(-1) with errno EINVAL when either name is unsupported
 * (or a suffix unknown, or two forms asked for), ENOMEM when memory ran out. */
extern KESTREL_API verov_t verov_open(const char *tocode, const char *fromcode);

/* Converts as much of *INBUF as fits into *OUTBUF.
 *
 * On every return *inbuf and *inbytesleft have advanced past exactly the
 * input that was dealt with, and *outbuf and *outbytesleft past exactly the
 * output that was written.  Output never holds part of a character.
 *
 * Result: the number of irreversible conversions made (substitutions by a
 * fallback, characters dropped by discarding and transliterations), or
 * (size_t)(-1) with errno:
 *   EILSEQ  the input at *inbuf cannot be converted (undecodable bytes, or a
 *           character the target cannot encode); everything before it has
 *           been converted and written;
 *   EINVAL  the input ends inside a character or an escape sequence; those
 *           last bytes are left unconsumed (under normalization or
 *           transliteration, characters before them may be held back:
 *           the flush call writes them, see KESTREL_SET_TEXT);
 *   E2BIG   the output of the next character does not fit;
 *   EINVAL  also: a buffer pointer without its count (INBYTESLEFT null with
 *           *INBUF set, OUTBYTESLEFT null with *OUTBUF set);
 *   EBADF   CD is NULL or (verov_t)(-1).
 *
 * verov(cd, NULL, NULL, NULL, NULL) returns cd to its initial state: a new
 * input and a new output, which begins with its byte-order mark again where
 * the target has one (see KESTREL_SET_ONE_OUTPUT).
 * verov(cd, NULL, NULL, &outbuf, &outbytesleft) writes what returning to the
 * initial state needs (a final escape sequence, a held-back character) and
 * then returns to it; E2BIG when that does not fit.  The output may go on
 * after it: a mark already written is not written again.  In this form
 * EINVAL means that the input seen so far ended inside a character whose
 * bytes the decoder had already taken (only stateful decoders such as UTF-7
 * do so). */
extern KESTREL_API size_t verov(verov_t cd, const char **inbuf, size_t *inbytesleft, char **outbuf,
                                size_t *outbytesleft);

/* Frees a descriptor.  Returns 0, or -1 with errno EBADF for (verov_t)(-1).
 * As with POSIX's iconv_close, using a descriptor after it has been closed
 * (closing it again included) is undefined: nothing can tell it from one
 * that a later verov_open made at the same address. */
extern KESTREL_API int verov_close(verov_t cd);

/* Control requests:
 *   KESTREL_SET_DISCARD    argp -> int: nonzero drops unconvertible input
 *                          from then on, across resets too; 0 stops that.
 *   KESTREL_SET_HOOKS      argp -> struct verov_hooks, or NULL to remove.
 *   KESTREL_SET_FALLBACKS  argp -> struct verov_fallbacks, or NULL to remove.
 *   KESTREL_GET_DISCARD    argp -> int: receives 1 when discarding, else 0.
 *   KESTREL_SET_NO_BOM     argp -> int: nonzero suppresses the byte-order mark
 *                          (or signature) that UTF-16, UTF-32 and UTF-8-SIG
 *                          output begins with, and ISO-2022-KR's
 *                          announcement, for text that goes into the middle
 *                          of an output.
 *   KESTREL_SET_ONE_OUTPUT argp -> int: nonzero makes resets start a new input
 *                          only: the encoder stays as it is, so that what
 *                          follows continues the same output (one byte-order
 *                          mark whatever the number of inputs; BOCU-1 going
 *                          on from its last character); 0, the default, makes
 *                          each reset start a new output too.
 *   KESTREL_SET_SPAN_HOOKS argp -> struct verov_span_hooks, or NULL to remove.
 *   KESTREL_SET_UTF8_SPAN_HOOKS
 *                          argp -> struct verov_utf8_span_hooks, or NULL to
 *                          remove.
 *   KESTREL_GET_DETECTED   argp -> const char *: receives the canonical name
 *                          of the encoding that an "AUTO" source has chosen,
 *                          or NULL while it is undecided; EINVAL for a
 *                          descriptor whose source is not AUTO (since 1.1).
 *   KESTREL_GET_IRREVERSIBLE
 *                          argp -> size_t: receives the number of
 *                          irreversible conversions since the descriptor was
 *                          opened, those of calls that failed (with E2BIG,
 *                          say, whose result verov cannot give) included
 *                          (since 1.1).
 *   KESTREL_SET_TEXT       argp -> int: what is done to the text on its way,
 *                          an OR of the KESTREL_TEXT_* bits below (at most one
 *                          form), 0 for nothing; as the target name's
 *                          suffixes ask.  EINVAL for other bits or two
 *                          forms; EBUSY while characters are held back under
 *                          a different setting (flush or reset first);
 *                          ENOMEM when the text stage (about 14 KB)
 *                          cannot be allocated.
 *   KESTREL_GET_TEXT       argp -> int: receives those bits.
 *   KESTREL_SET_INVALID_RUNS
 *                          argp -> int: nonzero lets mb_to_uc_fallback and
 *                          mb_to_wc_fallback receive several undecodable
 *                          sequences that follow one another in one call
 *                          (for fallbacks that replace each byte on its
 *                          own, which then run less often); 0, the
 *                          default, hands them one sequence per call (since 1.1).
 *
 * The text options:
 *   KESTREL_TEXT_TRANSLIT  a character the target cannot encode is replaced
 *                          by the closest text it can, the first of these
 *                          that it can encode entirely: the canonical
 *                          composition with the combining marks after it
 *                          (e U+0301 -> é); its decomposition without the
 *                          marks the target lacks (é -> e, ﬁ -> fi, ² -> 2);
 *                          an approximation from CLDR's Latin-ASCII,
 *                          Greek-Latin and Cyrillic-Latin transforms and a
 *                          short list of symbols (ß -> ss, “ -> ", € -> EUR,
 *                          ™ -> (TM)).  Otherwise it is unconvertible as
 *                          without the option (fallback, discarding or
 *                          EILSEQ).  Each replacement counts as one
 *                          irreversible conversion.
 *   KESTREL_TEXT_NFC, KESTREL_TEXT_NFD, KESTREL_TEXT_NFKC, KESTREL_TEXT_NFKD
 *                          the output is the input in that Unicode
 *                          normalization form (Unicode 15.0), in constant
 *                          memory: a combining mark run of more than 30 is
 *                          cut by U+034F as in the Stream-Safe Text Format.
 * Both hold characters back: normalization until the next character that
 * begins a segment, transliteration until the next one that is no
 * combining mark.  Held characters count as converted (*inbuf moves past
 * them) and are written by the flush call (verov(cd, NULL, NULL, &outbuf,
 * &outbytesleft)), before undecodable input that is replaced or reported,
 * and before every EILSEQ; an input that may end in the middle (EINVAL)
 * must be flushed when it really ends there.  The hooks run for each input
 * character once its text is written, in input order, so that positions
 * counted by them are the input's (for a few held characters they may have
 * run already: never twice, and for all by the flush); at EILSEQ for a
 * character held from an earlier call, *inbuf stands where this call's
 * input began and the hooks at that character. */
#define KESTREL_SET_DISCARD 4
#define KESTREL_SET_HOOKS 5
#define KESTREL_SET_FALLBACKS 6
#define KESTREL_GET_DISCARD 7
#define KESTREL_SET_NO_BOM 8
#define KESTREL_SET_SPAN_HOOKS 9
#define KESTREL_SET_UTF8_SPAN_HOOKS 10
#define KESTREL_SET_TEXT 11
#define KESTREL_GET_TEXT 12
#define KESTREL_GET_DETECTED 13
#define KESTREL_SET_ONE_OUTPUT 14
#define KESTREL_GET_IRREVERSIBLE 15
#define KESTREL_SET_INVALID_RUNS 16

#define KESTREL_TEXT_TRANSLIT 0x1
#define KESTREL_TEXT_NFC 0x2
#define KESTREL_TEXT_NFD 0x4
#define KESTREL_TEXT_NFKC 0x8
#define KESTREL_TEXT_NFKD 0x10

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
 * name first; stops early when DO_ONE returns nonzero.  A null DO_ONE: nothing
 * is done. */
extern KESTREL_API void kestrellist(int (*do_one)(unsigned int namescount, const char *const *names, void *data),
                                    void *data);

/* Returns the canonical name of the encoding NAME stands for, without the
 * suffixes NAME may have ("EUC-JP//TRANSLIT" gives "EUC-JP"), or NAME itself
 * when it names no supported encoding; never NULL.  "char" gives the
 * canonical name of the locale's encoding. */
extern KESTREL_API const char *verov_canonicalize(const char *name);

/* Guesses the encoding of the LEN bytes at BUF, taken as the start of a
 * text: a byte-order mark (UTF-8, UTF-32LE, UTF-32BE, UTF-16LE, UTF-16BE);
 * else UTF-32 or UTF-16 without a mark by the pattern of their zero bytes;
 * else UTF-8 when the bytes are valid UTF-8 holding non-ASCII (a character
 * cut off at the end counts as valid); else what the charset detector
 * (libuchardet, where the library was built with it and finds it at run
 * time) names, checked against the bytes and refined by them; else CP1252.
 * ASCII without zero bytes gives "ASCII", unless it holds an ISO-2022 or HZ
 * text that the detector recognises.
 * Returns the canonical name of the encoding (never one that cannot be
 * opened); when MARKLEN is not NULL, *MARKLEN receives the length of the
 * byte-order mark that begins BUF (0 when none), which the named encoding
 * does not expect: convert from BUF + *MARKLEN.  Returns NULL with errno
 * EINVAL when BUF is NULL and LEN is not 0.  Safe to call from several
 * threads at once; it allocates (the detector's state) while it runs. */
extern KESTREL_API const char *kestrel_detect(const char *buf, size_t len, size_t *marklen);

/* Names (since 1.1).
 *
 * kestrel_lookup returns the canonical name of the encoding NAME stands for
 * (matched as verov_open matches names; "char" gives the locale's encoding,
 * "wchar_t" gives "WCHAR_T"), or NULL when NAME names no supported
 * encoding.
 *
 * kestrel_aliases returns every name of that encoding, canonical name
 * first, as a NULL-terminated array, or NULL when NAME names none.
 *
 * The strings and arrays are the library's own and live as long as it is
 * loaded; they are never freed. */
extern KESTREL_API const char *kestrel_lookup(const char *name);
extern KESTREL_API const char *const *kestrel_aliases(const char *name);

/* Byte-order marks (since 1.1).
 *
 * kestrel_detect_bom looks at the first LEN bytes of BUF for the mark (or
 * signature) that begins text in a Unicode form: EF BB BF (UTF-8), FE FF
 * (UTF-16BE), FF FE (UTF-16LE), 00 00 FE FF (UTF-32BE), FF FE 00 00
 * (UTF-32LE, preferred over UTF-16LE), 84 31 95 33 (GB18030), 0E FE FF
 * (SCSU), FB EE 28 (BOCU-1) and "+/v8-" (UTF-7).  It returns the canonical
 * name of the encoding of the text after the mark and stores the mark's
 * length in *BOMLEN (when BOMLEN is not NULL); the caller skips that many
 * bytes and converts the rest from the name returned.  Without a mark it
 * returns NULL and stores 0.  A mark cut short by the end of BUF is no
 * mark: give at least four bytes where there are. */
extern KESTREL_API const char *kestrel_detect_bom(const char *buf, size_t len, size_t *bomlen);

/* Converting a whole buffer in one call (since 1.1).
 *
 * kestrel_convert converts the INLEN bytes at IN (which may hold NUL bytes)
 * from FROMCODE to TOCODE, as verov_open, verov and the final flush would,
 * into memory it allocates with malloc: on return *OUT points to the
 * output and *OUTLEN holds its length.  Four zero bytes follow the output
 * (not counted in *OUTLEN), so that it can be used as a string of any unit
 * size.  The caller frees *OUT with free.
 *
 * FLAGS, 0 or an OR of:
 *   KESTREL_CONVERT_DISCARD        drop input that cannot be converted (as
 *                                  KESTREL_SET_DISCARD), an incomplete
 *                                  character at the end of the input too;
 *   KESTREL_CONVERT_NO_BOM         no byte-order mark or signature at the
 *                                  start of the output (KESTREL_SET_NO_BOM);
 *   KESTREL_CONVERT_TRANSLITERATE  a character the target lacks is written
 *                                  as the closest text it has
 *                                  (KESTREL_TEXT_TRANSLIT), with the
 *                                  normalization form TOCODE may ask for.
 * FALLBACKS, when not NULL, is installed as by KESTREL_SET_FALLBACKS; an
 * incomplete character at the end of the input then goes to its
 * mb_to_uc_fallback (mb_to_wc_fallback when TOCODE is "wchar_t") like any
 * undecodable bytes.  Fallbacks take precedence over discarding.
 *
 * Result: the number of irreversible conversions (as verov counts them),
 * or (size_t)(-1) with errno:
 *   EILSEQ  input that cannot be converted: FAILURE says where and why;
 *   EINVAL  the input ends inside a character (FAILURE says where), or the
 *           conversion is not supported, a flag is unknown or an argument
 *           is NULL (FAILURE->kind is then KESTREL_FAILURE_NONE);
 *   ENOMEM  memory ran out.
 * After EILSEQ and an incomplete end, *OUT holds the output of everything
 * before the failure (complete, in the target's initial shift state) and
 * must be freed too; after any other failure *OUT is NULL and *OUTLEN 0.
 *
 * FAILURE, when not NULL, receives the first failure: its kind, the byte
 * offset in IN of the input that failed (the undecodable bytes, the
 * unencodable character, the start of the incomplete one; INLEN for an
 * incomplete character whose bytes a stateful decoder had taken already;
 * for an unencodable one that a decoder held back to the end, as ISCII
 * does, the end of the input it took) and, for an unencodable character,
 * its code point (as the
 * wchar_t value when FROMCODE is "wchar_t").  On success its kind is
 * KESTREL_FAILURE_NONE. */
#define KESTREL_CONVERT_DISCARD 0x1u
#define KESTREL_CONVERT_NO_BOM 0x2u
#define KESTREL_CONVERT_TRANSLITERATE 0x4u

enum kestrel_failure_kind {
    KESTREL_FAILURE_NONE = 0,
    KESTREL_FAILURE_UNDECODABLE = 1, /* bytes that are no character of FROMCODE */
    KESTREL_FAILURE_INCOMPLETE = 2,  /* the input ends inside a character */
    KESTREL_FAILURE_UNENCODABLE = 3  /* a character that TOCODE cannot encode */
};

struct kestrel_failure {
    int kind; /* an enum kestrel_failure_kind */
    size_t offset;
    unsigned int code;
};
typedef struct kestrel_failure kestrel_failure;

extern KESTREL_API size_t kestrel_convert(const char *tocode, const char *fromcode, const char *in, size_t inlen,
                                          char **out, size_t *outlen, unsigned int flags,
                                          const struct verov_fallbacks *fallbacks, struct kestrel_failure *failure);

#ifdef __cplusplus
}
#endif

#endif /* KESTREL_H */
