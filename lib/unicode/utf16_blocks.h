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

// UTF-16 in byte order O to UTF-8 with AVX2 only, without recording
// (utf16_blocks gives it where the processor has AVX2 but not the AVX-512
// instructions, or where KESTREL_BLOCKS says so); null where it is not
// built.
BlocksFn utf16_blocks_avx2(Order o);

}  // namespace kestrel::unicode

#endif  // KESTREL_UNICODE_UTF16_BLOCKS_H
