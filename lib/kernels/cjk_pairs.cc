// The fused pair loops of the East Asian decoders with every encoder.
#include "table.h"

namespace kestrel::detail {

namespace {
constexpr auto kTable = family_kernels<CjkDecoders>();
}  // namespace

KernelTable cjk_kernels() { return {kTable.data(), kTable.size()}; }

}  // namespace kestrel::detail
