// The fused pair loops of the UTF-16 and UTF-32 decoders with every encoder.
#include "table.h"

namespace kestrel::detail {

namespace {
constexpr auto kTable = family_kernels<Utf16And32Decoders>();
}  // namespace

KernelTable utf16_32_kernels() { return {kTable.data(), kTable.size()}; }

}  // namespace kestrel::detail
