// The fused pair loops of the UTF-16 and UTF-32 decoders with every encoder.
#include "table.h"

namespace kestrel::detail {

namespace {
using Decoders = std::tuple<unicode::Utf16Dec<Order::kBig, true>, unicode::Utf16Dec<Order::kLittle, true>,
                            unicode::Utf32Dec<Order::kBig>, unicode::Utf32Dec<Order::kLittle>>;
constexpr auto kTable = family_kernels<Decoders>();
}  // namespace

KernelTable utf16_32_kernels() { return {kTable.data(), kTable.size()}; }

}  // namespace kestrel::detail
