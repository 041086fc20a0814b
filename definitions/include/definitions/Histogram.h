// The histograms of one image, filled by the retouch core.
#pragma once

#include "definitions/SharedConstants.h"
#include "definitions/VxBaseTypes.h"

typedef struct tagHistogramDist {
  int HistogramR[256] = {};   // pixels at each red level 0..255
  int HistogramG[256] = {};
  int HistogramB[256] = {};
  int HistogramL[256] = {};   // luminance
  int nTotalCount = 0;                   // pixels described
  int nMaxHistogramR = 0;                // largest bin of each histogram
  int nMaxHistogramG = 0;
  int nMaxHistogramB = 0;
  int nMaxHistogramL = 0;
  int nUnderExposureNumber = 0;
  int nOverExposureNumber = 0;
  int nOverThreshold = 0;    // 0..255, checked by the producer, not here
  int nUnderThreshold = 0;   // 0..255
  bool bGammaEncode = true;  // 16-bit sources: gamma-encode samples before binning
  BYTE bReserved[32] = {};
} HistogramDist;

#ifndef SWIG
static_assert(sizeof(HistogramDist) == 4 * 256 * 4 + 9 * 4 + 1 + 32 + 3,
              "four histograms, nine counts, a flag and 32 reserved bytes");
#endif

// The fields spell their bounds as numbers, which messages quote.
#ifndef SWIG
static_assert(HISTOGRAM_SIZE == 256, "fields of this header are declared with this bound");
#endif
