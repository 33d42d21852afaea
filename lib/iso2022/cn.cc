// ISO-2022-CN and ISO-2022-CN-EXT (RFC 1922), and ISO-2022-CN-CNS.
//
//   G1 (SO/SI)     GB 2312 (ESC $ ) A), CNS 11643 plane 1 (ESC $ ) G),
//                  -EXT: ISO-IR-165 (ESC $ ) E)
//   G2 (ESC N)     CNS 11643 plane 2 (ESC $ * H)
//   G3 (ESC O)     -EXT: CNS 11643 planes 3..7 (ESC $ + I .. ESC $ + M)
//
// Every line starts in ASCII with nothing designated: CR and LF end SO and
// clear G1..G3, in both directions, so each line repeats the designations it
// uses.
//
// Encoding follows ICU's choices: the set in G1 first (GB 2312 when there is
// none yet), then the others, CNS 11643 standing for its planes 1 (by SO)
// and 2 (by SS2).  ICU's CNS 11643 has no planes 3..7; -EXT takes them (by
// SS3) for what no other set has, written the way RFC 1922 gives them.
//
// ISO-2022-CN-CNS (Java's x-ISO-2022-CN-CNS, which ICU names too) reads as
// ISO-2022-CN does and writes CNS 11643 planes 1 and 2 only, for readers
// of Traditional Chinese without GB 2312.
#include "decoder.h"
#include "iso2022.h"

namespace kestrel::iso2022 {
namespace {

#define KESTREL_CN_BASE                                                             \
    {"$)A", Action::kDesignate, 1, kGb2312}, {"$)G", Action::kDesignate, 1, kCns1}, \
        {"$*H", Action::kDesignate, 2, kCns2}, {                                    \
        "N", Action::kSingleShift, 2, kNone                                         \
    }
constexpr Escape kCnEscapes[] = {KESTREL_CN_BASE};
constexpr Escape kCnExtEscapes[] = {KESTREL_CN_BASE,
                                    {"$)E", Action::kDesignate, 1, kIsoIr165},
                                    {"$+I", Action::kDesignate, 3, kCns3},
                                    {"$+J", Action::kDesignate, 3, kCns4},
                                    {"$+K", Action::kDesignate, 3, kCns5},
                                    {"$+L", Action::kDesignate, 3, kCns6},
                                    {"$+M", Action::kDesignate, 3, kCns7},
                                    {"O", Action::kSingleShift, 3, kNone}};
#undef KESTREL_CN_BASE

constexpr Variant kCn = {kCnEscapes, uint8_t(std::size(kCnEscapes)), kShifts | kLineClearsCn, kNone};
constexpr Variant kCnExt = {kCnExtEscapes, uint8_t(std::size(kCnExtEscapes)), kShifts | kLineClearsCn, kNone};

// Encoder state: the decoder's layout (G1 bits 5-9, G2 10-14, G3 15-19,
// bit 20 after SO).  Codec::param: one of these.
constexpr uintptr_t kParamCn = 0, kParamExt = 1, kParamCns = 2;

struct CnEnc {
    static constexpr bool kStateful = true;
    // The first of CNS 11643's planes first..last that has u, and its code.
    static bool cns(Set first, Set last, ucs4_t u, Set &set, int &code) {
        for (unsigned s = first; s <= last; s++) {
            code = encode_in(Set(s), u);
            if (code >= 0) {
                set = Set(s);
                return true;
            }
        }
        return false;
    }

    static int encode(const Codec &c, state_t &st, ucs4_t u, uint8_t *o, size_t room) {
        if (is_shift_control(u)) return kEncUnmapped;
        const bool ext = c.param == kParamExt;
        Out out;
        state_t next;
        if (u < 0x80) {
            if (st & kShifted) out.put(kSI);
            out.put(uint8_t(u));
            next = (u == '\n' || u == '\r') ? 0 : st & ~kShifted;
        } else {
            Set g1 = Set(field(st, kG1));
            Set first = g1 == kNone ? kGb2312 : g1 >= kCns1 ? kCns1 : g1;
            // The order of choices after the first.
            Set order[3] = {first, kNone, kNone};
            if (first == kGb2312) {
                order[1] = kCns1;
                order[2] = kIsoIr165;
            } else if (first == kIsoIr165) {
                order[1] = kGb2312;
                order[2] = kCns1;
            } else {
                order[1] = kGb2312;
                order[2] = kIsoIr165;
            }
            if (c.param == kParamCns) {
                order[0] = kCns1;
                order[1] = order[2] = kNone;
            }
            Set set = kNone;
            int code = -1;
            for (Set s : order) {
                if (s == kNone || (s == kIsoIr165 && !ext)) continue;
                if (s == kCns1) {
                    if (cns(kCns1, kCns2, u, set, code)) break;
                } else if ((code = encode_in(s, u)) >= 0) {
                    set = s;
                    break;
                }
            }
            // Planes 3..7 come last, so that the choices among ICU's sets
            // stay ICU's.
            if (code < 0 && !(ext && cns(kCns3, kCns7, u, set, code))) return kEncUnmapped;
            unsigned g = set == kCns2 ? 2 : set >= kCns3 ? 3 : 1;
            next = st;
            if (field(st, g_shift(g)) != set) {
                out.escape(set, g);
                next = with_field(next, g_shift(g), set);
            }
            if (g == 1) {
                if (!(st & kShifted)) out.put(kSO);
                next |= kShifted;
            } else {
                out.put(kEsc);
                out.put(g == 2 ? 'N' : 'O');
            }
            out.put_code(unsigned(code), true);
        }
        int r = out.flush(o, room);
        if (r >= 0) st = next;
        return r;
    }

    static int reset(const Codec &, state_t &st, uint8_t *o, size_t room) {
        if (st & kShifted) {
            if (room < 1) return kEncTooSmall;
            o[0] = kSI;
            st = 0;
            return 1;
        }
        st = 0;
        return 0;
    }
};

}  // namespace

const Codec kIso2022Cn = codec_of<Dec, CnEnc>("ISO-2022-CN", &kCn, kParamCn);
const Codec kIso2022CnExt = codec_of<Dec, CnEnc>("ISO-2022-CN-EXT", &kCnExt, kParamExt);
const Codec kIso2022CnCns = codec_of<Dec, CnEnc>("ISO-2022-CN-CNS", &kCn, kParamCns);

}  // namespace kestrel::iso2022
