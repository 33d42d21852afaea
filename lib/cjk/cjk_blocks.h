// The two-byte codes of plane 0 of an East Asian set converted sixty-four
// bytes at a time (see simd/blocks.h), with AVX-512 (cjk_blocks_avx512.cc)
// or AVX2 (cjk_blocks_avx2.cc), as the pairs' fast steps take them: every
// byte from 0x80 up where a character begins is taken for a lead and the
// byte after it for its trail, so that where the characters begin follows
// from the bytes' high bits alone (in a run of such bytes, every other one
// from its first), and each code's code point is gathered from a dense
// table of the descriptor's.  A block stops at the first code that the
// table lacks: a single byte from 0x80 up, a code of another plane, one
// that is unassigned or malformed.
#ifndef KESTREL_CJK_CJK_BLOCKS_H
#define KESTREL_CJK_CJK_BLOCKS_H

#include <cstdint>

#include "../simd/blocks.h"

namespace kestrel::cjk {

// The table: for lead 0x80..0xFF and any trail, [(lead - 0x80) * 256 +
// trail] is the code point, kDenseNone where the block stops.
constexpr uint32_t kDenseNone = 0xFFFFFFFF;
constexpr unsigned kDenseCells = 128 * 256;

// The bytes of a block that begin two-byte codes, given the bytes from
// 0x80 up (HIGH) and the block beginning a character: the first of each run
// of high bytes, and every other one after it in the run.
inline uint64_t leads_of(uint64_t high) {
    constexpr uint64_t kEven = 0x5555555555555555ull;
    const uint64_t first = high & ~(high << 1);
    // adding the firsts at even places clears their runs (the carry runs
    // through to the byte after), leaving the runs that begin at odd places
    const uint64_t odd_runs = high & (high + (first & kEven));
    const uint64_t even_runs = high & ~odd_runs;
    return (even_runs & kEven) | (odd_runs & ~kEven);
}

// The codes to TARGET (UTF-8 only), recording or not (AVX2: not); null
// where the processor cannot run it or for another target.  Its table is
// the dense table.
BlocksFn cjk_blocks_avx512(BlockTarget target, bool record);
BlocksFn cjk_blocks_avx2(BlockTarget target, bool record);
// The one of the level that runs (cjk_blocks.cc).
BlocksFn cjk_blocks(BlockTarget target, bool record);

}  // namespace kestrel::cjk

#endif  // KESTREL_CJK_CJK_BLOCKS_H
