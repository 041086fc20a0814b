// Graduated filters: linear gradient masks by mask identifier, drawn into a
// tile's mask on request. Settings change between renders; drawing only
// reads the tables and its arguments, so tile workers may draw at once.
#pragma once

#include <map>

#include "definitions/BufferDescriptors.h"
#include "SettingRecords.h"
#include "platform/VxResult.h"
#include "retouch/common/VxRect.h"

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
