#include "xmalloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "child.h"
#include "progname.h"

// An allocation that cannot be met must reach xmalloc as a null result, also
// under AddressSanitizer.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// The child's output without the warnings that a sanitizer prints about
// allocations it refuses (lines starting with "==").
std::string without_sanitizer_notes(const std::string &output) {
    std::string kept;
    size_t pos = 0;
    while (pos < output.size()) {
        size_t end = output.find('\n', pos);
        end = end == std::string::npos ? output.size() : end + 1;
        if (output.compare(pos, 2, "==") != 0) kept.append(output, pos, end - pos);
        pos = end;
    }
    return kept;
}

TEST(Xmalloc, ZeroBytesGiveAUsablePointer) {
    void *p = xmalloc(0);
    EXPECT_NE(p, nullptr);
    free(p);
    // the path taken where malloc(0) returns null
    p = fixup_null_alloc(0);
    EXPECT_NE(p, nullptr);
    free(p);
}

TEST(Xmalloc, ReturnsTheRequestedRoom) {
    auto *p = static_cast<unsigned char *>(xmalloc(100000));
    ASSERT_NE(p, nullptr);
    memset(p, 0xa5, 100000);
    EXPECT_EQ(p[99999], 0xa5);
    free(p);
}

TEST(Xmalloc, ExhaustionEndsTheProcess) {
    set_program_name("verov");
    ChildResult r = run_in_child([] {
        fputs("before ", stdout);
        xmalloc(SIZE_MAX / 2);
        fputs("not reached\n", stderr);
    });
    EXPECT_EQ(without_sanitizer_notes(r.output), "before verov: memory exhausted\n");
    EXPECT_EQ(r.status, 1);

    // a nonzero request that malloc refused
    r = run_in_child([] { fixup_null_alloc(16); });
    EXPECT_EQ(r.output, "verov: memory exhausted\n");
    EXPECT_EQ(r.status, 1);

    r = run_in_child([] { xalloc_die(); });
    EXPECT_EQ(r.output, "verov: memory exhausted\n");
    EXPECT_EQ(r.status, 1);

    // xalloc_die never returns, even when the failure status is 0
    r = run_in_child([] {
        xmalloc_exit_failure = 0;
        xalloc_die();
    });
    EXPECT_EQ(r.output, "verov: memory exhausted\n");
    EXPECT_EQ(r.status, 1);
}

}  // namespace
