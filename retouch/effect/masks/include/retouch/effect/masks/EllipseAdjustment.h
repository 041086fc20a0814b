// Radial masks: ellipses by mask identifier, full inside a core and falling
// off towards the rim, rotated and possibly inverted. Settings change
// between renders; drawing reads only its arguments and its own buffers, so
// tile workers may draw at once.
#pragma once

#include <cstdint>
#include <map>

#include "definitions/BufferDescriptors.h"
#include "definitions/SettingRecords.h"
#include "platform/VxResult.h"
#include "imaging/common/RegionRect.h"

class CEllipseAdjustment {
 public:
  static constexpr int kTableSize = 4096;

  // The unrotated 2A x 2B rectangle of fall-off values of one call, held as
  // its two separable terms over the columns [nLeft, nLeft + nWidth) and
  // rows [nTop, nTop + nHeight) that the tile's pixels sample: the value at
  // (x, y) is the table entry of (pfColumn[x - nLeft] + pfRow[y - nTop]) x
  // 4095. Its size follows the part of the ellipse the tile shows, not the
  // radii: the whole rectangle would be 16 x A x B bytes.
  struct RectInfo {
    int nA = 0, nB = 0;
    int64_t nLeft = 0, nTop = 0, nWidth = 0, nHeight = 0;
    const float* pfColumn = nullptr;  // j^2 / A^2 of the column's distance j
    const float* pfRow = nullptr;     // i^2 / B^2 of the row's distance i
    const int* pnTable = nullptr;     // the smooth table, kTableSize entries
  };
  // What the rotated fill's rows read.
  struct FillParam {
    int nA = 0, nB = 0;
    double dCos = 1.0, dSin = 0.0;
    int64_t nHalfW = 0, nHalfH = 0;  // the box's centre
    int64_t nLeft = 0, nTop = 0;     // the box's origin in the mask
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

  // The rectangle's value at column x, row y (inside its window).
  static int FeatherValue(const RectInfo& rect, int64_t x, int64_t y);
  // Rows [rows.top, rows.bottom) and columns [rows.left, rows.right) of the
  // rotated box.
  HRESULT FillMask_Accelerator_ROIProc(const RectInfo& rect, BYTE* pMask, const FillParam& param,
                                       const tagVxRECT& rows) const;

 private:
  struct EllipseInfo {
    tEllipseSetting setting;
    signed char bMaskUpdate = 1;
  };
  HRESULT m_fnFillMask(const tEllipseSetting& setting, int nLeft, int nTop, const int* pnTable,
                       tagBufferData& mask) const;

  std::map<int, EllipseInfo> m_mapEllipseInfo;
};
