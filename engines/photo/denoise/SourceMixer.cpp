/*
 * Mixes source detail back into denoised planes, luma first and then U and V, all in place. The
 * luma and chroma steps allocate the work planes and pyramids, fill the first T' work records and
 * dispatch one job at a time; RunShare then picks the job by the shared job kind and hands
 * interleaved rows to the row functions. Records hold pointers to the caller's locals, which stay
 * valid because a dispatch joins its workers before returning. Jobs share one set of records and
 * one job kind, so stages run strictly in sequence, each reading planes the one before it
 * finished.
 */
#include "photo/denoise/SourceMixer.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/base/RoundUp16.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// One entry for each non-negative 16-bit value, so a prior sample serves as the index without
// scaling.
constexpr int kExponentTableSize = 32768;
constexpr float kChromaCeiling = 38.4f;     // the gradient ceiling of level 0; x 1.5 a level
// Floors a divisor in the Laplacian blend, so a coefficient of exactly 0 causes no division by
// zero.
constexpr float kSmallestMagnitude = 1.1920929e-7f;


inline int16_t ClampToInt16(int64_t v) { return int16_t(std::clamp<int64_t>(v, -32768, 32767)); }

// v truncated toward zero and kept within lo ... hi; NaN gives 0.
inline int16_t TruncateWithin(float v, float lo, float hi) {
  // std::clamp would hand a NaN through, and converting NaN to an integer is undefined.
  if (std::isnan(v)) return 0;
  // Clamping comes before the cast because converting an out-of-range float is undefined too.
  return int16_t(std::clamp(v, lo, hi));
}

// |Gx| + |Gy| of the 3 x 3 Sobel stencil at column x, rows `stride` apart.
inline float SobelMagnitude(const float* row, int64_t stride, int x) {
  // Reads one row and one column on each side, so callers must keep off the plane's outer rows and
  // columns.
  const float* a = row - stride;
  const float* b = row + stride;
  const float gx = (a[x + 1] + 2.0f * row[x + 1] + b[x + 1]) - (a[x - 1] + 2.0f * row[x - 1] + b[x - 1]);
  const float gy = (b[x - 1] + 2.0f * b[x] + b[x + 1]) - (a[x - 1] + 2.0f * a[x] + a[x + 1]);
  return std::fabs(gx) + std::fabs(gy);
}

// The prior's table index: NaN and negatives 0, at most the table's end.
inline float IndexRange(float p) { return p > 0.0f ? std::min(p, float(kExponentTableSize - 1)) : 0.0f; }

// c <- c + (sign(c) ((|c| + 1)^e - 1) - c) weight over one row, e the
// exponent of the prior's index: groups of four from the row start take
// the four-wide power and the rounded index, the last width mod 4 columns
// the scalar power and the truncated index.
void CompressRow(const engutil::FastExp& fastExp, float* c, const float* prior, int width, const float* exponents,
                 float weight) {
  // Groups are counted from column 0 of the row and a row belongs to one worker, so which of the
  // two paths a pixel takes depends on the width alone, not on the thread number.
  const int grouped = width - width % 4;
  const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps(), w = _mm_set1_ps(weight);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 last = _mm_set1_ps(float(kExponentTableSize - 1));
  int x = 0;
  for (; x < grouped; x += 4) {
    const __m128 cv = _mm_loadu_ps(c + x);
    // max with the prior second: a NaN lane takes 0.
    const __m128 p = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(prior + x), zero), last);
    alignas(16) int32_t index[4];
    // Under the default rounding mode a prior of 100.6 reads entry 101 here but entry 100 in the
    // scalar tail. The clamp above keeps the index within 0 ... 32767, so no lookup leaves the
    // table.
    _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_cvtps_epi32(p));
    const __m128 e = _mm_setr_ps(exponents[index[0]], exponents[index[1]], exponents[index[2]], exponents[index[3]]);
    // Adding 1 keeps the base at 1 or more, so with exponents in 0 ... 1 the compressed magnitude
    // does not turn negative, and the sign can be put back separately.
    const __m128 s = _mm_sub_ps(fastExp.FastPowf_Table(_mm_add_ps(_mm_and_ps(cv, magnitude), one), e), one);
    const __m128 positive = _mm_cmpgt_ps(cv, zero);
    // Selects s where c is positive and -s elsewhere, the branch-free form of the scalar tail's
    // conditional.
    const __m128 target = _mm_or_ps(_mm_and_ps(positive, s), _mm_andnot_ps(positive, _mm_sub_ps(zero, s)));
    _mm_storeu_ps(c + x, _mm_add_ps(cv, _mm_mul_ps(_mm_sub_ps(target, cv), w)));
  }
  for (; x < width; ++x) {
    const float cv = c[x];
    const float e = exponents[int(IndexRange(prior[x]))];
    const float s = fastExp.FastPowf_Table(std::fabs(cv) + 1.0f, e) - 1.0f;
    const float target = cv > 0.0f ? s : -s;
    c[x] = cv + (target - cv) * weight;
  }
}

}  // namespace

