// Pieces shared by the benchmarks' text generators.
#ifndef KESTREL_BENCH_TEXT_H
#define KESTREL_BENCH_TEXT_H

#include <cstdint>
#include <string>

// xorshift64: the same numbers on every machine.
inline uint64_t next_random(uint64_t &s) {
    // Each step is undone by no other, and the new state is also the result: 1 becomes 0x2001,
    // 0x2041, then 0x40822041. A state of 0 stays 0.
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
}

inline void append_utf8(std::string &out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+4E00 gives E4 B8 80. Surrogates are not rejected here, so callers must not pass them.
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

#endif
