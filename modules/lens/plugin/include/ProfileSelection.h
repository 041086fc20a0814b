// Choosing the measured profiles that bracket a shooting condition (focal
// length F, f-number N, focus distance D), for XML and database profiles
// alike, and the blend weights of an XML pair. A value of 0 stands for
// "none found": a measured 0 is never a bracket. "The first profile with a
// value" is the first in list order with exactly that value.
#pragma once

#include <vector>

#include "definitions/LensProfile.h"
#include "platform/VxResult.h"

namespace lens {

struct Bracket {
  double low;
  double high;
};

// The values just below and just above `target` (equal: both that value);
// 0 where there is none. Strictly closer values replace earlier ones.
Bracket BracketOf(const std::vector<double>& values, double target);
// The value nearest to `target`; on equal distances the earlier one; 0 for
// an empty list.
double NearestOf(const std::vector<double>& values, double target);

// The selection over `profiles` (by focal length, then focus distance, then
// f-number); outputs that no step writes keep what the caller put there.
// E_POINTER for a null array.
template <typename Profile>
HRESULT m_fnGetLensProfiles(double dFocalLength, double dFNumber, double dFocusDistance, int nCount,
                            const Profile* pProfiles, Profile& first, Profile& second);

// The weights of an XML pair: by the first dimension in which the two differ
// (focal length, else focus distance, else f-number), w = |x2 - t| / |x2 - x1|
// for `first` and 1 - w for `second`. Nothing changes when `second` has a 0
// condition, or when the two agree in all three (both keep 0.5).
void m_fnCalcWeightings(const tagXMLLensProfileQueryParam& query, tagXMLLensProfile& first,
                        tagXMLLensProfile& second);

}  // namespace lens
