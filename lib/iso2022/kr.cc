// ISO-2022-KR (RFC 1557): ASCII, and KS X 1001 in G1 by SO/SI, announced
// by ESC $ ) C.
//
// Decoding takes G1 as KS X 1001 whether or not the announcement came (ICU
// and Python read such text too) and accepts the announcement anywhere.  A
// line feed returns to ASCII, as in Python's codec; other controls are
// themselves in either shift state.
//
// Encoding follows ICU: the announcement starts the output (Python's codec
// writes it before the first SO instead; both are valid), SO and SI switch
// as needed, and the end returns to ASCII (SI).
#include "decoder.h"
#include "iso2022.h"

namespace kestrel::iso2022 {
namespace {

constexpr Escape kKrEscapes[] = {{"$)C", Action::kDesignate, 1, kKsc5601}};
constexpr Variant kKr = {kKrEscapes, 1, kShifts | kLfEndsShift, kKsc5601};

// Encoder state: bit 0 once the announcement is written, bit 1 after SO.
constexpr state_t kAnnounced = 1, kSo = 2;

struct KrEnc {
    static constexpr bool kStateful = true;
    // The announcement is a mark: text for the middle of an output goes
    // without it (KESTREL_SET_NO_BOM).
    static constexpr state_t kNoBomState = kAnnounced;
    static void announce(state_t st, Out &out) {
        if (!(st & kAnnounced)) out.escape(kKsc5601, 1);
    }

    static int begin(const Codec &, state_t &st, uint8_t *o, size_t room) {
        Out out;
        announce(st, out);
        int r = out.flush(o, room);
        if (r >= 0) st |= kAnnounced;
        return r;
    }

    static int encode(const Codec &, state_t &st, ucs4_t u, uint8_t *o, size_t room) {
        if (is_shift_control(u)) return kEncUnmapped;
        Out out;
        state_t next;
        if (u < 0x80) {
            announce(st, out);
            if (st & kSo) out.put(kSI);
            out.put(uint8_t(u));
            next = kAnnounced;
        } else {
            int code = encode_in(kKsc5601, u);
            if (code < 0) return kEncUnmapped;
            announce(st, out);
            if (!(st & kSo)) out.put(kSO);
            out.put_code(unsigned(code), true);
            next = kAnnounced | kSo;
        }
        int r = out.flush(o, room);
        if (r >= 0) st = next;
        return r;
    }

    // Back to ASCII; the announcement stays made.
    static int reset(const Codec &, state_t &st, uint8_t *o, size_t room) {
        if (!(st & kSo)) return 0;
        if (room < 1) return kEncTooSmall;
        o[0] = kSI;
        st &= ~kSo;
        return 1;
    }
};

}  // namespace

const Codec kIso2022Kr = codec_of<Dec, KrEnc>("ISO-2022-KR", &kKr);

}  // namespace kestrel::iso2022
