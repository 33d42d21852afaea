// The table of fused pair loops: for every decoder and encoder that a
// family lists in its steps.h (unicode/, sbcs/, cjk/), their fused loop
// with its fast steps and block functions.  Made by the files of the
// decoder families (*_pairs.cc), which build in parallel; table.cc looks a
// pair up in them.
#ifndef KESTREL_KERNELS_TABLE_H
#define KESTREL_KERNELS_TABLE_H

#include "fused_loop.h"

#include <array>
#include <cstring>
#include <tuple>

#include "../cjk/steps.h"
#include "../sbcs/steps.h"
#include "../unicode/steps.h"

namespace kestrel {

namespace detail {

// An entry of the kernel table: the chunk functions identify the decoder
// and encoder structs, whatever the codec's data.
struct KernelEntry {
    DecodeChunkFn dec;
    EncodeChunkFn enc;
    Kernel kernel;
};

// The kernel of D and E; for an encoder with a mark, EM with its mark
// written behaves as E.
template <class D, class E, class EM = E>
constexpr KernelEntry kernel_entry(state_t es = 0) {
    using S = detail::Step<D, E>;
    return {decode_chunk<D>, encode_chunk<EM>, Kernel{detail::fused<D, E>, S::prepare_fn, S::kArea, es}};
}

template <class... T>
using cat_t = decltype(std::tuple_cat(std::declval<T>()...));

// An encoder that writes no mark, as MarkedForm describes the others.
template <class E>
struct Unmarked {
    using Plain = E;
    using Encoder = E;
    static constexpr state_t kWritten = 0;
};
template <class ES>
struct unmarked;
template <class... E>
struct unmarked<std::tuple<E...>> {
    using type = std::tuple<Unmarked<E>...>;
};

// The encoders of every family, and those that write a mark.
using AllEncoders = cat_t<typename unmarked<cat_t<UnicodeEncoders, SbcsEncoders, CjkEncoders>>::type, MarkedEncoders>;

// Every decoder of DS with every encoder of ES (of Unmarked and
// MarkedForm), each from the state in which it behaves as its plain form.
template <class DS, class ES>
struct Cross;
template <class... D, class... E>
struct Cross<std::tuple<D...>, std::tuple<E...>> {
    template <class One>
    static constexpr std::array<KernelEntry, sizeof...(E)> row() {
        return {kernel_entry<One, typename E::Plain, typename E::Encoder>(E::kWritten)...};
    }
    static constexpr auto entries() {
        std::array<KernelEntry, sizeof...(D) * sizeof...(E)> all{};
        size_t i = 0;
        for (const auto &r : {row<D>()...})
            for (const KernelEntry &e : r) all[i++] = e;
        return all;
    }
};

// A family's table (*_pairs.cc): the kernels of the decoders DS with every
// encoder.
struct KernelTable {
    const KernelEntry *entries;
    size_t n;
};
template <class DS>
KernelTable table_of() {
    static constexpr auto kTable = Cross<DS, AllEncoders>::entries();
    return {kTable.data(), kTable.size()};
}
KernelTable utf8_kernels();
KernelTable utf16_32_kernels();
KernelTable sbcs_kernels();
KernelTable cjk_kernels();

}  // namespace detail
}  // namespace kestrel

#endif  // KESTREL_KERNELS_TABLE_H
