// Unicode normalization (NFD, NFKD, NFC, NFKC) over code points: the
// character properties it rests on, helpers on short sequences, and a
// streaming normalizer in constant memory built for the conversion engine.
//
// The data is lib/generated/normalization_tables.h (tools/gen_normalization.py,
// from the Unicode Character Database); Hangul syllables are decomposed and
// composed by arithmetic.
//
// Streaming
// ---------
// Normalization works on segments: a segment begins at a character before
// which the form has a boundary (a starter that no character before it can
// change) and runs up to the next one.  The normalizer holds the current
// segment back until the next boundary shows that it is complete, then writes
// its normalized text as one group.  On text the form leaves alone, each
// segment is one character, so the normalizer holds exactly one character:
// every character is written when the next one arrives.
//
// Memory is bounded whatever the input: a segment is held in a buffer of
// kBuffer decomposed code points.  Input that would outgrow it is cut, in the
// way of the Stream-Safe Text Format of UAX #15: before a character whose
// leading non-starters would make a run of more than kMaxRun (30)
// non-starters, the normalizer ends the segment and writes U+034F COMBINING
// GRAPHEME JOINER (a starter that changes neither display nor collation)
// after it (and so it does, as a last resort that no text of real
// characters reaches, when a segment would still outgrow the buffer after
// what is final in it has been written).  The output is then the normalized
// form of the input with those joiners inserted; it is itself in the form.
// Non-starters are counted in the form's own decomposition.  No real text has such runs; a text that does
// (dozens of marks stacked on one letter) comes out bounded and normalized.
// A run of starters that each combine with the one before (Hangul vowel
// jamo after vowel jamo, say) is no problem: everything before the last
// starter that can still combine is final and is written early.
//
// The protocol
// ------------
// Characters come in as Char: a code point and a 32-bit tag that the
// normalizer does not interpret but for one bit, kTagJoin (the engine's
// Item::end, whose kItemPair is that bit).  Input: a character whose tag has
// kTagJoin must be written together with the one after it (two code points
// decoded from one input unit); the normalizer keeps them in one group.
//
// Output: groups.  A group is the normalized text of one or more whole
// input characters, written in input order; every character of a group but
// its last carries kTagJoin, and its last carries the tag of the group's last
// input character (kTagJoin cleared).  So the output of feed() is a valid item
// array for the engine: groups are written whole or not at all, like pairs,
// and the tag of the last character written tells how far the input is dealt
// with.
//
// Characters held from an earlier feed() carry the tags they came with, which
// mean nothing to a later chunk of input: retag() gives them a tag of the
// caller's choice first (the engine gives 0, "before this chunk").
//
// What the engine does with it, per chunk of decoded items:
//   1. norm.retag(0); r = norm.feed(items, n, out, cap): r.taken input
//      characters are taken (written to out or held), r.written output
//      characters written.  With cap >= kMaxGroup at least one character is
//      taken; feed() stops early when out might not hold the next group
//      (never between the halves of a pair).
//   2. Encode out[0..r.written) (without hooks).  When the encoder stops at a
//      group (E2BIG, EILSEQ), having written out[0..w) with w at a group's
//      end: norm.rewind(w) puts the normalizer back to the state after the
//      input that out[0..w) stands for, and the input steps back to just
//      behind the input character that the tag of out[w - 1] names (the
//      stage tags each character with its number in the chunk, from 1; 0
//      when w == 0 or when that group holds only characters from earlier
//      chunks).
//   3. Hooks: the input characters that the written groups stand for, in
//      input order: first carried_done(w) characters of carried() (those held
//      from before this feed() that the groups complete), then the chunk's own
//      characters up to the one that tag names.
//   4. At the end of the input of a call the normalizer keeps its segment
//      (held characters count as taken; *inbuf moves past them).  Before any
//      EILSEQ return every character before the failing one is written, since
//      groups end before it.  At an incomplete character at the end of the
//      input (EINVAL) the segment stays held: the next call brings the rest of
//      that character, which may combine with it.  The flush call writes the
//      segment with drain(), then whatever the encoder holds.
//   5. A group whose input began before the chunk (held across a chunk or
//      call boundary) and cannot be encoded fails where the chunk begins:
//      nothing of the chunk is taken, the characters from before it stay held
//      (taken), and the hooks stand at the first of them, so positions
//      computed from hooks are exact.
// reset() forgets everything held (the descriptor's reset).
#ifndef KESTREL_TEXT_NORMALIZE_H
#define KESTREL_TEXT_NORMALIZE_H

#include <cstddef>
#include <cstdint>

#include "../generated/normalization_tables.h"

