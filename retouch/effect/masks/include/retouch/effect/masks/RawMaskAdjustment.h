// Masks handed over whole as grey bitmaps: a private copy of each by mask
// identifier, cut, scaled, inverted and feathered into a tile's mask on
// request. Masks change between renders; drawing only reads the store, so
// tile workers may draw at once.
#pragma once

#include <map>

#include "definitions/BufferDescriptors.h"
#include "definitions/SettingRecords.h"
#include "platform/VxResult.h"

class CRawMaskAdjustment {
 public:
  CRawMaskAdjustment() = default;
  virtual ~CRawMaskAdjustment();
  CRawMaskAdjustment(const CRawMaskAdjustment&) = delete;
  CRawMaskAdjustment& operator=(const CRawMaskAdjustment&) = delete;

  // Replaces the identifier's mask with a copy of the caller's pixels
  // (nHeight x nStride bytes); a copy that cannot be had stores nothing.
  HRESULT AddRawMaskSetting(const tRawMaskSetting& setting);
  HRESULT RemoveRawMaskSetting(int nMaskID);
  // The stored record; its pixels stay the store's.
  virtual HRESULT GetRawMaskSetting(int nMaskID, tRawMaskSetting& setting);
  // The tile whose top-left pixel is image pixel (nLeft, nTop); only what
  // the bitmap covers is written, the rest keeps the caller's fill.
  virtual HRESULT GetMask(int nMaskID, int nImageWidth, int nImageHeight, int nLeft, int nTop,
                          tagBufferData& mask);
  // Tile pixels per bitmap pixel.
  void SetRatio(float fRatio) { m_fRatio = fRatio; }
  size_t Count() const { return m_mapRawMaskSetting.size(); }

 private:
  std::map<int, tRawMaskSetting> m_mapRawMaskSetting;
  float m_fRatio = 1.0f;
};
