// HZ (RFC 1843): ASCII, and GB 2312 in 7 bits between "~{" and "~}"; "~~"
// is a tilde and "~" before a line feed joins the lines.
//
// Decoding accepts what both ICU and Python write: "~~", "~{", "~}" and
// "~\n" in either mode (ICU writes "~~" inside GB text and may start with
// "~}"), and input that ends in GB mode.  Any other byte after "~" makes
// the "~" invalid by itself.  Line ends and bytes above 0x7F are invalid in
// GB mode, as in both.
//
// Encoding follows Python's codec: "~}" before every ASCII character that
// follows GB text, "~~" for a tilde, and "~}" at the end.  (ICU writes "~~"
// inside GB text, "~}" before leading ASCII and no "~}" at the end, which
// Python's codec does not read.)
#include "iso2022.h"
#include "sets.h"

namespace kestrel::iso2022 {
namespace {

// State: 1 in GB mode, both ways.
constexpr state_t kGb = 1;

struct HzDec {
    static constexpr bool kStateful = true;

    static int decode(const Codec &, state_t &st, const uint8_t *s, size_t n, ucs4_t *out, int &nout) {
        uint8_t b = s[0];
        if (b == '~') {
            if (n < 2) return kDecTooFew;
            nout = 0;
            switch (s[1]) {
                case '~':
                    out[0] = '~';
                    nout = 1;
                    return 2;
                case '{':
                    st = kGb;
                    return 2;
                case '}':
                    st = 0;
                    return 2;
                case '\n':
                    return 2;
                default:
                    return -1;
            }
        }
        if (b >= 0x80) return -1;
        if (!(st & kGb)) {
            out[0] = b;
            nout = 1;
            return 1;
        }
        if (b < 0x21 || b > 0x7D) return -1;
        return decode_character(kGb2312, s, n, out, nout);
    }
};

struct HzEnc {
    static constexpr bool kStateful = true;
    static int encode(const Codec &, state_t &st, ucs4_t u, uint8_t *o, size_t room) {
        Out out;
        state_t next;
        if (u < 0x80) {
            if (st & kGb) out.put("~}");
            if (u == '~') out.put('~');
            out.put(uint8_t(u));
            next = 0;
        } else {
            int code = encode_in(kGb2312, u);
            if (code < 0) return kEncUnmapped;
            if (!(st & kGb)) out.put("~{");
            out.put_code(unsigned(code), true);
            next = kGb;
        }
        int r = out.flush(o, room);
        if (r >= 0) st = next;
        return r;
    }

    static int reset(const Codec &, state_t &st, uint8_t *o, size_t room) {
        if (!(st & kGb)) return 0;
        if (room < 2) return kEncTooSmall;
        o[0] = '~';
        o[1] = '}';
        st = 0;
        return 2;
    }
};

}  // namespace

const Codec kHz = codec_of<HzDec, HzEnc>("HZ");

}  // namespace kestrel::iso2022
