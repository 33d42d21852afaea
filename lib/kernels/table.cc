// The table of fused pair loops: the tables of the decoder families, made
// in files of their own (utf8_pairs.cc, utf16_32_pairs.cc, sbcs_pairs.cc,
// cjk_pairs.cc) by table.h.
#include "table.h"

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
