// UTF-16 with a byte-order mark that the encoder always writes, as ICU's
// "version=1" converters do.
//
// "UTF-16BE-BOM" and "UTF-16LE-BOM" are one byte order each: a mark of
// that order at the start of the input is skipped, one of the other order
// there is invalid, and the output starts with a mark.  "UTF-16-BOM" needs
// the mark on input (it decides the order; input without it is invalid) and
// writes the machine's own order after a mark.
#include "forms.h"

namespace kestrel::unicode {
namespace {

// Decoder state: 0 before the first unit, 1 big-endian, 2 little-endian.
constexpr state_t kBig = 1, kLittle = 2;

template <Order O>
constexpr state_t order_state() {
    return O == Order::kBig ? kBig : kLittle;
}

inline int decode_in(state_t order, const uint8_t *s, size_t n, ucs4_t *out, int &nout) {
    int r = order == kBig ? decode16<Order::kBig, true>(s, n, out[0]) : decode16<Order::kLittle, true>(s, n, out[0]);
    if (r > 0) nout = 1;
    return r;
}

// The order of a mark at s[0..2), or 0.
inline state_t mark_order(const uint8_t *s) {
    if (s[0] == 0xFE && s[1] == 0xFF) return kBig;
    if (s[0] == 0xFF && s[1] == 0xFE) return kLittle;
    return 0;
}

template <Order O>
struct OneOrderDec {
    static constexpr bool kStateful = true;
    static int decode(const Codec &, state_t &st, const uint8_t *s, size_t n, ucs4_t *out, int &nout) {
        constexpr state_t order = order_state<O>();
        if (st == 0) {
            if (n < 2) return kDecTooFew;
            state_t mark = mark_order(s);
            if (mark != 0 && mark != order) return -2;
            if (mark == order) {
                st = order;
                nout = 0;
                return 2;
            }
        }
        int r = decode_in(order, s, n, out, nout);
        if (r > 0) st = order;
        return r;
    }
};

struct EitherOrderDec {
    static constexpr bool kStateful = true;
    static int decode(const Codec &, state_t &st, const uint8_t *s, size_t n, ucs4_t *out, int &nout) {
        if (st == 0) {
            if (n < 2) return kDecTooFew;
            state_t mark = mark_order(s);
            if (mark == 0) return -2;
            st = mark;
            nout = 0;
            return 2;
        }
        return decode_in(st, s, n, out, nout);
    }
};

}  // namespace

const Codec kUtf16BeBom = codec_of<OneOrderDec<Order::kBig>, MarkEnc<Order::kBig>>("UTF-16BE-BOM");
const Codec kUtf16LeBom = codec_of<OneOrderDec<Order::kLittle>, MarkEnc<Order::kLittle>>("UTF-16LE-BOM");
const Codec kUtf16Bom = codec_of<EitherOrderDec, MarkEnc<kNative>>("UTF-16-BOM");

}  // namespace kestrel::unicode
