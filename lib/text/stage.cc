// The text stage: see stage.h.
#include "stage.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace kestrel::text {

// ---------------------------------------------------------------------------
// The Sequencer.

namespace {

// Taken into the combining sequence of the character before it.  Nothing
// below U+0300 is.
inline bool combines(ucs4_t c) { return c >= 0x300 && is_combining(c); }

}  // namespace

void Sequencer::reset() {
    n_ = marks_ = 0;
    ncarried_ = 0;
    carried_end_ = kNever;
}

void Sequencer::snapshot() {
    ncarried_ = n_;
    for (uint32_t i = 0; i < n_; i++) carried_[i] = held_[i];
    carried_end_ = kNever;
}

void Sequencer::retag(uint32_t tag) {
    constexpr uint32_t kKept = kTagJoin | kTagHooked;
    for (uint32_t i = 0; i < n_; i++) held_[i].tag = (tag & ~kKept) | (held_[i].tag & kKept);
}

// Writes the held sequence as a group at output index `at`.
size_t Sequencer::emit(Char *out, size_t at) {
    for (uint32_t i = 0; i < n_; i++) out[i] = {held_[i].uc, held_[i].tag | kTagJoin};
    out[n_ - 1].tag &= ~kTagJoin;
    // The carried characters are the front of the first group written.
    if (carried_end_ == kNever && ncarried_) {
        carried_start_ = at;
        carried_end_ = at + ncarried_;
    }
    size_t m = n_;
    n_ = marks_ = 0;
    return m;
}

Sequencer::Fed Sequencer::feed(const Char *in, size_t n, Char *out, size_t cap) {
    snapshot();
    size_t i = 0, k = 0;
    for (; i < n; i++) {
        if (n_ == 1 && !(held_[0].tag & kTagJoin) && (carried_end_ != kNever || !ncarried_)) {
            // One character held, the carried ones written: each that does
            // not combine sends it out and is held in its place.
            Char held = held_[0];
            const size_t i0 = i;
            while (i < n && k < cap && !combines(in[i].uc)) {
                out[k++] = held;
                held = in[i++];
                if (held.tag & kTagJoin) break;
            }
            if (i != i0) {
                held_[0] = held;
                marks_ = 0;
            }
            if (i == n) break;
        }
        const Char &c = in[i];
        const bool mark = combines(c.uc);
        if (n_ > 0 && !(held_[n_ - 1].tag & kTagJoin) && !(mark && marks_ < kMaxMarks)) {
            if (cap - k < n_) break;
            k += emit(out + k, k);
        }
        held_[n_++] = c;
        if (mark) marks_++;
    }
    return {i, k};
}

size_t Sequencer::drain(Char *out, size_t cap) {
    snapshot();
    if (n_ == 0) return 0;
    if (cap < n_) return Normalizer::kNoRoom;
    return emit(out, 0);
}

void Sequencer::rewind(size_t written) {
    n_ = marks_ = 0;
    for (size_t i = carried_done(written); i < ncarried_; i++) {
        held_[n_++] = carried_[i];
        if (combines(carried_[i].uc)) marks_++;
    }
}

void Sequencer::take(const Char *s, size_t n) {
    n_ = marks_ = 0;
    for (size_t i = 0; i < n; i++) {
        held_[n_++] = s[i];
        if (combines(s[i].uc)) marks_++;
    }
}

// ---------------------------------------------------------------------------
// The cache of transliterations.

void TranslitCache::clear() {
    for (Entry &e : entries_) e.used = false;
}

void TranslitCache::put(ucs4_t uc, ucs4_t mark, state_t es, const ucs4_t *text, size_t length, bool none) {
    if (!none && length > kText) return;
    Entry &e = entries_[slot(uc, mark)];
    e.uc = uc;
    e.mark = mark;
    e.es = es;
    e.used = true;
    e.length = none ? kNone : uint8_t(length);
    for (size_t i = 0; !none && i < length; i++) e.text[i] = text[i];
}

// ---------------------------------------------------------------------------
// Encoding groups.

