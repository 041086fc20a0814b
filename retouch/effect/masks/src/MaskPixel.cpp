/*
 * Checks both pointers before KeepMiddleHue does all of the work.
 */
#include "retouch/effect/masks/MaskPixel.h"

#include "imaging/common/RetouchAssert.h"

HRESULT AvoidMiddleHueShift(const PIXEL* srcBGR, int* dstBGR) {
  _ChkPtrRtn_(srcBGR);
  _ChkPtrRtn_(dstBGR);
  KeepMiddleHue(srcBGR, dstBGR);
  return S_OK;
}
