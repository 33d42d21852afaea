// ISCII (IS 13194:1991), the Indian Script Code for Information
// Interchange, as ICU's "ISCII,version=0" to "ISCII,version=8" converters
// read and write it.
//
// Bytes 0x00-0xA0 are themselves; bytes 0xA1-0xFE are the characters of
// the current script at the positions of their Devanagari counterparts
// (lib/generated/iscii_tables.h, taken from ICU by tools/gen_iscii.py).
// The encoding's default script names it; ATR (0xEF) and a script code
// (0x42-0x4B, 0x40 for the default one; 0x21-0x3F are display attributes
// and change nothing) switch scripts, and a line feed or carriage return
// goes back to the default.  Sequences:
//   halant halant      halant + ZWNJ (explicit halant)
//   halant nukta       halant + ZWJ (soft halant)
//   danda danda        double danda
//   X nukta, X vowel-E one character where the tables have one (OM,
//                      the vocalic L's, the nukta consonants, ...)
//   INV X              ZWJ (a space when X is halant), then X; INV at
//                      the end ZWJ
//   EXT 0xB8, EXT 0xBF anudatta, abbreviation sign
// and, in Gurmukhi, C halant C is adhak + C, a bindi after a vowel sign or
// a consonant is a tippi, and 0xC0 nukta is rra + virama + ha.
//
// Because the byte after a character can change it, the decoder holds a
// character back until it sees the next byte (or the flush), as ICU does.
// INV is held the same way, as ZWJ that a halant after it makes a space:
// at the end of the input it is ZWJ (ICU finds it incomplete there, though
// it writes a final ZWJ as INV itself).
// Where ICU loses a consonant (Gurmukhi C halant at the very end) the
// flush writes it.  The encoder announces the script (ATR and its code)
// before the first character of the script's block and after every line
// feed that is not the last character, writes ZWNJ after a halant as
// halant, ZWJ as nukta after a halant and as INV elsewhere, and writes a
// Gurmukhi adhak before a consonant C as C halant C.  Unlike ICU, which
// drops it, a ZWNJ that follows no halant is a character ISCII cannot
// encode.
#include "../families.h"
#include "../generated/iscii_tables.h"

namespace kestrel::iscii {
namespace {

constexpr uint8_t kAtr = 0xEF, kExtCode = 0xF0, kInv = 0xD9, kHalant = 0xE8, kNuktaByte = 0xE9, kDandaByte = 0xEA,
                  kVowelEByte = 0xE0;
constexpr ucs4_t kZwnj = 0x200C, kZwj = 0x200D;
constexpr unsigned kGurmukhi = 2;
constexpr ucs4_t kPnjBindi = 0xA02, kPnjTippi = 0xA70, kPnjAdhak = 0xA71, kPnjVirama = 0xA4D, kPnjRra = 0xA5C,
                 kPnjHa = 0xA39;
constexpr uint8_t kLang[9] = {0x42, 0x43, 0x4B, 0x4A, 0x47, 0x44, 0x45, 0x48, 0x49};

bool in_set(const uint64_t *set, ucs4_t u) {
    return u >= 0xA00 && u < 0xA80 && (set[(u - 0xA00) >> 6] >> ((u - 0xA00) & 63) & 1);
}
bool pnj_consonant(ucs4_t u) { return in_set(kPnjConsonant, u); }

// The script an ATR code announces, or -1.
int atr_script(uint8_t code) {
    static const int8_t kScripts[10] = {0, 1, 5, 6, 1, 4, 7, 8, 3, 2};  // 0x42-0x4B
    return code >= 0x42 && code <= 0x4B ? kScripts[code - 0x42] : -1;
}

// ---------------------------------------------------------------------------
// Decoder
//
// State: bits 0-8 the previous byte (XOR 0x100; 0x100 is none), bit 9 a
// character held back and bits 10-20 its code, bits 21-31 a Gurmukhi
// consonant held back before a halant (0 none), bits 32-35 the script + 1
// (0: the default), bits 36-37 the count of characters still to give and
// bits 38-59 those characters.  Characters are held as 11-bit codes: below
// U+0100 themselves, U+0900-U+0D7F as 0x100 + offset, ZWNJ and ZWJ as
// 0x580 and 0x581.  After INV the previous byte is INV and the character
// held back ZWJ.

constexpr unsigned kNone = 0x100;

unsigned to_code(ucs4_t u) {
    if (u < 0x100) return u;
    if (u == kZwnj) return 0x580;
    if (u == kZwj) return 0x581;
    return 0x100 + (u - 0x900);
}
ucs4_t from_code(unsigned c) {
    if (c < 0x100) return c;
    if (c == 0x580) return kZwnj;
    if (c == 0x581) return kZwj;
    return 0x900 + (c - 0x100);
}

struct DecState {
    unsigned ctx;  // previous byte or kNone
    bool held;
    ucs4_t pending;  // the character held back
    ucs4_t prev;     // Gurmukhi consonant before a halant, or 0
    unsigned script;
    unsigned nqueue;
    ucs4_t queue[2];

