// Runs a piece of code in a child process whose standard output and standard
// error go to one pipe, for tests of code that writes to the standard streams
// or ends the process.
#ifndef VEROV_TESTS_CHILD_H
#define VEROV_TESTS_CHILD_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

struct ChildResult {
    std::string output;  // standard output and standard error, interleaved
    int status;          // exit status, or -signal
};

template <class Fn>
ChildResult run_in_child(Fn fn) {
    fflush(stdout);
    fflush(stderr);
    int fds[2];
    if (pipe(fds) != 0) abort();
    pid_t pid = fork();
    if (pid < 0) abort();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[1]);
        fn();
        exit(0);
    }
    close(fds[1]);
    ChildResult r;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) r.output.append(buf, size_t(n));
    close(fds[0]);
    int wstatus;
    waitpid(pid, &wstatus, 0);
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -WTERMSIG(wstatus);
    return r;
}

#endif
