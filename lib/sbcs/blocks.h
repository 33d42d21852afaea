// A single-byte set whose lower half is ASCII converted sixty-four bytes at
// a time (see blocks.h): each byte's code point from the set's upper half,
// held in four vector registers.  A block stops at the first byte that the
// set lacks.
#ifndef KESTREL_SBCS_BLOCKS_H
#define KESTREL_SBCS_BLOCKS_H

#include "../blocks.h"

namespace kestrel::sbcs {

// The block function for TARGET, recording or not; null where the
// processor cannot run it.  Its table is the set's upper half: 128 code
// points, kNone where the set has none.
BlocksFn ascii_blocks(BlockTarget target, bool record);

// The AVX2 block function without recording for TARGET, which runs on
// any processor that has AVX2 (null for a target it does not serve, or
// where the library is built without the vector code); ascii_blocks gives
// it at that level.
BlocksFn ascii_blocks_avx2(BlockTarget target);

}  // namespace kestrel::sbcs

#endif  // KESTREL_SBCS_BLOCKS_H
