#include "photo/hdr/single/HDRManager.h"

#include <cstring>

#include "engutil/core/Common.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/hdr/single/HdrSettings.h"
#include "photo/base/AmbrelConfig.h"
#include "photo/base/RoundUp16.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// A buffer the converter can walk: rows of at least width BGRA64 pixels.
// Besides a null buffer (the refusal the callers know), a picture whose
// size is below 1 or whose rows are narrower than their pixels is refused:
// the converters walk width x height pixels at the record's stride and
// would read or write outside the caller's buffer.
bool Walkable(const HDRImage& image) {
  return image.pBuffer && image.nWidth > 0 && image.nHeight > 0 && int64_t(image.nStride) >= 8 * int64_t(image.nWidth);
}

// A picture SetImage or GetImage refuses: the engine's line, when its
// settings log them and the DumpInfo switch is on.
void LogRefused([[maybe_unused]] const char* call) {
  if constexpr (settings::kHdrLogInvalidImage) {
    if (g_ambrel_config.nDumpInfo != 0) engutil::tq_dprintf("HDRManager::%s invalid!", call);
  }
}

// The planes of one call, given back whatever leaves it (std::bad_alloc
// included), so that a roll-back of the pooled allocator afterwards finds
// none of them still held, and the next call frees none twice.
class CallPlanes {
 public:
  explicit CallPlanes(HDRManager& manager) : m_manager(manager) {}
  ~CallPlanes() {
    m_manager.UninitializeBuffer();
    engutil::g_memory_manager.FreeUnused();
  }
  CallPlanes(const CallPlanes&) = delete;
  CallPlanes& operator=(const CallPlanes&) = delete;

 private:
  HDRManager& m_manager;
};

}  // namespace

HDRManager::HDRManager(uint64_t context)
    : ownerContext(context), frequencyProcessor(context), spatialProcessor(context) {
  Forward();
}

HDRManager::~HDRManager() { UninitializeBuffer(); }

void HDRManager::Forward() {
  frequencyProcessor.SetInternalParameter(parameter);
  spatialProcessor.SetInternalParameter(parameter);
}

void HDRManager::SetThreadPool(PThreadPool* pool) {
  colorConvert.SetThreadPool(pool);
  spatialProcessor.SetThreadPool(pool);
  frequencyProcessor.SetThreadPool(pool);
}

void HDRManager::SetInternalParameter(HDRInternalParameter value) {
  parameter = value;
  Forward();
}

void HDRManager::SetHDRGlowStrength(int32_t value) { Store(&HDRInternalParameter::glowStrength, value); }
void HDRManager::SetHDRGlowRadius(int32_t value) { Store(&HDRInternalParameter::glowRadius, value); }
void HDRManager::SetHDRGlowBalance(int32_t value) { Store(&HDRInternalParameter::glowBalance, value); }
void HDRManager::SetHDREdgeStrength(float value) { Store(&HDRInternalParameter::edgeStrength, value); }
void HDRManager::SetHDREdgeRadius(int32_t value) { Store(&HDRInternalParameter::edgeRadius, value); }
void HDRManager::SetHDREdgeBalance(int32_t value) { Store(&HDRInternalParameter::edgeBalance, value); }

void HDRManager::QueryNecessaryPaddingSize(int32_t& size) { frequencyProcessor.QueryNecessaryPaddingSize(size); }

void HDRManager::QueryNecessaryPaddingSize(int32_t& size, int32_t width, int32_t height) {
  frequencyProcessor.QueryNecessaryPaddingSize(size, width, height);
}

float* HDRManager::InitializeBuffer(int64_t count) {
  const uint64_t bytes = uint64_t(count > 0 ? count : 0) * sizeof(float);
  for (float** plane : {&hueBuffer, &saturationBuffer, &lightnessBuffer, &resultBuffer}) {
    engutil::g_memory_manager.AlignedFree(*plane);
    *plane = nullptr;
    *plane = static_cast<float*>(engutil::g_memory_manager.AlignedMalloc(bytes, 32));
  }
  return resultBuffer;
}

