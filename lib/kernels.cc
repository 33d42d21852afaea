// The table of fused pair loops: the tables of the decoder families, made
// in files of their own (kernels_utf8.cc, kernels_utf16_32.cc,
// kernels_sbcs.cc, kernels_cjk.cc) from the steps of kernel_steps.h.
#include "kernel_steps.h"

namespace kestrel {

Kernel find_kernel(const Codec &from, const Codec &to) {
    for (detail::KernelTable (*table)() :
         {detail::utf8_kernels, detail::utf16_32_kernels, detail::sbcs_kernels, detail::cjk_kernels}) {
        const detail::KernelTable t = table();
        for (size_t i = 0; i < t.n; i++)
            if (t.entries[i].dec == from.decode_chunk && t.entries[i].enc == to.encode_chunk)
                return t.entries[i].kernel;
    }
    return Kernel{};
}

}  // namespace kestrel
