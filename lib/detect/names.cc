// The names libuchardet 0.0.7 returns (every charset of its language
// models and of its probers for marks, escapes and multibyte sets, as its
// library holds them), each with ours.  UHC is taken as EUC-KR first: the
// detector says UHC for EUC-KR text, which CP949 decodes alike but for
// EUC-KR's composed syllables.
#include "names.h"

namespace kestrel::detect {

// Maps a charset name given by the detector to the library's own name and to the sets worth
// weighing beside it. A lookup runs a binary search over this constant table, comparing names with
// ASCII case folded, and hands back a pointer into the table, so nothing is allocated or freed.
// Rows must stay in the order that compare() gives, or the search misses names that are present. A
// row has room for five near names at most: the sixth slot stays null and ends the list.
const DetectorName kDetectorNames[] = {
    {"ASCII", "ASCII", {}},
    {"BIG5", "BIG5", {"CP950", "BIG5-HKSCS"}},
    {"EUC-JP", "EUC-JP", {}},
    {"EUC-KR", "EUC-KR", {"CP949"}},
    {"EUC-TW", "EUC-TW", {}},
    {"GB18030", "GB18030", {}},
    {"HZ-GB-2312", "HZ", {}},
    {"IBM852", "CP852", {"CP1252", "ISO-8859-2", "CP1250"}},
    {"IBM855", "CP855", {}},
    {"IBM866", "CP866", {"CP1125"}},
    {"ISO-2022-CN", "ISO-2022-CN", {"ISO-2022-CN-EXT"}},
    {"ISO-2022-JP", "ISO-2022-JP", {"ISO-2022-JP-2"}},
    {"ISO-2022-KR", "ISO-2022-KR", {}},
    {"ISO-8859-1", "ISO-8859-1", {"CP1252", "ISO-8859-15", "CP850", "MACINTOSH", "CP852"}},
    {"ISO-8859-10", "ISO-8859-10", {"ISO-8859-4", "ISO-8859-13"}},
    {"ISO-8859-11", "ISO-8859-11", {"CP874"}},
    {"ISO-8859-13", "ISO-8859-13", {"CP1257", "ISO-8859-4", "CP1252"}},
    {"ISO-8859-15", "ISO-8859-15", {"CP1252", "ISO-8859-1"}},
    {"ISO-8859-16", "ISO-8859-16", {"ISO-8859-2", "CP1250"}},
    {"ISO-8859-2", "ISO-8859-2", {"CP1250", "ISO-8859-16", "CP852", "MAC-CENTRALEUROPE"}},
    {"ISO-8859-3", "ISO-8859-3", {"ISO-8859-9"}},
    {"ISO-8859-4", "ISO-8859-4", {"CP1257", "ISO-8859-13", "ISO-8859-10"}},
    {"ISO-8859-5", "ISO-8859-5", {}},
    {"ISO-8859-6", "ISO-8859-6", {"CP1256"}},
    {"ISO-8859-7", "ISO-8859-7", {"CP1253"}},
    {"ISO-8859-8", "ISO-8859-8", {"CP1255"}},
    {"ISO-8859-9", "ISO-8859-9", {"CP1254", "ISO-8859-3"}},
    {"KOI8-R", "KOI8-R", {"KOI8-U"}},
    {"MAC-CENTRALEUROPE", "MAC-CENTRALEUROPE", {"CP1252", "CP1250", "ISO-8859-2", "CP852"}},
    {"MAC-CYRILLIC", "MAC-CYRILLIC", {"CP1251"}},
    {"SHIFT_JIS", "SHIFT_JIS", {"CP932"}},
    {"TIS-620", "TIS-620", {"CP874"}},
    {"UHC", "EUC-KR", {"CP949"}},
    {"UTF-16", "UTF-16", {}},
    {"UTF-32", "UTF-32", {}},
    {"UTF-8", "UTF-8", {}},
    {"VISCII", "VISCII", {}},
    {"WINDOWS-1250", "CP1250", {"ISO-8859-2", "CP852", "MAC-CENTRALEUROPE"}},
    {"WINDOWS-1251", "CP1251", {"MAC-CYRILLIC"}},
    {"WINDOWS-1252", "CP1252", {"ISO-8859-15", "CP850", "MACINTOSH", "CP852", "MAC-CENTRALEUROPE"}},
    {"WINDOWS-1253", "CP1253", {"ISO-8859-7"}},
    {"WINDOWS-1255", "CP1255", {"ISO-8859-8"}},
    {"WINDOWS-1256", "CP1256", {"ISO-8859-6"}},
    {"WINDOWS-1257", "CP1257", {"ISO-8859-13", "ISO-8859-4"}},
    {"WINDOWS-1258", "CP1258", {}},
};
const size_t kDetectorNameCount = sizeof kDetectorNames / sizeof kDetectorNames[0];

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Orders as strcmp does, after folding. A name that is the beginning of another sorts first, since
// its final zero is the smaller: ISO-8859-1, ISO-8859-10, then ISO-8859-2.
int compare(const char *a, const char *b) {
    for (;; a++, b++) {
        char x = upper(*a), y = upper(*b);
        if (x != y) return x < y ? -1 : 1;
        // Both names end here together; had only one ended, the line above would have returned, so
        // neither is read past its zero.
        if (x == '\0') return 0;
    }
}

}  // namespace

const DetectorName *detector_name(const char *detector) {
    // detector_guess() gives null when it names nothing, and that result may be passed in as it
    // is.
    if (detector == nullptr) return nullptr;
    size_t lo = 0, hi = kDetectorNameCount;
    // The entry, if there is one, lies in [lo, hi). With 45 rows, "utf-32" is compared with row 22
    // (ISO-8859-5), sorts after it, and is found at row 34.
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int c = compare(detector, kDetectorNames[mid].detector);
        if (c == 0) return &kDetectorNames[mid];
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return nullptr;
}

}  // namespace kestrel::detect
