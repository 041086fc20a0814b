// The shell operation every engine's form shares: the four band strengths
// of its settings.
#include "photo/multiscale/MultiScaleDenoiserShell.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void MultiScaleDenoiserShell::GetMultiScaleStrength(float& fLumaHigh, float& fChromaHigh, float& fLumaLower,
                                                    float& fChromaLower) const {
  const DenoiseInternalParameter& q = m_denoiseParameter.internalParameter;
  fLumaHigh = q.fLumaHighbandStrength;
  fChromaHigh = q.fChromaHighbandStrength;
  fLumaLower = q.fLumaLowerbandStrength;
  fChromaLower = q.fChromaLowerbandStrength;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
