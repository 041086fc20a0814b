/*
 * Accumulates weighted log-radiance sums frame by frame, rewrites those sums in place as linear
 * radiance, then packs them into byte planes. The multi-threaded entry points put their arguments
 * into the workers' records, set the shared command and fork; RunShare then sends each worker to
 * the job's row function with its own band of rows, so the accumulation buffers need no locks. A
 * merge keeps log sums, fallbacks and two weight totals per pixel, which must be cleared together.
 * Normalisation runs once per merge, before encoding, since a second pass would take radiance for
 * logarithms.
 */
#include "photo/hdr/multiframe/RadianceRecover.h"

#include <immintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engutil/host/CpuCount.h"
#include "photo/hdr/multiframe/CameraCurveSolverMemory.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// The level tables' guard against a vanishing Gaussian width.
constexpr float kSigmaFloor = 0x1p-23f;
// A pixel weight total of 32 or more leaves the fallback out.
constexpr float kFallbackBlend = 0.03125f;

float* ZeroedFloats(uint64_t count) {
  float* block = curve_memory::Allocate<float>(count);
  std::memset(block, 0, size_t(count) * sizeof(float));
  return block;
}

}  // namespace

RadianceRecover::RadianceRecover() {
  const int32_t count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers(count, &RadianceRecover::RadianceRecoverMultiCore,
              [this](ThreadParam& param, int32_t k) {
                param.index = k;
                param.owner = this;
              },
              threadParams, threadShells);
  threadCount = count;
  for (int i = 0; i < kLevels; ++i) {
    // Together the two tables undo the encoding of ConvertToRGBE: radiance 1.0 is stored as
    // mantissa 128 and exponent 129, and ln(128 / 256) + (129 - 128) ln 2 gives back 0.
    exponentLogTable[i] = float(double(i - 128) * std::log(2.0));
    // Mantissa 0 has no logarithm, so the floor of 2^-52 stands in and keeps the entry finite, at
    // about -36.
    mantissaLogTable[i] = float(std::log(std::max(double(i) / 256.0, 0x1p-52)));
  }
}

RadianceRecover::~RadianceRecover() {
  // The shells go before the records and buffers, because the thread entry reads its record and,
  // through the owner, the pixel buffers.
  threadShells.reset();
  threadParams.reset();
  ReleaseAll();
}

void RadianceRecover::SetThreadPool(PThreadPool* pool) {
  threadPool = pool;
  for (int32_t k = 0; k < threadCount; ++k) threadShells[k].SetThreadPool(pool);
  tool.SetThreadPool(pool);
}

void RadianceRecover::ReleaseAll() {
  curve_memory::Release(exposures);
  curve_memory::Release(weightTable);
  ReleaseTempBuffer();
  for (float*& curve : inverseCameraCurve) curve_memory::Release(curve);
  for (uint8_t*& plane : rgbePlanes) curve_memory::Release(plane);
  curve_memory::Release(ghostMap);
}

void RadianceRecover::Initialize(int32_t newWidth, int32_t newHeight, int32_t newFrameCount) {
  ReleaseAll();
  width = newWidth;
  height = newHeight;
  // Rounds up to a multiple of 16: a width of 1001 gives a stride of 1008. Offsets into the map
  // use this stride, while source images keep their own.
  stride = (newWidth + 15) & ~15;
  frameCount = newFrameCount;
  // A negative size would wrap to a buffer size no allocation can give.
  const uint64_t pixels = uint64_t(std::max(stride, 0)) * uint64_t(std::max(height, 0));
  // No times are written here. FrameWeight reads the best-exposed frame's entry on every merge, so
  // that one must be set as well as the merged frame's own.
  exposures = curve_memory::Allocate<float>(uint64_t(std::max(frameCount, 0)));
  weightTotal = ZeroedFloats(pixels);
  pixelWeightTotal = ZeroedFloats(pixels);
  for (int c = 0; c < 3; ++c) {
    radianceMapSum[c] = ZeroedFloats(pixels);
    fallbackRadiance[c] = ZeroedFloats(pixels);
    inverseCameraCurve[c] = ZeroedFloats(kLevels);
  }
  for (uint8_t*& plane : rgbePlanes) plane = curve_memory::Allocate<uint8_t>(pixels);
  weightTable = curve_memory::Allocate<float>(kLevels);
  // An unknown method is taken as the trimmed hat.
  FillWeightSumTable(weightTable, internalParameter.radianceWeightType, internalParameter, kSigmaFloor, 0.0f);
  radianceReady = false;
}

