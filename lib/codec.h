// The interface between the conversion engine and the encoding families.
//
// A conversion runs in two stages over a small array of decoded characters:
// the source's decoder fills the array from the input, the target's encoder
// empties it into the output.  Each stage is one indirect call per chunk; the
// per-character work happens inside loops that are instantiated per family
// from the templates below, so no character costs an indirect call (the
// caller's hook aside).
//
// A family provides a decoder and/or an encoder as a struct of static inline
// functions and describes the encoding with them: codec_of<D, E> (at the
// end) makes its Codec, with chunk loops decode_chunk<D> and
// encode_chunk<E>, from what the structs declare.  Its per-encoding
// constant data hangs off Codec::data.
#ifndef KESTREL_CODEC_H
#define KESTREL_CODEC_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kestrel.h"

namespace kestrel {

using ucs4_t = uint32_t;

// Conversion state of one direction.  Zero is the initial state.  Its meaning
// belongs to the family; it must be a plain value that can be saved and
// restored by copying.
using state_t = uint64_t;

// A decoder whose state outgrows state_t keeps the rest in its descriptor's
// decoder area: kDecodeAreaWords words that its chunk loop gets as `area`.
// The engine zeroes the area whenever it puts the decoder in its initial
// state (open, reset, flush, resynchronization after invalid input), but
// never saves or restores it: when the engine steps back to a character
// inside a chunk it restores only st.  So the area may change only in the
// first unit that a chunk decodes (the chunk loop ends a chunk before any
// later unit that would change it); a unit decoded again after a step back
// must then leave the area as it found it the first time.
constexpr size_t kDecodeAreaWords = 2;

// ---------------------------------------------------------------------------
// Decoders
//
//   static int decode(const Codec &c, state_t &st, const uint8_t *s, size_t n,
//                     ucs4_t *out, int &nout);
//
// Reads one unit from s[0..n) (n >= 1):
//   r > 0   r bytes consumed; nout (0, 1 or 2) code points written to out.
//           nout = 0 for input that only changes state (an escape sequence,
//           a byte-order mark).  st may change only on this path.
//   r == 0  s[0..n) is a valid but incomplete beginning of a unit.
//   r < 0   s[0..-r) is invalid: the undecodable sequence as this decoder
//           delimits it (at least 1 byte, at most n).
constexpr int kDecTooFew = 0;

// Optional members of a decoder struct:
//   static constexpr bool kStateful   - st is used (per-character states are
//                                       then recorded for rollback)
//   static constexpr bool kResyncInvalid
//                                     - kCodecDecodeResyncInvalid
//   static constexpr bool kHoldsBack  - kCodecDecodeHoldsBack
//   static constexpr DecodeChunkFn kChunk
//                                     - a chunk loop of its own, which then
//                                       takes the place of decode_chunk<D>
//                                       (decode is not needed)
//   static constexpr bool kAsciiBulk  - in every state, bytes 0x00..0x7F decode
//                                       to themselves, one byte each, and leave
//                                       the state unchanged
//   static constexpr bool kUtf8       - the input is UTF-8: each character
//                                       decoded is its valid UTF-8 bytes,
//                                       which a utf8_span hook may get
//   static bool partial(const Codec &c, state_t st)
//                                     - at a flush: true when st holds part of
//                                       a character (the flush then fails
//                                       with EINVAL)
//   static bool release(const Codec &c, state_t &st, const uint8_t *s,
//                       size_t n, ucs4_t &u)
//                                     - for a decoder that holds characters
//                                       back in st (st nonzero) until it sees
//                                       whether the input goes on to make one
//                                       character of them: true when s[0..n)
//                                       does not (always at a flush, n == 0),
//                                       with u the first held character and st
//                                       holding the rest.  The codec then has
//                                       kCodecDecodeHoldsBack; decode sees a
//                                       nonzero st only where release said
//                                       false.
//
// Encoders
//
//   static int encode(const Codec &c, state_t &st, ucs4_t uc, uint8_t *out,
//                     size_t room);
//   r >= 0          r bytes written (0 is allowed: a character held back)
//   kEncUnmapped    uc cannot be encoded; nothing written, st unchanged
//   kEncTooSmall    the output does not fit; nothing written, st unchanged
//
// Optional members of an encoder struct:
//   static constexpr bool kStateful   - st is used
//   static constexpr bool kAsciiBulk  - in every state, code points below 0x80
//                                       encode to themselves as one byte
//   static constexpr bool kUtf8       - the output is UTF-8: each character
//                                       is written as its UTF-8 bytes, and
//                                       nothing else is, from the initial
//                                       state (a utf8_span hook may get them)
//   static constexpr int kAsciiUnit   - (decoders and encoders) code points
//   static constexpr Order kOrder       below 0x80 are single units of this
//                                       many bytes in this byte order (the
//                                       UTF-16 and UTF-32 forms); the fused
//                                       loops of kernels/ move them in bulk
//   static int begin(const Codec &c, state_t &st, uint8_t *out, size_t room);
//       for an encoder whose output starts with a mark (a byte-order mark, a
//       signature, a header): writes it unless st says it is written, and
//       updates st; for one whose state the next bytes are read against
//       (BOCU-1), what returns a reader to the initial state.  Returns bytes
//       written or kEncTooSmall.  The engine calls it before it writes a
//       fallback's bytes, which come without a mark, from the initial state.
//   static constexpr state_t kNoBomState
//       for a mark that the caller may do without (KESTREL_SET_NO_BOM): the
//       state in which it counts as written
//   static int reset(const Codec &c, state_t &st, uint8_t *out, size_t room);
//       (with kStateful) writes a held-back character and whatever returns
//       to the initial shift state, and puts st there.  Returns bytes
//       written, or kEncTooSmall (nothing written, st unchanged).
constexpr int kEncUnmapped = -1;
constexpr int kEncTooSmall = -2;

// ---------------------------------------------------------------------------
// One decoded character between the stages.
struct Item {
    ucs4_t uc;
    uint32_t end;  // input offset just past this character, plus flags
};
// This item and the next were decoded from one input unit: they are written
// together or not at all.
constexpr uint32_t kItemPair = 1u << 31;
constexpr uint32_t kItemOffsetMask = (1u << 30) - 1;
// A chunk never spans more input than this, so offsets fit their field.
constexpr size_t kMaxChunkInput = size_t{1} << 24;

enum class DecodeStop : uint8_t {
    kEnd,      // all input consumed
    kFull,     // the item array is full
    kInvalid,  // an invalid sequence of badlen bytes at `consumed`
    kTooFew,   // an incomplete unit at `consumed` ends the input
};

struct DecodeResult {
    size_t consumed;  // bytes taken, up to the stop position
    size_t nitems;
    DecodeStop stop;
    int badlen;
};

// The caller's hooks, resolved once per descriptor.
struct HookSet {
    verov_unicode_char_hook uc;
    verov_wide_char_hook wc;  // null unless the conversion involves wchar_t
    void *data;
    verov_unicode_span_hook uc_span;  // when set, replaces uc and wc
    verov_ascii_span_hook ascii_span;
    void *span_data;
    verov_utf8_span_hook utf8_span;  // applies only with uc_span
    void *utf8_data;
};

struct Codec;

using DecodeChunkFn = DecodeResult (*)(const Codec &c, state_t &st, const uint8_t *in, size_t n, Item *items,
                                       state_t *states, size_t max, state_t *area);
// Encodes items[0..n) and returns how many were dealt with; `err` is 0 when
// all were, else the kEnc* result of the item at the returned index.  Runs
// the hooks for every item written, unless `hooks` is null.
using EncodeChunkFn = size_t (*)(const Codec &c, state_t &st, const Item *items, size_t n, uint8_t *&out, uint8_t *end,
                                 const HookSet *hooks, int &err);
// Encodes the code points u[0..n) as encode_chunk does without hooks (no
// pairs among them): the engine's way for the replacements of fallbacks.
using EncodeUnitsFn = size_t (*)(const Codec &c, state_t &st, const ucs4_t *u, size_t n, uint8_t *&out, uint8_t *end,
                                 int &err);
using EncodeResetFn = int (*)(const Codec &c, state_t &st, uint8_t *out, size_t room);
using DecodePartialFn = bool (*)(const Codec &c, state_t st);
using EncodeBeginFn = int (*)(const Codec &c, state_t &st, uint8_t *out, size_t room);

// Codec flags (codec_of derives all but kCodecWchar from the structs).
constexpr uint32_t kCodecDecodeStateful = 1u << 0;
constexpr uint32_t kCodecEncodeStateful = 1u << 1;
constexpr uint32_t kCodecWchar = 1u << 2;  // the "wchar_t" form
// Once an invalid sequence has been skipped (discarded or replaced), the
// decoder starts again from its initial state.
constexpr uint32_t kCodecDecodeResyncInvalid = 1u << 3;
// The decoder holds characters back in its state (until it sees whether
// the next byte combines with them).  At a flush the engine calls its chunk
// loop with no input (n == 0), once and again until it gives no item: the
// loop then gives the characters held back, as items whose end offsets are
// 0, and states that hold them no longer.  They go to the encoder like any
// other character.
constexpr uint32_t kCodecDecodeHoldsBack = 1u << 4;
// The decoder reads UTF-8 (kUtf8): the input bytes of the characters it
// gives are their UTF-8.
constexpr uint32_t kCodecDecodeUtf8 = 1u << 5;

// One encoding as the engine sees it.  Either direction may be missing
// (null function) for encodings that only decode or only encode.
struct Codec {
    const char *name;  // canonical name
    DecodeChunkFn decode_chunk;
    EncodeChunkFn encode_chunk;
    EncodeResetFn encode_reset;      // null: nothing to write on reset
    DecodePartialFn decode_partial;  // null: a decoder state is never partial
    uint32_t flags;
    const void *data;  // family data (tables)
    uintptr_t param;   // family parameter (byte order, variant)
    // The encoder state to start from when the caller asked for no
    // byte-order mark (KESTREL_SET_NO_BOM); 0 for encodings without one.
    state_t nobom_state;
    EncodeBeginFn encode_begin = nullptr;  // null: output starts with no mark
    EncodeUnitsFn encode_units = nullptr;  // with encode_chunk
};

// An encoding's entry in the registry: the codec and every name it answers
// to, canonical name first, terminated by a null pointer.
struct Encoding {
    const Codec *codec;
    const char *const *names;
};

// A family's encodings, terminated by an entry with a null codec.
struct Family {
    const Encoding *encodings;
};

// ---------------------------------------------------------------------------
// Chunk loops.

namespace detail {
// What a decoder or encoder struct declares of the optional members above
// (false where it does not).
template <class T>
    struct is_stateful : std::bool_constant < requires {
    requires T::kStateful;
} > {};
template <class T>
    struct is_ascii_bulk : std::bool_constant < requires {
    requires T::kAsciiBulk;
} > {};
template <class T>
    struct is_utf8 : std::bool_constant < requires {
    requires T::kUtf8;
} > {};
template <class T>
    struct holds_back : std::bool_constant < requires {
    &T::release;
} > {};

inline uint64_t load64(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
}  // namespace detail

template <class D>
DecodeResult decode_chunk(const Codec &c, state_t &st, const uint8_t *in, size_t n, Item *items, state_t *states,
                          size_t max, state_t * /*area*/) {
    constexpr bool stateful = detail::is_stateful<D>::value;
    constexpr bool holds = detail::holds_back<D>::value;
    if (n > kMaxChunkInput) n = kMaxChunkInput;
    size_t pos = 0, k = 0;
    if constexpr (holds) {
        // What is held back comes out first unless the input goes on to
        // make a character of it.  A unit that holds ends the chunk (below),
        // so st is 0 past this point but where decode is to go on with it.
        ucs4_t u;
        while (st != 0 && k < max && D::release(c, st, in, n, u)) {
            items[k] = {u, 0};
            states[k] = st;
            k++;
        }
        if (n == 0) return {0, k, DecodeStop::kEnd, 0};
        if (k == max) return {0, k, DecodeStop::kFull, 0};
    }
    while (pos < n) {
        if constexpr (detail::is_ascii_bulk<D>::value && !stateful) {
            if (in[pos] < 0x80) {
                // Runs of ASCII, eight bytes at a time.
                // (A decoder that holds characters back holds none after
                // ASCII: the state behind each is the initial one, which
                // the engine steps back to where the encoder stops.)
                while (pos + 8 <= n && k + 8 <= max) {
                    uint64_t w = detail::load64(in + pos);
                    if (w & 0x8080808080808080ull) break;
                    for (int j = 0; j < 8; j++) items[k + j] = {in[pos + j], uint32_t(pos + j + 1)};
                    if constexpr (holds)
                        for (int j = 0; j < 8; j++) states[k + j] = 0;
                    pos += 8;
                    k += 8;
                }
                while (pos < n && k < max && in[pos] < 0x80) {
                    if constexpr (holds) states[k] = 0;
                    items[k++] = {in[pos], uint32_t(pos + 1)};
                    pos++;
                }
                if (pos == n) break;
                if (k == max) return {pos, k, DecodeStop::kFull, 0};
                if (in[pos] < 0x80) continue;
            }
        }
        if (k + 2 > max) return {pos, k, DecodeStop::kFull, 0};
        ucs4_t cps[2] = {0, 0};
        int nout = 0;
        int r = D::decode(c, st, in + pos, n - pos, cps, nout);
        if (r > 0) {
            pos += size_t(r);
            // Input that only changes state ends the chunk, so that a
            // failure on a later character never steps back over it: the
            // input then stops at the same place however it was split.
            if (nout == 0) return {pos, k, DecodeStop::kFull, 0};
            if (nout == 1) {
                items[k] = {cps[0], uint32_t(pos)};
                if constexpr (stateful || holds) states[k] = st;
                k++;
            } else if (nout == 2) {
                items[k] = {cps[0], uint32_t(pos) | kItemPair};
                items[k + 1] = {cps[1], uint32_t(pos)};
                if constexpr (stateful || holds) states[k] = states[k + 1] = st;
                k += 2;
            }
        } else if (r == kDecTooFew) {
            return {pos, k, DecodeStop::kTooFew, 0};
        } else {
            return {pos, k, DecodeStop::kInvalid, -r};
        }
    }
    (void)states;
    return {pos, k, DecodeStop::kEnd, 0};
}

inline void run_hooks(const HookSet *h, ucs4_t uc) {
    if (h->uc_span) {
        unsigned int one = uc;
        h->uc_span(&one, 1, h->span_data);
        return;
    }
    if (h->uc) h->uc(uc, h->data);
    if (h->wc) h->wc(wchar_t(uc), h->data);
}

// The hooks for n ASCII characters, given as their bytes.
inline void run_hooks_ascii(const HookSet *h, const uint8_t *s, size_t n) {
    if (h->uc_span) {
        if (h->ascii_span) {
            if (n) h->ascii_span(reinterpret_cast<const char *>(s), n, h->span_data);
            return;
        }
        unsigned int buf[256];
        while (n > 0) {
            size_t k = n < 256 ? n : 256;
            for (size_t i = 0; i < k; i++) buf[i] = s[i];
            h->uc_span(buf, k, h->span_data);
            s += k;
            n -= k;
        }
        return;
    }
    if (h->uc && !h->wc) {
        verov_unicode_char_hook f = h->uc;
        void *data = h->data;
        for (size_t i = 0; i < n; i++) f(s[i], data);
        return;
    }
    for (size_t i = 0; i < n; i++) run_hooks(h, s[i]);
}

// Gathers characters for the span hook, or runs the character hooks at
// once when there is none.  flush() before anything else can observe the
// hooks (a return, a fallback, a run of ASCII).
class HookQueue {
  public:
    explicit HookQueue(const HookSet *h) : h_(h) {}
    void add(ucs4_t uc) {
        if (!h_->uc_span) {
            run_hooks(h_, uc);
            return;
        }
        buf_[n_++] = uc;
        if (n_ == kCapacity) flush();
    }
    void flush() {
        if (n_) h_->uc_span(buf_, n_, h_->span_data);
        n_ = 0;
    }

