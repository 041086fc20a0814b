/*
 * Points a filter set at static tap tables and copies the bank's lengths, symmetry and zero
 * positions. Float and 16-bit taps have separate pointers, but both loaders overwrite one shared
 * shape through LoadShape. Shifts therefore come after the load, and switching banks needs a
 * reload.
 */
#include "photo/denoise/MultiScaleFilterSetV4.h"

#include "photo/multiscale/MultiScaleFilterTables.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// Both arrays run analysis low, analysis high, synthesis low, synthesis high: Antonini's 9, 7, 7,
// 9 gives a 9-tap analysis lowpass and a 7-tap synthesis lowpass.
void MultiScaleFilterSetV4::LoadShape(const int* lengths, const int* positions, bool bSymmetric) {
  m_bSymmetric = bSymmetric;
  m_nAnaLowpassLen = lengths[0];
  m_nAnaHighpassLen = lengths[1];
  m_nSynLowpassLen = lengths[2];
  m_nSynHighpassLen = lengths[3];
  // Writing the base together with the position in use drops any shift made for the previous bank.
  m_nAnaLowpassZZPos = m_nAnaLowpassZZPosBase = positions[0];
  m_nAnaHighpassZZPos = m_nAnaHighpassZZPosBase = positions[1];
  m_nSynLowpassZZPos = m_nSynLowpassZZPosBase = positions[2];
  m_nSynHighpassZZPos = m_nSynHighpassZZPosBase = positions[3];
}

void MultiScaleFilterSetV4::setFilterSet(Filter filter) {
  if (filter == Kingsbury) {
    m_pAnaLowpass = kingsbury_float_analyze_lowpass;
    m_pAnaHighpass = kingsbury_float_analyze_highpass;
    m_pSynLowpass = kingsbury_float_synthesize_lowpass;
    m_pSynHighpass = kingsbury_float_synthesize_highpass;
    LoadShape(kingsbury_length, kingsbury_zzposition, kingsbury_symmetric);
  } else if (filter == KingsburyFlip) {
    m_pAnaLowpass = kingsburyflip_float_analyze_lowpass;
    m_pAnaHighpass = kingsburyflip_float_analyze_highpass;
    m_pSynLowpass = kingsburyflip_float_synthesize_lowpass;
    m_pSynHighpass = kingsburyflip_float_synthesize_highpass;
    LoadShape(kingsburyflip_length, kingsburyflip_zzposition, kingsburyflip_symmetric);
  }
}

void MultiScaleFilterSetV4::set1LvFilterSet(Filter filter) {
  if (filter != Antonini) return;
  // The float pointers stay as they were, so they do not match the shape loaded below.
  m_pAnaLowpass1Lv = antonini_short_analyze_lowpass;
  m_pAnaHighpass1Lv = antonini_short_analyze_highpass;
  m_pSynLowpass1Lv = antonini_short_synthesize_lowpass;
  m_pSynHighpass1Lv = antonini_short_synthesize_highpass;
  LoadShape(antonini_length, antonini_zzposition, antonini_symmetric);
}

void MultiScaleFilterSetV4::shiftAnaFiltZZPos(int nLowShift, int nHighShift) {
  // From a base of 4, a shift of 1 gives 5, and a later shift of 0 gives 4 again.
  m_nAnaLowpassZZPos = m_nAnaLowpassZZPosBase + nLowShift;
  m_nAnaHighpassZZPos = m_nAnaHighpassZZPosBase + nHighShift;
}

void MultiScaleFilterSetV4::shiftSynFiltZZPos(int nLowShift, int nHighShift) {
  m_nSynLowpassZZPos = m_nSynLowpassZZPosBase + nLowShift;
  m_nSynHighpassZZPos = m_nSynHighpassZZPosBase + nHighShift;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