namespace kestrel::text {

using ucs4_t = uint32_t;

// Bit 0: compatibility decomposition; bit 1: composition.
enum class Form : uint8_t { kNfd = 0, kNfkd = 1, kNfc = 2, kNfkc = 3 };

constexpr bool is_compatibility(Form f) { return (unsigned(f) & 1) != 0; }
constexpr bool is_composing(Form f) { return (unsigned(f) & 2) != 0; }

// ---------------------------------------------------------------------------
// Character properties: one table word per code point, two array reads.

inline uint32_t properties(ucs4_t c) {
    using namespace tables;
    if (c < kLimit) return kStage2[uint32_t(kStage1[c >> kShift]) << kShift | (c & ((1u << kShift) - 1))];
    return c - kBeyondMarks[0] <= kBeyondMarks[1] - kBeyondMarks[0] ? kDefault | kMark : kDefault;
}

inline unsigned combining_class(ucs4_t c) { return properties(c) & 0xFF; }

// A starter that form f leaves alone wherever it stands (quick check Yes,
// combining class 0).
inline uint32_t yes_bit(Form f) { return 1u << (tables::kYesShift + unsigned(f)); }
// Form f has a segment boundary before the character.
inline uint32_t boundary_bit(Form f) { return 1u << (tables::kBoundaryShift + unsigned(f)); }

// General category Mn, Mc or Me.
inline bool is_mark(ucs4_t c) { return (properties(c) & tables::kMark) != 0; }

// The most code points a character decomposes to.
constexpr size_t kMaxDecomposition = tables::kMaxCompatibilityLength;

// ---------------------------------------------------------------------------
// Helpers on short sequences.

// Writes the full canonical (compat false) or compatibility decomposition of
// c to out (room for kMaxDecomposition); returns its length, 1 and c itself
// for a character that does not decompose.
size_t decompose(ucs4_t c, bool compat, ucs4_t *out);

// The primary composite of a and b, or 0.
ucs4_t compose_pair(ucs4_t a, ucs4_t b);

// Sorts every run of non-starters of s[0..n) by combining class, stably.
void canonical_order(ucs4_t *s, size_t n);

// Canonical composition of s[0..n), which must be decomposed and in
// canonical order; in place.  Returns the new length.
size_t compose(ucs4_t *s, size_t n);

// Writes form f of in[0..n) to out and returns its length, or (size_t)-1
// when it needs more than cap code points.  For short texts (a combining
// sequence, a line); cap must allow for the decomposition.
size_t normalize(Form f, const ucs4_t *in, size_t n, ucs4_t *out, size_t cap);

// ---------------------------------------------------------------------------
// The streaming normalizer.

struct Char {
    ucs4_t uc;
    uint32_t tag;
};

constexpr uint32_t kTagJoin = 1u << 31;

class Normalizer {
  public:
    static constexpr size_t kMaxRun = 30;
    static constexpr size_t kBuffer = 64;
    static constexpr ucs4_t kJoiner = 0x034F;
    // The longest group: a whole buffer and a joiner.
    static constexpr size_t kMaxGroup = kBuffer + kMaxDecomposition + 1;
    static constexpr size_t kNoRoom = size_t(-1);

    struct Fed {
        size_t taken;
        size_t written;
    };

    void init(Form f);
    void reset();
    Form form() const { return form_; }

    // Takes in[0..n) and writes the groups it completes to out (room for
    // cap characters).  See the protocol above.
    Fed feed(const Char *in, size_t n, Char *out, size_t cap);

    // End of text: writes the held segment as a group and holds nothing.
    // Returns the characters written, or kNoRoom (nothing changed) when cap
    // is too small.  rewind() undoes it like a feed().
    size_t drain(Char *out, size_t cap);

    // Input characters held back.
    size_t held() const { return nsrc_; }

    // Gives every held character the tag `tag` (its kTagJoin kept).
    void retag(uint32_t tag);

    // The characters that were held when the last feed() or drain() began,
    // and how many of them the first `written` output characters complete.
    const Char *carried() const { return carried_; }
    size_t carried_count() const { return ncarried_; }
    size_t carried_done(size_t written) const;

    // The caller wrote only out[0..written) of the last feed() or drain()
    // (written at a group's end): back to the state after the input those
    // stand for.
    void rewind(size_t written);

    // One decomposed code point of the held segment.
    struct Entry {
        ucs4_t uc;
        uint8_t ccc;
        uint8_t src;   // index in src_ of the input character it comes from
        uint8_t lead;  // the first code point of that character's decomposition
        uint8_t pad;
    };

  private:
    // Room beyond kBuffer for the one character that may join a full
    // buffer unchecked (the second half of a pair).
    static constexpr size_t kSlack = kMaxDecomposition;
    static constexpr size_t kSrc = kBuffer + 2;

    void step(const Char &x, Char *out, size_t &k);
    void start(const Char &c, uint32_t props);
    bool extend(const Char &x, uint32_t props);
    void materialize();
    struct Decomposed;
    static void decomposed(ucs4_t c, uint32_t props, bool compat, Decomposed &d);
    void push(const Char &c, uint32_t props);
    void push(const Char &c, const Decomposed &d);
    size_t emit(bool joiner, Char *out, size_t at);
    size_t flush_part(Char *out, size_t at);
    void note(size_t nsrc, size_t out_end);
    void snapshot();

    Form form_ = Form::kNfc;
    bool compat_ = false;
    bool composing_ = false;
    // The held segment's normal form is src_[0..nsrc_) as they are (a yes
    // starter and marks in order), or composite_ when that is not 0; buf_
    // is unused.
    bool verbatim_ = false;
    int8_t plain_ = -1;     // src_[0] has no decomposition in the form (-1: not known yet)
    uint8_t last_ccc_ = 0;  // of the last mark kept or composed
    ucs4_t composite_ = 0;
    uint32_t min_yes_ = 0;
    uint32_t yes_ = 0;
    uint32_t boundary_ = 0;
    uint32_t nsrc_ = 0;
    uint32_t nbuf_ = 0;
    uint32_t run_ = 0;  // non-starters at the end of the segment
    uint32_t ncarried_ = 0;
    uint32_t carried_left_ = 0;  // carried characters still at the front of src_
    Char src_[kSrc];
    Entry buf_[kBuffer + kSlack];
    Char carried_[kSrc];
    uint32_t carried_end_[kSrc];
    // Compositions of the fast path, recently made (direct-mapped by the
    // pair; second 0: empty).
    struct Composed {
        ucs4_t first, second, composite;
    };
    static constexpr unsigned kComposedBits = 6;
    Composed composed_[1u << kComposedBits] = {};
    ucs4_t compose_cached(ucs4_t a, ucs4_t b);
};

}  // namespace kestrel::text

#endif  // KESTREL_TEXT_NORMALIZE_H
