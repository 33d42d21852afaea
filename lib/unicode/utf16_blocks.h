// UTF-16 converted sixty-four bytes (32 units) at a time (see
// simd/blocks.h), with AVX-512 (utf16_blocks_avx512.cc) or AVX2
// (utf16_blocks_avx2.cc): every unit outside the surrogates is a
// character, and a high surrogate followed by a low one; a block stops at
// a surrogate without its other half.
#ifndef KESTREL_UNICODE_UTF16_BLOCKS_H
#define KESTREL_UNICODE_UTF16_BLOCKS_H

#include "../byte_order.h"
#include "../simd/blocks.h"

namespace kestrel::unicode {

// UTF-16 in byte order O to TARGET (UTF-8 only), recording or not (AVX2:
// not); null where the processor cannot run it or for another target.
// Its table is unused.
BlocksFn utf16_blocks_avx512(Order o, BlockTarget target, bool record);
BlocksFn utf16_blocks_avx2(Order o, BlockTarget target, bool record);
// The one of the level that runs (utf16_blocks.cc).
BlocksFn utf16_blocks(Order o, BlockTarget target, bool record);

}  // namespace kestrel::unicode

#endif  // KESTREL_UNICODE_UTF16_BLOCKS_H
