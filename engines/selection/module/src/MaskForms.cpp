/*
 * Converts masks to horizontal runs and back, and derives a convex outline and a bounding
 * rectangle from them. The free functions do the work on top of the shared run conversions and
 * turn memory exhaustion into error codes. The CSelectionTool methods add state: one call scans
 * the mask and keeps the runs and contour, and the getters then copy them out and empty them. The
 * last two functions describe an image buffer as a select record.
 */
#include "MaskForms.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "ModuleLog.h"
#include "imaging/common/SelectionRuns.h"

namespace selkit {

namespace {

// The same mask as the shared run conversions take it.
tagBufferData AsBufferData(const tagSelectData& mask) {
  // Only the description is copied. Both records point at the same pixels, so drawing through this
  // one changes the caller's mask.
  tagBufferData data;
  data.pBuffer = mask.pBuffer;
  data.nWidth = mask.nWidth;
  data.nHeight = mask.nHeight;
  data.nStride = mask.nStride;
  data.rectROI = {mask.nLeft, mask.nTop, mask.nRight, mask.nBottom};
  return data;
}

// Whether every pixel of the mask's region has 16-bit run coordinates.
bool FitsRunCoordinates(const tagSelectData& mask) {
  if (mask.WholeImage()) return mask.nWidth <= kMaxRunCoordinate && mask.nHeight <= kMaxRunCoordinate;
  return mask.nLeft >= 0 && mask.nTop >= 0 && mask.nRight <= kMaxRunCoordinate && mask.nBottom <= kMaxRunCoordinate;
}

}  // namespace

HRESULT MaskToPoint(const tagSelectData& mask, SelectionLineList& lines) {
  lines.clear();
  if (!mask.pBuffer) return E_POINTER;
  if (!FitsRunCoordinates(mask)) return E_INVALIDARG;
  try {
    // The leading :: picks the shared conversion; without it the name would be looked up in this
    // namespace first.
    return ::MaskToPoint(AsBufferData(mask), lines);
  } catch (const std::bad_alloc&) {
    lines.clear();
    return E_OUTOFMEMORY;
  }
}

HRESULT MaskToContour(const tagSelectData& mask, SelectionLineList& lines, SelectionPointList& contour) {
  contour.clear();
  const HRESULT hr = MaskToPoint(mask, lines);
  if (hr != S_OK) return hr;
  try {
    // Only each row's outermost ends can be corners of the hull: the other
    // ends of a row lie on the segment between those two, and the chain
    // drops every point that is not a strict corner. The hull is the same,
    // its sort far shorter.
    SelectionPointList ends;
    for (size_t i = 0; i < lines.size();) {
      size_t last = i;
      while (last + 1 < lines.size() && lines[last + 1].nY == lines[i].nY) ++last;
      // Relies on the runs coming row by row and from left to right. Runs (2, 5, 3) and (10, 5, 4)
      // share row 5 and give the points (2, 5) and (14, 5), the second being one past the last
      // pixel.
      ends.push_back({double(lines[i].nX), double(lines[i].nY)});
      ends.push_back({double(lines[last].nX) + lines[last].nLength, double(lines[i].nY)});
      i = last + 1;
    }
    contour = convex_hull(std::move(ends));
  } catch (const std::bad_alloc&) {
    contour.clear();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT PointToMask(const SelectionLineList& lines, const tagSelectData& mask, bool bInvert) {
  if (!mask.pBuffer) return E_POINTER;
  tagBufferData data = AsBufferData(mask);
  return ::PointToMask(lines, data, bInvert);
}

// Positive when O, A, B turn one way, negative for the other, and 0 when they lie on a line. For
// (0, 0), (3, 0), (3, 2) it is 3 * 2 - 0 * 3 = 6. Differences are cut to whole numbers first, so
// an offset of 0.9 counts as 0.
double cross(const SelectionPoint& O, const SelectionPoint& A, const SelectionPoint& B) {
  return std::trunc(A.x - O.x) * std::trunc(B.y - O.y) - std::trunc(A.y - O.y) * std::trunc(B.x - O.x);
}

// Builds one chain forwards over the sorted points and a second one backwards. With two or more
// points the outline is closed: the corners of a 3 x 2 rectangle at the origin come back as (0,
// 0), (3, 0), (3, 2), (0, 2), (0, 0). A single point comes back once.
SelectionPointList convex_hull(SelectionPointList P) {
  const size_t n = P.size();
  if (n == 0) return {};
  std::sort(P.begin(), P.end(), [](const SelectionPoint& a, const SelectionPoint& b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
  });
  // The chains add at most n and n - 1 entries, so 2 * n slots are enough.
  SelectionPointList H(2 * n);
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    while (k >= 2 && cross(H[k - 2], H[k - 1], P[i]) <= 0) --k;
    H[k++] = P[i];
  }
  // The bound t keeps the second chain from removing corners of the first. The walk starts at the
  // point before the last, which already ends the first chain.
  for (size_t i = n - 1, t = k + 1; i-- > 0;) {
    while (k >= t && cross(H[k - 2], H[k - 1], P[i]) <= 0) --k;
    H[k++] = P[i];
  }
  H.resize(k);
  return H;
}

// Starts the two-stage read: the counts returned here are the array sizes the caller must provide
// to the getters, which receive no capacity. Each scan discards whatever the previous one left
// unread.
HRESULT CSelectionTool::SelectionMaskToPoint(const tagSelectData& mask, int& nLineCount, int& nContourCount,
                                             bool bGetContour) {
  m_vecLines.clear();
  m_vecContour.clear();
  const HRESULT hr = bGetContour ? MaskToContour(mask, m_vecLines, m_vecContour) : MaskToPoint(mask, m_vecLines);
  nLineCount = static_cast<int>(m_vecLines.size());
  nContourCount = static_cast<int>(m_vecContour.size());
  return hr;
}

HRESULT CSelectionTool::SelectionGetSelectionLinePoint(tagSelectionLine* pslPath) {
  if (!pslPath) {
    PrintNullPointer("pslPath");
    return E_POINTER;
  }
  std::copy(m_vecLines.begin(), m_vecLines.end(), pslPath);
  // The runs can be fetched once per scan; a second call copies nothing and still answers S_OK.
  m_vecLines.clear();
  return S_OK;
}

HRESULT CSelectionTool::SelectionGetContourPoint(SelectionPoint* pslPath) {
  if (!pslPath) {
    PrintNullPointer("pslPath");
    return E_POINTER;
  }
  std::copy(m_vecContour.begin(), m_vecContour.end(), pslPath);
  m_vecContour.clear();
  return S_OK;
}

HRESULT CSelectionTool::SelectionPointToMask(int nCount, const tagSelectionLine* pslPath, const tagSelectData& mask,
                                             bool bInvert) {
  if (!pslPath) {
    PrintNullPointer("pslPath");
    return E_POINTER;
  }
  if (!mask.pBuffer) {
    PrintNullPointer("mask.pBuffer");
    return E_POINTER;
  }
  try {
    // A negative count is treated as 0, giving an empty list instead of a reversed range.
    const SelectionLineList lines(pslPath, pslPath + std::max(nCount, 0));
    return PointToMask(lines, mask, bInvert);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CSelectionTool::SelectionGetMaskROI(const tagSelectData& mask, tagROI& roi) {
  if (!mask.pBuffer) {
    PrintNullPointer("mask.pBuffer");
    return E_POINTER;
  }
  // The last byte of a pixel decides whether it is selected: byte 0 of a 1-byte mask, byte 3 of a
  // 4-byte pixel.
  const int nLast = std::max(mask.nBytesPerPixel, 1) - 1;
  // The bounds start inverted, so the first selected pixel sets all four. If there is none, nRight
  // stays below nLeft and the test below answers E_FAIL with the width and height unwritten.
  int32_t nLeft = mask.nWidth, nTop = mask.nHeight, nRight = 0, nBottom = 0;
  for (int32_t y = 0; y < mask.nHeight; ++y) {
    const unsigned char* pRow = mask.pBuffer + int64_t(y) * mask.nStride;
    for (int32_t x = 0; x < mask.nWidth; ++x) {
      if (!pRow[int64_t(x) * (nLast + 1) + nLast]) continue;
      nLeft = std::min(nLeft, x);
      nTop = std::min(nTop, y);
      nRight = std::max(nRight, x);
      nBottom = std::max(nBottom, y);
    }
  }
  roi.nLeft = nLeft;
  roi.nTop = nTop;
  if (nRight < nLeft || nBottom < nTop) return E_FAIL;
  roi.nWidth = nRight - nLeft + 1;
  roi.nHeight = nBottom - nTop + 1;
  return S_OK;
}

void m_fnImageBufferToSelectData(int nWidth, int nHeight, int nBytesPerPixel, bool bPlanar, tagSelectData& data) {
  // The record is reset first, pixel pointer included, so callers set pBuffer after this call.
  data = tagSelectData();
  data.nWidth = nWidth;
  data.nHeight = nHeight;
  data.bPlanar = bPlanar;
  if (nBytesPerPixel == 1 || nBytesPerPixel == 4) {
    data.nPixelFormat = 1;
    data.nBytesPerPixel = nBytesPerPixel;
  } else {
    data.nPixelFormat = 0;
    data.nBytesPerPixel = bPlanar ? 1 : 3;
  }
  // Rows are described without padding: 100 pixels of 3 bytes give a stride of 300 when packed and
  // 100 when planar.
  data.nStride = nWidth * data.nBytesPerPixel;
}

// Tells which layouts can be described. A 2-byte pixel is refused here, whereas
// m_fnImageBufferToSelectData would record it as a 3-byte one.
bool m_fnSelectDataTakes(int nBytesPerPixel, bool bPlanar) {
  if (bPlanar) return nBytesPerPixel == 3 || nBytesPerPixel == 4;
  return nBytesPerPixel == 1 || nBytesPerPixel == 3 || nBytesPerPixel == 4;
}

}  // namespace selkit
