// Small 8-bit pictures for the smart lasso's search tests, and a boundary
// search allocated with one of them.
#pragma once

#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "engutil/image/QvImage.h"
#include "selection/lasso/BoundarySearch.h"

namespace lassotest {

using engutil::QvImage;
using engutil::QvImagePtr;
using engutil::QvSize;

inline QvImagePtr MakeImage(int w, int h, int channels, uint8_t fill = 128) {
  QvImagePtr image(engutil::qvCreateImage(QvSize{w, h}, 8, channels));
  std::memset(image->imageData, fill, size_t(image->rowStride) * h);
  return image;
}

inline uint8_t* Pixel(const QvImage* image, int x, int y) {
  return image->imageData + int64_t(y) * image->rowStride + int64_t(x) * image->channels;
}

// A BGR picture of random colours.
inline QvImagePtr RandomImage(int w, int h, unsigned seed) {
  QvImagePtr image = MakeImage(w, h, 3);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 3 * w; ++x) image->imageData[int64_t(y) * image->rowStride + x] = uint8_t(rng());
  return image;
}

// A search over the picture's colours with an empty history.
struct Fixture {
  kelto::BoundarySearch search;
  kelto::PathHistory history;
  QvImagePtr image;

  explicit Fixture(QvImagePtr picture) : image(std::move(picture)) { search.Allocate(image.get(), false); }
  void Cost(const engutil::QvRect& r) {
    search.AllocateCostMap(r);
    search.ComputeCostMap(history);
  }
  // Byte k of every cost-map pixel.
  std::vector<uint8_t> Bytes(int k) const {
    std::vector<uint8_t> out;
    const engutil::QvRect& rc = search.m_rcCost;
    for (int y = rc.y; y < rc.y + rc.height; ++y)
      for (int x = rc.x; x < rc.x + rc.width; ++x) out.push_back(search.CostAt(x, y)[k]);
    return out;
  }
  int Trace(std::vector<engutil::QvPoint>& path, const engutil::QvPoint& start, const engutil::QvPoint& end,
            const engutil::QvRect& rect, const kelto::BitArray* mask = nullptr, int maskWidth = 0) {
    return search.ComputeBoundary(path, start, end, rect, history, mask, maskWidth);
  }
};

}  // namespace lassotest