void HDRManager::UninitializeBuffer() {
  for (float** plane : {&hueBuffer, &saturationBuffer, &lightnessBuffer, &resultBuffer}) {
    engutil::g_memory_manager.AlignedFree(*plane);
    *plane = nullptr;
  }
}

bool HDRManager::SetImage(HDRImage image) {
  imageReady = false;
  if (!Walkable(image)) {
    LogRefused("SetImage");
    return false;
  }
  const int32_t w = image.nWidth, h = image.nHeight;
  const int32_t sourceWidth = image.nImageWidth < 1 ? w : image.nImageWidth;
  const int32_t sourceHeight = image.nImageHeight < 1 ? h : image.nImageHeight;
  const int64_t pitch = RoundUp16Size(w);
  {
    CallPlanes planes(*this);
    InitializeBuffer(pitch * RoundUp16Size(h));
    if (parameter.colorModel == kPlanarHSL) {
      glowReady = false;
      const auto* pixels = reinterpret_cast<const uint16_t*>(image.pBuffer);
      colorConvert.ConvertProPhotoRGBBGRA64ToHSLsLFloatMultiThread(pixels, image.nStride, lightnessBuffer,
                                                                   int(pitch * 4), w, h, true);
      spatialProcessor.SetSourceL(w, h, int32_t(pitch), lightnessBuffer, sourceWidth, sourceHeight);
      // The adjuster builds no grid for a radius below 1 and keeps the old.
      glowReady = parameter.glowRadius > 0;
      frequencyProcessor.SetSourceInfo(sourceWidth, sourceHeight);
      wholeWidth = sourceWidth;
      wholeHeight = sourceHeight;
    } else {
      glowReady = false;
    }
  }
  imageReady = true;
  return true;
}

bool HDRManager::GetImage(HDRImage& image) {
  if (!Walkable(image)) {
    LogRefused("GetImage");
    return false;
  }
  if (!imageReady) return false;
  const int32_t w = image.nWidth, h = image.nHeight;
  const int64_t pitch = RoundUp16Size(w);
  CallPlanes planes(*this);
  InitializeBuffer(pitch * RoundUp16Size(h));
  if (parameter.colorModel != kPlanarHSL) return true;

  auto* pixels = reinterpret_cast<uint16_t*>(image.pBuffer);
  const int planeBytes = int(pitch * 4);
  colorConvert.ConvertProPhotoRGBBGRA64ToPlanarHSLFloatMultiThread(pixels, image.nStride, hueBuffer,
                                                                   saturationBuffer, lightnessBuffer, planeBytes, w, h,
                                                                   true);
  const bool glow = parameter.glowEnabled && glowReady;
  const bool edge = parameter.edgeEnabled;
  if (glow) {
    // The glow writes only pixels inside the whole picture; the margin
    // outside it keeps its lightness, or the saturation and edge steps
    // would read whatever bytes the pool left in the result plane.
    const int64_t x0 = image.nOffsetX, y0 = image.nOffsetY;
    if (x0 < 0 || y0 < 0 || x0 + w > wholeWidth || y0 + h > wholeHeight)
      std::memcpy(resultBuffer, lightnessBuffer, size_t(pitch) * size_t(h) * sizeof(float));
    spatialProcessor.ProcessHSL(w, h, int32_t(pitch), lightnessBuffer, saturationBuffer, hueBuffer, resultBuffer,
                                saturationBuffer, hueBuffer, image.nOffsetX, image.nOffsetY);
  }
  float* current = glow ? resultBuffer : lightnessBuffer;
  if (edge) {
    float* other = current == resultBuffer ? lightnessBuffer : resultBuffer;
    frequencyProcessor.ProcessHSL(w, h, int32_t(pitch), current, saturationBuffer, hueBuffer, other,
                                  saturationBuffer, hueBuffer);
    current = other;
  }
  colorConvert.ConvertPlanarHSLFloatToProPhotoRGBBGRA64MultiThread(hueBuffer, saturationBuffer, current, planeBytes,
                                                                   pixels, image.nStride, w, h, true);
  return true;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
