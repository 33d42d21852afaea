// The block function of the single-byte sets at the level that runs (sbcs_blocks.h).
#include "sbcs_blocks.h"

namespace kestrel::sbcs {

BlocksFn sbcs_blocks(BlockTarget target, bool record) {
    return at_level(sbcs_blocks_avx512, sbcs_blocks_avx2, target, record);
}

}  // namespace kestrel::sbcs
