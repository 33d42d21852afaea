// UTF-8 written out here rather than taken from the code under test: of one
// code point, and of a sequence of them.
#ifndef KESTREL_TESTS_UTF8_TEXT_H
#define KESTREL_TESTS_UTF8_TEXT_H

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel_test {

// Appends the UTF-8 of code point C to S (any value up to 0x1FFFFF,
// surrogates too: tests make ill-formed text with it).
inline void append_utf8(std::string &s, unsigned c) {
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | c >> 6);
        s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += char(0xE0 | c >> 12);
        s += char(0x80 | (c >> 6 & 0x3F));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xF0 | c >> 18);
        s += char(0x80 | (c >> 12 & 0x3F));
        s += char(0x80 | (c >> 6 & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
}

// The UTF-8 of code point C.
inline std::string utf8_of(unsigned c) {
    std::string s;
    append_utf8(s, c);
    return s;
}

// The UTF-8 of the code points of T.
inline std::string utf8(const std::vector<uint32_t> &t) {
    std::string s;
    for (uint32_t c : t) append_utf8(s, c);
    return s;
}

}  // namespace kestrel_test

#endif  // KESTREL_TESTS_UTF8_TEXT_H
