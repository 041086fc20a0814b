/*
 * Binds the shared Generate and Apply steps to CCameraCorrectData9, whose mapping table is lent to
 * Apply as a plain pointer.
 */
#include "retouch/effect/geometry/CameraCorrect9.h"

#include "imaging/common/RetouchAssert.h"

HRESULT CCameraCorrect9::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData) {
  return Generate<CCameraCorrectData9>(pSetting, pEffectData);
}

HRESULT CCameraCorrect9::ApplyCameraCorrectMapping(const tagPixelBuffer& pixelBufferSrc,
                                                   tagPixelBuffer& pixelBufferDst,
                                                   const CCameraCorrectTable* pCorrectTable,
                                                   CCameraCorrectData9* pCorrectData) const {
  // Has to come first, because the table is reached through this pointer. The data object keeps
  // ownership.
  _ChkPtrRtn_(pCorrectData);
  return Apply(pixelBufferSrc, pixelBufferDst, pCorrectTable, pCorrectData->pValueMappingTable.get());
}
