// The version-4 edge smoother, the last luma step of the denoiser: per
// pixel one of eight edge orientations from a Sobel gradient, the field
// cleaned by a 3 x 3 vote, an isolation test and an optional connectivity
// fill, each pixel averaged with the mean of the neighbours along its
// orientation, and the result blended back into the plane with a strength.
// The plane is 8-bit, changed in place. Per-row work runs on the object's
// workers; one thread drives an object, one job at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// Direction codes of the gradient: row r = quantised vertical component +
// 255, column c = quantised horizontal component + 255 (0 ... 510; the last
// byte of a row is unused). Filled once, before the first EdgeSmooth runs.
extern uint8_t table_gradient_to_angle[511][512];
// The neighbours along each orientation code (0x80 TL, 0x40 T, 0x20 TR,
// 0x10 L, 0x08 R, 0x04 BL, 0x02 B, 0x01 BR); 0 for every other index.
extern uint8_t table_direction_to_mask[256];

class EdgeSmooth {
 public:
  struct ThreadParameter {
    int32_t nThreadIndex = 0;
    EdgeSmooth* pOwner = nullptr;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    // analysis and refinement: input map, first and second output
    int32_t nStride0 = 0, nStride1 = 0, nStride2 = 0;
    const uint8_t* pMap0 = nullptr;
    uint8_t* pMap1 = nullptr;
    uint8_t* pMap2 = nullptr;
    // Sobel passes and smoothed values
    int32_t nMapStride = 0;
    int32_t nOutStride = 0;
    const uint8_t* pSource = nullptr;
    uint8_t* pMap = nullptr;
    uint8_t* pSmoothMap = nullptr;
    // blend
    int32_t nTargetStride = 0;
    uint8_t* pTarget = nullptr;
    int32_t nStrength = 0;
    // neighbour connections
    int32_t nFirstRow = 0;
    int32_t nEndRow = 0;
    int32_t nNeighborStride = 0;
    bool bClear = false;
    uint8_t* pNeighborMap = nullptr;
  };

  // nThreadNumber workers, 0 for engutil::CpuCount's suggested number. Throws
  // std::bad_alloc when the workers cannot be made.
  explicit EdgeSmooth(int32_t nThreadNumber = 0);
  ~EdgeSmooth();
  EdgeSmooth(const EdgeSmooth&) = delete;
  EdgeSmooth& operator=(const EdgeSmooth&) = delete;

  // Buffers for planes up to width x height; the same size keeps them.
  // Throws std::bad_alloc; what was allocated stays owned by the object.
  void Initialize(int32_t width, int32_t height);
  void Uninitialize();
  void InitialThread();
  void UninitialThread();
  // Not owned; every shell runs on it.
  void SetThreadPool(PThreadPool* pool);

  int32_t GetThreadNumber() const { return m_nThreadNumber; }
  const uint8_t* GetSmoothMap() const { return m_pSmoothMap; }
  const uint8_t* GetDirectionMap() const { return m_pDirectionMap; }
  const uint8_t* GetAnalysisMap() const { return m_pAnalysisMap; }
  const uint8_t* GetNeighborMap() const { return m_pNeighborMap; }
  int32_t GetMapStride() const { return m_nAlignedWidth; }

  // The whole operation on one plane of at most the initialised size.
  void EdgeDirectionSmooth(uint8_t* image, int32_t height, int32_t width, int32_t stride, int32_t strength,
                           bool refineByOverlap);
  // Direction codes of the source into directionMap (columns below the
  // width rounded down to 16).
  void SobelEdgeDetector(const uint8_t* source, uint8_t* directionMap, int32_t width, int32_t height,
                         int32_t sourceStride, int32_t mapStride);
  // Refines directionMap in place, smooths and blends into the image.
  void SmoothEdgeDirection(uint8_t* image, uint8_t* directionMap, int32_t height, int32_t width, int32_t stride,
                           int32_t mapStride, int32_t strength, bool refineByOverlap);

