// The candidate positions a local search has tried inside its square window
// (side 2 r + 1 for a radius r; the caller maps offsets into it), forgotten
// between searches in constant time: a cell counts as visited when it holds
// the current stamp, and each search takes the next stamp down. Stamps run
// from 0xFFFF to 1; 0 is never one, so a zeroed cell is never visited, and
// the cells are zeroed once every 65535 searches. Each worker owns its own
// handler; nothing locks.
#pragma once

#include <cstdint>

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class VisitedHandler {
 public:
  VisitedHandler() = default;
  ~VisitedHandler();
  VisitedHandler(const VisitedHandler&) = delete;
  VisitedHandler& operator=(const VisitedHandler&) = delete;

  // width x height cells from the memory manager, all 0; the stamp stays.
  // The old cells go first: std::bad_alloc when the new ones cannot be had,
  // the handler then holding the new size and no cells.
  void Initialize(int32_t width, int32_t height);
  // Starts a new search.
  void Clean();
  // 0 <= x < width, 0 <= y < height.
  bool IsVisited(int32_t x, int32_t y) const { return m_pStamp[Cell(x, y)] == m_nStamp; }
  void SetVisited(int32_t x, int32_t y) { m_pStamp[Cell(x, y)] = m_nStamp; }

  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  uint16_t* m_pStamp = nullptr;
  uint16_t m_nStamp = 0xFFFF;

 private:
  int64_t Cell(int32_t x, int32_t y) const { return int64_t(y) * m_nWidth + x; }
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
