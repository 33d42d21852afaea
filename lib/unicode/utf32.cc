// UTF-32 and UCS-4 in their byte orders, and the "wchar_t" form.
//
// "UTF-32" reads a byte-order mark (big-endian without one) and writes a
// big-endian mark before its first character; "UCS-4" reads a mark the same
// way and writes none.  Every form carries Unicode scalar values only:
// surrogates and values above U+10FFFF are invalid.
#include "../families.h"
#include "forms.h"

namespace kestrel::unicode {
namespace {

// Decoder state: 0 before the first unit, 1 big-endian, 2 little-endian.
struct BomDec {
    static constexpr bool kStateful = true;
    static int decode(const Codec &, state_t &st, const uint8_t *s, size_t n, ucs4_t *out, int &nout) {
        state_t order = st;
        if (order == 0) {
            if (n < 4) return kDecTooFew;
            ucs4_t w = load32<Order::kBig>(s);
            if (w == 0x0000FEFF || w == 0xFFFE0000) {
                st = w == 0x0000FEFF ? 1 : 2;
                nout = 0;
                return 4;
            }
            order = 1;
        }
        int r = order == 1 ? decode32<Order::kBig>(s, n, out[0]) : decode32<Order::kLittle>(s, n, out[0]);
        if (r > 0) {
            st = order;
            nout = 1;
        }
        return r;
    }
};

}  // namespace

const Codec kUtf32 = codec_of<BomDec, Utf32MarkEnc>("UTF-32");
const Codec kUtf32Be = codec_of<Utf32Dec<Order::kBig>, Utf32Enc<Order::kBig>>("UTF-32BE");
const Codec kUtf32Le = codec_of<Utf32Dec<Order::kLittle>, Utf32Enc<Order::kLittle>>("UTF-32LE");
const Codec kUcs4 = codec_of<BomDec, Utf32Enc<Order::kBig>>("UCS-4");
const Codec kUcs4Be = codec_of<Utf32Dec<Order::kBig>, Utf32Enc<Order::kBig>>("UCS-4BE");
const Codec kUcs4Le = codec_of<Utf32Dec<Order::kLittle>, Utf32Enc<Order::kLittle>>("UCS-4LE");
const Codec kUcs4Internal = codec_of<Utf32Dec<kNative>, Utf32Enc<kNative>>("UCS-4-INTERNAL");
const Codec kUcs4Swapped = codec_of<Utf32Dec<kSwapped>, Utf32Enc<kSwapped>>("UCS-4-SWAPPED");

}  // namespace kestrel::unicode

namespace kestrel {
static_assert(sizeof(wchar_t) == 4, "the wide form is one 32-bit code point per wchar_t");
const Codec kWcharCodec =
    codec_of<unicode::Utf32Dec<kNative>, unicode::Utf32Enc<kNative>>("WCHAR_T", nullptr, 0, kCodecWchar);
}  // namespace kestrel
