// The tables of nibbles with which the block loops check UTF-8 (the
// AVX-512 ones of utf8_blocks.cc and the AVX2 ones of utf8_blocks_avx2.cc).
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

}  // namespace kestrel::unicode::pairs

#endif  // KESTREL_UNICODE_UTF8_PAIR_TABLES_H
