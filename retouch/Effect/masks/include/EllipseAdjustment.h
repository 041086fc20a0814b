// Radial masks: ellipses by mask identifier, full inside a core and falling
// off towards the rim, rotated and possibly inverted. Settings change
// between renders; drawing reads only its arguments and its own buffers, so
// tile workers may draw at once.
#pragma once

#include <map>

#include "definitions/BufferDescriptors.h"
#include "SettingRecords.h"
#include "platform/VxResult.h"
#include "retouch/common/VxRect.h"

class CEllipseAdjustment {
 public:
  static constexpr int kTableSize = 4096;

  // The unrotated 2A x 2B rectangle of fall-off values of one call.
  struct RectInfo {
    int nA = 0, nB = 0;
    int* pBufRect = nullptr;  // 2B rows of 2A values
  };
  // What the rotated fill's rows read.
  struct FillParam {
    int nA = 0, nB = 0;
    double dCos = 1.0, dSin = 0.0;
    int nHalfW = 0, nHalfH = 0;  // the box's centre
    int nLeft = 0, nTop = 0;     // the box's origin in the mask
    int nMaskWidth = 0, nMaskHeight = 0, nMaskStride = 0, nBytePerPixel = 1;
  };

  CEllipseAdjustment() = default;
  virtual ~CEllipseAdjustment() = default;
  CEllipseAdjustment(const CEllipseAdjustment&) = delete;
  CEllipseAdjustment& operator=(const CEllipseAdjustment&) = delete;

  // An unchanged setting only clears the entry's flag; any change sets it.
  HRESULT AddEllipseSetting(const tEllipseSetting& setting);
  HRESULT RemoveEllipseSetting(int nMaskID);
  virtual HRESULT GetEllipseSetting(int nMaskID, tEllipseSetting& setting);
  // Writes only the pixels the rotated rectangle covers inside the mask,
  // whose pixel (0, 0) is image pixel (nLeft, nTop); the caller pre-fills
  // the rest (nMaxValue when inverted, 0 otherwise).
  virtual HRESULT GetMask(tEllipseSetting& setting, int nMaxValue, int nImageWidth, int nImageHeight, int nLeft,
                          int nTop, tagBufferData& mask);
  virtual bool IsMaskNeedUpdate(int nMaskID);
  size_t Count() const { return m_mapEllipseInfo.size(); }

  // From the centre (index 0) to the rim (nCount - 1): a core of full
  // values whose length x sets, then a fall-off bent by x.
  static HRESULT m_fnGenerateSmoothTable(int nAmplitude, bool bInverse, int* pnTable, int nCount, double x);
  static void m_fnGetRotateBoxSize(double c, double s, int nWidth, int nHeight, int& nBoxWidth, int& nBoxHeight);

  // Rows [rows.top, rows.bottom) of the quadrant, mirrored into all four.
  HRESULT CalRectFeatherVal_Accelerator_ROIProc(const int* pnTable, const RectInfo& rect,
                                                const tagVxRECT& rows) const;
  // Rows [rows.top, rows.bottom) of the rotated box.
  HRESULT FillMask_Accelerator_ROIProc(const int* pnRect, BYTE* pMask, const FillParam& param,
                                       const tagVxRECT& rows) const;

 private:
  struct EllipseInfo {
    tEllipseSetting setting;
    signed char bMaskUpdate = 1;
  };
  HRESULT m_fnCalRectFeatherVal(const RectInfo& rect, const int* pnTable) const;
  HRESULT m_fnFillMask(const tEllipseSetting& setting, int nLeft, int nTop, const RectInfo& rect,
                       tagBufferData& mask) const;

  std::map<int, EllipseInfo> m_mapEllipseInfo;
};
