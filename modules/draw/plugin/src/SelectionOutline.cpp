// The animated selection outline: the boundary pattern, the point-list
// outline, the polyline, the selection-mask border and the run-list and
// mask helpers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "CGDIDrawHelper.h"
#include "platform/ImagePrimitives.h"
#include "buffers/QELImageBuffer.h"
#include "support/AssertLine.h"
#include "support/CallTrace.h"
#include "support/DebugLog.h"

namespace {

// Turns a point list or a selection mask into an outline on the surface, coloured from a prebuilt
// pattern image. SetIrregularLineStyle fills that pattern; UpdateIrregularLine and
// UpdateSelectionMask then build a mask of one byte per pixel, through which
// m_fnBlendBoundaryToImage copies pattern pixels into m_rawBuf. AddIrregularLineBGImgShift moves
// the column where the pattern is read, so calling it between redraws makes the dashes travel. The
// selection-mask redraw runs under m_surfaceLock and can end with a callback. Separately,
// m_fnMaskToPoint collects runs in m_runs, which UpdateSelectionMask hands out once.
constexpr int kPatternMargin = 12;  // the boundary image is this much wider than the surface

// A zeroed byte block of `count` bytes, or null.
std::unique_ptr<uint8_t[]> ZeroBytes(int64_t count) {
  // A zero count still allocates one byte, so an empty surface is not mistaken for a failed
  // allocation.
  if (count < 0) return nullptr;
  std::unique_ptr<uint8_t[]> p(new (std::nothrow) uint8_t[static_cast<size_t>(std::max<int64_t>(count, 1))]);
  if (p) std::memset(p.get(), 0, static_cast<size_t>(std::max<int64_t>(count, 1)));
  return p;
}

// Holds the lock for the length of a scope, so every return and exception releases it. Copying is
// deleted because a copy would unlock a second time.
class SurfaceLock {
 public:
  explicit SurfaceLock(KCritSec& lock) : m_lock(lock) { m_lock.Lock(); }
  ~SurfaceLock() { m_lock.Unlock(); }
  SurfaceLock(const SurfaceLock&) = delete;
  SurfaceLock& operator=(const SurfaceLock&) = delete;

 private:
  KCritSec& m_lock;
};

}  // namespace

// Needs room in m_lpBoundaryColorImage for m_nHeight rows of m_nWidth + 12 pixels, four bytes
// each.
HRESULT CGDIDrawHelper::m_fnCreateBoundaryColorImage(bool bDashed) {
  if (!m_lpBoundaryColorImage) {
    VxPrintNullPointerNoNewline("m_lpBoundaryColorImage");
    return E_POINTER;
  }
  const int rowBytes = (m_nWidth + kPatternMargin) * 4;
  if (bDashed) {
    std::memset(m_lpBoundaryColorImage, 0, static_cast<size_t>(m_nBoundarySize));
    // One row of 24-byte blocks (6 pixels), opaque white then clear; row r
    // reads it from pixel r mod 12, so the stripes move a pixel per row.
    const int patternBytes = m_nWidth * 4 + 96;
    std::unique_ptr<uint8_t[]> p_buffer(new (std::nothrow) uint8_t[static_cast<size_t>(patternBytes)]);
    if (!p_buffer) {
      VxPrintNullPointerNoNewline("p_buffer");
      return E_POINTER;
    }
    for (int i = 0; i < patternBytes; ++i) p_buffer[i] = (i / 24) % 2 == 0 ? 0xFF : 0x00;
    for (int r = 0; r < m_nHeight; ++r)
      std::memcpy(m_lpBoundaryColorImage + static_cast<size_t>(r) * rowBytes, p_buffer.get() + 4 * (r % 12),
                  static_cast<size_t>(rowBytes));
    return S_OK;
  }
  // The solid style: every pixel gets m_lineColor, so the shift makes no visible difference.
  auto context = vxdraw::BitmapContext::Wrap(m_lpBoundaryColorImage, m_nWidth + kPatternMargin, m_nHeight, rowBytes);
  if (!context) return S_OK;
  context->SetShouldAntialias(false);
  context->SetFillColor(vxgdi::ColorFromBytes(m_lineColor));
  context->AddRect(0, 0, m_nWidth + kPatternMargin, m_nHeight);
  context->FillPath();
  return S_OK;
}

