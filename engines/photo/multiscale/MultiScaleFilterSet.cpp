#include "photo/multiscale/MultiScaleFilterSet.h"

#include "photo/multiscale/MultiScaleFilterTables.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void MultiScaleFilterSet::LoadShape(const int* lengths, const int* origins, bool symmetric) {
  m_bSymmetric = symmetric;
  m_nAnaLowpassLength = lengths[0];
  m_nAnaHighpassLength = lengths[1];
  m_nSynLowpassLength = lengths[2];
  m_nSynHighpassLength = lengths[3];
  m_nAnaLowpassZZPos = m_nAnaLowpassZZPosBase = origins[0];
  m_nAnaHighpassZZPos = m_nAnaHighpassZZPosBase = origins[1];
  m_nSynLowpassZZPos = m_nSynLowpassZZPosBase = origins[2];
  m_nSynHighpassZZPos = m_nSynHighpassZZPosBase = origins[3];
}

void MultiScaleFilterSet::setFloatFilterSet(Filter filter) {
  switch (filter) {
    case Antonini:
      m_pfAnaLowpass = antonini_float_analyze_lowpass;
      m_pfAnaHighpass = antonini_float_analyze_highpass;
      m_pfSynLowpass = antonini_float_synthesize_lowpass;
      m_pfSynHighpass = antonini_float_synthesize_highpass;
      LoadShape(antonini_length, antonini_zzposition, antonini_symmetric);
      break;
    case Kingsbury:
      m_pfAnaLowpass = kingsbury_float_analyze_lowpass;
      m_pfAnaHighpass = kingsbury_float_analyze_highpass;
      m_pfSynLowpass = kingsbury_float_synthesize_lowpass;
      m_pfSynHighpass = kingsbury_float_synthesize_highpass;
      LoadShape(kingsbury_length, kingsbury_zzposition, kingsbury_symmetric);
      break;
    case KingsburyFlip:
      m_pfAnaLowpass = kingsburyflip_float_analyze_lowpass;
      m_pfAnaHighpass = kingsburyflip_float_analyze_highpass;
      m_pfSynLowpass = kingsburyflip_float_synthesize_lowpass;
      m_pfSynHighpass = kingsburyflip_float_synthesize_highpass;
      LoadShape(kingsburyflip_length, kingsburyflip_zzposition, kingsburyflip_symmetric);
      break;
  }
}

void MultiScaleFilterSet::setShortFilterSet(Filter filter) {
  if (filter != Antonini) return;
  m_psAnaLowpass = antonini_short_analyze_lowpass;
  m_psAnaHighpass = antonini_short_analyze_highpass;
  m_psSynLowpass = antonini_short_synthesize_lowpass;
  m_psSynHighpass = antonini_short_synthesize_highpass;
  LoadShape(antonini_length, antonini_zzposition, antonini_symmetric);
}

void MultiScaleFilterSet::shiftAnaFiltZZPos(int lowShift, int highShift) {
  m_nAnaLowpassZZPos = m_nAnaLowpassZZPosBase + lowShift;
  m_nAnaHighpassZZPos = m_nAnaHighpassZZPosBase + highShift;
}

void MultiScaleFilterSet::shiftSynFiltZZPos(int lowShift, int highShift) {
  m_nSynLowpassZZPos = m_nSynLowpassZZPosBase + lowShift;
  m_nSynHighpassZZPos = m_nSynHighpassZZPosBase + highShift;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
