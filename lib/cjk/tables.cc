// The generated East Asian tables (tools/gen_cjk.py).
#include "charsets.h"
#include "mbcs.h"

#include "../generated/cjk_tables.inc"
