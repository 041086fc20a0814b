// Splits a clone mask into its connected parts and traces each part's
// contours: one per background area it touches (its outline and its holes).
//
// The operations are written over the point and region records, so that
// another tool's records take the same rules: a point has x and y, a region
// record is reached through RegionFields (the clone's field names unless a
// record specialises it). The clone's records are the default form; another
// form includes ConnectedRegionExplorerImpl.h and instantiates the labelling
// for its record.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engutil/clone/CloneShared.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace explorer_detail {

// Clockwise from up-left, y growing downward.
inline constexpr int kDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
inline constexpr int kDy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};

inline bool TouchesArea(const uint8_t* areaMap, ptrdiff_t at, int32_t step, int32_t areaLabel) {
  for (int d = 0; d < 8; ++d)
    if (areaMap[at + ptrdiff_t(kDy[d]) * step + kDx[d]] == areaLabel) return true;
  return false;
}

// Pixels of `value` at or after (sx, sy) in raster order: a closed walk
// takes each in at most one state per search direction.
inline int64_t CountFrom(const uint8_t* map, int32_t value, int32_t sx, int32_t sy, int32_t width, int32_t height,
                         int32_t step) {
  int64_t count = 0;
  for (int32_t y = sy; y < height; ++y) {
    const uint8_t* row = map + ptrdiff_t(y) * step;
    for (int32_t x = y == sy ? sx : 0; x < width; ++x) count += row[x] == value;
  }
  return count;
}

}  // namespace explorer_detail

// A region record's label, bounding box, first pixel and contours.
template <class Region>
struct RegionFields {
  static auto& Label(Region& r) { return r.nLabel; }
  static auto& Bound(Region& r) { return r.rcBound; }
  static auto& Start(Region& r) { return r.ptStart; }
  static auto& Contours(Region& r) { return r.vContours; }
};

class ConnectedRegionExplorer {
 public:
  // At most this many parts get a label; later parts keep 255.
  static constexpr int32_t kMaxLabel = 254;

  // Another thread may set it at any time; FindConnectedRegion reads it
  // before each background area it traces and stops there, the parts keeping
  // the contours found so far.
  void SetCancelState(bool state) { m_bCancelState.store(state, std::memory_order_relaxed); }
  bool GetCancelState() const { return m_bCancelState.load(std::memory_order_relaxed); }

  // Replaces the list by the connected sets of 255 pixels, labelling them
  // 1, 2, ... in place in raster order of their first pixel. True when the
  // list is not empty.
  template <class Region>
  bool FindConnectedComponent(std::vector<Region>& regions, uint8_t* image, bool fourConnected, int32_t width,
                              int32_t height, int32_t step);
  // The mask holds only 0 and 255; afterwards its inside pixels hold their
  // part's label. Inner contours run on the parts' own edge pixels, the
  // others on the background pixels around them. A contour whose walk does
  // not close empties the list: the mask is refused; so do working planes
  // or an erosion or dilation whose buffers cannot be had.
  template <class Region>
  void FindConnectedRegion(std::vector<Region>& regions, uint8_t* mask, int32_t width, int32_t height,
                           int32_t step, bool innerContour = false);