SourceMixer::SourceMixer() { InitialThread(); }

SourceMixer::~SourceMixer() = default;

void SourceMixer::InitialThread() {
  // The counts are stored only after MakeWorkers returns, so a throw leaves them matching the
  // arrays already held. New shells know no pool, hence the loop that passes on the current one.
  const int32_t count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers(count, &SourceMixer::SourceMixerMultiCore,
              [this](SourceMixerWorkRecord& record, int32_t i) {
                record.nIndex = i;
                // Index and owner are set once here; the steps that fill records for a job leave
                // both alone.
                record.pOwner = this;
              },
              m_pWorkRecords, m_pShells);
  m_nThreadNumber = m_nUsedThreadNumber = count;
  for (int32_t i = 0; i < count; ++i) m_pShells[i].SetThreadPool(m_pThreadPool);
  m_filterUtility.SetUsedThreadNumber(count);
}

void SourceMixer::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  m_filterUtility.SetThreadPool(pool);
  // Covers all T shells, not just the T' in use, so raising T' later finds the pool already set on
  // each of them.
  for (int32_t i = 0; i < m_nThreadNumber; ++i) m_pShells[i].SetThreadPool(pool);
}

void SourceMixer::SetUsedThreadNumber(int32_t n) {
  // With T = 8, a request for 12 gives 8 and one for 0 gives 1. The inner max keeps the upper
  // bound from falling below the lower, which std::clamp does not allow.
  m_nUsedThreadNumber = std::clamp(n, 1, std::max(m_nThreadNumber, 1));
  m_filterUtility.SetUsedThreadNumber(m_nUsedThreadNumber);
}

// Pyramids are locals of the mixing steps, so each new one needs the pool and T' before its first
// ProcessFrame.
void SourceMixer::Attach(DenoisePyramid& pyramid) const {
  pyramid.SetThreadPool(m_pThreadPool);
  pyramid.SetUsedThreadNumber(m_nUsedThreadNumber);
}

// ---- the workers ----

void* SourceMixer::SourceMixerMultiCore(void* record) {
  if (!record) return nullptr;
  const auto& r = *static_cast<const SourceMixerWorkRecord*>(record);
  r.pOwner->RunShare(r);
  return nullptr;
}

