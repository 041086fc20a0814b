// A visited map laid over the level: its cell (0, 0) sits at a level
// position chosen by the search (the map covers the square a search may
// reach around it). Positions the map does not cover count as visited and
// are never marked, so a search that wanders past the map skips them.
#pragma once

#include <cstdint>

#include "photo/fill/VisitedHandler.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace refinement {

struct VisitedWindow {
  VisitedHandler* map;
  int32_t ox, oy;

  bool Covers(int32_t x, int32_t y) const {
    const int32_t u = x - ox, v = y - oy;
    return u >= 0 && v >= 0 && u < map->m_nWidth && v < map->m_nHeight;
  }
  bool Visited(int32_t x, int32_t y) const { return !Covers(x, y) || map->IsVisited(x - ox, y - oy); }
  void Mark(int32_t x, int32_t y) {
    if (Covers(x, y)) map->SetVisited(x - ox, y - oy);
  }
};

}  // namespace refinement
}  // namespace VX_PHOTO_NS
}  // namespace photo
