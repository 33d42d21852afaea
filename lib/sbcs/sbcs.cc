// The single-byte encodings (see sbcs.h for the tables).
#include <array>
#include <cstddef>
#include <iterator>
#include <utility>

#include "../families.h"
#include "codecs.h"

namespace kestrel::sbcs {
namespace {

constexpr Codec make_codec(const SetInfo &s) {
    switch (s.kind) {
        case Kind::kAscii:
            return set_codec<AsciiDec, AsciiEnc>(s);
        case Kind::kFull:
            return set_codec<FullDec, FullEnc>(s);
        case Kind::kGsm:
            // Leaving the switch for the final return gives every value of kind a codec, with no
            // default case needed.
            break;
    }
    return set_codec<GsmDec, GsmEnc>(s);
}

constexpr size_t kCount = std::size(kSets);

template <size_t... I>
constexpr std::array<Codec, kCount> make_codecs(std::index_sequence<I...>) {
    return {{make_codec(kSets[I])...}};
}

constexpr std::array<Codec, kCount> kCodecs = make_codecs(std::make_index_sequence<kCount>{});

template <size_t... I>
constexpr std::array<Encoding, kCount + 1> make_encodings(std::index_sequence<I...>) {
    // The extra entry of two null pointers marks the end: kFamilySbcs passes on only a bare
    // pointer, without kCount.
    return {{Encoding{&kCodecs[I], kSets[I].names}..., Encoding{nullptr, nullptr}}};
}

constexpr std::array<Encoding, kCount + 1> kEncodings = make_encodings(std::make_index_sequence<kCount>{});

}  // namespace
}  // namespace kestrel::sbcs

namespace kestrel {
const Family kFamilySbcs = {sbcs::kEncodings.data()};
}  // namespace kestrel
