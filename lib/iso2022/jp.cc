// ISO-2022-JP and its relatives.
//
//   ISO-2022-JP       ASCII, JIS X 0201 Roman, JIS X 0208 (RFC 1468)
//   ISO-2022-JP-1     + JIS X 0212 (RFC 2237)
//   ISO-2022-JP-2     + GB 2312, KS X 1001, and ISO-8859-1 and ISO-8859-7 in
//                     G2 by single shift (RFC 1554)
//   JIS7, JIS8        ICU's ISO-2022-JP-2 with half-width katakana, by SO/SI
//                     (JIS7) or as bytes 0xA1..0xDF (JIS8)
//   ISO-2022-JP-3     ASCII, JIS X 0208, JIS X 0213:2000 planes 1 and 2 (plane
//                     2's 0x7D3B is U+9B1D both ways, as the 2000 edition has
//                     it; Python's decoder reads it as the 2004 edition's
//                     U+9B1C, although its encoder writes U+9B1D there)
//   ISO-2022-JP-2004  ASCII, JIS X 0208, JIS X 0213:2004 planes 1 and 2
//   ISO-2022-JP-EXT   ISO-2022-JP-1 + JIS X 0201 katakana (ESC ( I)
//
// Decoding reads, beside what the encoders write, the other designations
// of the same sets (ESC $ @ and ESC $ ( B for JIS X 0208, ESC $ ( A for
// GB 2312), JIS X 0208-1990's ESC & @ ESC $ B, and ESC ( I for
// katakana in ISO-2022-JP, -1 and -2, as ICU does.  Line ends change no
// designation, as in Python's codecs (ICU's JIS7 and JIS8 excepted, which
// follow ICU).
//
// Encoding follows ICU for the encodings ICU has (ISO-2022-JP, -1, -2, JIS7,
// JIS8) and Python's codecs for the others, as the two choose differently
// between valid escapes:
//   - ICU tries the set in G0 first, then the one in G2, then a fixed order
//     (ASCII, Roman, Latin-1, JIS X 0208, Greek, JIS X 0212, GB 2312, KS X
//     1001), so ASCII stays in JIS X 0201 Roman where the two agree, and
//     ISO-2022-JP-2 writes Latin-1 and Greek letters in G2 (ESC . A, ESC N).
//     G2 is designated again after every line end.
//   - Python returns to ASCII for every character below 0x80 and takes every
//     other character from the first set in its order that has it.  In
//     ISO-2022-JP-3 and -2004, a character that starts one of JIS X 0213's
//     two-character codes (a kana and U+309A, and the like) waits for the
//     next one to see whether the pair has a code.
// Both return to ASCII at the end (ESC ( B), and neither writes ESC, SO or
// SI as characters, which would be read as escapes and shifts.
#include "decoder.h"
#include "iso2022.h"

