// The filter pair the wavelet kernels apply at the current step: analysis
// and synthesis low-pass and high-pass taps in float and in Q15, their
// lengths and tap origins. Loading a set repoints it at the static tables.
//
// Tap origins. Analysis with filter h of length L and origin z gives output
// m = sum over t of h[t] x[2m + z - t] (tap z multiplies sample 2m).
// Synthesis with g of length L and origin z gives output n = sum over t of
// g[t] u[n + L - 1 - z - t], u being the band with a zero after every sample.
#pragma once

#include <cstdint>

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class MultiScaleFilterSet {
 public:
  enum Filter { Antonini = 0, Kingsbury = 2, KingsburyFlip = 3 };

  // Nothing loaded: null taps, zero lengths and origins.
  MultiScaleFilterSet() = default;
  virtual ~MultiScaleFilterSet() = default;

  // Loads the float taps, the symmetry, the lengths and both the current and
  // the base origins of the set; the 16-bit taps stay. An unlisted value
  // leaves the object as it was.
  void setFloatFilterSet(Filter filter);
  // The same for the 16-bit taps, which only Antonini has; any other value
  // leaves the object as it was.
  void setShortFilterSet(Filter filter);
  // Current origins = loaded origins + shift; shifts do not accumulate.
  void shiftAnaFiltZZPos(int lowShift, int highShift);
  void shiftSynFiltZZPos(int lowShift, int highShift);

  const float* m_pfAnaLowpass = nullptr;
  const float* m_pfAnaHighpass = nullptr;
  const float* m_pfSynLowpass = nullptr;
  const float* m_pfSynHighpass = nullptr;
  const int16_t* m_psAnaLowpass = nullptr;
  const int16_t* m_psAnaHighpass = nullptr;
  const int16_t* m_psSynLowpass = nullptr;
  const int16_t* m_psSynHighpass = nullptr;
  bool m_bSymmetric = false;
  int m_nAnaLowpassLength = 0;
  int m_nAnaHighpassLength = 0;
  int m_nSynLowpassLength = 0;
  int m_nSynHighpassLength = 0;
  int m_nAnaLowpassZZPos = 0;
  int m_nAnaHighpassZZPos = 0;
  int m_nSynLowpassZZPos = 0;
  int m_nSynHighpassZZPos = 0;
  int m_nAnaLowpassZZPosBase = 0;
  int m_nAnaHighpassZZPosBase = 0;
  int m_nSynLowpassZZPosBase = 0;
  int m_nSynHighpassZZPosBase = 0;

 private:
  void LoadShape(const int* lengths, const int* origins, bool symmetric);
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
