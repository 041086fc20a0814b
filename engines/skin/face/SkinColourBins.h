// The histogram bins of the skin colour estimate, in 32-bit float: the
// luminance position e(j) and the chroma position d(j) map the nominal
// ranges (16 ... 235 for Y, 16 ... 240 for Cb and Cr) onto 0 ... 16; a
// position falls into one hard bin or, with linear weights, into two
// neighbouring soft bins whose centres are 0.5, 1.5, ..., 15.5.
#pragma once

namespace skin {
inline namespace VX_SKIN_NS {
namespace colourbins {

inline constexpr int kBins = 16;

inline float LumaPosition(int j) { return (float(j) - 18.5f) * 0.073903f; }
inline float ChromaPosition(int j) { return (float(j) - 16.0f) * 0.0714285746f; }

// trunc(p) clamped to 0 ... 15.
inline int HardBin(float p) {
  if (!(p > 0.0f)) return 0;
  if (p >= float(kBins - 1)) return kBins - 1;
  return int(p);
}

struct SoftBins {
  int low, high;
  float lowWeight, highWeight;
};

inline SoftBins SoftBin(float p) {
  if (p <= 0.5f) return {0, 1, 1.0f, 0.0f};
  if (p >= 15.5f) return {kBins - 2, kBins - 1, 0.0f, 1.0f};
  const float q = p - 0.5f;
  int b = int(q);
  b = b < 0 ? 0 : (b > kBins - 2 ? kBins - 2 : b);
  const float lw = float(b + 1) - q, hw = q - float(b);
  return {b, b + 1, lw > 0.0f ? lw : 0.0f, hw > 0.0f ? hw : 0.0f};
}

}  // namespace colourbins
}  // namespace VX_SKIN_NS
}  // namespace skin
