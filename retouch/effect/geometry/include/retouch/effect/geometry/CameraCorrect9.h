// Camera-profile correction of effect version 9: the same mapping over a
// value curve whose black point is the version-8 one.
#pragma once

#include "retouch/effect/geometry/CameraCorrect.h"

class CCameraCorrect9 : public CCameraCorrect {
 public:
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData);
  HRESULT ApplyCameraCorrectMapping(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                    const CCameraCorrectTable* pCorrectTable, CCameraCorrectData9* pCorrectData) const;
};
