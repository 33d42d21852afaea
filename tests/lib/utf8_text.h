// UTF-8 written out here rather than taken from the code under test: of one
// code point and of a sequence of them, and a strict decoder of the spans
// the library hands to its hooks.
#ifndef KESTREL_TESTS_UTF8_TEXT_H
#define KESTREL_TESTS_UTF8_TEXT_H

#include <gtest/gtest.h>

#include <cstddef>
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

// Appends to OUT the characters of S (N bytes), decoded strictly: a span
// handed to a hook is not empty and holds only whole, valid characters,
// and a test fails at the first byte that says otherwise.
inline void decode_utf8_span(const char *s, size_t n, std::vector<unsigned> &out) {
    EXPECT_GT(n, 0u);
    const auto *p = reinterpret_cast<const unsigned char *>(s), *end = p + n;
    while (p < end) {
        const unsigned b = *p;
        const int len = b < 0x80                ? 1
                        : b >= 0xC2 && b < 0xE0 ? 2
                        : b >= 0xE0 && b < 0xF0 ? 3
                        : b >= 0xF0 && b < 0xF5 ? 4
                                                : 0;
        ASSERT_NE(len, 0) << "lead byte " << b;
        ASSERT_LE(len, end - p) << "a character cut at the span's end";
        unsigned u = len == 1 ? b : b & (0x7Fu >> len);
        for (int i = 1; i < len; i++) {
            ASSERT_EQ(p[i] & 0xC0u, 0x80u);
            u = u << 6 | (p[i] & 0x3Fu);
        }
        const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
        ASSERT_GE(u, least[len]);
        ASSERT_LT(u, 0x110000u);
        ASSERT_FALSE(u >= 0xD800 && u < 0xE000);
        out.push_back(u);
        p += len;
    }
}

}  // namespace kestrel_test

#endif  // KESTREL_TESTS_UTF8_TEXT_H
