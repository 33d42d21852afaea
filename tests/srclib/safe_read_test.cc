#include "safe-read.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A stand-in for read(2) that plays back a script of failures.
struct Scripted {
    std::vector<int> errors;     // errno of each failing call, in order
    std::vector<size_t> counts;  // the count of every call
};
Scripted script;

ssize_t scripted_read(int, void *buf, size_t count) {
    script.counts.push_back(count);
    size_t call = script.counts.size() - 1;
    if (call < script.errors.size()) {
        errno = script.errors[call];
        return -1;
    }
    memcpy(buf, "data", 4);
    return 4;
}

size_t run_script(std::vector<int> errors, size_t count) {
    script = Scripted{std::move(errors), {}};
    char buf[8];
    return safe_read_with(scripted_read, 0, buf, count);
}

TEST(SafeRead, RetriesInterruptedReads) {
    EXPECT_EQ(run_script({EINTR, EINTR, EINTR}, 8), 4u);
    EXPECT_EQ(script.counts, (std::vector<size_t>{8, 8, 8, 8}));
}

TEST(SafeRead, CutsAnOversizedCountOnceOnEinval) {
    size_t huge = size_t(SYS_BUFSIZE_MAX) + 1;
    EXPECT_EQ(run_script({EINVAL}, huge), 4u);
    EXPECT_EQ(script.counts, (std::vector<size_t>{huge, 2147475456}));

    // refused again at the cut count: a failure
    errno = 0;
    EXPECT_EQ(run_script({EINVAL, EINVAL}, size_t(-1)), SAFE_READ_ERROR);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(script.counts, (std::vector<size_t>{size_t(-1), 2147475456}));

    // interrupted after the cut: still the cut count
    EXPECT_EQ(run_script({EINVAL, EINTR}, huge), 4u);
    EXPECT_EQ(script.counts, (std::vector<size_t>{huge, 2147475456, 2147475456}));
}

TEST(SafeRead, EinvalAtOrBelowTheLimitFailsAtOnce) {
    for (size_t count : {size_t(1), size_t(4096), size_t(SYS_BUFSIZE_MAX)}) {
        EXPECT_EQ(run_script({EINVAL}, count), SAFE_READ_ERROR);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(script.counts.size(), 1u);
    }
}

TEST(SafeRead, OtherFailuresKeepTheirErrno) {
    EXPECT_EQ(run_script({EIO}, 8), SAFE_READ_ERROR);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(script.counts.size(), 1u);
}

TEST(SafeRead, RealDescriptors) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "abc", 3), 3);
    char buf[100];
    // a short read is not topped up
    EXPECT_EQ(safe_read(fds[0], buf, sizeof buf), 3u);
    EXPECT_EQ(std::string(buf, 3), "abc");
    close(fds[1]);
    EXPECT_EQ(safe_read(fds[0], buf, sizeof buf), 0u);
    close(fds[0]);
    // a descriptor that is not open
    errno = 0;
    EXPECT_EQ(safe_read(fds[0], buf, sizeof buf), SAFE_READ_ERROR);
    EXPECT_EQ(errno, EBADF);
}

// A read blocked on an empty pipe, interrupted by signals before data comes.
int interrupted_reads;
ssize_t counting_read(int fd, void *buf, size_t count) {
    ssize_t r = read(fd, buf, count);
    if (r < 0 && errno == EINTR) interrupted_reads++;
    return r;
}

struct Interrupter {
    pthread_t reader;
    int fd;
};

void *interrupt_then_write(void *arg) {
    auto *it = static_cast<Interrupter *>(arg);
    for (int i = 0; i < 5; i++) {
        usleep(20000);
        pthread_kill(it->reader, SIGUSR1);
    }
    usleep(20000);
    if (write(it->fd, "late", 4) != 4) abort();
    return nullptr;
}

TEST(SafeRead, SignalsDuringABlockedRead) {
    struct sigaction sa = {};
    sa.sa_handler = [](int) {};
    sa.sa_flags = 0;  // no SA_RESTART: the read fails with EINTR
    struct sigaction old;
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Interrupter it = {pthread_self(), fds[1]};
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, interrupt_then_write, &it), 0);
    interrupted_reads = 0;
    char buf[16];
    size_t n = safe_read_with(counting_read, fds[0], buf, sizeof buf);
    pthread_join(thread, nullptr);
    sigaction(SIGUSR1, &old, nullptr);
    close(fds[0]);
    close(fds[1]);
    ASSERT_EQ(n, 4u);
    EXPECT_EQ(std::string(buf, 4), "late");
    EXPECT_GE(interrupted_reads, 1);
}

}  // namespace
