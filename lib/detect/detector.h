// The charset detector behind AUTO: Debian's libuchardet, loaded when first
// needed.
//
// The library does not link it: loading it (and the C++ runtime it brings)
// would cost every program that uses kestrel, detection or not.  It is
// looked for when the first detector is made, by the name the build found
// (KESTREL_UCHARDET_SONAME); where the build found none, or the environment
// says KESTREL_DETECTOR=none, there is no detector and detection decides by
// marks, zero bytes and UTF-8 alone.
#ifndef KESTREL_DETECT_DETECTOR_H
#define KESTREL_DETECT_DETECTOR_H

#include <cstddef>
#include <cstdint>

namespace kestrel::detect {

// Whether detectors can be made.
bool detector_present();

// The file the detector was loaded from, or null.
const char *detector_file();

// One detector: its state is a few kilobytes, made by detector_new (null
// without a detector or memory) and freed by detector_free (null is fine).
struct Detector;
Detector *detector_new();
void detector_free(Detector *d);

// The detector's name for the encoding of s[0..n), taken as a whole: a
// name of its own, which detector_name() maps to ours; null when it names
// none.  The name stays valid until the next call on d.
const char *detector_guess(Detector *d, const uint8_t *s, size_t n);

}  // namespace kestrel::detect

#endif  // KESTREL_DETECT_DETECTOR_H
