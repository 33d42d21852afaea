// Fused conversion loops for pairs of stateless codecs.
//
// The engine's general path decodes a chunk of characters, then encodes
// it.  For the common pairs a fused loop that decodes and encodes one
// character at a time, all inlined, is several times faster.  A kernel
// converts while everything is ordinary and stops, leaving the pointers at
// the first character that is not: undecodable, incomplete, unencodable, a
// two-code-point unit, or one whose output does not fit.  The general path
// then deals with that character as usual, and the kernel takes over again.
#ifndef KESTREL_KERNELS_H
#define KESTREL_KERNELS_H

#include "codec.h"

namespace kestrel {

using KernelFn = void (*)(const Codec &from, const Codec &to, const uint8_t *&in, size_t &n,
                          uint8_t *&out, uint8_t *end, const HookSet *hooks);

// The kernel for converting FROM to TO, or null when there is none.
KernelFn find_kernel(const Codec &from, const Codec &to);

namespace detail {
template <class T, class = void>
struct has_put_ascii { static constexpr bool value = false; };
template <class T>
struct has_put_ascii<T, std::void_t<decltype(&T::put_ascii)>> { static constexpr bool value = true; };

// The length of the run of ASCII bytes at p.
inline size_t ascii_run(const uint8_t *p, const uint8_t *pe) {
    const uint8_t *q = p;
    while (pe - q >= 8 && !(load64(q) & 0x8080808080808080ull)) q += 8;
    while (q < pe && *q < 0x80) q++;
    return size_t(q - p);
}
}  // namespace detail

template <class D, class E>
void fused(const Codec &from, const Codec &to, const uint8_t *&in, size_t &n, uint8_t *&out,
           uint8_t *end, const HookSet *hooks) {
    // Local copies: the output's byte stores cannot alias them, so a
    // codec's table pointers stay in registers.
    const Codec fc = from, tc = to;
    constexpr bool bulk = detail::is_ascii_bulk<D>::value && detail::has_put_ascii<E>::value;
    const uint8_t *p = in, *pe = in + n;
    uint8_t *o = out;
    state_t ds = 0, es = 0;
    HookQueue queue(hooks);
    while (p < pe) {
        if constexpr (bulk) {
            if (*p < 0x80) {
                // A run of ASCII: written in bulk, then hooked.  Every
                // character takes at least one byte, so the run need not be
                // looked at beyond the output room.
                size_t room = size_t(end - o);
                if (room == 0) break;
                size_t run = detail::ascii_run(p, size_t(pe - p) < room ? pe : p + room);
                size_t done = E::put_ascii(p, run, o, end);
                if (hooks) {
                    // A short run joins the queue; a long one goes as bytes.
                    if (done < 32) {
                        for (size_t i = 0; i < done; i++) queue.add(p[i]);
                    } else {
                        queue.flush();
                        run_hooks_ascii(hooks, p, done);
                    }
                }
                p += done;
                if (done < run) break;
                continue;
            }
        }
        ucs4_t cps[2] = {0, 0};
        int nout = 0;
        int r = D::decode(fc, ds, p, size_t(pe - p), cps, nout);
        if (r <= 0 || nout != 1) break;
        int w = E::encode(tc, es, cps[0], o, size_t(end - o));
        if (w < 0) break;
        p += r;
        o += w;
        if (hooks) queue.add(cps[0]);
    }
    if (hooks) queue.flush();
    n -= size_t(p - in);
    in = p;
    out = o;
}

// An entry of the kernel table: the chunk functions identify the decoder
// and encoder structs, whatever the codec's data.
struct KernelEntry {
    DecodeChunkFn dec;
    EncodeChunkFn enc;
    KernelFn fn;
};

template <class D, class E>
constexpr KernelEntry kernel_entry() {
    return {decode_chunk<D>, encode_chunk<E>, fused<D, E>};
}

}  // namespace kestrel

#endif  // KESTREL_KERNELS_H
