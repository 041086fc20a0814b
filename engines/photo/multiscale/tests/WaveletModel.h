// A plain model of the wavelet kernels' formulas for the tests, written from
// their definitions: analysis A(x, p) = sum h[t] x[p + z - t] and synthesis
// S(n) = sum g0[t] u0[n + M0 - 1 - y0 - t] + sum g1[t] u1[n + M1 - 1 - y1 - t]
// with the bands at the even positions of u0 and u1. Sums in 64 bits (16-bit
// forms) or double (float forms); `line(i)` and `band(k)` give any index.
#pragma once

#include <cstdint>
#include <functional>

namespace wavelet_model {

struct Taps {
  const double* taps;
  int length;
  int origin;
};

inline double Analysis(const std::function<double(int)>& line, const Taps& h, int p) {
  double s = 0;
  for (int t = 0; t < h.length; ++t) s += h.taps[t] * line(p + h.origin - t);
  return s;
}

inline double Synthesis(const std::function<double(int)>& low, const std::function<double(int)>& high,
                        const Taps& g0, const Taps& g1, int n) {
  double s = 0;
  for (int t = 0; t < g0.length; ++t) {
    const int j = n + g0.length - 1 - g0.origin - t;
    if (j % 2 == 0) s += g0.taps[t] * low(j / 2);
  }
  for (int t = 0; t < g1.length; ++t) {
    const int j = n + g1.length - 1 - g1.origin - t;
    if (j % 2 == 0) s += g1.taps[t] * high(j / 2);
  }
  return s;
}

// R(v) of the Q15 kernels: round half up by 2^-15, then saturate.
inline int16_t RoundQ15(int64_t v) {
  int64_t r = v + 16384;
  r = r >= 0 ? r / 32768 : -((-r + 32767) / 32768);  // floor
  return int16_t(r < -32768 ? -32768 : r > 32767 ? 32767 : r);
}

}  // namespace wavelet_model
