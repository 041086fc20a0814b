// The Gaussian pyramid of planar data: three colour planes or one plane,
// as 16-bit samples or floats, with the two resampling steps of the
// multi-frame blend: REDUCE (the 5-tap binomial kernel, then halving) and
// EXPAND (doubling with the kernels (1, 6, 1) / 8 and (1, 1) / 2), the
// float EXPAND optionally fused with a subtraction.
//
// Level i has width (w(i-1) + 1) / 2 and height (h(i-1) + 1) / 2; strides
// are widths rounded up to 16 elements; level 0 may be the caller's plane
// (borrowed: its stride is the caller's). A pyramid needs a smaller side of
// at least 4, and has at most floor(log2(smaller side)) levels, so that
// every REDUCE reads a row of at least 4 and every EXPAND a level of at
// least 2 on each side.
//
// Each sweep runs on the object's workers (one record and one shell per
// suggested thread) above a row threshold, else on the calling thread;
// workers take disjoint row slices. One caller at a time. Planes come from
// engutil::g_memory_manager (alignment 32); failures throw std::bad_alloc, and what
// was made stays owned until Uninitialize.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "photo/include/IHdr.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

enum PlanarColor : int32_t {
  PlanarColorRed = 0,
  PlanarColorGreen = 1,
  PlanarColorBlue = 2,
  PlanarColorWeight = 3,  // the single float plane
  PlanarColorSingle = 4,  // the single 16-bit plane
};

class GaussianPyramidPlanar {
 public:
  // The arguments of the running sweep, shared by every worker.
  struct Sweep {
    const void* source = nullptr;
    void* destination = nullptr;
    const void* subtrahend = nullptr;  // job 2: the separate source
    void* buffer = nullptr;
    int32_t sourceWidth = 0, sourceHeight = 0, sourceStride = 0;
    int32_t destinationWidth = 0, destinationHeight = 0, destinationStride = 0;
    int32_t bufferStride = 0, subtrahendStride = 0;
    int32_t rows = 0;  // the rows the job's slices cover
    bool shortSamples = false;
    bool vector = true;  // the SSE form of the vertical kernels
  };
  struct ThreadParam {
    int32_t index = 0;
    GaussianPyramidPlanar* owner = nullptr;
  };

  GaussianPyramidPlanar();
  virtual ~GaussianPyramidPlanar();
  GaussianPyramidPlanar(const GaussianPyramidPlanar&) = delete;
  GaussianPyramidPlanar& operator=(const GaussianPyramidPlanar&) = delete;

  // Float store: the weight plane or the three colour planes. False (and
  // nothing allocated) for a smaller side below 4.
  bool Initialize(int width, int height, int levels, bool allocateLevel0, bool singlePlane, bool borrowLevel0);
  // 16-bit store; sets the 16-bit mode. Level 0 allocated unless borrowed.
  bool InitializeShort(int width, int height, int levels, bool singlePlane, bool borrowLevel0);
  void Uninitialize();

  // Each false when the pyramid's mode and store do not take that input
  // (nothing is read then). Strides: floats, or bytes for 16-bit planes.
  bool ConstructGaussianPyramid(float* plane, int stride);
  bool ConstructGaussianPyramid(uint16_t* plane, int byteStride);
  // 16-bit mode with a borrowed level 0, or float mode with an owned one.
  bool ConstructGaussianPyramid(uint16_t* red, uint16_t* green, uint16_t* blue, int byteStride);

  // One REDUCE; strides in elements; the buffer holds sourceHeight + 4 rows
  // of bufferStride (at least the destination width).
  void ComputePyramidDown(const uint16_t* source, int sourceWidth, int sourceHeight, int sourceStride,
                          uint16_t* destination, int destinationWidth, int destinationHeight, int destinationStride,
                          uint16_t* buffer, int bufferStride);
  void ComputePyramidDown(const float* source, int sourceWidth, int sourceHeight, int sourceStride,
                          float* destination, int destinationWidth, int destinationHeight, int destinationStride,
                          float* buffer, int bufferStride);
  // One 16-bit EXPAND; the buffer holds coarseHeight + 2 rows of the fine
  // stride. `unusedStride` is not read.
  void ComputePyramidUp(const uint16_t* coarse, int coarseWidth, int coarseHeight, int coarseStride, uint16_t* fine,
                        int fineWidth, int fineHeight, int fineStride, int unusedStride, uint16_t* buffer);
  // fine = EXPAND(coarse) - fine.
  void ComputePyramidUpAndSub(const float* coarse, int coarseWidth, int coarseHeight, int coarseStride, float* fine,
                              int fineWidth, int fineHeight, int fineStride, float* buffer, int bufferStride);
  // output = EXPAND(coarse) - source; output may be the coarse plane.
  void ComputePyramidUpAndSub(const float* coarse, int coarseWidth, int coarseHeight, int coarseStride,
                              float* output, int outputWidth, int outputHeight, int outputStride,
                              const float* source, int sourceStride, float* buffer, int bufferStride);

