// The Unicode encoding family's names.
#include "../families.h"
#include "unicode.h"

namespace kestrel {
namespace {

using namespace unicode;

const char *const kUtf8Names[] = {"UTF-8", "CP65001", "CSUTF8", nullptr};
const char *const kUtf8SigNames[] = {"UTF-8-SIG", nullptr};
const char *const kCesu8Names[] = {"CESU-8", "CSCESU8", nullptr};
const char *const kUtf16Names[] = {"UTF-16", "CSUTF16", nullptr};
const char *const kUtf16BeNames[] = {"UTF-16BE", "CSUTF16BE", nullptr};
const char *const kUtf16LeNames[] = {"UTF-16LE", "CSUTF16LE", nullptr};
const char *const kUtf32Names[] = {"UTF-32", "CSUTF32", nullptr};
const char *const kUtf32BeNames[] = {"UTF-32BE", "CSUTF32BE", nullptr};
const char *const kUtf32LeNames[] = {"UTF-32LE", "CSUTF32LE", nullptr};
const char *const kUcs2Names[] = {"UCS-2", "ISO-10646-UCS-2", "CSUNICODE", nullptr};
const char *const kUcs2BeNames[] = {"UCS-2BE", "UNICODEBIG", "UNICODE-1-1", "CSUNICODE11", nullptr};
const char *const kUcs2LeNames[] = {"UCS-2LE", "UNICODELITTLE", nullptr};
const char *const kUcs2InternalNames[] = {"UCS-2-INTERNAL", nullptr};
const char *const kUcs2SwappedNames[] = {"UCS-2-SWAPPED", nullptr};
const char *const kUcs4Names[] = {"UCS-4", "ISO-10646-UCS-4", "CSUCS4", nullptr};
const char *const kUcs4BeNames[] = {"UCS-4BE", nullptr};
const char *const kUcs4LeNames[] = {"UCS-4LE", nullptr};
const char *const kUcs4InternalNames[] = {"UCS-4-INTERNAL", nullptr};
const char *const kUcs4SwappedNames[] = {"UCS-4-SWAPPED", nullptr};
const char *const kUtf7Names[] = {"UTF-7", "UNICODE-1-1-UTF-7", "CSUNICODE11UTF7", "CP65000",
                                  nullptr};

const Encoding kEncodings[] = {
    {&kUtf8, kUtf8Names},
    {&kUtf8Sig, kUtf8SigNames},
    {&kCesu8, kCesu8Names},
    {&kUtf16, kUtf16Names},
    {&kUtf16Be, kUtf16BeNames},
    {&kUtf16Le, kUtf16LeNames},
    {&kUtf32, kUtf32Names},
    {&kUtf32Be, kUtf32BeNames},
    {&kUtf32Le, kUtf32LeNames},
    {&kUcs2, kUcs2Names},
    {&kUcs2Be, kUcs2BeNames},
    {&kUcs2Le, kUcs2LeNames},
    {&kUcs2Internal, kUcs2InternalNames},
    {&kUcs2Swapped, kUcs2SwappedNames},
    {&kUcs4, kUcs4Names},
    {&kUcs4Be, kUcs4BeNames},
    {&kUcs4Le, kUcs4LeNames},
    {&kUcs4Internal, kUcs4InternalNames},
    {&kUcs4Swapped, kUcs4SwappedNames},
    {&kUtf7, kUtf7Names},
    {nullptr, nullptr},
};

}  // namespace

const Family kFamilyUnicode = {kEncodings};

}  // namespace kestrel
