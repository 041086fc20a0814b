// The band-pass levels over a planar Gaussian pyramid, and the weighted
// accumulation that blends many frames into one pyramid, one frame plane
// at a time.
//
// Sign convention: band-pass level i is EXPAND(G[i+1]) - G[i], and a
// Gaussian level is rebuilt as EXPAND(G[i+1]) - L[i].
//
// A frame's pyramid stays in 16 bits (InitializeShort): its Gaussian levels
// and the up-scaled levels EXPAND(G[i+1]) at the size of level i; the
// difference is formed inside the accumulation. The result pyramid is float
// (Initialize): three band-pass planes per level and the Gaussian colour
// planes of levels 1 ... L - 1 as the accumulated sums w x G.
//
// Accumulation rows run on the object's own workers for levels of at least
// max(T, 256) rows, else on the calling thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "photo/hdr/multiframe/GaussianPyramidPlanar.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class LaplacianPyramidPlanar : public GaussianPyramidPlanar {
 public:
  // The arguments of one accumulation pass (job 1).
  struct Accumulation {
    const uint16_t* gaussian = nullptr;
    int32_t gaussianStride = 0;
    const uint16_t* upscaled = nullptr;
    int32_t upscaledStride = 0;
    const float* weight = nullptr;
    int32_t weightStride = 0;
    float* targetGaussian = nullptr;
    int32_t targetGaussianStride = 0;
    float* targetLaplacian = nullptr;
    int32_t targetLaplacianStride = 0;
    int32_t width = 0;
    int32_t rows = 0;
    bool accumulateGaussian = false;
  };
  struct LaplacianThreadParam {
    int32_t index = 0;
    LaplacianPyramidPlanar* owner = nullptr;
  };

  LaplacianPyramidPlanar();
  ~LaplacianPyramidPlanar() override;

  // Float three-plane store with band-pass planes for every level. False
  // (nothing allocated) for a smaller side below 4.
  bool Initialize(int width, int height, int levels, bool allocateLevel0, bool borrowLevel0);
  // 16-bit store with up-scaled planes for levels 0 ... L - 2.
  bool InitializeShort(int width, int height, int levels, bool singlePlane, bool borrowLevel0);
  void Uninitialize();

  // False when the mode and store do not take that input (as the Gaussian
  // construct forms).
  bool ConstructLaplacianPyramid(uint16_t* plane, int byteStride);
  bool ConstructLaplacianPyramid(uint16_t* red, uint16_t* green, uint16_t* blue, int byteStride);

  // Adds one weighted frame plane: for levels i < L - 1 the band-pass
  // planes get (up-scaled - G) x w and levels 1 ... L - 2 their Gaussian
  // w x G; the coarsest level gets w x G. Reads only this pyramid's L levels
  // of the source and the weights. False, and nothing written, for a result
  // of fewer than 2 levels, a colour without planes, or a source or weight
  // pyramid with fewer levels or another size.
  bool WeightedAndAccumulate(LaplacianPyramidPlanar* source, GaussianPyramidPlanar* weights,
                             PlanarColor sourceColor, PlanarColor targetColor);
  static void ComputeAccumulateWeight(const Accumulation& pass, int first, int end);

  // Zeroes the Gaussian colour planes of levels 1 ... L - 1 and every
  // band-pass plane.
  void ResetAccumulatedLaplacianBuffer();
  float* GetLaplacian(int level, PlanarColor color) const;
  uint16_t* GetGaussianUpScalePyramidShort(int level, PlanarColor color) const;
  int GetLaplacianStride(int level) const { return InLevels(level) ? m_stride_of[size_t(level)] : 0; }
  int GetUpscaleStride(int level) const { return InLevels(level) ? m_stride_of[size_t(level)] : 0; }
  int GetFirstAdjustedLevel() const { return m_first_adjusted_level; }
  void SetThreadPool(PThreadPool* pool);
  // How many accumulation passes ran on the workers.
  int64_t GetWorkerAccumulationCount() const { return m_worker_accumulations; }

  static void* LaplacianPyramidMultiCore(void* param);

 private:
  void FreeBands();
  void ExpandUpscaled(int plane, uint16_t* buffer);

  std::vector<float*> m_laplacian[3];      // red, green, blue
  std::vector<uint16_t*> m_upscaled[4];    // red, green, blue, single
  int32_t m_first_adjusted_level = 0;
  int32_t m_preview_level = 0;
  int32_t m_laplacian_job = 0;
  Accumulation m_accumulation;
  int64_t m_worker_accumulations = 0;
  std::unique_ptr<LaplacianThreadParam[]> m_laplacian_params;
  std::unique_ptr<PThreadControlShell[]> m_laplacian_shells;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