void SourceMixer::RunShare(const SourceMixerWorkRecord& r) const {
  // The row step must equal the number of shares dispatched, or rows would be skipped or processed
  // twice. With T' = 4, share 1 takes rows 1, 5, 9 and so on.
  const int step = m_nUsedThreadNumber;
  switch (m_nJobKind) {
    case kJobLumaCompression:
      for (int k = 0; k < r.nLevelCount; ++k) {
        DenoisePyramid& d = *r.pMainPyramid;
        // The coarsest level is held as a Gaussian level, so the compression takes that in place
        // of a Laplacian one. The whole difference, its mean included, is thereby compressed.
        float* coefficients = k == r.nLevelCount - 1 ? d.GetGaussianPyramid(k) : d.GetLaplacianPyramid(k);
        const float* prior = r.pPriorPyramid->GetGaussianPyramid(k);
        const int64_t cs = d.GetPyramidStride(k), ps = r.pPriorPyramid->GetPyramidStride(k);
        for (int y = r.nIndex; y < d.GetPyramidHeight(k); y += step)
          CompressRow(m_fastExp, coefficients + y * cs, prior + y * ps, d.GetPyramidWidth(k), r.pExponentTable,
                      r.pLevelWeights[k]);
      }
      return;
    case kJobChromaPyramidBlend: {
      DenoisePyramid& d = *r.pMainPyramid;
      DenoisePyramid& s = *r.pSourcePyramid;
      const int top = r.nLevelCount - 1;
      for (int k = 0; k < top; ++k) {
        const int64_t stride = d.GetPyramidStride(k);
        const float gain = LevelGain(k, r.nStrength, r.bFourLevel);
        const float* gaussian = d.GetGaussianPyramid(k);
        float* ld = d.GetLaplacianPyramid(k);
        const float* ls = s.GetLaplacianPyramid(k);
        const int64_t ss = s.GetPyramidStride(k);
        // The first and last rows are left out because the gradient reads a row above and below;
        // they keep the denoised coefficients, without gain. The Gaussian levels read here are not
        // written in this loop, so neighbouring rows can be handled by different workers.
        for (int y = r.nIndex + 1; y < d.GetPyramidHeight(k) - 1; y += step)
          LaplacianPartBlendingRow(gaussian + y * stride, ls + y * ss, ld + y * stride, d.GetPyramidWidth(k),
                                   int(stride), r.pLevelThresholds[k], gain, r.nStrength);
      }
      // Up to strength 192 beta is 0 and the coarsest level stays the denoised one.
      const float beta = CoarseLevelBlend(r.nStrength);
      float* gd = d.GetGaussianPyramid(top);
      const float* gs = s.GetGaussianPyramid(top);
      const int64_t ds = d.GetPyramidStride(top), ss = s.GetPyramidStride(top);
      for (int y = r.nIndex; y < d.GetPyramidHeight(top); y += step) {
        float* o = gd + y * ds;
        const float* i = gs + y * ss;
        for (int x = 0; x < d.GetPyramidWidth(top); ++x) o[x] = i[x] * beta + o[x] * (1.0f - beta);
      }
      return;
    }
    // The prior plane holds the gradient on entry and the prior map on return, so this job may run
    // only once per gradient.
    case kJobDifferenceAndPrior:
      for (int y = r.nIndex; y < r.nRows; y += step)
        GetDifferenceAndPriorMapRow(r.pSource + int64_t(y) * r.nSourceStride,
                                    r.pDenoised + int64_t(y) * r.nDenoisedStride,
                                    r.pDifference + int64_t(y) * r.nDifferenceStride,
                                    r.pGradientPrior + int64_t(y) * r.nPriorStride, r.nWidth);
      return;
    case kJobChromaRestoration:
      PreprocessImage(r.pLaplacianMedian, r.pMedianDifference, r.pChroma, r.nWidth, r.nRows, r.nStride, r.nStrength,
                      r.nIndex, step);
      return;
    case kJobNone:
      return;
  }
}

void SourceMixer::Dispatch(JobKind job) {
  // Set before the fork because every share reads it to choose its work.
  m_nJobKind = job;
  ForkJoinShares(m_pShells.get(), m_nUsedThreadNumber, [this](int32_t i) { RunShare(m_pWorkRecords[i]); });
}

// ---- the rules as numbers ----

