// How plausibly an encoding reads a stretch of bytes as text.
//
// The detector weighs letters and their neighbours; what it cannot weigh
// is a set it has no model for, or two sets that its model finds alike.
// Reading the bytes through our own decoder shows what each choice makes of
// them: undecodable bytes, C1 controls, and signs where letters belong
// (box drawings, math signs and the like next to letters, punctuation such
// as guillemets inside a word) are what text in the right encoding hardly
// holds and text in a wrong one readily does.
#ifndef KESTREL_DETECT_FIT_H
#define KESTREL_DETECT_FIT_H

#include <cstddef>
#include <cstdint>

namespace kestrel::detect {

struct Fit {
    bool decodes;  // every byte decodes (a character cut off by the end aside)
    size_t odd;    // code points out of place, as above
};

// Reads s[0..n) as `name` (our name of an encoding).
Fit fit(const char *name, const uint8_t *s, size_t n);

}  // namespace kestrel::detect

#endif  // KESTREL_DETECT_FIT_H
