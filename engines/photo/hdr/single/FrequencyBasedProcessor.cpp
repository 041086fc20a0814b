/*
 * Splits a lightness plane into a smooth base and the detail left over, amplifies the detail and
 * writes new lightness and saturation. Settings and the picture size come first, since they fix
 * the filter's radius; ProcessHSL then stores the tile's size, which the later calls without size
 * arguments reuse. Run has the filter write the base, fills the workers' records, opens the kernel
 * stage and shares the rows out; RunShare leads each share back to the row kernel. The base
 * pointer and the stage are members set only while a run lasts, so runs must not overlap.
 */
#include "photo/hdr/single/FrequencyBasedProcessor.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstring>

#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/hdr/single/HdrWorkers.h"
#include "photo/hdr/single/WorkerRows.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// The settings of one run as the kernel reads them.
struct EdgeGain {
  float highlight;  // H
  float shadow;     // S
  float slope;      // g = 2 beta / 50
  float strength;   // e
};

// Both branches divide by their range, so a range of 0 must skip its branch. The highlight end is
// tested first and wins where the two ranges overlap.
inline float CompressBase(float b, const EdgeGain& s) {
  const float h = s.highlight, lo = s.shadow;
  if (h != 0.0f && b > 100.0f - h) {
    // q runs from 0 at 100 - H to 1 at 100, so the curve joins the untouched part without a jump.
    // With H = 20, b = 90 gives q = 0.5 and 80 + 18 x 0.25 = 84.5.
    const float q = (b - 100.0f + h) / h;
    return (100.0f - h) + (h - h / 10.0f) * (q * q);
  }
  if (lo != 0.0f && b < lo) {
    // u is the distance below S as a share of S, and sqrt(u) x u x u is u to the power 2.5. With S
    // = 20, b = 15 gives u = 0.25, a power of 0.03125 and 20 - 18 x 0.03125 = 19.4375; b = 0 gives
    // 2.
    const float u = std::fabs((b - lo) / lo);
    return lo + (lo - lo / 10.0f) * -(std::sqrt(u) * u * u);
  }
  return b;
}

// One pixel; the maxima and minima take the bound unless the value passes
// it, as the vector form does.
inline void EdgePixel(float l, float b, float t, float sat, const EdgeGain& s, float& lOut, float& satOut) {
  // A balance of 0 makes k = 1 everywhere and the gain plainly e. With beta = 0.5 the slope is
  // 0.02: t = 25 gives k = 0.5 and, for e = 2, a gain of 1.5, while t = 75 gives 1.5, cut to 1.15.
  float k = (t - 50.0f) * s.slope + 1.0f;
  k = k > 0.15f ? k : 0.15f;
  k = k < 1.15f ? k : 1.15f;
  // The detail is measured against the uncompressed base b but added to t, so compression moves
  // the base and leaves the detail's size alone.
  float v = t + (l - b) * (k * (s.strength - 1.0f) + 1.0f);
  v = v < 100.0f ? v : 100.0f;
  v = v > 0.0f ? v : 0.0f;
  lOut = v;
  // The 1 added to l keeps the divisor above 0 for black. For l = 59, v = 30 and sat = 40 the
  // result is 30 / 60 x 40 = 20.
  satOut = v < l ? v / (l + 1.0f) * sat : sat;
}

