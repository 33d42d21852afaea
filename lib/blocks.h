// Conversion in blocks of 64 input bytes with AVX-512 (BW, VBMI, VBMI2),
// for the pairs whose families have block functions (unicode/utf8_blocks.h,
// unicode/utf16_blocks.h, sbcs/blocks.h, cjk/blocks.h), and with AVX2 on
// processors without those.  Such a function converts whole blocks while
// they hold nothing but what it takes and stops at the first that does
// not, having converted the characters before the first fault in it; the
// fused loop (kernels.h) deals with that character.  The functions run
// only where the processor has the instructions (block_level).
#ifndef KESTREL_BLOCKS_H
#define KESTREL_BLOCKS_H

#include <cstdint>

#include "cpu_level.h"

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

// Which block functions run: the AVX-512 ones, the AVX2 ones (which use
// no PDEP or PEXT) or none, as common/cpu_level.h tells (what the
// processor has, at most what KESTREL_BLOCKS names).
using BlockLevel = cpu::Level;
BlockLevel block_level();

// True when the AVX-512 block functions run.
bool blocks_usable();

}  // namespace kestrel

// What the block functions' files need: the intrinsics (whose GCC 12
// headers start some results from an "undefined" vector, made by a
// variable initialised from itself, that its flow analysis then reports as
// used uninitialised) and the target attribute that every function using
// them carries.
#if defined(__x86_64__) && defined(__GNUC__) && defined(KESTREL_BLOCK_CODE)
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define KESTREL_HAVE_BLOCKS 1
#define KESTREL_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,lzcnt,popcnt")))
#define KESTREL_AVX2 __attribute__((target("avx2,bmi,lzcnt,popcnt")))
#endif

#endif  // KESTREL_BLOCKS_H
