/*
 * Keeps the strength tables, the stored settings and the wavelet denoiser in step, and drives the
 * plane passes over one picture. The constructor and InitialStrengthTable both go through
 * SetDenoiseParameter, so the strengths are resolved before the denoiser receives them.
 * GetDenoiseImage works from the stored result and looks nothing up itself, so the tables for a
 * new picture must be set before it is called.
 */
#include "photo/multiscale/MultiScaleDenoiserShell.h"

namespace photo {
inline namespace VX_PHOTO_NS {

MultiScaleDenoiserShell::MultiScaleDenoiserShell() { SetDenoiseParameter(m_denoiseParameter); }

void MultiScaleDenoiserShell::SetDenoiseParameter(DenoiseParameter parameter) {
  m_tables.LookUp(parameter);
  m_denoiseParameter = parameter;
  m_denoiser.SetDenoiseParameter(m_denoiseParameter);
}

void MultiScaleDenoiserShell::SetThreadPool(PThreadPool* pool) {
  m_denoiser.SetThreadPool(pool);
  m_wienerMaskRefine.SetThreadPool(pool);
}

void MultiScaleDenoiserShell::InitialStrengthTable(float fResizeRatio, int nISOSpeed) {
  m_tables.InitialStrengthTable(fResizeRatio, nISOSpeed);
  SetDenoiseParameter(m_denoiseParameter);
}

int MultiScaleDenoiserShell::GetDenoiseImage(DenoiseImageYUV& image) {
  // Adding 15 and clearing the low four bits rounds up: 1000 becomes 1008, while 1008 stays as it
  // is.
  m_nPaddedWidth = (image.nWidth + 15) & ~15;
  m_nPaddedHeight = (image.nHeight + 15) & ~15;
  DenoiseImageYUV working{m_nPaddedWidth, m_nPaddedHeight, m_nPaddedWidth, image.pY, image.pU, image.pV};
  const DenoiseInternalParameter& q = m_denoiseParameter.internalParameter;
  if (m_denoiseParameter.nLumaStrength != 0) {
    m_denoiser.SetDenoiseImage(working);
    m_denoiser.GetDenoiseImageOnlyY(working);
    if (q.bWienerMaskRefine) {
      m_wienerMaskRefine.SetDenoiseParameter(
          WienerMaskRefineParameter{q.nWienerRadius, q.nLumaWienerStrength, q.fWienerNoise});
      m_wienerMaskRefine.GetDenoiseImage(working.pY, m_nPaddedWidth, m_nPaddedHeight, m_nPaddedWidth);
    }
  }
  if (m_denoiseParameter.nChromaStrength != 0) {
    m_denoiser.SetDenoiseParameter(m_denoiseParameter);
    m_denoiser.SetDenoiseImage(working);
    m_denoiser.GetDenoiseImageOnlyU(working);
    m_denoiser.GetDenoiseImageOnlyV(working);
  }
  return 1;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
