// The text stage of a conversion: normalization and transliteration between
// the source's decoder and the target's encoder.
//
// A descriptor whose target asks for a normalization form (//NFC, //NFD,
// //NFKC, //NFKD) or for transliteration (//TRANSLIT), by its name or by
// KESTREL_SET_TEXT, converts through Stage::convert instead of the engine's
// own loop.  Each round of it
//   1. decodes a chunk of characters (at least 2 * Normalizer::kMaxGroup,
//      whatever the output room, so that the segmenter always has work);
//   2. hands them to the segmenter, which holds the last segment back and
//      writes the ones it has completed as groups: the Normalizer
//      (normalize.h) when a form is on, else the Sequencer below, which
//      writes combining sequences as they are;
//   3. encodes the groups, each whole or not at all; a group the target
//      cannot encode is dealt with as a whole (remedy_group): under
//      transliteration each combining sequence in it that the target lacks
//      is replaced by the closest text it has (translit.h), and what is left
//      goes to the engine's remedies (fallback, discarding, EILSEQ);
//   4. runs the hooks for the input characters that the written groups stand
//      for, in input order, so that positions are the input's.
// Under transliteration alone a group is the input characters as they are,
// so a group that fails is written up to the character that fails, where
// the failure then stands; under normalization the group fails as a whole,
// at its first character.
//
// Transliteration alone costs nothing on text the target can encode: where
// the pair has a fused loop (kernels/) it converts while nothing is held,
// all of a call's input but its last kTail bytes, which go through rounds
// as above so that the call ends with its last sequence held.  Where a
// round begins with a combining mark right behind what the fused loop
// wrote, it takes the fused loop's last combining sequence back first
// (reopen: decoded again from where the fused loop began, its output
// unwritten, its characters held with their hooks marked as run), since a
// mark the target lacks may compose with it.
// Held characters count as taken (*inbuf moves past them); the flush call
// writes them (Stage::finish), and so does the stage before it hands
// undecodable input to a fallback or returns EILSEQ for it.  Undecodable
// input that is dropped (discarding, no fallback) is passed over without
// ending the segment, as if it had not been there.  At an incomplete
// character at the end of the input (EINVAL) they stay held: the next call
// brings the rest of that character, which may combine with them.
//
// Nothing here allocates: the stage lives in its descriptor's allocation and
// works on the stack.
#ifndef KESTREL_TEXT_STAGE_H
#define KESTREL_TEXT_STAGE_H

#include <cstddef>
#include <cstdint>

#include "../codec.h"
#include "../kernels/kernel.h"
#include "normalize.h"
#include "translit.h"

namespace kestrel::text {

// A tag bit of held characters whose hooks have run already (a sequence
// taken back from the fused loop).
constexpr uint32_t kTagHooked = 1u << 30;

// Combining sequences as they come: a character and the combining marks
// after it (at most kMaxMarks of them), the halves of a pair together.  The
// segmenter of a stage that transliterates without normalizing; the same
// protocol as the Normalizer's (normalize.h), whose Char and tags it uses.
class Sequencer {
  public:
    static constexpr size_t kMaxGroup = kMaxMarks + 4;
    using Fed = Normalizer::Fed;

    void reset();
    Fed feed(const Char *in, size_t n, Char *out, size_t cap);
    size_t drain(Char *out, size_t cap);
    size_t held() const { return n_; }
    void retag(uint32_t tag);  // (kTagHooked kept too)
    const Char *carried() const { return carried_; }
    size_t carried_count() const { return ncarried_; }
    // The groups are the characters themselves, so `written` may end inside
    // a group: how many carried characters out[0..written) holds.
    size_t carried_done(size_t written) const {
        if (carried_end_ == kNever || written <= carried_start_) return 0;
        return written >= carried_end_ ? ncarried_ : written - carried_start_;
    }
    // Back to the state after out[0..written) (anywhere in a group).
    void rewind(size_t written);
    // Holds s[0..n), a combining sequence; nothing may be held.
    void take(const Char *s, size_t n);

  private:
    size_t emit(Char *out, size_t at);
    void snapshot();

