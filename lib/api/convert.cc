// kestrel_convert: a whole buffer in one call, into allocated memory, with
// the kind and byte offset of the first failure.
//
// Built only on the public interface.  verov reports undecodable bytes and
// unencodable characters alike as EILSEQ; to tell them apart, the
// conversion runs with a uc_to_mb (and wc_to_mb) fallback of its own
// wherever the caller gave none and discarding is off.  That fallback
// notes the character and hands over a replacement that cannot fit, so
// verov returns E2BIG with the character unconsumed; an EILSEQ can then
// only be undecodable input.  Once the character is known, the fallback is
// taken away and verov is called again, which stops at the same character
// with EILSEQ and returns the output to the initial shift state.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kestrel.h"

namespace {

constexpr unsigned int kKnownFlags = KESTREL_CONVERT_DISCARD | KESTREL_CONVERT_NO_BOM | KESTREL_CONVERT_TRANSLITERATE;
// Zero bytes after the output, so that it ends as a string of any unit.
constexpr size_t kTerminator = 4;

struct Conversion {
    verov_fallbacks user;  // the caller's fallbacks (members may be null)
    bool caught;           // the detecting fallback saw an unencodable character
    unsigned int code;
    int kind;
};

// The caller's fallbacks, with their own data.
void user_mb_to_uc(const char *in, size_t n, void (*write)(const unsigned int *, size_t, void *), void *arg,
                   void *data) {
    auto *c = static_cast<Conversion *>(data);
    c->user.mb_to_uc_fallback(in, n, write, arg, c->user.data);
}

void user_uc_to_mb(unsigned int code, void (*write)(const char *, size_t, void *), void *arg, void *data) {
    auto *c = static_cast<Conversion *>(data);
    c->user.uc_to_mb_fallback(code, write, arg, c->user.data);
}

void user_mb_to_wc(const char *in, size_t n, void (*write)(const wchar_t *, size_t, void *), void *arg, void *data) {
    auto *c = static_cast<Conversion *>(data);
    c->user.mb_to_wc_fallback(in, n, write, arg, c->user.data);
}

void user_wc_to_mb(wchar_t code, void (*write)(const char *, size_t, void *), void *arg, void *data) {
    auto *c = static_cast<Conversion *>(data);
    c->user.wc_to_mb_fallback(code, write, arg, c->user.data);
}

// A replacement that no output can hold.
void refuse(void (*write)(const char *, size_t, void *), void *arg) {
    static const char kNothing = 0;
    write(&kNothing, SIZE_MAX, arg);
}

void detect_uc(unsigned int code, void (*write)(const char *, size_t, void *), void *arg, void *data) {
    auto *c = static_cast<Conversion *>(data);
    c->caught = true;
    c->code = code;
    c->kind = KESTREL_FAILURE_UNENCODABLE;
    refuse(write, arg);
}

// From "wchar_t" the same fallback also gets units that are no character.
void detect_wc(wchar_t code, void (*write)(const char *, size_t, void *), void *arg, void *data) {
    auto *c = static_cast<Conversion *>(data);
    auto u = static_cast<unsigned int>(code);
    c->caught = true;
    c->code = u;
    c->kind = (u > 0x10FFFF || (u >= 0xD800 && u < 0xE000)) ? KESTREL_FAILURE_UNDECODABLE : KESTREL_FAILURE_UNENCODABLE;
    refuse(write, arg);
}

// The fallback record to install: the caller's, and the detectors where it
// has none (unless nothing is to fail).
verov_fallbacks fallbacks_for(Conversion *c, bool detect) {
    verov_fallbacks fb{};
    fb.mb_to_uc_fallback = c->user.mb_to_uc_fallback ? user_mb_to_uc : nullptr;
    fb.mb_to_wc_fallback = c->user.mb_to_wc_fallback ? user_mb_to_wc : nullptr;
    fb.uc_to_mb_fallback = c->user.uc_to_mb_fallback ? user_uc_to_mb : detect ? detect_uc : nullptr;
    fb.wc_to_mb_fallback = c->user.wc_to_mb_fallback ? user_wc_to_mb : detect ? detect_wc : nullptr;
    fb.data = c;
    return fb;
}

// The output buffer: `size` bytes written of `cap`, kTerminator more
// allocated.
struct Output {
    char *buf = nullptr;
    size_t cap = 0;
    size_t size = 0;

