// Reading a stretch through a descriptor and weighing what comes out.
#include "fit.h"

#include <cerrno>

#include "kestrel.h"

namespace kestrel::detect {

namespace {

enum class Kind : uint8_t {
    kLetter,   // letters of any script, their marks, ideographs
    kJoiner,   // what stands inside words: apostrophes, hyphens, dashes,
               // middle dots, no-break and soft hyphen spaces
    kNeutral,  // digits, spaces, other punctuation
    kSign,     // signs and drawings: currency, math, box drawing, ...
    kControl,  // C1 controls
};

Kind kind_below_0x300(uint32_t c) {
    if (c < 0x80) {
        if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return Kind::kLetter;
        return c == '\'' || c == '-' ? Kind::kJoiner : Kind::kNeutral;
    }
    if (c < 0xA0) return Kind::kControl;
    if (c < 0xC0) {
        switch (c) {
            case 0xA0:
            case 0xAD:
            case 0xB7:
                return Kind::kJoiner;
            case 0xAA:
            case 0xB5:
            case 0xBA:
                return Kind::kLetter;
            case 0xA1:
            case 0xA7:
            case 0xAB:
            case 0xB0:
            case 0xBB:
            case 0xBF:
                return Kind::kNeutral;
            default:
                return Kind::kSign;  // ¢ £ ¤ ¥ ¦ ¨ © ¬ ® ¯ ± ² ³ ´ ¶ ¸ ¹ ¼ ½ ¾
        }
    }
    if (c == 0xD7 || c == 0xF7) return Kind::kSign;
    if (c < 0x2B0) return Kind::kLetter;  // Latin-1 letters, Latin Extended, IPA
    if (c == 0x2BC) return Kind::kJoiner;
    return c <= 0x2C1 ? Kind::kLetter : Kind::kSign;  // spacing modifiers: ˇ ˘ ˙ ˛ ˝
}

Kind kind(uint32_t c) {
    if (c < 0x300) return kind_below_0x300(c);
    if (c < 0x370) return Kind::kLetter;  // combining marks
    if (c < 0x400) {                      // Greek
        if (c == 0x384 || c == 0x385) return Kind::kSign;
        if (c == 0x387) return Kind::kJoiner;
        return c == 0x37E || c == 0x375 ? Kind::kNeutral : Kind::kLetter;
    }
    if (c < 0x530) return c == 0x482 ? Kind::kSign : Kind::kLetter;  // Cyrillic
    if (c >= 0x590 && c < 0x600) {                                   // Hebrew
        if (c == 0x5BE) return Kind::kJoiner;
        return (c >= 0x5B0 && c <= 0x5C7) || (c >= 0x5D0 && c <= 0x5F2) ? Kind::kLetter : Kind::kNeutral;
    }
    if (c >= 0x600 && c < 0x700)  // Arabic
        return (c >= 0x610 && c <= 0x61A) || (c >= 0x620 && c <= 0x65F) || c >= 0x66E ? Kind::kLetter : Kind::kNeutral;
    if (c >= 0xE00 && c < 0xE80) {  // Thai
        if (c == 0xE3F) return Kind::kSign;
        return (c >= 0xE50 && c <= 0xE59) || c >= 0xE5A ? Kind::kNeutral : Kind::kLetter;
    }
    if (c < 0x2000) return Kind::kLetter;  // the other scripts; Latin and Greek extended
    if (c >= 0x2000 && c < 0x2070) {       // general punctuation
        if (c == 0x2020 || c == 0x2021 || c == 0x2022 || c == 0x2030) return Kind::kSign;
        return (c >= 0x2010 && c <= 0x2015) || c == 0x2018 || c == 0x2019 || c == 0x2026 ? Kind::kJoiner
                                                                                         : Kind::kNeutral;
    }
    if (c >= 0x20A0 && c < 0x2150) return Kind::kSign;  // currency, letterlike signs (№ ™)
    if (c >= 0x2190 && c < 0x2C00) return Kind::kSign;  // arrows, math, technical, box drawing, dingbats
    if (c >= 0x3000 && c < 0x3040) return Kind::kNeutral;
    if (c >= 0xE000 && c < 0xF900) return Kind::kSign;  // private use
    if (c == 0xFFFD) return Kind::kControl;
    if (c >= 0x3040) return Kind::kLetter;  // kana, ideographs, Hangul, presentation forms, ...
    return Kind::kNeutral;
}

enum class Case : uint8_t { kNone, kUpper, kLower };

// The case of the letters of the alphabets a wrong single-byte set mixes
// up: Latin (with Latin-1 and Extended-A), Greek, Cyrillic.
Case letter_case(uint32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? Case::kUpper : c >= 'a' && c <= 'z' ? Case::kLower : Case::kNone;
    if (c >= 0xC0 && c <= 0xDE) return c == 0xD7 ? Case::kNone : Case::kUpper;
    if (c >= 0xDF && c <= 0xFF) return c == 0xF7 ? Case::kNone : Case::kLower;
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x138 || c == 0x149 || c == 0x17F) return Case::kLower;
        if (c == 0x178) return Case::kUpper;
        bool odd_upper = (c >= 0x139 && c <= 0x148) || c >= 0x179;
        return ((c & 1) != 0) == odd_upper ? Case::kUpper : Case::kLower;
    }
    if (c >= 0x386 && c <= 0x3AB) return c == 0x387 ? Case::kNone : Case::kUpper;
    if (c >= 0x3AC && c <= 0x3CE) return Case::kLower;
    if (c >= 0x400 && c <= 0x42F) return Case::kUpper;
    if (c >= 0x430 && c <= 0x45F) return Case::kLower;
    if (c >= 0x460 && c <= 0x4FF) return (c & 1) == 0 ? Case::kUpper : Case::kLower;
    return Case::kNone;
}

