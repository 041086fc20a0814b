// The machine's physical memory, the bound every size a caller chooses is
// held to before anything is allocated: a working set beyond it cannot be
// had, so it is refused rather than asked for (the engines'
// engutil::WorkingSetFits, the buffers' blocks).
#pragma once

#include <unistd.h>

#include <cstdint>

namespace vxsys {

// In bytes; the largest 64-bit value when the system does not say.
inline uint64_t MachineMemoryBytes() noexcept {
  const long pages = sysconf(_SC_PHYS_PAGES), pageBytes = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageBytes <= 0) return UINT64_MAX;
  return uint64_t(pages) * uint64_t(pageBytes);
}

}  // namespace vxsys
