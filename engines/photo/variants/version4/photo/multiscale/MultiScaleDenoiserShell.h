// The wavelet stage of this engine's denoise run, for one unit at a time:
// the luma plane through the multi-scale denoiser and then the Wiener mask
// refinement, then the U and V planes, all in place. The user's luma detail
// and chroma strength (0 .. 255) become the four band strengths and the
// two Wiener strengths through the shell's own tables
// (MultiScaleStrengthTables), rebuilt for each picture's resize ratio and
// ISO speed; bManualStrength keeps the caller's values.
//
// The picture handed in is taken at its size raised to multiples of 16,
// with that width as the luma stride (half of it for chroma): the caller's
// planes must hold that much. A zero nLumaStrength skips the luma pass and
// the refinement, a zero nChromaStrength both chroma passes.
//
// This engine's form of the class; GetMultiScaleStrength is the shared
// operation (photo/multiscale/MultiScaleDenoiserShellShared.cpp).
#pragma once

#include <cstdint>

#include "photo/denoise/DenoiseRecordsV4.h"
#include "photo/denoise/IDenoiseProcess.h"
#include "photo/denoise/MultiScaleDenoiserShellTables.h"
#include "photo/denoise/WienerMaskRefine.h"
#include "photo/multiscale/MultiScaleDenoiser.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class MultiScaleDenoiserShell : public IDenoiseProcess {
 public:
  // The starting tables (ratio 1, no ISO speed) and the default settings
  // looked up in them; makes the denoiser's workers (std::bad_alloc).
  MultiScaleDenoiserShell();
  ~MultiScaleDenoiserShell() = default;
  MultiScaleDenoiserShell(const MultiScaleDenoiserShell&) = delete;
  MultiScaleDenoiserShell& operator=(const MultiScaleDenoiserShell&) = delete;

  // Always 1.
  int GetDenoiseImage(DenoiseImageYUV& image) override;
  // Stores the settings, the strengths looked up (unless bManualStrength),
  // and hands them to the denoiser.
  void SetDenoiseParameter(DenoiseParameter parameter) override;
  void GetMultiScaleStrength(float& fLumaHigh, float& fChromaHigh, float& fLumaLower, float& fChromaLower) const;
  void SetThreadPool(PThreadPool* pool);
  void GetWienerMaskStrength(int& nStrength) const { nStrength = m_denoiseParameter.internalParameter.nLumaWienerStrength; }
  // New tables for the picture's resize ratio and ISO speed; the stored
  // sliders are looked up again.
  void InitialStrengthTable(float fResizeRatio, int nISOSpeed);

  const DenoiseParameter& GetDenoiseParameter() const { return m_denoiseParameter; }
  const MultiScaleStrengthTables& GetStrengthTables() const { return m_tables; }

  int32_t m_nPaddedWidth = 0;
  int32_t m_nPaddedHeight = 0;
  MultiScaleDenoiser m_denoiser;
  DenoiseParameter m_denoiseParameter;
  WienerMaskRefine m_wienerMaskRefine;
  MultiScaleStrengthTables m_tables;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
