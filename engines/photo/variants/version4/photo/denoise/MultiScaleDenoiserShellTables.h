// The strengths of the version-4 multi-scale shell: six 256-entry tables
// that turn the luma detail and chroma strength sliders (0 .. 255) into the
// four band strengths and the two Wiener strengths, for the current
// picture's resize ratio (below 1: weaker) and ISO speed (0: not given, no
// ISO factor). Each shell holds its own, so two engines denoising pictures
// of different ratios or speeds never change each other's strengths.
#pragma once

#include <cstdint>

#include "photo/denoise/DenoiseRecordsV4.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class MultiScaleStrengthTables {
 public:
  static constexpr int kTableSize = 256;

  // Ratio 1, ISO speed 0, both factors 0, the tables of that state.
  MultiScaleStrengthTables();

  // Stores the ratio and speed, derives the ISO factors and rebuilds all
  // six tables.
  void InitialStrengthTable(float fResizeRatio, int nISOSpeed);
  // The two factors from the fourth root q of the speed: chroma 11 q / 50,
  // luma round(q ln ISO) / ln 5 / 50, each held to its values at ISO 100
  // and 12,800. A speed of 0 or less gives the lower ends.
  void GetStrengthRatioByISOSpeed();
  void InitialChromaStrengthTable();
  void InitialLumaDetailTable();
  // Unless bManualStrength is set, the four band strengths and the two
  // Wiener strengths from the tables at nLumaDetail and nChromaStrength
  // (held to 0 .. 255).
  void LookUp(DenoiseParameter& parameter) const;

  float m_fResizeRatio = 1.0f;
  int32_t m_nISOSpeed = 0;
  float m_fChromaISORatio = 0.0f;
  float m_fLumaISORatio = 0.0f;
  float m_ChromaStrengthToHighbandTable[kTableSize] = {};
  float m_ChromaStrengthToLowerbandTable[kTableSize] = {};
  uint8_t m_ChromaStrengthToWienerStrengthTable[kTableSize] = {};
  float m_LumaDetailToHighbandTable[kTableSize] = {};
  float m_LumaDetailToLowerbandTable[kTableSize] = {};
  uint8_t m_LumaDetailToWienerStrengthTable[kTableSize] = {};
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