    bool reserve(size_t want) {
        if (want <= cap) return true;
        size_t next = cap < 64 ? 64 : cap;
        while (next < want) {
            if (next > (SIZE_MAX - kTerminator) / 2) return false;
            next *= 2;
        }
        char *p = static_cast<char *>(std::realloc(buf, next + kTerminator));
        if (!p) return false;
        buf = p;
        cap = next;
        return true;
    }
    bool grow() { return cap <= (SIZE_MAX - kTerminator) / 2 && reserve(cap * 2); }
};

// The result of one run of verov over the input (or of its flush, when
// `in` is null): 0, or the errno it ended with (E2BIG only for the
// detecting fallback; ENOMEM when the output could not grow).  The
// irreversible conversions are counted by the descriptor
// (KESTREL_GET_IRREVERSIBLE), since verov cannot return the count of a
// call that fails.
int drive(verov_t cd, const char **in, size_t *inleft, Output &out, Conversion &c) {
    for (;;) {
        char *op = out.buf + out.size;
        size_t room = out.cap - out.size;
        size_t r = verov(cd, in, inleft, &op, &room);
        int err = errno;
        out.size = size_t(op - out.buf);
        if (r != size_t(-1)) return 0;
        if (err != E2BIG || c.caught) return err;
        if (!out.grow()) return ENOMEM;
    }
}

bool is_wchar(const char *tocode) {
    const char *wc = kestrel_lookup("wchar_t");
    const char *to = kestrel_lookup(tocode);
    return to && wc && std::strcmp(to, wc) == 0;
}

// The replacement that the caller's fallback gives for the incomplete
// character at the end of the input, appended to the output (which is in
// the initial shift state).
struct Appender {
    Output *out;
    const char *tocode;
    unsigned int flags;
    Conversion *c;
    size_t *count;
    int err;
};

void append_units(const unsigned int *buf, size_t n, void *arg) {
    auto *a = static_cast<Appender *>(arg);
    if (a->err || n == 0) return;
    verov_t cd = verov_open(a->tocode, "UCS-4-INTERNAL");
    if (cd == reinterpret_cast<verov_t>(-1)) {
        a->err = errno;
        return;
    }
    // The mark, when due, comes first; output already written has it.
    int no_bom = (a->flags & KESTREL_CONVERT_NO_BOM) || a->out->size > 0;
    kestrelctl(cd, KESTREL_SET_NO_BOM, &no_bom);
    verov_fallbacks fb = fallbacks_for(a->c, true);
    kestrelctl(cd, KESTREL_SET_FALLBACKS, &fb);
    const char *ip = reinterpret_cast<const char *>(buf);
    size_t il = n * sizeof *buf;
    int err = drive(cd, &ip, &il, *a->out, *a->c);
    if (!err) err = drive(cd, nullptr, nullptr, *a->out, *a->c);
    size_t made = 0;
    kestrelctl(cd, KESTREL_GET_IRREVERSIBLE, &made);
    *a->count += made;
    verov_close(cd);
    a->err = err;
}

void append_wide(const wchar_t *buf, size_t n, void *arg) {
    auto *a = static_cast<Appender *>(arg);
    if (a->err || n == 0) return;
    if (n > (SIZE_MAX - a->out->size) / sizeof *buf || !a->out->reserve(a->out->size + n * sizeof *buf)) {
        a->err = ENOMEM;
        return;
    }
    std::memcpy(a->out->buf + a->out->size, buf, n * sizeof *buf);
    a->out->size += n * sizeof *buf;
}

// The flush, which returns the output to the initial state.  A decoder
// that holds characters back (ISCII) hands the last over only there, and
// the target may be unable to encode it: that is a failure at AT, the end
// of what was consumed.
int flush_or_fail(verov_t cd, Output &o, Conversion &c, kestrel_failure *failure, size_t at) {
    int err = drive(cd, nullptr, nullptr, o, c);
    if (err == E2BIG && c.caught) {
        failure->kind = c.kind;
        failure->offset = at;
        failure->code = c.code;
        c.caught = false;
        verov_fallbacks fb = fallbacks_for(&c, false);
        kestrelctl(cd, KESTREL_SET_FALLBACKS, &fb);
        drive(cd, nullptr, nullptr, o, c);  // EILSEQ, back in the initial shift state
        return EILSEQ;
    }
    return err;
}

size_t fail(int err) {
    errno = err;
    return size_t(-1);
}

}  // namespace

