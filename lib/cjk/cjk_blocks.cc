// The block function of the East Asian codes at the level that runs (cjk_blocks.h).
#include "cjk_blocks.h"

namespace kestrel::cjk {

BlocksFn cjk_blocks(BlockTarget target, bool record) {
    return at_level(cjk_blocks_avx512, cjk_blocks_avx2, target, record);
}

}  // namespace kestrel::cjk
