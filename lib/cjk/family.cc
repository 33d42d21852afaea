// The East Asian multibyte encodings: one codec per generated table.
#include "../families.h"
#include "charsets.h"
#include "codecs.h"

namespace kestrel {
namespace cjk {
// Ignores data, so a stem whose codec takes a GbTable gets only its kTable_ declared here; the
// GbTables need the separate line below.
#define KESTREL_CJK_DECLARE(stem, dec, enc, data, ...) extern const Table kTable_##stem;
KESTREL_CJK_ENCODINGS(KESTREL_CJK_DECLARE)
extern const GbTable kGb_gb18030, kGb_gb18030_2005, kGb_gb18030_2000;
}  // namespace cjk
namespace {

using namespace cjk;

// The first name listed is also the one passed to codec_of, so the order of names matters; nullptr
// ends each list.
#define KESTREL_CJK_CODEC(stem, dec, enc, data, ...)            \
    const char *const kNames_##stem[] = {__VA_ARGS__, nullptr}; \
    const Codec kCodec_##stem = codec_of<dec, enc>(kNames_##stem[0], data);
KESTREL_CJK_ENCODINGS(KESTREL_CJK_CODEC)

#define KESTREL_CJK_ENTRY(stem, dec, enc, data, ...) {&kCodec_##stem, kNames_##stem},
const Encoding kEncodings[] = {KESTREL_CJK_ENCODINGS(KESTREL_CJK_ENTRY){nullptr, nullptr}};

}  // namespace

// Only the array is passed, without a count: its null entry marks the end.
const Family kFamilyCjk = {kEncodings};

}  // namespace kestrel
