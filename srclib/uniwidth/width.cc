#include "uniwidth/width.h"

#include "uniwidth/cjk.h"
#include "uniwidth/generated/nonspacing.h"

namespace {

// The zero-width code points above the table: language tag, tag characters
// and variation selectors supplement.
inline bool is_nonspacing_tag(ucs4_t uc) {
    return uc == 0xE0001 || (uc >= 0xE0020 && uc <= 0xE007F) || (uc >= 0xE0100 && uc <= 0xE01EF);
}

// East Asian wide and fullwidth ranges, for uc >= U+1100.
inline bool is_double_width(ucs4_t uc) {
    if (uc <= 0x115F) return true;  // Hangul Jamo leading consonants
    if (uc < 0x2329) return false;
    if (uc <= 0x232A) return true;  // angle brackets
    if (uc < 0x2E80) return false;
    if (uc <= 0xA4CF)  // CJK radicals .. Yi radicals
        return uc != 0x303F && !(uc >= 0x4DC0 && uc <= 0x4DFF);
    if (uc < 0xAC00) return false;
    if (uc <= 0xD7A3) return true;  // Hangul syllables
    if (uc < 0xF900) return false;
    if (uc <= 0xFAFF) return true;  // CJK compatibility ideographs
    if (uc < 0xFE10) return false;
    if (uc <= 0xFE1F) return true;  // vertical forms
    if (uc < 0xFE30) return false;
    if (uc <= 0xFE6F) return true;  // CJK compatibility forms, small forms
    if (uc < 0xFF00) return false;
    if (uc <= 0xFF60) return true;  // fullwidth forms
    if (uc < 0xFFE0) return false;
    if (uc <= 0xFFE6) return true;          // fullwidth signs
    return uc >= 0x20000 && uc <= 0x3FFFF;  // planes 2 and 3
}

}  // namespace

int uc_width_not_in_table(ucs4_t uc, const char *encoding) {
    if ((uc >> 9) == (0xE0000 >> 9) && is_nonspacing_tag(uc)) return 0;
    if (uc >= 0x1100 && is_double_width(uc)) return 2;
    if (uc >= 0xA1 && uc <= 0xFF60 && uc != 0x20A9 && is_cjk_encoding(encoding)) return 2;
    return 1;
}