  private:
    static constexpr size_t kCapacity = 128;
    const HookSet *h_;
    unsigned int buf_[kCapacity];
    size_t n_ = 0;
};

template <class E>
size_t encode_chunk(const Codec &c, state_t &st, const Item *items, size_t n, uint8_t *&out, uint8_t *end,
                    const HookSet *hooks, int &err) {
    uint8_t *o = out;
    const bool hooked = hooks && (hooks->uc || hooks->wc || hooks->uc_span);
    HookQueue queue(hooks);
    size_t i = 0;
    while (i < n) {
        if constexpr (detail::is_ascii_bulk<E>::value) {
            // Runs of ASCII without hooks: narrow straight into the output.
            if (!hooked) {
                while (i < n && o < end && items[i].uc < 0x80 && !(items[i].end & kItemPair)) {
                    *o++ = uint8_t(items[i].uc);
                    i++;
                }
                if (i == n) break;
            }
        }
        if (items[i].end & kItemPair) {
            // Both halves or neither.
            state_t saved = st;
            int r1 = E::encode(c, st, items[i].uc, o, size_t(end - o));
            int r2 = r1 < 0 ? r1 : E::encode(c, st, items[i + 1].uc, o + r1, size_t(end - o - r1));
            if (r2 < 0) {
                st = saved;
                err = r2;
                out = o;
                if (hooked) queue.flush();
                return i;
            }
            o += r1 + r2;
            if (hooked) {
                queue.add(items[i].uc);
                queue.add(items[i + 1].uc);
            }
            i += 2;
            continue;
        }
        int r = E::encode(c, st, items[i].uc, o, size_t(end - o));
        if (r < 0) {
            err = r;
            out = o;
            if (hooked) queue.flush();
            return i;
        }
        o += r;
        if (hooked) queue.add(items[i].uc);
        i++;
    }
    err = 0;
    out = o;
    if (hooked) queue.flush();
    return n;
}

template <class E>
size_t encode_units(const Codec &c, state_t &st, const ucs4_t *u, size_t n, uint8_t *&out, uint8_t *end, int &err) {
    uint8_t *o = out;
    for (size_t i = 0; i < n; i++) {
        const int r = E::encode(c, st, u[i], o, size_t(end - o));
        if (r < 0) {
            err = r;
            out = o;
            return i;
        }
        o += r;
    }
    err = 0;
    out = o;
    return n;
}

template <class E>
int encode_reset(const Codec &c, state_t &st, uint8_t *out, size_t room) {
    return E::reset(c, st, out, room);
}

template <class E>
int encode_begin(const Codec &c, state_t &st, uint8_t *out, size_t room) {
    return E::begin(c, st, out, room);
}

// encode_begin<E> when E writes a mark, else null.
template <class E>
constexpr EncodeBeginFn begin_of() {
    if constexpr (requires { &E::begin; })
        return encode_begin<E>;
    else
        return nullptr;
}

template <class D>
bool decode_partial(const Codec &c, state_t st) {
    return D::partial(c, st);
}

// The codec of decoder D and encoder E (void for a direction that the
// encoding lacks), named NAME, with the family's DATA and PARAM: its chunk
// loops, the optional functions that the structs have, the encoder state
// without a mark and the flags, from what the structs declare; EXTRA adds
// flags of the codec's own (kCodecWchar).
template <class D, class E>
constexpr Codec codec_of(const char *name, const void *data = nullptr, uintptr_t param = 0, uint32_t extra = 0) {
    Codec c{name, nullptr, nullptr, nullptr, nullptr, extra, data, param, 0, nullptr, nullptr};
    if constexpr (!std::is_void_v<D>) {
        if constexpr (requires { D::kChunk; })
            c.decode_chunk = D::kChunk;
        else
            c.decode_chunk = decode_chunk<D>;
        if constexpr (requires { &D::partial; }) c.decode_partial = decode_partial<D>;
        if constexpr (detail::is_stateful<D>::value) c.flags |= kCodecDecodeStateful;
        if constexpr (requires { requires D::kResyncInvalid; }) c.flags |= kCodecDecodeResyncInvalid;
        if constexpr (requires { requires D::kHoldsBack; }) c.flags |= kCodecDecodeHoldsBack;
        if constexpr (detail::holds_back<D>::value) c.flags |= kCodecDecodeStateful | kCodecDecodeHoldsBack;
        if constexpr (detail::is_utf8<D>::value) c.flags |= kCodecDecodeUtf8;
    }
    if constexpr (!std::is_void_v<E>) {
        c.encode_chunk = encode_chunk<E>;
        c.encode_units = encode_units<E>;
        if constexpr (detail::is_stateful<E>::value) {
            c.flags |= kCodecEncodeStateful;
            if constexpr (requires { &E::reset; }) c.encode_reset = encode_reset<E>;
        }
        c.encode_begin = begin_of<E>();
        if constexpr (requires { E::kNoBomState; }) c.nobom_state = E::kNoBomState;
    }
    return c;
}

// Looks up an encoding by name (case and punctuation insensitive); null when
// unknown.  "char" and "wchar_t" are resolved here too.
const Codec *find_codec(const char *name);

}  // namespace kestrel

#endif  // KESTREL_CODEC_H