  // The first pixel in raster order whose ring value exceeds `threshold`
  // and that has an eight-neighbour of background label `areaLabel`; the
  // threshold then becomes its ring value. Both maps are addressed at the
  // first pixel of the traced area and have a readable one-pixel frame.
  template <class Point>
  static bool FindStartPointRestrictByUnmask(Point& start, const uint8_t* ringMap, const uint8_t* areaMap,
                                             int32_t& threshold, int32_t areaLabel, int32_t width, int32_t height,
                                             int32_t step) {
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        const ptrdiff_t at = ptrdiff_t(y) * step + x;
        if (ringMap[at] > threshold && explorer_detail::TouchesArea(areaMap, at, step, areaLabel)) {
          start.x = decltype(start.x)(x);
          start.y = decltype(start.y)(y);
          threshold = ringMap[at];
          return true;
        }
      }
    return false;
  }

  // Traces, from that start, the closed chain of pixels of the start's ring
  // value touching the area. False when there is no start (`threshold`
  // unchanged), and also, with `threshold` raised and `contour` empty, when
  // the walk does not close within eight steps per pixel of that value:
  // maps that are not a traceable mask.
  template <class Point>
  static bool FindContourRestrictByUnmask(std::vector<Point>& contour, const uint8_t* ringMap, const uint8_t* areaMap,
                                          int32_t& threshold, int32_t areaLabel, int32_t width, int32_t height,
                                          int32_t step) {
    using namespace explorer_detail;
    Point start{};
    if (!FindStartPointRestrictByUnmask(start, ringMap, areaMap, threshold, areaLabel, width, height, step))
      return false;
    const int64_t maxSteps = CountFrom(ringMap, threshold, start.x, start.y, width, height, step) * 8;
    return Walk(contour, start, maxSteps, [&](int32_t& x, int32_t& y, int& d) {
      for (int tries = 0; tries < 8; ++tries) {
        const int32_t nx = x + kDx[d], ny = y + kDy[d];
        const ptrdiff_t at = ptrdiff_t(ny) * step + nx;
        if (ringMap[at] == threshold && TouchesArea(areaMap, at, step, areaLabel)) {
          x = nx;
          y = ny;
          d = (d + 7) & 6;
          return;
        }
        d = (d + 1) & 7;
      }
    });
  }

  // The first pixel in raster order equal to `value`.
  template <class Point>
  static bool FindStartPoint(Point& start, const uint8_t* image, int32_t value, int32_t width, int32_t height,
                             int32_t step) {
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        if (image[ptrdiff_t(y) * step + x] == value) {
          start.x = decltype(start.x)(x);
          start.y = decltype(start.y)(y);
          return true;
        }
    return false;
  }

  // Traces the pixels of `value` from the first one on an image without a
  // frame: directions that would leave it are turned along its border
  // instead of being read. False when no pixel has the value, and (the
  // contour empty) when the walk does not close within eight steps per
  // pixel of the value.
  template <class Point>
  static bool FindContour(std::vector<Point>& contour, const uint8_t* image, int32_t value, int32_t width,
                          int32_t height, int32_t step) {
    using namespace explorer_detail;
    Point start{};
    if (!FindStartPoint(start, image, value, width, height, step)) return false;
    const int64_t maxSteps = CountFrom(image, value, start.x, start.y, width, height, step) * 8;
    return Walk(contour, start, maxSteps, [&](int32_t& x, int32_t& y, int& d) {
      for (int tries = 0; tries < 8; ++tries) {
        if (x == 0 && (d == 6 || d == 7 || d == 0)) {
          d = 1;
          if (++tries >= 8) return;
        }
        if (x == width - 1 && (d == 2 || d == 3 || d == 4)) {
          d = 5;
        } else if (y == 0 && (d == 0 || d == 1 || d == 2)) {
          d = 3;
        } else if (y == height - 1 && (d == 4 || d == 5 || d == 6)) {
          d = 7;
        } else {
          const int32_t nx = x + kDx[d], ny = y + kDy[d];
          if (image[ptrdiff_t(ny) * step + nx] == value) {
            x = nx;
            y = ny;
            d = (d + 7) & 6;
            return;
          }
          d = (d + 1) & 7;
        }
      }
    });
  }

 private:
  // The walk both tracers share: from the start with direction 3, each step
  // records the pixel and lets `move` look for the next one (x, y and the
  // direction in and out); it ends back at the start, or gives up, the
  // contour empty, after `maxSteps` points.
  template <class Point, class Move>
  static bool Walk(std::vector<Point>& contour, const Point& start, int64_t maxSteps, Move move) {
    contour.clear();
    int32_t x = start.x, y = start.y;
    int d = 3;
    do {
      if (int64_t(contour.size()) >= maxSteps) {
        contour.clear();
        return false;
      }
      Point p{};
      p.x = decltype(p.x)(x);
      p.y = decltype(p.y)(y);
      contour.push_back(p);
      move(x, y, d);
    } while (x != start.x || y != start.y);
    return true;
  }

  std::atomic<bool> m_bCancelState{false};
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