namespace {

constexpr size_t kChunk = 512;                             // characters decoded per round, at most
constexpr size_t kMinItems = 2 * Normalizer::kMaxGroup;    // and at least
constexpr size_t kGroupRoom = kChunk;                      // output characters of a feed
constexpr size_t kMaxGroupLength = Normalizer::kMaxGroup;  // the longest group of either segmenter
constexpr size_t kShortRound = 16;                         // characters of a round behind the fused loop
static_assert(Sequencer::kMaxGroup <= kMaxGroupLength);
static_assert(kGroupRoom >= Normalizer::kMaxGroup);

uint32_t offset_of(const Char &c) { return c.tag & kItemOffsetMask; }

// Decoded items and the segmenters' characters are copied into each other:
// a code point and a tag whose join bit is the pair bit.
static_assert(sizeof(Item) == sizeof(Char) && offsetof(Item, uc) == offsetof(Char, uc) &&
              offsetof(Item, end) == offsetof(Char, tag) && kItemPair == kTagJoin);

// The encoder, asked whether it can encode a text from the state it stands
// in (transliterate's question): it encodes into scratch.
struct Probe {
    const Codec *to;
    const state_t *es;
};

bool can_encode(const ucs4_t *s, size_t n, void *data) {
    const auto *p = static_cast<const Probe *>(data);
    if (n > kMaxReplacement) return false;
    Item items[kMaxReplacement];
    for (size_t i = 0; i < n; i++) items[i] = {s[i], 0};
    // Room for any text of kMaxReplacement characters with its shifts.
    uint8_t scratch[kMaxReplacement * 16];
    uint8_t *o = scratch;
    state_t st = *p->es;
    int err;
    p->to->encode_chunk(*p->to, st, items, n, o, scratch + sizeof scratch, nullptr, err);
    return err == 0;
}

// The transliteration of the combining sequence seq[0..n) from the
// encoder's state *es (its length and what it replaces, 0: none), through
// the cache for a character alone or with one mark.
Transliteration transliterate_cached(TranslitCache &cache, const Codec &to, state_t *es, const ucs4_t *seq, size_t n,
                                     ucs4_t *text) {
    const bool cached = n == 1 || n == 2;
    const ucs4_t mark = n == 2 ? seq[1] : 0;
    if (cached) {
        if (const TranslitCache::Entry *e = cache.find(seq[0], mark, *es)) {
            if (e->length == TranslitCache::kNone) return {0, 0};
            for (size_t k = 0; k < e->length; k++) text[k] = e->text[k];
            return {n, e->length};
        }
    }
    Probe probe{&to, es};
    Transliteration t = transliterate(seq, n, can_encode, &probe, text);
    if (cached && (t.consumed == 0 || t.consumed == n)) cache.put(seq[0], mark, *es, text, t.length, t.consumed == 0);
    return t;
}

// The group g[0..m) that the target cannot encode as it is, from the state
// the encoder is in: its characters one by one, each encoded, or (under
// transliteration) its combining sequence replaced by the closest text the
// target has, or given to the engine's remedies.  Where one of those fails,
// nothing of the group is written.
// With `partial` (the group is the input characters as they are) a
// failure other than E2BIG keeps what was written before the character that
// fails, and `dealt` says how many characters that is.
Outcome remedy_group(const Host &h, TranslitCache *cache, bool partial, const Item *g, size_t m, uint8_t *&out,
                     uint8_t *end, size_t &count, size_t &dealt) {
    const Codec &to = *h.to;
    const state_t es0 = *h.es;
    uint8_t *const out0 = out;
    const size_t count0 = count;
    auto undo = [&](Outcome r) {
        *h.es = es0;
        out = out0;
        count = count0;
        return r;
    };
    if (cache && (m == 1 || (m == 2 && combines(g[1].uc)))) {
        // The group is one combining sequence of one or two characters, the
        // commonest: its transliteration is known (when it has one) without
        // looking for the character that fails.
        const ucs4_t mark = m == 2 ? g[1].uc : 0;
        const TranslitCache::Entry *e = cache->find(g[0].uc, mark, es0);
        if (e && e->length != TranslitCache::kNone) {
            Item items[TranslitCache::kText];
            for (size_t k = 0; k < e->length; k++) items[k] = {e->text[k], 0};
            int err;
            to.encode_chunk(to, *h.es, items, e->length, out, end, nullptr, err);
            if (err == 0) {
                count++;
                return Outcome::kDone;
            }
            undo(Outcome::kDone);
            if (err == kEncTooSmall) return Outcome::kTooBig;
        }
    }
    // Where each character's output began, and the encoder's state there.
    uint8_t *at_out[kMaxGroupLength];
    state_t at_es[kMaxGroupLength];
    size_t lo = 0;  // the characters before lo are dealt with for good
    size_t j = 0;
    while (j < m) {
        at_out[j] = out;
        at_es[j] = *h.es;
        Item one = {g[j].uc, 0};
        int e;
        to.encode_chunk(to, *h.es, &one, 1, out, end, nullptr, e);
        if (e == 0) {
            j++;
            continue;
        }
        if (e == kEncTooSmall) return undo(Outcome::kTooBig);
        if (cache) {
            // From the start of the combining sequence: a base the target
            // has may compose with the mark it lacks.
            size_t b = j;
            while (b > lo && combines(g[b].uc)) b--;
            // The sequence: g[b] and the marks after it (a character
            // alone when none follows).
            ucs4_t seq[kMaxGroupLength];
            size_t len = 1;
            seq[0] = g[b].uc;
            while (b + len < m && combines(g[b + len].uc)) seq[len] = g[b + len].uc, len++;
            *h.es = at_es[b];
            ucs4_t text[kMaxReplacement];
            Transliteration t = transliterate_cached(*cache, to, h.es, seq, len, text);
            if (t.consumed) {
                out = at_out[b];
                Item items[kMaxReplacement];
                for (size_t k = 0; k < t.length; k++) items[k] = {text[k], 0};
                to.encode_chunk(to, *h.es, items, t.length, out, end, nullptr, e);
                if (e == kEncTooSmall) return undo(Outcome::kTooBig);
                if (e != 0) return undo(Outcome::kIlseq);  // (can_encode said it could)
                count++;
                j = lo = b + t.consumed;
                continue;
            }
            *h.es = at_es[j];
        }
        Outcome r = h.unmapped(h.engine, g[j].uc, out, end, count);
        if (r == Outcome::kIlseq && partial) {
            dealt = j;
            return r;
        }
        if (r != Outcome::kDone) return undo(r);
        j = lo = j + 1;
    }
    return Outcome::kDone;
}

struct Written {
    size_t n;  // output characters written, at a group's end (or, partial, the failing one)
    Outcome r;
};

// The end of the group that begins at items[i].
size_t group_end(const Item *items, size_t i, size_t m) {
    while (i + 1 < m && (items[i].end & kItemPair)) i++;
    return i + 1;
}

// Encodes the groups g[0..m); `cache` is null unless transliterating.  The
// encoder's chunk loop writes characters and pairs (two items joined) whole;
// a longer group is written here, all of it or nothing.
Written write_groups(const Host &h, TranslitCache *cache, bool partial, const Char *g, size_t m, uint8_t *&out,
                     uint8_t *end, size_t &count) {
    const Codec &to = *h.to;
    // (The encoder reads the join bit only.)
    Item items[kGroupRoom];
    std::memcpy(items, g, m * sizeof *items);
    size_t i = 0;
    // The end of the run of short groups that i is in, found once for the
    // run (not again after each character that fails in it).
    size_t stop = 0;
    while (i < m) {
        size_t e = group_end(items, i, m);
        int err;
        if (e - i > 2) {
            const state_t es0 = *h.es;
            uint8_t *const out0 = out;
            Item one[kMaxGroupLength];
            for (size_t k = i; k < e; k++) one[k - i] = {items[k].uc, 0};
            to.encode_chunk(to, *h.es, one, e - i, out, end, nullptr, err);
            if (err) {
                *h.es = es0;
                out = out0;
            }
        } else {
            // Up to the next longer group.
            if (stop < e) {
                stop = e;
                for (size_t f; stop < m && (f = group_end(items, stop, m)) - stop <= 2;) stop = f;
            }
            i += to.encode_chunk(to, *h.es, items + i, stop - i, out, end, nullptr, err);
            if (!err) {
                i = stop;
                continue;
            }
            e = group_end(items, i, m);
        }
        if (!err) {
            i = e;
            continue;
        }
        if (err == kEncTooSmall) return {i, Outcome::kTooBig};
        size_t dealt = 0;
        Outcome r = remedy_group(h, cache, partial, items + i, e - i, out, end, count, dealt);
        if (r != Outcome::kDone) return {i + dealt, r};
        i = e;
    }
    return {m, Outcome::kDone};
}

// A remedy that failed: E2BIG, or EILSEQ after the return to the initial
// shift state (E2BIG where that does not fit).
bool fail(const Host &h, Outcome r, uint8_t *&out, uint8_t *end) {
    errno = r == Outcome::kTooBig || !h.reset_encoder(h.engine, out, end) ? E2BIG : EILSEQ;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// The stage.

bool valid_options(unsigned options) {
    constexpr unsigned kForms = KESTREL_TEXT_NFC | KESTREL_TEXT_NFD | KESTREL_TEXT_NFKC | KESTREL_TEXT_NFKD;
    if (options & ~(kForms | KESTREL_TEXT_TRANSLIT)) return false;
    unsigned forms = options & kForms;
    return (forms & (forms - 1)) == 0;
}

void Stage::init(unsigned options) {
    options_ = options;
    translit_ = options & KESTREL_TEXT_TRANSLIT;
    normalizing_ = true;
    if (options & KESTREL_TEXT_NFC)
        norm_.init(Form::kNfc);
    else if (options & KESTREL_TEXT_NFD)
        norm_.init(Form::kNfd);
    else if (options & KESTREL_TEXT_NFKC)
        norm_.init(Form::kNfkc);
    else if (options & KESTREL_TEXT_NFKD)
        norm_.init(Form::kNfkd);
    else
        normalizing_ = false;
    seq_.reset();
    cache_.clear();
}

void Stage::reset() {
    norm_.reset();
    seq_.reset();
}

// Writes the UTF-8 of c at p; returns its length.
size_t put_utf8(ucs4_t c, char *p) {
    if (c < 0x80) {
        p[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        p[0] = char(0xC0 | c >> 6);
        p[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        p[0] = char(0xE0 | c >> 12);
        p[1] = char(0x80 | (c >> 6 & 0x3F));
        p[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    p[0] = char(0xF0 | c >> 18);
    p[1] = char(0x80 | (c >> 12 & 0x3F));
    p[2] = char(0x80 | (c >> 6 & 0x3F));
    p[3] = char(0x80 | (c & 0x3F));
    return 4;
}

// The hooks of the input characters dealt with: the first `nc` carried
// ones and the chunk's first `done`, which end at the offset `reached` (its
// bytes from `chunk`), leaving out those whose hooks have run.  Where the input is
// UTF-8 and the caller takes runs of it, they go as their UTF-8 (the
// chunk's bytes; the carried characters' UTF-8, which is what the input
// held).
void run_hooks_of(const HookSet *hooks, bool utf8_in, const Char *carried, size_t nc, const uint8_t *chunk,
                  const Char *chars, size_t done, size_t reached) {
    if (utf8_in && hooks->uc_span && hooks->utf8_span) {
        char buf[Normalizer::kMaxGroup * 4];
        size_t k = 0;
        for (size_t c = 0; c < nc; c++) {
            if (carried[c].tag & kTagHooked) continue;
            if (k + 4 > sizeof buf) {
                hooks->utf8_span(buf, k, hooks->utf8_data);
                k = 0;
            }
            k += put_utf8(carried[c].uc, buf + k);
        }
        if (k) hooks->utf8_span(buf, k, hooks->utf8_data);
        if (reached) hooks->utf8_span(reinterpret_cast<const char *>(chunk), reached, hooks->utf8_data);
        return;
    }
    HookQueue q(hooks);
    for (size_t c = 0; c < nc; c++)
        if (!(carried[c].tag & kTagHooked)) q.add(carried[c].uc);
    for (size_t k = 0; k < done; k++) q.add(chars[k].uc);
    q.flush();
}

// What the fused loop wrote last, for the round after it.
struct Stage::Stretch {
    const uint8_t *from = nullptr;  // where it began in the input
    const uint8_t *to = nullptr;    // where it stopped (null: it has written nothing since)
    uint8_t *out = nullptr;         // where its output began
};

// Writes the held segment.
template <class Seg>
bool Stage::drain(Seg &seg, const Host &h, uint8_t *&out, uint8_t *end, size_t &count) {
    Char groups[kMaxGroupLength];
    size_t m = seg.drain(groups, kMaxGroupLength);
    if (m == 0) return true;
    Written w = write_groups(h, translit_ ? &cache_ : nullptr, !normalizing_, groups, m, out, end, count);
    if (h.hooks) run_hooks_of(h.hooks, false, seg.carried(), seg.carried_done(w.n), nullptr, nullptr, 0, 0);
    if (w.n == m) return true;
    seg.rewind(w.n);
    return fail(h, w.r, out, end);
}

// One round: decodes up to `max` characters at `in`, segments them, writes
// the groups completed and runs the hooks.  Draining (at a flush, with no
// input), it takes what the decoder holds back (kDrained once it has none).
// With `stretch` (transliteration after the fused loop) it takes the fused
// loop's last sequence back when a combining mark follows it, and gives the
// sequence it holds at the end back to the input when the fused loop can
// go on.
template <class Seg>
Stage::Round Stage::round(Seg &seg, const Host &h, const uint8_t *&in, size_t &n, uint8_t *&out, uint8_t *end,
                          bool draining, size_t max, size_t &count, Stretch *stretch) {
    const Codec &from = *h.from;
    const bool stateful = from.flags & kCodecDecodeStateful;
    Item items[kChunk];
    state_t states[kChunk];
    Char chars[kChunk];
    Char groups[kGroupRoom];
    const state_t ds0 = *h.ds;
    DecodeResult dr = from.decode_chunk(from, *h.ds, in, n, items, states, max, h.darea);
    if (draining && dr.nitems == 0) return Round::kDrained;
    const bool after_stretch = stretch && stretch->to == in && stretch->from != in;
    if constexpr (std::is_same_v<Seg, Sequencer>) {
        if (after_stretch && dr.nitems && combines(items[0].uc) && !seg.held()) reopen(h, *stretch, out);
    }
    if (stretch) stretch->to = nullptr;
    // Tags: each character's number in the chunk, from 1 (several may end
    // at one offset of the input: a decoder that holds characters back gives
    // them with the state that still holds the ones after them).
    for (size_t k = 0; k < dr.nitems; k++) chars[k] = {items[k].uc, uint32_t(k + 1) | (items[k].end & kItemPair)};
    seg.retag(0);
    const Normalizer::Fed f = seg.feed(chars, dr.nitems, groups, kGroupRoom);
    const Written w = write_groups(h, translit_ ? &cache_ : nullptr, !normalizing_, groups, f.written, out, end, count);
    // How far the input is dealt with: the chunk's characters written (0:
    // only characters from before the chunk) and where in the input they end.
    const uint32_t done = w.n ? offset_of(groups[w.n - 1]) : 0;
    const size_t reached = done ? items[done - 1].end & kItemOffsetMask : 0;
    if (h.hooks)
        run_hooks_of(h.hooks, !draining && (from.flags & kCodecDecodeUtf8), seg.carried(), seg.carried_done(w.n), in,
                     chars, done, reached);
    if (w.n < f.written) {
        // Back to just behind the last character written.
        seg.rewind(w.n);
        if (stateful) *h.ds = done ? states[done - 1] : ds0;
        if (!draining) {
            in += reached;
            n -= reached;
        }
        fail(h, w.r, out, end);
        return Round::kFailed;
    }
    // Everything taken is dealt with or held.
    const bool all = f.taken == dr.nitems;
    if (!all && stateful) *h.ds = states[f.taken - 1];
    if (draining) return Round::kMore;
    const size_t took = all ? dr.consumed : items[f.taken - 1].end & kItemOffsetMask;
    if (!stateful && dr.stop == DecodeStop::kFull && n > took) {
        // More input follows: what is held goes back to it, so that no round
        // begins holding characters of its own call, which a failure could
        // not stand at (a decoder that keeps state is not stepped back over
        // what changed it).  A round that completes nothing is done again
        // with more characters.
        if (f.written == 0 && max < kChunk) {
            seg.rewind(0);
            return Round::kShort;
        }
        if (f.written && seg.carried_done(f.written) == seg.carried_count()) {
            seg.rewind(f.written);
            in += reached;
            n -= reached;
            return Round::kMore;
        }
    }
    in += took;
    n -= took;
    if (!all) return Round::kMore;
    if (dr.stop == DecodeStop::kTooFew) {
        if (after_stretch && !dr.nitems) stretch->to = in;  // (see below)
        errno = EINVAL;
        return Round::kFailed;
    }
    if (dr.stop == DecodeStop::kInvalid) {
        const size_t len = size_t(dr.badlen);
        // A replacement, or the failure, comes after what is held.
        const bool dropped = h.drops_invalid(h.engine, len);
        if (!dropped && !drain(seg, h, out, end, count)) return Round::kFailed;
        Outcome r = h.invalid(h.engine, in, len, out, end, count);
        if (r != Outcome::kDone) {
            fail(h, r, out, end);
            return Round::kFailed;
        }
        in += len;
        n -= len;
        // Dropped input right behind the fused loop's text leaves that text's
        // last sequence open, as it leaves what is held.
        if (dropped && after_stretch && !dr.nitems) stretch->to = in;
        if (from.flags & kCodecDecodeResyncInvalid) h.reset_decoder(h.engine);
    }
    return Round::kMore;
}

// Rounds until the input is used up (draining, until the decoder holds
// nothing back).
template <class Seg>
bool Stage::run(Seg &seg, const Host &h, const uint8_t *&in, size_t &n, uint8_t *&out, uint8_t *end, bool draining,
                size_t &count) {
    while (n > 0 || draining) {
        // Decode no further ahead than the output can take, but enough for
        // the segmenter.
        const size_t room = size_t(end - out);
        const size_t max = room + 2 < kMinItems ? kMinItems : room + 2 < kChunk ? room + 2 : kChunk;
        Round r = round(seg, h, in, n, out, end, draining, max, count, nullptr);
        if (r == Round::kShort) r = round(seg, h, in, n, out, end, draining, kChunk, count, nullptr);
        if (r == Round::kFailed) return false;
        if (r == Round::kDrained) break;
    }
    return true;
}

// Transliteration alone, where the pair has a fused loop: it converts while
// nothing is held and the encoder is in its state, up to the call's last
// kTail bytes; short rounds take what it stops at.
bool Stage::run_fused(const Host &h, const uint8_t *&in, size_t &n, uint8_t *&out, uint8_t *end, size_t &count) {
    const Kernel &k = *h.kernel;
    Stretch stretch;
    while (n > 0) {
        if (!seq_.held() && *h.es == k.es && n > kTail) {
            const uint8_t *start = in;
            uint8_t *out0 = out;
            size_t left = n - kTail;
            // (Without repairs: the rounds deal with what it stops at.)
            k.fn(*h.from, *h.to, h.kernel_area, in, left, out, end, h.hooks, nullptr);
            n = left + kTail;
            // (Going on from the text of the last stretch, across dropped
            // input: one stretch.)
            if (in != start)
                stretch = stretch.to == start ? Stretch{stretch.from, in, stretch.out} : Stretch{start, in, out0};
        }
        // (What completes a sequence held from before needs a character or
        // two; what the fused loop stopped at, a short stretch.)
        Round r = round(seq_, h, in, n, out, end, false, seq_.held() ? 2 : kShortRound, count, &stretch);
        if (r == Round::kShort) r = round(seq_, h, in, n, out, end, false, kChunk, count, &stretch);
        if (r == Round::kFailed) {
            // At an incomplete character the input ends as it does here.
            if (errno == EINVAL) hold_last(h, stretch, in, out);
            return false;
        }
    }
    hold_last(h, stretch, in, out);
    return true;
}

// The input of the call ends right behind the fused loop's text (what came
// between was dropped): its last sequence is held, as the rounds hold theirs.
void Stage::hold_last(const Host &h, const Stretch &s, const uint8_t *in, uint8_t *&out) {
    if (s.to == in && s.from != in && !seq_.held()) {
        const int e = errno;
        reopen(h, s, out);
        errno = e;
    }
}

// The fused loop wrote the text from s.from to s.to (= where the round
// begins) and a combining mark comes next: its last combining sequence goes
// back into the Sequencer, its output unwritten, its hooks marked as run.
void Stage::reopen(const Host &h, const Stretch &s, uint8_t *&out) {
    const Codec &from = *h.from;
    const Codec &to = *h.to;
    Char seq[Sequencer::kMaxGroup];
    size_t len = 0, marks = 0;
    Item items[kChunk];
    state_t states[kChunk];
    state_t ds = 0, area[kDecodeAreaWords] = {};  // the fused loop's decoders keep no state
    for (const uint8_t *p = s.from; p < s.to;) {
        DecodeResult dr = from.decode_chunk(from, ds, p, size_t(s.to - p), items, states, kChunk, area);
        for (size_t i = 0; i < dr.nitems; i++) {
            const ucs4_t c = items[i].uc;
            const bool mark = combines(c);
            // (The Sequencer's rule.)
            if (len && !(seq[len - 1].tag & kTagJoin) && !(mark && marks < kMaxMarks)) len = marks = 0;
            if (len == Sequencer::kMaxGroup) return;  // (cannot be)
            seq[len++] = {c, (items[i].end & kItemPair) | kTagHooked};
            if (mark) marks++;
        }
        p += dr.consumed;
        if (dr.stop == DecodeStop::kInvalid)
            p += size_t(dr.badlen);  // dropped
        else if (dr.consumed == 0)
            return;  // (cannot be: the fused loop took it all)
    }
    // Its output: what the encoder makes of it in the fused loop's state.
    Item enc[Sequencer::kMaxGroup];
    for (size_t i = 0; i < len; i++) enc[i] = {seq[i].uc, 0};
    uint8_t scratch[Sequencer::kMaxGroup * 16];
    uint8_t *o = scratch;
    state_t st = h.kernel->es;
    int err;
    to.encode_chunk(to, st, enc, len, o, scratch + sizeof scratch, nullptr, err);
    const size_t bytes = size_t(o - scratch);
    if (err || !len || bytes > size_t(out - s.out)) return;  // (cannot be)
    out -= bytes;
    seq_.take(seq, len);
}

size_t Stage::convert(const Host &h, const uint8_t *&in, size_t &n, uint8_t *&out, uint8_t *end) {
    size_t count = 0;
    bool ok;
    if (normalizing_)
        ok = run(norm_, h, in, n, out, end, false, count);
    else if (h.kernel && h.kernel->fn && !(h.from->flags & kCodecDecodeStateful))
        ok = run_fused(h, in, n, out, end, count);
    else
        ok = run(seq_, h, in, n, out, end, false, count);
    return ok ? count : size_t(-1);
}

size_t Stage::finish(const Host &h, uint8_t *&out, uint8_t *end) {
    size_t count = 0;
    auto all = [&](auto &seg) {
        if (h.from->flags & kCodecDecodeHoldsBack) {
            static const uint8_t kNothing = 0;
            const uint8_t *in = &kNothing;
            size_t n = 0;
            if (!run(seg, h, in, n, out, end, true, count)) return false;
        }
        return drain(seg, h, out, end, count);
    };
    if (!(normalizing_ ? all(norm_) : all(seq_))) return size_t(-1);
    if (h.from->decode_partial && h.from->decode_partial(*h.from, *h.ds)) {
        errno = EINVAL;
        return size_t(-1);
    }
    return count;
}

}  // namespace kestrel::text
