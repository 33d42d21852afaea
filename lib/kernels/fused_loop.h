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
// codec.h).  Other characters go through a codec pair's fast step where it
// has one (FastDec, FastEnc, FastPair of steps.h): a branch-free decode and
// encode of the characters that need no special care, often a table
// lookup in tables made for the descriptor at verov_open; anything else
// takes the codecs' own decode and encode.  The hooks see every character
// written, in order: short runs and other characters gathered for the span
// hook, long runs of ASCII handed over as their bytes; or, with the UTF-8
// span hook and UTF-8 on one side, all of them as that side's bytes.
#ifndef KESTREL_KERNELS_FUSED_LOOP_H
#define KESTREL_KERNELS_FUSED_LOOP_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "../byte_order.h"
#include "../codec.h"
#include "../simd/blocks.h"
#include "kernel.h"
#include "steps.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrel {

namespace detail {

// The bytes of a unit below 0x80 and their order, where the struct
// declares them (kAsciiUnit, kOrder).
template <class T>
constexpr int ascii_unit() {
    if constexpr (requires { T::kAsciiUnit; }) return T::kAsciiUnit;
    return 0;
}
template <class T>
constexpr Order order_of() {
    if constexpr (requires { T::kOrder; }) return T::kOrder;
    return Order::kLittle;
}

// Bytes per ASCII character on each side, 0 when ASCII has no bulk form.
template <class D>
constexpr int dec_unit() {
    if constexpr (ascii_unit<D>() != 0) return ascii_unit<D>();
    return is_ascii_bulk<D>::value && !is_stateful<D>::value ? 1 : 0;
}
template <class E>
constexpr int enc_unit() {
    if constexpr (ascii_unit<E>() != 0) return ascii_unit<E>();
    return is_ascii_bulk<E>::value ? 1 : 0;
}

template <int W, Order O>
inline uint32_t load_unit(const uint8_t *p) {
    if constexpr (W == 1) return p[0];
    if constexpr (W == 2) return load16<O>(p);
    if constexpr (W == 4) return load32<O>(p);
}
template <int W, Order O>
inline void store_unit(uint8_t *o, uint32_t v) {
    if constexpr (W == 1) o[0] = uint8_t(v);
    if constexpr (W == 2) store16<O>(o, v);
    if constexpr (W == 4) store32<O>(o, v);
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

// Sixteen units at p: bit i set when unit i is not ASCII.
template <int W, Order O>
inline unsigned nonascii16(const uint8_t *p) {
    const __m128i zero = _mm_setzero_si128();
    auto load = [p](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i)); };
    if constexpr (W == 1) {
        return unsigned(_mm_movemask_epi8(load(0)));
    } else if constexpr (W == 2) {
        const __m128i high = _mm_set1_epi16(O == Order::kLittle ? short(0xFF80) : short(0x80FF));
        const __m128i a = _mm_cmpeq_epi16(_mm_and_si128(load(0), high), zero);
        const __m128i b = _mm_cmpeq_epi16(_mm_and_si128(load(1), high), zero);
        return ~unsigned(_mm_movemask_epi8(_mm_packs_epi16(a, b))) & 0xFFFF;
    } else {
        const __m128i high = _mm_set1_epi32(O == Order::kLittle ? int(0xFFFFFF80) : int(0x80FFFFFF));
        auto ascii = [&](int i) { return _mm_cmpeq_epi32(_mm_and_si128(load(i), high), zero); };
        const __m128i ab = _mm_packs_epi32(ascii(0), ascii(1)), cd = _mm_packs_epi32(ascii(2), ascii(3));
        return ~unsigned(_mm_movemask_epi8(_mm_packs_epi16(ab, cd))) & 0xFFFF;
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
// bytes in the input, the others collect them in the store's buffer.
enum class HookMode { kNone, kChar, kSpan };

// The tracker's arrays, apart from it: the tracker is all pointers that
// stay in registers, which the output's byte stores could otherwise alias.
template <HookMode M, int Wd>
struct TrackerStore {};
template <HookMode M, int Wd>
requires(M != HookMode::kNone) struct TrackerStore<M, Wd> {
    static constexpr size_t kQueue = M == HookMode::kSpan ? 2048 : 64;
    static constexpr size_t kBuf = Wd == 1 ? 16 : 512;
    unsigned int queue[kQueue];
    uint8_t buf[kBuf];
};

template <HookMode M, int Wd>
class Tracker {
  public:
    Tracker(const HookSet *, TrackerStore<M, Wd> &) {}
    void begin_ascii(const uint8_t *) {}
    void end_ascii(const uint8_t *) {}
#if defined(__SSE2__)
    void ascii16(__m128i) {}
#endif
    void ascii1(uint32_t) {}
    void add(ucs4_t) {}
    static constexpr size_t kSlots = 64;
    unsigned int *slots() { return nullptr; }
    unsigned int *slots_end() { return nullptr; }
    unsigned int *queue() { return nullptr; }
    void commit(unsigned int *) {}
    void finish() {}
};

template <HookMode M, int Wd>
requires(M != HookMode::kNone) class Tracker<M, Wd> {
    using Store = TrackerStore<M, Wd>;

  public:
    Tracker(const HookSet *h, Store &s)
        : h_(h), q0_(s.queue), q_(s.queue), qend_(s.queue + Store::kQueue), b0_(s.buf), b_(s.buf) {}
    void begin_ascii(const uint8_t *p) {
        if constexpr (Wd == 1) run_ = p;
    }
    void end_ascii(const uint8_t *p) {
        if constexpr (Wd == 1) {
            emit(run_, size_t(p - run_));
        } else {
            emit(b0_, size_t(b_ - b0_));
            b_ = b0_;
        }
    }
#if defined(__SSE2__)
    void ascii16(__m128i bytes) {
        if constexpr (Wd != 1) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(b_), bytes);
            b_ += 16;
            if (b_ + 16 > b0_ + Store::kBuf) end_ascii(nullptr);
        }
    }
#endif
    void ascii1(uint32_t b) {
        if constexpr (Wd != 1) {
            *b_++ = uint8_t(b);
            if (b_ + 16 > b0_ + Store::kBuf) end_ascii(nullptr);
        }
    }
    void add(ucs4_t uc) {
        if constexpr (M == HookMode::kChar) {
            run_hooks(h_, uc);
        } else {
            *q_++ = uc;
            if (q_ == qend_) finish();
        }
    }
    // Room for kSlots characters, to be written there and then handed to
    // commit with the end of what was written.
    static constexpr size_t kSlots = 64;
    unsigned int *slots() {
        if constexpr (M == HookMode::kSpan)
            if (size_t(qend_ - q_) < kSlots) finish();
        return q_;
    }
    // The end of the room that slots() gives: at least kSlots after it.
    unsigned int *slots_end() { return qend_; }
    // The start of the queue, which holds the characters not yet handed
    // to the span hook up to slots() (kSpan), or nothing (kChar).
    unsigned int *queue() { return q0_; }
    void commit(unsigned int *end) {
        if constexpr (M == HookMode::kChar) {
            for (const unsigned int *c = q0_; c < end; c++) run_hooks(h_, *c);
        } else {
            q_ = end;
            if (q_ == qend_) finish();
        }
    }
    void finish() {
        if constexpr (M == HookMode::kSpan) {
            if (q_ != q0_) h_->uc_span(q0_, size_t(q_ - q0_), h_->span_data);
            q_ = q0_;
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
    const HookSet *const h_;
    unsigned int *const q0_;
    unsigned int *q_;
    unsigned int *const qend_;
    uint8_t *const b0_;
    uint8_t *b_;
    const uint8_t *run_ = nullptr;
};

// The codecs' own shortcuts for one character: decode_valid reads a valid
// sequence of two bytes or more (0 for anything else), encode_valid writes
// a code point with four bytes of room (0 where encode must decide).
template <class T>
constexpr bool has_decode_valid = requires {
    &T::decode_valid;
};
template <class T>
constexpr bool has_encode_valid = requires {
    &T::encode_valid;
};

// A decoder's bytes that are invalid sequences by themselves wherever they
// stand (lone_invalid(b)), which a run of may be dropped in bulk.
template <class T>
constexpr bool has_lone_invalid = requires(uint8_t b) {
    T::lone_invalid(b);
};

// How many of the eight bytes at p, from the first, are ASCII.
inline size_t ascii_prefix8(const uint8_t *p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    const uint64_t m = w & 0x8080808080808080ull;
    if (m == 0) return 8;
    // (the first byte is the lowest in a little-endian word)
    return size_t(kNative == Order::kLittle ? __builtin_ctzll(m) : __builtin_clzll(m)) / 8;
}

struct Progress {
    const uint8_t *p;
    uint8_t *o;
};

// Characters through the fast step: N at most, of kUnit bytes each where
// the step's units have one length, else from p until stop; and from a
// stop at one that it does not take.  Their code points go to q when
// Record.  A function of its own, with little to keep in registers besides
// its loop (unrolled for units of one length).
template <class S, bool Record, int N>
__attribute__((noinline, flatten)) Progress stretch(const Codec &from, const Codec &to, void *area, const uint8_t *p,
                                                    const uint8_t *stop, uint8_t *o, unsigned int *&q) {
    unsigned int *c = q;
    if constexpr (S::kUnit != 0 || N == 1) {
        for (int i = 0; i < N; i++) {
            ucs4_t u;
            int w;
            uint32_t ok;
            const int r = S::step(from, to, area, p, o, u, w, ok);
            if (!ok) break;
            p += S::kUnit != 0 ? S::kUnit : r;
            o += w;
            if constexpr (Record) *c++ = u;
        }
    } else {
        do {
            ucs4_t u;
            int w;
            uint32_t ok;
            const int r = S::step(from, to, area, p, o, u, w, ok);
            if (!ok) break;
            p += r;
            o += w;
            if constexpr (Record) *c++ = u;
        } while (p < stop);
    }
    (void)stop;
    q = c;
    return {p, o};
}

// The bits of Z that begin eight set bits in a row.
inline uint64_t eight_in_a_row(uint64_t z) {
    z &= z >> 1;
    z &= z >> 2;
    return z & z >> 4;
}

// What the fused loop of D and E does next after a phase.
enum class Next {
    kOn,     // the next phase
    kSkip,   // the phase after the next
    kAgain,  // the loop's next round
    kStop,   // return
};

// Where a phase of the fused loop left the input and the output, and what
// the loop does next.
struct Moved {
    const uint8_t *p;
    uint8_t *o;
    Next next;
};

// The phases of the fused loop of D and E with hooks M (fused_loop below),
// each inlined into it.  A phase takes the places in the input and the
// output as values and gives them back moved (Moved), so that they stay in
// registers, but for the blocks and the stretch of fast steps, whose
// functions move them through references; the states and the tracker it
// takes by reference.  (Each way was measured: the code that GCC makes of
// the loop depends on it.)
template <class D, class E, HookMode M>
struct LoopPhases {
    using S = Step<D, E>;
    using B = Blocks<D, E>;
    static constexpr int Wd = dec_unit<D>(), We = enc_unit<E>();
    static constexpr Order Od = order_of<D>(), Oe = order_of<E>();
    static constexpr bool bulk = Wd != 0 && We != 0;
    static constexpr bool look = bulk && S::value && kVectors;
    // Bytes per unit of the input, as the looks ahead count them.
    static constexpr ptrdiff_t kU = S::kUnit > 1 ? S::kUnit : Wd > 1 ? Wd : 1;
    static constexpr int kChars = int(Tracker<M, Wd>::kSlots);
    static constexpr bool record = M != HookMode::kNone;
    // Whole blocks where the pair has them and the processor can, their
    // code points gathered for the span hook; one character at a time for
    // a block after one that stopped them, and ASCII for the span hook in
    // runs.
    static constexpr bool blocks = M != HookMode::kChar && B::value;
    using Track = Tracker<M, Wd>;

    // Blocks through TO_BLOCKS, from p unless a block that stopped them
    // ends past it (RESUME); false when they took all of the input.  (The
    // block functions move p and o through references: they stay in
    // memory around the call whatever the phase does.)
    static bool through_blocks(const Codec &fc, void *area, BlocksFn to_blocks, const uint8_t *&p, const uint8_t *pe,
                               uint8_t *&o, uint8_t *end, const uint8_t *&resume, Track &tr) {
        if (to_blocks && p >= resume && pe - p >= 64) {
            const void *const block_table = B::table(fc, area);
            BlockStop why;
            do {
                unsigned int *q = tr.slots();
                why = to_blocks(block_table, p, pe, o, end, q, tr.slots_end());
                tr.commit(q);
            } while (why == BlockStop::kFull);
            if (why != BlockStop::kAscii) resume = p + 64;
            if (p == pe) return false;
        }
        return true;
    }

    // Whether a run of ASCII begins at p (kOn: the run; kSkip: past it), and
    // where a stretch of characters through the fast step ends otherwise
    // (STOP, which comes set to the most it may take): at the first of
    // eight ASCII units in a row, which a run then takes (a shorter run,
    // such as a short word between letters that are not ASCII, costs less
    // in the step than in a run and its hooks).
    static Moved look_for_run(const uint8_t *p, const uint8_t *pe, uint8_t *o, uint8_t *end, const uint8_t *&stop,
                              Track &tr) {
        bool run;
        if constexpr (look) {
            // A decoder whose fast step reads ASCII leaves the short runs
            // to it, without a branch on each.
            run = false;
#if defined(__SSE2__)
            if (pe - p >= 16 * Wd) {
                // Sixteen units first, which settle it in text with few
                // characters that are not ASCII; sixty-four where the
                // first nine hold no eight in a row.
                uint64_t m = nonascii16<Wd, Od>(p) | 0xFFFFFFFFFFFF0000ull;
                uint64_t runs = eight_in_a_row(~m);
                int ahead = 16;
                if (runs == 0 && pe - p >= 64 * Wd) {
                    m = (m & 0xFFFF) | uint64_t(nonascii16<Wd, Od>(p + 16 * Wd)) << 16 |
                        uint64_t(nonascii16<Wd, Od>(p + 32 * Wd)) << 32 |
                        uint64_t(nonascii16<Wd, Od>(p + 48 * Wd)) << 48;
                    runs = eight_in_a_row(~m);
                    ahead = 64;
                }
                run = runs & 1;
                const int at = runs ? __builtin_ctzll(runs) : ahead;
                stop = p + (at < ahead ? at : ahead) * Wd;
            }
#endif
        } else {
            run = size_t(pe - p) >= size_t(Wd) && load_unit<Wd, Od>(p) < 0x80;
            // A single ASCII character before another that is not (a
            // space between words of other scripts) is no run: it is
            // written here, and the next one taken below.
            if (run && pe - p >= 2 * Wd && load_unit<Wd, Od>(p + Wd) >= 0x80 && end - o >= We) {
                const uint32_t u = load_unit<Wd, Od>(p);
                store_unit<We, Oe>(o, u);
                tr.add(u);
                p += Wd;
                o += We;
                run = false;
            }
        }
        (void)end;
        (void)stop;
        (void)tr;
        return {p, o, run ? Next::kOn : Next::kSkip};
    }

    // A run of ASCII; kStop where it ends the input or the room, kAgain
    // where the fast step reads ASCII (the loop then looks again).
    static Moved ascii_run(const uint8_t *p, const uint8_t *pe, uint8_t *o, uint8_t *end, Track &tr) {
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
        if (p == pe) return {p, o, Next::kStop};
        // no room for the next one
        if (size_t(pe - p) >= size_t(Wd) && load_unit<Wd, Od>(p) < 0x80) return {p, o, Next::kStop};
        return {p, o, look ? Next::kAgain : Next::kOn};
    }

    // A stretch of characters through the fast step, up to STOP where its
    // units differ in length; true when it took all it might (the loop then
    // looks again), false when it stopped at a character that the codecs'
    // own way must take.
    static bool through_steps(const Codec &fc, const Codec &tc, void *area, const uint8_t *&p, const uint8_t *pe,
                              uint8_t *&o, uint8_t *end, const uint8_t *stop, Track &tr) {
        unsigned int *q = tr.slots();
        Progress r{p, o};
        bool done;
        if constexpr (S::kUnit != 0) {
            // Units of one length: as many as fit, unrolled.
            const ptrdiff_t units = std::min((pe - p) / kU, (end - o) / S::kOut);
            if (units >= kChars) {
                r = stretch<S, record, kChars>(fc, tc, area, p, p, o, q);
                done = r.p == p + kChars * kU;
            } else if (units >= 16) {
                r = stretch<S, record, 16>(fc, tc, area, p, p, o, q);
                done = r.p == p + 16 * kU;
            } else if (units >= 1) {
                r = stretch<S, record, 1>(fc, tc, area, p, p, o, q);
                done = r.p != p;
            } else {
                done = false;
            }
        } else {
            // No step may read past the input or write past the room:
            // each takes one unit at least and writes kOut bytes at most.
            const ptrdiff_t readable = (pe - p) - (S::kIn - 1), room = (end - o) / S::kOut * kU;
            if (stop - p > readable) stop = p + (readable > 0 ? readable : 0);
            if (stop - p > room) stop = p + room;
            done = false;
            if (stop > p) {
                r = stretch<S, record, kChars>(fc, tc, area, p, stop, o, q);
                done = r.p >= stop;
            }
        }
        (void)stop;
        tr.commit(q);
        p = r.p;
        o = r.o;
        return done;
    }

    // One character the codecs' own way, through their shortcuts where
    // they have them; kStop where they do not take it (the loop then ends,
    // for the engine's general path to deal with it).
    static Moved one_character(const Codec &fc, const Codec &tc, state_t &ds, state_t &es, const uint8_t *p,
                               const uint8_t *pe, uint8_t *o, uint8_t *end, Track &tr) {
        ucs4_t cps[2] = {0, 0};
        int r = 0;
        if constexpr (!S::value && has_decode_valid<D>) {
            if (pe - p >= 4) r = D::decode_valid(fc, p, cps[0]);
        }
        if constexpr (!S::value && has_encode_valid<E> && !verbatim<D, E>::value) {
            if (r > 0 && end - o >= 4) {
                const int w = E::encode_valid(cps[0], o);
                if (w > 0) {
                    tr.add(cps[0]);
                    return {p + r, o + w, Next::kAgain};
                }
            }
        }
        if (r == 0) {
            int nout = 0;
            r = D::decode(fc, ds, p, size_t(pe - p), cps, nout);
            if (r <= 0 || nout != 1) return {p, o, Next::kStop};
        }
        if constexpr (verbatim<D, E>::value) {
            if (end - o >= 4 && pe - p >= 4) {
                // four bytes copied whatever the length, in one move
                std::memcpy(o, p, 4);
            } else {
                if (end - o < r) return {p, o, Next::kStop};
                for (int i = 0; i < r; i++) o[i] = p[i];
            }
            o += r;
        } else {
            const int w = E::encode(tc, es, cps[0], o, size_t(end - o));
            if (w < 0) return {p, o, Next::kStop};
            o += w;
        }
        (void)es;
        tr.add(cps[0]);
        return {p + r, o, Next::kAgain};
    }

    // Where the loop runs with the UTF-8 span hook (RP.utf8): that hook's
    // bytes up to AT (of the input where D reads UTF-8, else of the
    // output) handed over, the next span to begin at FROM.
    static void cut_span(Repairs &rp, const uint8_t *at, const uint8_t *from) {
        const size_t n = size_t(at - rp.span);
        if (n != 0) {
            if (is_utf8<D>::value && n <= Repairs::kHeld - rp.nheld) {
                // (a short span of the input, held with those before)
                std::memcpy(rp.held + rp.nheld, rp.span, n);
                rp.nheld += n;
            } else {
                release_held(rp);
                rp.utf8->utf8_span(reinterpret_cast<const char *>(rp.span), n, rp.utf8->utf8_data);
            }
        }
        rp.span = from;
    }
    // The spans held, handed over.
    static void release_held(Repairs &rp) {
        if (rp.nheld == 0) return;
        rp.utf8->utf8_span(reinterpret_cast<const char *>(rp.held), rp.nheld, rp.utf8->utf8_data);
        rp.nheld = 0;
    }

    // The hooks of the characters recorded in [q0, q) run, q back at q0.
    static void run_recorded(const HookSet *h, unsigned int *q0, unsigned int *&q) {
        if constexpr (M == HookMode::kSpan) {
            if (q != q0) h->uc_span(q0, size_t(q - q0), h->span_data);
        } else if constexpr (M == HookMode::kChar) {
            for (const unsigned int *c = q0; c < q; c++) run_hooks(h, *c);
        }
        q = q0;
    }

    // Where a fallback's replacement goes: written at o with E (end the
    // room's end), as the engine's remedies write it.
    struct Sink {
        const Codec *tc;
        uint8_t *o;
        uint8_t *end;
        const Repairs *rp;
        Remedy status;
        size_t count;  // characters of it dropped or replaced
    };
    static void write_bytes(const char *buf, size_t len, void *arg) {
        auto &s = *static_cast<Sink *>(arg);
        if (s.status != Remedy::kDone) return;
        if (len > size_t(s.end - s.o)) {
            s.status = Remedy::kTooBig;
            return;
        }
        // (the short texts of templates in two moves that overlap)
        if (len >= 8 && len <= 16) {
            uint64_t a, b;
            std::memcpy(&a, buf, 8);
            std::memcpy(&b, buf + len - 8, 8);
            std::memcpy(s.o, &a, 8);
            std::memcpy(s.o + len - 8, &b, 8);
        } else if (len) {
            std::memcpy(s.o, buf, len);
        }
        s.o += len;
    }
    // Code points (or wchar_t) encoded; those that E cannot encode get the
    // remedies of any other character but run no hooks.
    template <class Unit>
    static void write_units(const Unit *buf, size_t len, void *arg) {
        auto &s = *static_cast<Sink *>(arg);
        if constexpr (We != 0) {
            // ASCII only (such as most templates make), where it fits: as
            // units of their own (written as they come, and written again
            // by encode_units where one is not ASCII)
            uint8_t *const o = s.o;
            if (s.status == Remedy::kDone && len <= size_t(s.end - o) / We) {
                uint32_t any = 0;
                for (size_t i = 0; i < len; i++) {
                    const uint32_t u = uint32_t(buf[i]);
                    any |= u;
                    store_unit<We, Oe>(o + We * i, u);
                }
                if (any < 0x80) {
                    s.o = o + We * len;
                    return;
                }
            }
        }
        encode_units(buf, len, s);
    }
    template <class Unit>
    __attribute__((noinline)) static void encode_units(const Unit *buf, size_t len, Sink &s) {
        if (s.status != Remedy::kDone) return;
        const Codec &tc = *s.tc;
        uint8_t *o = s.o, *const end = s.end;
        for (size_t i = 0; i < len; i++) {
            state_t es = 0;
            const ucs4_t uc = ucs4_t(buf[i]);
            const int w = E::encode(tc, es, uc, o, size_t(end - o));
            if (w >= 0) {
                o += w;
                continue;
            }
            s.o = o;
            if (w == kEncTooSmall) {
                s.status = Remedy::kTooBig;
            } else if (s.rp->uc_to_mb) {
                s.rp->uc_to_mb(uc, write_bytes, &s, s.rp->data);
                s.count++;
            } else if (s.rp->wc_to_mb) {
                s.rp->wc_to_mb(wchar_t(uc), write_bytes, &s, s.rp->data);
                s.count++;
            } else if (s.rp->discard) {
                s.count++;
            } else {
                s.status = Remedy::kIlseq;
            }
            if (s.status != Remedy::kDone) return;
            o = s.o;
        }
        s.o = o;
    }
    // The replacement of the LEN undecodable bytes at P, or of the
    // character UC, at O; kDone, or why not (nothing written).
    static Remedy replace_invalid(const Codec &tc, Repairs &rp, const uint8_t *p, size_t len, size_t pieces,
                                  uint8_t *&o, uint8_t *end) {
        Sink s{&tc, o, end, &rp, Remedy::kDone, 0};
        if (rp.wc_to_mb && len == sizeof(wchar_t)) {
            // a wchar_t that is no valid code point
            wchar_t wc;
            std::memcpy(&wc, p, sizeof wc);
            rp.wc_to_mb(wc, write_bytes, &s, rp.data);
        } else if (rp.mb_to_uc) {
            rp.mb_to_uc(reinterpret_cast<const char *>(p), len, write_units<unsigned int>, &s, rp.data);
        } else {
            rp.mb_to_wc(reinterpret_cast<const char *>(p), len, write_units<wchar_t>, &s, rp.data);
        }
        if (s.status != Remedy::kDone) return s.status;
        o = s.o;
        rp.count += pieces + s.count;
        return Remedy::kDone;
    }
    static Remedy replace_unmapped(const Codec &tc, Repairs &rp, ucs4_t uc, uint8_t *&o, uint8_t *end) {
        Sink s{&tc, o, end, &rp, Remedy::kDone, 0};
        if (rp.uc_to_mb)
            rp.uc_to_mb(uc, write_bytes, &s, rp.data);
        else
            rp.wc_to_mb(wchar_t(uc), write_bytes, &s, rp.data);
        if (s.status != Remedy::kDone) return s.status;
        o = s.o;
        rp.count++;
        return Remedy::kDone;
    }

    // The most undecodable sequences that a fallback gets at once.
    static constexpr size_t kRun = 32;
    // The characters in a row that convert after which the loop's phases
    // take over again.
    static constexpr size_t kGood = 16;

    // Input at P that one_character did not take, where the engine lets
    // the loop deal with it (RP): undecodable sequences and characters
    // that the target cannot encode, one after the other, replaced or
    // dropped; kAgain behind the first character that converts, kStop at
    // one that the engine's general path must take (incomplete, two code
    // points, no room, nothing to remedy it with, or a remedy that failed,
    // which RP.failed tells).  The code points of the characters dealt with
    // are recorded at Q for the hooks, as the tracker's slots take them
    // (Q0 the start of its queue, QEND the end of its room), and those
    // before a fallback are handed over before it runs.  Out of line:
    // error-dense input comes here, clean text never.  Flattened (the
    // codecs' steps inlined into it) where the source is UTF-8, whose
    // wrong guesses are the commonest error-dense input; for the other
    // sources, whose pairs are many and whose tables are large, flattening
    // would triple their build time for a few percent.
    static Moved repair(const Codec &fc, const Codec &tc, const uint8_t *p, const uint8_t *pe, uint8_t *o, uint8_t *end,
                        const HookSet *h, unsigned int *q0, unsigned int *&q, unsigned int *qend, Repairs &rp) {
        if constexpr (is_utf8<D>::value)
            return repair_flattened(fc, tc, p, pe, o, end, h, q0, q, qend, rp);
        else
            return repair_out_of_line(fc, tc, p, pe, o, end, h, q0, q, qend, rp);
    }
    __attribute__((noinline, flatten)) static Moved repair_flattened(const Codec &fc, const Codec &tc, const uint8_t *p,
                                                                     const uint8_t *pe, uint8_t *o, uint8_t *end,
                                                                     const HookSet *h, unsigned int *q0,
                                                                     unsigned int *&q, unsigned int *qend,
                                                                     Repairs &rp) {
        return repair_here(fc, tc, p, pe, o, end, h, q0, q, qend, rp);
    }
    __attribute__((noinline)) static Moved repair_out_of_line(const Codec &fc, const Codec &tc, const uint8_t *p,
                                                              const uint8_t *pe, uint8_t *o, uint8_t *end,
                                                              const HookSet *h, unsigned int *q0, unsigned int *&q,
                                                              unsigned int *qend, Repairs &rp) {
        return repair_here(fc, tc, p, pe, o, end, h, q0, q, qend, rp);
    }
    __attribute__((always_inline)) static inline Moved repair_here(const Codec &fc, const Codec &tc, const uint8_t *p,
                                                                   const uint8_t *pe, uint8_t *o, uint8_t *end,
                                                                   const HookSet *h, unsigned int *q0, unsigned int *&q,
                                                                   unsigned int *qend, Repairs &rp) {
        constexpr bool utf8_in = is_utf8<D>::value;
        state_t ds = 0, es = 0;
        const bool invalid_fallback = rp.mb_to_uc || rp.mb_to_wc || rp.wc_to_mb;
        const bool unmapped_fallback = rp.uc_to_mb || rp.wc_to_mb;
        // The hooks of a character dealt with that is not in the output.
        auto hook_unwritten = [&](ucs4_t uc) {
            if constexpr (record) {
                if (q == qend) run_recorded(h, q0, q);
                *q++ = uc;
            } else if constexpr (!utf8_in) {
                // (with D reading UTF-8, its bytes are in the span)
                if (rp.utf8) {
                    cut_span(rp, o, o);
                    run_hooks(rp.utf8, uc);
                }
            }
        };
        // Before a fallback runs: the character hooks of the characters
        // before it (the span hooks may come later, before verov returns),
        // and the UTF-8 span up to the replacement where it is of the
        // output, which the replacement is no part of.
        auto hooks_before = [&] {
            if constexpr (M == HookMode::kChar) run_recorded(h, q0, q);
            if (!utf8_in && rp.utf8) cut_span(rp, o, o);
        };
        ucs4_t cps[2] = {0, 0};
        int nout = 0;
        auto decode = [&] {
            nout = 0;
            return D::decode(fc, ds, p, size_t(pe - p), cps, nout);
        };
        size_t good = 0;  // characters in a row that converted
        // A run of ASCII bytes at p (where both sides keep ASCII as units of
        // its own), eight at a time where it can, up to the first other
        // byte or the end of the room.
        auto ascii = [&] {
            if constexpr (Wd == 1 && We != 0) {
                if (p == pe || *p >= 0x80) return;
                const uint8_t *const from = p;
                while (pe - p >= 8 && end - o >= 8 * We && (!record || qend - q >= 8)) {
                    // all eight written, those before the first that is
                    // not ASCII taken
                    const size_t k = ascii_prefix8(p);
                    if constexpr (We == 1)
                        std::memcpy(o, p, 8);
                    else
                        for (int i = 0; i < 8; i++) store_unit<We, Oe>(o + We * i, p[i]);
                    if constexpr (record)
                        for (int i = 0; i < 8; i++) q[i] = p[i];
                    p += k;
                    o += k * We;
                    if constexpr (record) q += k;
                    if (k < 8) break;
                }
                while (p < pe && *p < 0x80 && end - o >= We) {
                    if constexpr (record) {
                        if (q == qend) run_recorded(h, q0, q);
                        *q++ = *p;
                    }
                    store_unit<We, Oe>(o, *p++);
                    o += We;
                }
                good += size_t(p - from);
            }
        };
        int r;
        if constexpr (Wd == 1 && We != 0) {
            ascii();
            if (p == pe) return {p, o, Next::kStop};
        }
        r = decode();
        for (;;) {
            if (r < 0) {
                if (!invalid_fallback || (!rp.mb_to_uc && !rp.mb_to_wc && r != -int(sizeof(wchar_t)))) {
                    if (!rp.discard) break;
                    // a run of undecodable sequences, dropped
                    if (utf8_in && rp.utf8) cut_span(rp, p, p);
                    size_t dropped = 0;
                    do {
                        p += size_t(-r);
                        dropped++;
                        if constexpr (has_lone_invalid<D>) {
                            const uint8_t *const from = p;
                            while (p < pe && D::lone_invalid(*p)) p++;
                            dropped += size_t(p - from);
                        }
                    } while (p < pe && (r = decode()) < 0);
                    rp.count += dropped;
                    if (utf8_in && rp.utf8) rp.span = p;
                    good = 0;
                    ascii();
                    if (good >= kGood) return {p, o, Next::kAgain};
                    if (p == pe) break;
                    r = decode();
                    continue;
                }
                hooks_before();
                // (the undecodable bytes are no part of a span of the input)
                if (utf8_in && rp.utf8) cut_span(rp, p, p);
                size_t len = size_t(-r), pieces = 1;
                if (rp.runs) {
                    // the sequences right behind it as well, up to kRun
                    while (pieces < kRun && p + len < pe) {
                        if constexpr (has_lone_invalid<D>) {
                            if (D::lone_invalid(p[len])) {
                                len++;
                                pieces++;
                                continue;
                            }
                        }
                        nout = 0;
                        const int r2 = D::decode(fc, ds, p + len, size_t(pe - p - len), cps, nout);
                        if (r2 >= 0) break;
                        len += size_t(-r2);
                        pieces++;
                    }
                }
                Remedy x = replace_invalid(tc, rp, p, len, pieces, o, end);
                if (x == Remedy::kTooBig && pieces > 1) {
                    // the room is nearly used up: one sequence, and no more
                    // runs in this call
                    rp.runs = false;
                    len = size_t(-r);
                    x = replace_invalid(tc, rp, p, len, 1, o, end);
                }
                if (x != Remedy::kDone) {
                    rp.failed = x;
                    break;
                }
                p += len;
                // the replacement is no character of the input
                if (rp.utf8) rp.span = utf8_in ? p : o;
            } else {
                if (r == 0 || nout != 1) break;
                const int w = E::encode(tc, es, cps[0], o, size_t(end - o));
                if (w >= 0) {
                    // Characters that convert, one at a time while bad ones
                    // come close behind each other: the loop's phases pay
                    // only over longer stretches.
                    if constexpr (record) {
                        if (q == qend) run_recorded(h, q0, q);
                        *q++ = cps[0];
                    }
                    p += r;
                    o += w;
                    good++;
                    ascii();
                    if (good >= kGood) return {p, o, Next::kAgain};
                    if (p == pe) break;
                    r = decode();
                    continue;
                }
                if (w != kEncUnmapped) break;
                if (!unmapped_fallback) {
                    if (!rp.discard) break;
                    hook_unwritten(cps[0]);
                    rp.count++;
                } else {
                    hooks_before();
                    const Remedy x = replace_unmapped(tc, rp, cps[0], o, end);
                    if (x != Remedy::kDone) {
                        rp.failed = x;
                        break;
                    }
                    if (!utf8_in && rp.utf8) rp.span = o;
                    hook_unwritten(cps[0]);
                }
                p += r;
            }
            good = 0;
            ascii();
            if (good >= kGood) return {p, o, Next::kAgain};
            if (p == pe) break;
            r = decode();
        }
        return {p, o, Next::kStop};
    }
};

// Flattened: the codecs' functions, however large, are inlined into the
// loop.  Each round takes blocks, then either a run of ASCII or a stretch
// of characters through the fast step, then one character the codecs' own
// way; each phase goes on to the next only where it stopped at something
// that it does not take.
template <class D, class E, HookMode M>
__attribute__((flatten)) void fused_loop(const Codec &from, const Codec &to, void *area, const uint8_t *&in, size_t &n,
                                         uint8_t *&out, uint8_t *end, const HookSet *hooks, Repairs *rp) {
    using L = LoopPhases<D, E, M>;
    // Local copies: the output's byte stores cannot alias them, so a
    // codec's table pointers stay in registers.
    const Codec fc = from, tc = to;
    const uint8_t *p = in, *const pe = in + n;
    uint8_t *o = out;
    state_t ds = 0, es = 0;
    TrackerStore<M, L::Wd> store;
    typename L::Track tr(hooks, store);
    BlocksFn to_blocks = nullptr;
    if constexpr (L::blocks) to_blocks = L::B::get(area, L::record);
    const uint8_t *resume = p;
    while (p < pe) {
        if constexpr (L::blocks) {
            if (!L::through_blocks(fc, area, to_blocks, p, pe, o, end, resume, tr)) break;
        }
        const uint8_t *stop = p + 16 * L::kU;
        if constexpr (L::bulk) {
            Moved m = L::look_for_run(p, pe, o, end, stop, tr);
            p = m.p;
            o = m.o;
            if (m.next == Next::kOn) {
                m = L::ascii_run(p, pe, o, end, tr);
                p = m.p;
                o = m.o;
                if (m.next == Next::kStop) break;
                if (m.next == Next::kAgain) continue;
            }
        }
        if constexpr (L::S::value) {
            if (L::through_steps(fc, tc, area, p, pe, o, end, stop, tr)) continue;
        }
        const Moved m = L::one_character(fc, tc, ds, es, p, pe, o, end, tr);
        p = m.p;
        o = m.o;
        if (m.next == Next::kStop) {
            if (!rp) break;
            unsigned int *q = tr.slots();
            const Moved f = L::repair(fc, tc, p, pe, o, end, hooks, tr.queue(), q, tr.slots_end(), *rp);
            tr.commit(q);
            p = f.p;
            o = f.o;
            if (f.next == Next::kStop) break;
        }
    }
    tr.finish();
    (void)hooks;
    (void)area;
    (void)resume;
    (void)to_blocks;
    n -= size_t(p - in);
    in = p;
    out = o;
}

template <class D, class E>
void fused(const Codec &from, const Codec &to, void *area, const uint8_t *&in, size_t &n, uint8_t *&out, uint8_t *end,
           const HookSet *hooks, Repairs *rp) {
    if (!hooks) {
        fused_loop<D, E, HookMode::kNone>(from, to, area, in, n, out, end, hooks, rp);
    } else if ((is_utf8<D>::value || is_utf8<E>::value) && hooks->uc_span && hooks->utf8_span) {
        // Every byte that the loop takes (every byte that it writes) belongs
        // to a character that it decoded and wrote, but for what repairs
        // take out of the spans: the hook gets the UTF-8 side's bytes,
        // nothing is recorded.
        const uint8_t *start = is_utf8<D>::value ? in : out;
        if (rp) {
            rp->utf8 = hooks;
            rp->span = start;
        }
        fused_loop<D, E, HookMode::kNone>(from, to, area, in, n, out, end, nullptr, rp);
        if (rp) {
            start = rp->span;
            LoopPhases<D, E, HookMode::kNone>::release_held(*rp);
            rp->utf8 = nullptr;
        }
        const uint8_t *const stop = is_utf8<D>::value ? in : out;
        if (stop != start)
            hooks->utf8_span(reinterpret_cast<const char *>(start), size_t(stop - start), hooks->utf8_data);
    } else if (hooks->uc_span) {
        fused_loop<D, E, HookMode::kSpan>(from, to, area, in, n, out, end, hooks, rp);
    } else {
        fused_loop<D, E, HookMode::kChar>(from, to, area, in, n, out, end, hooks, rp);
    }
}
}  // namespace detail

}  // namespace kestrel

#endif  // KESTREL_KERNELS_FUSED_LOOP_H
