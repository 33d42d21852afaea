// The fused pair loops of the UTF-8 decoder with every encoder.
#include "table.h"

namespace kestrel::detail {

namespace {
constexpr auto kTable = family_kernels<Utf8Decoders>();
}  // namespace

KernelTable utf8_kernels() { return {kTable.data(), kTable.size()}; }

}  // namespace kestrel::detail