void SourceMixer::GetLevelWeights(float resizeRatio, int contrast, float (&weights)[kLumaLevels]) {
  static constexpr float kTable[kLumaLevels] = {0.85f, 0.5f, 0.1f};
  // Each halving of the image scale moves the lookup 0.6 of a level towards the coarse end. At
  // ratio 0.5, level 0 reads position 0.6, giving 0.4 x 0.85 + 0.6 x 0.5 = 0.64; level 1 gives
  // 0.26 and level 2 is clamped to 0.1. The ratio must be above 0 for the logarithm.
  const float f = -std::log(resizeRatio) / 0.6931472f * 0.6f;
  const float exponent = float(contrast) / 255.0f;
  for (int k = 0; k < kLumaLevels; ++k) {
    const float x = std::clamp(f + float(k), 0.0f, 2.0f);
    const int n = int(x);
    const float u = x - float(n);
    // At position 2 the upper neighbour would be entry 3; the min keeps it at 2, where its share u
    // is 0.
    const float v = (1.0f - u) * kTable[n] + u * kTable[std::min(n + 1, 2)];
    // Contrast 0 makes each weight 1, the full compression; a higher contrast lowers the weights,
    // so more of the original difference survives, most of all at the coarse levels.
    weights[k] = std::pow(v, exponent);
  }
}

void SourceMixer::BuildExponentTable(int lumaStrength, float* table) {
  // Strength 0 gives a = 1 and exponents of 1, which leave coefficients as they are; strength 255
  // gives a = 0 and exponents of 0, which remove them. At strength 128 a is about 0.377, and a
  // coefficient of 15 compresses to about 6.9 at the table's start and 1.8 at its end.
  const float a = std::pow(float(255 - lumaStrength) / 255.0f, 1.4f);
  for (int i = 0; i < kExponentTableSize; ++i)
    table[i] = std::pow(a, 0.3f + 0.7f * float(i) / float(kExponentTableSize - 1));
}

std::vector<SourceMixer::LumaBand> SourceMixer::GetLumaBands(int height) {
  std::vector<LumaBand> bands;
  // The first band is never smaller than a later one, which the luma mix relies on to size its
  // work planes. A height of 1100 gives bands of 512, 512 and 76 rows; a height of 0 gives none.
  const int rows = std::min(height, kLumaBandRows);
  for (int first = 0; first < height; first += rows) bands.push_back({first, std::min(rows, height - first)});
  return bands;
}

float SourceMixer::CoarseLevelBlend(int strength) {
  // Strength 255 gives 0.4 x (63 / 64)^2, about 0.39, so the denoised plane keeps the larger share
  // even at the top setting.
  const float t = float(std::max(strength - 192, 0)) / 64.0f;
  return 0.4f * t * t;
}

float SourceMixer::LevelGain(int level, int strength, bool fourLevel) {
  const float G = float(strength) / 255.0f;
  // At strength 255 the three-level gains are 2 and about 1.67. With four levels the finest has a
  // fixed 1.2, and the strength-driven series starts at level 1.
  if (!fourLevel) return 1.0f + G * G / std::pow(1.5f, float(level));
  return level == 0 ? 1.2f : 1.0f + G / std::pow(1.5f, float(level - 1));
}

float SourceMixer::ShockStrength(int strength) {
  // Runs from 0.05 at strength 128 and below up to 0.12 at 255.
  const float t = float(std::max(strength - 128, 0)) / 127.0f;
  return 0.05f + 0.07f * t * t;
}

// Grows up to strength 128 and then stays at 0.75, so the gradient-driven share k reaches at most
// 96 of 128.
float SourceMixer::ShockBlendFactor(int strength) { return float(std::min(strength, 128)) * 0.005859375f; }

// ---- the row forms ----

void SourceMixer::GetDifferenceAndPriorMapRow(const int16_t* source, const int16_t* denoised, int16_t* difference,
                                              int16_t* gradientPrior, int width) {
  for (int x = 0; x < width; ++x) {
    difference[x] = int16_t(int32_t(source[x]) - int32_t(denoised[x]));
    // Denoised values below 8192 count as 8192, so c is at most 24575. Then c * c + g * g stays
    // below 2^31 and the shifted sum fits 16 bits. A flat dark pixel (g = 0) gets a prior of 9215,
    // a flat one at 32767 gets 0.
    const int32_t c = 32767 - std::max<int32_t>(denoised[x], 8192);
    const int32_t g = gradientPrior[x];
    gradientPrior[x] = int16_t((c * c + g * g + 32768) >> 16);
  }
}

