// The conversion engine: descriptors, the convert loop, fallbacks, discard
// and hooks.  Encodings plug in through lib/codec.h.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "codec.h"
#include "detect/auto.h"
#include "kernels/kernel.h"
#include "kestrel.h"
#include "suffixes.h"
#include "text/stage.h"

int _kestrel_version = _KESTREL_VERSION;

namespace kestrel {
namespace {

// Characters decoded ahead per chunk.
constexpr size_t kChunk = 512;

struct Descriptor {
    uint32_t magic;
    const Codec *from;
    const Codec *to;
    state_t ds;                       // decoder state
    state_t darea[kDecodeAreaWords];  // the rest of it, for decoders that need more
    state_t es;                       // encoder state
    state_t es_initial;
    bool discard;
    bool one_output;  // resets leave the encoder as it is (KESTREL_SET_ONE_OUTPUT)
    bool from_wchar;
    bool to_wchar;
    bool hooked;
    bool invalid_runs;  // KESTREL_SET_INVALID_RUNS
    Kernel kernel;      // the fused loop for this pair, if any
    void *kernel_area;  // its tables, after the descriptor
    HookSet hooks;
    verov_fallbacks fb;
    // An AUTO source (detect/auto.h): undecided, `from` is UTF-8, which
    // reads the ASCII that undecided input is; decided, the chosen codec.
    bool auto_source;
    detect::AutoState auto_state;
    size_t area_used;        // how much of the kernel area some kernel prepared
    size_t irreversible;     // since the open, failed calls included
    text::Stage *text;       // normalization, transliteration: null when neither is on
    text::Stage *text_area;  // its memory, when it has any
    bool text_own;           // text_area is an allocation of its own
};

// Where a descriptor's kernel tables begin in its allocation.
constexpr size_t kKernelAreaAt = round_area(sizeof(Descriptor));

constexpr uint32_t kMagic = 0x6b737472;  // "kstr"

// The descriptor CD is, or null for the two values that are none.  The magic
// word refuses some pointers to other things; a closed descriptor is freed
// memory, which is not looked at to tell (using one is undefined).
Descriptor *as_descriptor(verov_t cd) {
    if (cd == nullptr || cd == reinterpret_cast<verov_t>(-1)) return nullptr;
    auto *d = static_cast<Descriptor *>(cd);
    return d->magic == kMagic ? d : nullptr;
}

size_t fail(int e) {
    errno = e;
    return size_t(-1);
}

// Sinks handed to fallbacks as callback_arg.
struct ByteSink {
    uint8_t *out;
    uint8_t *end;
    bool overflow;
};

void write_bytes(const char *buf, size_t len, void *arg) {
    auto *s = static_cast<ByteSink *>(arg);
    if (s->overflow) return;
    if (len > size_t(s->end - s->out)) {
        s->overflow = true;
        return;
    }
    if (len) std::memcpy(s->out, buf, len);
    s->out += len;
}

Remedy encode_replacement(Descriptor *d, const ucs4_t *ucs, size_t n, uint8_t *&out, uint8_t *end, size_t &count);

struct UcSink {
    Descriptor *d;
    uint8_t *out;
    uint8_t *end;
    size_t *count;
    Remedy status;
};

template <class Unit>
void write_units(const Unit *buf, size_t len, void *arg) {
    static_assert(sizeof(Unit) == sizeof(ucs4_t));
    auto *s = static_cast<UcSink *>(arg);
    if (s->status != Remedy::kDone) return;
    if constexpr (std::is_same_v<Unit, ucs4_t>) {
        s->status = encode_replacement(s->d, buf, len, s->out, s->end, *s->count);
    } else {
        ucs4_t tmp[64];
        while (len > 0 && s->status == Remedy::kDone) {
            const size_t k = len < 64 ? len : 64;
            std::memcpy(tmp, buf, k * sizeof(ucs4_t));
            s->status = encode_replacement(s->d, tmp, k, s->out, s->end, *s->count);
            buf += k;
            len -= k;
        }
    }
}

// Writes a held-back character and the return to the initial shift state.
// False when it does not fit.  Used before a fallback's bytes (which are in
// the initial shift state), at a flush, and before EILSEQ, so that output
// that ends at a failure is complete.
bool reset_encoder(Descriptor *d, uint8_t *&out, uint8_t *end) {
    if (!d->to->encode_reset) return true;
    int r = d->to->encode_reset(*d->to, d->es, out, size_t(end - out));
    if (r < 0) return false;
    out += r;
    return true;
}

// A code point the target cannot encode: a fallback replaces it, or
// discarding drops it.  The caller runs the hooks.
Remedy remedy_unmapped(Descriptor *d, ucs4_t uc, uint8_t *&out, uint8_t *end, size_t &count) {
    verov_unicode_uc_to_mb_fallback ucf = d->from_wchar ? nullptr : d->fb.uc_to_mb_fallback;
    verov_wchar_wc_to_mb_fallback wcf = d->from_wchar ? d->fb.wc_to_mb_fallback : nullptr;
    if (ucf || wcf) {
        state_t saved_es = d->es;
        uint8_t *saved_out = out;
        // The replacement is target bytes in the initial shift state,
        // without a mark: the mark, if due, goes first.
        if (d->to->encode_begin) {
            int r = d->to->encode_begin(*d->to, d->es, out, size_t(end - out));
            if (r < 0) return Remedy::kTooBig;
            out += r;
        }
        if (!reset_encoder(d, out, end)) {
            d->es = saved_es;
            out = saved_out;
            return Remedy::kTooBig;
        }
        ByteSink sink{out, end, false};
        if (ucf)
            ucf(uc, write_bytes, &sink, d->fb.data);
        else
            wcf(wchar_t(uc), write_bytes, &sink, d->fb.data);
        if (sink.overflow) {
            d->es = saved_es;
            out = saved_out;
            return Remedy::kTooBig;
        }
        out = sink.out;
    } else if (!d->discard) {
        return Remedy::kIlseq;
    }
    count++;
    return Remedy::kDone;
}

// Encodes code points that a fallback gave in place of undecodable input.
// They run no hooks; those the target cannot encode get the same remedies
// as any other character.
Remedy encode_replacement(Descriptor *d, const ucs4_t *ucs, size_t n, uint8_t *&out, uint8_t *end, size_t &count) {
    const Codec &to = *d->to;
    size_t i = 0;
    while (i < n) {
        int err;
        i += to.encode_units(to, d->es, ucs + i, n - i, out, end, err);
        if (err == 0) break;
        if (err == kEncTooSmall) return Remedy::kTooBig;
        Remedy r = remedy_unmapped(d, ucs[i], out, end, count);
        if (r != Remedy::kDone) return r;
        i++;
    }
    return Remedy::kDone;
}

// Undecodable input of `len` bytes at `in`.
Remedy remedy_invalid(Descriptor *d, const uint8_t *in, size_t len, uint8_t *&out, uint8_t *end, size_t &count) {
    const char *bytes = reinterpret_cast<const char *>(in);
    if (d->from_wchar && d->fb.wc_to_mb_fallback && len == sizeof(wchar_t)) {
        // A wide character that is no valid code point.
        wchar_t wc;
        std::memcpy(&wc, in, sizeof wc);
        return remedy_unmapped(d, ucs4_t(wc), out, end, count);
    }
    verov_unicode_mb_to_uc_fallback ucf = d->to_wchar ? nullptr : d->fb.mb_to_uc_fallback;
    verov_wchar_mb_to_wc_fallback wcf = d->to_wchar ? d->fb.mb_to_wc_fallback : nullptr;
    if (ucf || wcf) {
        state_t saved_es = d->es;
        uint8_t *saved_out = out;
        size_t saved_count = count;
        UcSink sink{d, out, end, &count, Remedy::kDone};
        if (ucf)
            ucf(bytes, len, write_units<unsigned int>, &sink, d->fb.data);
        else
            wcf(bytes, len, write_units<wchar_t>, &sink, d->fb.data);
        if (sink.status != Remedy::kDone) {
            d->es = saved_es;
            out = saved_out;
            count = saved_count;
            return sink.status;
        }
        out = sink.out;
    } else if (!d->discard) {
        return Remedy::kIlseq;
    }
    count++;
    return Remedy::kDone;
}

// The character of items[done] that the target cannot encode, with the
// item after it where the two are halves of one unit's pair (dealt with
// together): each is encoded, or replaced by a fallback or dropped, and
// then the hooks see them; LAST gets the last item dealt with.  Where one
// fails, nothing of them is written.
Remedy remedy_unencodable(Descriptor *d, const Item *items, size_t done, const HookSet *hooks, uint8_t *&out,
                          uint8_t *end, size_t &count, size_t &last) {
    const Codec &to = *d->to;
    last = (items[done].end & kItemPair) ? done + 1 : done;
    state_t saved_es = d->es;
    uint8_t *saved_out = out;
    size_t saved_count = count;
    Remedy r = Remedy::kDone;
    for (size_t j = done; j <= last && r == Remedy::kDone; j++) {
        Item one = {items[j].uc, 0};
        int e;
        to.encode_chunk(to, d->es, &one, 1, out, end, nullptr, e);
        if (e == kEncTooSmall)
            r = Remedy::kTooBig;
        else if (e != 0)
            r = remedy_unmapped(d, items[j].uc, out, end, count);
    }
    if (r != Remedy::kDone) {
        d->es = saved_es;
        out = saved_out;
        count = saved_count;
        return r;
    }
    if (hooks)
        for (size_t j = done; j <= last; j++) run_hooks(hooks, items[j].uc);
    return Remedy::kDone;
}

// A remedy that failed: E2BIG, or EILSEQ after the return to the initial
// shift state (E2BIG where that does not fit).
size_t fail_remedy(Descriptor *d, Remedy r, uint8_t *&out, uint8_t *end) {
    if (r == Remedy::kTooBig || !reset_encoder(d, out, end)) return fail(E2BIG);
    return fail(EILSEQ);
}

// The kernel's repairs (kernels/kernel.h): the remedies above, for it to
// apply where it meets unconvertible input, or null where it is to stop
// there (neither discarding nor a fallback).
Repairs *kernel_repairs(Descriptor *d, Repairs &r) {
    const verov_fallbacks &fb = d->fb;
    r.discard = d->discard;
    r.mb_to_uc = d->to_wchar ? nullptr : fb.mb_to_uc_fallback;
    r.mb_to_wc = d->to_wchar ? fb.mb_to_wc_fallback : nullptr;
    r.uc_to_mb = d->from_wchar ? nullptr : fb.uc_to_mb_fallback;
    r.wc_to_mb = d->from_wchar ? fb.wc_to_mb_fallback : nullptr;
    r.data = fb.data;
    r.runs = d->invalid_runs && (r.mb_to_uc || r.mb_to_wc) && !r.wc_to_mb;
    r.count = 0;
    r.failed = Remedy::kDone;
    r.utf8 = nullptr;
    r.span = nullptr;
    r.nheld = 0;
    return r.discard || r.mb_to_uc || r.mb_to_wc || r.uc_to_mb || r.wc_to_mb ? &r : nullptr;
}

// The pair's kernel from IN, with the repairs R (null: none); what it
// dropped or replaced is added to COUNT.  kDone, or the remedy that failed
// at the input where it stopped.
Remedy run_kernel(Descriptor *d, const uint8_t *&in, size_t &n, uint8_t *&out, uint8_t *end, const HookSet *hooks,
                  Repairs *r, size_t &count) {
    d->kernel.fn(*d->from, *d->to, d->kernel_area, in, n, out, end, hooks, r);
    if (!r) return Remedy::kDone;
    count += r->count;
    r->count = 0;
    const Remedy failed = r->failed;
    r->failed = Remedy::kDone;
    return failed;
}

// The decoder's initial state.
void reset_decoder(Descriptor *d) {
    d->ds = 0;
    for (state_t &w : d->darea) w = 0;
}

// ---------------------------------------------------------------------------
// The text stage (text/stage.h): what it borrows of the descriptor.

Descriptor *descriptor_of(void *engine) { return static_cast<Descriptor *>(engine); }

text::Outcome outcome_of(Remedy r) {
    return r == Remedy::kDone     ? text::Outcome::kDone
           : r == Remedy::kTooBig ? text::Outcome::kTooBig
                                  : text::Outcome::kIlseq;
}

text::Outcome text_unmapped(void *engine, ucs4_t uc, uint8_t *&out, uint8_t *end, size_t &count) {
    return outcome_of(remedy_unmapped(descriptor_of(engine), uc, out, end, count));
}

text::Outcome text_invalid(void *engine, const uint8_t *in, size_t len, uint8_t *&out, uint8_t *end, size_t &count) {
    return outcome_of(remedy_invalid(descriptor_of(engine), in, len, out, end, count));
}

// remedy_invalid would drop the input: no fallback takes it.
bool text_drops_invalid(void *engine, size_t len) {
    const Descriptor *d = descriptor_of(engine);
    if (d->from_wchar && len == sizeof(wchar_t) && d->fb.wc_to_mb_fallback) return false;
    if (d->to_wchar ? d->fb.mb_to_wc_fallback != nullptr : d->fb.mb_to_uc_fallback != nullptr) return false;
    return d->discard;
}

bool text_reset_encoder(void *engine, uint8_t *&out, uint8_t *end) {
    return reset_encoder(descriptor_of(engine), out, end);
}

void text_reset_decoder(void *engine) { reset_decoder(descriptor_of(engine)); }

text::Host text_host(Descriptor *d) {
    return {d->from,
            d->to,
            &d->ds,
            d->darea,
            &d->es,
            d->hooked ? &d->hooks : nullptr,
            &d->kernel,
            d->kernel_area,
            d,
            text_unmapped,
            text_invalid,
            text_drops_invalid,
            text_reset_encoder,
            text_reset_decoder};
}

// The text options that a target's suffixes ask for.
unsigned text_options_of(const Suffixes &s) {
    return (s.translit ? KESTREL_TEXT_TRANSLIT : 0) | (s.nfc ? KESTREL_TEXT_NFC : 0) | (s.nfd ? KESTREL_TEXT_NFD : 0) |
           (s.nfkc ? KESTREL_TEXT_NFKC : 0) | (s.nfkd ? KESTREL_TEXT_NFKD : 0);
}

// KESTREL_SET_TEXT.
int set_text(Descriptor *d, unsigned options) {
    if (!text::valid_options(options)) {
        errno = EINVAL;
        return -1;
    }
    unsigned now = d->text ? d->text->options() : 0;
    if (options == now) return 0;
    if (d->text && d->text->holds()) {
        errno = EBUSY;
        return -1;
    }
    if (options == 0) {
        d->text = nullptr;
        return 0;
    }
    if (!d->text_area) {
        void *p = std::malloc(sizeof(text::Stage));
        if (!p) {
            errno = ENOMEM;
            return -1;
        }
        d->text_area = new (p) text::Stage;
        d->text_own = true;
    }
    d->text = d->text_area;
    d->text->init(options);
    return 0;
}

// ---------------------------------------------------------------------------

// The convert loop.  Draining (at a flush, with no input), it writes the
// characters that the decoder holds back.
size_t convert(Descriptor *d, const uint8_t *&in, size_t &n, uint8_t *&out, uint8_t *end, bool draining = false) {
    if (d->text) {
        size_t r = d->text->convert(text_host(d), in, n, out, end);
        if (r != size_t(-1)) d->irreversible += r;
        return r;
    }
    const Codec &from = *d->from;
    const Codec &to = *d->to;
    const bool dec_stateful = from.flags & kCodecDecodeStateful;
    const HookSet *hooks = d->hooked ? &d->hooks : nullptr;
    Item items[kChunk];
    state_t states[kChunk];
    size_t count = 0;
    // Whatever the return, the conversions made count (a failure has taken
    // back those of the piece it stopped at).
    struct Tally {
        size_t &total, &count;
        ~Tally() { total += count; }
    } tally{d->irreversible, count};
    Repairs repairs;
    Repairs *const rp = d->kernel.fn ? kernel_repairs(d, repairs) : nullptr;
    while (n > 0 || draining) {
        // (Only from the decoder's initial state: a decoder that holds
        // characters back has none in it then.)
        const bool fused = d->kernel.fn && d->es == d->kernel.es && d->ds == 0;
        if (fused) {
            if (n > 0) {
                const Remedy r = run_kernel(d, in, n, out, end, hooks, rp, count);
                if (r != Remedy::kDone) return fail_remedy(d, r, out, end);
            }
            if (n == 0) break;
        }
        state_t ds0 = d->ds;
        // Decode no further ahead than the output can take; behind a fused
        // loop, only the character it stopped at.
        size_t room = size_t(end - out);
        size_t max = fused ? 2 : room + 2 < kChunk ? room + 2 : kChunk;
        DecodeResult dr = from.decode_chunk(from, d->ds, in, n, items, states, max, d->darea);
        if (n == 0 && dr.nitems == 0) break;  // drained
        int err;
        size_t done = to.encode_chunk(to, d->es, items, dr.nitems, out, end, hooks, err);
        if (done < dr.nitems) {
            // Stopped at items[done]: step back to just behind the last
            // character written, with the decoder state of that moment.
            size_t back = done ? (items[done - 1].end & kItemOffsetMask) : 0;
            if (dec_stateful) d->ds = done ? states[done - 1] : ds0;
            in += back;
            n -= back;
            if (err == kEncTooSmall) return fail(E2BIG);
            size_t last;
            Remedy r = remedy_unencodable(d, items, done, hooks, out, end, count, last);
            if (r != Remedy::kDone) return fail_remedy(d, r, out, end);
            size_t unit_end = items[last].end & kItemOffsetMask;
            if (dec_stateful) d->ds = states[last];
            in += unit_end - back;
            n -= unit_end - back;
            continue;
        }
        in += dr.consumed;
        n -= dr.consumed;
        if (dr.stop == DecodeStop::kTooFew) return fail(EINVAL);
        if (dr.stop == DecodeStop::kInvalid) {
            Remedy r = remedy_invalid(d, in, size_t(dr.badlen), out, end, count);
            if (r != Remedy::kDone) return fail_remedy(d, r, out, end);
            in += dr.badlen;
            n -= size_t(dr.badlen);
            if (from.flags & kCodecDecodeResyncInvalid) reset_decoder(d);
        }
    }
    return count;
}

// verov(cd, NULL, NULL, &out, &outleft): write the return to the initial
// state, then be in it.  The output goes on: a mark already written is not
// written again (a reset starts a new output).
size_t flush(Descriptor *d, uint8_t *&out, uint8_t *end) {
    size_t count = 0;
    if (d->text) {
        count = d->text->finish(text_host(d), out, end);
        if (count == size_t(-1)) return count;
        d->irreversible += count;
    } else if (d->from->decode_partial && d->from->decode_partial(*d->from, d->ds)) {
        return fail(EINVAL);
    } else if (d->from->flags & kCodecDecodeHoldsBack) {
        static const uint8_t kNothing = 0;
        const uint8_t *in = &kNothing;
        size_t n = 0;
        count = convert(d, in, n, out, end, true);
        if (count == size_t(-1)) return count;
    }
    if (!reset_encoder(d, out, end)) return fail(E2BIG);
    reset_decoder(d);
    return count;
}

// AUTO: the source becomes `from`, with its fused loop, as if the
// descriptor had been opened with it.  The kernel area holds the largest
// tables of any choice; what an earlier kernel left in it is cleared.
void switch_source(Descriptor *d, const Codec *from) {
    if (from == d->from) return;
    d->from = from;
    d->kernel = find_kernel(*from, *d->to);
    std::memset(d->kernel_area, 0, d->kernel.area < d->area_used ? d->kernel.area : d->area_used);
    if (d->kernel.area > d->area_used) d->area_used = d->kernel.area;
    if (d->kernel.prepare) d->kernel.prepare(*from, *d->to, d->kernel_area);
    reset_decoder(d);
}

const Codec *undecided_codec() { return find_codec("UTF-8"); }

// After an open, a reset or a flush: undecided again.
void restart_auto(Descriptor *d) {
    if (!d->auto_source) return;
    detect::auto_reset(d->auto_state);
    switch_source(d, undecided_codec());
}

// The kernel area that every choice of an AUTO source fits in.
size_t auto_kernel_area(const Codec &to) {
    size_t area = 0;
    for (const char *const *name = detect::kAutoChoices; *name; name++)
        if (const Codec *from = find_codec(*name); from && from->decode_chunk) {
            size_t a = find_kernel(*from, to).area;
            if (a > area) area = a;
        }
    return area;
}

// An AUTO source still undecided decides on the input of this call: what
// converts the input (as ASCII, or as the encoding chosen, after its mark),
// or EINVAL for the beginning of a mark or a pattern cut off by its end.
bool decide_source(Descriptor *d, const uint8_t *&in, size_t &n) {
    detect::AutoResult r = detect::auto_step(d->auto_state, in, n);
    if (r.step == detect::AutoStep::kMore) return false;
    if (r.step == detect::AutoStep::kChosen) {
        if (const Codec *chosen = find_codec(r.name)) switch_source(d, chosen);
        in += r.mark;
        n -= r.mark;
    }
    return true;
}

}  // namespace
}  // namespace kestrel

