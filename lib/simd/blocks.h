// Conversion in blocks of 64 input bytes, with AVX-512 (BW, VL, VBMI,
// VBMI2) or, on processors without those, with AVX2, for the pairs whose
// families have block functions: from UTF-8 and UTF-16
// (unicode/utf8_blocks.h, unicode/utf16_blocks.h), from the single-byte
// sets with ASCII below (sbcs/sbcs_blocks.h) and from the East Asian
// two-byte codes (cjk/cjk_blocks.h).  Such a function converts whole
// blocks while they hold nothing but what it takes and stops at the first
// that does not, having converted the characters before the first fault
// in it; the fused loop (kernels/fused_loop.h) deals with that character.
//
// Each source has one getter, <source>_blocks(..., target, record), which
// gives the function of the level that runs (simd/level.h) through
// at_level below, from <source>_blocks_avx512 and <source>_blocks_avx2 in
// the files named so; any of them gives null where it has no function for
// the target (the AVX2 ones have none that records).
#ifndef KESTREL_SIMD_BLOCKS_H
#define KESTREL_SIMD_BLOCKS_H

#include <cstdint>
#include <type_traits>

#include "level.h"

namespace kestrel {

// Why a block function returned.
enum class BlockStop {
    kEnd,    // all of the input taken, or no room for a block's output
    kFault,  // a block that it does not take whole
    kAscii,  // (recording) a block of ASCII only, which runs take better
    kFull,   // (recording) fewer than 64 places left for code points
};

// A block function: converts from p (pe its end) to o (end the room's),
// recording the code points at q (qend the end of their room) when it
// records; all four are left after what it did.
using BlocksFn = BlockStop (*)(const void *table, const uint8_t *&p, const uint8_t *pe, uint8_t *&o, uint8_t *end,
                               unsigned int *&q, unsigned int *qend);

// The targets of the block functions: the Unicode forms; for UTF-8 sources
// also ISO-8859-1 and codes from a PagedCodes table.
enum class BlockTarget { kUtf8, kUtf16Big, kUtf16Little, kUtf32Big, kUtf32Little, kLatin1, kCodes };

// The table of kCodes: per BMP code point its code in the target as
// written, first byte lowest, one byte when the second is 0 (kNoPagedCode:
// none that blocks write); filled in pages of 64 code points, `filled`
// telling which, the entries of the others 0 (the table starts zeroed).  A
// block stops before a character of a page not yet filled, which the fused
// loop's fast step then fills.
struct PagedCodes {
    static constexpr unsigned kPageBits = 6;
    uint8_t filled[0x10000 >> kPageBits];
    uint16_t code[0x10000];
};
constexpr uint16_t kNoPagedCode = 0xFFFF;

// A source's getter: what AVX512 or AVX2, whichever the level that runs
// has, gives for ARGS; null below AVX2.
template <class... A>
inline BlocksFn at_level(BlocksFn (*avx512)(A...), BlocksFn (*avx2)(A...), std::type_identity_t<A>... args) {
    switch (block_level()) {
        case BlockLevel::kAvx512:
            return avx512(args...);
        case BlockLevel::kAvx2:
            return avx2(args...);
        case BlockLevel::kNone:
            break;
    }
    return nullptr;
}

}  // namespace kestrel

#endif  // KESTREL_SIMD_BLOCKS_H