// Four pixels of an uncompressed base (t = B).
inline void EdgePixels(const float* l, const float* b, const float* sat, const EdgeGain& s, float* lOut,
                       float* satOut) {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 vl = _mm_loadu_ps(l), vb = _mm_loadu_ps(b), vs = _mm_loadu_ps(sat);
  __m128 k = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(vb, _mm_set1_ps(50.0f)), _mm_set1_ps(s.slope)), one);
  // The bound is the second operand, which these instructions return for a NaN, just as the scalar
  // comparisons fall to the bound. Swapping operands would part the two forms.
  k = _mm_min_ps(_mm_max_ps(k, _mm_set1_ps(0.15f)), _mm_set1_ps(1.15f));
  const __m128 gain = _mm_add_ps(_mm_mul_ps(k, _mm_set1_ps(s.strength - 1.0f)), one);
  __m128 v = _mm_add_ps(vb, _mm_mul_ps(_mm_sub_ps(vl, vb), gain));
  v = _mm_max_ps(_mm_min_ps(v, _mm_set1_ps(100.0f)), _mm_setzero_ps());
  const __m128 lowered = _mm_mul_ps(_mm_div_ps(v, _mm_add_ps(vl, one)), vs);
  // The comparison gives a mask of all ones or all zeros per pixel, which picks the lowered or the
  // unchanged saturation without a branch. All inputs were loaded before the first store, so
  // output over input is fine.
  const __m128 drop = _mm_cmplt_ps(v, vl);
  _mm_storeu_ps(lOut, v);
  _mm_storeu_ps(satOut, _mm_or_ps(_mm_and_ps(drop, lowered), _mm_andnot_ps(drop, vs)));
}

// 8 x the centre minus its eight neighbours.
inline float Laplacian8(const float* p, int64_t stride) {
  // Reads one row and one column beyond p on each side, so the caller must stay off the outer
  // border.
  const float* up = p - stride;
  const float* down = p + stride;
  const float ring = up[-1] + up[0] + up[1] + p[-1] + p[1] + down[-1] + down[0] + down[1];
  return 8.0f * p[0] - ring;
}

}  // namespace

FrequencyBasedProcessor::FrequencyBasedProcessor(uint64_t context) : ownerContext(context), edgeFilter(context) {
  if constexpr (HdrWorkersAtConstruction()) InitializeThread();
}

FrequencyBasedProcessor::~FrequencyBasedProcessor() {
  // The shells go before the records because their function, MultiCore, reads the records.
  threadShells.reset();
  threadParams.reset();
}

void FrequencyBasedProcessor::InitializeThread() {
  if (threadCount != 0) return;
  const int32_t count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers(count, &FrequencyBasedProcessor::MultiCore,
              [this](ThreadParam& param, int32_t k) {
                param.index = k;
                param.owner = this;
              },
              threadParams, threadShells);
  // Set only once the workers exist: if making them throws, the count stays 0 and a later call
  // tries again.
  threadCount = count;
  GiveNewShellsPool(threadShells.get(), threadCount, threadPool);
}

void FrequencyBasedProcessor::SetInternalParameter(HDRInternalParameter parameter) {
  edgeFilter.SetInternalParameter(parameter);
  filterSwitch = parameter.edgeFilterSwitch;
  edgeStrength = parameter.edgeStrength;
  highlightRange = parameter.highlightRange;
  shadowRange = parameter.shadowRange;
  // Converted before dividing, so a setting of 50 becomes 0.5 rather than an integer 0.
  edgeBalance = float(parameter.edgeBalance) / 100.0f;
}

void FrequencyBasedProcessor::SetSourceInfo(int32_t width, int32_t height) { edgeFilter.SetSourceInfo(width, height); }

void FrequencyBasedProcessor::SetThreadPool(PThreadPool* pool) {
  edgeFilter.SetThreadPool(pool);
  // Must be stored before the next line, which may call InitializeThread, and that hands
  // threadPool to the new shells.
  threadPool = pool;
  HandHdrWorkersPool(pool, threadCount, threadShells.get(), [this] { InitializeThread(); });
}

void FrequencyBasedProcessor::QueryNecessaryPaddingSize(int32_t& size) const {
  edgeFilter.QueryNecessaryPaddingSize(size);
}

void FrequencyBasedProcessor::QueryNecessaryPaddingSize(int32_t& size, int32_t width, int32_t height) const {
  edgeFilter.QueryNecessaryPaddingSize(size, width, height);
}

void FrequencyBasedProcessor::SetSize(int32_t w, int32_t h, int32_t s) {
  width = w;
  height = h;
  stride = s;
}

void FrequencyBasedProcessor::ProcessHSL(int32_t w, int32_t h, int32_t s, const float* lightness,
                                         const float* saturation, const float* hue, float* lightnessOut,
                                         float* saturationOut, float* hueOut) {
  if (!lightness || !saturation || !hue || !lightnessOut || !saturationOut || !hueOut) return;
  // Comes after the null test, so a refused call leaves the sizes of the previous one in place.
  SetSize(w, h, s);
  Run(lightness, saturation, lightnessOut, saturationOut);
  if (hue != hueOut && height > 0 && stride > 0)
    std::memcpy(hueOut, hue, size_t(height) * size_t(stride) * sizeof(float));
}

