// The table of fused pair loops.
#include "kernels.h"

#include <array>
#include <tuple>

#include "sbcs/codecs.h"
#include "unicode/forms.h"

namespace kestrel {
namespace {

using namespace unicode;

// Every pair of these gets a fused loop.
using Decoders = std::tuple<Utf8Dec, Utf16Dec<Order::kBig, true>, Utf16Dec<Order::kLittle, true>,
                            Utf32Dec<Order::kBig>, Utf32Dec<Order::kLittle>, sbcs::AsciiDec,
                            sbcs::FullDec>;
using Encoders = std::tuple<Utf8Enc, Utf16Enc<Order::kBig, true>, Utf16Enc<Order::kLittle, true>,
                            Utf32Enc<Order::kBig>, Utf32Enc<Order::kLittle>, sbcs::AsciiEnc,
                            sbcs::FullEnc>;

template <class D, class... E>
constexpr auto row(std::tuple<E...> *) {
    return std::array<KernelEntry, sizeof...(E)>{kernel_entry<D, E>()...};
}

template <class... D>
constexpr auto table(std::tuple<D...> *) {
    std::array<KernelEntry, sizeof...(D) * std::tuple_size_v<Encoders>> all{};
    size_t i = 0;
    for (const auto &r : {row<D>(static_cast<Encoders *>(nullptr))...})
        for (const KernelEntry &e : r) all[i++] = e;
    return all;
}

const auto kKernels = table(static_cast<Decoders *>(nullptr));

}  // namespace

KernelFn find_kernel(const Codec &from, const Codec &to) {
    for (const KernelEntry &e : kKernels)
        if (e.dec == from.decode_chunk && e.enc == to.encode_chunk) return e.fn;
    return nullptr;
}

}  // namespace kestrel
