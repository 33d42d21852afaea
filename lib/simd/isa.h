// What the block functions' files need, and only they include (through
// vectors_avx512.h and vectors_avx2.h): the intrinsics, whose GCC 12
// headers start some results from an "undefined" vector, made by a
// variable initialised from itself, that its flow analysis then reports as
// used uninitialised; and the target attribute that every function using
// them carries, which names what common/cpu_level.h checks for at each
// level.  KESTREL_HAVE_BLOCKS where the compiler and processor family have
// them; elsewhere the block functions' getters give null.
#ifndef KESTREL_SIMD_ISA_H
#define KESTREL_SIMD_ISA_H

#if defined(__x86_64__) && defined(__GNUC__)
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define KESTREL_HAVE_BLOCKS 1
#define KESTREL_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,lzcnt,popcnt")))
#define KESTREL_AVX2 __attribute__((target("avx2,bmi,lzcnt,popcnt")))
#endif

#endif  // KESTREL_SIMD_ISA_H
