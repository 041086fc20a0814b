/*
 * Points a filter object at static tap tables and copies the matching lengths, origins and
 * symmetry into it. A load sets the tap pointers first and then the shape through LoadShape; the
 * shift methods afterwards derive the current origins from the loaded ones. Float and 16-bit taps
 * share one set of shape fields, so those describe whichever set was loaded last.
 */
#include "photo/multiscale/MultiScaleFilterSet.h"

#include "photo/multiscale/MultiScaleFilterTables.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// Both arrays are ordered analysis low, analysis high, synthesis low, synthesis high. Writing the
// current origins together with the base ones also cancels an earlier shift.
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

namespace {

// Holds addresses only; the shape behind them is read when a set is loaded.
struct FloatSet {
  MultiScaleFilterSet::Filter filter;
  const float* taps[4];  // analysis low, analysis high, synthesis low, synthesis high
  const int* lengths;
  const int* origins;
  const bool* symmetric;
};

const FloatSet kFloatSets[] = {
    {MultiScaleFilterSet::Antonini,
     {antonini_float_analyze_lowpass, antonini_float_analyze_highpass, antonini_float_synthesize_lowpass,
      antonini_float_synthesize_highpass},
     antonini_length, antonini_zzposition, &antonini_symmetric},
    {MultiScaleFilterSet::Kingsbury,
     {kingsbury_float_analyze_lowpass, kingsbury_float_analyze_highpass, kingsbury_float_synthesize_lowpass,
      kingsbury_float_synthesize_highpass},
     kingsbury_length, kingsbury_zzposition, &kingsbury_symmetric},
    {MultiScaleFilterSet::KingsburyFlip,
     {kingsburyflip_float_analyze_lowpass, kingsburyflip_float_analyze_highpass,
      kingsburyflip_float_synthesize_lowpass, kingsburyflip_float_synthesize_highpass},
     kingsburyflip_length, kingsburyflip_zzposition, &kingsburyflip_symmetric},
};

}  // namespace

void MultiScaleFilterSet::setFloatFilterSet(Filter filter) {
  for (const FloatSet& set : kFloatSets) {
    if (set.filter != filter) continue;
    m_pfAnaLowpass = set.taps[0];
    m_pfAnaHighpass = set.taps[1];
    m_pfSynLowpass = set.taps[2];
    m_pfSynHighpass = set.taps[3];
    LoadShape(set.lengths, set.origins, *set.symmetric);
    return;
  }
}

void MultiScaleFilterSet::setShortFilterSet(Filter filter) {
  // Returning before the first assignment keeps taps and shape in step when the set has no 16-bit
  // form.
  if (filter != Antonini) return;
  m_psAnaLowpass = antonini_short_analyze_lowpass;
  m_psAnaHighpass = antonini_short_analyze_highpass;
  m_psSynLowpass = antonini_short_synthesize_lowpass;
  m_psSynHighpass = antonini_short_synthesize_highpass;
  LoadShape(antonini_length, antonini_zzposition, antonini_symmetric);
}

// With the Antonini low-pass, whose base is 4, a shift of 1 gives 5 and a following shift of 0
// gives 4 again. An origin one higher makes each output read one sample later.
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