void RadianceRecover::Uninitialize() { ReleaseAll(); }

// Exposures, curves and RGBE planes survive this call. Merging, clearing and normalising all need
// the released buffers, so Initialize has to come before any of them again.
void RadianceRecover::ReleaseTempBuffer() {
  for (int c = 0; c < 3; ++c) {
    curve_memory::Release(radianceMapSum[c]);
    curve_memory::Release(fallbackRadiance[c]);
  }
  curve_memory::Release(weightTotal);
  curve_memory::Release(pixelWeightTotal);
}

void RadianceRecover::SetInverseCameraCurve(float* const* curves) {
  // The curves are copied, so the caller's arrays need not outlive the call. Initialize must have
  // run first, as it allocates the destinations.
  for (int c = 0; c < 3; ++c) std::memcpy(inverseCameraCurve[c], curves[c], kLevels * sizeof(float));
}

void RadianceRecover::ClearRadianceMapSum() {
  const size_t bytes = size_t(stride) * size_t(height) * sizeof(float);
  for (int c = 0; c < 3; ++c) {
    std::memset(radianceMapSum[c], 0, bytes);
    // Zero is also the merge's mark for "no estimate yet", so a stale fallback here would leak the
    // previous series into the next one.
    std::memset(fallbackRadiance[c], 0, bytes);
  }
  std::memset(weightTotal, 0, bytes);
  std::memset(pixelWeightTotal, 0, bytes);
  radianceReady = false;
}

void RadianceRecover::ConstructWeightSum(float* table, int32_t method) {
  // Tested here because the fill itself would replace an unknown method with the trimmed hat, as
  // Initialize relies on.
  if (method < WeightSumConstant || method > WeightSumTrimmedHat) return;
  FillWeightSumTable(table, method, internalParameter, kSigmaFloor, 0.0f);
}

float RadianceRecover::FrameWeight(float exposure) const {
  const float best = exposures[wellExposureIndex];
  // Written as a negation so that a NaN time, like a zero or negative one, gives every frame the
  // neutral weight 1.
  if (!(best > 0.0f)) return 1.0f;
  // The smaller time is always divided by the larger, so the weight never exceeds 1 for positive
  // times and is the same for over- and underexposure: a time four times longer or shorter gives
  // 0.25^0.1, about 0.87.
  return best > exposure ? std::pow(exposure / best, 0.1f) : std::pow(best / exposure, 0.1f);
}

// ---- workers ----

void RadianceRecover::RowRange(int32_t k, int32_t& first, int32_t& end) const {
  SplitEvenly(height, threadCount, k, first, end);
}

void RadianceRecover::RunWorkers(int32_t job) {
  // Must be stored before the fork, since RunShare reads it to choose the job. There is one
  // command for all workers, so two jobs cannot overlap.
  command = job;
  ForkJoinShares(threadShells.get(), threadCount, [this](int32_t k) { RunShare(k); });
}

void* RadianceRecover::RadianceRecoverMultiCore(void* param) {
  if (!param) return nullptr;
  const auto* p = static_cast<const ThreadParam*>(param);
  p->owner->RunShare(p->index);
  return nullptr;
}

