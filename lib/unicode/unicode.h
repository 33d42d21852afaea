// Shared pieces of the Unicode encoding family.
#ifndef KESTREL_UNICODE_H
#define KESTREL_UNICODE_H

#include <cstdint>

#include "../byte_order.h"
#include "../codec.h"

namespace kestrel::unicode {

// Clearing only the low eleven bits lets one compare cover D800 to DFFF, while 0x1D800 keeps its
// higher bit and fails.
inline bool is_surrogate(ucs4_t u) { return (u & 0xFFFFF800u) == 0xD800; }
inline bool is_scalar(ucs4_t u) { return u < 0x110000 && !is_surrogate(u); }

// Namespace-scope constants are local to their file by default, so a file defining one of these
// must see its extern declaration first.
extern const Codec kUtf8, kCesu8, kUtf8Sig;
extern const Codec kUtf16, kUtf16Be, kUtf16Le, kUcs2, kUcs2Be, kUcs2Le, kUcs2Internal, kUcs2Swapped;
extern const Codec kUtf32, kUtf32Be, kUtf32Le, kUcs4, kUcs4Be, kUcs4Le, kUcs4Internal, kUcs4Swapped;
extern const Codec kUtf16BeBom, kUtf16LeBom, kUtf16Bom;
extern const Codec kUtf7, kImapMailbox, kScsu, kBocu1, kUnicodeEscape, kRawUnicodeEscape;

}  // namespace kestrel::unicode

#endif  // KESTREL_UNICODE_H
