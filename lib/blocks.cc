// Whether the processor runs the block functions.
#include "blocks.h"

#include <atomic>

namespace kestrel {

namespace {

bool have_avx512() {
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt");
#else
    return false;
#endif
}

// 1 when usable, 0 when not, -1 before the first look (an atomic, not a
// guarded static: the static library serves C programs too).
std::atomic<int> usable{-1};

}  // namespace

bool blocks_usable() {
    int u = usable.load(std::memory_order_relaxed);
    if (u < 0) {
        u = have_avx512() ? 1 : 0;
        usable.store(u, std::memory_order_relaxed);
    }
    return u != 0;
}

}  // namespace kestrel
