// The fused pair loops of the UTF-8 decoder with every encoder.
#include "table.h"

kestrel::detail::KernelTable kestrel::detail::utf8_kernels() { return table_of<Utf8Decoders>(); }
