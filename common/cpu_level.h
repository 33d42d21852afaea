// The processor's level of vector instructions, as the kestrel library's
// block functions and the verov program's counts of line feeds use them:
// what the processor has, at most what the environment variable
// KESTREL_BLOCKS names ("avx2" or "none"; any other value changes
// nothing), so that the lower levels' loops can be run and measured on a
// processor that has more.
//
// Header-only, so that the library and the program each build it in (the
// program calls nothing of the library's but its interface); each keeps
// its own answer, looked at once:
//
//   std::atomic<int> known{0};
//   if (kestrel::cpu::level(known) == kestrel::cpu::Level::kAvx512) ...
#ifndef KESTREL_COMMON_CPU_LEVEL_H
#define KESTREL_COMMON_CPU_LEVEL_H

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#endif

namespace kestrel::cpu {

// kAvx512: AVX-512 F, BW, VL, VBMI and VBMI2 with BMI1, BMI2, LZCNT and
// POPCNT.  kAvx2: AVX2 with BMI1, LZCNT and POPCNT (not BMI2: its PDEP and
// PEXT take hundreds of cycles on the AMD processors before Zen 3).
enum class Level { kNone, kAvx2, kAvx512 };

#if defined(__x86_64__) && defined(__GNUC__)
// (not every compiler's __builtin_cpu_supports knows LZCNT; where it is
// missing the instruction runs as BSR, which counts from the other end)
inline bool has_lzcnt() {
    unsigned int a, b, c, d;
    return __get_cpuid(0x80000001u, &a, &b, &c, &d) && (c & bit_LZCNT) != 0;
}
#endif

// What the processor has.
inline Level processor_level() {
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                      __builtin_cpu_supports("popcnt") && has_lzcnt();
    if (avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
        __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2"))
        return Level::kAvx512;
    if (avx2) return Level::kAvx2;
#endif
    return Level::kNone;
}

// HAVE held to what CAP (KESTREL_BLOCKS's value, or null) names.
inline Level capped(Level have, const char *cap) {
    if (cap == nullptr) return have;
    if (std::strcmp(cap, "none") == 0) return Level::kNone;
    if (std::strcmp(cap, "avx2") == 0 && have > Level::kAvx2) return Level::kAvx2;
    return have;
}

// The level, looked at the first time and kept in KNOWN (the level + 1, 0
// before the first look: an atomic rather than a guarded static, which
// would tie C programs that link the static library, and the program, to
// the C++ runtime's guards).
inline Level level(std::atomic<int> &known) {
    int k = known.load(std::memory_order_relaxed);
    if (k == 0) {
        k = int(capped(processor_level(), std::getenv("KESTREL_BLOCKS"))) + 1;
        known.store(k, std::memory_order_relaxed);
    }
    return Level(k - 1);
}

}  // namespace kestrel::cpu

#endif  // KESTREL_COMMON_CPU_LEVEL_H