using namespace kestrel;

extern "C" KESTREL_API verov_t verov_open(const char *tocode, const char *fromcode) {
    if (tocode == nullptr || fromcode == nullptr) {
        errno = EINVAL;
        return reinterpret_cast<verov_t>(-1);
    }
    SplitName target(tocode);
    if (target.stem() == nullptr) {
        if (errno != ENOMEM) errno = EINVAL;
        return reinterpret_cast<verov_t>(-1);
    }
    const Codec *to = find_codec(target.stem());
    const Codec *from = find_codec(fromcode);
    const bool auto_source = from == &kAutoCodec;
    if (auto_source) from = undecided_codec();
    if (!to || !from || !to->encode_chunk || !from->decode_chunk) {
        errno = EINVAL;
        return reinterpret_cast<verov_t>(-1);
    }
    const Kernel kernel = find_kernel(*from, *to);
    const size_t area = auto_source ? auto_kernel_area(*to) : kernel.area;
    const unsigned text_options = text_options_of(target.suffixes());
    // The kernel's tables follow the descriptor (zeroed by calloc, which
    // leaves the pages of large ones untouched until they are used), and
    // the text stage follows them where the name asks for one.
    const size_t text_at = kKernelAreaAt + round_area(area);
    void *block = std::calloc(1, text_options ? text_at + sizeof(text::Stage) : kKernelAreaAt + area);
    if (!block) {
        errno = ENOMEM;
        return reinterpret_cast<verov_t>(-1);
    }
    auto *d = static_cast<Descriptor *>(block);
    d->magic = kMagic;
    d->from = from;
    d->to = to;
    d->discard = target.suffixes().ignore;
    d->from_wchar = from->flags & kCodecWchar;
    d->to_wchar = to->flags & kCodecWchar;
    d->kernel = kernel;
    d->kernel_area = static_cast<char *>(block) + kKernelAreaAt;
    d->area_used = kernel.area;
    if (kernel.prepare) kernel.prepare(*from, *to, d->kernel_area);
    d->auto_source = auto_source;
    d->auto_state = detect::auto_initial();
    if (text_options) {
        d->text_area = new (static_cast<char *>(block) + text_at) text::Stage;
        set_text(d, text_options);
    }
    return d;
}