  // Row kernels: rows firstRow, firstRow + rowStep, ... from each kernel's
  // own first row.
  void SobelEdgeHorizontal(const uint8_t* source, int32_t width, int32_t height, int32_t sourceStride,
                           int32_t firstRow, int32_t rowStep);
  void SobelEdgeVertical(uint8_t* directionMap, int32_t width, int32_t height, int32_t mapStride, int32_t firstRow,
                         int32_t rowStep) const;
  static void AnalysisEdgeDirection(const uint8_t* directionMap, uint8_t* analysisMap, uint8_t* smoothMap,
                                    int32_t width, int32_t height, int32_t directionStride, int32_t analysisStride,
                                    int32_t smoothStride, int32_t firstRow, int32_t rowStep);
  static void RefineEdgeDirectionByNeighbor(const uint8_t* analysisMap, uint8_t* directionMap, uint8_t* smoothMap,
                                            int32_t width, int32_t height, int32_t analysisStride,
                                            int32_t directionStride, int32_t smoothStride, int32_t firstRow,
                                            int32_t rowStep);
  // Rows firstRow ... endRow (exclusive, bounded by height - 2; -1 is the
  // height); with clear, rows firstRow ... bounded end are zeroed first.
  static void CalculateNeighborDistance(const uint8_t* directionMap, uint8_t* neighborMap, int32_t width,
                                        int32_t height, int32_t directionStride, int32_t neighborStride, bool clear,
                                        int32_t firstRow, int32_t endRow);
  static void CalculateSmoothValue(const uint8_t* source, const uint8_t* directionMap, uint8_t* smoothMap,
                                   int32_t width, int32_t height, int32_t sourceStride, int32_t directionStride,
                                   int32_t smoothStride, int32_t firstRow, int32_t rowStep);
  static void BlendSourceAndSmoothValue(uint8_t* image, const uint8_t* smoothMap, int32_t width, int32_t height,
                                        int32_t imageStride, int32_t smoothStride, int32_t strength,
                                        int32_t firstRow, int32_t rowStep);
  // Single-threaded; scratch holds two rows.
  static void RefineEdgeDirectionByOverlapDirection(uint8_t* directionMap, uint8_t* scratch,
                                                    const uint8_t* neighborMap, int32_t width, int32_t height,
                                                    int32_t directionStride, int32_t scratchStride,
                                                    int32_t neighborStride);

  // Multi-thread wrappers: one job on every worker, then the caller's part.
  void SobelEdgeHorizontalMultiThread(const uint8_t* source, int32_t width, int32_t height, int32_t sourceStride);
  void SobelEdgeVerticalMultiThread(uint8_t* directionMap, int32_t width, int32_t height, int32_t mapStride);
  void AnalysisEdgeDirectionMultiThread(const uint8_t* directionMap, uint8_t* analysisMap, uint8_t* smoothMap,
                                        int32_t width, int32_t height, int32_t directionStride,
                                        int32_t analysisStride, int32_t smoothStride);
  void RefineEdgeDirectionByNeighborMultiThread(const uint8_t* analysisMap, uint8_t* directionMap,
                                                uint8_t* smoothMap, int32_t width, int32_t height,
                                                int32_t analysisStride, int32_t directionStride,
                                                int32_t smoothStride);
  void CalculateNeighborDistanceMultiThread(const uint8_t* directionMap, uint8_t* neighborMap, int32_t width,
                                            int32_t height, int32_t directionStride, int32_t neighborStride);
  void CalculateSmoothValueMultiThread(const uint8_t* source, const uint8_t* directionMap, uint8_t* smoothMap,
                                       int32_t width, int32_t height, int32_t sourceStride, int32_t directionStride,
                                       int32_t smoothStride);
  void BlendSourceAndSmoothValueMultiThread(uint8_t* image, const uint8_t* smoothMap, int32_t width, int32_t height,
                                            int32_t imageStride, int32_t smoothStride, int32_t strength);

  // The worker body: the owner's job on the record's rows. Null, or a job
  // kind outside 1 ... 7, is passed over; answers null.
  static void* EdgeSmoothMultiCore(void* threadParam);

 private:
  void RunJob(int32_t job);
  // Jobs 1 and 2: an input map, two output maps.
  void RunMapJob(int32_t job, const uint8_t* input, uint8_t* first, uint8_t* second, int32_t width, int32_t height,
                 int32_t inputStride, int32_t firstStride, int32_t secondStride);
  void FreeBuffers();

  int32_t m_nWidth = 0, m_nHeight = 0;
  int32_t m_nAlignedWidth = 0, m_nAlignedHeight = 0;
  uint8_t* m_pSmoothMap = nullptr;
  uint8_t* m_pDirectionMap = nullptr;
  uint8_t* m_pAnalysisMap = nullptr;
  uint8_t* m_pNeighborMap = nullptr;
  int16_t* m_pHorizontalDiff = nullptr;
  int16_t* m_pHorizontalSum = nullptr;
  int32_t m_nJob = 0;
  int32_t m_nThreadNumber = 0;
  int32_t m_nRequestedThreadNumber = 0;
  std::unique_ptr<ThreadParameter[]> m_pThreadParameter;
  std::unique_ptr<PThreadControlShell[]> m_pThreadShell;  // destroyed first
  PThreadPool* m_pThreadPool = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
