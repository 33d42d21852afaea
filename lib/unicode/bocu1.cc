// BOCU-1, the Binary Ordered Compression for Unicode (Unicode Technical
// Note #6).
//
// Each code point above U+0020 is written as its difference from a
// "previous" code point `prev`: one byte for differences in [-64, 63], two
// to four bytes (a lead byte and trail bytes in base 243) for larger ones.
// U+0000-U+0020 are bytes 0x00-0x20; the C0 controls (not the space) set
// prev back to its start value 0x40.  After any other code point c, prev is
// the middle of c's 128-block, or of the Hiragana block, the CJK
// ideographs U+4E00-U+9FA5 or the Hangul syllables.  Byte 0xFF resets prev
// to 0x40 and stands for no character.  Output matches ICU's encoder: the
// end of the output (a flush) writes nothing, and the encoder goes on from
// its prev; only before a fallback's bytes, which are written from the
// start value, is 0xFF written when prev is elsewhere.
//
// State (both directions): prev XOR 0x40, so that zero is the initial
// state.  A sequence whose difference leads outside the code space, or to a
// surrogate, is invalid; so is a byte that cannot be a trail byte where one
// is due (the sequence before it is then the invalid part).
#include "unicode.h"

namespace kestrel::unicode {
namespace {

constexpr int32_t kMin = 0x21, kMiddle = 0x90, kReset = 0xFF;
constexpr int32_t kAsciiPrev = 0x40;
constexpr int32_t kTrailControls = 20;
constexpr int32_t kTrailByteOffset = kMin - kTrailControls;
constexpr int32_t kTrailCount = (0xFF - kMin + 1) + kTrailControls;  // 243
constexpr int32_t kSingle = 64;
constexpr int32_t kLead2 = 43, kLead3 = 3;
constexpr int32_t kReachPos1 = kSingle - 1, kReachNeg1 = -kSingle;
constexpr int32_t kReachPos2 = kReachPos1 + kLead2 * kTrailCount;
constexpr int32_t kReachNeg2 = kReachNeg1 - kLead2 * kTrailCount;
constexpr int32_t kReachPos3 = kReachPos2 + kLead3 * kTrailCount * kTrailCount;
constexpr int32_t kReachNeg3 = kReachNeg2 - kLead3 * kTrailCount * kTrailCount;
constexpr int32_t kStartPos2 = kMiddle + kReachPos1 + 1;
constexpr int32_t kStartPos3 = kStartPos2 + kLead2;
constexpr int32_t kStartPos4 = kStartPos3 + kLead3;
constexpr int32_t kStartNeg2 = kMiddle + kReachNeg1;
constexpr int32_t kStartNeg3 = kStartNeg2 - kLead2;

// Trail values 0-19 are the C0 bytes that are not NUL, BEL-SO, SUB, ESC or
// space; values 20-242 are bytes 0x21-0xFF.
constexpr uint8_t kTrailToByte[kTrailControls] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x10, 0x11, 0x12, 0x13,
                                                  0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1C, 0x1D, 0x1E, 0x1F};

uint8_t trail_byte(int32_t t) { return t >= kTrailControls ? uint8_t(t + kTrailByteOffset) : kTrailToByte[t]; }

// The trail value of byte b, or -1.
int32_t trail_value(uint8_t b) {
    if (b > 0x20) return int32_t(b) - kTrailByteOffset;
    if (b >= 0x01 && b <= 0x06) return b - 0x01;
    if (b >= 0x10 && b <= 0x19) return b - 0x10 + 6;
    if (b >= 0x1C && b <= 0x1F) return b - 0x1C + 16;
    return -1;
}

int32_t next_prev(int32_t c) {
    if (c >= 0x3040 && c <= 0x309F) return 0x3070;
    if (c >= 0x4E00 && c <= 0x9FA5) return 0x4E00 - kReachNeg2;
    if (c >= 0xAC00 && c <= 0xD7A3) return (0xD7A3 + 0xAC00) / 2;
    return (c & ~0x7F) + kAsciiPrev;
}

inline int32_t prev_of(state_t st) { return int32_t(st ^ kAsciiPrev); }
inline state_t state_of(int32_t prev) { return state_t(prev) ^ kAsciiPrev; }

struct Dec {
    static constexpr bool kStateful = true;

