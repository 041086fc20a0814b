// Records the resampler calls of the fill's level pyramid while a
// ResizeRecorder lives (sizes and the interpolation code passed).
#pragma once

#include <cstdint>
#include <ostream>
#include <tuple>
#include <vector>

#include "photo/fill/RefinementPyramid.h"

namespace pyramid_test {

// Resampler calls are appended to one global list by an observer that the recorder's constructor
// installs, after clearing the list, and its destructor removes. Recorded calls stay readable
// until the next recorder starts.
struct ResizeCall {
  int sw, sh, dw, dh, interpolation;
  bool operator==(const ResizeCall& o) const {
    return std::tie(sw, sh, dw, dh, interpolation) == std::tie(o.sw, o.sh, o.dw, o.dh, o.interpolation);
  }
};
// GoogleTest finds this by argument lookup; a failure reads like 90x70->45x35 @1.
inline void PrintTo(const ResizeCall& c, std::ostream* os) {
  *os << c.sw << "x" << c.sh << "->" << c.dw << "x" << c.dh << " @" << c.interpolation;
}
inline std::vector<ResizeCall> g_calls;

struct ResizeRecorder {
  ResizeRecorder() {
    g_calls.clear();
    photo::refinement::SetPyramidResizeObserver(
        [](int32_t sw, int32_t sh, int32_t dw, int32_t dh, int32_t interpolation) {
          g_calls.push_back(ResizeCall{sw, sh, dw, dh, interpolation});
        });
  }
  ~ResizeRecorder() { photo::refinement::SetPyramidResizeObserver(nullptr); }
  // A copy's destructor would remove the observer while the original still records.
  ResizeRecorder(const ResizeRecorder&) = delete;
  ResizeRecorder& operator=(const ResizeRecorder&) = delete;
};

}  // namespace pyramid_test
