// The ISO strength ratios and the chroma enhance scales of the version-5
// denoise manager: the logarithms and the steps they feed in double
// precision, every other step in single precision, in this order.
#include <algorithm>
#include <cmath>

#include "photo/denoisemanager/DenoiseManagerV2.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Above `upper` gives upper, otherwise at least `lower`.
inline float Hold(float v, float lower, float upper) { return v > upper ? upper : std::max(v, lower); }

// The strength a chroma noise level asks for, at least 0.
float ChromaNoiseStrength(float noise) {
  if (noise > 1.26f) {
    const float x = 1.1f * noise + 0x1p-23f;
    return float(std::max(0.0, 54.0 * std::log(double(x)) + 36.836));
  }
  return std::max(0.0f, (-6.752f * noise + 59.97f) * noise - 10.0f);
}

}  // namespace

void DenoiseManagerV2::GetStrengthRatioByISOSpeed(int iso, float& lumaRatio, float& chromaRatio) {
  if (iso == 0) {
    lumaRatio = chromaRatio = 1.0f;
    return;
  }
  // The values at ISO 12,800 and ISO 100.
  constexpr float kChromaUpper = 2.3400502f, kChromaLower = 0.69570106f;
  const float upper = 101.0f / 1.609438f / 50.0f, lower = 15.0f / 1.609438f / 50.0f;
  const float q = std::sqrt(std::sqrt(float(iso)));
  chromaRatio = Hold(11.0f * q / 50.0f, kChromaLower, kChromaUpper);
  const double x = std::nearbyint(double(q) * std::log(double(iso)));
  lumaRatio = Hold(float(x) / 1.609438f / 50.0f, lower, upper);
}

void DenoiseManagerV2::ChromaEnhanceScale(const float noise[2], int32_t chromaStrength, float isoRatio,
                                          float scale[2]) {
  scale[0] = scale[1] = 1.0f;
  if (chromaStrength == 0) return;
  const float c[2] = {ChromaNoiseStrength(noise[0]), ChromaNoiseStrength(noise[1])};
  const float g = Hold((c[0] + c[1]) * 0.5f, 1.0f, 100.0f);
  const float l = Hold(float(chromaStrength) * 100.0f / 255.0f * isoRatio, 1.0f, 100.0f);
  const float m = std::min(l, g) / g;
  for (int i = 0; i < 2; ++i) scale[i] = Hold(((c[i] - g) * m + l) / l, 0.2f, 2.0f);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
