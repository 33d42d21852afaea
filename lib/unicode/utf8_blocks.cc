// The block function of UTF-8 at the level that runs (utf8_blocks.h).
#include "utf8_blocks.h"

namespace kestrel::unicode {

BlocksFn utf8_blocks(BlockTarget target, bool record) {
    return at_level(utf8_blocks_avx512, utf8_blocks_avx2, target, record);
}

}  // namespace kestrel::unicode
