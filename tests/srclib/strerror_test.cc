/*
 * Checks that rpl_strerror() returns the platform's text from a buffer of its own, and that
 * rpl_strerror_from(), which is handed the text, copes with missing, longest and oversized ones.
 */
#include "strerror.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

TEST(RplStrerror, CopiesThePlatformTextIntoItsBuffer) {
    const char *platform = strerror(ENOENT);
    char *text = rpl_strerror(ENOENT);
    EXPECT_STREQ(text, platform);
    EXPECT_NE(text, platform);
    // one static buffer, overwritten by every call
    EXPECT_EQ(rpl_strerror(EACCES), text);
    EXPECT_STREQ(text, strerror(EACCES));
}

TEST(RplStrerror, NoTextGivesUnknownError) {
    struct Case {
        int n;
        const char *text;
        const char *expected;
    } cases[] = {
        {42, nullptr, "Unknown error 42"},
        {-7, "", "Unknown error -7"},
        {0, nullptr, "Unknown error 0"},
        {-2147483647 - 1, nullptr, "Unknown error -2147483648"},
    };
    for (const Case &c : cases) {
        // Cleared for each case, so that EINVAL left by the one before cannot pass the check.
        errno = 0;
        EXPECT_STREQ(rpl_strerror_from(c.n, c.text), c.expected);
        EXPECT_EQ(errno, EINVAL);
    }
}

TEST(RplStrerror, TextsUpTo255BytesFit) {
    std::string longest(255, 'x');
    errno = 0;
    EXPECT_EQ(rpl_strerror_from(1, longest.c_str()), longest);
    EXPECT_EQ(errno, 0);
}

TEST(RplStrerrorDeathTest, LongerTextsAbort) {
    // One byte past the longest accepted text: it must end the process, not come back truncated.
    std::string too_long(256, 'x');
    EXPECT_DEATH(rpl_strerror_from(1, too_long.c_str()), "");
}
