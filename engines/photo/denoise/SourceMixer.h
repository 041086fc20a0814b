// The last stage of one grid unit's denoising: part of the source is mixed
// back into the denoised luma-chroma planes, so that texture, edges and
// contrast survive.
//
// Luma: the difference source - denoised is split into a three-level
// pyramid; every coefficient c is compressed to sign(c) ((|c| + 1)^e - 1),
// e from a table over a prior map (dark areas and strong gradients of the
// denoised luma compress more) and the luma strength, blended per level by
// weights from the luma contrast and the image scale, and added back. The
// planes are mixed in independent bands of at most 512 rows.
//
// Chroma: large differences where the denoised chroma has structure are
// restored first; the Laplacian levels of the denoised chroma are pulled
// towards the source's where it has edges, with a gain, the coarsest level
// blended towards the source above strength 192; a shock filter then
// sharpens the result, blended in by gradient strength.
//
// Planes are signed 16-bit in the 15-bit scale (value x 128), strides in
// samples. The per-pixel work runs on the first T' of the object's T
// workers, rows interleaved with step T'; one caller uses an object at a
// time. A failed allocation throws std::bad_alloc (the denoised planes may
// then be partly mixed).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "photo/denoise/DenoisePipelineRecords.h"
#include "photo/denoise/DenoisePyramid.h"
#include "photo/denoise/EdgeDetector.h"
#include "photo/denoise/FilterUtility.h"
#include "engutil/fastmath/FastExp.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class SourceMixer;

// One worker's share of a dispatch; each job reads only its own fields.
struct SourceMixerWorkRecord {
  int32_t nIndex = 0;
  SourceMixer* pOwner = nullptr;
  int32_t nWidth = 0;
  int32_t nRows = 0;
  int32_t nSourceStride = 0;
  int32_t nDenoisedStride = 0;
  int32_t nLevelCount = 0;
  DenoisePyramid* pSourcePyramid = nullptr;  // job 2
  DenoisePyramid* pMainPyramid = nullptr;    // job 1: the luma difference; job 2: the denoised chroma
  DenoisePyramid* pPriorPyramid = nullptr;   // job 1
  const float* pExponentTable = nullptr;     // job 1, 32768 values
  const float* pLevelWeights = nullptr;      // job 1
  bool bFourLevel = false;                   // job 2
  int32_t nStrength = 0;                     // jobs 2 and 4
  const float* pLevelThresholds = nullptr;   // job 2
  // Job 3.
  const int16_t* pSource = nullptr;
  const int16_t* pDenoised = nullptr;
  int16_t* pDifference = nullptr;
  int16_t* pGradientPrior = nullptr;  // the gradient in, the prior map out
  int32_t nDifferenceStride = 0;
  int32_t nPriorStride = 0;
  // Job 4.
  const int16_t* pLaplacianMedian = nullptr;
  const int16_t* pMedianDifference = nullptr;
  int16_t* pChroma = nullptr;
  int32_t nStride = 0;
};

class SourceMixer {
 public:
  enum JobKind : int32_t {
    kJobNone = 0,
    kJobLumaCompression = 1,
    kJobChromaPyramidBlend = 2,
    kJobDifferenceAndPrior = 3,
    kJobChromaRestoration = 4,
  };
  static constexpr int kLumaBandRows = 512;
  static constexpr int kLumaLevels = 3;

  // One band of the luma mix.
  struct LumaBand {
    int first;
    int rows;
  };

  // Throws std::bad_alloc.
  SourceMixer();
  ~SourceMixer();
  SourceMixer(const SourceMixer&) = delete;
  SourceMixer& operator=(const SourceMixer&) = delete;

  // T records and shells, T the suggested thread number now; T' = T.
  // Throws std::bad_alloc (the old workers then stay).
  void InitialThread();
  void SetDenoiseParameter(DenoiseParameter parameter) { m_parameter = parameter; }
  // Not owned; also the filter utility's and the pyramids'.
  void SetThreadPool(PThreadPool* pool);
  // T' is kept within 1 ... T, the rows being interleaved over the shells
  // that exist; also the filter utility's and the pyramids'.
  void SetUsedThreadNumber(int32_t n);
  int32_t GetThreadNumber() const { return m_nThreadNumber; }
  int32_t GetUsedThreadNumber() const { return m_nUsedThreadNumber; }
  // The scale of the image relative to full size (1 for full size).
  void SetResizeRatioForContrastStrength(float ratio) { m_fResizeRatio = ratio; }

