// The release of the level tables of a run.
#include "photo/fill/MultiScaleRefinement.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
// Frees the per-level tables of a run, first the buffers a table points to and then the table
// itself, and nulls the pointers so that a repeated call finds nothing to free.
inline namespace VX_PHOTO_NS {

// `levels` must not exceed the entries a table holds, since each entry below it is read.
void MultiScaleRefinement::UninitializeHierarchicalBuffers(int32_t levels) {
  auto release = [levels](auto**& table) {
    if (!table) return;
    for (int32_t i = 0; i < levels; ++i) {
      engutil::AlignedFreeByManager(table[i]);
      table[i] = nullptr;
    }
    engutil::AlignedFreeByManager(table);
    table = nullptr;
  };
  release(m_ppLevelImage[0]);
  release(m_ppLevelImage[1]);
  release(m_ppLevelImage[2]);
  release(m_ppLevelHoleMask);
  release(m_ppLevelFillMask);
  release(m_ppLevelExcludedSource);
  release(m_ppLevelMVX);
  release(m_ppLevelMVY);
  if (m_pLevelFilled) {
    engutil::AlignedFreeByManager(m_pLevelFilled);
    m_pLevelFilled = nullptr;
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
