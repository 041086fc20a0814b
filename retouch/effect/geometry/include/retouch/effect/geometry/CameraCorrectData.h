// What a camera-profile correction setting turns into once: the black-point
// and contrast curves of the profile, merged into one RGB curve, and the
// value table the per-pixel mapping reads (levels of the fast HSV value,
// 0 .. 32640). The version-9 record keeps its black point in the
// version-8 form.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/tone/PointAdjusters8.h"
#include "imaging/tone/RGBColorAdjuster.h"
#include "retouch/effect/tone/TonePointAdjusters.h"
#include "imaging/common/RetouchAssert.h"

template <class TBlackPoint>
class CameraCorrectRecord : public CBaseEffectData {
 public:
  static constexpr int kSettingID = 16;
  static constexpr int kValueLevels = 32641;

  CameraCorrectRecord() { nSettingID = kSettingID; }

  // Allocates the value table once; the effect refills it.
  HRESULT InitEffectData() override {
    if (!pValueMappingTable) pValueMappingTable.reset(new (std::nothrow) int32_t[kValueLevels]());
    _ChkPtrRtn_(pValueMappingTable);
    return S_OK;
  }

  CRGBColorAdjuster mergedRGBAdjuster{0};
  TBlackPoint blackPointAdjuster;
  CContrastAdjuster contrastAdjuster;
  std::unique_ptr<int32_t[]> pValueMappingTable;
};

using CCameraCorrectData = CameraCorrectRecord<CBlackPointAdjuster>;
using CCameraCorrectData9 = CameraCorrectRecord<CBlackPointAdjuster8>;
