// The families that the registry lists and searches.
#ifndef KESTREL_FAMILIES_H
#define KESTREL_FAMILIES_H

#include "codec.h"

namespace kestrel {

#define KESTREL_FAMILY(name) extern const Family name;
#include "families.def"
#undef KESTREL_FAMILY

// The "wchar_t" form; found by name only, not listed.
extern const Codec kWcharCodec;

}  // namespace kestrel

#endif  // KESTREL_FAMILIES_H
