// What the block loops that check UTF-8 share (the AVX-512 ones of
// utf8_blocks_avx512.cc and the AVX2 ones of utf8_blocks_avx2.cc): the tables of
// nibbles, and where a checked block ends.
#ifndef KESTREL_UNICODE_UTF8_PAIR_TABLES_H
#define KESTREL_UNICODE_UTF8_PAIR_TABLES_H

#include <cstdint>

namespace kestrel::unicode::pairs {

// The faults of a pair of bytes, one bit each, as three tables of nibbles
// (the high and the low nibble of the first byte, the high one of the
// second) whose entries have a fault's bit where the nibble is one that the
// fault has: the pair has the faults whose bits all three entries have.
enum : uint8_t {
    kShort = 0x01,      // a lead, then a byte that is no continuation
    kLong = 0x02,       // ASCII, then a continuation
    kOverlong2 = 0x04,  // C0 or C1
    kOverlong3 = 0x08,  // E0, then 80..9F
    kSurrogate = 0x10,  // ED, then A0..BF
    kOverlong4 = 0x20,  // F0, then 80..8F
    kTooLarge = 0x40,   // F4, then 90..BF (F5..FF are looked for apart)
    kTwoConts = 0x80,   // two continuations: a fault unless a lead two or
                        // three bytes before wants a third or fourth byte
};
struct PairTables {
    alignas(16) uint8_t high1[16], low1[16], high2[16];
    constexpr PairTables() : high1(), low1(), high2() {
        for (int n = 0; n < 16; n++) {
            high1[n] = n < 8 ? kLong : n < 12 ? kTwoConts : kShort;
            low1[n] = kShort | kLong | kTwoConts;
            high2[n] = n >= 8 && n < 12 ? kLong | kTwoConts | kOverlong2 : kShort | kOverlong2;
        }
        high1[0xC] |= kOverlong2;
        high1[0xE] |= kOverlong3 | kSurrogate;
        high1[0xF] |= kOverlong4 | kTooLarge;
        low1[0x0] |= kOverlong2 | kOverlong3 | kOverlong4;
        low1[0x1] |= kOverlong2;
        low1[0xD] |= kSurrogate;
        low1[0x4] |= kTooLarge;
        high2[0x8] |= kOverlong3 | kOverlong4;
        high2[0x9] |= kOverlong3 | kTooLarge;
        high2[0xA] |= kSurrogate | kTooLarge;
        high2[0xB] |= kSurrogate | kTooLarge;
    }
};
inline constexpr PairTables kPairTables;

// How many bytes of a checked block are whole characters before the first
// fault (FAULTS, one bit a byte) or before a character that the block cuts
// (CUT not 0), given where characters start (STARTS); SRC the block, of
// which LIMIT bytes are there.  A fault is seen at a byte of its character
// or at the byte after it: the block ends where the character before the
// first fault's byte begins (which may be whole: the loop one character at
// a time takes it then), or where a cut character begins.
inline unsigned block_length(uint64_t faults, uint64_t starts, uint64_t cut, const uint8_t *src, unsigned limit) {
    unsigned len;
    // (a branch, not a select: the next block's place then waits only on
    // the last three bytes, read again from memory, not on the checks,
    // which the processor goes on to finish while it takes the next block)
    if (__builtin_expect(faults == 0, 1)) {
        if (limit == 64) {
            const unsigned c1 = src[63] >= 0xC0, c2 = src[62] >= 0xE0, c3 = src[61] >= 0xF0;
            len = c1 ? 63 : c2 ? 62 : c3 ? 61 : 64;
        } else {
            len = cut == 0 ? 64 : 63 - unsigned(__builtin_clzll(starts | 1));
        }
    } else {
        const unsigned j = unsigned(__builtin_ctzll(faults));
        const uint64_t before = j == 0 ? 0 : starts & (~uint64_t(0) >> (64 - j));
        len = 63 - unsigned(__builtin_clzll(before | 1));
    }
    // (a character that goes on past LIMIT has a fault seen at it)
    return len < limit ? len : limit;
}

}  // namespace kestrel::unicode::pairs

#endif  // KESTREL_UNICODE_UTF8_PAIR_TABLES_H