    DecState(state_t st, unsigned def) {
        ctx = unsigned(st & 0x1FF) ^ kNone;
        held = st >> 9 & 1;
        pending = from_code(unsigned(st >> 10) & 0x7FF);
        unsigned p = unsigned(st >> 21) & 0x7FF;
        prev = p ? from_code(p) : 0;
        unsigned s = unsigned(st >> 32) & 15;
        script = s ? s - 1 : def;
        nqueue = unsigned(st >> 36) & 3;
        queue[0] = from_code(unsigned(st >> 38) & 0x7FF);
        queue[1] = from_code(unsigned(st >> 49) & 0x7FF);
    }
    state_t pack(unsigned def) const {
        state_t st = state_t(ctx ^ kNone);
        if (held) st |= state_t(1) << 9 | state_t(to_code(pending)) << 10;
        if (prev) st |= state_t(to_code(prev)) << 21;
        if (script != def) st |= state_t(script + 1) << 32;
        st |= state_t(nqueue) << 36;
        if (nqueue > 0) st |= state_t(to_code(queue[0])) << 38;
        if (nqueue > 1) st |= state_t(to_code(queue[1])) << 49;
        return st;
    }
};

// Characters a step gives, in order.
struct Writes {
    ucs4_t uc[3] = {0, 0, 0};
    int n = 0;
    void add(ucs4_t u) { uc[n++] = u; }
};

ucs4_t map_byte(unsigned script, uint8_t b) { return b <= 0xA0 ? b : kDecode[script][b - 0xA0]; }

// The held characters, written out.
void release(DecState &s, Writes &w) {
    if (s.prev) w.add(s.prev);
    if (s.held) w.add(s.pending);
    s.prev = 0;
    s.held = false;
    if (s.ctx == kInv) s.ctx = kNone;
}

// One byte other than ATR, EXT and INV.  False when it is invalid (nothing
// changed then).
bool step(DecState &s, uint8_t b, unsigned def, Writes &w) {
    DecState t = s;
    if (t.ctx == kInv) {
        // INV halant: a space, then the halant.
        t.ctx = kNone;
        if (b == kHalant) t.pending = 0x20;
    }
    ucs4_t target = 0;
    bool back_to_default = false;
    const bool pnj = t.script == kGurmukhi;
    auto special = [&](const uint16_t(*table)[96]) -> ucs4_t {
        return t.ctx >= 0xA0 && t.ctx < 0x100 ? table[t.script][t.ctx - 0xA0] : 0;
    };
    switch (b) {
        case kDandaByte:
            if (t.ctx == kDandaByte) {
                target = 0x965;
                t.ctx = kNone;
                t.held = false;
            }
            break;
        case kHalant:
            if (t.ctx == kHalant) {
                target = kZwnj;
                t.ctx = kNone;
            }
            break;
        case 0x0A:
        case 0x0D:
            back_to_default = true;
            break;
        case kVowelEByte:
            if (ucs4_t x = special(kVowelE)) {
                target = x;
                t.ctx = kNone;
                t.held = false;
            }
            break;
        case kNuktaByte:
            if (t.ctx == kHalant) {
                target = kZwj;
                t.ctx = kNone;
            } else if (pnj && t.ctx == 0xC0) {
                w.add(kPnjRra);
                w.add(kPnjVirama);
                w.add(kPnjHa);
                t.held = false;
                t.ctx = kNone;
                s = t;
                return true;
            } else if (ucs4_t x = special(kNukta)) {
                t.ctx = kNone;
                t.held = false;
                if (pnj) {
                    if (t.prev) w.add(t.prev);
                    t.prev = 0;
                    w.add(x);
                    s = t;
                    return true;
                }
                target = x;
            }
            break;
        default:
            break;
    }
    // (the cases above give a target other than 0 when they apply)
    if (!target) {
        target = map_byte(t.script, b);
        if (target == 0 && b != 0) return false;
        t.ctx = b;
    }
    if (t.held) {
        if (pnj && t.prev && pnj_consonant(t.prev) && t.pending == kPnjVirama && target == t.prev) {
            // C halant C: adhak C.
            w.add(kPnjAdhak);
            w.add(t.prev);
            t.prev = 0;
            t.held = false;
            s = t;
            return true;
        }
        if (t.prev) w.add(t.prev);
        t.prev = 0;
        if (pnj && target == kPnjBindi && in_set(kPnjBindiTippi, t.pending)) {
            target = kPnjTippi;
            w.add(t.pending);
        } else if (pnj && target == kPnjVirama && pnj_consonant(t.pending)) {
            t.prev = t.pending;
        } else {
            w.add(t.pending);
        }
        t.held = false;
    }
    t.held = true;
    t.pending = target;
    if (back_to_default) t.script = def;
    s = t;
    return true;
}

// One unit at s[0..n): its length (0 when the input ends inside it, negative
// when it is invalid), with the state after it and what it writes.  The
// caller has released the held characters before ATR, EXT and INV and
// before an invalid byte.
int unit(DecState &s, const uint8_t *in, size_t n, unsigned def, Writes &w) {
    uint8_t b = in[0];
    if (b == kInv) {
        // Held back until the next byte shows what it is.
        s.held = true;
        s.pending = kZwj;
        s.ctx = kInv;
        return 1;
    }
    if (b == kAtr || b == kExtCode) {
        if (n < 2) return kDecTooFew;
        uint8_t x = in[1];
        if (b == kExtCode) {
            ucs4_t u = x == 0xB8 ? kExt[s.script][0] : x == 0xBF ? kExt[s.script][1] : 0;
            if (!u) return -2;
            w.add(u);
        } else if (int sc = atr_script(x); sc >= 0) {
            s.script = unsigned(sc);
        } else if (x == 0x40) {
            s.script = def;
        } else if (!(x >= 0x21 && x <= 0x3F)) {
            return -2;
        }
        s.ctx = kNone;
        return 2;
    }
    return step(s, b, def, w) ? 1 : -1;
}

DecodeResult decode_iscii(const Codec &c, state_t &st, const uint8_t *in, size_t n, Item *items, state_t *states,
                          size_t max, state_t *) {
    const unsigned def = unsigned(c.param);
    if (n > kMaxChunkInput) n = kMaxChunkInput;
    DecState s(st, def);
    size_t pos = 0, k = 0;
    for (;;) {
        // Give what is queued, each character with the state that still
        // queues the ones after it.
        while (s.nqueue > 0 && k < max) {
            ucs4_t u = s.queue[0];
            s.queue[0] = s.queue[1];
            s.nqueue--;
            st = s.pack(def);
            items[k] = {u, uint32_t(pos)};
            states[k] = st;
            k++;
        }
        if (s.nqueue > 0) return {pos, k, DecodeStop::kFull, 0};
        Writes w;
        if (pos == n) {
            if (n > 0 || !(s.held || s.prev)) break;
            release(s, w);  // the flush
        } else {
            if (k == max) return {pos, k, DecodeStop::kFull, 0};
            const uint8_t b = in[pos];
            const bool holds = s.held || s.prev;
            // ATR, EXT, INV and an invalid byte first write what is held;
            // an invalid byte changes nothing (step), and fails on the next
            // round.
            const bool releases = b == kAtr || b == kExtCode || b == kInv;
            const int r = holds && releases ? -1 : unit(s, in + pos, n - pos, def, w);
            if (holds && r == -1) {
                release(s, w);
            } else {
                if (r == kDecTooFew) return {pos, k, DecodeStop::kTooFew, 0};
                if (r < 0) return {pos, k, DecodeStop::kInvalid, -r};
                pos += size_t(r);
                // A unit that writes nothing ends the chunk (as in
                // decode_chunk), so that a failure on a later character
                // never steps back over it.
                if (w.n == 0) {
                    st = s.pack(def);
                    return {pos, k, DecodeStop::kFull, 0};
                }
            }
        }
        // Queue what the unit wrote (the queue is empty here); the loop
        // gives it.  Of three characters the first goes out at once (there
        // is room: k < max).
        if (w.n == 3) {
            s.queue[0] = w.uc[1];
            s.queue[1] = w.uc[2];
            s.nqueue = 2;
            st = s.pack(def);
            items[k] = {w.uc[0], uint32_t(pos)};
            states[k] = st;
            k++;
        } else {
            s.nqueue = unsigned(w.n);
            s.queue[0] = w.uc[0];
            s.queue[1] = w.uc[1];
        }
        st = s.pack(def);
    }
    st = s.pack(def);
    return {pos, k, DecodeStop::kEnd, 0};
}

// ---------------------------------------------------------------------------
// Encoder
//
// State: bits 0-3 the script + 1 (0: the default), bit 4 set once a script
// was announced, bits 5-6 the previous character's part (1 a halant, 2 a
// Gurmukhi adhak held back), bit 7 after a line feed.

constexpr unsigned kCtxHalant = 1, kCtxAdhak = 2;

struct Enc {
    static constexpr bool kStateful = true;
    static int encode(const Codec &c, state_t &st, ucs4_t u, uint8_t *o, size_t room) {
        const unsigned def = unsigned(c.param);
        unsigned script = unsigned(st & 15) ? unsigned(st & 15) - 1 : def;
        bool announced = st >> 4 & 1;
        unsigned ctx = unsigned(st >> 5) & 3;
        bool after_lf = st >> 7 & 1;
        uint8_t buf[8];
        int k = 0;
        if (after_lf) {
            buf[k++] = kAtr;
            buf[k++] = kLang[script];
            after_lf = false;
        }
        const unsigned ctx_before = ctx;
        if (u <= 0xA0) {
            buf[k++] = uint8_t(u);
            after_lf = u == 0x0A;
        } else {
            uint32_t target = 0;  // one byte, or two with the first in the high half
            bool adhak = false;
            if (u == kZwnj) {
                if (!ctx) return kEncUnmapped;
                ctx = 0;
                target = kHalant;
            } else if (u == kZwj) {
                target = ctx ? kNuktaByte : kInv;
                ctx = 0;
            } else if (u == 0x964 || u == 0x965) {
                target = kDanda[script][u - 0x964];
                ctx = 0;
            } else if (u >= 0x900 && u < 0xD80) {
                unsigned block = (u - 0x900) >> 7;
                adhak = block == kGurmukhi && u == kPnjAdhak;
                // A tippi is written as a bindi.
                ucs4_t v = block == kGurmukhi && u == kPnjTippi ? kPnjBindi : u;
                if (!adhak) {
                    target = kEncode[block][(v - 0x900) & 0x7F];
                    if (!target) return kEncUnmapped;
                }
                if (block != script || !announced) {
                    script = block;
                    announced = true;
                    buf[k++] = kAtr;
                    buf[k++] = kLang[block];
                }
                ctx = adhak ? kCtxAdhak : 0;
            }
            if (!adhak) {
                if (!target) return kEncUnmapped;
                if (script == kGurmukhi && ctx_before == kCtxAdhak && pnj_consonant(u)) {
                    // Adhak C: C halant C.
                    buf[k++] = uint8_t(target);
                    buf[k++] = kHalant;
                    buf[k++] = uint8_t(target);
                } else {
                    if (target == kHalant) ctx = kCtxHalant;
                    if (target > 0xFF) buf[k++] = uint8_t(target >> 8);
                    buf[k++] = uint8_t(target);
                }
            }
        }
        if (size_t(k) > room) return kEncTooSmall;
        for (int i = 0; i < k; i++) o[i] = buf[i];
        st = state_t(script != def ? script + 1 : 0) | state_t(announced) << 4 | state_t(ctx) << 5 |
             state_t(after_lf) << 7;
        return k;
    }

