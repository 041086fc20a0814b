// How much the known colours right at a hole's edge differ from those a
// short distance further out, for points just outside the hole.
//
// A 16 x 16 block of three 8-bit planes (the block at (x, y) covers x - 8 ...
// x + 7 and y - 8 ... y + 7) is reduced by BoundaryModel<32> to at most five
// merged dominant colours, expanded into a signature of kSignatureSize
// samples, each colour repeated in proportion to its share. Two signatures
// compare by a symmetric greedy nearest-sample matching: 0 for the same
// colours, up to 765 for nothing alike.
//
// Masks are one byte a pixel: 0 known, the hole marked by the caller's hole
// value. The evaluation over the sampled boundary points runs on one worker
// item per suggested thread, on the shared pool; a worker that runs out of
// memory makes the evaluation throw std::bad_alloc on the calling thread
// once every worker is done. One evaluator runs one evaluation at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "photo/fill/BoundaryModel.h"
#include "photo/fill/FillInternalParameter.h"
#include "photo/fill/FillRecords.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

struct DisimilarityUnit {
  FillPoint ptCenter;
  float fDisimilarity;  // 0 ... 765
};

class BoundaryEvaluator;

// The argument block of one worker item; a job fills it and clears it again.
struct BoundaryThreadParameter {
  int32_t nThreadIndex = 0;
  BoundaryEvaluator* pEvaluator = nullptr;
  uint8_t* const* ppImage = nullptr;  // the three planes
  const uint8_t* pMask = nullptr;
  DisimilarityUnit* pResult = nullptr;  // one entry per inner point
  uint8_t* pResultFlag = nullptr;       // 255 where the entry is valid
  const std::vector<FillPoint>* pInnerPoint = nullptr;
  const std::vector<FillPoint>* pOuterPoint = nullptr;
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nImageStride = 0;
  int32_t nMaskStride = 0;
  int32_t nInnerNumber = 0;
  int32_t nOuterNumber = 0;
};

class BoundaryEvaluator {
 public:
  static constexpr int kSignatureSize = 128;
  static constexpr int kBlockSize = 16;
  static constexpr int kMaxColors = 5;
  static constexpr float kMaxDisimilarity = 765.0f;
  // The scratch a worker takes from the memory manager once per job:
  // two weight arrays of 8 floats, three reference and three compare sample
  // arrays, two used-flag arrays and a 16-bit distance row.
  static constexpr uint64_t kWorkerScratchBytes =
      2 * 8 * sizeof(float) + 8 * kSignatureSize + kSignatureSize * sizeof(uint16_t);

  // One worker item per suggested thread, each bound to
  // BoundaryEvaluatorMultiCore. std::bad_alloc when they cannot be had.
  BoundaryEvaluator();
  ~BoundaryEvaluator();
  BoundaryEvaluator(const BoundaryEvaluator&) = delete;
  BoundaryEvaluator& operator=(const BoundaryEvaluator&) = delete;

  void SetThreadPool(PThreadPool* pool);
  // Kept; no evaluation reads it.
  void SetFillInternalParameter(FillInternalParameter parameter) { m_stFillParameter = parameter; }

  // Appends (without clearing `result`) one unit per evaluated point of the
  // first hole region met in raster order: every 8th point of the outline
  // one pixel outside the hole, at least 8 pixels from every edge, against
  // the points of the outline 17 pixels out that lie closer than 32. A
  // point whose block holds no known pixel, or with no outer point that
  // close, gives no unit.
  void GetBoundaryDisimilarity(uint8_t* const image[3], const uint8_t* mask, int32_t width, int32_t height,
                               int32_t imageStride, int32_t maskStride, int32_t holeValue,
                               std::vector<DisimilarityUnit>& result);
  // The same on the image and mask rescaled by `ratio` (coordinates of the
  // rescaled image); a ratio within 2^-52 of 1 evaluates the image as it
  // is. A ratio above 1 (or not above 0) is refused: false, nothing added.
  bool GetContourDisimilarity(uint8_t* const image[3], const uint8_t* mask, int32_t width, int32_t height,
                              int32_t imageStride, int32_t maskStride, int32_t holeValue, double ratio,
                              std::vector<DisimilarityUnit>& result);
  // result[i] for i < count: the dissimilarity between the known pixels of
  // the block at target i and the whole block at source i, or 765 where
  // flag i is false. Image and mask share `stride`. Calling thread only.
  void CalculatePairDisimilarity(uint8_t* const image[3], const uint8_t* mask, int32_t width, int32_t height,
                                 int32_t stride, const std::vector<FillPoint>& target,
                                 const std::vector<FillPoint>& source, const std::vector<bool>& flag, float* result,
                                 int32_t count);
  // 85 max(1, sqrt(8 scale)).
  static float GetColorModelThreshold(float scale);
  // The distance between the reference signature and the signature of the
  // whole block at `center`, which is built into `block`. The weights (8
  // floats), flags (kSignatureSize bytes each) and row (kSignatureSize
  // values) are scratch. The mask and its stride, width and height are not
  // read.
  float GetBlockDisimilarityByColorModel(uint8_t* const image[3], const uint8_t* mask, FillPoint center,
                                         int32_t width, int32_t height, int32_t imageStride, int32_t maskStride,
                                         float* weight, BoundaryModel<32>* model, uint8_t* const reference[3],
                                         uint8_t* const block[3], uint8_t* referenceUsed, uint8_t* blockUsed,
                                         uint16_t* distanceRow);

