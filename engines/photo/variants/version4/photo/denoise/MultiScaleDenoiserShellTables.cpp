/*
 * Turns two sliders into denoising strengths through precomputed tables. Each slider position
 * passes through a power curve, is weakened for a resize ratio below 1, and is scaled by an ISO
 * factor when a speed is given. The result becomes the high-band strength, from which the
 * lower-band and Wiener strengths are derived. The builders read the stored ratio, speed and
 * factors, so these must be set before a rebuild, and lookups see the last rebuild.
 */
#include "photo/denoise/MultiScaleDenoiserShellTables.h"

#include <algorithm>
#include <cmath>

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

constexpr float kLn5 = 1.609437943f;
constexpr float kChromaISOLow = 0.695701063f, kChromaISOHigh = 2.34005022f;  // 11 q / 50 at ISO 100, 12,800
// 15 and 101 are the rounded products q ln ISO at the two ends: 3.162 x 4.605 = 14.56 and 10.637 x
// 9.457 = 100.59.
constexpr float kLumaISOLow = 15.0f / kLn5 / 50.0f, kLumaISOHigh = 101.0f / kLn5 / 50.0f;

// 255 ((255 - k) / 255)^1.6: the falling curve both adjustments end on.
inline float Curve(float k) { return 255.0f * std::pow((255.0f - k) / 255.0f, 1.6f); }

// v moved along the curve by up to 16.1 positions per 0.1 of ratio below 1.
float AdjustByResolution(float v, float ratio) {
  // Written as a negation so that a NaN ratio also leaves v unchanged.
  if (!(ratio < 1.0f)) return v;
  // Inverts Curve (0.625 = 1 / 1.6) to find the position of v. For v = 255 and ratio 0.8, c = 0
  // and b = 16.1, so a = 32 and the result is about 206.
  const float c = (1.0f - std::pow(v / 255.0f, 0.625f)) * 255.0f;
  const float b = std::max(16.1f - 0.065f * c, 0.0f);
  const float a = std::clamp(std::nearbyint(c + b * ((1.0f - ratio) / 0.1f)), 0.0f, 255.0f);
  return Curve(a);
}

// The cap is reached at h = 24; h = 10 gives 30.
inline uint8_t WienerStrength(float h) { return uint8_t(std::clamp(std::nearbyint(std::min(3.0f * h, 72.0f)), 0.0f, 255.0f)); }

}  // namespace

MultiScaleStrengthTables::MultiScaleStrengthTables() {
  InitialLumaDetailTable();
  InitialChromaStrengthTable();
}

void MultiScaleStrengthTables::InitialStrengthTable(float fResizeRatio, int nISOSpeed) {
  m_fResizeRatio = fResizeRatio;
  m_nISOSpeed = nISOSpeed;
  // Must precede both builders, which multiply by these factors.
  GetStrengthRatioByISOSpeed();
  InitialLumaDetailTable();
  InitialChromaStrengthTable();
}

void MultiScaleStrengthTables::GetStrengthRatioByISOSpeed() {
  if (m_nISOSpeed <= 0) {
    // The fourth root and the logarithm have no use here; the tables leave
    // the factors out at 0 (a negative speed takes the lowest factors).
    m_fChromaISORatio = kChromaISOLow;
    m_fLumaISORatio = kLumaISOLow;
    return;
  }
  const float q = std::sqrt(std::sqrt(float(m_nISOSpeed)));
  const float c = 11.0f * q / 50.0f;
  m_fChromaISORatio = c > kChromaISOHigh ? kChromaISOHigh : std::max(kChromaISOLow, c);
  // The product is rounded to a whole number before scaling: ISO 400 gives 26.8, so 27 and a
  // factor of about 0.336.
  const double n = std::nearbyint(double(q) * std::log(double(m_nISOSpeed)));
  m_fLumaISORatio = std::clamp(float(n) / kLn5 / 50.0f, kLumaISOLow, kLumaISOHigh);
}

void MultiScaleStrengthTables::InitialChromaStrengthTable() {
  for (int i = 0; i < kTableSize; ++i) {
    float g = std::pow(float(i) / 255.0f, 1.9f) * 255.0f;
    g = AdjustByResolution(g, m_fResizeRatio);
    if (m_nISOSpeed != 0) g *= m_fChromaISORatio;
    const float h = g * 21.0f / 255.0f;
    m_ChromaStrengthToHighbandTable[i] = h;
    // Slope 2 up to h = 10, then slope 1; both pieces give 20 there, so the strength does not
    // jump.
    m_ChromaStrengthToLowerbandTable[i] = h < 10.0f ? 2.0f * h : (h - 10.0f) + 20.0f;
    m_ChromaStrengthToWienerStrengthTable[i] = WienerStrength(h);
  }
}

// Runs opposite to the chroma table: more detail means less denoising. At ratio 1 without a speed,
// slider 0 gives 50, 65 and 72, and slider 255 gives 0 for all three.
void MultiScaleStrengthTables::InitialLumaDetailTable() {
  float T[kTableSize];
  for (int k = 0; k < kTableSize; ++k) T[k] = Curve(float(k));
  for (int i = 0; i < kTableSize; ++i) {
    float d;
    if (m_nISOSpeed != 0) {
      d = T[i];
    } else if (i < 128) {
      // Sliders below 128 spread over the first 161 curve positions.
      const float u = float(i) * 1.2578125f;
      const int k = int(std::floor(u));
      d = (u - float(k)) * T[k + 1] + (float(k + 1) - u) * T[k];
    } else {
      const float u = float(i - 128) / 127.0f * 94.0f + 161.0f;
      // Slider 128 lands on position 161 with full weight on T[161]. The bound keeps the index
      // inside T should u round above 255.
      const int k = std::min(int(std::ceil(u)), kTableSize - 1);
      d = (u - float(k - 1)) * T[k] + (float(k) - u) * T[k - 1];
    }
    d = AdjustByResolution(d, m_fResizeRatio);
    if (m_nISOSpeed != 0) d *= m_fLumaISORatio;
    const float h = d * 50.0f / 255.0f;
    m_LumaDetailToHighbandTable[i] = h;
    m_LumaDetailToLowerbandTable[i] = h < 15.0f ? 2.0f * h : (h - 15.0f) + 30.0f;
    m_LumaDetailToWienerStrengthTable[i] = WienerStrength(h);
  }
}

void MultiScaleStrengthTables::LookUp(DenoiseParameter& parameter) const {
  DenoiseInternalParameter& q = parameter.internalParameter;
  // Manual strengths leave here untouched, whatever the sliders say.
  if (q.bManualStrength) return;
  const int detail = std::clamp(parameter.nLumaDetail, 0, kTableSize - 1);
  const int chroma = std::clamp(parameter.nChromaStrength, 0, kTableSize - 1);
  q.fLumaHighbandStrength = m_LumaDetailToHighbandTable[detail];
  q.fLumaLowerbandStrength = m_LumaDetailToLowerbandTable[detail];
  q.nLumaWienerStrength = m_LumaDetailToWienerStrengthTable[detail];
  q.fChromaHighbandStrength = m_ChromaStrengthToHighbandTable[chroma];
  q.fChromaLowerbandStrength = m_ChromaStrengthToLowerbandTable[chroma];
  q.nChromaWienerStrength = m_ChromaStrengthToWienerStrengthTable[chroma];
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
