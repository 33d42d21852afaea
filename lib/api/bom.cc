// kestrel_detect_bom: the encoding that a byte-order mark or signature at
// the start of a buffer stands for.
#include <cstring>

#include "kestrel.h"

namespace {

struct Mark {
    const char *bytes;
    size_t len;
    const char *encoding;  // of the text after the mark
};

// Longer marks before the shorter ones they begin with (UTF-32LE's
// FF FE 00 00 before UTF-16LE's FF FE).
constexpr Mark kMarks[] = {
    {"\x00\x00\xFE\xFF", 4, "UTF-32BE"},
    {"\xFF\xFE\x00\x00", 4, "UTF-32LE"},
    {"\x84\x31\x95\x33", 4, "GB18030"},
    {"\xEF\xBB\xBF", 3, "UTF-8"},
    {"\x0E\xFE\xFF", 3, "SCSU"},
    {"\xFB\xEE\x28", 3, "BOCU-1"},
    {"+/v8-", 5, "UTF-7"},
    {"\xFE\xFF", 2, "UTF-16BE"},
    {"\xFF\xFE", 2, "UTF-16LE"},
};

}  // namespace

extern "C" KESTREL_API const char *kestrel_detect_bom(const char *buf, size_t len, size_t *bomlen) {
    if (bomlen) *bomlen = 0;
    if (buf == nullptr) return nullptr;
    for (const Mark &m : kMarks) {
        if (len >= m.len && std::memcmp(buf, m.bytes, m.len) == 0) {
            if (bomlen) *bomlen = m.len;
            return m.encoding;
        }
    }
    return nullptr;
}
