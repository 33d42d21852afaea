// The Unicode encoding family's names.
#include "../families.h"
#include "unicode.h"

namespace kestrel {
namespace {

using namespace unicode;

// Byte-order dependent names of ICU's.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define KESTREL_LE_NATIVE(native, opposite) native
// On a little-endian target the big-endian lists take the second argument, so
// KESTREL_BE_NATIVE("UTF16_PLATFORMENDIAN", "UTF16_OPPOSITEENDIAN") leaves "UTF16_OPPOSITEENDIAN"
// in kUtf16BeNames.
#define KESTREL_BE_NATIVE(native, opposite) opposite
#else
// This branch serves every target not reported as little-endian. The roles swap here, so the
// platform name moves to the big-endian lists.
#define KESTREL_LE_NATIVE(native, opposite) opposite
#define KESTREL_BE_NATIVE(native, opposite) native
#endif

// The closing nullptr is the list's only end mark, since its row in kEncodings passes no length.
// New names go before it.
const char *const kUtf8Names[] = {
    "UTF-8",     "CP65001",  "CSUTF8",   "WINDOWS-65001", "U8",        "UNICODE-1-1-UTF-8", "UNICODE-2-0-UTF-8",
    "IBM-1208",  "IBM-1209", "IBM-5304", "IBM-5305",      "IBM-13496", "IBM-13497",         "IBM-17592",
    "IBM-17593", "CP1208",   "UTF",      "UTF8_UCS2",     "UTF8_UCS4", "X-UTF_8J",          nullptr};
const char *const kUtf8SigNames[] = {"UTF-8-SIG", nullptr};
const char *const kCesu8Names[] = {"CESU-8", "CSCESU8", "IBM-9400", nullptr};
// The text after a comma is part of the name, not an option parsed here: "UTF-16,version=2"
// belongs to this codec, while "UTF-16,version=1" selects kUtf16Bom.
const char *const kUtf16Names[] = {"UTF-16",  "CSUTF16",  "U16",      "UTF-16,version=2",
                                   "UNICODE", "IBM-1204", "IBM-1205", nullptr};
// The prefix decides the byte order, not the number alone: IBM-1200 is big-endian here, but CP1200
// and WINDOWS-1200 are in the little-endian list. Dropping or equating prefixes would swap the
// bytes of the text.
const char *const kUtf16BeNames[] = {"UTF-16BE",
                                     "CSUTF16BE",
                                     "X-UTF-16BE",
                                     "UNICODEBIGUNMARKED",
                                     "UTF16_BIGENDIAN",
                                     "CP1201",
                                     "WINDOWS-1201",
                                     "IBM-1200",
                                     "IBM-1201",
                                     "IBM-13488",
                                     "IBM-13489",
                                     "IBM-17584",
                                     "IBM-17585",
                                     "IBM-21680",
                                     "IBM-21681",
                                     "IBM-25776",
                                     "IBM-25777",
                                     "IBM-29872",
                                     "IBM-29873",
                                     "IBM-61955",
                                     "IBM-61956",
                                     KESTREL_BE_NATIVE("UTF16_PLATFORMENDIAN", "UTF16_OPPOSITEENDIAN"),
                                     nullptr};
// The last entry complements the one in kUtf16BeNames: both use the same pair of names, so in
// either build each of the two names occurs once and selects one byte order.
const char *const kUtf16LeNames[] = {"UTF-16LE",
                                     "CSUTF16LE",
                                     "X-UTF-16LE",
                                     "UNICODELITTLEUNMARKED",
                                     "UTF16_LITTLEENDIAN",
                                     "CP1200",
                                     "WINDOWS-1200",
                                     "IBM-1202",
                                     "IBM-1203",
                                     "IBM-13490",
                                     "IBM-13491",
                                     "IBM-17586",
                                     "IBM-17587",
                                     "IBM-21682",
                                     "IBM-21683",
                                     "IBM-25778",
                                     "IBM-25779",
                                     "IBM-29874",
                                     "IBM-29875",
                                     KESTREL_LE_NATIVE("UTF16_PLATFORMENDIAN", "UTF16_OPPOSITEENDIAN"),
                                     nullptr};
const char *const kUtf16BeBomNames[] = {"UTF-16BE-BOM", "UTF-16BE,version=1", nullptr};
const char *const kUtf16LeBomNames[] = {"UTF-16LE-BOM", "UTF-16LE,version=1", "X-UTF-16LE-BOM", nullptr};
const char *const kUtf16BomNames[] = {"UTF-16-BOM", "UTF-16,version=1", nullptr};
const char *const kUtf32Names[] = {"UTF-32", "CSUTF32", "U32", "IBM-1236", "IBM-1237", nullptr};
// As with UTF-16, the last name follows the build target, while the numbered ones are fixed:
// CP12001 is big-endian and CP12000 little-endian on every machine.
const char *const kUtf32BeNames[] = {
    "UTF-32BE", "CSUTF32BE",     "UTF32_BIGENDIAN",
    "CP12001",  "WINDOWS-12001", "IBM-1232",
    "IBM-1233", "IBM-9424",      KESTREL_BE_NATIVE("UTF32_PLATFORMENDIAN", "UTF32_OPPOSITEENDIAN"),
    nullptr};
const char *const kUtf32LeNames[] = {"UTF-32LE",
                                     "CSUTF32LE",
                                     "UTF32_LITTLEENDIAN",
                                     "CP12000",
                                     "WINDOWS-12000",
                                     "IBM-1234",
                                     "IBM-1235",
                                     KESTREL_LE_NATIVE("UTF32_PLATFORMENDIAN", "UTF32_OPPOSITEENDIAN"),
                                     nullptr};
// UCS-2 has its own codecs because it has no surrogate pairs: a character above U+FFFF, which
// UTF-16 writes in four bytes, cannot be written at all. Moving these names to the UTF-16 lists
// would change what is accepted.
const char *const kUcs2Names[] = {"UCS-2", "ISO-10646-UCS-2", "CSUNICODE", nullptr};
// "UNICODE-1-1" must match as a whole name, since "UNICODE-1-1-UTF-8" and "UNICODE-1-1-UTF-7"
// begin the same way and select other codecs.
const char *const kUcs2BeNames[] = {"UCS-2BE", "UNICODEBIG", "UNICODE-1-1", "CSUNICODE11", nullptr};
const char *const kUcs2LeNames[] = {"UCS-2LE", "UNICODELITTLE", nullptr};
// This name is the same on every target, so no byte-order macro is needed for it or for the
// swapped and UCS-4 counterparts below.
const char *const kUcs2InternalNames[] = {"UCS-2-INTERNAL", nullptr};
const char *const kUcs2SwappedNames[] = {"UCS-2-SWAPPED", nullptr};
const char *const kUcs4Names[] = {"UCS-4", "ISO-10646-UCS-4", "CSUCS4", nullptr};
const char *const kUcs4BeNames[] = {"UCS-4BE", nullptr};
const char *const kUcs4LeNames[] = {"UCS-4LE", nullptr};
const char *const kUcs4InternalNames[] = {"UCS-4-INTERNAL", nullptr};
const char *const kUcs4SwappedNames[] = {"UCS-4-SWAPPED", nullptr};
const char *const kUtf7Names[] = {
    "UTF-7", "UNICODE-1-1-UTF-7", "CSUNICODE11UTF7", "CP65000", "WINDOWS-65000", "UNICODE-2-0-UTF-7", "U7", nullptr};
// Kept apart from kUtf7Names because the mailbox form shifts with "&" where UTF-7 uses "+", so
// neither codec can stand in for the other.
const char *const kImapMailboxNames[] = {"IMAP-MAILBOX-NAME", "IMAP-MODIFIED-UTF-7", "X-IMAP4-MODIFIED-UTF7",
                                         "UTF-7-IMAP", nullptr};
const char *const kScsuNames[] = {"SCSU", "CSSCSU", "IBM-1212", "IBM-1213", nullptr};
const char *const kBocu1Names[] = {"BOCU-1", "CSBOCU-1", "IBM-1214", "IBM-1215", nullptr};

const char *const kUnicodeEscapeNames[] = {"UNICODE-ESCAPE", nullptr};
const char *const kRawUnicodeEscapeNames[] = {"RAW-UNICODE-ESCAPE", nullptr};

#undef KESTREL_LE_NATIVE
#undef KESTREL_BE_NATIVE

// Each row pairs a codec's address with its names. The lists are local to this file, so one
// without a row here cannot be found by name. Only addresses are stored, so the table does not
// depend on the codecs being initialized first. The null row marks the end and must stay last.
const Encoding kEncodings[] = {
    {&kUtf8, kUtf8Names},
    {&kUtf8Sig, kUtf8SigNames},
    {&kCesu8, kCesu8Names},
    {&kUtf16, kUtf16Names},
    {&kUtf16Be, kUtf16BeNames},
    {&kUtf16Le, kUtf16LeNames},
    {&kUtf16BeBom, kUtf16BeBomNames},
    {&kUtf16LeBom, kUtf16LeBomNames},
    {&kUtf16Bom, kUtf16BomNames},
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
    {&kImapMailbox, kImapMailboxNames},
    {&kScsu, kScsuNames},
    {&kBocu1, kBocu1Names},
    {&kUnicodeEscape, kUnicodeEscapeNames},
    {&kRawUnicodeEscape, kRawUnicodeEscapeNames},
    {nullptr, nullptr},
};

}  // namespace

// The family holds just a pointer to the table, hence the null row. A const at namespace scope is
// local to its file unless declared extern beforehand, so other files can reach this one only
// through such a declaration in an included header.
const Family kFamilyUnicode = {kEncodings};

}  // namespace kestrel
