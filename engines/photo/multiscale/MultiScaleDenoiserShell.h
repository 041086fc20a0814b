// The entry point of the multi-scale denoise for one tile: turns the slider
// values of the settings into four band strengths through 256-entry tables
// built from the source's resize ratio and ISO speed, then denoises a
// 4:2:0 image in place: the chroma passes, the optional pyramid chroma
// stage, then the luma pass.
//
// Each shell owns its tables, so a shell's strengths depend only on its own
// InitialStrengthTable (or the default state of its construction): making
// another shell, or giving it another source, leaves this one's curves as
// they were, and shells on different threads share nothing.
//
// Sizes are rounded up to multiples of 16. An image that is already that
// size with a pitch of its width is denoised in place; any other is copied
// into a working image of the rounded size (edges replicated) and only its
// own samples are written back, so nothing outside the caller's planes is
// read or written.
#pragma once

#include <cstdint>

#include "photo/denoise/DenoisePipelineRecords.h"
#include "photo/multiscale/MultiScaleDenoiser.h"
#include "photo/multiscale/PyramidDenoiser.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class MultiScaleDenoiserShell {
 public:
  static constexpr int kTableSize = 256;

  // Default tables (ratio 1, ISO speed not given) and settings.
  MultiScaleDenoiserShell();
  ~MultiScaleDenoiserShell() = default;
  MultiScaleDenoiserShell(const MultiScaleDenoiserShell&) = delete;
  MultiScaleDenoiserShell& operator=(const MultiScaleDenoiserShell&) = delete;

  void SetThreadPool(PThreadPool* pool);
  void SetUsedThreadNumber(int n);
  // Stores the four values, rebuilds the tables and derives the strengths
  // of the stored settings again.
  void InitialStrengthTable(float fResizeRatio, int nISOSpeed, float fLumaStrengthRatio, float fChromaStrengthRatio);
  // Stores the settings; unless they carry their own band strengths
  // (bCustomBandSettings) the four are looked up from nLumaDetail and
  // nChromaStrength (clamped to 0 .. 255). Both denoisers get the result.
  void SetDenoiseParameter(DenoiseParameter parameter);
  void GetMultiScaleStrength(float& fLumaHigh, float& fChromaHigh, float& fLumaLower, float& fChromaLower) const;
  void SetChromaEnhanceScale(float fU, float fV);
  void SetChromaNoiseDeviation(float fU, float fV);
  // Denoises the three planes in place; always 1.
  int32_t GetDenoiseImage(DenoiseImageYUV& image);

  // v at resize ratio r: the slider position that gives v on the 1.6-power
  // curve moved by up to 16.1 positions per 0.1 of ratio below 1.
  void AdjustDetailStrengthByResulotion(float fStrength, float fResizeRatio, float& fOut) const;
  void AdjustStrengthByISOSpeed(float fStrength, float& fOut, float fRatio) const;
  void InitialLumaDetailTable();
  void InitialChromaStrengthTable();

  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  MultiScaleDenoiser m_multiScaleDenoiser;
  DenoiseParameter m_denoiseParameter;
  PyramidDenoiser m_pyramidDenoiser;
  float m_fResizeRatio = 1.0f;
  int32_t m_nISOSpeed = 0;
  float m_fChromaStrengthRatio = 0.0f;
  float m_fLumaStrengthRatio = 0.0f;
  float m_LumaDetailToHighbandTable[kTableSize] = {};
  float m_LumaDetailToLowerbandTable[kTableSize] = {};
  float m_ChromaStrengthToHighbandTable[kTableSize] = {};
  float m_ChromaStrengthToLowerbandTable[kTableSize] = {};

 private:
  void Denoise(DenoiseImageYUV& working);
  void DeriveStrengths();
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
