// A single-byte set whose lower half is ASCII converted sixty-four bytes at
// a time (see simd/blocks.h), with AVX-512 (sbcs_blocks_avx512.cc: each
// byte's code point from the set's upper half, held in four vector
// registers) or AVX2 (sbcs_blocks_avx2.cc).  A block stops at the first
// byte that the set lacks.
#ifndef KESTREL_SBCS_SBCS_BLOCKS_H
#define KESTREL_SBCS_SBCS_BLOCKS_H

#include "../simd/blocks.h"

namespace kestrel::sbcs {

// Such a set to TARGET (a Unicode form), recording or not (AVX2: not);
// null where the processor cannot run it.  Its table is the set's upper
// half: 128 code points, kNone where the set has none.
BlocksFn sbcs_blocks_avx512(BlockTarget target, bool record);
BlocksFn sbcs_blocks_avx2(BlockTarget target, bool record);
// The one of the level that runs (sbcs_blocks.cc).
BlocksFn sbcs_blocks(BlockTarget target, bool record);

}  // namespace kestrel::sbcs

#endif  // KESTREL_SBCS_SBCS_BLOCKS_H
