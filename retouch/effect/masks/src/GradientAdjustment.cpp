/*
 * Stores gradient settings by mask ID and draws a gradient as a mask. GetMask first computes a
 * linear 8-bit ramp across the mask, then turns each ramp value into a mask sample through an
 * S-shaped table, in stripes or in one inline call. The constructor fills the two tables, one for
 * 8-bit masks and one for wider samples, and GetMask only reads them. Drawing uses the setting
 * passed in and does not consult the stored ones.
 */
#include "retouch/effect/masks/GradientAdjustment.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/effect/StripeJob.h"
#include "retouch/common/BufferUtility.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"

namespace {

// Column stripes of the ramp-to-mask copy on the pool.
class AssignBitmapToMask final
    : public vxretouch::ROIBufferAccelerator<AssignBitmapToMask, CGradientAdjustment, BYTE, BYTE> {
 public:
  using Base = vxretouch::ROIBufferAccelerator<AssignBitmapToMask, CGradientAdjustment, BYTE, BYTE>;
  // The ramp is packed, one byte per pixel with a stride equal to the mask width, while the target
  // uses the mask's own stride and sample size. Source and target rectangles are the same, so
  // pixel (x, y) of the ramp feeds pixel (x, y) of the mask.
  AssignBitmapToMask(const CGradientAdjustment* pOwner, const BYTE* pRamp, tagBufferData& mask,
                     const tAssignBitmapParam& param)
      : Base(pOwner, pRamp, mask.pBuffer, mask.nWidth, mask.nStride, 1, param.nBytePerPixel,
             tagVxRECT{0, 0, mask.nWidth, mask.nHeight}, tagVxRECT{0, 0, mask.nWidth, mask.nHeight},
             const_cast<tAssignBitmapParam*>(&param), true),
        m_param(param) {}
  HRESULT m_fnProcess(const BYTE* pSrc, BYTE* pDst) override {
    return this->m_pAlgorithm->AssignBitmapToMask_Accelerator_ROIProc(
        pSrc, pDst, m_param.pnSmoothTable, m_param.nBytePerPixel, this->m_rectSrcPart, this->m_rectDstPart,
        this->m_nSrcStride, this->m_nDstStride, this->m_nSrcStep, this->m_nDstStep);
  }

 private:
  // Held by reference, so the parameters must outlive the job. GetMask keeps them in a local
  // declared before the job is made.
  const tAssignBitmapParam& m_param;
};

bool SameGradientShape(const tGradientSetting& a, const tGradientSetting& b) {
  return a.nCenterX == b.nCenterX && a.nCenterY == b.nCenterY && a.fDistance == b.fDistance && a.fAngle == b.fAngle;
}

}  // namespace

CGradientAdjustment::CGradientAdjustment() { m_fnGenerateSmoothTable(); }

// Samples a sigmoid over -4 to 4 and rescales it so that the ends are exact. Unscaled it would run
// from about 0.018 to 0.982, and an 8-bit mask would start at 5 and stop at 250 instead of
// reaching 0 and 255. The middle is steep and the ends are flat: index 64 gives 27.
void CGradientAdjustment::m_fnGenerateSmoothTable() {
  auto sigmoid = [](double z) { return 1.0 / (1.0 + std::exp(-z)); };
  const double lo = sigmoid(-4.0), hi = sigmoid(4.0);
  for (int i = 0; i < 256; ++i) {
    const double n = (sigmoid(8.0 * i / 255.0 - 4.0) - lo) / (hi - lo);
    m_pnSmoothTable[i] = static_cast<int>(n * 255.0 + 0.5);
    // The wider table has the same 256 inputs but ends on 4095, so a 16-bit mask is full at 4095
    // and not at 65535.
    m_pnSmoothTable_16bits[i] = static_cast<int>(n * 4095.0 + 0.5);
  }
}

HRESULT CGradientAdjustment::AddGradientSetting(const tGradientSetting& setting) {
  auto it = m_mapGradientInfo.find(setting.nMaskID);
  // An unchanged shape returns without touching the entry, so an update that is still pending
  // stays pending.
  if (it != m_mapGradientInfo.end() && SameGradientShape(it->second.srcSetting, setting)) return S_OK;
  GradientInfo& info = m_mapGradientInfo[setting.nMaskID];
  info.srcSetting = setting;
  // Both copies start out equal. Later adds are compared with srcSetting, while GetGradientSetting
  // hands out drawSetting.
  info.drawSetting = setting;
  info.bMaskUpdate = true;
  return S_OK;
}

HRESULT CGradientAdjustment::RemoveGradientSetting(int nMaskID) {
  return m_mapGradientInfo.erase(nMaskID) ? S_OK : E_INVALIDARG;
}

