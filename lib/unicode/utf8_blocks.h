// UTF-8 converted sixty-four bytes at a time, for processors with the
// vector instructions it needs (chosen at run time).
//
// A block is checked whole with masks: every continuation byte where a
// sequence expects one and nowhere else, no C0, C1 or F5..FF, no overlong
// form, no surrogate and nothing above U+10FFFF.  Of a block that is not
// all right, the characters before the first fault are still converted,
// and the loop one character at a time deals with the fault.
#ifndef KESTREL_UNICODE_UTF8_BLOCKS_H
#define KESTREL_UNICODE_UTF8_BLOCKS_H

#include <cstddef>
#include <cstdint>

#include "unicode.h"

namespace kestrel::unicode {

// Why a block function returned.
enum class BlockStop {
    kEnd,    // fewer than 64 bytes left, or no room for a block's output
    kFault,  // a block that it does not take whole
    kAscii,  // (recording) a block of ASCII only, which runs take better
    kFull,   // (recording) fewer than 64 places left for code points
};

// Converts whole blocks from p while at least 64 bytes are left and the
// output has room for a block's worst case (64 units), up to a block that
// holds anything but valid sequences, of which it converts the characters
// before the first fault; p is left at the
// first character not converted.  The characters converted are exactly
// those that the decoder's own loop would take, written as the encoder
// writes them.  A recording function also puts their code points at q,
// up to qend (past q, 64 places at least for a block).
using Utf8BlocksFn = BlockStop (*)(const uint8_t *&p, const uint8_t *pe, uint8_t *&o, uint8_t *end,
                                   unsigned int *&q, unsigned int *qend);

// The targets: UTF-8 itself (a validated copy), UTF-16 and UTF-32.
enum class BlockTarget { kUtf8, kUtf16Big, kUtf16Little, kUtf32Big, kUtf32Little };

// The function for TARGET, recording or not; null where the processor
// cannot run it.
Utf8BlocksFn utf8_blocks(BlockTarget target, bool record);

}  // namespace kestrel::unicode

#endif  // KESTREL_UNICODE_UTF8_BLOCKS_H
