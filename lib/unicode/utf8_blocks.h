// UTF-8 converted sixty-four bytes at a time, for processors with the
// vector instructions it needs (chosen at run time).
//
// A block is checked whole with masks: every continuation byte where a
// sequence expects one and nowhere else, no C0, C1 or F5..FF, no overlong
// three-byte form and no surrogate.  Sequences of four bytes stop it as
// errors do: such text is left to the loop one character at a time.  Of a
// block that is not all right, the characters before the first fault are
// still converted.
#ifndef KESTREL_UNICODE_UTF8_BLOCKS_H
#define KESTREL_UNICODE_UTF8_BLOCKS_H

#include <cstddef>
#include <cstdint>

#include "unicode.h"

namespace kestrel::unicode {

// Converts whole blocks from p while at least 64 bytes are left and the
// output has room for a block's worst case (64 units); returns at a block
// that holds anything but valid sequences of one to three bytes, having
// converted the characters before it, with p at the first one not
// converted.  The characters converted are exactly those that the
// decoder's own loop would take, and written as the encoder writes them.
using Utf8BlocksFn = void (*)(const uint8_t *&p, const uint8_t *pe, uint8_t *&o, uint8_t *end);

// The targets: UTF-8 itself (a validated copy), UTF-16 and UTF-32.
enum class BlockTarget { kUtf8, kUtf16Big, kUtf16Little, kUtf32Big, kUtf32Little };

// The function for TARGET, null where the processor cannot run it.
Utf8BlocksFn utf8_blocks(BlockTarget target);

}  // namespace kestrel::unicode

#endif  // KESTREL_UNICODE_UTF8_BLOCKS_H
