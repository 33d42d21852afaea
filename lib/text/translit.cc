// Transliteration: see translit.h.
#include "translit.h"

#include <cstring>

#include "../generated/translit_tables.h"

namespace kestrel::text {
namespace {

using namespace tables;

// Where c's approximations begin in kTranslitTexts, or null.
const uint16_t *entry_of(ucs4_t c) {
    if (c >= kTranslitLimit) return nullptr;
    uint16_t off = kTranslitStage2[uint32_t(kTranslitStage1[c >> kTranslitShift]) << kTranslitShift |
                                   (c & ((1u << kTranslitShift) - 1))];
    return off ? kTranslitTexts + off : nullptr;
}

// A text being built.
struct Text {
    ucs4_t s[kMaxReplacement];
    size_t n = 0;

    bool append(const ucs4_t *t, size_t k) {
        if (k > kMaxReplacement - n) return false;
        std::memcpy(s + n, t, k * sizeof *t);
        n += k;
        return true;
    }
};

struct Target {
    CanEncodeFn can;
    void *data;
    bool operator()(const ucs4_t *s, size_t n) const { return can(s, n, data); }
};

bool same(const ucs4_t *a, size_t na, const ucs4_t *b, size_t nb) {
    return na == nb && std::memcmp(a, b, na * sizeof *a) == 0;
}

// s[0..n) made to fit the target: canonically decomposed, each base kept
// (all must be encodable) with those of its marks that the target can
// encode composed with it, the others left out.  False when a base cannot be
// encoded, or an overlay mark.
bool fit(const ucs4_t *s, size_t n, const Target &target, Text &out) {
    ucs4_t d[kMaxReplacement];
    size_t nd = normalize(Form::kNfd, s, n, d, kMaxReplacement);
    if (nd == size_t(-1)) return false;
    out.n = 0;
    size_t i = 0;
    while (i < nd) {
        // One combining sequence: a starter and the marks after it (or
        // marks alone at the start).
        ucs4_t kept[kMaxReplacement];
        size_t nk = 0;
        if (!is_combining(d[i])) kept[nk++] = d[i++];
        ucs4_t composed[kMaxReplacement];
        size_t nc = nk;
        std::memcpy(composed, kept, nk * sizeof *kept);
        if (nk && !target(composed, nc)) return false;
        for (; i < nd && is_combining(d[i]); i++) {
            ucs4_t trial[kMaxReplacement];
            std::memcpy(trial, kept, nk * sizeof *kept);
            trial[nk] = d[i];
            size_t nt = compose(trial, nk + 1);
            if (target(trial, nt)) {
                kept[nk++] = d[i];
                std::memcpy(composed, trial, nt * sizeof *trial);
                nc = nt;
            } else if (combining_class(d[i]) == 1) {
                // An overlay (the solidus of "≠", "∉", "↚") is never left
                // out: without it the text would say the opposite.
                return false;
            }
        }
        if (!out.append(composed, nc)) return false;
    }
    return out.n == 0 || target(out.s, out.n);
}

// An approximation of a base, with the marks that followed it.
bool try_text(const ucs4_t *t, size_t nt, const ucs4_t *marks, size_t nm, const Target &target, Text &out) {
    out.n = 0;
    if (!out.append(t, nt) || !out.append(marks, nm)) return false;
    if (out.n == 0 || target(out.s, out.n)) return true;
    ucs4_t tmp[kMaxReplacement];
    size_t n = out.n;
    std::memcpy(tmp, out.s, n * sizeof *tmp);
    return fit(tmp, n, target, out);
}

// The approximations of c (those tried ahead of the decomposition when
// `before`), each followed by the marks.
bool try_table(ucs4_t c, bool before, const ucs4_t *marks, size_t nm, const Target &target, Text &out) {
    const uint16_t *e = entry_of(c);
    if (!e) return false;
    size_t count = *e++;
    for (size_t k = 0; k < count; k++) {
        size_t len = *e & ~kTranslitBefore;
        bool b = (*e & kTranslitBefore) != 0;
        e++;
        if (b == before) {
            ucs4_t t[kMaxTranslitLength + 1];
            for (size_t j = 0; j < len; j++) t[j] = e[j];
            if (try_text(t, len, marks, nm, target, out)) return true;
        }
        e += len;
    }
    return false;
}

}  // namespace

size_t approximations(ucs4_t c, void (*each)(const ucs4_t *text, size_t n, bool before, void *data), void *data) {
    const uint16_t *e = entry_of(c);
    if (!e) return 0;
    size_t count = *e++;
    for (size_t k = 0; k < count; k++) {
        size_t len = *e & ~kTranslitBefore;
        bool before = (*e & kTranslitBefore) != 0;
        e++;
        ucs4_t t[kMaxTranslitLength + 1];
        for (size_t j = 0; j < len; j++) t[j] = e[j];
        each(t, len, before, data);
        e += len;
    }
    return count;
}

Transliteration transliterate(const ucs4_t *seq, size_t n, CanEncodeFn can, void *data, ucs4_t *out) {
    const Target target{can, data};
    if (n == 0) return {0, 0};
    // The combining sequence: seq[0] and the marks after it.
    size_t k = 1;
    while (k < n && k <= kMaxMarks && is_combining(seq[k])) k++;
    Text result;
    auto done = [&]() -> Transliteration {
        std::memcpy(out, result.s, result.n * sizeof *out);
        return {k, result.n};
    };

    // 1. The canonical composition.
    ucs4_t composed[kMaxReplacement];
    size_t nc = normalize(Form::kNfc, seq, k, composed, kMaxReplacement);
    if (nc != size_t(-1) && !same(composed, nc, seq, k) && target(composed, nc)) {
        result.append(composed, nc);
        return done();
    }
    ucs4_t decomposed[kMaxReplacement];
    size_t nd = normalize(Form::kNfd, seq, k, decomposed, kMaxReplacement);
    if (nc == size_t(-1) || nd == size_t(-1)) return {0, 0};
    // The bases to look up: the composed character, then the base of the
    // decomposition, each with the marks after it.
    const bool has_base = !is_combining(composed[0]);
    const ucs4_t *bases[2] = {composed, decomposed};
    const size_t lens[2] = {nc, nd};
    const size_t nbases = has_base ? (composed[0] == decomposed[0] ? 1 : 2) : 0;

    // 2. Approximations that read better than the decomposition.
    for (size_t b = 0; b < nbases; b++)
        if (try_table(bases[b][0], true, bases[b] + 1, lens[b] - 1, target, result)) return done();

    // 3. The canonical, then the compatibility decomposition, fitted.
    if (fit(decomposed, nd, target, result)) return done();
    ucs4_t compat[kMaxReplacement];
    size_t nk = normalize(Form::kNfkd, seq, k, compat, kMaxReplacement);
    if (nk != size_t(-1) && !same(compat, nk, decomposed, nd) && fit(compat, nk, target, result)) return done();

    // 4. The table.
    for (size_t b = 0; b < nbases; b++)
        if (try_table(bases[b][0], false, bases[b] + 1, lens[b] - 1, target, result)) return done();
    return {0, 0};
}

}  // namespace kestrel::text