HRESULT CGradientAdjustment::GetGradientSetting(int nMaskID, tGradientSetting& setting) {
  auto it = m_mapGradientInfo.find(nMaskID);
  if (it == m_mapGradientInfo.end()) return E_INVALIDARG;
  setting = it->second.drawSetting;
  return S_OK;
}

bool CGradientAdjustment::IsMaskNeedUpdate(int nMaskID) {
  auto it = m_mapGradientInfo.find(nMaskID);
  return it != m_mapGradientInfo.end() && it->second.bMaskUpdate;
}

// Finds where a gradient line through the image centre must start and end to cover the whole
// image. An angle that is not finite or an empty image is refused and leaves both points unset.
HRESULT CGradientAdjustment::m_fnCalcGradientStartEnd(float fAngle, int nWidth, int nHeight, PointD& ptStart,
                                                      PointD& ptEnd) const {
  if (!std::isfinite(fAngle) || nWidth <= 0 || nHeight <= 0) return E_INVALIDARG;
  double deg = std::fmod(static_cast<double>(fAngle), 360.0);
  // fmod keeps the sign of its input, so -90 becomes 270 here and matches the exact cases below.
  if (deg < 0.0) deg += 360.0;
  // Right angles are handled apart because the cosine or sine of a rounded multiple of pi is not
  // exactly 0, which would tilt the line by a tiny amount.
  if (deg == 0.0 || deg == 180.0) {
    m_fnCalcGradientStartEndZero(deg == 180.0, nWidth, nHeight, ptStart, ptEnd);
    return S_OK;
  }
  if (deg == 90.0 || deg == 270.0) {
    m_fnCalcGradientStartEndInfinite(deg == 270.0, nWidth, nHeight, ptStart, ptEnd);
    return S_OK;
  }
  const double a = deg * 3.14159265358979323846 / 180.0;
  const double dx = std::cos(a), dy = std::sin(a);
  const double hw = nWidth / 2.0, hh = nHeight / 2.0;
  // Half the image's extent along the direction: its farthest corner.
  const double half = hw * std::fabs(dx) + hh * std::fabs(dy);
  // For a 400 x 200 image at 45 degrees, half is 200 * 0.7071 + 100 * 0.7071 = 212.1, which gives
  // a start of (50, -50) and an end of (350, 250). The points may thus lie outside the image.
  ptStart = PointD(hw - half * dx, hh - half * dy);
  ptEnd = PointD(hw + half * dx, hh + half * dy);
  return S_OK;
}

// Angle 0 runs from the left edge to the right at mid height; bReverse, for 180 degrees, swaps the
// two ends.
void CGradientAdjustment::m_fnCalcGradientStartEndZero(bool bReverse, int nWidth, int nHeight, PointD& ptStart,
                                                       PointD& ptEnd) const {
  const double y = nHeight / 2.0;
  ptStart = PointD(bReverse ? nWidth : 0.0, y);
  ptEnd = PointD(bReverse ? 0.0 : nWidth, y);
}

void CGradientAdjustment::m_fnCalcGradientStartEndInfinite(bool bReverse, int nWidth, int nHeight,
                                                           PointD& ptStart, PointD& ptEnd) const {
  const double x = nWidth / 2.0;
  ptStart = PointD(x, bReverse ? nHeight : 0.0);
  ptEnd = PointD(x, bReverse ? 0.0 : nHeight);
}

// Moves a picture point into ROI coordinates. Points left of or above the ROI come out negative.
PointD CGradientAdjustment::m_fnConvertPointROI(const PointD& pt, int nROILeft, int nROITop) const {
  return PointD(pt.x - nROILeft, pt.y - nROITop);
}

