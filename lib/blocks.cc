// Whether the processor runs the block functions.
#include "blocks.h"

#include <atomic>

#include "cpu_level.h"

namespace kestrel {

namespace {
std::atomic<int> known{0};
}  // namespace

BlockLevel block_level() { return cpu::level(known); }

bool blocks_usable() { return block_level() == BlockLevel::kAvx512; }

}  // namespace kestrel
