/*
 * Turns a byte mask into horizontal runs and back, and tests a point against such runs. Buffer row
 * 0 and column 0 stand for the region's top left corner, so run coordinates are shifted by its
 * left and top. Runs are made row by row, left to right, and the hit test's search relies on that
 * row order.
 */
#include "imaging/common/SelectionRuns.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "imaging/common/RetouchAssert.h"

namespace {

struct Region {
  int64_t left, top, w, h;
};

// Only a rectangle with both sides zero means the whole mask; with one side zero the region stays
// empty.
Region RegionOf(const tagBufferData& mask) {
  const RECT& r = mask.rectROI;
  if (r.right - r.left == 0 && r.bottom - r.top == 0) return {0, 0, mask.nWidth, mask.nHeight};
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

}  // namespace

HRESULT MaskToPoint(const tagBufferData& mask, std::vector<tagSelectionLine>& lines) {
  _ChkPtrRtn_(mask.pBuffer);
  lines.clear();
  const Region g = RegionOf(mask);
  if (g.w <= 0 || g.h <= 0) return S_OK;
  for (int64_t r = 0; r < g.h; ++r) {
    const BYTE* row = mask.pBuffer + r * mask.nStride;
    int64_t c = 0;
    while (c < g.w) {
      while (c < g.w && row[c] == 0) ++c;
      if (c == g.w) break;
      const int64_t c0 = c;
      while (c < g.w && row[c] != 0) ++c;
      tagSelectionLine run;
      // With left 10, nonzero bytes in columns 3 to 5 give nX 13 and nLength 3.
      run.nX = short(c0 + g.left);
      run.nY = short(r + g.top);
      run.nLength = short(c - c0);
      lines.push_back(run);
    }
  }
  return S_OK;
}

HRESULT PointToMask(const std::vector<tagSelectionLine>& lines, tagBufferData& mask, bool bInverse) {
  _ChkPtrRtn_(mask.pBuffer);
  const Region g = RegionOf(mask);
  const BYTE selected = bInverse ? 0 : 255;
  // An empty region has no bytes to clear (a negative width would be read as
  // a huge count), but its runs are still walked: a negative one fails.
  if (g.w > 0)
    for (int64_t r = 0; r < g.h; ++r)
      std::memset(mask.pBuffer + r * mask.nStride, bInverse ? 255 : 0, size_t(g.w));
  for (const tagSelectionLine& run : lines) {
    // This end mark has to be tested before the negative check, which would otherwise fail the
    // call.
    if (run.nX == -1 && run.nY == -1 && run.nLength == -1) break;
    // Failing here leaves the mask already cleared and the earlier runs drawn.
    if (run.nX < 0 || run.nY < 0) return E_FAIL;
    if (run.nY < g.top || run.nY >= g.top + g.h) continue;
    // Clipped to the region: with left 10 and width 20, a run at 5 of length 8 becomes 10 to 13,
    // three bytes from column 0.
    const int64_t start = std::max<int64_t>(run.nX, g.left);
    const int64_t end = std::min<int64_t>(int64_t(run.nX) + run.nLength, g.left + g.w);
    if (end <= start) continue;
    std::memset(mask.pBuffer + (run.nY - g.top) * mask.nStride + (start - g.left), selected,
                size_t(end - start));
  }
  return S_OK;
}

HRESULT MaskHitTest(const std::vector<tagSelectionLine>& lines, int x, int y, bool& bHit) {
  // bHit is left untouched in this case.
  if (lines.empty()) return E_FAIL;
  bHit = false;
  // The first run of row y, found by halving on nY.
  auto first = std::lower_bound(lines.begin(), lines.end(), y,
                                [](const tagSelectionLine& l, int row) { return l.nY < row; });
  for (auto it = first; it != lines.end() && it->nY == y; ++it)
    if (it->nX <= x && x < int(it->nX) + it->nLength) {
      bHit = true;
      break;
    }
  return S_OK;
}
