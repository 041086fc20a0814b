/*
 * Works on selections held as byte masks, where 0 means not selected. CSelectionTool turns run
 * lists into masks and back, combines, crops, grows and feathers masks, and renders one region of
 * a stored selection. CBasicLasso collects points and fills the outline they close, while
 * CManualBrush paints round dabs along a stroke. The brush works from the caller's buffer given to
 * Initialize, so that buffer must outlive its use. Reading a mask back as runs takes two calls in
 * order: SelectionMaskToPoint for the count, then SelectionGetSelectionLinePoint for the runs.
 */
#include "retouch/effect/masks/SelectionTool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "retouch/effect/finishing/BlurStrategy.h"
#include "retouch/effect/tone/MaskMorphStrategy.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/SelectionRuns.h"

namespace {

inline uint8_t* Row(const tagBufferData& mask, int64_t y) {
  return mask.pBuffer + y * static_cast<int64_t>(mask.nStride);
}

inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A byte buffer of a mask's size, zeroed, owned by the caller of Allocate.
struct OwnedMask {
  tagBufferData mask;
  // Owns the memory that mask.pBuffer points to; that pointer is good only while this object
  // lives.
  std::unique_ptr<uint8_t[]> bytes;
  bool Allocate(int width, int height, int stride) {
    mask.nWidth = width;
    mask.nHeight = height;
    mask.nStride = stride;
    const size_t size = static_cast<size_t>(stride) * static_cast<size_t>(height);
    bytes.reset(new (std::nothrow) uint8_t[size ? size : 1]());
    mask.pBuffer = bytes.get();
    return bytes != nullptr;
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// CSelectionTool

HRESULT CSelectionTool::SelectionGetMaskROI(const tagBufferData& mask, tagROI& roi) {
  // The box starts inside out, so a mask without a set pixel is told by its crossed edges. Pixels
  // at (3,2) and (6,5) give left 3, top 2 and, with both ends counted, width 4 and height 4. On
  // failure the size fields are left alone.
  int left = mask.nWidth, top = mask.nHeight, right = 0, bottom = 0;
  roi.nLeft = left;
  roi.nTop = top;
  for (int y = 0; y < mask.nHeight; ++y) {
    const uint8_t* row = Row(mask, y);
    for (int x = 0; x < mask.nWidth; ++x) {
      if (!row[x]) continue;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
      roi.nLeft = left;
      roi.nTop = top;
    }
  }
  if (left > right || top > bottom) return E_FAIL;
  roi.nWidth = right - left + 1;
  roi.nHeight = bottom - top + 1;
  return S_OK;
}

// The output's size drives the loops, so both inputs must cover at least that many rows and
// columns.
HRESULT CSelectionTool::SelectionCombineChannel(const tagBufferData& inputBGR,
                                                const tagBufferData& inputAlpha, tagBufferData& output) {
  _ChkPtrRtn_(inputBGR.pBuffer);
  _ChkPtrRtn_(inputAlpha.pBuffer);
  _ChkPtrRtn_(output.pBuffer);
  for (int y = 0; y < output.nHeight; ++y) {
    const uint8_t* bgr = Row(inputBGR, y);
    const uint8_t* alpha = Row(inputAlpha, y);
    uint8_t* out = Row(output, y);
    for (int x = 0; x < output.nWidth; ++x) {
      out[4 * x] = bgr[3 * x];
      out[4 * x + 1] = bgr[3 * x + 1];
      out[4 * x + 2] = bgr[3 * x + 2];
      out[4 * x + 3] = alpha[x];
    }
  }
  return S_OK;
}

namespace {

// Fills s.nWidth by s.nHeight pixels of out, which must be at least that large. Reads outside the
// source repeat its nearest edge pixel.
void CropRotate(const tagBufferData& src, const tagCropRotateSetting& s, tagBufferData& out) {
  // An empty source has no pixel to clamp to: the ranges would end at -1 and
  // be read before the buffer.
  if (s.nWidth <= 0 || s.nHeight <= 0 || src.nWidth <= 0 || src.nHeight <= 0) return;
  const int W = src.nWidth, H = src.nHeight;
  const double theta = s.fAngle * 3.141592654 / 180.0;
  if (std::fabs(theta) < 0.001) {
    for (int j = 0; j < s.nHeight; ++j) {
      const uint8_t* row = Row(src, Clamp(s.nTop + j, 0, H - 1));
      uint8_t* dst = Row(out, j);
      for (int k = 0; k < s.nWidth; ++k) dst[k] = row[Clamp(s.nLeft + k, 0, W - 1)];
    }
    return;
  }
  const double c = std::cos(theta), n = std::sin(theta);
  for (int j = 0; j < s.nHeight; ++j) {
    uint8_t* dst = Row(out, j);
    for (int k = 0; k < s.nWidth; ++k) {
      // Turns the output position around the crop's top-left corner to find its source. At 90
      // degrees, output (k, j) reads from (nLeft + j, nTop - k).
      double x = s.nLeft + k * c + j * n;
      double y = s.nTop - k * n + j * c;
      x = std::min(std::max(x, 0.0), static_cast<double>(W - 1));
      y = std::min(std::max(y, 0.0), static_cast<double>(H - 1));
      const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
      const int x1 = std::min(x0 + 1, W - 1), y1 = std::min(y0 + 1, H - 1);
      // Blends the four neighbours by closeness: at x = 2.25 on a whole row, column 2 counts 0.75
      // and column 3 counts 0.25. At the last column x1 equals x0 and x - x0 is 0, so the weights
      // still sum to 1.
      const double v = Row(src, y0)[x0] * (x0 + 1 - x) * (y0 + 1 - y) +
                       Row(src, y0)[x1] * (x - x0) * (y0 + 1 - y) +
                       Row(src, y1)[x0] * (x0 + 1 - x) * (y - y0) + Row(src, y1)[x1] * (x - x0) * (y - y0);
      dst[k] = static_cast<uint8_t>(v);
    }
  }
}

}  // namespace

// What pSetting must point to depends on the operation: a tagCropRotateSetting for the crop, an
// int for scale and feather; union and intersection ignore it. mask2 must be non-null even where
// it is not read, so SelectionGetMask passes the same mask twice.
HRESULT CSelectionTool::SelectionMaskOperation(const tagBufferData& mask1, const tagBufferData& mask2,
                                               int nOperation, void* pSetting, tagBufferData& output) {
  _ChkPtrRtn_(mask1.pBuffer);
  _ChkPtrRtn_(mask2.pBuffer);
  _ChkPtrRtn_(output.pBuffer);
  switch (nOperation) {
    case MASK_UNION:
    case MASK_INTERSECT:
      for (int y = 0; y < output.nHeight; ++y) {
        const uint8_t* a = Row(mask1, y);
        const uint8_t* b = Row(mask2, y);
        uint8_t* out = Row(output, y);
        for (int x = 0; x < output.nWidth; ++x)
          out[x] = nOperation == MASK_UNION ? (a[x] | b[x]) : (a[x] & b[x]);
      }
      return S_OK;
    case MASK_CROPROTATE:
      _ChkPtrRtn_(pSetting);
      CropRotate(mask1, *static_cast<const tagCropRotateSetting*>(pSetting), output);
      return S_OK;
    case MASK_SCALE: {
      _ChkPtrRtn_(pSetting);
      // Grows or shrinks mask1 into the output; what the morphology answers
      // does not change the result (a zero amount writes nothing).
      CMaskMorphStrategy morph;
      morph.DilateErode(mask1.pBuffer, output.pBuffer, mask1.nWidth, mask1.nHeight, mask1.nStride,
                        *static_cast<const int*>(pSetting), tagVxRECT{});
      return S_OK;
    }
    case MASK_FEATHER: {
      _ChkPtrRtn_(pSetting);
      // The blur cannot work in place, and a feather that fails leaves the
      // output as it was: the caller ORs results but never stops on this one.
      CFastBlurStrategy blur;
      blur.BlurAlpha(mask1.pBuffer, output.pBuffer, mask1.nWidth, mask1.nHeight, mask1.nStride,
                     *static_cast<const int*>(pSetting), 0);
      return S_OK;
    }
    default:
      return E_INVALIDARG;
  }
}

HRESULT CSelectionTool::SelectionPointToMask(int nLength, tagSelectionLine* pslPath, tagBufferData& mask,
                                             bool bInverse) {
  _ChkPtrRtn_(pslPath);
  std::vector<tagSelectionLine> lines;
  if (nLength > 0) lines.assign(pslPath, pslPath + nLength);
  return PointToMask(lines, mask, bInverse);
}

// Keeps the runs in m_vSelectionLine until they are fetched, so the caller can allocate nLength
// entries in between.
HRESULT CSelectionTool::SelectionMaskToPoint(const tagBufferData& mask, int& nLength) {
  m_vSelectionLine.clear();
  MaskToPoint(mask, m_vSelectionLine);
  nLength = static_cast<int>(m_vSelectionLine.size());
  return S_OK;
}

HRESULT CSelectionTool::SelectionGetSelectionLinePoint(tagSelectionLine* pslPath) {
  _ChkPtrRtn_(pslPath);
  // Exactly the runs whose count SelectionMaskToPoint reported.
  std::copy(m_vSelectionLine.begin(), m_vSelectionLine.end(), pslPath);
  // The kept runs are released once copied, so a second fetch without a new SelectionMaskToPoint
  // copies nothing.
  m_vSelectionLine.clear();
  return S_OK;
}

HRESULT CSelectionTool::SelectionLinePointHitTest(int nLength, tagSelectionLine* pslPath, int nX, int nY,
                                                  bool& bHit) {
  _ChkPtrRtn_(pslPath);
  std::vector<tagSelectionLine> lines;
  for (int i = 0; i < nLength; ++i) {
    const tagSelectionLine& line = pslPath[i];
    // A run of three -1 values ends the list early, so nLength may be larger than the number of
    // real runs.
    if (line.nX == -1 && line.nY == -1 && line.nLength == -1) break;
    lines.push_back(line);
  }
  return MaskHitTest(lines, nX, nY, bHit);
}

HRESULT CSelectionTool::SelectionGetMask(tagBufferData& mask, int nMaskID,
                                         std::map<int, tagSelectionLineSet> selectionLineSet,
                                         int nImageWidth, int nImageHeight, float fImageScale) {
  // operator[] adds an empty entry for an unknown id. The map is taken by value, so that entry
  // never reaches the caller's map.
  const tagSelectionLineSet& lineSet = selectionLineSet[nMaskID];
  if (lineSet.nFeather < 0 || lineSet.nFeather > 100) return E_INVALIDARG;
  const double B = static_cast<double>(std::max(nImageWidth, nImageHeight));
  // Feather and scale are percentages of a share of the longer image side. For 4000 pixels,
  // feather 50 gives F = 50 * 100 / 100 = 50; with scale 20, D = 25 + 10 = 35, half the feather
  // plus the scale.
  const int F = static_cast<int>(lineSet.nFeather * (0.025 * B) / 100 + 0.5);
  const int D = F / 2 + static_cast<int>(lineSet.nScale * (B * 0.0125) / 100 + 0.5);
  if (F <= 0 && D == 0)
    return SelectionPointToMask(lineSet.nLength, lineSet.selectionLine, mask, lineSet.bInverse);

  DebugMsg("CSelectionTool::SelectionGetMask nFeather(%d)", F);
  // Growing and blurring pull in pixels from outside the region, so a larger area is drawn and
  // then cut down. With F = 50, D = 35 and fImageScale 0.5 the margin is 50 + 17.5 + 17.5 + 0.5,
  // cut to 85.
  int margin = std::max(std::abs(D), F);
  if (F > 0 && fImageScale > 0) {
    const float E = fImageScale > 1 ? 35.0f : fImageScale * 35.0f;
    margin = static_cast<int>(margin + 0.5 * D + E + 0.5);
  }
  const int64_t left = std::max<int64_t>(0, mask.rectROI.left - margin);
  const int64_t top = std::max<int64_t>(0, mask.rectROI.top - margin);
  const int64_t right = std::min<int64_t>(nImageWidth, mask.rectROI.right + margin);
  const int64_t bottom = std::min<int64_t>(nImageHeight, mask.rectROI.bottom + margin);
  const int width = static_cast<int>(std::max<int64_t>(0, right - left));
  const int height = static_cast<int>(std::max<int64_t>(0, bottom - top));
  OwnedMask expand;
  if (!expand.Allocate(width, height, (width + 3) & ~3)) {
    DebugMsg("[Assert][_ChkPtrRtnNoMemory_] expandMask.pBuffer is nullptr!");
    return E_OUTOFMEMORY;
  }
  expand.mask.rectROI = {left, top, right, bottom};
  HRESULT hr = SelectionPointToMask(lineSet.nLength, lineSet.selectionLine, expand.mask, lineSet.bInverse);
  if (D != 0) {
    int amount = D;
    hr |= SelectionMaskOperation(expand.mask, expand.mask, MASK_SCALE, &amount, expand.mask);
  }
  if (F > 0) {
    OwnedMask copy;
    if (!copy.Allocate(width, height, expand.mask.nStride)) return E_OUTOFMEMORY;
    // The grown mask is blurred from this copy back into expand, so expand still holds the sharp
    // mask if the blur writes nothing.
    memcpy(copy.bytes.get(), expand.bytes.get(), static_cast<size_t>(expand.mask.nStride) * height);
    int radius = F;
    hr |= SelectionMaskOperation(copy.mask, copy.mask, MASK_FEATHER, &radius, expand.mask);
  }
  // The region's pixels from the working mask; a region reaching past the
  // image reads zeros there instead of memory beyond the working mask.
  for (int i = 0; i < mask.nHeight; ++i) {
    uint8_t* dst = Row(mask, i);
    const int64_t sy = mask.rectROI.top - top + i;
    for (int j = 0; j < mask.nWidth; ++j) {
      const int64_t sx = mask.rectROI.left - left + j;
      dst[j] = (sy >= 0 && sy < height && sx >= 0 && sx < width) ? Row(expand.mask, sy)[sx] : 0;
    }
  }
  return hr;
}

// ---------------------------------------------------------------------------
// CBasicLasso

HRESULT CBasicLasso::Initialize(const tagBufferData& mask) {
  m_vLassoPoint.clear();
  m_bufferData.pBuffer = mask.pBuffer;
  m_bufferData.nWidth = mask.nWidth;
  m_bufferData.nHeight = mask.nHeight;
  m_bufferData.nStride = mask.nStride;
  return S_OK;
}

HRESULT CBasicLasso::Uninitialize() {
  m_vLassoPoint.clear();
  m_bufferData.pBuffer = nullptr;
  m_bufferData.nWidth = m_bufferData.nHeight = m_bufferData.nStride = 0;
  return S_OK;
}

HRESULT CBasicLasso::AddPoint(int nX, int nY) {
  tagLassoPoint point;
  // A point dragged outside slides along the edge: with width 100, x = 130 becomes 99. The inner
  // max keeps the upper limit at 0 when no size has been set.
  point.nX = Clamp(nX, 0, std::max(0, m_bufferData.nWidth - 1));
  point.nY = Clamp(nY, 0, std::max(0, m_bufferData.nHeight - 1));
  m_vLassoPoint.push_back(point);
  return S_OK;
}

HRESULT CBasicLasso::GetBoundaryLength(int& nLength) {
  nLength = static_cast<int>(m_vLassoPoint.size());
  return S_OK;
}

// The array must have room for GetBoundaryLength points. The points are kept, so the boundary can
// be read while the lasso is still being drawn.
HRESULT CBasicLasso::GetBoundary(tagLassoPoint* plpPath) {
  _ChkPtrRtn_(plpPath);
  for (size_t i = 0; i < m_vLassoPoint.size(); ++i) {
    plpPath[i].nX = m_vLassoPoint[i].nX;
    plpPath[i].nY = m_vLassoPoint[i].nY;
  }
  return S_OK;
}

HRESULT CBasicLasso::ClearSelection() {
  m_vLassoPoint.clear();
  return S_OK;
}

// Draws in two passes because one can leave gaps: from (0,0) to (2,10) the pass over x marks only
// rows 0, 5 and 10, and the pass over y fills the rows between. The clearing in EndSelection would
// run through a gap. Both ends must lie inside the buffer.
HRESULT CBasicLasso::m_fnLine(tagLassoPoint from, tagLassoPoint to, unsigned char* pImageLine, int nStride) {
  _ChkPtrRtn_(pImageLine);
  if (from.nX == to.nX && from.nY == to.nY) return S_OK;
  const float k = to.nX != from.nX ? static_cast<float>(to.nY - from.nY) / static_cast<float>(to.nX - from.nX) : 0.0f;
  const float b = to.nY - to.nX * k;
  for (int x = std::min(from.nX, to.nX); x <= std::max(from.nX, to.nX); ++x) {
    const int y = static_cast<int>(static_cast<double>(x * k + b) + 0.5);
    pImageLine[static_cast<int64_t>(y) * nStride + x] = 255;
  }
  for (int y = std::min(from.nY, to.nY); y <= std::max(from.nY, to.nY); ++y) {
    // k is 0 for vertical and for level lines. Both take from.nX, which gives a vertical line its
    // column and avoids dividing by zero.
    const int x = k == 0.0f ? from.nX : static_cast<int>(static_cast<double>((y - b) / k) + 0.5);
    pImageLine[static_cast<int64_t>(y) * nStride + x] = 255;
  }
  return S_OK;
}

HRESULT CBasicLasso::EndSelection(tagSelectionResult& result) {
  if (m_vLassoPoint.empty()) return E_FAIL;
  tagBufferData& mask = result.mask;
  const int W = mask.nWidth, H = mask.nHeight, S = mask.nStride;
  _ChkPtrRtn_(mask.pBuffer);
  const size_t bytes = static_cast<size_t>(S > 0 ? S : 0) * static_cast<size_t>(H > 0 ? H : 0);
  if (m_vLassoPoint.size() == 1) {
    memset(mask.pBuffer, 0, bytes);
    const tagLassoPoint& p = m_vLassoPoint[0];
    if (p.nX < W && p.nY < H) mask.pBuffer[static_cast<int64_t>(p.nY) * S + p.nX] = 255;
    return S_OK;
  }
  std::unique_ptr<uint8_t[]> line(new (std::nothrow) uint8_t[bytes ? bytes : 1]());
  std::unique_ptr<uint8_t[]> previous(new (std::nothrow) uint8_t[W > 0 ? W : 1]);
  if (!line || !previous) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
  // The modulo joins the last point to the first and so closes the outline: with three points, i =
  // 2 draws from point 2 to point 0.
  for (size_t i = 0; i < m_vLassoPoint.size(); ++i)
    hr |= m_fnLine(m_vLassoPoint[i], m_vLassoPoint[(i + 1) % m_vLassoPoint.size()], line.get(), S);
  // Starts with all pixels selected and clears the outside in four sweeps: down, right, up and
  // left. A pixel stays set only if it is on the outline, or if it and the pixel before it in the
  // sweep's direction are set, so clearing runs inward from the border until a line stops it. With
  // the outline at columns 1 and 3 of a row of five, column 0 falls to the right sweep at the
  // latest and column 4 to the left one.
  memset(mask.pBuffer, 255, bytes);
  if (W > 0 && H > 0) {
    auto L = [&](int x, int y) { return line[static_cast<int64_t>(y) * S + x]; };
    auto M = [&](int x, int y) -> uint8_t& { return mask.pBuffer[static_cast<int64_t>(y) * S + x]; };
    for (int x = 0; x < W; ++x) M(x, 0) = L(x, 0);
    for (int y = 1; y < H; ++y)
      for (int x = 0; x < W; ++x) M(x, y) = (M(x, y - 1) & M(x, y)) | L(x, y);
    for (int y = 0; y < H; ++y) {
      uint8_t c = L(0, y);
      for (int x = 0; x < W; ++x) M(x, y) = c = (c & M(x, y)) | L(x, y);
    }
    // Carries the row below as this sweep has just left it. It starts as the outline of the last
    // row, so bottom pixels off the outline are cleared.
    for (int x = 0; x < W; ++x) previous[x] = L(x, H - 1);
    for (int y = H - 1; y >= 0; --y)
      for (int x = 0; x < W; ++x) previous[x] = M(x, y) = (previous[x] & M(x, y)) | L(x, y);
    for (int y = 0; y < H; ++y) {
      uint8_t c = L(W - 1, y);
      for (int x = W - 1; x >= 0; --x) M(x, y) = c = (c & M(x, y)) | L(x, y);
    }
  }
  m_vLassoPoint.clear();
  return hr;
}

// ---------------------------------------------------------------------------
// CManualBrush

HRESULT CManualBrush::Initialize(const tagBufferData& mask) {
  _ChkPtrRtn_(mask.pBuffer);
  m_bufferData.pBuffer = mask.pBuffer;
  m_bufferData.nWidth = mask.nWidth;
  m_bufferData.nHeight = mask.nHeight;
  m_bufferData.nStride = mask.nStride;
  // -1 marks that no dab has been painted yet, so the first UpdateStroke starts a new stroke
  // whatever its flag says.
  m_nLastX = m_nLastY = -1;
  return S_OK;
}

HRESULT CManualBrush::Uninitialize() {
  m_bufferData.pBuffer = nullptr;
  m_bufferData.nWidth = m_bufferData.nHeight = m_bufferData.nStride = 0;
  m_nLastX = m_nLastY = -1;
  return S_OK;
}

void CManualBrush::m_fnFillStroke(int nX, int nY, int nRadius, int nValue, tagBufferData& mask) {
  // An empty mask has no pixel to clamp to (the ranges would end at -1).
  if (mask.nWidth <= 0 || mask.nHeight <= 0) return;
  const int x0 = Clamp(nX - nRadius, 0, mask.nWidth - 1), x1 = Clamp(nX + nRadius, 0, mask.nWidth - 1);
  const int y0 = Clamp(nY - nRadius, 0, mask.nHeight - 1), y1 = Clamp(nY + nRadius, 0, mask.nHeight - 1);
  // The rim is left out by the strict comparison below: radius 0 paints nothing, radius 1 just the
  // centre, radius 2 a block of 3 by 3.
  const int64_t r2 = static_cast<int64_t>(nRadius) * nRadius;
  for (int y = y0; y <= y1; ++y) {
    uint8_t* row = Row(mask, y);
    for (int x = x0; x <= x1; ++x) {
      const int64_t dx = x - nX, dy = y - nY;
      if (dx * dx + dy * dy < r2) row[x] = static_cast<uint8_t>(nValue);
    }
  }
}

HRESULT CManualBrush::UpdateStroke(int nX, int nY, int nRadius, bool bNewStroke, bool bForeground,
                                   tagBufferData& output) {
  _ChkPtrRtn_(m_bufferData.pBuffer);
  _ChkPtrRtn_(output.pBuffer);
  // A separate output first gets a full copy of the brush mask, so it must share its stride and
  // height. The dabs then go to the output alone, and the buffer from Initialize stays unpainted.
  if (output.pBuffer != m_bufferData.pBuffer)
    memcpy(output.pBuffer, m_bufferData.pBuffer,
           static_cast<size_t>(m_bufferData.nStride) * static_cast<size_t>(m_bufferData.nHeight));
  const int value = bForeground ? 255 : 0;
  // A stroke that has no last dab yet starts here.
  if (m_nLastX < 0 && m_nLastY < 0) bNewStroke = true;
  if (!bNewStroke) {
    const int64_t ex = nX - m_nLastX, ey = nY - m_nLastY;
    const double d = std::sqrt(static_cast<double>(ex * ex + ey * ey));
    // A move under a quarter of the radius paints nothing and does not update the last position,
    // so small moves add up until they count.
    if (d < 0.25 * nRadius) return S_OK;
    if (d >= 0.35 * nRadius) {
      // Dabs are set less than 0.35 of the radius apart, so a fast stroke has no holes. With
      // radius 20 and a move of 30, n = 30 / 7 = 4 dabs go at 6, 12, 18 and 24, and the final dab
      // below lands on 30.
      const int n = static_cast<int>(d / (0.35 * nRadius));
      if (n > 0) {
        const float dx = static_cast<float>(nX - m_nLastX) / (n + 1);
        const float dy = static_cast<float>(nY - m_nLastY) / (n + 1);
        for (int i = 1; i <= n; ++i)
          m_fnFillStroke(static_cast<int>(m_nLastX + i * dx + 0.5), static_cast<int>(m_nLastY + i * dy + 0.5),
                         nRadius, value, output);
      }
    }
  }
  m_fnFillStroke(nX, nY, nRadius, value, output);
  m_nLastX = nX;
  m_nLastY = nY;
  return S_OK;
}