  float* GetGaussianPyramid(int level, PlanarColor color) const;
  uint16_t* GetGaussianPyramidShort(int level, PlanarColor color) const;
  int GetWidth(int level) const { return InLevels(level) ? m_width_of[size_t(level)] : 0; }
  int GetHeight(int level) const { return InLevels(level) ? m_height_of[size_t(level)] : 0; }
  int GetGaussianStride(int level) const;
  int GetPyramidLevel() const { return m_level; }
  // The level count Initialize gives for that size and request (0 = as
  // many as the automatic rule gives); 0 for a smaller side below 4.
  static int LevelCount(int width, int height, int levels);
  bool IsShort() const { return m_is_short; }

  // Zeroes the float colour planes of levels 1 ... L - 1.
  void ResetAccumulatedGaussianBuffer();
  // Level 0's rows first, first + step, ... of the 16-bit colour planes
  // (the caller's stride of the last construct) into the float planes.
  void CopyToPyramidFirstLevel(const uint16_t* red, const uint16_t* green, const uint16_t* blue, int first, int step);
  // Level 0 of the owned single plane from the caller's (same stride rule).
  void CopyToPyramidFirstLevelShort(const uint16_t* plane);
  void CopyToPyramidFirstLevel(const float* plane);

  void SetInternalParameter(MultiFrameHDRInternalParameter parameter) { m_internal_parameter = parameter; }
  void SetMultiFrameHDRSetting(MultiFrameHDRSetting setting) { m_setting = setting; }
  void SetThreadPool(PThreadPool* pool);
  int GetThreadNumber() const { return m_thread_number; }
  // The vertical kernels' SSE form (on by default) or their plain loops;
  // both give the same results.
  void SetVectorKernels(bool on) { m_vector_kernels = on; }
  // How many sweeps ran on the workers (the rest ran on the calling thread).
  int64_t GetWorkerSweepCount() const { return m_worker_sweeps; }

  static void* GaussianPyramidMultiCore(void* param);

  // The row kernels: one sweep over rows [first, end) of the sweep's
  // slicing (source rows for horizontal, destination rows for vertical
  // REDUCE, coarse rows for EXPAND).
  static void ComputePyramidDownHorizontalRow(const Sweep& sweep, int first, int end);
  static void ComputePyramidDownVerticalRow(const Sweep& sweep, int first, int end);
  static void ComputePyramidUpHorizontalRow(const Sweep& sweep, int first, int end);
  static void ComputePyramidUpVerticalRow(const Sweep& sweep, int first, int end);
  static void ComputePyramidUpVerticalRowOdd(const Sweep& sweep);
  static void ComputePyramidUpAndSubHorizontalRow(const Sweep& sweep, int first, int end);
  static void ComputePyramidUpAndSubVerticalRow(const Sweep& sweep, int first, int end);
  static void ComputePyramidUpAndSubVerticalRowOdd(const Sweep& sweep);

 protected:
  bool InLevels(int level) const { return level >= 0 && level < m_level; }
  // Sizes the levels; false for a smaller side below 4.
  bool SizeLevels(int width, int height, int levels);
  float* AllocateFloat(int level);
  uint16_t* AllocateShort(int level);
  // REDUCE of level i - 1 into level i for every level of one plane set.
  void ReduceShort(std::vector<uint16_t*>& planes, uint16_t* buffer);
  void ReduceFloat(std::vector<float*>& planes, float* buffer);
  // Runs `job` over `rows` rows on the workers when `onWorkers`, else here.
  void RunSweep(int32_t job, const Sweep& sweep, bool onWorkers);
  static void RunShare(int32_t job, const Sweep& sweep, int first, int end);
  void FreePlanes();

  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_level0_stride = 0;
  int32_t m_level = 0;
  std::vector<int32_t> m_width_of, m_height_of, m_stride_of;
  std::vector<float*> m_float_planes[4];      // red, green, blue, weight
  bool m_is_short = false;
  bool m_borrow_level0 = false;
  std::vector<uint16_t*> m_short_planes[4];   // red, green, blue, single
  MultiFrameHDRInternalParameter m_internal_parameter;
  MultiFrameHDRSetting m_setting;
  int32_t m_job = 0;
  int32_t m_thread_number = 0;
  PThreadPool* mp_thread_pool = nullptr;
  Sweep m_sweep;
  int64_t m_worker_sweeps = 0;
  bool m_vector_kernels = true;
  std::unique_ptr<ThreadParam[]> m_thread_params;
  std::unique_ptr<PThreadControlShell[]> m_thread_shells;
};

// Rows [first, end) of n rows for slice `index` of `count`: the first
// n mod count slices take one row more.
void PyramidSlice(int n, int count, int index, int& first, int& end);

}  // namespace VX_PHOTO_NS
}  // namespace photo
