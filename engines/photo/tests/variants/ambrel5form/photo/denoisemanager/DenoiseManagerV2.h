// The denoise manager of the version-5 facade tests: the calls the facade
// makes, steered through one shared record. A GetDenoiseImage can be held
// at a gate until the test opens it, and told to run out of memory after
// writing into the output.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "photo/denoise/DenoisePipelineRecords.h"
#include "photo/include/DenoiseRecords.h"
#include "photo/include/IDenoise.h"
#include "photo/include/StereoRecords.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

enum GetDenoiseImageMode : int32_t {
  DENOISE_IMAGE_MODE_NORMAL = 0,
  DENOISE_IMAGE_MODE_BLACK = 1,
};

struct Denoise5TestControl {
  std::mutex mutex;
  std::condition_variable changed;
  bool bGateOpen = true;          // guarded by mutex, as are the three below
  int nEntered = 0;               // GetDenoiseImage calls inside the manager
  int nInside = 0;                // of those, the ones not yet out
  int nMostInside = 0;            // the most at once
  std::vector<int32_t> modes;     // the mode of every GetDenoiseImage
  bool bAcceptSource = true;
  bool bOutOfMemory = false;      // GetDenoiseImage writes 0xAB rows, then throws

  void Reset() {
    std::lock_guard<std::mutex> lock(mutex);
    bGateOpen = true;
    nEntered = nInside = nMostInside = 0;
    modes.clear();
    bAcceptSource = true;
    bOutOfMemory = false;
  }
  void SetGate(bool open) {
    std::lock_guard<std::mutex> lock(mutex);
    bGateOpen = open;
    changed.notify_all();
  }
  void WaitEntered(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return nEntered >= count; });
  }
  std::vector<int32_t> Modes() {
    std::lock_guard<std::mutex> lock(mutex);
    return modes;
  }
};

inline Denoise5TestControl g_denoise5Test;

class DenoiseManagerV2 {
 public:
  DenoiseManagerV2() = default;
  DenoiseManagerV2(const DenoiseManagerV2&) = delete;
  DenoiseManagerV2& operator=(const DenoiseManagerV2&) = delete;

  void SetThreadPool(PThreadPool*) {}
  // The setters and tuning calls the shared denoise slots make: the last
  // strength value noted, the rest taken and dropped.
  void SetDenoiseLumaStrength(int32_t value) { nLastStrength = value; }
  void SetDenoiseChromaStrength(int32_t value) { nLastStrength = value; }
  void SetDenoiseLumaDetail(int32_t value) { nLastStrength = value; }
  void SetDenoiseChromaDetail(int32_t value) { nLastStrength = value; }
  void SetDenoiseLumaContrast(int32_t value) { nLastStrength = value; }
  void SetDenoiseMaxMemoryUsageMB(int32_t) {}
  void SetDenoiseImageOverlapSize(int32_t) {}
  void SetDenoiseInternalParameter(DenoiseInternalParameter) {}
  void SetDenoiseDebugImage(DenoiseImage) {}
  void GetDenoiseDebugImage(DenoiseImage&, DenoiseDebugImage) {}
  void GetDenoiseHistogram(float*, const TqRect&) {}
  void GetMultiScaleStrength(float&, float&, float&, float&) const {}
  HRESULT GetDenoiseAutoParameter(DenoiseImage, DenoiseAutoParameter&) { return E_NOTIMPL; }
  HRESULT GetDenoiseAutoParameterChunk(DenoiseImageChunk, DenoiseAutoParameter&) { return E_NOTIMPL; }
  void ReleaseBuffer() {}
  bool SetSourceImageChunk(DenoiseImageChunk) { return SetSourceImage(DenoiseImage()); }
  bool SetSourceImage(DenoiseImage) {
    std::lock_guard<std::mutex> lock(g_denoise5Test.mutex);
    return g_denoise5Test.bAcceptSource;
  }
  bool GetDenoiseImage(DenoiseImage& output, GetDenoiseImageMode mode = DENOISE_IMAGE_MODE_NORMAL) {
    Denoise5TestControl& c = g_denoise5Test;
    std::unique_lock<std::mutex> lock(c.mutex);
    c.modes.push_back(mode);
    ++c.nEntered;
    c.nMostInside = std::max(c.nMostInside, ++c.nInside);
    c.changed.notify_all();
    c.changed.wait(lock, [&] { return c.bGateOpen; });
    --c.nInside;
    const bool outOfMemory = c.bOutOfMemory;
    lock.unlock();
    if (outOfMemory) {
      if (output.buffer) std::memset(output.buffer, 0xAB, size_t(output.stride) * size_t(output.height));
      throw std::bad_alloc();
    }
    return mode == DENOISE_IMAGE_MODE_NORMAL;
  }

  int32_t nLastStrength = -1;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