HRESULT CGDIDrawHelper::m_fnBlendBoundaryToImage(const uint8_t* pMaskBuffer, const uint8_t* pBoundaryColorImage,
                                                 uint8_t* pTargetBuffer, int nShift) {
  if (!pMaskBuffer) {
    VxPrintNullPointerNoNewline("pMaskBuffer");
    return E_POINTER;
  }
  if (!pTargetBuffer) {
    VxPrintNullPointerNoNewline("pTargetBuffer");
    return E_POINTER;
  }
  if (!pBoundaryColorImage) {
    VxPrintNullPointerNoNewline("pBoundaryColorImage");
    return E_POINTER;
  }
  const IppiSize size{m_nWidth, m_nHeight};
  // Copies only where the mask is nonzero. Reading starts nShift pixels into each row, which stays
  // inside the row because it is 12 pixels wider than the surface and the shift stops at 11.
  ippiCopy_8u_C4MR(pBoundaryColorImage + 4 * nShift, (m_nWidth + kPatternMargin) * 4, pTargetBuffer, m_nWidth * 4,
                   size, pMaskBuffer, m_nWidth);
  const size_t count = static_cast<size_t>(m_nWidth) * m_nHeight;
  // Rewrites the alpha of every pixel, not just the copied ones: 0 outside the outline, 255 on it.
  // The clear half of the dashed pattern, copied as 0, 0, 0, thus becomes opaque black, and the
  // dashes alternate white and black.
  for (size_t i = 0; i < count; ++i) pTargetBuffer[4 * i + 3] = pMaskBuffer[i];
  return S_OK;
}

HRESULT CGDIDrawHelper::SetIrregularLineStyle(bool bDashed, unsigned char* pColor, bool bInvertMask) {
  VX_CALL_TRACE();
  if (!pColor) {
    VxPrintNullPointerNoNewline("color");
    return E_POINTER;
  }
  // Stored before the pattern is built, because the solid style reads m_lineColor. pColor must
  // supply four bytes.
  std::memcpy(m_lineColor, pColor, 4);
  m_bInvertMask = bInvertMask;
  return vxsupport::GuardEntry(__func__, vxgdi::kFailAnswers, [&] { return m_fnCreateBoundaryColorImage(bDashed); });
}

HRESULT CGDIDrawHelper::AddIrregularLineBGImgShift() {
  // Runs 0 to 11 and wraps. The dash pattern repeats every 12 pixels, 6 white and 6 clear, so the
  // step from 11 back to 0 shows no jump.
  m_nBoundaryShift = m_nBoundaryShift + 1 > 11 ? 0 : m_nBoundaryShift + 1;
  return S_OK;
}

void CGDIDrawHelper::m_fnDrawControlPointToImage(const int* pPoints, const bool* pControlFlags, int nPointCount,
                                                 double dControlPointSize) {
  if (!m_rawBuf) {
    VxPrintNullPointerNoNewline("m_rawBuf");
    return;
  }
  if (!pControlFlags) {
    // A null flag list is a valid way to ask for no control points, so it is logged and nothing
    // fails.
    dprintf("[CGDIDrawHelper][m_fnDrawControlPointToImage]Don't draw any control points since "
            "pMaskControlPointList is NULL !");
    return;
  }
  // In doubles: any size the caller passes, and any point, is drawn and clipped.
  const double side = std::trunc(dControlPointSize * 4);
  dprintf("[CGDIDrawHelper][m_fnDrawControlPointToImage] The rectangle size is... %.0f", side);
  // A size of 1.5 gives side 6 and half 3, so a point at 10 gets a square from 7 to 13. With an
  // odd side of 5, half is 2 and the square runs from 8 to 13.
  const double half = std::trunc(side / 2);
  if (!m_context) return;
  const vxdraw::Rgba colour = vxgdi::CreateColor(0, 42, 255, 255);
  for (int i = 0; i < nPointCount; ++i)
    if (pControlFlags[i]) __drawRectangle(colour, double(pPoints[2 * i]) - half, double(pPoints[2 * i + 1]) - half, side, side);
}

