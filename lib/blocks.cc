// Whether the processor runs the block functions.
#include "blocks.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#endif

namespace kestrel {

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// (not every compiler's __builtin_cpu_supports knows LZCNT; where it is
// missing the instruction runs as BSR, which counts from the other end)
bool has_lzcnt() {
    unsigned int a, b, c, d;
    return __get_cpuid(0x80000001u, &a, &b, &c, &d) && (c & bit_LZCNT) != 0;
}
#endif

BlockLevel processor_level() {
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
        __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt"))
        return BlockLevel::kAvx512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt") &&
        has_lzcnt())
        return BlockLevel::kAvx2;
#endif
    return BlockLevel::kNone;
}

BlockLevel first_level() {
    BlockLevel level = processor_level();
    if (const char *cap = std::getenv("KESTREL_BLOCKS")) {
        if (std::strcmp(cap, "none") == 0) level = BlockLevel::kNone;
        if (std::strcmp(cap, "avx2") == 0 && level > BlockLevel::kAvx2) level = BlockLevel::kAvx2;
    }
    return level;
}

// The level + 1, 0 before the first look (an atomic, not a guarded static:
// the static library serves C programs too).
std::atomic<int> known{0};

}  // namespace

BlockLevel block_level() {
    int k = known.load(std::memory_order_relaxed);
    if (k == 0) {
        k = int(first_level()) + 1;
        known.store(k, std::memory_order_relaxed);
    }
    return BlockLevel(k - 1);
}

bool blocks_usable() { return block_level() == BlockLevel::kAvx512; }

}  // namespace kestrel
