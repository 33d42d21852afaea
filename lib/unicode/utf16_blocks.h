// UTF-16 converted sixty-four bytes (32 units) at a time (see blocks.h):
// every unit outside the surrogates is a character, and a high surrogate
// followed by a low one; a block stops at a surrogate without its other
// half.
#ifndef KESTREL_UNICODE_UTF16_BLOCKS_H
#define KESTREL_UNICODE_UTF16_BLOCKS_H

#include "../blocks.h"
#include "unicode.h"

namespace kestrel::unicode {

// The block function from UTF-16 in byte order O to TARGET (UTF-8 only),
// recording or not; null where the processor cannot run it or for another
// target.  Its table is unused.
BlocksFn utf16_blocks(Order o, BlockTarget target, bool record);

}  // namespace kestrel::unicode

#endif  // KESTREL_UNICODE_UTF16_BLOCKS_H