namespace kestrel::iso2022 {
namespace {

// Accepted escape sequences.
#define KESTREL_G0(seq, set) \
    { seq, Action::kDesignate, 0, set }
#define KESTREL_JP_BASE \
    KESTREL_G0("(B", kAscii), KESTREL_G0("$B", kJis0208), KESTREL_G0("$(B", kJis0208), KESTREL_G0("&@\x1b$B", kJis0208)
#define KESTREL_JP_1978 KESTREL_G0("$@", kJis0208), KESTREL_G0("$(@", kJis0208)
#define KESTREL_JP_0201 KESTREL_G0("(J", kRoman), KESTREL_G0("(I", kKana)

constexpr Escape kJpEscapes[] = {KESTREL_JP_BASE, KESTREL_JP_1978, KESTREL_JP_0201};
constexpr Escape kJp1Escapes[] = {KESTREL_JP_BASE, KESTREL_JP_1978, KESTREL_JP_0201, KESTREL_G0("$(D", kJis0212)};
constexpr Escape kJp2Escapes[] = {KESTREL_JP_BASE,
                                  KESTREL_JP_1978,
                                  KESTREL_JP_0201,
                                  KESTREL_G0("$(D", kJis0212),
                                  KESTREL_G0("$A", kGb2312),
                                  KESTREL_G0("$(A", kGb2312),
                                  KESTREL_G0("$(C", kKsc5601),
                                  {".A", Action::kDesignate, 2, kLatin1},
                                  {".F", Action::kDesignate, 2, kGreek},
                                  {"N", Action::kSingleShift, 2, kNone}};
constexpr Escape kJp3Escapes[] = {KESTREL_JP_BASE, KESTREL_G0("$(O", kJis0213P1v0), KESTREL_G0("$(P", kJis0213P2v0)};
constexpr Escape kJp2004Escapes[] = {KESTREL_JP_BASE, KESTREL_G0("$(Q", kJis0213P1), KESTREL_G0("$(P", kJis0213P2)};
constexpr Escape kJpExtEscapes[] = {KESTREL_JP_BASE, KESTREL_JP_1978, KESTREL_JP_0201, KESTREL_G0("$(D", kJis0212)};
#undef KESTREL_G0
#undef KESTREL_JP_BASE
#undef KESTREL_JP_1978
#undef KESTREL_JP_0201

template <size_t N>
constexpr Variant variant(const Escape (&e)[N], uint8_t flags = 0, Set g1 = kNone) {
    return Variant{e, uint8_t(N), flags, g1};
}

constexpr Variant kJp = variant(kJpEscapes);
constexpr Variant kJp1 = variant(kJp1Escapes);
constexpr Variant kJp2 = variant(kJp2Escapes);
constexpr Variant kJis7Variant = variant(kJp2Escapes, kShifts | kLineClearsJp, kKana);
constexpr Variant kJis8Variant = variant(kJp2Escapes, kLineClearsJp | kEightBitKana);
constexpr Variant kJp3 = variant(kJp3Escapes);
constexpr Variant kJp2004 = variant(kJp2004Escapes);
constexpr Variant kJpExt = variant(kJpExtEscapes);

constexpr uint32_t bit(Set s) { return uint32_t(1) << s; }

// ---------------------------------------------------------------------------
// ICU's choices.  Codec::param: the sets that may be used (bits by set
// number), and in bits 28-29 how half-width katakana go.
enum KanaForm : unsigned { kNoKana = 0, kKanaSo = 1, kKanaEightBit = 2 };
constexpr uintptr_t icu_param(uint32_t sets, KanaForm kana) { return uintptr_t(sets) | uintptr_t(kana) << 28; }

// Encoder state: G0 in bits 0-4, G2 in bits 10-14, bit 20 after SO (the
// decoder's layout).
struct IcuEnc {
    static constexpr bool kStateful = true;
    static constexpr Set kOrder[] = {kAscii, kRoman, kLatin1, kJis0208, kGreek, kJis0212, kGb2312, kKsc5601};

    static int encode(const Codec &c, state_t &st, ucs4_t u, uint8_t *o, size_t room) {
        if (is_shift_control(u)) return kEncUnmapped;
        const uint32_t allowed = uint32_t(c.param) & 0x0FFFFFFF;
        const KanaForm kana = KanaForm(c.param >> 28);
        Set g0 = Set(field(st, kG0)), g2 = Set(field(st, kG2));
        bool shifted = st & kShifted;
        Out out;
        int code = kana != kNoKana ? encode_in(kKana, u) : -1;
        if (code >= 0) {
            if (kana == kKanaSo) {
                if (!shifted) out.put(kSO);
                out.put(uint8_t(code));
                shifted = true;
            } else {
                // JIS8: a byte of GR beside a single-byte G0.
                if (is_double(g0)) {
                    g0 = kRoman;
                    out.escape(kRoman, 0);
                }
                out.put(uint8_t(code | 0x80));
            }
        } else {
            Set set = kNone;
            uint32_t tried = 0;
            auto attempt = [&](Set s) {
                if (code >= 0 || !(allowed & bit(s)) || (tried & bit(s))) return;
                tried |= bit(s);
                code = encode_in(s, u);
                if (code >= 0) set = s;
            };
            attempt(g0);
            if (g2 != kNone) attempt(g2);
            for (Set s : kOrder) attempt(s);
            if (code < 0) return kEncUnmapped;
            // A single shift leaves SO in force.
            if (shifted && !is_96(set)) {
                out.put(kSI);
                shifted = false;
            }
            if (is_96(set)) {
                if (set != g2) out.escape(set, 2);
                g2 = set;
                out.put(kEsc);
                out.put('N');
            } else if (set != g0) {
                out.escape(set, 0);
                g0 = set;
            }
            out.put_code(unsigned(code), is_double(set));
            // A line starts without G2.
            if (u == '\n' || u == '\r') g2 = kNone;
        }
        int r = out.flush(o, room);
        if (r < 0) return r;
        st = state_t(g0) | state_t(g2) << kG2 | (shifted ? kShifted : 0);
        return r;
    }

    static int reset(const Codec &, state_t &st, uint8_t *o, size_t room) {
        Out out;
        if (st & kShifted) out.put(kSI);
        if (field(st, kG0) != kAscii) out.escape(kAscii, 0);
        int r = out.flush(o, room);
        if (r >= 0) st = 0;
        return r;
    }
};

// ---------------------------------------------------------------------------
// Python's choices.  Codec::param: up to four sets in order of preference
// (5 bits each, from bit 0; kNone ends the list), and in bits 20-24 the set
// whose two-character codes are used (kNone for none).
constexpr uintptr_t py_param(Set pairs, Set a, Set b = kNone, Set c = kNone, Set d = kNone) {
    return uintptr_t(a) | uintptr_t(b) << 5 | uintptr_t(c) << 10 | uintptr_t(d) << 15 | uintptr_t(pairs) << 20;
}

// Encoder state: G0 in bits 0-4; bit 21 while a character is held back,
// which is then in bits 32-52.
constexpr state_t kHeld = state_t(1) << 21;

struct PyEnc {
    static constexpr bool kStateful = true;
    static Set pair_set(const Codec &c) { return Set(field(c.param, 20)); }

