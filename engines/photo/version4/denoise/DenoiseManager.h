// The version-4 denoiser as the engine object sees it: a source, four
// strengths in 0 ... 255, a run (StartProcess, on the object's denoise
// worker) and a delivery into the caller's buffer. Until the denoiser
// itself is built, the engine file links DenoiseManagerStandIn.cpp, which
// takes every source and value but delivers nothing (GetDenoiseImage
// answers false); tests link a form of their own.
#pragma once

#include <cstdint>

#include "photo/frame/EngineSettings.h"
#include "photo/include/DenoiseRecords.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class DenoiseManager {
 public:
  DenoiseManager();
  ~DenoiseManager();
  DenoiseManager(const DenoiseManager&) = delete;
  DenoiseManager& operator=(const DenoiseManager&) = delete;

  // Whether the source was taken.
  bool SetSourceImage(const DenoiseImage& image);
  bool SetSourceImageChunk(const DenoiseImageChunk& image);
  // Denoises the current source into the result; nothing when the result
  // is current.
  void StartProcess();
  // Nothing in this version.
  void StopProcess();
  // The result into the caller's record; mode 1 clears the output and
  // answers false.
  bool GetDenoiseImage(DenoiseImage& image, int32_t nMode);
  void SetDenoiseLumaStrength(int32_t nValue);
  void SetDenoiseChromaStrength(int32_t nValue);
  void SetDenoiseLumaDetail(int32_t nValue);
  void SetDenoiseChromaDetail(int32_t nValue);
  // 200 ... 2047 megabytes.
  void SetDenoiseMaxMemoryUsageMB(int32_t nMegabytes);
  void ReleaseBuffer();
  int32_t GetWienerMaskStrength() const;
  int32_t GetUnitSize() const;

 private:
  void* m_pState = nullptr;  // the linked form's own
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