// Converts one part of the ramp. Both pointers refer to the start of their whole buffers, since
// the rectangles' offsets are added here. The ramp value is a byte, so the table needs 256
// entries.
HRESULT CGradientAdjustment::AssignBitmapToMask_Accelerator_ROIProc(const BYTE* pBufferPtr, BYTE* pMaskPtr,
                                                                    const int* pnSmoothTable, int nBytePerPixel,
                                                                    const tagVxRECT& rcBitmap,
                                                                    const tagVxRECT& rcMask, int nBitmapStride,
                                                                    int nMaskStride, int nBitmapStep,
                                                                    int nMaskStep) const {
  _ChkPtrRtn_(pBufferPtr);
  _ChkPtrRtn_(pMaskPtr);
  _ChkPtrRtn_(pnSmoothTable);
  // The smaller of the two rectangles limits the loops, and an empty or inverted one gives no
  // passes.
  const int64_t rows = std::min(rcBitmap.bottom - rcBitmap.top, rcMask.bottom - rcMask.top);
  const int64_t cols = std::min(rcBitmap.right - rcBitmap.left, rcMask.right - rcMask.left);
  for (int64_t i = 0; i < rows; ++i) {
    const BYTE* src = pBufferPtr + (rcBitmap.top + i) * nBitmapStride + rcBitmap.left * nBitmapStep;
    BYTE* dst = pMaskPtr + (rcMask.top + i) * nMaskStride + rcMask.left * nMaskStep;
    for (int64_t j = 0; j < cols; ++j, src += nBitmapStep, dst += nMaskStep) {
      const int v = pnSmoothTable[*src];
      // Writes the sample low byte first: 4095 is 0x0FFF and is stored as 0xFF, 0x0F. With one
      // byte per pixel only the low 8 bits are kept, which is why the 8-bit format has its own
      // table.
      for (int b = 0; b < nBytePerPixel; ++b) dst[b] = static_cast<BYTE>((v >> (8 * b)) & 0xFF);
    }
  }
  return S_OK;
}

HRESULT CGradientAdjustment::GetMask(const tagGradientMaskSetting& setting, int nImageWidth, int nImageHeight,
                                     int nLeft, int nTop, tagBufferData& mask) {
  // Every mask pixel is written through this; a negative side draws nothing
  // (it would wrap the ramp's size).
  _ChkPtrRtn_(mask.pBuffer);
  const int W = std::max(mask.nWidth, 0), H = std::max(mask.nHeight, 0);
  // The lower bound of 1 keeps the span at 2 or more, so a distance of 0 gives a narrow edge and
  // no division by zero.
  const float d = std::max(setting.fDistance, 1.0f);
  const float a = 3.1415927f * setting.fAngle / 180.0f;
  const float dx = std::cos(a), dy = std::sin(a);
  const float cx = static_cast<float>(setting.nCenterX - nLeft), cy = static_cast<float>(setting.nCenterY - nTop);
  // The start lies one distance before the centre and the end one after it, so the centre itself
  // is the middle of the ramp.
  const float sx = cx - d * dx, sy = cy - d * dy;
  DebugMsg("[GradientInfo] I(%d X %d) angle(%f) start(%f, %f) end(%f, %f) center(%f, %f)", nImageWidth,
           nImageHeight, setting.fAngle, sx, sy, cx + d * dx, cy + d * dy, cx, cy);

  // The ramp at pixel centres: 255 up to the line through the start point
  // across the direction, 0 from the one through the end point, linear
  // between.
  std::vector<BYTE> ramp;
  try {
    ramp.resize(static_cast<size_t>(W) * H);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  const double span = 2.0 * d;
  for (int y = 0; y < H; ++y) {
    BYTE* row = ramp.data() + static_cast<size_t>(y) * W;
    for (int x = 0; x < W; ++x) {
      // Projects the pixel centre onto the gradient direction as a fraction of the span. With
      // angle 0, centre x = 100 and distance 50, the start is 50 and the span 100; pixel 74 gives
      // t = 24.5 / 100 = 0.245 and a ramp value of 255 * 0.755, rounded to 193.
      const double t = ((x + 0.5 - sx) * dx + (y + 0.5 - sy) * dy) / span;
      row[x] = static_cast<BYTE>(std::lround(255.0 * (1.0 - std::clamp(t, 0.0, 1.0))));
    }
  }

  int nBytes = 2;
  // A format without a size leaves nBytes unset: the masks the task
  // processors hand over are 16-bit, so that size is taken.
  if (GetBytePerPixel(mask.ePixelFormat, nBytes) != S_OK) nBytes = 2;
  // Only the 8-bit grey format takes the table that ends on 255; every other format gets the one
  // that ends on 4095.
  const tAssignBitmapParam param{mask.ePixelFormat == PIXEL_GRAY8 ? m_pnSmoothTable : m_pnSmoothTable_16bits,
                                 nBytes};
  const tagVxRECT whole{0, 0, W, H};
  // The two callbacks are alternative ways to run the same conversion, on stripes or over the
  // whole mask at once, so the pixels do not depend on which one is taken.
  return RunStripesOrInline(
      [&] {
        AssignBitmapToMask job(this, ramp.data(), mask, param);
        return RunStripeJob(job);
      },
      [&] {
        AssignBitmapToMask_Accelerator_ROIProc(ramp.data(), mask.pBuffer, param.pnSmoothTable, nBytes, whole, whole,
                                               W, mask.nStride, 1, nBytes);
        return S_OK;
      });
}