void FrequencyBasedProcessor::ProcessLuminanceAndSaturation(const float* lightness, float* lightnessOut,
                                                            const float* saturation, float* saturationOut) {
  // A null plane would be read or written through by the filter and kernel.
  if (!lightness || !lightnessOut || !saturation || !saturationOut) return;
  Run(lightness, saturation, lightnessOut, saturationOut);
}

void FrequencyBasedProcessor::Run(const float* lightness, const float* saturation, float* lightnessOut,
                                  float* saturationOut) {
  const uint64_t count = uint64_t(height > 0 ? height : 0) * uint64_t(stride > 0 ? stride : 0);
  // An in-place run keeps its base in a plane of its own; the holder gives
  // it back whatever leaves this call.
  float* temporary = nullptr;
  std::unique_ptr<engutil::AutoAlignedMallocByManager<float>> holder;
  if (lightness == lightnessOut) holder = std::make_unique<engutil::AutoAlignedMallocByManager<float>>(temporary, count);
  // With separate planes the output itself holds the base until the kernel overwrites it, which
  // works because each pixel's base is read before its result is written. In place that would
  // destroy the input the detail is computed from.
  float* base = temporary ? temporary : lightnessOut;
  // The base lives only for this run (an in-place run's plane is freed at
  // its end): no later call may write through the pointer of an earlier one.
  struct Forget {
    // A reference to the member, so the destructor clears basePlane itself. Locals die in reverse
    // order: the stage is closed, then the pointer is cleared, and only then does the holder free
    // the plane.
    const float*& plane;
    ~Forget() { plane = nullptr; }
  } forget{basePlane};
  basePlane = base;

  if (filterSwitch == 1)
    edgeFilter.Process(width, height, stride, lightness, base);
  else if (base != lightness && count)
    // With the filter off the base is the input itself; the kernel would
    // otherwise read whatever the plane held.
    std::memcpy(base, lightness, size_t(count) * sizeof(float));

  for (int32_t k = 0; k < threadCount; ++k) {
    ThreadParam& p = threadParams[k];
    p.lightness = lightness;
    p.saturation = saturation;
    p.lightnessOut = lightnessOut;
    p.saturationOut = saturationOut;
  }
  // RunShare returns at once in any other stage, so this has to precede the fork, as do the
  // records and basePlane.
  stage = kStageKernel;
  struct EndStage {
    Stage& stage;
    ~EndStage() { stage = kStageNone; }
  } endStage{stage};
  ForkJoinShares(threadShells.get(), threadCount, [this](int32_t k) { RunShare(threadParams[k]); });
}

void* FrequencyBasedProcessor::MultiCore(void* param) {
  if (!param) return nullptr;
  const auto& p = *static_cast<const ThreadParam*>(param);
  p.owner->RunShare(p);
  return nullptr;
}

void FrequencyBasedProcessor::RunShare(const ThreadParam& p) const {
  if (stage != kStageKernel) return;
  ForWorkerRows(p.index, threadCount, 0, height, [&](int32_t first, int32_t end) {
    ProcessLuminanceAndSaturation(p.lightness, p.lightnessOut, p.saturation, p.saturationOut, first, end);
  });
}