extern "C" KESTREL_API size_t verov(verov_t cd, const char **inbuf, size_t *inbytesleft, char **outbuf,
                                    size_t *outbytesleft) {
    Descriptor *d = as_descriptor(cd);
    if (!d) return fail(EBADF);
    // A pointer without its count is no buffer.
    if (outbuf != nullptr && *outbuf != nullptr && outbytesleft == nullptr) return fail(EINVAL);
    if (inbuf == nullptr || *inbuf == nullptr) {
        if (outbuf == nullptr || *outbuf == nullptr) {
            reset_decoder(d);
            if (!d->one_output) d->es = d->es_initial;
            restart_auto(d);
            if (d->text) d->text->reset();
            return 0;
        }
        uint8_t *out = reinterpret_cast<uint8_t *>(*outbuf);
        size_t r = flush(d, out, out + *outbytesleft);
        if (r != size_t(-1)) restart_auto(d);
        *outbytesleft -= size_t(out - reinterpret_cast<uint8_t *>(*outbuf));
        *outbuf = reinterpret_cast<char *>(out);
        return r;
    }
    if (inbytesleft == nullptr) return fail(EINVAL);
    const uint8_t *in = reinterpret_cast<const uint8_t *>(*inbuf);
    size_t n = *inbytesleft;
    uint8_t *out0 = reinterpret_cast<uint8_t *>(outbuf ? *outbuf : nullptr);
    uint8_t *out = out0;
    uint8_t *end = out0 ? out0 + *outbytesleft : nullptr;
    const bool undecided = d->auto_source && d->auto_state.chosen == nullptr && n > 0;
    if (undecided && !decide_source(d, in, n)) return fail(EINVAL);
    size_t r = convert(d, in, n, out, end);
    if (undecided && d->auto_state.chosen == nullptr && n < *inbytesleft) detect::auto_advanced(d->auto_state);
    int saved = errno;
    *inbuf = reinterpret_cast<const char *>(in);
    *inbytesleft = n;
    if (out0) {
        *outbytesleft -= size_t(out - out0);
        *outbuf = reinterpret_cast<char *>(out);
    }
    errno = saved;
    return r;
}

