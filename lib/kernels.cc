// The table of fused pair loops.
#include "kernels.h"

#include <algorithm>
#include <array>
#include <tuple>

#include "cjk/codecs.h"
#include "sbcs/codecs.h"
#include "unicode/forms.h"

namespace kestrel {

namespace detail {
// UTF-8 to UTF-8: a valid sequence is written back as it is.
template <>
struct verbatim<unicode::Utf8Dec, unicode::Utf8Enc> { static constexpr bool value = true; };
}  // namespace detail

namespace {

using namespace unicode;

using UnicodeDecoders = std::tuple<Utf8Dec, Utf16Dec<Order::kBig, true>, Utf16Dec<Order::kLittle, true>,
                                   Utf32Dec<Order::kBig>, Utf32Dec<Order::kLittle>>;
using UnicodeEncoders = std::tuple<Utf8Enc, Utf16Enc<Order::kBig, true>, Utf16Enc<Order::kLittle, true>,
                                   Utf32Enc<Order::kBig>, Utf32Enc<Order::kLittle>>;
using SbcsDecoders = std::tuple<sbcs::AsciiDec, sbcs::FullDec>;
using SbcsEncoders = std::tuple<sbcs::AsciiEnc, sbcs::FullEnc>;
using CjkDecoders = std::tuple<cjk::MbDec<true>, cjk::Gb18030Dec, cjk::EucKrDec>;
using CjkEncoders = std::tuple<cjk::MbEnc<true>, cjk::Gb18030Enc, cjk::EucKrEnc>;

template <class... T>
using cat_t = decltype(std::tuple_cat(std::declval<T>()...));

using AllDecoders = cat_t<UnicodeDecoders, SbcsDecoders, CjkDecoders>;

// Every decoder of DS with every encoder of ES.
template <class DS, class ES>
struct Cross;
template <class... D, class... E>
struct Cross<std::tuple<D...>, std::tuple<E...>> {
    template <class One>
    static constexpr std::array<KernelEntry, sizeof...(E)> row() {
        return {kernel_entry<One, E>()...};
    }
    static constexpr auto entries() {
        std::array<KernelEntry, sizeof...(D) * sizeof...(E)> all{};
        size_t i = 0;
        for (const auto &r : {row<D>()...})
            for (const KernelEntry &e : r) all[i++] = e;
        return all;
    }
};

// UTF-16 and UTF-32 with their mark written: big-endian, as the plain forms.
template <class DS>
struct Marked;
template <class... D>
struct Marked<std::tuple<D...>> {
    static constexpr auto entries() {
        return std::array<KernelEntry, 2 * sizeof...(D)>{
            kernel_entry<D, Utf16Enc<Order::kBig, true>, MarkEnc<Order::kBig>>(1)...,
            kernel_entry<D, Utf32Enc<Order::kBig>, Utf32MarkEnc>(1)...};
    }
};

template <class... A>
constexpr auto join(const A &...arrays) {
    std::array<KernelEntry, (std::tuple_size_v<A> + ...)> all{};
    size_t i = 0;
    ((std::copy(arrays.begin(), arrays.end(), all.begin() + i), i += arrays.size()), ...);
    return all;
}

// Unicode and single-byte decoders with every encoder; the East Asian
// decoders with the Unicode encoders.
const auto kKernels =
    join(Cross<cat_t<UnicodeDecoders, SbcsDecoders>, cat_t<UnicodeEncoders, SbcsEncoders, CjkEncoders>>::entries(),
         Cross<CjkDecoders, UnicodeEncoders>::entries(), Marked<AllDecoders>::entries());

}  // namespace

KernelFn find_kernel(const Codec &from, const Codec &to, state_t *es_required) {
    for (const KernelEntry &e : kKernels)
        if (e.dec == from.decode_chunk && e.enc == to.encode_chunk) {
            *es_required = e.es;
            return e.fn;
        }
    return nullptr;
}

}  // namespace kestrel
