// The version-4 loaders of the shared filter set
// (photo/multiscale/MultiScaleFilterSet.h): its float loader differs, taking
// only the quarter-shift banks (there is no float Antonini bank in version 4),
// and its 16-bit loader is the shared one. The first-level kernels of
// version 4 (MultiScaleFunctionSetV4) read the taps, lengths, symmetry and
// zero positions of the bank loaded last.
#pragma once

#include "photo/multiscale/MultiScaleFilterSet.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class MultiScaleFilterSetV4 : public MultiScaleFilterSet {
 public:
  // Kingsbury or KingsburyFlip: setFloatFilterSet. Any other value changes
  // nothing.
  void setFilterSet(Filter filter) {
    if (filter == Kingsbury || filter == KingsburyFlip) setFloatFilterSet(filter);
  }
  // Antonini: the 16-bit taps, symmetry (mirrored margins), lengths 9, 7, 7,
  // 9 and zero positions 4, 4, 3, 5 (setShortFilterSet); any other value
  // changes nothing.
  void set1LvFilterSet(Filter filter) { setShortFilterSet(filter); }
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
