// The ISO 2022 family's names: canonical first, then the IANA names, the
// spellings of Python's codecs and ICU's converter names and aliases
// (ICU's "ISO_2022,locale=..,version=.." included where the behaviour is
// the same).
#include "../families.h"
#include "iso2022.h"

namespace kestrel {
namespace {

using namespace iso2022;

// kEncodings refers to this array without a length, so the closing nullptr marks where the names
// stop and a new name must go before it. ICU's version number selects the variant: 0 here, 1 for
// ISO-2022-JP-1, 2 for ISO-2022-JP-2, 3 for JIS7, 4 for JIS8.
const char *const kJpNames[] = {"ISO-2022-JP",         "CSISO2022JP",     "ISO_2022,locale=ja,version=0",
                                "X-WINDOWS-ISO2022JP", "X-WINDOWS-50220", nullptr};
// Plain JIS leads here and not to JIS7 or JIS8, so text under that name is decoded without SO/SI
// shifts or 8-bit katakana.
const char *const kJp1Names[] = {"ISO-2022-JP-1",   "ISO_2022,locale=ja,version=1",
                                 "JIS_ENCODING",    "CSJISENCODING",
                                 "IBM-5054",        "JIS",
                                 "X-WINDOWS-50221", nullptr};
const char *const kJp2Names[] = {"ISO-2022-JP-2", "CSISO2022JP2", "ISO_2022,locale=ja,version=2", nullptr};
const char *const kJis7Names[] = {"JIS7", "ISO_2022,locale=ja,version=3", nullptr};
const char *const kJis8Names[] = {"JIS8", "ISO_2022,locale=ja,version=4", nullptr};
const char *const kJp3Names[] = {"ISO-2022-JP-3", nullptr};
const char *const kJp2004Names[] = {"ISO-2022-JP-2004", nullptr};
const char *const kJpExtNames[] = {"ISO-2022-JP-EXT", nullptr};
// ICU's versions 0 and 1 share the one Korean codec.
const char *const kKrNames[] = {
    "ISO-2022-KR", "CSISO2022KR", "ISO_2022,locale=ko,version=0", "ISO_2022,locale=ko,version=1", "IBM-25546", nullptr};
const char *const kCnNames[] = {"ISO-2022-CN", "CSISO2022CN", "ISO_2022,locale=zh,version=0", "X-ISO-2022-CN-GB",
                                nullptr};
const char *const kCnExtNames[] = {"ISO-2022-CN-EXT", "ISO_2022,locale=zh,version=1", nullptr};
const char *const kCnCnsNames[] = {"ISO-2022-CN-CNS", "X-ISO-2022-CN-CNS", "ISO_2022,locale=zh,version=2", nullptr};
const char *const kHzNames[] = {"HZ", "HZ-GB-2312", "HZ-GB", nullptr};

// Rows hold the addresses of codecs defined in other source files, so building the table reads no
// codec and does not depend on their initialisation order. The null row marks the end; new rows go
// above it.
const Encoding kEncodings[] = {
    {&kIso2022Jp, kJpNames},
    {&kIso2022Jp1, kJp1Names},
    {&kIso2022Jp2, kJp2Names},
    {&kIso2022Jp3, kJp3Names},
    {&kIso2022Jp2004, kJp2004Names},
    {&kIso2022JpExt, kJpExtNames},
    {&kJis7, kJis7Names},
    {&kJis8, kJis8Names},
    {&kIso2022Kr, kKrNames},
    {&kIso2022Cn, kCnNames},
    {&kIso2022CnExt, kCnExtNames},
    {&kIso2022CnCns, kCnCnsNames},
    {&kHz, kHzNames},
    {nullptr, nullptr},
};

}  // namespace

const Family kFamilyIso2022 = {kEncodings};

}  // namespace kestrel
