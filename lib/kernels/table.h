// The table of fused pair loops: for every decoder and encoder that a
// family lists in its steps.h (unicode/, sbcs/, cjk/), their fused loop
// with its fast steps and block functions.  Made by the files of the
// decoder families (*_pairs.cc), which build in parallel; table.cc looks a
// pair up in them.
#ifndef KESTREL_KERNELS_TABLE_H
#define KESTREL_KERNELS_TABLE_H

#include "fused_loop.h"

#include <algorithm>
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

// The encoders of every family.
using AllEncoders = cat_t<UnicodeEncoders, SbcsEncoders, CjkEncoders>;

// ROWS one after the other.
template <size_t R, size_t C>
constexpr std::array<KernelEntry, R * C> flatten(const std::array<std::array<KernelEntry, C>, R> &rows) {
    std::array<KernelEntry, R * C> all{};
    size_t i = 0;
    for (const auto &r : rows)
        for (const KernelEntry &e : r) all[i++] = e;
    return all;
}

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
        return flatten(std::array<std::array<KernelEntry, sizeof...(E)>, sizeof...(D)>{row<D>()...});
    }
};

// Every decoder of DS with the encoders that write a mark (MS, of
// MarkedForm), each from the state in which the mark is written.
template <class DS, class MS>
struct Marked;
template <class... D, class... M>
struct Marked<std::tuple<D...>, std::tuple<M...>> {
    template <class One>
    static constexpr std::array<KernelEntry, sizeof...(D)> row() {
        return {kernel_entry<D, typename One::Plain, typename One::Encoder>(One::kWritten)...};
    }
    static constexpr auto entries() {
        return flatten(std::array<std::array<KernelEntry, sizeof...(D)>, sizeof...(M)>{row<M>()...});
    }
};

// The kernels of the decoders DS with every encoder, marks included.
template <class DS>
constexpr auto family_kernels() {
    const auto cross = Cross<DS, AllEncoders>::entries();
    const auto marked = Marked<DS, MarkedEncoders>::entries();
    std::array<KernelEntry, cross.size() + marked.size()> all{};
    std::copy(cross.begin(), cross.end(), all.begin());
    std::copy(marked.begin(), marked.end(), all.begin() + cross.size());
    return all;
}

// A family's table (*_pairs.cc).
struct KernelTable {
    const KernelEntry *entries;
    size_t n;
};
KernelTable utf8_kernels();
KernelTable utf16_32_kernels();
KernelTable sbcs_kernels();
KernelTable cjk_kernels();

}  // namespace detail
}  // namespace kestrel

#endif  // KESTREL_KERNELS_TABLE_H
