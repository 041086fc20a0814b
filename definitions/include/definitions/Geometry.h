// Double-precision point and rectangle. Points compare equal when both
// coordinates differ by less than cmpthreashold; the face records build their
// equality on it.
#pragma once

#include <cmath>

#include "definitions/SharedConstants.h"

struct PointD {
  double x = 0.0;
  double y = 0.0;

  PointD() = default;
#ifdef SWIG
  PointD(PointD&);   // scripts' copy form: listed as the callers know it
#else
  PointD(const PointD&) = default;
#endif
  PointD(double x_, double y_) : x(x_), y(y_) {}
#ifndef SWIG
  PointD& operator=(const PointD&) = default;
#endif

  // Not transitive: (0, 0) equals (0.0008, 0), which equals (0.0016, 0). A NaN
  // coordinate equals nothing.
  bool operator==(const PointD& other) const {
    return std::fabs(x - other.x) < cmpthreashold && std::fabs(y - other.y) < cmpthreashold;
  }
  bool operator!=(const PointD& other) const { return !(*this == other); }
};

// No order between the edges is enforced: right may be less than left.
struct RectD {
  double left = 0.0;
  double top = 0.0;
  double right = 0.0;
  double bottom = 0.0;

  RectD() = default;
#ifdef SWIG
  RectD(RectD&);   // scripts' copy form: listed as the callers know it
#else
  RectD(const RectD&) = default;
#endif
  RectD(double l, double t, double r, double b) : left(l), top(t), right(r), bottom(b) {}
#ifndef SWIG
  RectD& operator=(const RectD&) = default;
#endif

  double Width() const { return right - left; }
  double Height() const { return bottom - top; }
};

#ifndef SWIG
static_assert(sizeof(PointD) == 16 && sizeof(RectD) == 32, "plain doubles, no padding");
#endif
