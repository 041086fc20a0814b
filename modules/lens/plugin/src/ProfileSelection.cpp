#include "ProfileSelection.h"

#include <cmath>

namespace lens {

Bracket BracketOf(const std::vector<double>& values, double target) {
  Bracket bracket{0, 0};
  for (double value : values) {
    if (value == target) return Bracket{value, value};
    if (value < target) {
      if (bracket.low == 0 || std::fabs(value - target) < std::fabs(bracket.low - target)) bracket.low = value;
    } else if (bracket.high == 0 || std::fabs(value - target) < std::fabs(bracket.high - target)) {
      bracket.high = value;
    }
  }
  return bracket;
}

double NearestOf(const std::vector<double>& values, double target) {
  double nearest = 0;
  for (double value : values)
    if (nearest == 0 || std::fabs(value - target) < std::fabs(nearest - target)) nearest = value;
  return nearest;
}

namespace {

enum Dimension { kFocal, kFNumber, kDistance };

template <typename Profile>
double ValueOf(const Profile& profile, Dimension dimension) {
  switch (dimension) {
    case kFocal:
      return profile.dFocalLength;
    case kFNumber:
      return profile.dFNumber;
    case kDistance:
    default:
      return profile.dFocusDistance;
  }
}

template <typename Profile>
using List = std::vector<const Profile*>;

template <typename Profile>
std::vector<double> Values(const List<Profile>& list, Dimension dimension) {
  std::vector<double> values;
  for (const Profile* profile : list) values.push_back(ValueOf(*profile, dimension));
  return values;
}

template <typename Profile>
List<Profile> With(const List<Profile>& list, Dimension dimension, double value) {
  List<Profile> out;
  for (const Profile* profile : list)
    if (ValueOf(*profile, dimension) == value) out.push_back(profile);
  return out;
}

// Copies the first profile of the list with f-number `value`, if any.
template <typename Profile>
void CopyFirstWithFNumber(const List<Profile>& list, double value, Profile& out) {
  for (const Profile* profile : list) {
    if (profile->dFNumber == value) {
      out = *profile;
      return;
    }
  }
}

template <typename Profile>
void FindNearestProfileByFNumber(double dFNumber, const List<Profile>& list, Profile& out) {
  if (list.empty()) return;
  CopyFirstWithFNumber(list, NearestOf(Values(list, kFNumber), dFNumber), out);
}

template <typename Profile>
void FindProfileByFNumber(double dFNumber, const List<Profile>& list, Profile& out1, Profile& out2) {
  const Bracket b = BracketOf(Values(list, kFNumber), dFNumber);
  if (b.low == b.high) {
    CopyFirstWithFNumber(list, b.low, out1);
  } else if (b.low == 0 || b.high == 0) {
    CopyFirstWithFNumber(list, b.low != 0 ? b.low : b.high, out1);
  } else {
    CopyFirstWithFNumber(list, b.low, out1);
    CopyFirstWithFNumber(list, b.high, out2);
  }
}

}  // namespace

template <typename Profile>
HRESULT m_fnGetLensProfiles(double dFocalLength, double dFNumber, double dFocusDistance, int nCount,
                            const Profile* pProfiles, Profile& first, Profile& second) {
  if (!pProfiles) return E_POINTER;
  List<Profile> all;
  for (int i = 0; i < nCount; ++i) all.push_back(&pProfiles[i]);
  const Bracket focal = BracketOf(Values(all, kFocal), dFocalLength);
  if (focal.low == focal.high) {
    const List<Profile> atFocal = With(all, kFocal, focal.low);
    const Bracket distance = BracketOf(Values(atFocal, kDistance), dFocusDistance);
    if (distance.low == distance.high) {
      FindProfileByFNumber(dFNumber, With(atFocal, kDistance, distance.low), first, second);
    } else if (distance.low == 0 || distance.high == 0) {
      const double d = distance.low != 0 ? distance.low : distance.high;
      FindNearestProfileByFNumber(dFNumber, With(atFocal, kDistance, d), first);
    } else {
      FindNearestProfileByFNumber(dFNumber, With(atFocal, kDistance, distance.low), first);
      FindNearestProfileByFNumber(dFNumber, With(atFocal, kDistance, distance.high), second);
    }
  } else if (focal.low == 0 || focal.high == 0) {
    const List<Profile> atFocal = With(all, kFocal, focal.low != 0 ? focal.low : focal.high);
    const double d = NearestOf(Values(atFocal, kDistance), dFocusDistance);
    FindNearestProfileByFNumber(dFNumber, With(atFocal, kDistance, d), first);
  } else {
    const List<Profile> low = With(all, kFocal, focal.low);
    FindNearestProfileByFNumber(dFNumber, With(low, kDistance, NearestOf(Values(low, kDistance), dFocusDistance)),
                                first);
    const List<Profile> high = With(all, kFocal, focal.high);
    FindNearestProfileByFNumber(dFNumber, With(high, kDistance, NearestOf(Values(high, kDistance), dFocusDistance)),
                                second);
  }
  return S_OK;
}

template HRESULT m_fnGetLensProfiles<tagXMLLensProfile>(double, double, double, int, const tagXMLLensProfile*,
                                                         tagXMLLensProfile&, tagXMLLensProfile&);
template HRESULT m_fnGetLensProfiles<tagLensProfile>(double, double, double, int, const tagLensProfile*,
                                                      tagLensProfile&, tagLensProfile&);

void m_fnCalcWeightings(const tagXMLLensProfileQueryParam& query, tagXMLLensProfile& first,
                        tagXMLLensProfile& second) {
  if (second.dFocalLength == 0 || second.dFNumber == 0 || second.dFocusDistance == 0) return;
  double x1, x2, t;
  if (first.dFocalLength != second.dFocalLength) {
    x1 = first.dFocalLength, x2 = second.dFocalLength, t = query.dFocalLength;
  } else if (first.dFocusDistance != second.dFocusDistance) {
    x1 = first.dFocusDistance, x2 = second.dFocusDistance, t = query.dFocusDistance;
  } else if (first.dFNumber != second.dFNumber) {
    x1 = first.dFNumber, x2 = second.dFNumber, t = query.dFNumber;
  } else {
    return;  // the same condition twice: no divisor, both keep their weights
  }
  const double w = std::fabs(x2 - t) / std::fabs(x2 - x1);
  first.dDistortWeight = first.dCARedWeight = first.dCABlueWeight = first.dVignetteWeight = w;
  second.dDistortWeight = second.dCARedWeight = second.dCABlueWeight = second.dVignetteWeight = 1 - w;
}

}  // namespace lens
