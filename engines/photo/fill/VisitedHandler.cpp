#include "photo/fill/VisitedHandler.h"

#include <algorithm>
#include <cstring>

#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

VisitedHandler::~VisitedHandler() { engutil::g_memory_manager.AlignedFree(m_pStamp); }

void VisitedHandler::Initialize(int32_t width, int32_t height) {
  m_nWidth = width;
  m_nHeight = height;
  engutil::g_memory_manager.AlignedFree(m_pStamp);
  m_pStamp = nullptr;
  // A side below 0 holds no cells (its product with the other side names
  // no count of cells at all).
  const uint64_t cells = uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0));
  m_pStamp = static_cast<uint16_t*>(engutil::g_memory_manager.AlignedMalloc(cells * sizeof(uint16_t), 32));
  std::memset(m_pStamp, 0, cells * sizeof(uint16_t));
}

void VisitedHandler::Clean() {
  if (m_nStamp != 1) {
    --m_nStamp;
    return;
  }
  const uint64_t cells = uint64_t(std::max(m_nWidth, 0)) * uint64_t(std::max(m_nHeight, 0));
  // A handler never initialised has no cells to zero (memset through null).
  if (m_pStamp) std::memset(m_pStamp, 0, cells * sizeof(uint16_t));
  m_nStamp = 0xFFFF;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
