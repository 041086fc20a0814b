// The denoiser until it is built: sources and values are taken, nothing is
// delivered, so a denoise through the engine fails instead of answering
// with an untouched picture. The sizes and the settings record are kept as
// the denoiser keeps them.
#include "photo/denoise/DenoiseManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

DenoiseManager::DenoiseManager() { SetDenoiseParameter(m_parameter); }
DenoiseManager::~DenoiseManager() { UninitializeWeightTable(); }
bool DenoiseManager::SetSourceImage(const DenoiseImage& image) {
  TakeSourceSize(image.width, image.height);
  return true;
}
bool DenoiseManager::SetSourceImageChunk(const DenoiseImageChunk& image) {
  TakeSourceSize(image.width, image.height);
  return true;
}
void DenoiseManager::StartProcess() {}
void DenoiseManager::StopProcess() {}
bool DenoiseManager::GetDenoiseImage(DenoiseImage&, int32_t) { return false; }
void DenoiseManager::SetDenoiseLumaStrength(int32_t) {}
void DenoiseManager::SetDenoiseChromaStrength(int32_t) {}
void DenoiseManager::SetDenoiseLumaDetail(int32_t) {}
void DenoiseManager::SetDenoiseChromaDetail(int32_t) {}
void DenoiseManager::SetDenoiseMaxMemoryUsageMB(int32_t nMegabytes) {
  DenoiseParameter parameter = m_parameter;
  parameter.nMaxMemoryUsageMB = nMegabytes;
  SetDenoiseParameter(parameter);
}
void DenoiseManager::ReleaseBuffer() { UninitializeWeightTable(); }
int32_t DenoiseManager::GetWienerMaskStrength() const { return 0; }
int32_t DenoiseManager::GetUnitSize() const { return m_parameter.internalParameter.nUnitSize; }

}  // namespace VX_PHOTO_NS
}  // namespace photo