    // u by itself, after whatever is in `out`; false when unmapped.
    static bool single(const Codec &c, Set &g0, ucs4_t u, Out &out) {
        Set set = kAscii;
        int code = u < 0x80 ? int(u) : -1;
        for (int i = 0; code < 0 && i < 4; i++) {
            set = Set(field(c.param, 5 * i));
            if (set == kNone) return false;
            code = encode_in(set, u);
        }
        if (code < 0) return false;
        if (set != g0) {
            out.escape(set, 0);
            g0 = set;
        }
        out.put_code(unsigned(code), is_double(set));
        return true;
    }

    static int encode(const Codec &c, state_t &st, ucs4_t u, uint8_t *o, size_t room) {
        if (is_shift_control(u)) return kEncUnmapped;
        Set g0 = Set(field(st, kG0));
        const Set pairs = pair_set(c);
        Out out;
        if (st & kHeld) {
            ucs4_t held = ucs4_t(st >> 32);
            const cjk::EncPair *first = cjk::charset_pair_first(kCharsetOf[pairs], held);
            uint16_t code = first ? cjk::charset_pair_code(first, u) : 0;
            if (code) {
                if (g0 != pairs) {
                    out.escape(pairs, 0);
                    g0 = pairs;
                }
                out.put_code(code, true);
                int r = out.flush(o, room);
                if (r >= 0) st = g0;
                return r;
            }
            if (!single(c, g0, held, out)) return kEncUnmapped;  // not reached: held ones encode
        }
        state_t next;
        if (pairs != kNone && u >= 0x80 && cjk::charset_pair_first(kCharsetOf[pairs], u)) {
            next = state_t(g0) | kHeld | state_t(u) << 32;
        } else {
            if (!single(c, g0, u, out)) return kEncUnmapped;
            next = g0;
        }
        int r = out.flush(o, room);
        if (r >= 0) st = next;
        return r;
    }

    static int reset(const Codec &c, state_t &st, uint8_t *o, size_t room) {
        Set g0 = Set(field(st, kG0));
        Out out;
        if (st & kHeld) single(c, g0, ucs4_t(st >> 32), out);
        if (g0 != kAscii) out.escape(kAscii, 0);
        int r = out.flush(o, room);
        if (r >= 0) st = 0;
        return r;
    }
};

constexpr uint32_t kJpSets = bit(kAscii) | bit(kRoman) | bit(kJis0208);
constexpr uint32_t kJp1Sets = kJpSets | bit(kJis0212);
constexpr uint32_t kJp2Sets = kJp1Sets | bit(kGb2312) | bit(kKsc5601) | bit(kLatin1) | bit(kGreek);

}  // namespace

const Codec kIso2022Jp = codec_of<Dec, IcuEnc>("ISO-2022-JP", &kJp, icu_param(kJpSets, kNoKana));
const Codec kIso2022Jp1 = codec_of<Dec, IcuEnc>("ISO-2022-JP-1", &kJp1, icu_param(kJp1Sets, kNoKana));
const Codec kIso2022Jp2 = codec_of<Dec, IcuEnc>("ISO-2022-JP-2", &kJp2, icu_param(kJp2Sets, kNoKana));
const Codec kJis7 = codec_of<Dec, IcuEnc>("JIS7", &kJis7Variant, icu_param(kJp2Sets, kKanaSo));
const Codec kJis8 = codec_of<Dec, IcuEnc>("JIS8", &kJis8Variant, icu_param(kJp2Sets, kKanaEightBit));
const Codec kIso2022Jp3 =
    codec_of<Dec, PyEnc>("ISO-2022-JP-3", &kJp3, py_param(kJis0213P1v0, kJis0208, kJis0213P1v0, kJis0213P2v0));
const Codec kIso2022Jp2004 =
    codec_of<Dec, PyEnc>("ISO-2022-JP-2004", &kJp2004, py_param(kJis0213P1, kJis0208, kJis0213P1, kJis0213P2));
const Codec kIso2022JpExt =
    codec_of<Dec, PyEnc>("ISO-2022-JP-EXT", &kJpExt, py_param(kNone, kJis0208, kJis0212, kRoman, kKana));

}  // namespace kestrel::iso2022