    static int reset(const Codec &, state_t &st, uint8_t *, size_t) {
        st = 0;
        return 0;
    }
};

// The decoder: a chunk loop of its own, which holds characters back.
struct Dec {
    static constexpr bool kStateful = true;
    static constexpr bool kHoldsBack = true;
    static constexpr DecodeChunkFn kChunk = decode_iscii;
};

// Codec::param: the script of the initial state.
const Codec kCodecs[9] = {
    codec_of<Dec, Enc>("ISCII-DEVANAGARI", nullptr, 0), codec_of<Dec, Enc>("ISCII-BENGALI", nullptr, 1),
    codec_of<Dec, Enc>("ISCII-GURMUKHI", nullptr, 2),   codec_of<Dec, Enc>("ISCII-GUJARATI", nullptr, 3),
    codec_of<Dec, Enc>("ISCII-ORIYA", nullptr, 4),      codec_of<Dec, Enc>("ISCII-TAMIL", nullptr, 5),
    codec_of<Dec, Enc>("ISCII-TELUGU", nullptr, 6),     codec_of<Dec, Enc>("ISCII-KANNADA", nullptr, 7),
    codec_of<Dec, Enc>("ISCII-MALAYALAM", nullptr, 8),
};

const char *const kDevanagariNames[] = {"ISCII-DEVANAGARI", "ISCII,version=0", "ISCII-DEV", "X-ISCII-DE",
                                        "IBM-4902",         "X-ISCII91",       "ISCII91",   "WINDOWS-57002",
                                        "CP57002",          "ISCII",           nullptr};
const char *const kBengaliNames[] = {"ISCII-BENGALI", "ISCII,version=1", "ISCII-BNG",      "X-ISCII-BE",
                                     "WINDOWS-57003", "CP57003",         "ISCII-ASSAMESE", "X-ISCII-AS",
                                     "WINDOWS-57006", "CP57006",         nullptr};
const char *const kGurmukhiNames[] = {"ISCII-GURMUKHI", "ISCII,version=2", "ISCII-GUR", "X-ISCII-PA",
                                      "ISCII-PUNJABI",  "WINDOWS-57011",   "CP57011",   nullptr};
const char *const kGujaratiNames[] = {"ISCII-GUJARATI", "ISCII,version=3", "ISCII-GUJ", "X-ISCII-GU",
                                      "WINDOWS-57010",  "CP57010",         nullptr};
const char *const kOriyaNames[] = {"ISCII-ORIYA",   "ISCII,version=4", "ISCII-ORI", "X-ISCII-OR",
                                   "WINDOWS-57007", "CP57007",         nullptr};
const char *const kTamilNames[] = {"ISCII-TAMIL",   "ISCII,version=5", "ISCII-TML", "X-ISCII-TA",
                                   "WINDOWS-57004", "CP57004",         nullptr};
const char *const kTeluguNames[] = {"ISCII-TELUGU",  "ISCII,version=6", "ISCII-TLG", "X-ISCII-TE",
                                    "WINDOWS-57005", "CP57005",         nullptr};
const char *const kKannadaNames[] = {"ISCII-KANNADA", "ISCII,version=7", "ISCII-KND", "X-ISCII-KA",
                                     "WINDOWS-57008", "CP57008",         nullptr};
const char *const kMalayalamNames[] = {"ISCII-MALAYALAM", "ISCII,version=8", "ISCII-MLM", "X-ISCII-MA",
                                       "WINDOWS-57009",   "CP57009",         nullptr};

const Encoding kEncodings[] = {
    {&kCodecs[0], kDevanagariNames}, {&kCodecs[1], kBengaliNames},
    {&kCodecs[2], kGurmukhiNames},   {&kCodecs[3], kGujaratiNames},
    {&kCodecs[4], kOriyaNames},      {&kCodecs[5], kTamilNames},
    {&kCodecs[6], kTeluguNames},     {&kCodecs[7], kKannadaNames},
    {&kCodecs[8], kMalayalamNames},  {nullptr, nullptr},
};

}  // namespace
}  // namespace kestrel::iscii

namespace kestrel {
const Family kFamilyIscii = {iscii::kEncodings};
}  // namespace kestrel
