// Graduated filters: linear gradient masks by mask identifier, drawn into a
// tile's mask on request. Settings change between renders; drawing only
// reads the tables and its arguments, so tile workers may draw at once.
#pragma once

#include <map>

#include "definitions/Geometry.h"
#include "definitions/BufferDescriptors.h"
#include "definitions/SettingRecords.h"
#include "platform/VxResult.h"
#include "imaging/common/RegionRect.h"

// What the mask-filling stripes read: the fall-off table in use and the
// bytes of one mask value.
struct tAssignBitmapParam {
  const int* pnSmoothTable = nullptr;
  int nBytePerPixel = 1;
};

class CGradientAdjustment {
 public:
  CGradientAdjustment();
  virtual ~CGradientAdjustment() = default;
  CGradientAdjustment(const CGradientAdjustment&) = delete;
  CGradientAdjustment& operator=(const CGradientAdjustment&) = delete;

  // An unchanged setting keeps the entry and its flag as they are.
  HRESULT AddGradientSetting(const tGradientSetting& setting);
  HRESULT RemoveGradientSetting(int nMaskID);
  virtual HRESULT GetGradientSetting(int nMaskID, tGradientSetting& setting);
  // Writes every pixel of the mask, whose top-left pixel is image pixel
  // (nLeft, nTop); the image size only goes to the log.
  virtual HRESULT GetMask(const tagGradientMaskSetting& setting, int nImageWidth, int nImageHeight, int nLeft,
                          int nTop, tagBufferData& mask);
  // Once written an entry stays "changed": results that used it are never
  // reused.
  virtual bool IsMaskNeedUpdate(int nMaskID);
  size_t Count() const { return m_mapGradientInfo.size(); }

  const int* SmoothTable() const { return m_pnSmoothTable; }
  const int* SmoothTable16() const { return m_pnSmoothTable_16bits; }

  // Mask values of the stripe from the 8-bit ramp through the table.
  HRESULT AssignBitmapToMask_Accelerator_ROIProc(const BYTE* pBufferPtr, BYTE* pMaskPtr, const int* pnSmoothTable,
                                                 int nBytePerPixel, const tagVxRECT& rcBitmap,
                                                 const tagVxRECT& rcMask, int nBitmapStride, int nMaskStride,
                                                 int nBitmapStep, int nMaskStep) const;

  // The gradient line that spans the whole W x H image at an angle in
  // degrees (y grows downward): it runs through the image centre, and the
  // lines across it through its two ends touch the image's farthest corners,
  // so a gradient drawn between them covers the image from full to empty.
  // Multiples of 180 degrees take the zero-slope form, odd multiples of 90
  // the infinite-slope one, so axis-aligned lines carry no rounding of the
  // cosine. A non-finite angle or an empty image: E_INVALIDARG.
  HRESULT m_fnCalcGradientStartEnd(float fAngle, int nWidth, int nHeight, PointD& ptStart, PointD& ptEnd) const;
  // Horizontal line along the middle row: left to right, or right to left
  // when reversed (180 degrees).
  void m_fnCalcGradientStartEndZero(bool bReverse, int nWidth, int nHeight, PointD& ptStart, PointD& ptEnd) const;
  // Vertical line along the middle column: top to bottom (90 degrees), or
  // bottom to top when reversed (270 degrees).
  void m_fnCalcGradientStartEndInfinite(bool bReverse, int nWidth, int nHeight, PointD& ptStart,
                                        PointD& ptEnd) const;
  // An image point in the coordinates of a tile whose top-left pixel is
  // image pixel (nROILeft, nROITop).
  PointD m_fnConvertPointROI(const PointD& pt, int nROILeft, int nROITop) const;

 private:
  // Moves the drawn copies onto the lens-corrected picture.
  friend class CCorrectionHandler;
  struct GradientInfo {
    tGradientSetting srcSetting;
    tGradientSetting drawSetting;
    bool bMaskUpdate = false;
  };
  void m_fnGenerateSmoothTable();

  std::map<int, GradientInfo> m_mapGradientInfo;
  int m_pnSmoothTable[256] = {};
  int m_pnSmoothTable_16bits[256] = {};
};
