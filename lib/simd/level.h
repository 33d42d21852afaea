// Which block functions run: the AVX-512 ones, the AVX2 ones or none, as
// common/cpu_level.h tells (what the processor has, at most what the
// environment variable KESTREL_BLOCKS names), looked at once.
#ifndef KESTREL_SIMD_LEVEL_H
#define KESTREL_SIMD_LEVEL_H

#include "cpu_level.h"

namespace kestrel {

using BlockLevel = cpu::Level;
BlockLevel block_level();

}  // namespace kestrel

#endif  // KESTREL_SIMD_LEVEL_H
