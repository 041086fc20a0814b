// The blending weights of the glow step: for a pixel inside a square block
// of side 128 map units, the share of a disc of radius 128 centred on the
// pixel that falls into the block and into each of its eight neighbours.
// The table holds 192 x 192 cells (the block and half a block beyond, for
// an enlarged last block of a row or column), each of nine weights that add
// up to 1, counted once on a rasterised disc with a summed-area table.
//
// The table lives on the general heap, not in engutil::g_memory_manager: a map is
// made once and kept across engine calls, so a restore of the call that
// made it must not release it.
#pragma once

#include <cstdint>
#include <vector>

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

struct HDRPoint {
  int32_t x = 0;
  int32_t y = 0;
};

class NormalizedAreaMap {
 public:
  // Builds the table; std::bad_alloc when its memory cannot be had.
  NormalizedAreaMap();
  virtual ~NormalizedAreaMap();
  NormalizedAreaMap(const NormalizedAreaMap&) = delete;
  NormalizedAreaMap& operator=(const NormalizedAreaMap&) = delete;

  // Sets the pixels of a rasterised disc of `radius` around `center` to
  // `value`: rows cy -/+ y get columns cx - x .. cx + x - 1 of the midpoint
  // stepping. A disc that does not fit is clipped span by span (a clipped
  // span ends before the last column); rows outside the image are skipped.
  // A negative radius draws nothing.
  static void FillCircle(uint8_t* image, HDRPoint center, int32_t radius, uint8_t value, int32_t width,
                         int32_t height, int32_t stride);
  // The inclusive summed-area table of a byte image; both arrays `stride`
  // elements a row.
  static void ComputeSumImage(const uint8_t* image, int32_t* sums, int32_t width, int32_t height, int32_t stride);

  // Cell (row y, column x): nine weights at weights + y rowStride +
  // x columnStride; entry k belongs to the neighbour at block-row offset
  // k / 3 - 1 and block-column offset k % 3 - 1.
  const float* Cell(int32_t y, int32_t x) const { return weights + y * rowStride + x * columnStride; }

  int32_t radius = 128;
  int32_t mapSize = 192;
  int32_t rowStride = 2304;
  int32_t columnStride = 12;
  int32_t regionCount = 9;
  int32_t cellLength = 12;
  float* weights = nullptr;  // into weightTable

 private:
  std::vector<float> weightTable;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