void SourceMixer::PreprocessImage(const int16_t* laplacianMedian, const int16_t* medianDifference, int16_t* chroma,
                                  int width, int height, int stride, int strength, int firstRow, int rowStep) {
  // A step of 0 or less would never end the loop.
  const int step = std::max(rowStep, 1);
  for (int y = std::max(firstRow, 0); y < height; y += step) {
    const int16_t* m = laplacianMedian + int64_t(y) * stride;
    const int16_t* n = medianDifference + int64_t(y) * stride;
    int16_t* c = chroma + int64_t(y) * stride;
    for (int x = 0; x < width; ++x) {
      // Both factors have a dead zone: a pixel with |m| up to 358 or |n| up to 640 is left
      // unchanged. The sample is widened before abs so that -32768 has a magnitude.
      const int32_t am = std::clamp(std::abs(int32_t(m[x])), 358, 1024) - 358;
      const int32_t an = std::clamp(std::abs(int32_t(n[x])), 640, 1280) - 640;
      // The divisor is 666 x 640 x 256, the two largest factors times 256, so the restored share
      // peaks at strength / 256. For example m = 691, n = 1280 and strength 128 give 333 x 640 x
      // 128 / 109117440 = 0.25, which adds 320 to the chroma.
      const float factor = float(int64_t(am) * an * strength) / 109117440.0f;
      c[x] = ClampToInt16(std::lrint(float(c[x]) + float(n[x]) * factor));
    }
  }
}

void SourceMixer::LaplacianPartBlendingRow(const float* gaussianRow, const float* sourceLaplacianRow,
                                           float* denoisedLaplacianRow, int width, int stride, float ceiling,
                                           float gain, int strength) {
  const float G = float(strength) / 255.0f;
  const float G2 = G * G;
  for (int x = 1; x < width - 1; ++x) {
    const float g = SobelMagnitude(gaussianRow, stride, x);
    // Rises with the gradient from 0 to G2 and stays there once the gradient reaches the ceiling.
    const float weight = std::min(g, ceiling) * G2 / ceiling;
    const float ls = sourceLaplacianRow[x];
    const float v = gain * ((1.0f - weight) * denoisedLaplacianRow[x] + weight * ls);
    // Limits the result to 1.2 times the source coefficient's magnitude, so the gain cannot invent
    // detail: where the source has 0 the result is 0. At strength 255, gain 2, half the ceiling, a
    // denoised 4 and a source 10 give v = 2 x (2 + 5) = 14, cut to 12.
    denoisedLaplacianRow[x] = v * std::min(1.0f, 1.2f * std::fabs(ls) / std::max(std::fabs(v), kSmallestMagnitude));
  }
}

void SourceMixer::AdaptiveBlendShockResult(const float* restored, const float* shocked, int16_t* output, int width,
                                           int height, int stride, int strength) {
  const float alpha = ShockBlendFactor(strength);
  const auto border = [](float f) { return TruncateWithin(f * 128.0f, -32768.0f, 32767.0f); };
  for (int64_t y = 0; y < height; ++y) {
    const float* f1 = restored + y * stride;
    const float* f2 = shocked + y * stride;
    int16_t* o = output + y * stride;
    // No gradient can be taken on the outer rows and columns, so they carry the restored value
    // alone, scaled by 128.
    if (y == 0 || y == height - 1) {
      for (int x = 0; x < width; ++x) o[x] = border(f1[x]);
      continue;
    }
    o[0] = border(f1[0]);
    for (int x = 1; x < width - 1; ++x) {
      const float k = std::min(SobelMagnitude(f1, stride, x), 128.0f) * alpha;
      // The two weights add up to 128, which blends and returns to the 15-bit scale in one step.
      // With k = 96, restored 100 and shocked 104 give 3200 + 9984 = 13184, that is 103 x 128.
      const float v = f1[x] * (128.0f - k) + f2[x] * k;
      o[x] = TruncateWithin(v, 0.0f, 32767.0f);
    }
    o[width - 1] = border(f1[width - 1]);
  }
}

