// The AUTO source: when a descriptor decides what its input is in.
//
// After an open or a reset the source is undecided and decodes ASCII.  Each
// conversion call hands its input to auto_step first, which decides on it
// (decide.h) as long as the source is undecided:
//   kAscii   the input is ASCII text that decides nothing: convert it as
//            ASCII (it is the same in every set AUTO can choose);
//   kMore    the input is the beginning of a mark or of a pattern of zero
//            bytes cut off by its end: convert nothing and report it as
//            incomplete input (EINVAL), so that the caller hands it again
//            with more;
//   kChosen  `name` decodes the input from here on: skip `mark` bytes of
//            byte-order mark, then convert as `name` would, for good (until
//            the next reset).
// The source never holds input back: what a call converts is converted as
// the encoding it stands decided on.
#ifndef KESTREL_DETECT_AUTO_H
#define KESTREL_DETECT_AUTO_H

#include <cstddef>
#include <cstdint>

#include "detector.h"

namespace kestrel {

// The name AUTO (and DETECT) stands for in the registry: a source only,
// which the engine replaces by the codec of its choice (engine.cc).
struct Codec;
extern const Codec kAutoCodec;

}  // namespace kestrel

namespace kestrel::detect {

struct AutoState {
    const char *chosen;  // our canonical name once decided, else null
    bool at_start;       // nothing converted since the open or reset
    Detector *detector;  // made when a decision first needs it
};

enum class AutoStep : uint8_t { kAscii, kMore, kChosen };

struct AutoResult {
    AutoStep step;
    const char *name;  // kChosen: the encoding chosen
    uint8_t mark;      // kChosen: bytes of byte-order mark at the input
};

// The state after an open.  auto_free frees its detector.
AutoState auto_initial();
void auto_free(AutoState &st);

// After a reset or flush: undecided again, at the start of an input.
void auto_reset(AutoState &st);

// What to do with the n bytes at `in`, which a conversion call is about to
// convert while st.chosen is null; records the choice.
AutoResult auto_step(AutoState &st, const uint8_t *in, size_t n);

// After a call converted input while undecided: what follows is no longer
// the start of the input.
void auto_advanced(AutoState &st);

// Every encoding auto_step can choose, null-terminated: a descriptor sizes
// what it needs for any of them at open, so that choosing allocates nothing
// of its own.
extern const char *const kAutoChoices[];

}  // namespace kestrel::detect

#endif  // KESTREL_DETECT_AUTO_H
