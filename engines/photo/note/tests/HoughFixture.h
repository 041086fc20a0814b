// Pictures for the corner detector's tests, and the edge-structure phase of
// a run without the rest.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "photo/note/HoughCornerDetector.h"

struct BgraPicture {
  BgraPicture(int w, int h) : width(w), height(h), stride(w * 4), bytes(size_t(w) * size_t(h) * 4, 255) {}
  uint8_t* at(int x, int y) { return bytes.data() + size_t(y) * size_t(stride) + size_t(x) * 4; }
  void Grey(int x, int y, uint8_t v) {
    uint8_t* p = at(x, y);
    p[0] = p[1] = p[2] = v;
  }
  // Every pixel grey at `level`(x, y).
  void Paint(const std::function<uint8_t(int, int)>& level) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) Grey(x, y, level(x, y));
  }
  int width, height, stride;
  std::vector<uint8_t> bytes;
};

// Steps 1 to 3 of a run: buffers, structure, Hough input and orientation.
inline void BuildStructure(photo::HoughCornerDetector& d, const BgraPicture& picture) {
  d.nWidth = picture.width;
  d.nHeight = picture.height;
  d.nInputStride = picture.stride;
  d.nPlaneStride = (picture.width + 15) & ~15;
  d.InitializeBuffer(picture.bytes.data(), picture.width, picture.height, picture.stride);
  d.GetStructureAndHoughInput(d.pPlaneBlue.get(), d.pPlaneGreen.get(), d.pPlaneRed.get(), d.pStructure.get(),
                              d.pHoughInput.get(), d.pOrientation.get(), picture.width, picture.height,
                              d.nPlaneStride);
}

// Steps 1 to 7: everything the quadrangle search reads.
inline void BuildLines(photo::HoughCornerDetector& d, const BgraPicture& picture) {
  BuildStructure(d, picture);
  d.HoughTransform(d.pHoughInput.get(), d.pOrientation.get(), picture.width, picture.height, d.nPlaneStride, d.lines);
  photo::HoughCornerDetector::AddImageBoundary(d.lines, picture.width, picture.height);
  d.PrepareLineStructure(d.lines);
  d.CalculateLineColor(d.lines);
}

inline uint8_t PlaneAt(const photo::ManagerBlock<uint8_t>& plane, const photo::HoughCornerDetector& d, int x, int y) {
  return plane[size_t(y) * size_t(d.nPlaneStride) + size_t(x)];
}
