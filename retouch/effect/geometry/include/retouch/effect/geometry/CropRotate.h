// Crop and rotate: the output samples the source along the crop rectangle
// turned about its top-left corner; below 0.001 radian it is an exact copy.
// The chunked entry points split the output into column stripes on the
// calling thread's pool; the whole-buffer ones run on the calling thread.
#pragma once

#include "retouch/effect/base/BaseCropSetting.h"
#include "imaging/effect/BaseEffect.h"
#include "definitions/BufferDescriptors.h"
#include "definitions/SettingRecords.h"
#include "imaging/common/RegionRect.h"

class CCropRotateSetting : public CBaseCropSetting {
 public:
  static constexpr int kSettingID = 70;

  CCropRotateSetting();
  explicit CCropRotateSetting(const tagCropRotateSetting& setting);
  // A null source logs and leaves function and effect ids 0.
  explicit CCropRotateSetting(const CCropRotateSetting* pCropRotateSetting);

  CBaseTaskInfo* DeepCopy() const override;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;
};

struct CropRotateParam {
  int nSrcWidth = 0;
  int nSrcHeight = 0;
  int nTop = 0;
  int nLeft = 0;
  double dSin = 0.0;  // both 0 for the plain copy
  double dCos = 0.0;
};

class CCropRotate : public CBaseEffect {
 public:
  CCropRotate() = default;

  HRESULT CropRotate(const tagBufferData& bufferDataSrc, const CCropRotateSetting& setting,
                     tagBufferData& bufferDataDst) const;
  HRESULT CropRotate(const tagPixelBuffer& pixelBufferSrc, const CCropRotateSetting& setting,
                     tagPixelBuffer& pixelBufferDst) const;
  HRESULT CropRotatePixelChunk(const tagBufferDataChunk& bufferDataChunkSrc, const CCropRotateSetting& setting,
                               tagBufferDataChunk& pixelBufferChunkDst) const;
  HRESULT CropRotatePixelChunk(const tagBufferDataChunk& bufferDataChunkSrc, const CCropRotateSetting& setting,
                               tagPixelBuffer& pixelBufferDst) const;
  HRESULT CropRotateBufferChunk(const tagBufferDataChunk& bufferDataChunkSrc, const CCropRotateSetting& setting,
                                tagBufferDataChunk& bufferDataChunkDst) const;
  HRESULT CropRotateBufferChunk(const tagBufferDataChunk& bufferDataChunkSrc, const CCropRotateSetting& setting,
                                tagBufferData& bufferDataDst) const;
};
