// The fill's form of the connected-region explorer: the fill's point and
// region records, the cancel check before each traced background area, and
// buffers from the engine's pooled allocator (std::bad_alloc when one cannot
// be had, every working map released on the way out).
#pragma once

#include <cstdint>
#include <vector>

#include "engutil/clone/ConnectedRegionExplorer.h"
#include "photo/fill/FillRecords.h"
#include "photo/base/EngineSettings.h"
#include "platform/VxRect.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// One masked region: its label (1 to 254, written into the label map for
// its pixels), bounding box (right and bottom exclusive), first pixel in
// raster order, and one ring contour per unmasked area it touches, in the
// order of those areas' labels (the outside first).
struct FillRegion {
  int32_t label = 0;
  RECT bound{0, 0, 0, 0};
  FillPoint start{0, 0};
  std::vector<std::vector<FillPoint>> contours;
};

class FillRegionExplorer : private engutil::ConnectedRegionExplorer {
  using Base = engutil::ConnectedRegionExplorer;

 public:
  using Base::kMaxLabel;
  using Base::SetCancelState;
  using Base::GetCancelState;

  // `mask`: 255 masked, 0 known (rows `step` bytes apart). Afterwards each
  // labelled pixel holds its region's label; beyond 254 regions the rest
  // keep 255 and their rings are dropped. A cancel leaves the regions with
  // the contours found so far.
  void FindConnectedRegion(std::vector<FillRegion>& regions, uint8_t* mask, int32_t width, int32_t height,
                           int32_t step);
  bool FindConnectedComponent(std::vector<FillRegion>& regions, uint8_t* map, bool fourConnected, int32_t width,
                              int32_t height, int32_t step);

  static bool FindContour(std::vector<FillPoint>& contour, const uint8_t* map, int32_t value, int32_t width,
                          int32_t height, int32_t step) {
    return Base::FindContour(contour, map, value, width, height, step);
  }
  static bool FindContourRestrictByUnmask(std::vector<FillPoint>& contour, const uint8_t* ringMap,
                                          const uint8_t* unmaskMap, int32_t& lastLabel, int32_t component,
                                          int32_t width, int32_t height, int32_t step) {
    return Base::FindContourRestrictByUnmask(contour, ringMap, unmaskMap, lastLabel, component, width, height, step);
  }
  static bool FindStartPoint(FillPoint& point, const uint8_t* map, int32_t value, int32_t width, int32_t height,
                             int32_t step) {
    return Base::FindStartPoint(point, map, value, width, height, step);
  }
  static bool FindStartPointRestrictByUnmask(FillPoint& point, const uint8_t* ringMap, const uint8_t* unmaskMap,
                                             int32_t& lastLabel, int32_t component, int32_t width, int32_t height,
                                             int32_t step) {
    return Base::FindStartPointRestrictByUnmask(point, ringMap, unmaskMap, lastLabel, component, width, height,
                                                step);
  }

  // How many region labellings this explorer has run; an owner that keeps
  // an unchanged mask's regions runs none.
  int64_t GetLabellingCount() const { return m_nLabellings; }

 private:
  int64_t m_nLabellings = 0;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo

namespace engutil {
inline namespace VX_ENGUTIL_NS {

template <>
struct RegionFields<photo::FillRegion> {
  static auto& Label(photo::FillRegion& r) { return r.label; }
  static auto& Bound(photo::FillRegion& r) { return r.bound; }
  static auto& Start(photo::FillRegion& r) { return r.start; }
  static auto& Contours(photo::FillRegion& r) { return r.contours; }
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