HRESULT CGDIDrawHelper::UpdateIrregularLine(int* pPoints, bool* pControlFlags, int nPointCount, double dZoom,
                                            double dControlPointSize) {
  VX_CALL_TRACE();
  if (!pPoints) {
    VxPrintNullPointerNoNewline("nMaskPointList");
    return E_POINTER;
  }
  return vxsupport::GuardEntry(__func__, vxgdi::kFailAnswers, [&]() -> HRESULT {
    // A negative count is treated as zero, which leaves a cleared surface with no outline.
    const int count = std::max(nPointCount, 0);
    ClearSurface();
    if (m_context) m_context->SetShouldAntialias(true);
    std::unique_ptr<uint8_t[]> pMaskBuffer = ZeroBytes(int64_t(m_nWidth) * m_nHeight);
    if (!pMaskBuffer) {
      VxPrintNullPointerNoNewline("pMaskBuffer");
      return E_POINTER;
    }
    for (int i = 0; i < count; ++i) {
      const int x = pPoints[2 * i], y = pPoints[2 * i + 1];
      // Points off the surface are dropped, as each one is written straight into the mask by
      // index.
      if (x >= 0 && x < m_nWidth && y >= 0 && y < m_nHeight) pMaskBuffer[static_cast<size_t>(y) * m_nWidth + x] = 255;
    }
    // Must come before the control points and joining lines: it resets the alpha of the whole
    // surface from the mask and would wipe out whatever was drawn earlier.
    m_fnBlendBoundaryToImage(pMaskBuffer.get(), m_lpBoundaryColorImage, m_rawBuf, m_nBoundaryShift);
    m_fnDrawControlPointToImage(pPoints, pControlFlags, count, dControlPointSize);
    // Above a zoom of 1 the points can lie apart, so neighbours are joined by lines.
    if (dZoom > 1.0 && m_context) {
      const vxdraw::Rgba colour = vxgdi::ColorFromBytes(m_lineColor);
      for (int i = 1; i < count; ++i) {
        const int x = pPoints[2 * i], y = pPoints[2 * i + 1];
        const int px = pPoints[2 * i - 2], py = pPoints[2 * i - 1];
        // A predecessor left of or above the surface gets no line to it.
        if (px < 0 || py < 0) continue;
        const double d = std::hypot(double(x) - px, double(y) - py);
        // Points 3 across and 4 down are 5 apart and get joined; a distance of 16 or more counts
        // as a break in the outline and is only logged.
        if (d < 16)
          __drawLine(colour, x, y, px, py, 1);
        else
          dprintf("[CGDIDrawHelper][UpdateIrregularLine][%f] x, y, prevX, prevY = %d, %d, %d, %d", d, x, y, px, py);
      }
    }
    return S_OK;
  });
}

// Does not clear first, so the line is added to what the surface already shows. The path is left
// open: the last point is not joined to the first.
HRESULT CGDIDrawHelper::ConnectPointsWithLine(int* pPoints, int nPointCount) {
  VX_CALL_TRACE();
  if (nPointCount <= 0) return E_FAIL;
  if (!pPoints) {
    VxPrintNullPointerNoNewline("nMaskPointList");
    return E_POINTER;
  }
  return vxsupport::GuardEntry(__func__, vxgdi::kFailAnswers, [&]() -> HRESULT {
    std::unique_ptr<Point[]> pPointsF(new (std::nothrow) Point[static_cast<size_t>(nPointCount)]);
    if (!pPointsF) {
      VxPrintNullPointerNoNewline("pPoints");
      return E_POINTER;
    }
    for (int i = 0; i < nPointCount; ++i)
      pPointsF[i] = {static_cast<float>(pPoints[2 * i]), static_cast<float>(pPoints[2 * i + 1])};
    if (!m_context) return S_OK;
    m_context->SetShouldAntialias(true);
    m_context->SetStrokeColor(vxgdi::ColorFromBytes(m_lineColor));
    m_context->MoveTo(pPointsF[0].x, pPointsF[0].y);
    for (int i = 1; i < nPointCount; ++i) m_context->LineTo(pPointsF[i].x, pPointsF[i].y);
    m_context->StrokePath();
    return S_OK;
  });
}