// ---- luma ----

void SourceMixer::AdjustByLaplacianPyramid(int16_t* output, int width, int height, int stride,
                                           DenoisePyramid* difference, DenoisePyramid* prior, int levelCount,
                                           const float* levelWeights) {
  float* exponents = nullptr;
  // The holder sets the pointer and owns the table until this method returns, which covers the
  // dispatch that reads it.
  engutil::AutoAlignedMallocByManager<float> hold(exponents, kExponentTableSize);
  BuildExponentTable(m_parameter.nLumaStrength, exponents);
  for (int32_t i = 0; i < m_nUsedThreadNumber; ++i) {
    SourceMixerWorkRecord& r = m_pWorkRecords[i];
    r.nLevelCount = levelCount;
    r.pMainPyramid = difference;
    r.pPriorPyramid = prior;
    r.pExponentTable = exponents;
    r.pLevelWeights = levelWeights;
  }
  Dispatch(kJobLumaCompression);
  // The factor 128 undoes the 1/128 the difference pyramid was built with. In the luma mix the
  // output is the very plane that pyramid came from, so the difference is replaced by its
  // compressed form.
  difference->RestoreFrame(output, width, height, stride, 128.0f);
}

int SourceMixer::LaplacianPyramidBasedBlendLuma(DenoiseImageYUV source, DenoiseImageYUV& denoised) {
  // Sizes come from the denoised image; the source is read over the same W x H and must cover it.
  const int W = denoised.nWidth, H = denoised.nHeight;
  const int64_t ss = source.nStride, ds = denoised.nStride;
  // A plane without a row has no band, so there would be no first band to
  // size the work planes by; a negative width would wrap the row copy's
  // length.
  if (W <= 0 || H <= 0) return 1;
  // Strength 0 means the source luma in full, whatever the contrast. The table would hold only
  // exponents of 1 here, so a copy replaces the pyramids.
  if (m_parameter.nLumaStrength == 0) {
    for (int64_t y = 0; y < H; ++y)
      std::memcpy(denoised.pY + y * ds, source.pY + y * ss, size_t(W) * sizeof(int16_t));
    return 1;
  }
  float weights[kLumaLevels];
  GetLevelWeights(m_fResizeRatio, m_parameter.nLumaContrast, weights);
  const std::vector<LumaBand> bands = GetLumaBands(H);
  const int P = RoundUp16(W);
  int16_t* prior = nullptr;
  int16_t* difference = nullptr;
  // Sized by the first band, the largest, so that one allocation serves them all.
  engutil::AutoAlignedMallocByManager<int16_t> holdPrior(prior, uint64_t(bands[0].rows) * uint64_t(P));
  engutil::AutoAlignedMallocByManager<int16_t> holdDifference(difference, uint64_t(bands[0].rows) * uint64_t(P));
  DenoisePyramid priorPyramid, differencePyramid;
  Attach(priorPyramid);
  Attach(differencePyramid);
  // The gradient and both pyramids get this band's rows only, and the sum is written back to the
  // same rows, so a band does not see its neighbours' mixed results.
  for (const LumaBand& band : bands) {
    const int R = band.rows;
    int16_t* den = denoised.pY + int64_t(band.first) * ds;
    const int16_t* src = source.pY + int64_t(band.first) * ss;
    // Must precede the dispatch: the job reads the gradient from this plane and overwrites it with
    // the prior.
    m_edgeDetector.GetGradient(den, prior, int32_t(ds), P, W, R);
    for (int32_t i = 0; i < m_nUsedThreadNumber; ++i) {
      SourceMixerWorkRecord& r = m_pWorkRecords[i];
      r.nWidth = W;
      r.nRows = R;
      r.pSource = src;
      r.pDenoised = den;
      r.nSourceStride = int32_t(ss);
      r.nDenoisedStride = int32_t(ds);
      r.pDifference = difference;
      r.pGradientPrior = prior;
      r.nDifferenceStride = P;
      r.nPriorStride = P;
    }
    Dispatch(kJobDifferenceAndPrior);
    // Scale 1 keeps the prior in the table's index range. The difference below is scaled by 1/128
    // instead, so that the compression works on 8-bit levels: a difference of 1920 enters as 15.
    priorPyramid.ProcessFrame(prior, W, R, P, kLumaLevels, PYRAMID_METHOD_BINOMIAL, PYRAMID_GAUSSIAN_ONLY, 1.0f);
    differencePyramid.ProcessFrame(difference, W, R, P, kLumaLevels, PYRAMID_METHOD_BINOMIAL,
                                   PYRAMID_GAUSSIAN_AND_LAPLACIAN, 1.0f / 128.0f);
    AdjustByLaplacianPyramid(difference, W, R, P, &differencePyramid, &priorPyramid, kLumaLevels, weights);
    // Comes after the compression, which still reads the prior's levels.
    priorPyramid.Uninitialize();
    for (int64_t y = 0; y < R; ++y) {
      int16_t* o = den + y * ds;
      const int16_t* d = difference + y * P;
      // Summed in 32 bits and clamped, since denoised plus difference can leave the 15-bit range
      // at either end.
      for (int x = 0; x < W; ++x) o[x] = int16_t(std::clamp(int32_t(o[x]) + int32_t(d[x]), 0, 32767));
    }
  }
  return 1;
}

