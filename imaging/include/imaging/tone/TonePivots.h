// What the tone adjusters that build their curves from pivot points share:
// the rounding of a pivot, the slope of a segment and the amount range.
#pragma once

// To the nearest whole value, halves up (pivots are never negative).
inline int RoundPivot(double v) { return static_cast<int>(v + 0.5); }

// The slope of the segment from pivot k to pivot k + 1; 1 for a vertical one.
inline double PivotChord(const int* X, const int* Y, int k) {
  return X[k + 1] == X[k] ? 1.0 : static_cast<double>(Y[k + 1] - Y[k]) / (X[k + 1] - X[k]);
}

// An amount the fill light and recovery accept.
inline bool InPercentRange(double a) { return a >= -100 && a <= 100; }
