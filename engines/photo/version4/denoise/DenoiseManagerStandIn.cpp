// The denoiser until it is built: sources and values are taken, nothing is
// delivered, so a denoise through the engine fails instead of answering
// with an untouched picture.
#include "photo/denoise/DenoiseManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

DenoiseManager::DenoiseManager() = default;
DenoiseManager::~DenoiseManager() = default;
bool DenoiseManager::SetSourceImage(const DenoiseImage&) { return true; }
bool DenoiseManager::SetSourceImageChunk(const DenoiseImageChunk&) { return true; }
void DenoiseManager::StartProcess() {}
void DenoiseManager::StopProcess() {}
bool DenoiseManager::GetDenoiseImage(DenoiseImage&, int32_t) { return false; }
void DenoiseManager::SetDenoiseLumaStrength(int32_t) {}
void DenoiseManager::SetDenoiseChromaStrength(int32_t) {}
void DenoiseManager::SetDenoiseLumaDetail(int32_t) {}
void DenoiseManager::SetDenoiseChromaDetail(int32_t) {}
void DenoiseManager::SetDenoiseMaxMemoryUsageMB(int32_t) {}
void DenoiseManager::ReleaseBuffer() {}
int32_t DenoiseManager::GetWienerMaskStrength() const { return 0; }
int32_t DenoiseManager::GetUnitSize() const { return 0; }

}  // namespace VX_PHOTO_NS
}  // namespace photo