// The value behind pRunCount selects the job: zero stores the parameters and redraws the outline,
// anything else fetches the collected runs. pParameters must be non-null for both. A redraw
// reports S_OK even if it stopped early, since m_fnUpdateSelectionMask returns nothing.
HRESULT CGDIDrawHelper::UpdateSelectionMask(VxGDI_STRUCT::tagSelectionLine* pRuns, unsigned int* pRunCount,
                                            tagMaskPara* pParameters) {
  VX_CALL_TRACE();
  if (!pRunCount) {
    VxPrintNullPointerNoNewline("nScaledArraySize");
    return E_POINTER;
  }
  if (!pParameters) {
    VxPrintNullPointerNoNewline("stMaskPara");
    return E_POINTER;
  }
  return vxsupport::GuardEntry(__func__, vxgdi::kFailAnswers, [&]() -> HRESULT {
    if (*pRunCount == 0) {
      // Covers the parameter copy as well as the drawing, so both belong to the same request.
      SurfaceLock guard(m_surfaceLock);
      m_maskPara = *pParameters;
      m_fnUpdateSelectionMask();
      return S_OK;
    }
    // The count must match exactly; on a mismatch the runs are kept for another try.
    if (*pRunCount != m_runs.size()) return E_FAIL;
    if (!pRuns) {
      VxPrintNullPointerNoNewline("pSelectionLine");
      return E_POINTER;
    }
    std::copy(m_runs.begin(), m_runs.end(), pRuns);
    // The runs can be fetched once: with the list empty, any nonzero count fails the test above.
    m_runs.clear();
    return S_OK;
  });
}

// pScaled is both input and output: a grey mask goes in, and a mask of 0 and 255 holding only the
// selection's border comes out.
bool CGDIDrawHelper::m_fnProduceDotMapFromMask(uint8_t* pScaled, int nWidth, int nHeight) {
  std::unique_ptr<uint8_t[]> p_binary_alpha_image = ZeroBytes(int64_t(nWidth) * nHeight);
  if (!p_binary_alpha_image) return false;
  uint8_t* binary = p_binary_alpha_image.get();
  const IppiSize size{nWidth, nHeight};
  // Two steps make the mask binary: values below 128 become 0, then those above 127 become 255. So
  // 127 ends as 0 and 128 as 255.
  ippiThreshold_LTVal_8u_C1R(pScaled, nWidth, binary, nWidth, size, 128, 0);
  ippiThreshold_GTVal_8u_C1IR(binary, nWidth, size, 127, 255);
  // Erosion below writes only the interior, so the outermost pixels must be zero beforehand. The
  // final exclusive-or then keeps the selected ones, and a selection touching the image edge is
  // outlined there too.
  ippiSet_8u_C1R(0, pScaled, nWidth, size);
  if (nWidth > 2 && nHeight > 2) {
    static const Ipp8u cross[9] = {0, 1, 0, 1, 1, 1, 0, 1, 0};
    // A pixel survives only if it and its four direct neighbours are selected. The one-pixel inset
    // keeps those neighbours inside the image.
    ippiErode_8u_C1R(binary + nWidth + 1, nWidth, pScaled + nWidth + 1, nWidth, IppiSize{nWidth - 2, nHeight - 2},
                     cross, IppiSize{3, 3}, IppiPoint{1, 1});
  }
  // Removes the survivors from the selection: a 5 × 5 block erodes to 3 × 3, which leaves its 16
  // border pixels.
  ippiXor_8u_C1IR(binary, nWidth, pScaled, nWidth, size);
  return true;
}

