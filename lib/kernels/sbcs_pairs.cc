// The fused pair loops of the single-byte decoders with every encoder.
#include "table.h"

namespace kestrel::detail {

namespace {
constexpr auto kTable = family_kernels<SbcsDecoders>();
}  // namespace

KernelTable sbcs_kernels() { return {kTable.data(), kTable.size()}; }

}  // namespace kestrel::detail
