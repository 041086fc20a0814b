// The polygon lasso: corners in click order, and the closed polygon they
// make filled into a 1-byte mask (255 inside and on the outline, 0 outside)
// by an outline and four directional sweeps from the border.
#pragma once

#include <vector>

#include "SelectData.h"

namespace selkit {

class CBasicLasso {
 public:
  CBasicLasso() = default;
  virtual ~CBasicLasso() = default;

  // Empties the corners; the mask's width and height bound later corners.
  // Always S_OK.
  HRESULT Initialize(const tagSelectData& mask);
  // Clamps x to 0 .. width - 1 and y to 0 .. height - 1 (raised first, then
  // lowered: with no bounds a corner lands at -1, outside any mask) and
  // appends the corner with flag 0.
  HRESULT AddPoint(int nX, int nY);
  HRESULT GetBoundaryLength(int& nLength);
  // x and y of every corner into plpPath (flags not written); E_POINTER
  // (printed) for a null array.
  HRESULT GetBoundary(tagLassoPoint* plpPath);
  HRESULT ClearSelection();
  // Empties the corners and the bounds.
  HRESULT Uninitialize();
  // Sets the segment's pixels to 255: for each column between the ends the
  // row on the line, for each row the column, in single precision as the
  // outlines were always drawn. Pixels outside nWidth × nHeight are skipped
  // (the float line may round one past an end). Equal ends draw nothing.
  // E_POINTER (printed) for a null buffer.
  static HRESULT m_fnLine(const tagLassoPoint& from, const tagLassoPoint& to, unsigned char* pImageLine, int nStride,
                          int nWidth, int nHeight);
  // Fills result.mask from the corners. None: E_FAIL, mask untouched. A
  // corner outside the mask: E_INVALIDARG, mask untouched, corners kept.
  // One: only its pixel set, the corner kept. More: the polygon, the
  // corners consumed; E_OUTOFMEMORY (mask untouched) without the outline's
  // memory. Pockets the four straight sweeps cannot reach from the border
  // (the inner arm of a spiral) stay selected.
  HRESULT EndSelection(tagSelectResult& result);

 private:
  std::vector<tagLassoPoint> m_vecPoints;
  tagSelectData m_bufferData;
};

}  // namespace selkit
