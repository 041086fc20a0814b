/*
 * Pulls the middle channel of a mapped pixel back towards the line its source pixel drew between
 * the largest and smallest channels, leaving those two as mapped.
 */
#include "retouch/Effect/masks/MaskPixel.h"

#include <algorithm>

#include "retouch/common/RetouchAssert.h"

HRESULT AvoidMiddleHueShift(const PIXEL* srcBGR, int* dstBGR) {
  _ChkPtrRtn_(srcBGR);
  _ChkPtrRtn_(dstBGR);
  const int s0 = srcBGR[0], s1 = srcBGR[1], s2 = srcBGR[2];
  int nMax, nMin;
  if (s0 >= s1 && s0 >= s2) nMax = 0;
  else if (s1 >= s0 && s1 >= s2) nMax = 1;
  else nMax = 2;
  nMin = -1;
  for (int c = 0; c < 3 && nMin < 0; ++c) {
    if (c == nMax) continue;
    const int o = 3 - nMax - c;
    if (srcBGR[c] <= srcBGR[nMax] && srcBGR[c] <= srcBGR[o]) nMin = c;
  }
  const int nMid = 3 - nMax - nMin;
  const int sMax = srcBGR[nMax], sMin = srcBGR[nMin], sMid = srcBGR[nMid];
  int l;
  // A grey source has no middle share, so l equals the mapped middle and neither branch below
  // changes it.
  if (sMax == sMin) {
    l = dstBGR[nMid];
  } else {
    const int dM = dstBGR[nMax], dm = dstBGR[nMin];
    l = dm + static_cast<int>(static_cast<float>(dM - dm) * static_cast<float>(sMid - sMin) /
                                  static_cast<float>(sMax - sMin) + 0.5f);
  }
  // The middle moves towards l but stops at its source value: source (200, 100, 0) mapped to (220,
  // 150, 20) gives l = 120, so 150 becomes 120.
  const int g = dstBGR[nMid], h = sMid;
  if (g >= h && l < g) dstBGR[nMid] = std::max(l, h);
  else if (g < h && l > g) dstBGR[nMid] = std::min(l, h);
  return S_OK;
}
