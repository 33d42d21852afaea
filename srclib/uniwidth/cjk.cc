#include "uniwidth/cjk.h"

#include <cstring>

// The eight names, compared whole, byte for byte.  Only the names that
// share the first byte of ENCODING can be equal to it, so only they are
// compared: most encodings (UTF-8 above all) need a single test.
int is_cjk_encoding(const char *encoding) {
    static const char *const names[] = {"EUC-JP", "GB2312", "GBK", "EUC-TW", "BIG5", "EUC-KR", "CP949", "JOHAB"};
    const char first = encoding[0];
    if (first != 'E' && first != 'G' && first != 'B' && first != 'C' && first != 'J') return 0;
    for (const char *name : names)
        if (name[0] == first && std::strcmp(encoding, name) == 0) return 1;
    return 0;
}