// Runs with the surface lock held.
void CGDIDrawHelper::m_fnUpdateSelectionMask() {
  // The mask goes through fixed stages: crop to the viewer region, scale to the surface,
  // optionally invert, reduce to a border, blend, notify.
  CQELImageBuffer* pQELImageBuffer = m_maskPara.pQELImageBuffer;
  if (!pQELImageBuffer) {
    dprintf("[m_fnUpdateSelectionMask][ERR]pQELImageBuffer is NULL !");
    return;
  }
  // Reached through the interface the buffer starts with: its operations
  // are virtual, and nothing of the buffer library is linked here.
  IImageBuffer* buffer = pQELImageBuffer;
  void* data = nullptr;
  uint bufferWidth = 0, bufferHeight = 0;
  // Each exit from here on needs a matching Unlock until the crop is done, including the one where
  // no data came back.
  buffer->Lock(data, bufferWidth, bufferHeight);
  if (!data) {
    buffer->Unlock();
    dprintf("[m_fnUpdateSelectionMask][ERR]pMaskBuffer is NULL !");
    return;
  }
  const VxGDI_STRUCT::tagROI& V = m_maskPara.stViewerROI;
  const VxGDI_STRUCT::tagROI I = m_fnGetIntersectionROI(V, m_maskPara.stMaskROI);
  // A viewer region without pixels has no scale to the surface.
  if ((I.nLeft == 0 && I.nTop == 0 && I.nWidth == 0 && I.nHeight == 0) || V.nWidth <= 0 || V.nHeight <= 0) {
    buffer->Unlock();
    // With nothing of the selection in view the old outline has to go. The exits for errors leave
    // the surface as it was.
    ClearSurface();
    dprintf("[m_fnUpdateSelectionMask]Don't draw mask since there is no ROI intersected !");
    return;
  }
  // Starts at zero, so the parts of the viewer region that the mask does not cover count as
  // unselected.
  std::unique_ptr<uint8_t[]> pViewerROIMaskBuffer = ZeroBytes(int64_t(V.nWidth) * V.nHeight);
  if (!pViewerROIMaskBuffer) {
    buffer->Unlock();
    dprintf("[m_fnUpdateSelectionMask] pViewerROIMaskBuffer is NULL!");
    return;
  }
  // Only the part of the intersection that lies inside the mask image is
  // read: rows below its height and columns below both its width and the
  // given row length.
  const int64_t rowLength = m_maskPara.nImageWidth;
  const int64_t columns = std::min<int64_t>(rowLength, int64_t(bufferWidth) * std::max(1u, buffer->GetBytesPerPixel()));
  VxGDI_STRUCT::tagROI inside = I;
  const int64_t left = std::max<int64_t>(I.nLeft, 0), top = std::max<int64_t>(I.nTop, 0);
  const int64_t right = std::min<int64_t>(int64_t(I.nLeft) + I.nWidth, columns);
  int64_t bottom = std::min<int64_t>(int64_t(I.nTop) + I.nHeight, bufferHeight);
  // Rows are read `rowLength` apart: where that is longer than the buffer's
  // own rows, only those whose bytes lie inside the buffer.
  const int64_t bytes = int64_t(bufferWidth) * std::max(1u, buffer->GetBytesPerPixel()) * bufferHeight;
  // Keeps the rows whose last byte read is still in the buffer. With rowLength 100, right 80 and
  // 950 bytes this is 870 / 100 + 1 = 9: row 8 ends at byte 880, while row 9 would end at 980.
  if (rowLength > 0 && right <= bytes) bottom = std::min<int64_t>(bottom, (bytes - right) / rowLength + 1);
  if (rowLength > 0 && right > left && bottom > top) {
    inside.nLeft = static_cast<int>(left);
    inside.nTop = static_cast<int>(top);
    inside.nWidth = static_cast<int>(right - left);
    inside.nHeight = static_cast<int>(bottom - top);
    m_fnAddOffsetToMask(static_cast<const uint8_t*>(data), pViewerROIMaskBuffer.get(), static_cast<int>(rowLength),
                        inside, V);
  }
  // The rest works on the cropped copy, so the image buffer is released before the slower steps.
  buffer->Unlock();

  const int W = m_nWidth, H = m_nHeight;
  std::unique_ptr<uint8_t[]> pScaledROIMaskBuffer = ZeroBytes(int64_t(W) * H);
  if (!pScaledROIMaskBuffer) {
    dprintf("[m_fnUpdateSelectionMask] pScaledROIMaskBuffer is NULL!");
    return;
  }
  uint8_t* scaled = pScaledROIMaskBuffer.get();
  if (W > 0 && H > 0) {
    // The whole viewer region is stretched over the whole surface, with separate factors: 200
    // columns shown on 800 give 4 across.
    const IppiRect srcROI{0, 0, V.nWidth, V.nHeight}, dstROI{0, 0, W, H};
    int workBytes = 0;
    // If the size query or the work buffer fails, the scaled mask stays zero and is treated as an
    // empty selection.
    if (ippiResizeGetBufSize(srcROI, dstROI, 1, IPPI_INTER_LINEAR, &workBytes) == ippStsNoErr) {
      std::unique_ptr<Ipp8u[]> work(new (std::nothrow) Ipp8u[static_cast<size_t>(std::max(workBytes, 1))]);
      if (work)
        ippiResizeSqrPixel_8u_C1R(pViewerROIMaskBuffer.get(), IppiSize{V.nWidth, V.nHeight}, V.nWidth, srcROI,
                                  scaled, W, dstROI, double(W) / V.nWidth, double(H) / V.nHeight, 0, 0,
                                  IPPI_INTER_LINEAR, work.get());
    }
  }
  pViewerROIMaskBuffer.reset();
  // Must come before the border is extracted; inverting afterwards would mark everything except
  // the border.
  if (m_bInvertMask) m_fnInverseMask(scaled, W, H);
  if (!m_fnProduceDotMapFromMask(scaled, W, H)) {
    dprintf("[m_fnUpdateSelectionMask] p_binary_alpha_image is NULL!");
    return;
  }
  if (!m_rawBuf) return;
  ClearSurface();
  // The border mask serves twice here, as the copy mask and as the new alpha.
  m_fnBlendBoundaryToImage(scaled, m_lpBoundaryColorImage, m_rawBuf, m_nBoundaryShift);
  pScaledROIMaskBuffer.reset();
  // Called once the outline is in place and the buffer unlocked, but with the surface lock still
  // held by UpdateSelectionMask.
  if (m_pWorker && m_maskPara.bNotify) m_pWorker(m_pWorkerArgument, CALL_BACK_MASK_DRAWN, pQELImageBuffer);
}

