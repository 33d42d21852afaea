// The fused pair loops of the UTF-16 and UTF-32 decoders with every encoder.
#include "table.h"

kestrel::detail::KernelTable kestrel::detail::utf16_32_kernels() { return table_of<Utf16And32Decoders>(); }
