// The ISO strength ratios and the chroma enhance scales of the denoise
// manager, in single precision. An engine that rounds them otherwise lists
// a file of its own in this one's place.
#include <algorithm>
#include <cmath>

#include "photo/denoisemanager/DenoiseManagerV2.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void DenoiseManagerV2::GetStrengthRatioByISOSpeed(int iso, float& lumaRatio, float& chromaRatio) {
  if (iso == 0) {
    lumaRatio = chromaRatio = 1.0f;
    return;
  }
  constexpr float kChromaUpper = 2.3400502f, kChromaLower = 0.69570106f;
  const float upper = std::nearbyint(100.59238f) / 1.609438f / 50.0f;
  const float lower = std::nearbyint(14.562827f) / 1.609438f / 50.0f;
  const float q = std::sqrt(std::sqrt(float(iso)));
  float c = 11.0f * q / 50.0f;
  chromaRatio = c > kChromaUpper ? kChromaUpper : std::max(c, kChromaLower);
  const float l = std::nearbyint(q * std::log(float(iso))) / 1.609438f / 50.0f;
  lumaRatio = l > upper ? upper : std::max(l, lower);
}

void DenoiseManagerV2::ChromaEnhanceScale(const float noise[2], int32_t chromaStrength, float isoRatio,
                                          float scale[2]) {
  scale[0] = scale[1] = 1.0f;
  if (chromaStrength == 0) return;
  const float u[2] = {ChromaNoiseToStrength(noise[0]), ChromaNoiseToStrength(noise[1])};
  float o = (u[0] + u[1]) * 0.5f;
  o = o > 100.0f ? 100.0f : std::max(o, 1.0f);
  float m = float(chromaStrength) * 100.0f / 255.0f * isoRatio;
  m = m > 100.0f ? 100.0f : std::max(m, 1.0f);
  const float k = std::min(m, o) / o;
  for (int i = 0; i < 2; ++i) {
    const float v = ((u[i] - o) * k + m) / m;
    scale[i] = v > 2.0f ? 2.0f : std::max(v, 0.2f);
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
