// The fused pair loops of the single-byte decoders with every encoder.
#include "table.h"

kestrel::detail::KernelTable kestrel::detail::sbcs_kernels() { return table_of<SbcsDecoders>(); }
