// The filter banks of the version-4 wavelet transform: the 16-bit Q15
// 9/7-tap biorthogonal bank of the first level (set1LvFilterSet) and the
// float 8-tap quarter-sample-shift banks of the later levels, in either
// orientation (setFilterSet). Loading repoints the set at the static tables
// of photo/multiscale/MultiScaleFilterTables.h; the lengths, symmetry and
// zero positions are those of the bank loaded last.
//
// Zero position z of a filter h of length n: y[p] = sum over k < n of
// h[k] x[p + z - k].
#pragma once

#include <cstdint>

#include "photo/common/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class MultiScaleFilterSetV4 {
 public:
  enum Filter { Antonini = 0, Kingsbury = 2, KingsburyFlip = 3 };

  MultiScaleFilterSetV4() = default;
  virtual ~MultiScaleFilterSetV4() = default;

  // Kingsbury or KingsburyFlip: the float taps, symmetry, lengths and zero
  // positions (in use and base). There is no float Antonini bank: any other
  // value changes nothing.
  void setFilterSet(Filter filter);
  // Antonini: the 16-bit taps, symmetry (mirrored margins), lengths 9, 7, 7,
  // 9 and zero positions 4, 4, 3, 5; any other value changes nothing.
  void set1LvFilterSet(Filter filter);
  // Zero positions in use = base + shift (low, high); shifts do not add up.
  void shiftAnaFiltZZPos(int nLowShift, int nHighShift);
  void shiftSynFiltZZPos(int nLowShift, int nHighShift);

  const float* m_pAnaLowpass = nullptr;
  const float* m_pAnaHighpass = nullptr;
  const float* m_pSynLowpass = nullptr;
  const float* m_pSynHighpass = nullptr;
  const int16_t* m_pAnaLowpass1Lv = nullptr;
  const int16_t* m_pAnaHighpass1Lv = nullptr;
  const int16_t* m_pSynLowpass1Lv = nullptr;
  const int16_t* m_pSynHighpass1Lv = nullptr;
  bool m_bSymmetric = false;
  int m_nAnaLowpassLen = 0;
  int m_nAnaHighpassLen = 0;
  int m_nSynLowpassLen = 0;
  int m_nSynHighpassLen = 0;
  int m_nAnaLowpassZZPos = 0;
  int m_nAnaHighpassZZPos = 0;
  int m_nSynLowpassZZPos = 0;
  int m_nSynHighpassZZPos = 0;
  int m_nAnaLowpassZZPosBase = 0;
  int m_nAnaHighpassZZPosBase = 0;
  int m_nSynLowpassZZPosBase = 0;
  int m_nSynHighpassZZPosBase = 0;

 private:
  void LoadShape(const int* lengths, const int* positions, bool bSymmetric);
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
