// The parameter records of the light-detail filter's row routines, apart
// from the stripe jobs (LightDetailFilterJobs.h): the AVX2 file reads only
// these, so that none of the jobs' inline functions is compiled for AVX2.
#pragma once

#include "retouch/effect/detail/LightDetailFilter.h"

struct CLightDetailFilter::LumiParam {
  float fBoundary;
};

struct CLightDetailFilter::RemapParam {
  const float* pfWeight;  // exp(-0.5 gamma_k^2)
  const float* pfGamma;   // k / N
  float fBoundary;
  int nIntensity;
  float fAlpha;
  // Both null: the remapping without tone tables.
  const int* pnFillLight;
  const int* pnRecovery;
  int nTableLast;  // the last entry both tables hold
};

struct CLightDetailFilter::ResampleParam {
  int nSrcWidth;
  int nSrcHeight;
  int nDstWidth;
  int nDstHeight;
  int nChannel;
  bool bSubtract;
};

struct CLightDetailFilter::BlendParam {
  float fStep;  // 1 / N
  int nMaxIndex;  // N - 2, at least 0
  int nIntensity;
};

struct CLightDetailFilter::ColorParam {
  const float* pfNew;
  int nNewStride;
  const float* pfOld;
  int nOldStride;
  float fBoundary;
};