extern "C" KESTREL_API int verov_close(verov_t cd) {
    Descriptor *d = as_descriptor(cd);
    if (!d) {
        errno = EBADF;
        return -1;
    }
    d->magic = 0;
    detect::auto_free(d->auto_state);
    if (d->text_own) std::free(d->text_area);
    std::free(d);
    return 0;
}

extern "C" KESTREL_API int kestrelctl(verov_t cd, int request, void *argp) {
    Descriptor *d = as_descriptor(cd);
    if (!d) {
        errno = EBADF;
        return -1;
    }
    switch (request) {
        case KESTREL_SET_DISCARD:
            if (!argp) break;
            d->discard = *static_cast<int *>(argp) != 0;
            return 0;
        case KESTREL_GET_DISCARD:
            if (!argp) break;
            *static_cast<int *>(argp) = d->discard ? 1 : 0;
            return 0;
        case KESTREL_SET_HOOKS: {
            verov_hooks h{};
            if (argp) h = *static_cast<verov_hooks *>(argp);
            d->hooks.uc = h.uc_hook;
            d->hooks.wc = (d->from_wchar || d->to_wchar) ? h.wc_hook : nullptr;
            d->hooks.data = h.data;
            d->hooked = d->hooks.uc || d->hooks.wc || d->hooks.uc_span;
            return 0;
        }
        case KESTREL_SET_SPAN_HOOKS: {
            verov_span_hooks h{};
            if (argp) h = *static_cast<verov_span_hooks *>(argp);
            d->hooks.uc_span = h.uc_span;
            d->hooks.ascii_span = h.uc_span ? h.ascii_span : nullptr;
            d->hooks.span_data = h.data;
            d->hooked = d->hooks.uc || d->hooks.wc || d->hooks.uc_span;
            return 0;
        }
        case KESTREL_SET_UTF8_SPAN_HOOKS: {
            verov_utf8_span_hooks h{};
            if (argp) h = *static_cast<verov_utf8_span_hooks *>(argp);
            d->hooks.utf8_span = h.utf8_span;
            d->hooks.utf8_data = h.data;
            return 0;
        }
        case KESTREL_SET_FALLBACKS:
            if (argp)
                d->fb = *static_cast<verov_fallbacks *>(argp);
            else
                d->fb = verov_fallbacks{};
            return 0;
        case KESTREL_SET_ONE_OUTPUT:
            if (!argp) break;
            d->one_output = *static_cast<int *>(argp) != 0;
            return 0;
        case KESTREL_GET_DETECTED:
            if (!argp || !d->auto_source) break;
            *static_cast<const char **>(argp) = d->auto_state.chosen;
            return 0;
        case KESTREL_GET_IRREVERSIBLE:
            if (!argp) break;
            *static_cast<size_t *>(argp) = d->irreversible;
            return 0;
        case KESTREL_SET_TEXT:
            if (!argp) break;
            return set_text(d, unsigned(*static_cast<int *>(argp)));
        case KESTREL_GET_TEXT:
            if (!argp) break;
            *static_cast<int *>(argp) = d->text ? int(d->text->options()) : 0;
            return 0;
        case KESTREL_SET_INVALID_RUNS:
            if (!argp) break;
            d->invalid_runs = *static_cast<int *>(argp) != 0;
            return 0;
        case KESTREL_SET_NO_BOM: {
            if (!argp) break;
            bool no_bom = *static_cast<int *>(argp) != 0;
            state_t initial = no_bom ? d->to->nobom_state : 0;
            if (d->es == d->es_initial) d->es = initial;
            d->es_initial = initial;
            return 0;
        }
        default:
            break;
    }
    errno = EINVAL;
    return -1;
}
