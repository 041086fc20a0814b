// The suggested settings of a picture: the noise of its luma and of its two
// halved chroma planes, mapped with the picture's raw ISO speed to the five
// percentages of the denoise setters. Only the given picture is read; the
// manager's source, settings, noise levels and buffers stay as they are.
#include <algorithm>
#include <cmath>
#include <new>

#include "photo/denoisemanager/DenoiseManagerV2.h"
#include "engutil/memory/MemoryManager.h"
#include "engutil/memory/MemoryRestoreScope.h"
#include "photo/base/RoundUp16.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

constexpr float kEpsilon = 1.1920929e-7f;


// Nearest integer, ties to even (the default rounding mode).
inline int NearestInt(float v) { return int(std::nearbyint(v)); }

// Within 0 ... 100, with `low` for what falls to 0 or below when given.
inline int Percent(int v, int low) { return v > 100 ? 100 : (v <= 0 ? low : v); }
inline float Clamp100(float v) { return v > 100.0f ? 100.0f : std::max(v, 0.0f); }

}  // namespace

float DenoiseManagerV2::ChromaNoiseToStrength(float noise) {
  const float v = noise > 1.26f ? 54.0f * std::log(1.1f * noise + kEpsilon) + 36.836f
                                : (-6.752f * noise + 59.97f) * noise - 10.0f;
  return std::max(v, 0.0f);
}

void DenoiseManagerV2::MapNoiseToAutoParameter(float nY, float nC1, float nC2, int iso, DenoiseAutoParameter& out) {
  float lumaRatio = 1.0f, chromaRatio = 1.0f;
  if (iso != 0) GetStrengthRatioByISOSpeed(iso, lumaRatio, chromaRatio);
  const float uY = std::max(0.0f, 13.041f * std::log(nY + kEpsilon) + 46.037f);
  const float uC1 = ChromaNoiseToStrength(nC1), uC2 = ChromaNoiseToStrength(nC2);
  const float dY = Clamp100(94.0f - 7.05f * nY);
  const float dC1 = Clamp100(65.067f - 3.6905f * nC1), dC2 = Clamp100(65.067f - 3.6905f * nC2);
  const float kY = Clamp100(58.568f - 12.532f * std::log(nY + kEpsilon));

  DenoiseAutoParameter r;
  r.nLumaStrength = Percent(NearestInt(uY), 1);
  r.nChromaDetail = Percent(NearestInt((dC1 + dC2) * 0.5f), 0);
  const float P = Clamp100(100.0f - 50.0f * lumaRatio);
  r.nLumaDetail = Percent(NearestInt(dY / (P / 50.0f)), 0);
  float R = ((uC1 + uC2) * 0.5f) / chromaRatio;
  if (iso == 0) R += 0.8f * float(std::max(0, 60 - r.nLumaDetail));
  r.nChromaStrength = Percent(NearestInt(R), 1);
  r.nLumaContrast = Percent(NearestInt(kY), 0);
  out = r;
}

HRESULT DenoiseManagerV2::GetDenoiseAutoParameter(DenoiseImage image, DenoiseAutoParameter& out) {
  if (!image.buffer) return E_INVALIDARG;
  return EstimateAutoParameter(image.width, image.height, image.raw_iso_speed, out, [&](int16_t* Y, int16_t* U,
                                                                                         int16_t* V, int W16) {
    m_colorConvert.ConvertProPhotoRGBBGRA64ToYCCMultiThread(reinterpret_cast<const uint16_t*>(image.buffer), Y, U, V,
                                                            image.width, image.height, image.stride, W16);
  });
}

HRESULT DenoiseManagerV2::GetDenoiseAutoParameterChunk(DenoiseImageChunk image, DenoiseAutoParameter& out) {
  if (!image.rows) return E_INVALIDARG;
  return EstimateAutoParameter(image.width, image.height, image.raw_iso_speed, out, [&](int16_t* Y, int16_t* U,
                                                                                         int16_t* V, int W16) {
    m_colorConvert.ConvertProPhotoRGBBGRA64ChunkToYCCMultiThread(reinterpret_cast<const uint16_t* const*>(image.rows),
                                                                 Y, U, V, image.width, image.height, W16);
  });
}

template <typename Convert>
HRESULT DenoiseManagerV2::EstimateAutoParameter(int width, int height, int iso, DenoiseAutoParameter& out,
                                                Convert&& convert) {
  // An empty picture has no chroma plane to halve: the resizer refuses a
  // plane without a side, which would be answered below as memory running
  // out.
  if (width <= 0 || height <= 0) return E_INVALIDARG;
  // A failure of this call's own allocations answers; an earlier one of
  // another call does not.
  engutil::MemoryRestoreScope scope;
  float nY = 0.0f, nC[2] = {0.0f, 0.0f};
  try {
    const int W16 = RoundUp16Wide(width), H16 = RoundUp16Wide(height);
    const uint64_t full = uint64_t(W16) * uint64_t(H16);
    int16_t *Y = nullptr, *halves[2] = {nullptr, nullptr};
    engutil::AutoAlignedMallocByManager<int16_t> holdY(Y, full);
    engutil::AutoAlignedMallocByManager<int16_t> holdHalf0(halves[0], full / 4), holdHalf1(halves[1], full / 4);
    {
      int16_t *U = nullptr, *V = nullptr;
      engutil::AutoAlignedMallocByManager<int16_t> holdU(U, full), holdV(V, full);
      convert(Y, U, V, W16);
      m_resizer.Initialize(W16, H16, W16, W16 / 2, H16 / 2, W16 / 2);
      if (!m_resizer.Resize(U, halves[0], RESIZE_BILINEAR, 1) || !m_resizer.Resize(V, halves[1], RESIZE_BILINEAR, 1))
        throw std::bad_alloc();
    }
    if (iso == 0) {
      m_noiseEstimator.EstimateNoiseJPEG(Y, width, height, W16, nY, false);
      for (int k = 0; k < 2; ++k)
        m_noiseEstimator.EstimateNoiseJPEG(halves[k], width / 2, height / 2, W16 / 2, nC[k], true);
    } else {
      m_noiseEstimator.EstimateNoiseRaw(Y, width, height, W16, nY, false);
      for (int k = 0; k < 2; ++k)
        m_noiseEstimator.EstimateNoiseRaw(halves[k], width / 2, height / 2, W16 / 2, nC[k], false);
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (scope.AllocationFailed()) return E_OUTOFMEMORY;
  MapNoiseToAutoParameter(nY, nC[0], nC[1], iso, out);
  return S_OK;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
