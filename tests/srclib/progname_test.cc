#include "progname.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

TEST(SetProgramName, KeepsTheWholeNameOutsideLibtoolDirectories) {
    struct Case {
        const char *argv0;
        const char *name;
    } cases[] = {
        {"verov", "verov"},
        {"/usr/local/bin/verov", "/usr/local/bin/verov"},
        {"./verov", "./verov"},
        {"", ""},
        // a libtool wrapper's directory and prefix are dropped
        {"src/.libs/lt-verov", "verov"},
        {"src/.libs/verov", "verov"},
        {"/.libs/lt-verov", "verov"},  // exactly 7 bytes before the base name
        {"/a/b/.libs/lt-verov", "verov"},
        {"src/.libs/lt-", ""},
        {"src/.libs/", ""},
        {"src/.libs/lt-lt-verov", "lt-verov"},  // the prefix goes once
        // ... but only after a "/.libs/" directory
        {".libs/lt-verov", ".libs/lt-verov"},
        {".libs/verov", ".libs/verov"},
        {"lt-verov", "lt-verov"},
        {"bin/lt-verov", "bin/lt-verov"},
        {"/opt/x.libs/verov", "/opt/x.libs/verov"},
        {"/opt/.libsx/lt-verov", "/opt/.libsx/lt-verov"},
        {"/.libs/x/lt-verov", "/.libs/x/lt-verov"},
    };
    for (const Case &c : cases) {
        set_program_name(c.argv0);
        EXPECT_STREQ(program_name, c.name) << "argv[0] = " << c.argv0;
        // a pointer into the argument, not a copy
        EXPECT_EQ(program_name, c.argv0 + strlen(c.argv0) - strlen(c.name)) << c.argv0;
    }
}

TEST(SetProgramNameDeathTest, NullArgumentAborts) {
    // (under qemu-user, which runs a cross build's tests, the emulator adds
    // a line of its own about the abort)
    const char *emulator = std::getenv("VEROV_EMULATOR");
    const std::string emulated = emulator && *emulator ? "(qemu: uncaught target signal 6 .*\n)?" : "";
    EXPECT_DEATH(set_program_name(nullptr),
                 "^A NULL argv\\[0\\] was passed through an exec system call\\.\n" + emulated + "$");
}
