// A pair's fused loop ("kernel", fused_loop.h) as the engine sees it: the
// function, and the tables that it takes per descriptor.
#ifndef KESTREL_KERNELS_KERNEL_H
#define KESTREL_KERNELS_KERNEL_H

#include <cstddef>

#include "../codec.h"

namespace kestrel {

// How dealing with a piece of unconvertible input went.
enum class Remedy {
    kDone,    // dropped, or replaced by a fallback
    kTooBig,  // the replacement does not fit: nothing was written
    kIlseq,   // no remedy applies (to a character of a replacement)
};

// What a kernel does with input that it cannot convert where the engine
// lets it deal with it in place instead of stopping there: undecodable
// sequences and characters that the target cannot encode, however many
// come in a row, are replaced by the caller's fallbacks or dropped as the
// engine's remedies do, and the kernel goes on behind them.  (Its encoder
// is in a state with nothing to write before a fallback's bytes.)
struct Repairs {
    bool discard;  // drop what no fallback takes
    // The fallbacks that apply (null where none does): for undecodable
    // input towards code points, or towards "wchar_t"; for a character that
    // the target cannot encode, or one from "wchar_t", which also takes an
    // undecodable wchar_t.
    verov_unicode_mb_to_uc_fallback mb_to_uc;
    verov_wchar_mb_to_wc_fallback mb_to_wc;
    verov_unicode_uc_to_mb_fallback uc_to_mb;
    verov_wchar_wc_to_mb_fallback wc_to_mb;
    void *data;
    // mb_to_uc or mb_to_wc (without wc_to_mb, which takes each wchar_t of
    // its own) may take a run of undecodable sequences in one call (the
    // kernel stops giving runs where the replacement of one does not fit).
    bool runs;
    // Pieces of input dropped or replaced, and the characters of
    // replacements dropped or replaced, which verov's result counts.
    size_t count;
    // A remedy that failed, at whose input the kernel stopped; kDone when
    // it stopped for another reason.
    Remedy failed;
    // The kernel's own while it runs with the UTF-8 span hook (HOOKS, null
    // otherwise): where the bytes begin that the hook has not had yet (of
    // the input where it is UTF-8, else of the output), so that
    // undecodable bytes and replacements stay out of the spans and
    // fallbacks see the hooks of every character before them.
    const HookSet *utf8;
    const uint8_t *span;
    // Where the spans are of the input: the bytes of short spans cut by
    // undecodable input, gathered to be handed over together.
    static constexpr size_t kHeld = 1024;
    size_t nheld;
    uint8_t held[kHeld];
};

// AREA is the kernel's tables for one descriptor (see Kernel).  REPAIRS
// (null: none) lets it deal with unconvertible input in place.
using KernelFn = void (*)(const Codec &from, const Codec &to, void *area, const uint8_t *&in, size_t &n, uint8_t *&out,
                          uint8_t *end, const HookSet *hooks, Repairs *repairs);
using KernelPrepareFn = void (*)(const Codec &from, const Codec &to, void *area);

// A pair's kernel.  Its tables take `area` bytes per descriptor, aligned
// to kKernelAreaAlign (as malloc aligns), zeroed and then made by `prepare`
// when the descriptor is opened; a kernel may fill in more of them as it
// meets characters.
struct Kernel {
    KernelFn fn = nullptr;  // null: the pair has none
    KernelPrepareFn prepare = nullptr;
    size_t area = 0;
    state_t es = 0;  // the encoder state in which it applies
};
constexpr size_t kKernelAreaAlign = alignof(std::max_align_t);
// N rounded up to that alignment.
constexpr size_t round_area(size_t n) { return (n + kKernelAreaAlign - 1) / kKernelAreaAlign * kKernelAreaAlign; }

// The kernel for converting FROM to TO (an encoder that writes a mark
// first gets a kernel for after the mark).
Kernel find_kernel(const Codec &from, const Codec &to);

}  // namespace kestrel

#endif  // KESTREL_KERNELS_KERNEL_H
