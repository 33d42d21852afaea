// The ISO 2022 family: the stateful East Asian encodings that switch between
// coded character sets by escape sequences and shifts (ISO-2022-JP and its
// relatives, ISO-2022-KR, ISO-2022-CN, ISO-2022-CN-EXT, ISO-2022-CN-CNS) and HZ.
#ifndef KESTREL_ISO2022_ISO2022_H
#define KESTREL_ISO2022_ISO2022_H

#include "../codec.h"

namespace kestrel::iso2022 {

extern const Codec kIso2022Jp, kIso2022Jp1, kIso2022Jp2, kJis7, kJis8, kIso2022Jp3, kIso2022Jp2004, kIso2022JpExt;
extern const Codec kIso2022Kr;
extern const Codec kIso2022Cn, kIso2022CnExt, kIso2022CnCns;
extern const Codec kHz;

}  // namespace kestrel::iso2022

#endif  // KESTREL_ISO2022_ISO2022_H