// Counts the code points out of place over a stream of them: C1 controls;
// signs next to a letter; punctuation other than joiners between two
// letters; a capital letter after a small one inside a word (a wrong set
// turns small letters into capitals as readily as into other small ones,
// text hardly ever: "schÜn").
struct OddCounter {
    Kind before = Kind::kNeutral, at = Kind::kNeutral;
    Case before_case = Case::kNone, at_case = Case::kNone;
    bool have = false;  // `at` holds a code point
    bool at_ascii = true;
    size_t odd = 0;

    void judge(Kind after) {
        if (!have) return;
        bool letter_before = before == Kind::kLetter, letter_after = after == Kind::kLetter;
        if (at == Kind::kControl || (at == Kind::kSign && (letter_before || letter_after)) ||
            (at == Kind::kNeutral && !at_ascii && letter_before && letter_after) ||
            (!at_ascii && at_case == Case::kUpper && before_case == Case::kLower))
            odd++;
    }
    void push(uint32_t c) {
        Kind k = kind(c);
        judge(k);
        before = have ? at : Kind::kNeutral;
        before_case = have ? at_case : Case::kNone;
        at = k;
        at_case = k == Kind::kLetter ? letter_case(c) : Case::kNone;
        at_ascii = c < 0x80;
        have = true;
    }
    void finish() { judge(Kind::kNeutral); }
};

}  // namespace

Fit fit(const char *name, const uint8_t *s, size_t n) {
    Fit f{false, 0};
    verov_t cd = verov_open("UCS-4-INTERNAL", name);
    if (cd == (verov_t)(-1)) return f;
    OddCounter count;
    const char *in = reinterpret_cast<const char *>(s);
    size_t inleft = n;
    f.decodes = true;
    while (inleft > 0) {
        uint32_t units[256];
        char *out = reinterpret_cast<char *>(units);
        size_t outleft = sizeof units;
        size_t r = verov(cd, &in, &inleft, &out, &outleft);
        for (uint32_t *u = units; u < reinterpret_cast<uint32_t *>(out); u++) count.push(*u);
        if (r != (size_t)(-1)) break;
        if (errno == E2BIG) continue;
        f.decodes = errno == EINVAL;  // EINVAL: cut off by the end
        break;
    }
    verov_close(cd);
    count.finish();
    f.odd = count.odd;
    return f;
}

}  // namespace kestrel::detect
