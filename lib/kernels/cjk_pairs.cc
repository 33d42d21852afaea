// The fused pair loops of the East Asian decoders with every encoder.
#include "table.h"

kestrel::detail::KernelTable kestrel::detail::cjk_kernels() { return table_of<CjkDecoders>(); }
