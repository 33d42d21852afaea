// Normalization: decomposition and composition of characters, and the
// streaming normalizer.  See normalize.h.
#include "normalize.h"

#include <cstring>

namespace kestrel::text {
namespace {

using namespace tables;

// Hangul syllables.
constexpr ucs4_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr uint32_t kLCount = 19, kVCount = 21, kTCount = 28;
constexpr uint32_t kNCount = kVCount * kTCount, kSCount = kLCount * kNCount;

size_t decompose_hangul(ucs4_t c, ucs4_t *out) {
    uint32_t s = c - kSBase;
    out[0] = kLBase + s / kNCount;
    out[1] = kVBase + (s % kNCount) / kTCount;
    if (s % kTCount == 0) return 2;
    out[2] = kTBase + s % kTCount;
    return 3;
}

// Runs of non-starters sorted by combining class, stably (insertion sort:
// the runs are short).
template <class T, class Ccc>
void sort_runs(T *s, size_t n, Ccc ccc) {
    for (size_t i = 1; i < n; i++) {
        unsigned c = ccc(s[i]);
        if (c == 0) continue;
        T x = s[i];
        size_t j = i;
        while (j > 0 && ccc(s[j - 1]) > c) {
            s[j] = s[j - 1];
            j--;
        }
        s[j] = x;
    }
}

// Canonical composition in place; returns the new length.  Get and Set
// reach the code point, Ccc the combining class of an element.
template <class T, class Ccc, class Get, class Set>
size_t compose_run(T *s, size_t n, Ccc ccc, Get get, Set set) {
    size_t k = 0;
    size_t starter = size_t(-1);
    for (size_t i = 0; i < n; i++) {
        T x = s[i];
        unsigned c = ccc(x);
        if (starter != size_t(-1)) {
            bool adjacent = k - 1 == starter;
            if (adjacent || (c != 0 && ccc(s[k - 1]) < c)) {
                ucs4_t p = compose_pair(get(s[starter]), get(x));
                if (p) {
                    set(s[starter], p);
                    continue;
                }
            }
        }
        if (c == 0) starter = k;
        s[k++] = x;
    }
    return k;
}

}  // namespace

size_t decompose(ucs4_t c, bool compat, ucs4_t *out) {
    if (c - kSBase < kSCount) return decompose_hangul(c, out);
    uint32_t a = properties(c) >> kAuxShift;
    if (a) {
        const Aux &x = kAux[a];
        size_t off = compat ? x.compatibility : x.canonical;
        size_t len = compat ? x.compatibility_length : x.canonical_length;
        if (len) {
            for (size_t i = 0; i < len; i++) out[i] = kPool[off + i];
            return len;
        }
    }
    out[0] = c;
    return 1;
}

ucs4_t compose_pair(ucs4_t a, ucs4_t b) {
    if (a - kLBase < kLCount)
        return b - kVBase < kVCount ? kSBase + ((a - kLBase) * kVCount + (b - kVBase)) * kTCount : 0;
    if (a - kSBase < kSCount) {
        if ((a - kSBase) % kTCount != 0 || b - kTBase - 1 >= kTCount - 1) return 0;
        return a + (b - kTBase);
    }
    uint32_t aux = properties(a) >> kAuxShift;
    if (!aux) return 0;
    uint32_t pairs = kAux[aux].pairs;
    const Pair *p = kPairs + (pairs >> 5);
    const Pair *end = p + (pairs & 31);
    for (; p < end; p++) {
        if (p->second == b) return p->composite;
        if (p->second > b) break;
    }
    return 0;
}

void canonical_order(ucs4_t *s, size_t n) {
    sort_runs(s, n, [](ucs4_t c) { return combining_class(c); });
}

size_t compose(ucs4_t *s, size_t n) {
    return compose_run(
        s, n, [](ucs4_t c) { return combining_class(c); }, [](ucs4_t c) { return c; },
        [](ucs4_t &c, ucs4_t v) { c = v; });
}

size_t normalize(Form f, const ucs4_t *in, size_t n, ucs4_t *out, size_t cap) {
    size_t k = 0;
    ucs4_t d[kMaxDecomposition];
    for (size_t i = 0; i < n; i++) {
        size_t nd = decompose(in[i], is_compatibility(f), d);
        if (nd > cap - k) return size_t(-1);
        std::memcpy(out + k, d, nd * sizeof *d);
        k += nd;
    }
    canonical_order(out, k);
    if (is_composing(f)) k = compose(out, k);
    return k;
}

// ---------------------------------------------------------------------------
// The streaming normalizer.

void Normalizer::init(Form f) {
    form_ = f;
    compat_ = is_compatibility(f);
    composing_ = is_composing(f);
    min_yes_ = kMinNoYes[unsigned(f)];
    yes_ = yes_bit(f);
    boundary_ = boundary_bit(f);
    reset();
}

void Normalizer::reset() {
    verbatim_ = false;
    composite_ = 0;
    nsrc_ = nbuf_ = run_ = 0;
    ncarried_ = carried_left_ = 0;
}

void Normalizer::retag(uint32_t tag) {
    for (uint32_t i = 0; i < nsrc_; i++) src_[i].tag = (tag & ~kTagJoin) | (src_[i].tag & kTagJoin);
}

void Normalizer::snapshot() {
    ncarried_ = carried_left_ = nsrc_;
    for (uint32_t i = 0; i < nsrc_; i++) {
        carried_[i] = src_[i];
        carried_end_[i] = UINT32_MAX;
    }
}

// A group that completes src_[0..nsrc) ended at output index out_end.
void Normalizer::note(size_t nsrc, size_t out_end) {
    if (!carried_left_) return;
    size_t k = nsrc < carried_left_ ? nsrc : carried_left_;
    size_t first = ncarried_ - carried_left_;
    for (size_t j = 0; j < k; j++) carried_end_[first + j] = uint32_t(out_end);
    carried_left_ -= uint32_t(k);
}

size_t Normalizer::carried_done(size_t written) const {
    size_t c = 0;
    while (c < ncarried_ && carried_end_[c] <= written) c++;
    return c;
}

struct Normalizer::Decomposed {
    ucs4_t uc[kMaxDecomposition];
    uint8_t ccc[kMaxDecomposition];
    size_t n;
    size_t lead;   // leading non-starters
    size_t trail;  // trailing non-starters
};

// The decomposition of c, whose table word is props, with the combining
// classes of its code points.
void Normalizer::decomposed(ucs4_t c, uint32_t props, bool compat, Decomposed &d) {
    if ((props >> kAuxShift) == 0 && c - kSBase >= kSCount) {
        // Most characters, marks included: no decomposition.
        unsigned ccc = props & 0xFF;
        d.uc[0] = c;
        d.ccc[0] = uint8_t(ccc);
        d.n = 1;
        d.lead = d.trail = ccc != 0;
        return;
    }
    d.n = decompose(c, compat, d.uc);
    for (size_t i = 0; i < d.n; i++) d.ccc[i] = uint8_t(combining_class(d.uc[i]));
    d.lead = 0;
    while (d.lead < d.n && d.ccc[d.lead]) d.lead++;
    d.trail = 0;
    while (d.trail < d.n && d.ccc[d.n - 1 - d.trail]) d.trail++;
}

// Appends c (the next input character), decomposed as d, to buf_ and
// counts its non-starters.
void Normalizer::push(const Char &c, const Decomposed &d) {
    for (size_t i = 0; i < d.n; i++) buf_[nbuf_ + i] = {d.uc[i], d.ccc[i], uint8_t(nsrc_), uint8_t(i == 0), 0};
    nbuf_ += uint32_t(d.n);
    src_[nsrc_++] = c;
    run_ = d.lead == d.n ? run_ + uint32_t(d.n) : uint32_t(d.trail);
}

void Normalizer::push(const Char &c, uint32_t props) {
    Decomposed d;
    decomposed(c.uc, props, compat_, d);
    push(c, d);
}

void Normalizer::start(const Char &c, uint32_t props) {
    nsrc_ = 0;
    nbuf_ = 0;
    run_ = 0;
    composite_ = 0;
    if (props & yes_) {
        verbatim_ = true;
        last_ccc_ = 0;
        plain_ = -1;
        src_[0] = c;
        nsrc_ = 1;
        return;
    }
    verbatim_ = false;
    push(c, props);
}

// The held segment, kept as its characters, decomposed into buf_.
void Normalizer::materialize() {
    verbatim_ = false;
    composite_ = 0;
    Char held[kSrc];
    uint32_t n = nsrc_;
    std::memcpy(held, src_, n * sizeof *held);
    nsrc_ = nbuf_ = run_ = 0;
    for (uint32_t j = 0; j < n; j++) push(held[j], properties(held[j].uc));
}

namespace {

// c has a decomposition in the form (its table word is props).
bool decomposes(ucs4_t c, uint32_t props, bool compat) {
    if (c - kSBase < kSCount) return true;
    uint32_t a = props >> kAuxShift;
    if (!a) return false;
    return (compat ? kAux[a].compatibility_length : kAux[a].canonical_length) != 0;
}

}  // namespace

// The common shapes of a segment, without the buffer: a starter the form
// leaves alone and marks in canonical order that it leaves alone too, kept
// as they are; in the composing forms, a starter without a decomposition and
// the marks (or Hangul jamo) it composes with, one after another, kept as the
// composite.  True when x (with table word props) extends the segment so.
bool Normalizer::extend(const Char &x, uint32_t props) {
    const unsigned ccc = props & 0xFF;
    if (nsrc_ >= kBuffer || (ccc != 0 && run_ + 1 > kMaxRun)) return false;
    if (plain_ < 0) plain_ = !decomposes(src_[0].uc, properties(src_[0].uc), compat_);
    if (composing_ && (props & kSecond)) {
        // Composes with the starter, or with the composite made of it.
        if (!plain_ || (composite_ == 0 && nsrc_ != 1) || (ccc != 0 && ccc < last_ccc_)) return false;
        ucs4_t p = compose_pair(composite_ ? composite_ : src_[0].uc, x.uc);
        if (!p || !(properties(p) & yes_)) return false;
        composite_ = p;
    } else {
        // A mark kept as it is.
        if (composite_ || ccc == 0 || ccc < last_ccc_ || (composing_ && !plain_) || decomposes(x.uc, props, compat_))
            return false;
    }
    src_[nsrc_++] = x;
    if (ccc) {
        last_ccc_ = uint8_t(ccc);
        run_++;
    }
    return true;
}

namespace {

using Entry = Normalizer::Entry;

size_t normalize_entries(Entry *e, size_t n, bool composing) {
    auto ccc = [](const Entry &x) { return unsigned(x.ccc); };
    sort_runs(e, n, ccc);
    if (!composing) return n;
    return compose_run(
        e, n, ccc, [](const Entry &x) { return x.uc; }, [](Entry &x, ucs4_t v) { x.uc = v; });
}

size_t write_group(const Entry *e, size_t m, uint32_t tag, bool joiner, Char *out) {
    tag &= ~kTagJoin;
    for (size_t i = 0; i < m; i++) out[i] = {e[i].uc, tag | kTagJoin};
    if (joiner) out[m++] = {Normalizer::kJoiner, tag};
    out[m - 1].tag = tag;
    return m;
}

}  // namespace

// Writes the whole held segment as a group (with a joiner after it when
// `joiner`), at output index at; holds nothing afterwards.
size_t Normalizer::emit(bool joiner, Char *out, size_t at) {
    size_t m;
    const uint32_t tag = src_[nsrc_ - 1].tag & ~kTagJoin;
    if (verbatim_) {
        if (composite_) {
            out[0] = {composite_, tag};
            m = 1;
        } else {
            m = nsrc_;
            for (size_t i = 0; i < m; i++) out[i] = {src_[i].uc, tag | kTagJoin};
            out[m - 1].tag = tag;
        }
        if (joiner) {
            out[m - 1].tag |= kTagJoin;
            out[m++] = {kJoiner, tag};
        }
    } else {
        size_t n = normalize_entries(buf_, nbuf_, composing_);
        m = write_group(buf_, n, tag, joiner, out);
    }
    note(nsrc_, at + m);
    verbatim_ = false;
    composite_ = 0;
    nsrc_ = nbuf_ = run_ = 0;
    return m;
}

// Writes what of the held segment is final: everything before its last
// starter that begins an input character and that nothing after it can
// combine with.  Returns the characters written (0: nothing is final).
size_t Normalizer::flush_part(Char *out, size_t at) {
    Entry tmp[kBuffer + kSlack];
    std::memcpy(tmp, buf_, nbuf_ * sizeof *tmp);
    size_t m = normalize_entries(tmp, nbuf_, composing_);
    size_t p = m;
    while (p-- > 0) {
        const Entry &e = tmp[p];
        if (e.ccc == 0 && e.lead && e.src > 0 && !(src_[e.src - 1].tag & kTagJoin)) break;
    }
    if (p == size_t(-1) || p == 0) return 0;
    uint32_t s = tmp[p].src;
    size_t j = 0;
    while (buf_[j].src != s) j++;
    size_t w = write_group(tmp, p, src_[s - 1].tag, false, out);
    note(s, at + w);
    for (size_t i = j; i < nbuf_; i++) {
        buf_[i - j] = buf_[i];
        buf_[i - j].src = uint8_t(buf_[i - j].src - s);
    }
    nbuf_ -= uint32_t(j);
    for (uint32_t i = s; i < nsrc_; i++) src_[i - s] = src_[i];
    nsrc_ -= s;
    return w;
}

// One input character the general way; k is the output written so far.
void Normalizer::step(const Char &x, Char *out, size_t &k) {
    uint32_t props = properties(x.uc);
    if (nsrc_ == 0) {
        start(x, props);
        return;
    }
    bool joined = (src_[nsrc_ - 1].tag & kTagJoin) != 0;
    if ((props & boundary_) && !joined) {
        k += emit(false, out + k, k);
        start(x, props);
        return;
    }
    // A character that may change what is held.
    if (verbatim_) {
        if (!joined && extend(x, props)) return;
        materialize();
    }
    Decomposed d;
    decomposed(x.uc, props, compat_, d);
    if (!joined) {
        bool cut = run_ + d.lead > kMaxRun;
        if (!cut && nbuf_ + d.n > kBuffer) {
            k += flush_part(out + k, k);
            cut = nbuf_ + d.n > kBuffer;
        }
        if (cut) {
            k += emit(true, out + k, k);
            start(x, props);
            return;
        }
    }
    push(x, d);
}

ucs4_t Normalizer::compose_cached(ucs4_t a, ucs4_t b) {
    Composed &e = composed_[((a * 0x9E3779B1u) ^ (b * 0x85EBCA77u)) >> (32 - kComposedBits)];
    if (e.first == a && e.second == b) return e.composite;
    e = {a, b, compose_pair(a, b)};
    return e.composite;
}

Normalizer::Fed Normalizer::feed(const Char *in, size_t n, Char *out, size_t cap) {
    snapshot();
    size_t i = 0, k = 0;
    while (i < n) {
        if (verbatim_ && nsrc_ == 1 && composite_ == 0 && carried_left_ == 0 && !(src_[0].tag & kTagJoin)) {
            // A starter that the form leaves alone is held; every further
            // one sends it out and is held in its place.
            Char held = src_[0];
            const uint32_t min = min_yes_, yes = yes_;
            const size_t i0 = i;
            while (i < n && k < cap) {
                ucs4_t c = in[i].uc;
                if (c >= min) {
                    const uint32_t props = properties(c);
                    if (!(props & yes)) {
                        // The commonest segment of decomposed text: the
                        // starter and one mark that compose into a
                        // character the form leaves alone, before a starter
                        // it leaves alone too.  The composite goes out.
                        if (!composing_ || !(props & kSecond) || i + 1 == n || (in[i].tag & kTagJoin)) break;
                        const ucs4_t next = in[i + 1].uc;
                        if (next >= min && !(properties(next) & yes)) break;
                        if (decomposes(held.uc, properties(held.uc), compat_)) break;
                        const ucs4_t p = compose_cached(held.uc, c);
                        if (!p || !(properties(p) & yes)) break;
                        out[k++] = {p, in[i].tag};
                        held = in[i + 1];
                        i += 2;
                        if (held.tag & kTagJoin) break;
                        continue;
                    }
                }
                out[k++] = held;
                held = in[i++];
                if (held.tag & kTagJoin) break;
            }
            if (i != i0) {
                src_[0] = held;
                plain_ = -1;
            }
            if (i == n) break;
        }
        // (Never between the halves of a pair: the second joins the
        // segment and writes nothing.)
        if (cap - k < kMaxGroup && !(i > 0 && (in[i - 1].tag & kTagJoin))) break;
        step(in[i], out, k);
        i++;
    }
    return {i, k};
}

size_t Normalizer::drain(Char *out, size_t cap) {
    snapshot();
    if (nsrc_ == 0) return 0;
    size_t need = verbatim_ ? (composite_ ? 1 : nsrc_) : nbuf_;
    if (need > cap) return kNoRoom;
    return emit(false, out, 0);
}

void Normalizer::rewind(size_t written) {
    size_t c = carried_done(written);
    verbatim_ = false;
    composite_ = 0;
    nsrc_ = nbuf_ = run_ = 0;
    for (size_t j = c; j < ncarried_; j++) {
        const Char &x = carried_[j];
        uint32_t props = properties(x.uc);
        if (nsrc_ == 0) {
            start(x, props);
            continue;
        }
        if (verbatim_) materialize();
        push(x, props);
    }
    carried_left_ = 0;
}

}  // namespace kestrel::text
