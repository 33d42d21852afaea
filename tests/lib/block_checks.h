// Helpers of the tests of the block functions: their oracle, a text
// converted one character at a time through a pair of codecs' chunk steps
// (the way the conversion loop goes past a block function's stop), whether
// the AVX2 ones run here; and (utf8_text.h) the UTF-8 of a code point.
#ifndef KESTREL_TESTS_BLOCK_CHECKS_H
#define KESTREL_TESTS_BLOCK_CHECKS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec.h"
#include "simd/blocks.h"
#include "utf8_text.h"

namespace kestrel_test {

struct OneAtATime {
    size_t consumed;             // input bytes converted
    std::string out;             // their output
    std::vector<size_t> starts;  // where each character converted begins
};

// IN from FROM to TO a character at a time, until one does not decode to
// one code point, cannot be encoded, or does not fit into ROOM (by default
// room for all of it).
inline OneAtATime one_at_a_time(const kestrel::Codec &from, const kestrel::Codec &to, const std::string &in,
                                size_t room = size_t(-1)) {
    if (room == size_t(-1)) room = 4 * in.size() + 8;
    std::vector<uint8_t> buf(room + 1);
    uint8_t *o = buf.data(), *end = buf.data() + room;
    const auto *p = reinterpret_cast<const uint8_t *>(in.data());
    OneAtATime r{0, "", {}};
    while (r.consumed < in.size()) {
        kestrel::state_t ds = 0, es = 0;
        kestrel::Item items[2];
        kestrel::state_t states[2], area[kestrel::kDecodeAreaWords] = {};
        const kestrel::DecodeResult dr =
            from.decode_chunk(from, ds, p + r.consumed, in.size() - r.consumed, items, states, 2, area);
        if (dr.nitems == 0 || (items[0].end & kestrel::kItemPair)) break;
        int err;
        uint8_t *o2 = o;
        if (to.encode_chunk(to, es, items, 1, o2, end, nullptr, err) != 1) break;
        o = o2;
        r.starts.push_back(r.consumed);
        r.consumed += items[0].end & kestrel::kItemOffsetMask;
    }
    r.out.assign(reinterpret_cast<char *>(buf.data()), size_t(o - buf.data()));
    return r;
}

// Whether the processor runs the AVX2 block functions (all they use, as
// the library asks of it; KESTREL_BLOCKS=none holds them off here too).
inline bool avx2_blocks_run() { return kestrel::block_level() >= kestrel::BlockLevel::kAvx2; }

}  // namespace kestrel_test

#endif  // KESTREL_TESTS_BLOCK_CHECKS_H
