// Fused conversion loops for pairs of stateless codecs.
//
// The engine's general path decodes a chunk of characters, then encodes
// it.  For the common pairs a fused loop that decodes and encodes one
// character at a time, all inlined, is several times faster.  A kernel
// converts while everything is ordinary and stops, leaving the pointers at
// the first character that is not: undecodable, incomplete, unencodable, a
// two-code-point unit, or one whose output does not fit.  The general path
// then deals with that character as usual, and the kernel takes over again.
//
// Runs of ASCII move sixteen characters at a time where both sides keep
// them as single units (kAsciiBulk, or kAsciiUnit with kOrder: see
// codec.h).  The hooks see every character written, in order: short runs
// and other characters gathered for the span hook, long runs of ASCII
// handed over as their bytes.
#ifndef KESTREL_KERNELS_H
#define KESTREL_KERNELS_H

#include <type_traits>

#include "codec.h"
#include "unicode/unicode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrel {

using KernelFn = void (*)(const Codec &from, const Codec &to, const uint8_t *&in, size_t &n,
                          uint8_t *&out, uint8_t *end, const HookSet *hooks);

// The kernel for converting FROM to TO, or null when there is none.  It
// applies while the encoder's state is *es_required (an encoder that
// writes a mark first gets a kernel for after the mark).
KernelFn find_kernel(const Codec &from, const Codec &to, state_t *es_required);

namespace detail {
using unicode::Order;

template <class T, class = void>
struct ascii_unit { static constexpr int value = 0; };
template <class T>
struct ascii_unit<T, std::void_t<decltype(T::kAsciiUnit)>> { static constexpr int value = T::kAsciiUnit; };
template <class T, class = void>
struct order_of { static constexpr Order value = Order::kLittle; };
template <class T>
struct order_of<T, std::void_t<decltype(T::kOrder)>> { static constexpr Order value = T::kOrder; };

// Bytes per ASCII character on each side, 0 when ASCII has no bulk form.
template <class D>
constexpr int dec_unit() {
    if constexpr (ascii_unit<D>::value != 0) return ascii_unit<D>::value;
    return is_ascii_bulk<D>::value && !is_stateful_dec<D>::value ? 1 : 0;
}
template <class E>
constexpr int enc_unit() {
    if constexpr (ascii_unit<E>::value != 0) return ascii_unit<E>::value;
    return is_ascii_bulk<E>::value ? 1 : 0;
}

template <int W, Order O>
inline uint32_t load_unit(const uint8_t *p) {
    if constexpr (W == 1) return p[0];
    if constexpr (W == 2) return unicode::load16<O>(p);
    if constexpr (W == 4) return unicode::load32<O>(p);
}
template <int W, Order O>
inline void store_unit(uint8_t *o, uint32_t v) {
    if constexpr (W == 1) o[0] = uint8_t(v);
    if constexpr (W == 2) unicode::store16<O>(o, v);
    if constexpr (W == 4) unicode::store32<O>(o, v);
}

#if defined(__SSE2__)
constexpr bool kVectors = true;

// Sixteen units at p: true when all are ASCII.  `bytes` gets them as bytes
// (for one-byte units, whatever they are).
template <int W, Order O>
inline bool load16_ascii(const uint8_t *p, __m128i &bytes) {
    const __m128i zero = _mm_setzero_si128();
    if constexpr (W == 1) {
        bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        return _mm_movemask_epi8(bytes) == 0;
    } else if constexpr (W == 2) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
        // the bits that must be clear: all but the low seven of each unit
        const __m128i high = _mm_set1_epi16(O == Order::kLittle ? short(0xFF80) : short(0x80FF));
        __m128i t = _mm_and_si128(_mm_or_si128(a, b), high);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(t, zero)) != 0xFFFF) return false;
        if constexpr (O == Order::kBig) {
            a = _mm_srli_epi16(a, 8);
            b = _mm_srli_epi16(b, 8);
        }
        bytes = _mm_packus_epi16(a, b);
        return true;
    } else {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 32));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 48));
        const __m128i high = _mm_set1_epi32(O == Order::kLittle ? int(0xFFFFFF80) : int(0x80FFFFFF));
        __m128i t = _mm_and_si128(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)), high);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(t, zero)) != 0xFFFF) return false;
        if constexpr (O == Order::kBig) {
            a = _mm_srli_epi32(a, 24);
            b = _mm_srli_epi32(b, 24);
            c = _mm_srli_epi32(c, 24);
            d = _mm_srli_epi32(d, 24);
        }
        bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
        return true;
    }
}

