// Deciding the encoding of a stretch of input.
//
// The order, first match wins:
//   1. a byte-order mark at the start of the input: UTF-8, UTF-32LE,
//      UTF-32BE, UTF-16LE, UTF-16BE (FF FE 00 00 is UTF-32LE);
//   2. at the start of the input, zero bytes in the pattern of UTF-32 or
//      UTF-16 without a mark (valid code units, next to no control, private
//      use or noncharacter code points, and the ASCII characters of the text
//      as units with a zero high part);
//   3. UTF-8 holding non-ASCII: valid (a character cut off by the end of
//      the stretch counts as valid), or with at least 16 valid sequences to
//      each undecodable byte, and 8 in all;
//   4. the detector's answer, mapped to our name, checked against the bytes
//      (fit.h): when they read oddly in it, the set near it that reads them
//      best (a superset, or a set the detector takes for it);
//   5. CP1252 for 8-bit text the detector names nothing usable for.
// ASCII without zero bytes decides nothing (any ASCII-compatible set
// decodes it alike), unless it designates multibyte sets by ISO-2022
// escape sequences (ESC $ ...: the ISO-2022 form they belong to) or is HZ
// as the detector recognises it; nor do zero bytes outside the start of
// the input or in no UTF-16 or UTF-32 pattern (they are NULs).
#ifndef KESTREL_DETECT_DECIDE_H
#define KESTREL_DETECT_DECIDE_H

#include <cstddef>
#include <cstdint>

#include "detector.h"

namespace kestrel::detect {

enum class Basis : uint8_t {
    kUndecided,  // ASCII so far: nothing to decide on
    kMore,       // the stretch ends in what may begin a mark or a pattern:
                 // give more bytes (never when `final`)
    kMark,       // a byte-order mark, `mark` bytes long
    kZeros,      // UTF-16 or UTF-32 by their zero bytes
    kUtf8,       // UTF-8 with non-ASCII
    kEscapes,    // 7-bit text in an ISO-2022 form or HZ
    kDetector,   // the detector's answer, maybe refined
    kFallback,   // 8-bit text the detector names nothing for
};

struct Decision {
    const char *name;  // our canonical name; null while kUndecided or kMore
    Basis basis;
    uint8_t mark;  // bytes of the byte-order mark that begins the stretch
};

struct Stretch {
    const uint8_t *s;
    size_t n;
    bool at_start;  // s begins the input (marks and patterns count there only)
    bool final;     // no byte follows s[n-1]
};

// Decides on `in`.  *d is the detector to ask; when it is null and one is
// needed, one is made into *d (the caller frees it; it stays null where
// there is no detector).
Decision decide(const Stretch &in, Detector **d);

}  // namespace kestrel::detect

#endif  // KESTREL_DETECT_DECIDE_H
