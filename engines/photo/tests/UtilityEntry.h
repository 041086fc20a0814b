// What the utility variants test reads from each photo engine's copy of the
// utility library; the entry files compile UtilityEntry.inc once for each.
#pragma once

#include <cstdint>

struct UtilityForm {
  int logLength;               // tq_dprintf("%s", text) of that copy
  uint32_t unseeded[2];        // a new RandomGenerator's first two numbers
  uint32_t seeded;             // its first number after seed 1
  int32_t defaultPoolThreads;  // a pool started with (0, 0)
  int32_t suggestedThreads;    // that engine's engutil::CpuCount, probed again
};

namespace utility_entry {
namespace ambrel6 {
UtilityForm Read(const char* text);
}
namespace ambrel5 {
UtilityForm Read(const char* text);
}
namespace ambrel4 {
UtilityForm Read(const char* text);
}
}  // namespace utility_entry
