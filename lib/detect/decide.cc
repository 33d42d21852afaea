// The decision procedure of decide.h, and kestrel_detect.
#include "decide.h"

#include <cerrno>
#include <cstring>

#include "fit.h"
#include "kestrel.h"
#include "names.h"

namespace kestrel::detect {

namespace {

// ---------------------------------------------------------------------------
// 1. Byte-order marks, longest first where one begins another.

struct Mark {
    uint8_t bytes[4];
    uint8_t len;
    const char *name;
};

constexpr Mark kMarks[] = {
    {{0xEF, 0xBB, 0xBF, 0}, 3, "UTF-8"},       {{0xFF, 0xFE, 0x00, 0x00}, 4, "UTF-32LE"},
    {{0x00, 0x00, 0xFE, 0xFF}, 4, "UTF-32BE"}, {{0xFF, 0xFE, 0, 0}, 2, "UTF-16LE"},
    {{0xFE, 0xFF, 0, 0}, 2, "UTF-16BE"},
};

// How many of the first n bytes of s agree with m (up to its length).
size_t mark_agrees(const Mark &m, const uint8_t *s, size_t n) {
    size_t k = 0;
    while (k < m.len && k < n && s[k] == m.bytes[k]) k++;
    return k;
}

bool decide_mark(const Stretch &in, Decision &out) {
    if (!in.final)
        for (const Mark &m : kMarks)
            if (in.n < m.len && mark_agrees(m, in.s, in.n) == in.n) {
                out = {nullptr, Basis::kMore, 0};
                return true;
            }
    for (const Mark &m : kMarks)
        if (mark_agrees(m, in.s, in.n) == m.len) {
            out = {m.name, Basis::kMark, m.len};
            return true;
        }
    return false;
}

// ---------------------------------------------------------------------------
// 2. UTF-32 and UTF-16 without a mark.

// The patterns are judged on this much of the input at most.
constexpr size_t kPatternWindow = 64 * 1024;

// Code points that text hardly holds: controls other than tab, line feed,
// form feed and carriage return; private use; noncharacters; the planes
// nothing is assigned in.  Read in the wrong byte order, text turns up many.
bool implausible(uint32_t c) {
    if (c < 0x20) return c != 0x09 && c != 0x0A && c != 0x0C && c != 0x0D;
    if (c >= 0x7F && c <= 0x9F) return true;
    if (c >= 0xE000 && c <= 0xF8FF) return true;
    if (c >= 0xFDD0 && c <= 0xFDEF) return true;
    if ((c & 0xFFFE) == 0xFFFE) return true;
    return c >= 0x40000 && c < 0xE0000 ? true : c >= 0xF0000;
}

bool ascii_text(uint32_t c) { return (c >= 0x20 && c <= 0x7E) || c == 0x09 || c == 0x0A || c == 0x0D; }

struct Reading {
    bool valid;
    size_t chars, ascii, odd;  // odd: implausible code points
    size_t pairs;              // UTF-16 units of two printable ASCII bytes
};

uint32_t load(const uint8_t *p, int bytes, bool big) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; i++) v |= uint32_t(p[big ? bytes - 1 - i : i]) << (8 * i);
    return v;
}

Reading read_utf32(const uint8_t *s, size_t n, bool big) {
    Reading r{true, 0, 0, 0, 0};
    for (size_t i = 0; i + 4 <= n; i += 4) {
        uint32_t c = load(s + i, 4, big);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {false, 0, 0, 0, 0};
        r.chars++;
        r.ascii += ascii_text(c);
        r.odd += implausible(c);
    }
    return r;
}

Reading read_utf16(const uint8_t *s, size_t n, bool big) {
    Reading r{true, 0, 0, 0, 0};
    size_t units = n / 2;
    for (size_t i = 0; i < units; i++) {
        uint32_t c = load(s + 2 * i, 2, big);
        if (c >= 0xDC00 && c <= 0xDFFF) return {false, 0, 0, 0, 0};
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 == units) break;  // its other half comes later
            uint32_t low = load(s + 2 * (i + 1), 2, big);
            if (low < 0xDC00 || low > 0xDFFF) return {false, 0, 0, 0, 0};
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i++;
        }
        r.chars++;
        r.ascii += ascii_text(c);
        r.odd += implausible(c);
        r.pairs += c >= 0x2020 && c <= 0x7E7E && ascii_text(c >> 8) && ascii_text(c & 0xFF);
    }
    return r;
}

