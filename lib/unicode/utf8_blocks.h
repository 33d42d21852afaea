// UTF-8 converted sixty-four bytes at a time (see blocks.h).
//
// A block is checked whole, each byte with the ones before it: every
// continuation byte where a sequence expects one and nowhere else, no C0,
// C1 or F5..FF, no overlong form, no surrogate and nothing above U+10FFFF.
// Of a block that is not all right, the characters before the one where
// the first fault is seen are still converted, and the loop one character
// at a time deals with the rest.
#ifndef KESTREL_UNICODE_UTF8_BLOCKS_H
#define KESTREL_UNICODE_UTF8_BLOCKS_H

#include <cstddef>
#include <cstdint>

#include "../blocks.h"

namespace kestrel::unicode {

// The block function for TARGET, recording or not; null where the
// processor cannot run it.  Its table is the PagedCodes table for kCodes,
// unused for the other targets.
BlocksFn utf8_blocks(BlockTarget target, bool record);

// UTF-8 to itself with AVX2 only, without recording (utf8_blocks gives it
// where the processor has AVX2 but not the AVX-512 instructions, or where
// KESTREL_BLOCKS says so); null where it is not built.
BlocksFn utf8_copy_blocks_avx2();

// UTF-8 to TARGET with AVX2 only, without recording: to itself the copy
// above; to UTF-16, UTF-32 and ISO-8859-1 the units packed through tables
// of shuffles; to the codes of a PagedCodes table (kCodes, its table the
// function's) the code points packed so and their codes fetched one at a
// time; null where it is not built.
BlocksFn utf8_blocks_avx2(BlockTarget target);

}  // namespace kestrel::unicode

#endif  // KESTREL_UNICODE_UTF8_BLOCKS_H
