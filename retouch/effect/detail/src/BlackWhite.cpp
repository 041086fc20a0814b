/*
 * Checks that both buffers have pixels and reports success; the output's pixels are not written
 * here.
 */
#include "retouch/effect/detail/BlackWhite.h"

#include "imaging/common/RetouchAssert.h"

HRESULT CBlackWhite::SetBlackWhite(const tagPixelBuffer& input, tagPixelBuffer& output,
                                   const tagBWLuminanceSetting&) const {
  _ChkPtrRtn_(input.pBuffer);
  _ChkPtrRtn_(output.pBuffer);
  return S_OK;
}
