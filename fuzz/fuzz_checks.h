// What the conversion fuzz targets share: a check that aborts (so that the
// fuzzer keeps the input) naming the condition and its line, and the
// library's encodings, each by its first name, in the library's order.
#ifndef KESTREL_FUZZ_CHECKS_H
#define KESTREL_FUZZ_CHECKS_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kestrel.h"

#define CHECK(cond)                                                                \
    do {                                                                           \
        if (!(cond)) {                                                             \
            std::fprintf(stderr, "check failed: %s (line %d)\n", #cond, __LINE__); \
            std::abort();                                                          \
        }                                                                          \
    } while (0)

inline std::vector<std::string> &encodings() {
    static std::vector<std::string> names = [] {
        std::vector<std::string> v;
        kestrellist(
            [](unsigned n, const char *const *names, void *data) {
                if (n) static_cast<std::vector<std::string> *>(data)->push_back(names[0]);
                return 0;
            },
            &v);
        return v;
    }();
    return names;
}

#endif  // KESTREL_FUZZ_CHECKS_H