// Replaces m_runs with one entry of x, y and length per unbroken stretch of nonzero bytes: the row
// 0, 1, 1, 0, 1 gives a run at 1 of length 2 and one at 4 of length 1. No run continues into the
// next row.
HRESULT CGDIDrawHelper::m_fnMaskToPoint(const uint8_t* pMask, int nWidth, int nHeight) {
  if (!pMask) {
    VxPrintNullPointerNoNewline("mask");
    return E_POINTER;
  }
  m_runs.clear();
  for (int y = 0; y < nHeight; ++y) {
    const uint8_t* row = pMask + static_cast<size_t>(y) * nWidth;
    for (int x = 0; x < nWidth;) {
      if (!row[x]) {
        ++x;
        continue;
      }
      int end = x;
      while (end < nWidth && row[end]) ++end;
      m_runs.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(end - x)});
      x = end;
    }
  }
  return S_OK;
}

// The reverse of m_fnMaskToPoint, with an offset: pRuns holds x, y, length triples, and the mask
// is zeroed before they are painted.
HRESULT CGDIDrawHelper::m_fnPointListToMask(uint8_t* pMaskBuffer, int nWidth, int nHeight, const int* pRuns,
                                            int nRunCount, int nOffsetX, int nOffsetY) {
  if (!pMaskBuffer) {
    VxPrintNullPointerNoNewline("pMaskBuffer");
    return E_POINTER;
  }
  if (!pRuns) {
    VxPrintNullPointerNoNewline("nMaskPointList");
    return E_POINTER;
  }
  const int64_t total = int64_t(nWidth) * nHeight;
  std::memset(pMaskBuffer, 0, static_cast<size_t>(std::max<int64_t>(total, 0)));
  for (int i = 0; i < nRunCount; ++i) {
    int64_t x = int64_t(pRuns[3 * i]) + nOffsetX, y = int64_t(pRuns[3 * i + 1]) + nOffsetY, length = pRuns[3 * i + 2];
    // Clips to the row: a run of 10 starting at −3 becomes 7 from column 0, and in a width of 100
    // a run of 10 from column 95 becomes 5.
    if (x < 0) {
      length = std::max<int64_t>(length + x, 0);
      x = 0;
    } else if (x > nWidth) {
      length = 0;
    } else {
      length = std::min<int64_t>(length, nWidth - x);
    }
    if (y < 0) continue;
    // Holding y at nHeight puts the start at or past the end of the mask, so the bounds test below
    // rejects the run.
    if (y > nHeight) y = nHeight;
    const int64_t start = y * nWidth + x;
    if (length > 0 && start + length <= total) std::memset(pMaskBuffer + start, 255, static_cast<size_t>(length));
  }
  return S_OK;
}