void RadianceRecover::RunShare(int32_t k) {
  ThreadParam& p = threadParams[k];
  int32_t first = 0, end = 0;
  RowRange(k, first, end);
  switch (command) {
    case kCommandHistogram:
      CollectIntensityHistogram(p.image, p.reference, p.imageHistogram, p.referenceHistogram, p.channel, first, end);
      break;
    case kCommandGhostMap:
      ConstructGhostMap(p.image, p.imageExposure, p.reference, p.referenceExposure, p.referenceToImageMap,
                        p.imageToReferenceMap, first, end);
      break;
    case kCommandGhostFreeMerge:
      ConstructGhostFreeRadianceMap(p.image, p.imageExposure, p.reference, p.referenceExposure, p.imageLogTable,
                                    p.referenceLogTable, p.imageLinearTable, first, end);
      break;
    case kCommandRender:
      GenerateOutput(p.output, p.frameIndex, first, end);
      break;
    case kCommandMerge:
      ConstructRadianceMap(p.image, p.imageExposure, p.reference, p.referenceExposure, p.imageLogTable,
                           p.imageLinearTable, first, end);
      break;
    case kCommandNormalize:
      // The extremes go to the worker's own record and are combined after the join, which avoids
      // sharing them between threads.
      NormalizeRadianceMap(p.maximum, p.minimum, first, end);
      break;
    default:
      break;
  }
}

// ---- merging ----

void RadianceRecover::SetSrcImageForResult(MHDRImagePlanar* image, int32_t imageIndex, MHDRImagePlanar* reference,
                                           int32_t referenceIndex) {
  const float exposure = exposures[imageIndex];
  const float logExposure = std::log(exposure);
  float logTable[3 * kLevels];
  // Subtracting ln of the time turns a level's ln exposure into ln radiance: a curve value of 0 at
  // time 0.25 gives 1.386, radiance 4. The time must be positive for the logarithm to be finite.
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < kLevels; ++v) logTable[c * kLevels + v] = inverseCameraCurve[c][v] - logExposure;
  ConstructRadianceMapMultiThread(image, exposure, reference, exposures[referenceIndex], logTable);
}

void RadianceRecover::ConstructRadianceMapMultiThread(MHDRImagePlanar* image, float imageExposure,
                                                      MHDRImagePlanar* reference, float referenceExposure,
                                                      const float* imageLogTable) {
  float linearTable[3 * kLevels];
  // The fallback compares linear radiance, and this table spares an exponential per pixel. Both
  // tables may live on the stack because RunWorkers returns only when the workers have finished
  // with them.
  for (int i = 0; i < 3 * kLevels; ++i) linearTable[i] = std::exp(imageLogTable[i]);
  ShareFrames(image, imageExposure, reference, referenceExposure);
  ShareTables(imageLogTable, linearTable);
  RunWorkers(kCommandMerge);
}

void RadianceRecover::ShareFrames(MHDRImagePlanar* image, float imageExposure, MHDRImagePlanar* reference,
                                  float referenceExposure) {
  for (int32_t k = 0; k < threadCount; ++k) {
    ThreadParam& p = threadParams[k];
    p.image = image;
    p.reference = reference;
    p.imageExposure = imageExposure;
    p.referenceExposure = referenceExposure;
  }
}

void RadianceRecover::ShareTables(const float* imageLogTable, const float* imageLinearTable) {
  for (int32_t k = 0; k < threadCount; ++k) {
    threadParams[k].imageLogTable = imageLogTable;
    threadParams[k].imageLinearTable = imageLinearTable;
  }
}

void RadianceRecover::ConstructRadianceMap(MHDRImagePlanar* image, float imageExposure, MHDRImagePlanar* reference,
                                           float /*referenceExposure*/, const float* imageLogTable,
                                           const float* imageLinearTable, int32_t first, int32_t end) {
  MergeRows(image, imageExposure, reference, imageLogTable, imageLinearTable, nullptr, first, end);
}