  // Luma, then chroma, in place in the denoised planes. Answers 1.
  int GetDenoiseImage(DenoiseImageYUV source, DenoiseImageYUV& denoised);
  int LaplacianPyramidBasedBlendLuma(DenoiseImageYUV source, DenoiseImageYUV& denoised);
  int LaplacianPyramidBasedBlendChroma(DenoiseImageYUV source, DenoiseImageYUV& denoised);

  // One chroma plane in place: the restoration, the pyramid blend and the
  // shock pass; three levels, four with the flag.
  void AdaptiveLaplacianBlendAndShock(int16_t* denoised, const int16_t* source, int width, int height,
                                      int denoisedStride, int sourceStride, int strength, bool fourLevel);
  // Compresses the difference pyramid with the prior pyramid and the level
  // weights, and collapses it into output (scale 128).
  void AdjustByLaplacianPyramid(int16_t* output, int width, int height, int stride, DenoisePyramid* difference,
                                DenoisePyramid* prior, int levelCount, const float* levelWeights);
  // Job 4 on rows first, first + step, ... on the calling thread: with
  // n the median difference and m the Laplacian-median,
  // A = (clamp(|m|, 358, 1024) - 358) (clamp(|n|, 640, 1280) - 640) and
  // chroma <- round(chroma + n A s / 109117440), saturated.
  static void PreprocessImage(const int16_t* laplacianMedian, const int16_t* medianDifference, int16_t* chroma,
                              int width, int height, int stride, int strength, int firstRow, int rowStep);
  // The shock blend on the calling thread: inside, with g the Sobel |Gx| +
  // |Gy| of restored and k = min(g, 128) ShockBlendFactor(strength),
  // clamp(trunc(restored (128 - k) + shocked k), 0, 32767); the outer rows
  // and columns trunc(restored x 128), saturated.
  static void AdaptiveBlendShockResult(const float* restored, const float* shocked, int16_t* output, int width,
                                       int height, int stride, int strength);
  // Columns 1 ... width - 2 of one Laplacian row of job 2. gaussianRow is
  // the denoised Gaussian row of the same level (its neighbours `stride`
  // away).
  static void LaplacianPartBlendingRow(const float* gaussianRow, const float* sourceLaplacianRow,
                                       float* denoisedLaplacianRow, int width, int stride, float ceiling, float gain,
                                       int strength);
  // One row of job 3: difference = source - denoised (16-bit wrap); with
  // c = 32767 - max(denoised, 8192) and g the gradient,
  // prior = (c^2 + g^2 + 32768) >> 16 in place of the gradient.
  static void GetDifferenceAndPriorMapRow(const int16_t* source, const int16_t* denoised, int16_t* difference,
                                          int16_t* gradientPrior, int width);

  // The rules behind the mix, as numbers.
  // Per level (0 the finest): the interpolated 0.85, 0.5, 0.1 at
  // -0.6 log2(ratio) + k, raised to contrast / 255.
  static void GetLevelWeights(float resizeRatio, int contrast, float (&weights)[kLumaLevels]);
  // E[i] = a^(0.3 + 0.7 i / 32767), a = ((255 - strength) / 255)^1.4.
  static void BuildExponentTable(int lumaStrength, float* table);
  // Bands of at most 512 rows from the top.
  static std::vector<LumaBand> GetLumaBands(int height);
  // The coarsest chroma level's share of the source: 0.4 (max(s - 192, 0) / 64)^2.
  static float CoarseLevelBlend(int strength);
  // The gain of Laplacian level k below the top.
  static float LevelGain(int level, int strength, bool fourLevel);
  // 0.05 + 0.07 (max(s - 128, 0) / 127)^2.
  static float ShockStrength(int strength);
  // min(s, 128) x 0.75 / 128.
  static float ShockBlendFactor(int strength);

  // The workers' function: the owner's current job on the record's rows.
  static void* SourceMixerMultiCore(void* record);

 private:
  void Dispatch(JobKind job);
  void RunShare(const SourceMixerWorkRecord& record) const;
  // A pyramid on the mixer's pool and T'.
  void Attach(DenoisePyramid& pyramid) const;

  float m_fResizeRatio = 1.0f;
  DenoiseParameter m_parameter;
  FilterUtility m_filterUtility;
  engutil::FastExp m_fastExp;
  EdgeDetector m_edgeDetector;
  JobKind m_nJobKind = kJobNone;
  int32_t m_nUsedThreadNumber = 0;  // T'
  int32_t m_nThreadNumber = 0;      // T
  std::unique_ptr<SourceMixerWorkRecord[]> m_pWorkRecords;
  // Destroyed before the records, the last shell first.
  std::unique_ptr<PThreadControlShell[]> m_pShells;
  PThreadPool* m_pThreadPool = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