VxGDI_STRUCT::tagROI CGDIDrawHelper::m_fnGetIntersectionROI(const VxGDI_STRUCT::tagROI& a,
                                                            const VxGDI_STRUCT::tagROI& b) {
  const int64_t aRight = int64_t(a.nLeft) + a.nWidth, aBottom = int64_t(a.nTop) + a.nHeight;
  const int64_t bRight = int64_t(b.nLeft) + b.nWidth, bBottom = int64_t(b.nTop) + b.nHeight;
  VxGDI_STRUCT::tagROI out{0, 0, 0, 0, 0};
  // The comparisons include equality, so regions that merely touch return a position with zero
  // width or height. Regions apart return all zeros, which m_fnUpdateSelectionMask reads as no
  // overlap.
  if (!(bRight >= a.nLeft && aRight >= b.nLeft && bBottom >= a.nTop && aBottom >= b.nTop)) return out;
  out.nLeft = std::max(a.nLeft, b.nLeft);
  out.nTop = std::max(a.nTop, b.nTop);
  out.nWidth = static_cast<int>(std::min(aRight, bRight) - out.nLeft);
  out.nHeight = static_cast<int>(std::min(aBottom, bBottom) - out.nTop);
  return out;
}

// Does no clipping: region must lie inside both the mask and target, which m_fnUpdateSelectionMask
// ensures beforehand. With target at (100, 50), 200 wide, and region at (120, 60), the first byte
// lands at 10 × 200 + 20 = 2020.
HRESULT CGDIDrawHelper::m_fnAddOffsetToMask(const uint8_t* pMaskBuffer, uint8_t* pOffsetROIMaskBuffer, int nRowLength,
                                            const VxGDI_STRUCT::tagROI& region, const VxGDI_STRUCT::tagROI& target) {
  if (!pMaskBuffer) {
    VxPrintNullPointerNoNewline("pMaskBuffer");
    return E_POINTER;
  }
  if (!pOffsetROIMaskBuffer) {
    VxPrintNullPointerNoNewline("pOffsetROIMaskBuffer");
    return E_POINTER;
  }
  for (int r = 0; r < region.nHeight; ++r) {
    const int64_t y = int64_t(region.nTop) + r;
    std::memcpy(pOffsetROIMaskBuffer + (y - target.nTop) * target.nWidth + (region.nLeft - target.nLeft),
                pMaskBuffer + y * nRowLength + region.nLeft, static_cast<size_t>(region.nWidth));
  }
  return S_OK;
}

HRESULT CGDIDrawHelper::m_fnRemoveMaskEdge(uint8_t* pScaledROIMaskBuffer, int nImageWidth, int nImageHeight,
                                           const VxGDI_STRUCT::tagROI& roi) {
  if (!pScaledROIMaskBuffer) {
    VxPrintNullPointerNoNewline("pScaledROIMaskBuffer");
    return E_POINTER;
  }
  const int w = roi.nWidth, h = roi.nHeight;
  if (w <= 0 || h <= 0) return S_OK;
  uint8_t* m = pScaledROIMaskBuffer;
  // A side is cleared only where the region stops short of the image border. In an image 100 wide,
  // a region from 0 with width 40 keeps its left column and loses its right one.
  const bool startsLeft = roi.nLeft == 0, endsRight = roi.nLeft + w == nImageWidth;
  if (!(startsLeft && endsRight)) {
    if (!startsLeft)
      for (int y = 1; y < h; ++y) m[static_cast<size_t>(y) * w] = 0;
    if (!endsRight)
      for (int y = 0; y < h - 1; ++y) m[static_cast<size_t>(y) * w + w - 1] = 0;
  }
  // The same rule for the top and bottom rows.
  if (roi.nTop != 0) std::memset(m, 0, static_cast<size_t>(w));
  if (roi.nTop + h != nImageHeight) std::memset(m + static_cast<size_t>(h - 1) * w, 0, static_cast<size_t>(w));
  return S_OK;
}

HRESULT CGDIDrawHelper::m_fnInverseMask(uint8_t* pMask, int nWidth, int nHeight) {
  if (!pMask) {
    VxPrintNullPointerNoNewline("mask");
    return E_POINTER;
  }
  // A negative width or height counts as zero, so nothing is changed.
  const size_t count = static_cast<size_t>(std::max(nWidth, 0)) * static_cast<size_t>(std::max(nHeight, 0));
  for (size_t i = 0; i < count; ++i) pMask[i] = static_cast<uint8_t>(255 - pMask[i]);
  return S_OK;
}

// Tests whether a to a + b and c to c + d meet, ends included: 0, 10, 10, 5 is true. The sums are
// formed in 64 bits so that large positions cannot overflow.
bool CGDIDrawHelper::m_fnIsInterSect(int a, int b, int c, int d) {
  return int64_t(a) + b >= c && int64_t(c) + d >= a;
}