// Writes sixteen ASCII bytes as units of W bytes in order O.
template <int W, Order O>
inline void store16_ascii(__m128i bytes, uint8_t *o) {
    const __m128i zero = _mm_setzero_si128();
    auto put = [o](int i, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 16 * i), v); };
    if constexpr (W == 1) {
        put(0, bytes);
    } else {
        constexpr bool le = O == Order::kLittle;
        __m128i lo = le ? _mm_unpacklo_epi8(bytes, zero) : _mm_unpacklo_epi8(zero, bytes);
        __m128i hi = le ? _mm_unpackhi_epi8(bytes, zero) : _mm_unpackhi_epi8(zero, bytes);
        if constexpr (W == 2) {
            put(0, lo);
            put(1, hi);
        } else {
            put(0, le ? _mm_unpacklo_epi16(lo, zero) : _mm_unpacklo_epi16(zero, lo));
            put(1, le ? _mm_unpackhi_epi16(lo, zero) : _mm_unpackhi_epi16(zero, lo));
            put(2, le ? _mm_unpacklo_epi16(hi, zero) : _mm_unpacklo_epi16(zero, hi));
            put(3, le ? _mm_unpackhi_epi16(hi, zero) : _mm_unpackhi_epi16(zero, hi));
        }
    }
}
#else
constexpr bool kVectors = false;
#endif

// The hooks of a fused loop.  A run of ASCII is announced by begin_ascii
// and closed by end_ascii; in between, loops with one-byte units leave the
// bytes in the input, the others collect them here.
enum class HookMode { kNone, kChar, kSpan };

template <HookMode M, int Wd>
class Tracker {
  public:
    explicit Tracker(const HookSet *) {}
    void begin_ascii(const uint8_t *) {}
    void end_ascii(const uint8_t *) {}
#if defined(__SSE2__)
    void ascii16(__m128i) {}
#endif
    void ascii1(uint32_t) {}
    void add(ucs4_t) {}
    void finish() {}
};

template <HookMode M, int Wd>
    requires(M != HookMode::kNone)
class Tracker<M, Wd> {
  public:
    explicit Tracker(const HookSet *h) : h_(h) {}
    void begin_ascii(const uint8_t *p) {
        if constexpr (Wd == 1) run_ = p;
    }
    void end_ascii(const uint8_t *p) {
        if constexpr (Wd == 1) {
            emit(run_, size_t(p - run_));
        } else {
            emit(buf_, nbuf_);
            nbuf_ = 0;
        }
    }
#if defined(__SSE2__)
    void ascii16(__m128i bytes) {
        if constexpr (Wd != 1) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(buf_ + nbuf_), bytes);
            nbuf_ += 16;
            if (nbuf_ + 16 > kBuf) end_ascii(nullptr);
        }
    }
#endif
    void ascii1(uint32_t b) {
        if constexpr (Wd != 1) {
            buf_[nbuf_++] = uint8_t(b);
            if (nbuf_ + 16 > kBuf) end_ascii(nullptr);
        }
    }
    void add(ucs4_t uc) {
        if constexpr (M == HookMode::kChar) {
            run_hooks(h_, uc);
        } else {
            queue_[nqueue_++] = uc;
            if (nqueue_ == kQueue) finish();
        }
    }
    void finish() {
        if constexpr (M == HookMode::kSpan) {
            if (nqueue_) h_->uc_span(queue_, nqueue_, h_->span_data);
            nqueue_ = 0;
        }
    }

  private:
    // A short run joins the queue; a long one goes as bytes.
    void emit(const uint8_t *s, size_t n) {
        if (n < 32) {
            for (size_t i = 0; i < n; i++) add(s[i]);
        } else {
            finish();
            run_hooks_ascii(h_, s, n);
        }
    }
    static constexpr size_t kBuf = 512;
    static constexpr size_t kQueue = M == HookMode::kSpan ? 256 : 1;
    const HookSet *const h_;
    const uint8_t *run_ = nullptr;
    size_t nbuf_ = 0, nqueue_ = 0;
    uint8_t buf_[Wd == 1 ? 1 : kBuf];
    unsigned int queue_[kQueue];
};

template <class T, class = void>
struct has_decode_valid { static constexpr bool value = false; };
template <class T>
struct has_decode_valid<T, std::void_t<decltype(&T::decode_valid)>> { static constexpr bool value = true; };

template <class T, class = void>
struct has_encode_valid { static constexpr bool value = false; };
template <class T>
struct has_encode_valid<T, std::void_t<decltype(&T::encode_valid)>> { static constexpr bool value = true; };
template <class T, class = void>
struct valid_ascii { static constexpr bool value = false; };
template <class T>
struct valid_ascii<T, std::void_t<decltype(T::kValidAscii)>> { static constexpr bool value = T::kValidAscii; };

#if defined(__SSE2__)
inline bool all_ascii16(const uint8_t *p) {
    return _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))) == 0;
}
#else
inline bool all_ascii16(const uint8_t *) { return false; }
#endif

// Pairs whose encoder writes every valid unit of the decoder as it was:
// such units are copied.
template <class D, class E>
struct verbatim { static constexpr bool value = false; };

