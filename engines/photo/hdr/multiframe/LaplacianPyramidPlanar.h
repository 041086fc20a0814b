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
//
// Restoring (LaplacianPyramidRestore.cpp) collapses a result pyramid into
// 16-bit BGRA and pulls badly exposed areas of the coarse levels 1 ... L - 2
// toward the accumulated averages w x G: a plain collapse predicts each
// level, its display brightness (ProPhoto gamma decoded, sRGB encoded) gives
// a cue of 1 inside a band around mid-grey and less outside, and the cue and
// a per-level factor set how far the rebuilt level moves toward the average.
// The bands widen by the level base per level and with the preview's level
// count Lp, so a production merge that installed its preview as the coarsest
// level is hardly adjusted. A restore consumes the pyramid: afterwards the
// level-0 band-pass planes hold the restored red, green and blue planes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "photo/hdr/multiframe/GaussianPyramidPlanar.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class ColorConvert;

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

  // ---- restore ----

  // 16-bit BGRA, alpha 65535: row y at destination + y x byteStride (taken
  // even), or into rows[y]. Collapses the pyramid first when L > 1 (once: a
  // second call writes the same picture again); a single level is read from
  // the level-0 Gaussian planes. Samples rounded to
  // nearest (ties to even) and clamped to 0 ... 65535. False, and nothing
  // written, when the pyramid has no level-0 data of at least that size.
  bool Restore(uint16_t* destination, int width, int height, int byteStride);
  bool RestoreChunk(uint16_t* const* rows, int width, int height);
  // The collapse with the bad-exposure adjustment (L > 1).
  void RestorePyramid();
  // Installs red, green and blue planes (stride in floats) as the Gaussian
  // planes of `level`, resized (CustomScalePyramidResize), and records the
  // preview's level count. False when the level has no Gaussian planes.
  bool SetGaussianPlanar(int level, int previewLevels, const float* red, const float* green, const float* blue,
                         int width, int height, int stride);
  // Copies width floats per row of the level's band-pass planes (after a
  // restore of level 0: the restored picture). False for a level without
  // them or a size beyond the level.
  bool GetGaussianPlanar(int level, float* red, float* green, float* blue, int width, int height,
                         int stride) const;
  // One plane resized: super-sampling when the target is smaller both ways,
  // Lanczos when it is at least as large both ways, otherwise Lanczos and a
  // warning line (DumpInfo); equal sizes copy.
  void CustomScalePyramidResize(const float* source, int width, int height, int stride, float* destination,
                                int targetWidth, int targetHeight, int targetStride);
  // The resize algorithm (RESIZE_SUPER_SAMPLING or RESIZE_LANCZOS) of a
  // plane of width x height into targetWidth x targetHeight; `warning` set
  // when the target is larger one way and smaller the other.
  static int PyramidResizeAlgorithm(int width, int height, int targetWidth, int targetHeight, bool& warning);
  // The bad-exposure cue of level `level` from its predicted planes.
  void CalculateBadExposureAdjustCue(int width, int height, const float* red, const float* green, const float* blue,
                                     int stride, float* cue, int cueStride, int level);
  // The cue kernel on rows [first, end).
  void CalculateBadExposureAdjust(const float* blue, const float* green, const float* red, int width, int stride,
                                  float* cue, int cueStride, float darkBand, float brightBand, int first, int end,
                                  float sigma);
  // Cue to blend weight in place: e = max(2^-23, (1 - c)(1 - s)),
  // weight = min(e / (c s + e), s).
  static void NormalizeWeight(float* cue, int width, int stride, float levelFactor, int first, int end);
  // output = clamp((average - reconstruction) x weight + reconstruction,
  // 0, 65535); the output may be the average plane.
  static void AdjustBlending(float* outRed, float* outGreen, float* outBlue, const float* averageRed,
                             const float* averageGreen, const float* averageBlue, const float* reconstructionRed,
                             const float* reconstructionGreen, const float* reconstructionBlue, const float* weight,
                             int width, int outStride, int averageStride, int reconstructionStride, int first,
                             int end);
  // One level's weights and blend into `output`; below the first adjusted
  // level a copy of the reconstruction.
  void RestoreAdjust(int level, float* const reconstruction[3], int reconstructionStride, float* const output[3],
                     int outStride, float* const* cues);

  // The dark and bright bands of level `level` for X = L + Lp levels.
  void BadExposureBands(int X, int level, float& darkBand, float& brightBand) const;
  // The cue of a display brightness J in [0, 1].
  static float BadExposureCue(float J, float darkBand, float brightBand, float sigma);
  // exp(Y^2 / (-2 W^2)), Y = (X - level) / X.
  static float LevelFactor(int X, int level, float levelSigma);
  int GetPreviewLevel() const { return m_preview_level; }

 private:
  void FreeBands();
  void ExpandUpscaled(int plane, uint16_t* buffer);
  // Runs rows(first, end) over `count` rows, on the workers (job `job`) when
  // `onWorkers`, else here.
  void RunRestoreRows(int32_t job, int count, bool onWorkers, std::function<void(int, int)> rows);
  template <typename Row>
  bool WritePixels(int width, int height, Row&& row);

  std::vector<float*> m_laplacian[3];      // red, green, blue
  std::vector<uint16_t*> m_upscaled[4];    // red, green, blue, single
  int32_t m_first_adjusted_level = 0;
  int32_t m_preview_level = 0;
  int32_t m_laplacian_job = 0;
  Accumulation m_accumulation;
  int64_t m_worker_accumulations = 0;
  std::function<void(int, int)> m_restore_rows;
  int32_t m_restore_count = 0;
  bool m_restored = false;  // the level-0 band-pass planes hold the picture
  std::unique_ptr<ColorConvert> m_color_convert;  // made at the first restore
  std::unique_ptr<LaplacianThreadParam[]> m_laplacian_params;
  std::unique_ptr<PThreadControlShell[]> m_laplacian_shells;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