    static int decode(const Codec &, state_t &st, const uint8_t *s, size_t n, ucs4_t *out, int &nout) {
        int32_t b = s[0];
        int32_t prev = prev_of(st);
        if (b <= 0x20) {
            if (b != 0x20) st = 0;
            out[0] = ucs4_t(b);
            nout = 1;
            return 1;
        }
        if (b == kReset) {
            st = 0;
            nout = 0;
            return 1;
        }
        int32_t diff;
        int count;  // trail bytes
        if (b >= kStartNeg2 && b < kStartPos2) {
            diff = b - kMiddle;
            count = 0;
        } else if (b >= kStartPos2) {
            if (b < kStartPos3) {
                diff = (b - kStartPos2) * kTrailCount + kReachPos1 + 1;
                count = 1;
            } else if (b < kStartPos4) {
                diff = (b - kStartPos3) * kTrailCount * kTrailCount + kReachPos2 + 1;
                count = 2;
            } else {
                diff = kReachPos3 + 1;
                count = 3;
            }
        } else if (b >= kStartNeg3) {
            diff = (b - kStartNeg2) * kTrailCount + kReachNeg1;
            count = 1;
        } else if (b > kMin) {
            diff = (b - kStartNeg3) * kTrailCount * kTrailCount + kReachNeg2;
            count = 2;
        } else {
            diff = -kTrailCount * kTrailCount * kTrailCount + kReachNeg3;
            count = 3;
        }
        int32_t weight = 1;
        for (int i = 1; i < count; i++) weight *= kTrailCount;
        for (int i = 1; i <= count; i++, weight /= kTrailCount) {
            if (size_t(i) >= n) return kDecTooFew;
            int32_t t = trail_value(s[i]);
            if (t < 0) return -i;
            diff += t * weight;
        }
        int32_t c = prev + diff;
        if (c < 0 || c > 0x10FFFF || is_surrogate(ucs4_t(c))) return -(count + 1);
        st = state_of(next_prev(c));
        out[0] = ucs4_t(c);
        nout = 1;
        return count + 1;
    }
};

// Floor division and remainder for a negative n.
inline void negdivmod(int32_t &n, int32_t &m) {
    m = n % kTrailCount;
    n /= kTrailCount;
    if (m < 0) {
        n--;
        m += kTrailCount;
    }
}

// The bytes of a difference outside the single-byte reach.
int pack_diff(int32_t diff, uint8_t *o) {
    int32_t m;
    if (diff >= kReachNeg1) {
        if (diff <= kReachPos2) {
            diff -= kReachPos1 + 1;
            o[1] = trail_byte(diff % kTrailCount);
            o[0] = uint8_t(kStartPos2 + diff / kTrailCount);
            return 2;
        }
        if (diff <= kReachPos3) {
            diff -= kReachPos2 + 1;
            o[2] = trail_byte(diff % kTrailCount);
            diff /= kTrailCount;
            o[1] = trail_byte(diff % kTrailCount);
            o[0] = uint8_t(kStartPos3 + diff / kTrailCount);
            return 3;
        }
        diff -= kReachPos3 + 1;
        o[3] = trail_byte(diff % kTrailCount);
        diff /= kTrailCount;
        o[2] = trail_byte(diff % kTrailCount);
        o[1] = trail_byte(diff / kTrailCount);
        o[0] = uint8_t(kStartPos4);
        return 4;
    }
    if (diff >= kReachNeg2) {
        diff -= kReachNeg1;
        negdivmod(diff, m);
        o[1] = trail_byte(m);
        o[0] = uint8_t(kStartNeg2 + diff);
        return 2;
    }
    if (diff >= kReachNeg3) {
        diff -= kReachNeg2;
        negdivmod(diff, m);
        o[2] = trail_byte(m);
        negdivmod(diff, m);
        o[1] = trail_byte(m);
        o[0] = uint8_t(kStartNeg3 + diff);
        return 3;
    }
    diff -= kReachNeg3;
    negdivmod(diff, m);
    o[3] = trail_byte(m);
    negdivmod(diff, m);
    o[2] = trail_byte(m);
    o[1] = trail_byte(diff + kTrailCount);
    o[0] = uint8_t(kMin);
    return 4;
}

struct Enc {
    static constexpr bool kStateful = true;
    static int encode(const Codec &, state_t &st, ucs4_t u, uint8_t *o, size_t room) {
        if (!is_scalar(u)) return kEncUnmapped;
        int32_t c = int32_t(u);
        if (c <= 0x20) {
            if (room < 1) return kEncTooSmall;
            if (c != 0x20) st = 0;
            o[0] = uint8_t(c);
            return 1;
        }
        int32_t diff = c - prev_of(st);
        uint8_t buf[4];
        int k;
        if (diff >= kReachNeg1 && diff <= kReachPos1) {
            buf[0] = uint8_t(kMiddle + diff);
            k = 1;
        } else {
            k = pack_diff(diff, buf);
        }
        if (size_t(k) > room) return kEncTooSmall;
        for (int i = 0; i < k; i++) o[i] = buf[i];
        st = state_of(next_prev(c));
        return k;
    }

    // Nothing to write: a decoder reads on from the same prev.
    static int reset(const Codec &, state_t &, uint8_t *, size_t) { return 0; }

    // Before bytes written from the start value (a fallback's).
    static int begin(const Codec &, state_t &st, uint8_t *o, size_t room) {
        if (st == 0) return 0;
        if (room < 1) return kEncTooSmall;
        o[0] = uint8_t(kReset);
        st = 0;
        return 1;
    }
};

}  // namespace

const Codec kBocu1 = codec_of<Dec, Enc>("BOCU-1");

}  // namespace kestrel::unicode