void FrequencyBasedProcessor::ProcessLuminanceAndSaturation(const float* lightness, float* lightnessOut,
                                                            const float* saturation, float* saturationOut,
                                                            int32_t firstRow, int32_t endRow) const {
  const float* base = basePlane;
  // Outside a run there is no base plane to read.
  if (!base || !lightness || !lightnessOut || !saturation || !saturationOut || firstRow >= endRow) return;
  const EdgeGain gain{float(highlightRange), float(shadowRange), 2.0f * edgeBalance / 50.0f, edgeStrength};
  // With both ranges at 0 the compressed base equals the base, the one case the vector kernel
  // covers.
  const bool compress = highlightRange != 0 || shadowRange != 0;
  for (int64_t y = firstRow; y < endRow; ++y) {
    const int64_t row = y * stride;
    const float* l = lightness + row;
    const float* b = base + row;
    const float* s = saturation + row;
    float* lo = lightnessOut + row;
    float* so = saturationOut + row;
    int32_t x = 0;
    if (!compress) {
      // x carries over into the scalar loop: a width of 10 takes pixels 0 to 7 here and 8 and 9
      // there.
      if (vectorKernels)
        for (; x + 4 <= width; x += 4) EdgePixels(l + x, b + x, s + x, gain, lo + x, so + x);
      for (; x < width; ++x) EdgePixel(l[x], b[x], b[x], s[x], gain, lo[x], so[x]);
    } else {
      for (; x < width; ++x) EdgePixel(l[x], b[x], CompressBase(b[x], gain), s[x], gain, lo[x], so[x]);
    }
  }
}

void FrequencyBasedProcessor::ProcessAB(const float* lightness, const float* a, const float* b,
                                        const float* lightnessOut, float* aOut, float* bOut) const {
  if (!lightness || !a || !b || !lightnessOut || !aOut || !bOut) return;
  auto clamp = [](float v) { return v < -128.0f ? -128.0f : (v > 127.0f ? 127.0f : v); };
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x) {
      const int64_t i = y * stride + x;
      // Needs the lightness from before the edge step; given the result for both planes, k would
      // always end at 1. For L = 39 and L' = 80, k = 2, so a = 70 becomes 140 and is clamped to
      // 127.
      float k = lightnessOut[i] / (lightness[i] + 1.0f);
      k = k > 1.0f ? k : 1.0f;
      aOut[i] = clamp(a[i] * k);
      bOut[i] = clamp(b[i] * k);
    }
}

// With inHigh = 100, outHigh = 100 - H / 10 and highStart = 100 - H, and with inLow = 0, outLow =
// S / 10 and lowStart = S, this is the curve of CompressBase. inHigh must lie above highStart and
// inLow below lowStart, as the differences are divisors. Values beyond inHigh or inLow are not
// clamped and overshoot the output ends.
float FrequencyBasedProcessor::RangeCompression(float value, float inHigh, float inLow, float outHigh, float outLow,
                                                float highStart, float lowStart) {
  if (value > highStart) {
    const float q = (value - highStart) / (inHigh - highStart);
    return highStart + (outHigh - highStart) * (q * q);
  }
  if (value < lowStart) {
    const float u = std::fabs((value - lowStart) / (lowStart - inLow));
    return lowStart - (lowStart - outLow) * (std::sqrt(u) * u * u);
  }
  return value;
}

// Uses the tile size of the last ProcessHSL. The map must be a plane of its own, because
// neighbours are still read after a pixel is written.
void FrequencyBasedProcessor::DetectGradientReverse(const float* source, const float* result, float* map) const {
  if (!source || !result || !map || width <= 0 || height <= 0) return;
  const int64_t s = stride;
  for (int64_t y = 0; y < height; ++y) {
    float* m = map + y * s;
    if (y == 0 || y == height - 1) {
      std::memset(m, 0, size_t(width) * sizeof(float));
      continue;
    }
    m[0] = 0.0f;
    m[width - 1] = 0.0f;
    for (int64_t x = 1; x + 1 < width; ++x) {
      const float a = Laplacian8(source + y * s + x, s);
      const float p = Laplacian8(result + y * s + x, s);
      if (a == 0.0f) {
        // The weight below is 0 there, and P / A has no value.
        m[x] = 0.0f;
        continue;
      }
      // Laplacians of opposite sign make this negative, so they end at 0. For a = 12 and p = 18, r
      // = 0.5 and the weight is 0.5 squared, giving 0.125.
      float r = p / a - 1.0f;
      r = r < 1.0f ? r : 1.0f;
      r = r > 0.0f ? r : 0.0f;
      const float q = a / 24.0f;
      const float w = q * q < 1.0f ? q * q : 1.0f;
      m[x] = r * w;
    }
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