extern "C" KESTREL_API size_t kestrel_convert(const char *tocode, const char *fromcode, const char *in, size_t inlen,
                                              char **out, size_t *outlen, unsigned int flags,
                                              const struct verov_fallbacks *fallbacks,
                                              struct kestrel_failure *failure) {
    kestrel_failure ignored;
    if (!failure) failure = &ignored;
    *failure = kestrel_failure{KESTREL_FAILURE_NONE, 0, 0};
    if (out) *out = nullptr;
    if (outlen) *outlen = 0;
    if (!tocode || !fromcode || !out || !outlen || (!in && inlen) || (flags & ~kKnownFlags)) return fail(EINVAL);

    verov_t cd = verov_open(tocode, fromcode);
    if (cd == reinterpret_cast<verov_t>(-1)) return fail(errno);
    Conversion c{};
    if (fallbacks) c.user = *fallbacks;
    int on = 1;
    if (flags & KESTREL_CONVERT_DISCARD) kestrelctl(cd, KESTREL_SET_DISCARD, &on);
    if (flags & KESTREL_CONVERT_NO_BOM) kestrelctl(cd, KESTREL_SET_NO_BOM, &on);
    if (flags & KESTREL_CONVERT_TRANSLITERATE) {
        // Beside what TOCODE's suffixes ask for (a normalization form).
        int text = 0;
        kestrelctl(cd, KESTREL_GET_TEXT, &text);
        text |= KESTREL_TEXT_TRANSLIT;
        if (kestrelctl(cd, KESTREL_SET_TEXT, &text) != 0) {
            const int e = errno;
            verov_close(cd);
            return fail(e);
        }
    }
    int discard = 0;
    kestrelctl(cd, KESTREL_GET_DISCARD, &discard);  // also on for a TOCODE ending in //IGNORE
    verov_fallbacks fb = fallbacks_for(&c, !discard);
    kestrelctl(cd, KESTREL_SET_FALLBACKS, &fb);

    Output o;
    size_t count = 0;
    const char *base = in ? in : "";
    const char *ip = base;
    size_t il = inlen;
    int err = o.reserve(inlen <= SIZE_MAX / 3 ? inlen + inlen / 2 + 16 : inlen) ? 0 : ENOMEM;
    if (!err && il) err = drive(cd, &ip, &il, o, c);
    if (err == E2BIG && c.caught) {
        // An unencodable character at ip: stop there as verov does without
        // the detector, so that the output ends in the initial state.
        failure->kind = c.kind;
        failure->offset = size_t(ip - base);
        failure->code = c.code;
        c.caught = false;
        fb = fallbacks_for(&c, false);
        kestrelctl(cd, KESTREL_SET_FALLBACKS, &fb);
        err = drive(cd, &ip, &il, o, c);
        if (err == 0) err = EILSEQ;
    } else if (err == EILSEQ) {
        failure->kind = KESTREL_FAILURE_UNDECODABLE;
        failure->offset = size_t(ip - base);
    } else if (err == EINVAL) {
        // The input ends inside a character: replace it, drop it or fail,
        // after the output has returned to the initial state.
        size_t at = size_t(ip - base);
        err = flush_or_fail(cd, o, c, failure, at);
        bool to_wchar = is_wchar(tocode);
        bool replace = to_wchar ? c.user.mb_to_wc_fallback != nullptr : c.user.mb_to_uc_fallback != nullptr;
        if (!err && replace) {
            Appender a{&o, tocode, flags, &c, &count, 0};
            if (to_wchar)
                c.user.mb_to_wc_fallback(ip, il, append_wide, &a, c.user.data);
            else
                c.user.mb_to_uc_fallback(ip, il, append_units, &a, c.user.data);
            err = a.err;
            count++;
            if (err == E2BIG && c.caught) {
                failure->kind = c.kind;
                failure->offset = at;
                failure->code = c.code;
                err = EILSEQ;
            }
        } else if (!err && discard) {
            count++;
        } else if (!err || err == EINVAL) {
            failure->kind = KESTREL_FAILURE_INCOMPLETE;
            failure->offset = at;
            err = EINVAL;
        }
    } else if (!err) {
        err = flush_or_fail(cd, o, c, failure, inlen);
        if (err == EINVAL) {
            // A stateful decoder holds part of a character it has taken.
            failure->kind = KESTREL_FAILURE_INCOMPLETE;
            failure->offset = inlen;
        }
    }
    size_t made = 0;
    kestrelctl(cd, KESTREL_GET_IRREVERSIBLE, &made);
    count += made;
    verov_close(cd);

    if (err && err != EILSEQ && err != EINVAL) {
        // Memory ran out (or the replacement's conversion failed to open).
        std::free(o.buf);
        *failure = kestrel_failure{KESTREL_FAILURE_NONE, 0, 0};
        return fail(err);
    }
    std::memset(o.buf + o.size, 0, kTerminator);
    if (o.cap > 2 * o.size + 64) {
        if (char *p = static_cast<char *>(std::realloc(o.buf, o.size + kTerminator))) o.buf = p;
    }
    *out = o.buf;
    *outlen = o.size;
    return err ? fail(err) : count;
}
