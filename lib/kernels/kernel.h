// A pair's fused loop ("kernel", fused_loop.h) as the engine sees it: the
// function, and the tables that it takes per descriptor.
#ifndef KESTREL_KERNELS_KERNEL_H
#define KESTREL_KERNELS_KERNEL_H

#include <cstddef>

#include "../codec.h"

namespace kestrel {

// AREA is the kernel's tables for one descriptor (see Kernel).
using KernelFn = void (*)(const Codec &from, const Codec &to, void *area, const uint8_t *&in, size_t &n, uint8_t *&out,
                          uint8_t *end, const HookSet *hooks);
using KernelPrepareFn = void (*)(const Codec &from, const Codec &to, void *area);

// A pair's kernel.  Its tables take `area` bytes per descriptor, aligned
// to kKernelAreaAlign (as malloc aligns), zeroed and then made by `prepare`
// when the descriptor is opened; a kernel may fill in more of them as it
// meets characters.
struct Kernel {
    KernelFn fn = nullptr;  // null: the pair has none
    KernelPrepareFn prepare = nullptr;
    size_t area = 0;
    state_t es = 0;  // the encoder state in which it applies
};
constexpr size_t kKernelAreaAlign = alignof(std::max_align_t);
// N rounded up to that alignment.
constexpr size_t round_area(size_t n) { return (n + kKernelAreaAlign - 1) / kKernelAreaAlign * kKernelAreaAlign; }

// The kernel for converting FROM to TO (an encoder that writes a mark
// first gets a kernel for after the mark).
Kernel find_kernel(const Codec &from, const Codec &to);

}  // namespace kestrel

#endif  // KESTREL_KERNELS_KERNEL_H
