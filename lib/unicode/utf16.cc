// UTF-16 and UCS-2 in their byte orders.
//
// "UTF-16" reads a byte-order mark (big-endian without one) and writes a
// big-endian mark before its first character.  "UCS-2" reads a mark the
// same way but writes none: big-endian.  UCS-2 has no surrogates: it covers
// the Basic Multilingual Plane only.  The -INTERNAL forms are the machine's
// own order, the -SWAPPED forms the other one.
#include "forms.h"

namespace kestrel::unicode {
namespace {

// Decoder state: 0 before the first unit, 1 big-endian, 2 little-endian.
template <bool Surrogates>
struct BomDec {
    static constexpr bool kStateful = true;
    static int decode(const Codec &, state_t &st, const uint8_t *s, size_t n, ucs4_t *out, int &nout) {
        state_t order = st;
        if (order == 0) {
            if (n < 2) return kDecTooFew;
            if (s[0] == 0xFE && s[1] == 0xFF) {
                st = 1;
                nout = 0;
                return 2;
            }
            if (s[0] == 0xFF && s[1] == 0xFE) {
                st = 2;
                nout = 0;
                return 2;
            }
            order = 1;
        }
        int r = order == 1 ? decode16<Order::kBig, Surrogates>(s, n, out[0])
                           : decode16<Order::kLittle, Surrogates>(s, n, out[0]);
        if (r > 0) {
            st = order;
            nout = 1;
        }
        return r;
    }
};

}  // namespace

const Codec kUtf16 = codec_of<BomDec<true>, MarkEnc<Order::kBig>>("UTF-16");
const Codec kUtf16Be = codec_of<Utf16Dec<Order::kBig, true>, Utf16Enc<Order::kBig, true>>("UTF-16BE");
const Codec kUtf16Le = codec_of<Utf16Dec<Order::kLittle, true>, Utf16Enc<Order::kLittle, true>>("UTF-16LE");
const Codec kUcs2 = codec_of<BomDec<false>, Utf16Enc<Order::kBig, false>>("UCS-2");
const Codec kUcs2Be = codec_of<Utf16Dec<Order::kBig, false>, Utf16Enc<Order::kBig, false>>("UCS-2BE");
const Codec kUcs2Le = codec_of<Utf16Dec<Order::kLittle, false>, Utf16Enc<Order::kLittle, false>>("UCS-2LE");
const Codec kUcs2Internal = codec_of<Utf16Dec<kNative, false>, Utf16Enc<kNative, false>>("UCS-2-INTERNAL");
const Codec kUcs2Swapped = codec_of<Utf16Dec<kSwapped, false>, Utf16Enc<kSwapped, false>>("UCS-2-SWAPPED");

}  // namespace kestrel::unicode