void RadianceRecover::MergeRows(MHDRImagePlanar* image, float imageExposure, MHDRImagePlanar* reference,
                                const float* imageLogTable, const float* imageLinearTable, const uint8_t* ghost,
                                int32_t first, int32_t end) {
  // The level weight of each sum of three levels (their average rounded
  // to nearest, halves to even).
  float weightOfSum[3 * 255 + 1];
  // Three levels add up to at most 765, hence the table size. Levels 10, 11 and 11 sum to 32,
  // average 10.67 and use the weight of level 11.
  for (int s = 0; s <= 3 * 255; ++s) weightOfSum[s] = weightTable[int(std::nearbyint(float(s) / 3.0f))];
  const float frameWeight = FrameWeight(imageExposure);
  for (int32_t y = first; y < end; ++y) {
    const uint8_t* z[3];
    const uint8_t* r[3];
    FrameRows(image, y, z);
    FrameRows(reference, y, r);
    // Widened before the multiplication so that large maps do not overflow 32 bits.
    const int64_t row = int64_t(y) * stride;
    float* fallback[3];
    float* sum[3];
    for (int c = 0; c < 3; ++c) {
      fallback[c] = fallbackRadiance[c] + row;
      sum[c] = radianceMapSum[c] + row;
    }
    float* total = weightTotal + row;
    float* pixelTotal = pixelWeightTotal + row;
    const uint8_t* ghostRow = ghost ? ghost + row : nullptr;
    for (int32_t x = 0; x < width; ++x) {
      // A full ghost leaves the pixel alone; a partial one scales the
      // frame's weight but not the level weight that blends the fallback
      // (a confidence of exactly 1 leaves the weight as it is).
      float confidence = 1.0f;
      if (ghostRow) {
        if (ghostRow[x] == 255) continue;
        // A ghost value of 51 gives 204 / 255, a confidence of 0.8.
        confidence = float(255 - ghostRow[x]) / 255.0f;
      }
      // One weight serves all three channels, which is why a single pair of totals per pixel is
      // enough.
      const float w = weightOfSum[z[0][x] + z[1][x] + z[2][x]];
      const float weight = frameWeight * confidence * w;
      for (int c = 0; c < 3; ++c) {
        const int level = z[c][x];
        const float g = imageLinearTable[c * kLevels + level];
        float& f = fallback[c][x];
        // The first frame to reach the pixel sets the fallback; otherwise std::min would hold it
        // at the cleared 0. Estimates 2, 5 and 3 end as 5 where the reference level is 200 and as
        // 2 where it is 100. No weight enters here, so a pixel badly exposed in every frame still
        // gets a value.
        if (std::fabs(f) < FLT_MIN)
          f = g;
        else
          f = r[c][x] > 127 ? std::max(f, g) : std::min(f, g);
        sum[c][x] += imageLogTable[c * kLevels + level] * weight;
      }
      // This total is the divisor of the log sums and must contain exactly the weight they were
      // multiplied by.
      total[x] += weight;
      pixelTotal[x] += w;
    }
  }
}

// ---- normalisation and storage ----

void RadianceRecover::NormalizeRadianceMapMultiThread() {
  for (int32_t k = 0; k < threadCount; ++k) {
    // The seeds are reversed so that the first finite radiance replaces both.
    threadParams[k].maximum = -FLT_MAX;
    threadParams[k].minimum = FLT_MAX;
  }
  float maximum = -FLT_MAX, minimum = FLT_MAX;
  // With fewer rows than workers, the caller does the whole map itself. A map without rows leaves
  // the extremes at their seeds.
  if (height < threadCount) {
    NormalizeRadianceMap(maximum, minimum, 0, height);
  } else {
    RunWorkers(kCommandNormalize);
    for (int32_t k = 0; k < threadCount; ++k) {
      maximum = std::max(maximum, threadParams[k].maximum);
      minimum = std::min(minimum, threadParams[k].minimum);
    }
  }
  maxRadiance = maximum;
  minRadiance = minimum;
  radianceReady = true;
}

namespace {

// One normalised value: the weighted geometric mean blended with the
// fallback while the pixel's level weights sum to less than 32.
inline float Normalized(float pixelTotal, float total, float quotient, float fallback) {
  // Also discards the quotient of an unweighted pixel, which is a NaN in the four-wide path (zero
  // times the reciprocal of zero).
  if (!(pixelTotal > 0.0f && total > 0.0f)) return fallback;
  const float mean = std::exp(quotient);
  // A level weight total of 8 gives alpha 0.25, so a mean of 4 and a fallback of 8 blend to 7.
  const float alpha = std::min(pixelTotal * kFallbackBlend, 1.0f);
  return fallback + alpha * (mean - fallback);
}

}  // namespace

