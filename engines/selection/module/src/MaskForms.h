// Conversions between 1-byte masks and the forms scripts keep: runs, a
// convex contour, a bounding rectangle. A byte is set when it is non-zero.
// Each function works on the mask's region (SelectData.h); coordinates are
// image coordinates.
#pragma once

#include <vector>

#include "SelectData.h"

namespace selkit {

typedef std::vector<tagSelectionLine> SelectionLineList;
typedef std::vector<SelectionPoint> SelectionPointList;

// Replaces `lines` with the mask's runs, row by row (a run never continues
// into the next row). E_POINTER without pixels; E_INVALIDARG for a region
// reaching past the 16-bit coordinates (its runs would wrap).
HRESULT MaskToPoint(const tagSelectData& mask, SelectionLineList& lines);
// As MaskToPoint, and `contour` becomes the convex hull of the runs' end
// points (x, y) and (x + length, y).
HRESULT MaskToContour(const tagSelectData& mask, SelectionLineList& lines, SelectionPointList& contour);
// Clears the region to 0 (255 with bInvert) and draws the runs as 255 (0),
// each clipped to the region; a run on a row outside it is skipped. The
// list ends at (-1, -1, -1); a run with a negative x or y stops the drawing
// with E_FAIL, the rows drawn so far staying.
HRESULT PointToMask(const SelectionLineList& lines, const tagSelectData& mask, bool bInvert);

// The turn of O, A, B: each difference cut toward zero to a whole number
// before the products are taken.
double cross(const SelectionPoint& O, const SelectionPoint& A, const SelectionPoint& B);
// Andrew's monotone chain: sorted by x then y, points whose turn is <= 0
// removed (collinear ones too), the first point repeated at the end; one
// point gives itself, none an empty hull.
SelectionPointList convex_hull(SelectionPointList points);

class CSelectionTool {
 public:
  CSelectionTool() = default;
  virtual ~CSelectionTool() = default;

  // Fills the run list (and with bGetContour the contour list) from the
  // mask and reports both lengths; the contour count is 0 without it.
  HRESULT SelectionMaskToPoint(const tagSelectData& mask, int& nLineCount, int& nContourCount, bool bGetContour);
  // Copy the list out into an array of the reported length and empty it;
  // E_POINTER (printed) for a null array.
  HRESULT SelectionGetSelectionLinePoint(tagSelectionLine* pslPath);
  HRESULT SelectionGetContourPoint(SelectionPoint* pslPath);
  // PointToMask of the caller's nCount runs; E_POINTER (printed) for a null
  // array.
  HRESULT SelectionPointToMask(int nCount, const tagSelectionLine* pslPath, const tagSelectData& mask, bool bInvert);
  // Combines or warps masks into `output`, each addressed with its own
  // stride. Modes: 0 union and 1 intersection of mask2 with mask1 over the
  // output's size (E_INVALIDARG for an operand smaller than the output);
  // 2 lens warp of mask1 (a tagLensCorrectSetting then a 32-bit warp
  // style); 3 crop and rotation of mask1 (a tagCropRotateSetting; the
  // output must hold its size); 4 and 5 nothing; above 5 E_INVALIDARG.
  // A mask without pixels, or modes 2 to 5 without a setting: E_POINTER,
  // printed, before the mode is looked at.
  HRESULT SelectionMaskOperation(const tagSelectData& mask1, const tagSelectData& mask2, int nMode,
                                 const void* pSetting, const tagSelectData& output);

  // The rectangle of the pixels whose last byte is set, over the whole
  // mask; E_FAIL with nWidth and nHeight untouched when none is. fAngle is
  // not touched.
  HRESULT SelectionGetMaskROI(const tagSelectData& mask, tagROI& roi);

 private:
  SelectionLineList m_vecLines;
  SelectionPointList m_vecContour;
};

}  // namespace selkit
