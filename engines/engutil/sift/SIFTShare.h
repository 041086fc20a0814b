// The pieces the scale-space feature extractors share (the photo engine's
// frame aligner, the panorama, face-swap and face-recognition engines): the
// normalised 7 x 7 Gaussian kernels of their levels, the central-difference
// gradient map of one level, the geometry of the 4 x 4 descriptor cells
// over a 16 x 16 sample patch, and the one-line rules they state alike (a
// point turned, the three rows about a sample, a keypoint's grid cell, the
// map's corner reads). Every extractor takes them unchanged; the
// face-swap engine's extractor is the reference for the parts a given
// extractor does not read (the window table, the interpolated gradient).
//
// Descriptor cells. The patch's samples are numbered (a, b), a the first
// index (along the point's orientation), b the second (across it), both
// 0 ... 15. Cell k has p = k >> 2 and q = k & 3; it covers a in
// [max(0, 4p - 2), min(16, 4p + 6)) and b in [max(0, 4q - 2), min(16, 4q + 6)),
// so neighbouring cells overlap by two samples on each inner side, and
// weighs sample (a, b) by (1 - |4p + 1.5 - a| / 4)(1 - |4q + 1.5 - b| / 4).
// A cell's record names its second-index range first.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engutil/image/QvImage.h"
#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// `count` kernels of 49 floats, row-major. Kernel i has
// sigma_i = sigma0 x step^i (repeated float multiplication); entry (r, c) is
// exp(-((r - 3)^2 + (c - 3)^2) / (2 sigma_i^2)) / (2 pi sigma_i^2), and the
// 49 entries are then divided by their sum, so that each kernel sums to 1.
class GaussianTableGenerator {
 public:
  static constexpr int32_t kSize = 7;
  static constexpr int32_t kEntries = kSize * kSize;

  // std::bad_alloc when the kernels cannot be had. A count below 0 makes
  // none.
  GaussianTableGenerator(int32_t count, float sigma0, float step);
  ~GaussianTableGenerator() = default;
  GaussianTableGenerator(const GaussianTableGenerator&) = delete;
  GaussianTableGenerator& operator=(const GaussianTableGenerator&) = delete;

  // Kernel i (owned by the generator); null outside 0 ... count - 1.
  const float* GetTable(int32_t i) const;
  int32_t GetTableCount() const { return m_nTableCount; }

  int32_t m_nTableCount;
  float m_fBaseSigma;
  float m_fSigmaStep;
  std::vector<std::array<float, kEntries>> m_ppfTables;
};

// The (dx, dy) pairs of one float image's central differences, row-major
// with the current width as the row stride. The map of a w x h image is
// (w - 1) x (h - 1) entries. The storage is replaced, zero-filled, only
// when a map needs more entries than it was allocated for; a smaller map
// reuses it as it is.
class GradientMap2D {
 public:
  GradientMap2D() = default;
  ~GradientMap2D() = default;
  GradientMap2D(const GradientMap2D&) = delete;
  GradientMap2D& operator=(const GradientMap2D&) = delete;

  // Makes the map width x height (negative sizes count as 0): new zeroed
  // storage when width x height exceeds the allocated area, else the old
  // storage as it is. std::bad_alloc when new storage cannot be had (the
  // map then keeps its old size and storage).
  void SetSize(int32_t width, int32_t height);
  // Frees the storage; the map is then empty (0 x 0, nothing allocated).
  void Release();

  // The pair at (x, y): [0] dx, [1] dy. No bounds check.
  float* Entry(int32_t x, int32_t y) { return m_pGradient.get() + 2 * (int64_t(y) * m_nWidth + x); }
  const float* Entry(int32_t x, int32_t y) const {
    return m_pGradient.get() + 2 * (int64_t(y) * m_nWidth + x);
  }

  // The gradient interpolated at (x, y) in map coordinates, entry centres
  // at half-integer positions: magnitude and orientation (radians in
  // [0, 2 pi), 0 for a zero gradient). Both stay 0 for an empty map and
  // within 3.5 of the map's border (x < 3.5, x > width - 3.5, likewise y).
  void GetGradientMagnitudeAndOrientation(float x, float y, float& magnitude, float& orientation) const;
  // One component (dx when useX, else dy) of the entries at (p1.x, p1.y),
  // (p1.x, p2.y), (p2.x, p1.y) and (p2.x, p2.y), into a, b, c, d. No bounds
  // check.
  void GetGradientValue(const QvPoint& p1, const QvPoint& p2, float& a, float& b, float& c, float& d,
                        bool useX) const {
    const int32_t k = useX ? 0 : 1;
    a = Entry(p1.x, p1.y)[k];
    b = Entry(p1.x, p2.y)[k];
    c = Entry(p2.x, p1.y)[k];
    d = Entry(p2.x, p2.y)[k];
  }

  std::unique_ptr<float[]> m_pGradient;  // 2 floats an entry
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nAllocWidth = 0;
  int32_t m_nAllocHeight = 0;
};

// One descriptor cell: half-open index ranges and the weight of each
// sample of the box, first index as row.
struct SIFTLocalBlock {
  int32_t nSecondBegin = 0;
  int32_t nSecondEnd = 0;
  int32_t nFirstBegin = 0;
  int32_t nFirstEnd = 0;
  std::unique_ptr<float[]> pfWeights;

  float Weight(int32_t a, int32_t b) const {
    return pfWeights[size_t(a - nFirstBegin) * size_t(nSecondEnd - nSecondBegin) + size_t(b - nSecondBegin)];
  }
};

class SIFTLocalBlockStructure {
 public:
  static constexpr int32_t kPatch = 16;
  static constexpr int32_t kCells = 16;

  SIFTLocalBlockStructure() = default;
  ~SIFTLocalBlockStructure() = default;
  SIFTLocalBlockStructure(const SIFTLocalBlockStructure&) = delete;
  SIFTLocalBlockStructure& operator=(const SIFTLocalBlockStructure&) = delete;

  // (Re)builds the 16 cells, releasing earlier weight tables, and the
  // window table m_fWindow[a][b] = exp(-((a - 7.5)^2 + (b - 7.5)^2) / 128)
  // (sigma 8 about the patch centre), which no descriptor applies.
  // std::bad_alloc when a table cannot be had.
  void SetupBlockStructure();

  SIFTLocalBlock m_Blocks[kCells];
  float m_fWindow[kPatch][kPatch] = {};
};

// (x, y) turned by `angle` radians about the origin.
inline void RotateByAngle(float x, float y, float angle, float& rx, float& ry) {
  const float c = std::cos(angle), s = std::sin(angle);
  rx = x * c - y * s;
  ry = x * s + y * c;
}

// The three rows p, p + step, p + 2 step of a float plane (step in bytes).
inline void RetrieveNeighboringData(const float* p, int32_t step, const float* rows[3]) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(p);
  rows[0] = p;
  rows[1] = reinterpret_cast<const float*>(bytes + int64_t(step));
  rows[2] = reinterpret_cast<const float*>(bytes + 2 * int64_t(step));
}

// The 3 x 3 grid cell of full-resolution pixel (x, y) in a width x height
// octave image of factor `scale`: cells floor(scale width / 3) + 1 wide and
// floor(scale height / 3) + 1 high.
inline void PixelPositionToBlockIndex(int x, int y, int scale, int width, int height, int* column, int* row) {
  *column = int(int64_t(x) / (int64_t(width) * scale / 3 + 1));
  *row = int(int64_t(y) / (int64_t(height) * scale / 3 + 1));
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
