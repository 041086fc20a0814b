// The hue-keeping runs' processor checks, in code compiled for the
// baseline: the kernels' files ask nothing, as their code may use their
// instructions anywhere, a function's prologue included.
#include "imaging/tone/HueLineRows.h"

#include "platform/HostInfo.h"
#include "imaging/common/SimdLevel.h"

bool HueRowsHaveAVX2() {
  static const bool has = vxsys::CpuAllows(vxsys::CpuFeature::kAVX2);
  return vxretouch::SimdLevelAllowsSSE41() && has;
}

bool HueRowsHaveAVX512() {
  static const bool has = vxsys::CpuAllows(vxsys::CpuFeature::kAVX512F);
  return vxretouch::SimdLevelAllowsSSE41() && has;
}

int HueRowRunAVX2(HueRowForm eForm, const int* T, const PIXEL* s, PIXEL* d, int nPixels) {
  return HueRowsHaveAVX2() ? HueRowKernelAVX2(eForm, T, s, d, nPixels) : 0;
}

int HueRowRunAVX512(HueRowForm eForm, const int* T, const PIXEL* s, PIXEL* d, int nPixels) {
  return HueRowsHaveAVX512() ? HueRowKernelAVX512(eForm, T, s, d, nPixels) : 0;
}