void RadianceRecover::NormalizeRadianceMap(float& maximum, float& minimum, int32_t first, int32_t end) {
  const int32_t groups = width & ~3;
  for (int c = 0; c < 3; ++c) {
    for (int32_t y = first; y < end; ++y) {
      const int64_t row = int64_t(y) * stride;
      const float* pixelTotal = pixelWeightTotal + row;
      const float* total = weightTotal + row;
      const float* fallback = fallbackRadiance[c] + row;
      float* sum = radianceMapSum[c] + row;
      int32_t x = 0;
      // Four pixels at a time: the sum over the reciprocal estimate of the
      // total.
      alignas(16) float quotient[4];
      for (; x < groups; x += 4) {
        // The estimate has a relative error of up to about 1.5 x 2^-12, so results here can differ
        // slightly from the exact division used for the last width % 4 columns.
        _mm_store_ps(quotient, _mm_mul_ps(_mm_loadu_ps(sum + x), _mm_rcp_ps(_mm_loadu_ps(total + x))));
        for (int i = 0; i < 4; ++i) {
          const float v = Normalized(pixelTotal[x + i], total[x + i], quotient[i], fallback[x + i]);
          sum[x + i] = v;
          // With the running extreme as first argument, a NaN radiance compares false and leaves
          // it unchanged.
          maximum = std::max(maximum, v);
          minimum = std::min(minimum, v);
        }
      }
      for (; x < width; ++x) {
        const float q = total[x] > 0.0f ? sum[x] / total[x] : 0.0f;
        const float v = Normalized(pixelTotal[x], total[x], q, fallback[x]);
        sum[x] = v;
        maximum = std::max(maximum, v);
        minimum = std::min(minimum, v);
      }
    }
  }
}

namespace {

// A mantissa byte: truncated toward zero, clamped to 0 ... 255; a NaN
// (an infinite channel over an infinite largest one) is 0.
inline uint8_t MantissaByte(double value) {
  if (value >= 255.0) return 255;
  // The range is settled before the cast, because converting an out-of-range double to uint8_t is
  // undefined.
  return value > 0.0 ? uint8_t(value) : 0;
}

}  // namespace

void RadianceRecover::ConvertToRGBE() {
  for (int32_t y = 0; y < height; ++y) {
    const int64_t row = int64_t(y) * stride;
    // The sums are held blue, green, red and the byte planes red, green, blue, so the order is
    // reversed here.
    const float* red = radianceMapSum[2] + row;
    const float* green = radianceMapSum[1] + row;
    const float* blue = radianceMapSum[0] + row;
    uint8_t* out[4] = {rgbePlanes[0] + row, rgbePlanes[1] + row, rgbePlanes[2] + row, rgbePlanes[3] + row};
    for (int32_t x = 0; x < width; ++x) {
      const float v = std::max(std::max(red[x], green[x]), blue[x]);
      // Takes in a NaN maximum too. The zero bytes still decode to a finite ln E of about -124.8.
      if (!(double(v) >= 1e-32)) {
        out[0][x] = out[1][x] = out[2][x] = out[3][x] = 0;
        continue;
      }
      if (std::isinf(v)) {
        // Beyond every exponent: the largest one, full mantissas where
        // the channel is infinite.
        out[0][x] = std::isinf(red[x]) ? 255 : 0;
        out[1][x] = std::isinf(green[x]) ? 255 : 0;
        out[2][x] = std::isinf(blue[x]) ? 255 : 0;
        out[3][x] = 255;
        continue;
      }
      int exponent = 0;
      const double mantissa = std::frexp(double(v), &exponent);
      // frexp returns a mantissa in [0.5, 1), so the largest channel gets a byte of at least 128.
      // For red 3, green 1, blue 0.5 it gives 0.75 and exponent 2; f is 64, and the bytes are 192,
      // 64, 32 and 130.
      const double f = mantissa * 256.0 / double(v);
      out[0][x] = MantissaByte(double(red[x]) * f);
      out[1][x] = MantissaByte(double(green[x]) * f);
      out[2][x] = MantissaByte(double(blue[x]) * f);
      // The clamp acts on radiance from 2^127 up, where frexp gives 128 and the sum is 256; a bare
      // cast would wrap that to 0.
      out[3][x] = uint8_t(std::clamp(exponent + 128, 0, 255));
    }
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
