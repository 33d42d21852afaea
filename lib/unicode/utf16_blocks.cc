// The block function of UTF-16 at the level that runs (utf16_blocks.h).
#include "utf16_blocks.h"

namespace kestrel::unicode {

BlocksFn utf16_blocks(Order o, BlockTarget target, bool record) {
    return at_level(utf16_blocks_avx512, utf16_blocks_avx2, o, target, record);
}

}  // namespace kestrel::unicode
