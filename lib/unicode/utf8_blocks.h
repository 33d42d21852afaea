// UTF-8 converted sixty-four bytes at a time (see simd/blocks.h), with
// AVX-512 (utf8_blocks_avx512.cc) or AVX2 (utf8_blocks_avx2.cc).
//
// A block is checked whole, each byte with the ones before it: every
// continuation byte where a sequence expects one and nowhere else, no C0,
// C1 or F5..FF, no overlong form, no surrogate and nothing above U+10FFFF.
// Of a block that is not all right, the characters before the one where
// the first fault is seen are still converted, and the loop one character
// at a time deals with the rest.
#ifndef KESTREL_UNICODE_UTF8_BLOCKS_H
#define KESTREL_UNICODE_UTF8_BLOCKS_H

#include "../simd/blocks.h"

namespace kestrel::unicode {

// UTF-8 to TARGET, recording or not; null where the processor cannot run
// it.  Its table is the PagedCodes table for kCodes, unused for the other
// targets.  AVX-512: every target, recording or not.  AVX2, without
// recording: to itself a copy of whole blocks; to UTF-16, UTF-32 and
// ISO-8859-1 the units packed through tables of shuffles; to the codes of
// a PagedCodes table the code points packed so and their codes fetched one
// at a time.
BlocksFn utf8_blocks_avx512(BlockTarget target, bool record);
BlocksFn utf8_blocks_avx2(BlockTarget target, bool record);
// The one of the level that runs (utf8_blocks.cc).
BlocksFn utf8_blocks(BlockTarget target, bool record);

}  // namespace kestrel::unicode

#endif  // KESTREL_UNICODE_UTF8_BLOCKS_H