// ---- chroma ----

void SourceMixer::AdaptiveLaplacianBlendAndShock(int16_t* denoised, const int16_t* source, int width, int height,
                                                 int denoisedStride, int sourceStride, int strength,
                                                 bool fourLevel) {
  // An empty plane has nothing to mix, and a negative size would wrap the
  // work planes' sizes.
  if (width <= 0 || height <= 0) return;
  const int levels = fourLevel ? 4 : 3;
  const int64_t ds = denoisedStride;
  // Work planes take the denoised stride, so one row offset fits them and the chroma plane alike.
  const uint64_t samples = uint64_t(height) * uint64_t(denoisedStride);
  {
    // The inner scope frees both median planes before the pyramids and float planes are allocated.
    int16_t* laplacianMedian = nullptr;
    int16_t* medianDifference = nullptr;
    engutil::AutoAlignedMallocByManager<int16_t> holdLaplacian(laplacianMedian, samples);
    engutil::AutoAlignedMallocByManager<int16_t> holdDifference(medianDifference, samples);
    // Taken before the restoration job, which changes the denoised plane in place.
    FilterUtility::LaplacianMedianFilter(denoised, laplacianMedian, width, height, denoisedStride, denoisedStride);
    for (int64_t y = 0; y < height; ++y) {
      const int16_t* s = source + y * sourceStride;
      const int16_t* d = denoised + y * ds;
      int16_t* n = medianDifference + y * ds;
      for (int x = 0; x < width; ++x) n[x] = int16_t(int32_t(s[x]) - int32_t(d[x]));
    }
    // The median keeps lone outliers in the difference from being restored as detail.
    FilterUtility::MedianFilter(medianDifference, medianDifference, width, height, denoisedStride, denoisedStride, 1);
    for (int32_t i = 0; i < m_nUsedThreadNumber; ++i) {
      SourceMixerWorkRecord& r = m_pWorkRecords[i];
      r.pLaplacianMedian = laplacianMedian;
      r.pMedianDifference = medianDifference;
      r.pChroma = denoised;
      r.nWidth = width;
      r.nRows = height;
      r.nStride = denoisedStride;
      r.nStrength = strength;
    }
    Dispatch(kJobChromaRestoration);
  }

  DenoisePyramid denoisedPyramid, sourcePyramid;
  denoisedPyramid.SetDenoiseParameter(m_parameter);
  Attach(denoisedPyramid);
  Attach(sourcePyramid);
  // Built after the restoration, so the blend starts from chroma that already has its large
  // differences back.
  denoisedPyramid.ProcessFrame(denoised, width, height, denoisedStride, levels, PYRAMID_METHOD_BINOMIAL,
                               PYRAMID_GAUSSIAN_AND_LAPLACIAN, 1.0f / 128.0f);
  sourcePyramid.ProcessFrame(source, width, height, sourceStride, levels, PYRAMID_METHOD_BINOMIAL,
                             PYRAMID_GAUSSIAN_AND_LAPLACIAN, 1.0f / 128.0f);
  float ceilings[4];
  // Gives 38.4, 57.6, 86.4 and, with four levels, 129.6. The blend reads only the levels below the
  // coarsest, so the last value goes unused.
  for (int k = 0; k < levels; ++k) ceilings[k] = kChromaCeiling * std::pow(1.5f, float(k));
  for (int32_t i = 0; i < m_nUsedThreadNumber; ++i) {
    SourceMixerWorkRecord& r = m_pWorkRecords[i];
    r.nLevelCount = levels;
    r.pMainPyramid = &denoisedPyramid;
    r.pSourcePyramid = &sourcePyramid;
    r.bFourLevel = fourLevel;
    r.nStrength = strength;
    r.pLevelThresholds = ceilings;
  }
  Dispatch(kJobChromaPyramidBlend);
  // Only now, as the blend reads the source's levels until its dispatch returns.
  sourcePyramid.Uninitialize();

  // The light mode collapses straight into the 16-bit plane and does without the shock pass and
  // its two float planes.
  if (m_parameter.internalParameter.bLightChromaMode) {
    denoisedPyramid.RestoreFrame(denoised, width, height, denoisedStride, 128.0f);
    return;
  }
  float* restored = nullptr;
  float* shocked = nullptr;
  engutil::AutoAlignedMallocByManager<float> holdRestored(restored, samples);
  engutil::AutoAlignedMallocByManager<float> holdShocked(shocked, samples);
  // Collapsed without the factor 128, since the final blend's weights supply it.
  denoisedPyramid.RestoreFrame(restored, width, height, denoisedStride);
  m_filterUtility.ShockFilter(restored, shocked, width, height, denoisedStride, denoisedStride,
                              ShockStrength(strength), 1);
  AdaptiveBlendShockResult(restored, shocked, denoised, width, height, denoisedStride, strength);
}

int SourceMixer::LaplacianPyramidBasedBlendChroma(DenoiseImageYUV source, DenoiseImageYUV& denoised) {
  const int strength = m_parameter.nChromaDetail;
  // Strength 0 keeps the denoised chroma as it is, the reverse of the luma, where 0 brings the
  // source back.
  if (strength == 0) return 1;
  // Chroma planes have half the luma size and stride, rounded down: a luma width of 101 gives 50
  // columns.
  const int w = denoised.nWidth / 2, h = denoised.nHeight / 2;
  const int ds = denoised.nStride / 2, ss = source.nStride / 2;
  AdaptiveLaplacianBlendAndShock(denoised.pU, source.pU, w, h, ds, ss, strength, false);
  AdaptiveLaplacianBlendAndShock(denoised.pV, source.pV, w, h, ds, ss, strength, false);
  return 1;
}

int SourceMixer::GetDenoiseImage(DenoiseImageYUV source, DenoiseImageYUV& denoised) {
  // The two halves touch different planes but share the work records, so they cannot run at the
  // same time.
  LaplacianPyramidBasedBlendLuma(source, denoised);
  LaplacianPyramidBasedBlendChroma(source, denoised);
  return 1;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
