// Which block functions run (level.h).
#include "level.h"

#include <atomic>

namespace kestrel {

namespace {
std::atomic<int> known{0};
}  // namespace

BlockLevel block_level() { return cpu::level(known); }

}  // namespace kestrel
