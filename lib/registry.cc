// Encoding names: lookup, canonical names and the listing.
#include <langinfo.h>

#include <cstring>

#include "codec.h"
#include "families.h"
#include "kestrel.h"
#include "suffixes.h"

namespace kestrel {
namespace {

// Resolves encoding names by a linear scan: a family's encodings end at a null codec, an
// encoding's names at a null pointer, and the first match wins. find_codec and verov_canonicalize
// test in the same order, locale names, then wchar_t, then the tables, and must agree on it.
// kestrellist walks the same tables without matching.
const Family *const kFamilies[] = {
#define KESTREL_FAMILY(name) &name,
#include "families.def"
#undef KESTREL_FAMILY
};

// Names compare ignoring case and the characters '-', '_', '.' and space:
// "utf8", "UTF-8" and "utf_8" are one name.
char fold(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
bool ignorable(char c) { return c == '-' || c == '_' || c == '.' || c == ' '; }

// Separators are skipped before each comparison, the last included, so "utf8-" and "UTF_8" reach
// their terminators together and match. A terminator is not ignorable, which keeps the skips
// inside the strings.
bool same_name(const char *a, const char *b) {
    for (;;) {
        while (ignorable(*a)) a++;
        while (ignorable(*b)) b++;
        if (fold(*a) != fold(*b)) return false;
        if (*a == '\0') return true;
        a++;
        b++;
    }
}

// Digits count too: "646" passes, "-_" does not.
bool has_letters(const char *s) {
    for (; *s; s++)
        if (!ignorable(*s)) return true;
    return false;
}

const Encoding *find_encoding(const char *name) {
    if (!has_letters(name)) return nullptr;
    for (const Family *f : kFamilies)
        for (const Encoding *e = f->encodings; e->codec; e++)
            for (const char *const *n = e->names; *n; n++)
                if (same_name(name, *n)) return e;
    return nullptr;
}

// The empty test is exact: "-" is no locale name, and find_encoding turns it down.
bool is_locale_name(const char *name) { return *name == '\0' || same_name(name, "char"); }

const Encoding *locale_encoding() {
    const char *codeset = nl_langinfo(CODESET);
    if (codeset == nullptr || !has_letters(codeset)) codeset = "ASCII";
    // Null when the locale's codeset is in no table, so callers test the result.
    return find_encoding(codeset);
}

}  // namespace

const Codec *find_codec(const char *name) {
    if (is_locale_name(name)) {
        const Encoding *e = locale_encoding();
        return e ? e->codec : nullptr;
    }
    if (same_name(name, "wchar_t")) return &kWcharCodec;
    const Encoding *e = find_encoding(name);
    return e ? e->codec : nullptr;
}

}  // namespace kestrel

using namespace kestrel;

extern "C" KESTREL_API void kestrellist(int (*do_one)(unsigned int namescount, const char *const *names, void *data),
                                        void *data) {
    for (const Family *f : kFamilies)
        for (const Encoding *e = f->encodings; e->codec; e++) {
            unsigned int count = 0;
            while (e->names[count]) count++;
            // A nonzero result ends the whole listing, not just this family.
            if (do_one(count, e->names, data) != 0) return;
        }
}

extern "C" KESTREL_API const char *verov_canonicalize(const char *name) {
    if (name == nullptr) return "";
    SplitName split(name);  // the encoding's name, without its suffixes
    if (split.stem() == nullptr) return name;
    // Still carries its suffixes, so that an unknown name goes back as it came.
    const char *original = name;
    name = split.stem();
    if (is_locale_name(name)) {
        const Encoding *e = locale_encoding();
        return e ? e->names[0] : original;
    }
    if (same_name(name, "wchar_t")) return kWcharCodec.name;
    const Encoding *e = find_encoding(name);
    return e ? e->names[0] : original;
}
