/*
 * Owns the parameter arrays of a mixture table, four floats per component in each, zeroed at first
 * and freed together.
 */
#include <cstring>

#include "engutil/segmentation/GMM.h"
#include "engutil/segmentation/SegmentationSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

GMMTable::GMMTable(int componentCount) : m_nComponentCount(componentCount) {
  const uint64_t bytes = sizeof(float) * 4 * static_cast<uint64_t>(componentCount > 0 ? componentCount : 1);
  float** arrays = Arrays();
  try {
    for (int a = 0; a < kArrayCount; ++a) {
      arrays[a] = static_cast<float*>(SegmentationMalloc(bytes));
      std::memset(arrays[a], 0, bytes);
    }
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the arrays taken so far are
    // freed here.
    Release();
    throw;
  }
}

GMMTable::~GMMTable() { Release(); }

void GMMTable::Release() {
  float** arrays = Arrays();
  for (int a = 0; a < kArrayCount; ++a) {
    SegmentationFree(arrays[a]);
    arrays[a] = nullptr;
  }
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
