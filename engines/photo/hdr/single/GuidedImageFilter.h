// The self-guided image filter on one float plane: every pixel becomes the
// average, over its window, of local linear models a x + b, with
// a = variance / (variance + epsilon) and b = (1 - a) mean. The window
// statistics come from summed-area tables of fixed-point values, so a
// pixel costs the same at any radius: source values and squares are summed
// at the engine's scale (settings::kHdrGuidedSourceScale, HdrSettings.h:
// 10, or 1000 in versions 4 and 5), the slope a at 1000 and the offset b
// at 10.
//
// The tables are 64-bit: a window's quantised square sum passes 2^31 for
// the radii the edge step asks of large photos (a 167 x 167 window of
// bright lightness). Where 32 bits would have held the sums, the results
// are the same.
//
// The work of a Process call runs on the filter's workers (one record and
// one shell per suggested thread, bound at construction) while the calling
// thread waits; one caller at a time. Buffers come from engutil::g_memory_manager at
// alignment 32 and live only during Process (or from Initialize to
// Uninitialize); a failed allocation throws std::bad_alloc.
#pragma once

#include <cstdint>
#include <memory>

#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class GuidedImageFilter {
 public:
  // One worker's record; every field but index and owner is set before a
  // pass.
  struct ThreadParam {
    int32_t index = 0;
    GuidedImageFilter* owner = nullptr;
    const float* source = nullptr;
    float* destination = nullptr;
    int32_t radius = 0;
    const int64_t* sumA = nullptr;  // table origins of the slope and offset images
    const int64_t* sumB = nullptr;
    float scaleA = 0.0f;
    float scaleB = 0.0f;
    const int64_t* sum = nullptr;  // table origins of the source values and squares
    const int64_t* squareSum = nullptr;
    float epsilon = 0.0f;
    float scale = 0.0f;
  };

  // The workers' jobs.
  enum Stage : int32_t { kStageNone = 0, kStageCenterResult = 1, kStageBoundaryResult = 2, kStageCenterCoefficients = 3 };

  // Makes the workers (where the engine sets them up lazily, the first
  // SetThreadPool does: HdrWorkers.h); std::bad_alloc when their records or
  // shells cannot be had.
  GuidedImageFilter();
  virtual ~GuidedImageFilter();
  GuidedImageFilter(const GuidedImageFilter&) = delete;
  GuidedImageFilter& operator=(const GuidedImageFilter&) = delete;

  // Not owned; handed to every shell (lazily set up: stored, and given to
  // the workers it makes when there are none).
  void SetThreadPool(PThreadPool* pool);
  // The workers' set-up, when there are none.
  void InitializeThread();

  // Filters width x height samples of `source` (rows `stride` floats
  // apart) into `destination` (the same stride) with a (2 radius + 1)-square
  // window clipped at the edges. A radius or epsilon not above 0 copies
  // height x stride floats (nothing when source is destination); otherwise
  // destination must not be source.
  void Process(int32_t width, int32_t height, int32_t stride, const float* source, float* destination,
               int32_t radius, float epsilon);

  // The buffers of one call: the slope image and both table blocks, made
  // anew, their zero borders cleared; `destination` becomes the offset
  // image.
  void Initialize(int32_t width, int32_t height, int32_t stride, float* destination);
  void Uninitialize();

  // The summed-area table of `image` at `scale` into the table at `table`
  // (an origin inside a block of this call); values are quantised as
  // round(scale v) and squares as round((v scale) v), halves to even.
  void ComputeSumImage(const float* image, int64_t* table, float scale) const;
  void ComputeSumAndSquareSumImage(const float* image, int64_t* sum, int64_t* squareSum, float scale) const;
  // a and b of every pixel: centre rows on the workers, then the top and
  // bottom boundary rows here.
  void ComputeCoefficientAB(const float* source, const int64_t* sum, const int64_t* squareSum, int32_t radius,
                            float epsilon, float scale);
  // The filtered plane from the tables of a and b: the centre rows on the
  // workers, then the boundary rows on the workers.
  void ComputeResult(const float* source, float* destination, int32_t radius, const int64_t* sumA,
                     const int64_t* sumB, float scaleA, float scaleB);

  // Row kernels over half-open ranges. Centre rows have full windows
  // vertically; their outer columns go through the boundary kernel.
  void ComputeCoefficientABHandleCenterRows(const float* source, const int64_t* sum, const int64_t* squareSum,
                                            int32_t radius, float epsilon, float scale, int32_t firstRow,
                                            int32_t endRow);
  static void ComputeCoefficientABHandleBoundaryRow(int32_t width, int32_t height, int32_t firstColumn,
                                                    int32_t endColumn, int32_t row, int32_t radius,
                                                    const int64_t* sum, const int64_t* squareSum,
                                                    int32_t tablePitch, float* rowA, float* rowB, float scale,
                                                    float epsilon);
  void ComputeResultHandleCenterRows(const float* source, float* destination, int32_t radius, const int64_t* sumA,
                                     const int64_t* sumB, float scaleA, float scaleB, int32_t firstRow,
                                     int32_t endRow) const;
  static void ComputeResultHandleBoundaryRow(int32_t width, int32_t height, int32_t firstColumn, int32_t endColumn,
                                             int32_t row, int32_t radius, const int64_t* sumA, const int64_t* sumB,
                                             int32_t tablePitch, float* destinationRow, const float* sourceRow,
                                             float scaleA, float scaleB);

  // The workers' function on a ThreadParam: runs its share of the current
  // stage. Null, or no stage, does nothing. Answers null.
  static void* MultiCore(void* param);

  int32_t GetStage() const { return stage; }
  int32_t GetThreadCount() const { return threadCount; }
  // The pool last handed down, and the one worker k's shell runs on.
  PThreadPool* GetThreadPool() const { return threadPool; }
  PThreadPool* GetShellPool(int32_t k) const { return threadShells[k].m_pThreadPool; }
  int32_t GetTableStride() const { return tableStride; }

 private:
  // Runs the current stage on every worker (ForkJoinShares).
  void RunStage(Stage job);
  void RunShare(const ThreadParam& param);
  void FreeBuffers();

  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  int32_t tableStride = 0;  // stride + 1 rounded up to a multiple of 4
  int64_t* sumTableBlock = nullptr;
  int64_t* squareSumTableBlock = nullptr;
  int64_t* sumTable = nullptr;  // row 1, column tableStride - stride of the block
  int64_t* squareSumTable = nullptr;
  float* coefficientA = nullptr;
  float* coefficientB = nullptr;  // the caller's destination
  Stage stage = kStageNone;
  int32_t threadCount = 0;
  std::unique_ptr<ThreadParam[]> threadParams;
  // Destroyed before the records, the last shell first.
  std::unique_ptr<PThreadControlShell[]> threadShells;
  PThreadPool* threadPool = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
