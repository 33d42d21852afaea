// The detector's names for encodings, and ours.
#ifndef KESTREL_DETECT_NAMES_H
#define KESTREL_DETECT_NAMES_H

#include <cstddef>

namespace kestrel::detect {

struct DetectorName {
    const char *detector;  // as the detector spells it
    const char *ours;      // our canonical name for the same encoding
    // Sets to weigh instead when the bytes read oddly in `ours` (fit.h):
    // its supersets, and the sets the detector takes for it, in order of
    // preference; null-terminated.
    const char *near[6];
};

// Every name the detector is known to return, sorted by `detector`.
extern const DetectorName kDetectorNames[];
extern const size_t kDetectorNameCount;

// The entry of a name the detector returned (compared ignoring case), or
// null for a name we do not know.
const DetectorName *detector_name(const char *detector);

}  // namespace kestrel::detect

#endif  // KESTREL_DETECT_NAMES_H
