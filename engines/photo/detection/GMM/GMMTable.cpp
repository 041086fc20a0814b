/*
 * Takes the table's parameter arrays zeroed from the memory manager, all or none, and gives them
 * back on destruction.
 */
#include <cstring>

#include "photo/detection/GMM/GMM.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

GMMTable::GMMTable(int componentCount) : m_nComponentCount(componentCount) {
  // Four floats per component, one per lane: 5 components take 80 bytes an array. A count below 1
  // still gets room for one.
  const uint64_t bytes = sizeof(float) * 4 * static_cast<uint64_t>(componentCount > 0 ? componentCount : 1);
  float** arrays = Arrays();
  try {
    for (int a = 0; a < kArrayCount; ++a) {
      arrays[a] = static_cast<float*>(engutil::g_memory_manager.AlignedMalloc(bytes, 32));
      std::memset(arrays[a], 0, bytes);
    }
  } catch (...) {
    // A constructor that throws gets no destructor call, so the arrays already taken are freed
    // here.
    Release();
    throw;
  }
}

GMMTable::~GMMTable() { Release(); }

void GMMTable::Release() {
  float** arrays = Arrays();
  for (int a = 0; a < kArrayCount; ++a) {
    engutil::g_memory_manager.AlignedFree(arrays[a]);
    arrays[a] = nullptr;
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
