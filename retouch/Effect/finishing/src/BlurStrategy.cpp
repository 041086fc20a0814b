/*
 * Computes a clipped box mean with running sums: column holds the sum of each column over the
 * current rows, and sum slides across those columns. The cost per pixel therefore does not grow
 * with the radius.
 */
#include "retouch/Effect/finishing/BlurStrategy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "retouch/common/RetouchAssert.h"

HRESULT CFastBlurStrategy::BlurAlpha(const unsigned char* pInput, unsigned char* pOutput, int nWidth, int nHeight,
                                     int nStride, int nRadius, signed char) {
  _ChkPtrRtn_(pInput);
  _ChkPtrRtn_(pOutput);
  if (nWidth <= 0 || nHeight <= 0 || nStride < nWidth || nRadius < 0) return E_INVALIDARG;
  const size_t stride = static_cast<size_t>(nStride);
  if (nRadius == 0) {
    std::memcpy(pOutput, pInput, stride * static_cast<size_t>(nHeight));
    return S_OK;
  }
  // The window never exceeds the smaller side, so every divisor is known.
  const int m = std::min(nWidth, nHeight);
  // The cap from the shorter side applies to both axes: a 10 x 40 plane with radius 7 uses r = 4,
  // a window of 9.
  const int r = m < 2 * nRadius + 1 ? (m - 1) / 2 : nRadius;
  std::vector<int32_t> column(static_cast<size_t>(nWidth), 0);
  const auto addRow = [&](int y, int sign) {
    const unsigned char* row = pInput + stride * static_cast<size_t>(y);
    for (int x = 0; x < nWidth; ++x) column[x] += sign * row[x];
  };
  for (int y = 0; y <= r && y < nHeight; ++y) addRow(y, 1);
  for (int y = 0; y < nHeight; ++y) {
    // Moves the column sums down one row. With r = 2, row 3 adds row 5 and drops row 0, leaving
    // rows 1 to 5.
    if (y > 0) {
      if (y + r < nHeight) addRow(y + r, 1);
      if (y - r - 1 >= 0) addRow(y - r - 1, -1);
    }
    const uint64_t h = static_cast<uint64_t>(std::min(nHeight - 1, y + r) - std::max(0, y - r) + 1);
    unsigned char* out = pOutput + stride * static_cast<size_t>(y);
    uint64_t sum = 0;
    for (int x = 0; x <= r && x < nWidth; ++x) sum += static_cast<uint64_t>(column[x]);
    for (int x = 0; x < nWidth; ++x) {
      if (x > 0) {
        if (x + r < nWidth) sum += static_cast<uint64_t>(column[x + r]);
        if (x - r - 1 >= 0) sum -= static_cast<uint64_t>(column[x - r - 1]);
      }
      const uint64_t w = static_cast<uint64_t>(std::min(nWidth - 1, x + r) - std::max(0, x - r) + 1);
      // Truncates; at a corner with r = 2 the divisor is 3 * 3 = 9.
      out[x] = static_cast<unsigned char>(sum / (w * h));
    }
  }
  return S_OK;
}