// Flattened: the codecs' functions, however large, are inlined into the
// loop.
template <class D, class E, HookMode M>
__attribute__((flatten)) void fused_loop(const Codec &from, const Codec &to, const uint8_t *&in, size_t &n, uint8_t *&out,
                uint8_t *end, const HookSet *hooks) {
    // Local copies: the output's byte stores cannot alias them, so a
    // codec's table pointers stay in registers.
    const Codec fc = from, tc = to;
    constexpr int Wd = dec_unit<D>(), We = enc_unit<E>();
    constexpr Order Od = order_of<D>::value, Oe = order_of<E>::value;
    constexpr bool bulk = Wd != 0 && We != 0;
    const uint8_t *p = in, *const pe = in + n;
    uint8_t *o = out;
    state_t ds = 0, es = 0;
    Tracker<M, Wd> tr(hooks);
    while (p < pe) {
        if constexpr (bulk) {
            // A decoder that reads ASCII like any other byte leaves the
            // short runs to the loop below, without a branch on each.
            bool run;
            if constexpr (valid_ascii<D>::value && kVectors)
                run = pe - p >= 16 && all_ascii16(p);
            else
                run = size_t(pe - p) >= size_t(Wd) && load_unit<Wd, Od>(p) < 0x80;
            if (run) {
                // A run of ASCII.
                tr.begin_ascii(p);
#if defined(__SSE2__)
                if constexpr (Wd == 1) {
                    // Thirty-two at a time while all are ASCII.
                    while (pe - p >= 32 && end - o >= 32 * We) {
                        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
                        if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) break;
                        store16_ascii<We, Oe>(a, o);
                        store16_ascii<We, Oe>(b, o + 16 * We);
                        p += 32;
                        o += 32 * We;
                    }
                }
                while (pe - p >= 16 * Wd && end - o >= 16 * We) {
                    __m128i bytes;
                    if (!load16_ascii<Wd, Od>(p, bytes)) {
                        if constexpr (Wd == 1) {
                            // Its end is in these sixteen: all are written,
                            // those before the end count.
                            unsigned k = unsigned(__builtin_ctz(unsigned(_mm_movemask_epi8(bytes))));
                            store16_ascii<We, Oe>(bytes, o);
                            p += k;
                            o += k * We;
                        }
                        break;
                    }
                    store16_ascii<We, Oe>(bytes, o);
                    tr.ascii16(bytes);
                    p += 16 * Wd;
                    o += 16 * We;
                }
#endif
                while (size_t(pe - p) >= size_t(Wd) && end - o >= We) {
                    uint32_t u = load_unit<Wd, Od>(p);
                    if (u >= 0x80) break;
                    store_unit<We, Oe>(o, u);
                    tr.ascii1(u);
                    p += Wd;
                    o += We;
                }
                tr.end_ascii(p);
                if (p == pe) break;
                // no room for the next one
                if (size_t(pe - p) >= size_t(Wd) && load_unit<Wd, Od>(p) < 0x80) break;
            }
        }
        ucs4_t cps[2] = {0, 0};
        int r = 0;
        if constexpr (has_decode_valid<D>::value) {
            if (pe - p >= 4) r = D::decode_valid(fc, p, cps[0]);
        }
        if constexpr (has_encode_valid<E>::value && !verbatim<D, E>::value) {
            if (r > 0 && end - o >= 4) {
                const int w = E::encode_valid(cps[0], o);
                if (w > 0) {
                    o += w;
                    p += r;
                    tr.add(cps[0]);
                    continue;
                }
            }
        }
        if (r == 0) {
            int nout = 0;
            r = D::decode(fc, ds, p, size_t(pe - p), cps, nout);
            if (r <= 0 || nout != 1) break;
        }
        if constexpr (verbatim<D, E>::value) {
            if (end - o < r) break;
            for (int i = 0; i < r; i++) o[i] = p[i];
            o += r;
        } else {
            int w = E::encode(tc, es, cps[0], o, size_t(end - o));
            if (w < 0) break;
            o += w;
        }
        p += r;
        tr.add(cps[0]);
    }
    tr.finish();
    (void)hooks;
    n -= size_t(p - in);
    in = p;
    out = o;
}

template <class D, class E>
void fused(const Codec &from, const Codec &to, const uint8_t *&in, size_t &n, uint8_t *&out,
           uint8_t *end, const HookSet *hooks) {
    if (!hooks)
        fused_loop<D, E, HookMode::kNone>(from, to, in, n, out, end, hooks);
    else if (hooks->uc_span)
        fused_loop<D, E, HookMode::kSpan>(from, to, in, n, out, end, hooks);
    else
        fused_loop<D, E, HookMode::kChar>(from, to, in, n, out, end, hooks);
}
}  // namespace detail

// An entry of the kernel table: the chunk functions identify the decoder
// and encoder structs, whatever the codec's data.
struct KernelEntry {
    DecodeChunkFn dec;
    EncodeChunkFn enc;
    KernelFn fn;
    state_t es;  // the encoder state in which the kernel applies
};

// The kernel of D and E; for an encoder with a mark, EM with its mark
// written behaves as E.
template <class D, class E, class EM = E>
constexpr KernelEntry kernel_entry(state_t es = 0) {
    return {decode_chunk<D>, encode_chunk<EM>, detail::fused<D, E>, es};
}

}  // namespace kestrel

#endif  // KESTREL_KERNELS_H
