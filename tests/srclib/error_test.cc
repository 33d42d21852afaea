/*
 * Checks what error() writes and how it ends the process. Each call runs in a forked child, whose
 * merged output and exit status are compared in the parent. The program name is set before the
 * fork, so the child inherits it.
 */
#include "error.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "child.h"
#include "progname.h"

namespace {

class ErrorTest : public ::testing::Test {
  protected:
    void SetUp() override { set_program_name("verov"); }
};

TEST_F(ErrorTest, WritesOneLineAndReturnsForStatusZero) {
    ChildResult r = run_in_child([] {
        error(0, 0, "I/O error");
        fputs("after\n", stderr);
    });
    // "after" proves that error() returned; the status 0 is then run_in_child's own exit(0).
    EXPECT_EQ(r.output, "verov: I/O error\nafter\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(ErrorTest, FormatsTheMessageAndAppendsTheSystemText) {
    ChildResult r = run_in_child([] { error(0, ENOENT, "%s:%u:%u", "a.txt", 3u, 5u); });
    EXPECT_EQ(r.output, std::string("verov: a.txt:3:5: ") + strerror(ENOENT) + "\n");
}

TEST_F(ErrorTest, UnknownErrnoValues) {
    ChildResult r = run_in_child([] {
        error(0, 123456, "x");
        error(0, -5, "y");
    });
    EXPECT_EQ(r.output, "verov: x: Unknown error 123456\nverov: y: Unknown error -5\n");
}

// Both streams share one pipe, so the converted text comes first only if error() flushes stdout
// before it writes the message.
TEST_F(ErrorTest, NonzeroStatusExitsAfterStandardOutputIsWritten) {
    ChildResult r = run_in_child([] {
        fputs("converted text", stdout);  // still buffered: stdout is a pipe
        error(1, 0, "try '%s -l' to get the list of supported encodings", program_name);
        fputs("not reached\n", stderr);
    });
    EXPECT_EQ(r.output, "converted textverov: try 'verov -l' to get the list of supported encodings\n");
    EXPECT_EQ(r.status, 1);
    r = run_in_child([] { error(7, 0, "seven"); });
    EXPECT_EQ(r.status, 7);
}

// A flush to the closed descriptor would fail and set the stream's error flag, so a clear flag
// shows that none was tried.
TEST_F(ErrorTest, ClosedStandardOutputIsNotFlushed) {
    ChildResult r = run_in_child([] {
        fputs("lost", stdout);
        close(1);
        error(0, 0, "I/O error");
        // the buffered text is still there and the stream still usable
        fputs(ferror(stdout) ? "error flag\n" : "no error flag\n", stderr);
    });
    EXPECT_EQ(r.output, "verov: I/O error\nno error flag\n");
}

TEST_F(ErrorTest, EmptyProgramName) {
    // Nothing follows "/.libs/", so the name is empty, yet the separator is still written.
    set_program_name("x/.libs/");
    ChildResult r = run_in_child([] { error(0, 0, "message"); });
    EXPECT_EQ(r.output, ": message\n");
}

}  // namespace