// Text in this form: valid, next to nothing implausible.
bool plausible(const Reading &r) { return r.valid && r.chars > 0 && r.odd * 50 <= r.chars; }

// UTF-16 must also show its ASCII characters (spaces, line ends, digits),
// two at least: a NUL or two in 8-bit text read as UTF-16 gives valid,
// plausible-looking code points (ideographs, mostly), but hardly any ASCII,
// and nearly all its units are two ASCII bytes; text in UTF-16 has a few
// such units (in ideographs and kana) but not nearly all.  Where every
// byte is ASCII text or NUL, as in ASCII with NULs, a quarter of the
// characters must be ASCII.
bool plausible_utf16(const Reading &r, bool ascii_bytes) {
    return plausible(r) && (r.ascii >= 2 || r.chars == 1) && r.ascii * 128 >= r.chars && r.pairs * 8 < r.chars * 7 &&
           (!ascii_bytes || r.ascii * 4 >= r.chars);
}

// Whether every byte of s[0..n) is NUL or ASCII text.
bool ascii_text_or_nul(const uint8_t *s, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (s[i] != 0 && !ascii_text(s[i])) return false;
    return true;
}

long score(const Reading &r) { return long(r.ascii) - 8 * long(r.odd); }

bool decide_zeros(const Stretch &in, Decision &out) {
    size_t n = in.n < kPatternWindow ? in.n : kPatternWindow;
    if (std::memchr(in.s, 0, n) == nullptr) return false;
    if (n < 4 && !in.final) {
        out = {nullptr, Basis::kMore, 0};
        return true;
    }
    Reading le32 = read_utf32(in.s, n, false), be32 = read_utf32(in.s, n, true);
    if (plausible(le32) || plausible(be32)) {
        bool big = !plausible(le32) || (plausible(be32) && score(be32) > score(le32));
        out = {big ? "UTF-32BE" : "UTF-32LE", Basis::kZeros, 0};
        return true;
    }
    Reading le16 = read_utf16(in.s, n, false), be16 = read_utf16(in.s, n, true);
    bool ascii_bytes = ascii_text_or_nul(in.s, n);
    bool le = plausible_utf16(le16, ascii_bytes), be = plausible_utf16(be16, ascii_bytes);
    if (le || be) {
        bool big = !le || (be && score(be16) > score(le16));
        out = {big ? "UTF-16BE" : "UTF-16LE", Basis::kZeros, 0};
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// 3. UTF-8.

// The length of the valid UTF-8 sequence at s[0..n), whose first byte is
// not ASCII; n when a valid one is cut off by the end; 0 when invalid.
size_t utf8_sequence(const uint8_t *s, size_t n) {
    uint8_t b = s[0];
    size_t len;
    uint8_t lo = 0x80, hi = 0xBF;  // the second byte's range
    if (b >= 0xC2 && b <= 0xDF)
        len = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else
        return 0;
    for (size_t k = 1; k < len; k++) {
        if (k == n) return n;
        uint8_t c = s[k];
        if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return 0;
    }
    return len;
}

// Whether s[0..n) is UTF-8 holding non-ASCII: valid (a character cut off by
// the end counts as valid), or so nearly that it is UTF-8 with errors in
// it: 16 valid sequences at least to each undecodable byte, 8 at least in
// all (8-bit text holds a valid sequence by chance now and then, never many
// to each byte that is not one).
bool utf8_with_non_ascii(const uint8_t *s, size_t n) {
    size_t valid = 0, invalid = 0;
    for (size_t i = 0; i < n;) {
        if (s[i] < 0x80) {
            i++;
            continue;
        }
        size_t len = utf8_sequence(s + i, n - i);
        if (len == 0) {
            invalid++;
            i++;
        } else {
            valid++;
            i += len;
        }
    }
    return valid > 0 && (invalid == 0 || (valid >= 8 && valid >= 16 * invalid));
}

// ---------------------------------------------------------------------------
// 4. The detector, checked against the bytes.

// The detector's answer for 8-bit or multibyte text, or null.  It stands
// when it decodes the bytes and reads nothing oddly (fit.h); otherwise the
// set of those near it that reads the fewest odd code points takes its
// place, if it reads clearly fewer (a third) or the answer cannot decode
// the bytes at all.
const char *ask_detector(Detector **d, const uint8_t *s, size_t n) {
    if (*d == nullptr) *d = detector_new();
    if (*d == nullptr) return nullptr;
    const DetectorName *e = detector_name(detector_guess(*d, s, n));
    if (e == nullptr) return nullptr;
    Fit named = fit(e->ours, s, n);
    if (named.decodes && named.odd == 0) return e->ours;
    const char *best = named.decodes ? e->ours : nullptr;
    Fit best_fit = named;
    for (const char *near : e->near) {
        if (near == nullptr) break;
        Fit f = fit(near, s, n);
        if (f.decodes && (best == nullptr || f.odd * 3 < best_fit.odd)) {
            best = near;
            best_fit = f;
        }
    }
    return best;
}

// The ISO-2022 forms, narrowest first, that could hold 7-bit text whose
// first escape sequence for a multibyte set (ESC $ ...) is at s[i].
const char *const *designated_forms(const uint8_t *s, size_t n, size_t i) {
    static const char *const kJp[] = {"ISO-2022-JP", "ISO-2022-JP-2", nullptr};
    static const char *const kJp2[] = {"ISO-2022-JP-2", nullptr};
    static const char *const kJp1[] = {"ISO-2022-JP-1", "ISO-2022-JP-2", nullptr};
    static const char *const kJp2004[] = {"ISO-2022-JP-2004", nullptr};
    static const char *const kKr[] = {"ISO-2022-KR", nullptr};
    static const char *const kCn[] = {"ISO-2022-CN", "ISO-2022-CN-EXT", nullptr};
    static const char *const kCnExt[] = {"ISO-2022-CN-EXT", nullptr};
    uint8_t c = i + 2 < n ? s[i + 2] : 0, d = i + 3 < n ? s[i + 3] : 0;
    if (c == '@' || c == 'B') return kJp;
    if (c == 'A') return kJp2;
    if (c == '(') return d == 'D' ? kJp1 : d == 'O' || d == 'P' || d == 'Q' ? kJp2004 : kJp;
    if (c == ')') return d == 'C' ? kKr : d == 'A' || d == 'G' ? kCn : d == 'E' ? kCnExt : nullptr;
    if (c == '*' || c == '+') return kCnExt;
    return nullptr;
}

// 7-bit text in an ISO-2022 form, by the escape sequences that designate
// its multibyte sets; or HZ, as the detector recognises it by its "~{".
const char *escaped_form(const uint8_t *s, size_t n, Detector **d) {
    for (size_t i = 0; i + 1 < n; i++) {
        if (s[i] == 0x1B && s[i + 1] == '$') {
            const char *const *forms = designated_forms(s, n, i);
            for (; forms != nullptr && *forms != nullptr; forms++)
                if (fit(*forms, s, n).decodes) return *forms;
            return nullptr;
        }
    }
    for (size_t i = 0; i + 1 < n; i++)
        if (s[i] == '~' && s[i + 1] == '{') {
            const char *name = ask_detector(d, s, n);
            return name != nullptr && std::strcmp(name, "HZ") == 0 ? name : nullptr;
        }
    return nullptr;
}

bool all_ascii(const uint8_t *s, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (s[i] >= 0x80) return false;
    return true;
}

}  // namespace

Decision decide(const Stretch &in, Detector **d) {
    Decision out{nullptr, Basis::kUndecided, 0};
    if (in.n == 0) return out;
    if (in.at_start && (decide_mark(in, out) || decide_zeros(in, out))) return out;
    if (all_ascii(in.s, in.n)) {
        if (const char *name = escaped_form(in.s, in.n, d)) out = {name, Basis::kEscapes, 0};
        return out;
    }
    if (utf8_with_non_ascii(in.s, in.n)) return {"UTF-8", Basis::kUtf8, 0};
    if (const char *name = ask_detector(d, in.s, in.n); name != nullptr && std::strcmp(name, "ASCII") != 0)
        return {name, Basis::kDetector, 0};
    return {"CP1252", Basis::kFallback, 0};
}

}  // namespace kestrel::detect

using namespace kestrel::detect;

extern "C" KESTREL_API const char *kestrel_detect(const char *buf, size_t len, size_t *marklen) {
    if (buf == nullptr && len > 0) {
        errno = EINVAL;
        return nullptr;
    }
    Detector *d = nullptr;
    Decision r = decide({reinterpret_cast<const uint8_t *>(buf), len, true, true}, &d);
    detector_free(d);
    if (marklen != nullptr) *marklen = r.mark;
    return r.name != nullptr ? r.name : "ASCII";
}
