// The AUTO source's steps (auto.h).
#include "auto.h"

#include "../codec.h"
#include "decide.h"

namespace kestrel {

// Neither direction of its own: verov_open replaces it as a source, and
// it cannot be a target.
const Codec kAutoCodec = {"AUTO", nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, 0};

}  // namespace kestrel

namespace kestrel::detect {

const char *const kAutoChoices[] = {
    // marks and zero bytes
    "UTF-8", "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE",
    // ISO-2022 designations, HZ
    "ISO-2022-JP", "ISO-2022-JP-1", "ISO-2022-JP-2", "ISO-2022-JP-2004", "ISO-2022-KR", "ISO-2022-CN",
    "ISO-2022-CN-EXT", "HZ",
    // the detector's answers and the sets near them (names.cc), the fallback
    "BIG5", "BIG5-HKSCS", "CP950", "EUC-JP", "EUC-KR", "CP949", "EUC-TW", "GB18030", "CP852", "CP855", "CP866",
    "CP1125", "ISO-8859-1", "ISO-8859-2", "ISO-8859-3", "ISO-8859-4", "ISO-8859-5", "ISO-8859-6", "ISO-8859-7",
    "ISO-8859-8", "ISO-8859-9", "ISO-8859-10", "ISO-8859-11", "ISO-8859-13", "ISO-8859-15", "ISO-8859-16", "KOI8-R",
    "KOI8-U", "MAC-CENTRALEUROPE", "MAC-CYRILLIC", "MACINTOSH", "CP850", "SHIFT_JIS", "CP932", "TIS-620", "CP874",
    "UTF-16", "UTF-32", "VISCII", "CP1250", "CP1251", "CP1252", "CP1253", "CP1254", "CP1255", "CP1256", "CP1257",
    "CP1258",
    // undecided
    "ASCII", nullptr};

AutoState auto_initial() { return {nullptr, true, nullptr}; }

void auto_free(AutoState &st) {
    detector_free(st.detector);
    st.detector = nullptr;
}

void auto_reset(AutoState &st) {
    st.chosen = nullptr;
    st.at_start = true;
}

void auto_advanced(AutoState &st) { st.at_start = false; }

AutoResult auto_step(AutoState &st, const uint8_t *in, size_t n) {
    Decision r = decide({in, n, st.at_start, false}, &st.detector);
    switch (r.basis) {
        case Basis::kMore:
            return {AutoStep::kMore, nullptr, 0};
        case Basis::kUndecided:
            return {AutoStep::kAscii, nullptr, 0};
        default:
            st.chosen = r.name;
            st.at_start = false;
            return {AutoStep::kChosen, r.name, r.mark};
    }
}

}  // namespace kestrel::detect
