// The plane conversions and small buffers of the version-4 multi-scale
// denoiser, outside the class so that they can be checked on their own:
// an 8-bit plane into the 16-bit transform plane (times 16, padded by
// mirroring), the 16-bit result back to 8 bits with the two
// multiply-with-carry dithers, the float threshold lists, and the workers'
// row ranges.
#pragma once

#include <cstdint>

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// The dither of the 8-bit restore: two multiply-with-carry streams
// (multipliers 30903 and 18000), restarted at z = 2, w = 1 for every job on
// every worker. Each group of eight samples takes the next 32 bits, sample
// k of the group the four bits from bit 4 k (14, 6, 1, 15, 0, 5, 6, 4 for
// the first group).
struct RestoreDither {
  uint32_t z = 2;
  uint32_t w = 1;
  uint32_t Next() {
    z = 30903u * (z & 0xFFFFu) + (z >> 16);
    w = 18000u * (w & 0xFFFFu) + (w >> 16);
    return (z & 0xFFFFu) | ((w & 0xFFFFu) << 16);
  }
};

// rows x cols samples of src become value x 16 in dst; the columns up to
// paddedCols and then the rows up to paddedRows repeat the plane mirrored
// with its edge sample doubled, block after block (a 48-sample row padded
// to 128: 47 ... 0, then 0 ... 31). An empty source gives a zero plane.
void LoadPlaneTimes16(int16_t* dst, const uint8_t* src, int rows, int cols, int srcStride, int dstStride,
                      int paddedRows, int paddedCols);

// Rows firstRow .. firstRow + rowCount - 1: each sample (value + dither) >> 4
// within 0 ... 255, the dither restarting here and running on from row to
// row in groups of eight from column 0. Only the cols samples of each row
// are read and written; a short last group takes its dither all the same.
void RestorePlaneDithered(const int16_t* src, uint8_t* dst, int cols, int dstStride, int srcStride, int firstRow,
                          int rowCount);

// rows zero-filled rows of cols floats from the engine's memory manager;
// throws std::bad_alloc with whatever was made freed.
float** Allocate2dFloat(int rows, int cols);
// Frees each row and the array; a null array is ignored.
void Free2dFloat(float** array, int rows);

// The rows of worker t of n for the shrinkage jobs: q = rows / n and
// e = rows mod n; worker t < e takes q + 1 rows from t (q + 1), the others
// q rows from t q + e.
void SplitShrinkRows(int rows, int n, int t, int& start, int& count);
// The rows of worker t of n for the magnitude and restore jobs:
// round(t rows / n) to round((t + 1) rows / n) - 1, the quotients in single
// precision rounded to even.
void SplitRoundedRows(int rows, int n, int t, int& start, int& count);

}  // namespace VX_PHOTO_NS
}  // namespace photo