  // The workers' entry: the record's share of the job (inner indices
  // nThreadIndex, nThreadIndex + threads, ...). Null at once for a null
  // record or another task. A point list shorter than its count throws the
  // kernel's std::out_of_range, std::bad_alloc in version 4.
  static void* BoundaryEvaluatorMultiCore(void* parameter);
  // The worker's loop on the calling thread, over inner indices start,
  // start + step, ... below end. std::bad_alloc when its models or scratch
  // cannot be had; std::out_of_range when a list is shorter than its count
  // (the points before it are done).
  void GetBoundaryDisimilarityThreadKernel(uint8_t* const image[3], const uint8_t* mask, DisimilarityUnit* result,
                                           uint8_t* resultFlag, int32_t width, int32_t height, int32_t imageStride,
                                           int32_t maskStride, int32_t start, int32_t step, int32_t end,
                                           int32_t outerNumber, const std::vector<FillPoint>* inner,
                                           const std::vector<FillPoint>* outer);

  // The evaluation at the ratios 1, 1/2, 1/4, ... down to the minimum ratio
  // (the last one clamped to it), one stored list per ratio; returns 1.0.
  // A minimum ratio above 1 stores nothing; one not above 0 too.
  double CalculateBestResizeRatio(uint8_t* const image[3], const uint8_t* mask, int32_t width, int32_t height,
                                  int32_t imageStride, int32_t maskStride, int32_t holeValue, double minimumRatio);
  // A copy of stored level `level` in a new block from the memory manager
  // and its length; false (null, 0) for a level not stored.
  bool CreateDisimilarityArray(int32_t level, DisimilarityUnit** array, int32_t* count) const;
  static void ReleaseDisimilarityArray(DisimilarityUnit** array);
  int32_t GetLevelCount() const { return int32_t(m_vLevelDisimilarity.size()); }

  static bool IsInBoundaryRegion(FillPoint point, int32_t width, int32_t height, int32_t margin);
  // One plane to another size: equal sizes copy; otherwise the resampler with
  // the given interpolation code, 8 (super-sampling) turning into 2 (linear)
  // for an exact half. Nothing is written when the resampler's work-buffer
  // query fails.
  static void ResizeImage(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, int32_t sourceStride,
                          uint8_t* destination, int32_t destinationWidth, int32_t destinationHeight,
                          int32_t destinationStride, int32_t interpolation);

  int32_t m_nTaskMode = 0;  // 1: boundary dissimilarity
  int32_t m_nThreadNumber = 0;
  std::unique_ptr<BoundaryThreadParameter[]> m_pThreadParameter;
  std::unique_ptr<PThreadControlShell[]> m_pThreadShell;  // destroyed before the records
  PThreadPool* m_pThreadPool = nullptr;
  FillInternalParameter m_stFillParameter;
  std::vector<std::vector<DisimilarityUnit>> m_vLevelDisimilarity;

 private:
  // The evaluation of the image and mask rescaled to ratio (0, 1].
  void EvaluateRescaled(uint8_t* const image[3], const uint8_t* mask, int32_t width, int32_t height,
                        int32_t imageStride, int32_t maskStride, int32_t holeValue, double ratio,
                        std::vector<DisimilarityUnit>& result);
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