    Char held_[kMaxGroup];
    uint32_t n_ = 0;
    uint32_t marks_ = 0;  // combining characters among held_
    static constexpr size_t kNever = size_t(-1);
    Char carried_[kMaxGroup];
    uint32_t ncarried_ = 0;
    // The output indices where the group of the carried characters begins
    // and where they end in it (kNever: not written).
    size_t carried_start_ = 0;
    size_t carried_end_ = kNever;
};

// What a remedy of the engine came to.
enum class Outcome : uint8_t { kDone, kTooBig, kIlseq };

// What the stage borrows from its descriptor: the codecs, their states, the
// hooks and the engine's remedies (`engine` is passed back to each).
struct Host {
    const Codec *from;
    const Codec *to;
    state_t *ds;
    state_t *darea;
    state_t *es;
    const HookSet *hooks;  // null: none
    // The pair's fused loop (fn null: none) and its tables.
    const Kernel *kernel;
    void *kernel_area;
    void *engine;
    // A code point the target cannot encode: a fallback replaces it or
    // discarding drops it (count grows), else kIlseq; kTooBig when the
    // replacement does not fit.
    Outcome (*unmapped)(void *engine, ucs4_t uc, uint8_t *&out, uint8_t *end, size_t &count);
    // Undecodable input, the same way.
    Outcome (*invalid)(void *engine, const uint8_t *in, size_t len, uint8_t *&out, uint8_t *end, size_t &count);
    // True when undecodable input of len bytes would just be dropped.
    bool (*drops_invalid)(void *engine, size_t len);
    // Writes the return to the encoder's initial shift state; false when it
    // does not fit.
    bool (*reset_encoder)(void *engine, uint8_t *&out, uint8_t *end);
    void (*reset_decoder)(void *engine);
};

// The transliterations a stage has made of a character alone or with one
// combining mark after it, by the two (mark 0: alone) and the encoder's
// state: text reads the same few again and again.  Direct-mapped; texts
// longer than kText are made each time.
class TranslitCache {
  public:
    static constexpr size_t kText = 4;
    static constexpr uint8_t kNone = 0xFF;  // length: no transliteration
    struct Entry {
        ucs4_t uc;
        ucs4_t mark;
        state_t es;
        uint8_t length;  // kNone: none; else of text
        bool used;
        ucs4_t text[kText];
    };
    void clear();
    // The entry for (uc, mark, es), or null.
    const Entry *find(ucs4_t uc, ucs4_t mark, state_t es) const {
        const Entry &e = entries_[slot(uc, mark)];
        return e.used && e.uc == uc && e.mark == mark && e.es == es ? &e : nullptr;
    }
    void put(ucs4_t uc, ucs4_t mark, state_t es, const ucs4_t *text, size_t length, bool none);

  private:
    static size_t slot(ucs4_t uc, ucs4_t mark) { return ((uc ^ mark * 0x2545F491u) * 0x9E3779B1u) >> (32 - kBits); }
    static constexpr unsigned kBits = 8;
    Entry entries_[size_t{1} << kBits];
};

// The KESTREL_TEXT_* options a stage can be given: known bits, and at most
// one normalization form.
bool valid_options(unsigned options);

class Stage {
  public:
    // Options: an OR of KESTREL_TEXT_* (valid_options), not 0.
    void init(unsigned options);
    unsigned options() const { return options_; }
    // Characters are held back.
    bool holds() const { return normalizing_ ? norm_.held() != 0 : seq_.held() != 0; }
    // Forgets what is held (the descriptor's reset).
    void reset();

    // The convert loop: as the engine's (same pointers, result and errno).
    size_t convert(const Host &h, const uint8_t *&in, size_t &n, uint8_t *&out, uint8_t *end);
    // At a flush: writes what the decoder and the stage hold.  The count of
    // irreversible conversions, or (size_t)-1 with errno E2BIG, EILSEQ, or
    // EINVAL (the input ended inside a character the decoder had taken).
    size_t finish(const Host &h, uint8_t *&out, uint8_t *end);

    // Input bytes of each call that the fused loop leaves to the rounds.
    static constexpr size_t kTail = 8;

  private:
    struct Stretch;
    enum class Round : uint8_t { kMore, kShort, kDrained, kFailed };
    template <class Seg>
    Round round(Seg &seg, const Host &h, const uint8_t *&in, size_t &n, uint8_t *&out, uint8_t *end, bool draining,
                size_t max, size_t &count, Stretch *stretch);
    template <class Seg>
    bool run(Seg &seg, const Host &h, const uint8_t *&in, size_t &n, uint8_t *&out, uint8_t *end, bool draining,
             size_t &count);
    bool run_fused(const Host &h, const uint8_t *&in, size_t &n, uint8_t *&out, uint8_t *end, size_t &count);
    void reopen(const Host &h, const Stretch &s, uint8_t *&out);
    void hold_last(const Host &h, const Stretch &s, const uint8_t *in, uint8_t *&out);
    template <class Seg>
    bool drain(Seg &seg, const Host &h, uint8_t *&out, uint8_t *end, size_t &count);

    unsigned options_ = 0;
    bool normalizing_ = false;
    bool translit_ = false;
    Normalizer norm_;
    Sequencer seq_;
    TranslitCache cache_;
};

}  // namespace kestrel::text

#endif  // KESTREL_TEXT_STAGE_H
