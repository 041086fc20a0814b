/*
 * Applies glow to one tile: the adjuster writes the new lightness, then worker threads scale the
 * saturation by how far the lightness moved, and the hue is copied. SetSourceL passes the whole
 * picture to the adjuster, which ProcessHSL then uses tile by tile. For the saturation pass each
 * worker has a record with the same planes and its own index, from which RunShare picks its rows.
 * The records and the stage are shared state, so calls must not overlap.
 */
#include "photo/hdr/single/SpatialBasedProcessor.h"

#include <xmmintrin.h>

#include <cstring>

#include "engutil/host/CpuCount.h"
#include "photo/hdr/single/HdrWorkers.h"
#include "photo/hdr/single/WorkerRows.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// r = min(L' / (L + 1), 1.2); s' = min((1 + 0.6 (r - 1)) s, 100). The
// minimum takes the bound unless the value is below it, as the vector form
// does.
inline float FollowSaturation(float l, float s, float lOut) {
  // The added 1 keeps black (l = 0) from dividing by zero. l = 49, lOut = 60, s = 50 gives r = 1.2
  // and a result of 1.12 * 50 = 56; an unchanged l = 50 gives r = 0.98, so saturation drops
  // slightly.
  float r = lOut / (l + 1.0f);
  r = r < 1.2f ? r : 1.2f;
  const float v = (1.0f + 0.6f * (r - 1.0f)) * s;
  return v < 100.0f ? v : 100.0f;
}

inline __m128 FollowSaturation(__m128 l, __m128 s, __m128 lOut) {
  const __m128 one = _mm_set1_ps(1.0f);
  // _mm_min_ps returns its second operand when either is NaN, so the bound must come second to
  // match the scalar form.
  const __m128 r = _mm_min_ps(_mm_div_ps(lOut, _mm_add_ps(l, one)), _mm_set1_ps(1.2f));
  const __m128 v = _mm_mul_ps(_mm_add_ps(one, _mm_mul_ps(_mm_set1_ps(0.6f), _mm_sub_ps(r, one))), s);
  return _mm_min_ps(v, _mm_set1_ps(100.0f));
}

}  // namespace

SpatialBasedProcessor::SpatialBasedProcessor(uint64_t context) : ownerContext(context), adjuster(context) {
  if constexpr (HdrWorkersAtConstruction()) InitializeThread();
}

SpatialBasedProcessor::~SpatialBasedProcessor() {
  threadShells.reset();
  threadParams.reset();
}

void SpatialBasedProcessor::InitializeThread() {
  if (threadCount != 0) return;
  const int32_t count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers(count, &SpatialBasedProcessor::MultiCore,
              [this](ThreadParam& param, int32_t k) {
                param.index = k;
                param.owner = this;
              },
              threadParams, threadShells);
  // Set only after MakeWorkers returns: if it throws, the count stays 0 and a later call tries
  // again.
  threadCount = count;
  GiveNewShellsPool(threadShells.get(), threadCount, threadPool);
}

void SpatialBasedProcessor::SetInternalParameter(HDRInternalParameter parameter) {
  adjuster.SetInternalParameter(parameter);
}

void SpatialBasedProcessor::SetThreadPool(PThreadPool* pool) {
  adjuster.SetThreadPool(pool);
  // Stored before the hand-over, because with lazy set-up InitializeThread runs inside it and
  // gives the new shells this pool.
  threadPool = pool;
  HandHdrWorkersPool(pool, threadCount, threadShells.get(), [this] { InitializeThread(); });
}

void SpatialBasedProcessor::SetSourceL(int32_t width, int32_t height, int32_t stride, const float* lightness,
                                       int32_t sourceWidth, int32_t sourceHeight) {
  adjuster.SetSource(width, height, stride, lightness, sourceWidth, sourceHeight);
}

int32_t SpatialBasedProcessor::ProcessHSL(int32_t width, int32_t height, int32_t stride, const float* lightness,
                                          const float* saturation, const float* hue, float* lightnessOut,
                                          float* saturationOut, float* hueOut, int32_t originX, int32_t originY) {
  // Must run first, as the saturation pass compares lightness with the finished lightnessOut. The
  // two need separate planes, or the old lightness would be lost.
  adjuster.Process(width, height, stride, lightness, lightnessOut, originX, originY);
  ProcessSInHSL(width, height, stride, lightness, saturation, lightnessOut, saturationOut);
  // Copies whole rows including the padding, so both hue planes must hold height * stride floats.
  if (hue != hueOut && height > 0 && stride > 0)
    std::memcpy(hueOut, hue, size_t(height) * size_t(stride) * sizeof(float));
  return 0;
}

void SpatialBasedProcessor::ProcessSInHSL(int32_t width, int32_t height, int32_t stride, const float* lightness,
                                          const float* saturation, const float* lightnessOut,
                                          float* saturationOut) {
  for (int32_t k = 0; k < threadCount; ++k) {
    ThreadParam& p = threadParams[k];
    p.width = width;
    p.height = height;
    p.stride = stride;
    p.lightness = lightness;
    p.saturation = saturation;
    p.lightnessOut = lightnessOut;
    p.saturationOut = saturationOut;
  }
  // Set before the fork, since RunShare returns at once in any other stage.
  stage = kStageSaturation;
  ForkJoinShares(threadShells.get(), threadCount, [this](int32_t k) { RunShare(threadParams[k]); });
}

void* SpatialBasedProcessor::MultiCore(void* param) {
  if (!param) return nullptr;
  const auto& p = *static_cast<const ThreadParam*>(param);
  p.owner->RunShare(p);
  return nullptr;
}

void SpatialBasedProcessor::RunShare(const ThreadParam& p) const {
  if (stage != kStageSaturation) return;
  // Workers get disjoint rows, so they write saturationOut without locks. In contiguous form, 10
  // rows on 4 workers split into 0-2, 3-4, 5-7 and 8-9.
  ForWorkerRows(p.index, threadCount, 0, p.height, [&](int32_t first, int32_t end) {
    ProcessSInHSL(p.width, p.stride, p.lightness, p.saturation, p.lightnessOut, p.saturationOut, first, end);
  });
}

void SpatialBasedProcessor::ProcessSInHSL(int32_t width, int32_t stride, const float* lightness,
                                          const float* saturation, const float* lightnessOut, float* saturationOut,
                                          int32_t firstRow, int32_t endRow) const {
  if (!lightness || !saturation || !lightnessOut || !saturationOut || firstRow >= endRow) return;
  for (int64_t y = firstRow; y < endRow; ++y) {
    const float* l = lightness + y * stride;
    const float* s = saturation + y * stride;
    const float* lo = lightnessOut + y * stride;
    float* so = saturationOut + y * stride;
    int32_t x = 0;
    // Unaligned loads let the planes start at any float. A width of 10 takes two vector steps and
    // two scalar ones, so nothing past the width is touched.
    if (vectorKernels)
      for (; x + 4 <= width; x += 4)
        _mm_storeu_ps(so + x, FollowSaturation(_mm_loadu_ps(l + x), _mm_loadu_ps(s + x), _mm_loadu_ps(lo + x)));
    for (; x < width; ++x) so[x] = FollowSaturation(l[x], s[x], lo[x]);
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
