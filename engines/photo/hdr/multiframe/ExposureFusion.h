// Exposure fusion of the aligned frames of a multi-frame merge into one
// 16-bit BGRA picture. Every pixel of every frame gets a weight, the product
// of its enabled quality cues: contrast (the absolute 4-neighbour Laplacian
// of a 12-bit luma), saturation (the spread of R, G, B about their mean) and
// well-exposedness (a Gaussian about the caller's per-pixel target
// brightness). With de-ghosting a ghost map per frame hands the marked
// pixels to the reference frame (the setting's master index). Weights are
// normalised across frames, and the frames blended in a Laplacian pyramid
// with a Gaussian pyramid of their weights.
//
// A run visits the frames twice: Initialize, SetWellExposednessCenter,
// SetImage(FusionStepWeightSum) per frame (sums the weights),
// SetImage(FusionStepBlend) per frame (normalises and accumulates), then
// GetImage or GetImageChunk once (restoring consumes the pyramid) and
// Uninitialize. Only one frame's pyramids exist at a time.
//
// Frames are planar 16-bit (plane 0 blue, 1 green, 2 red) in ProPhoto gamma;
// the result carries the same encoding. Width and height come from
// Initialize; a frame smaller than that is ignored.
//
// Preview and production: a preview run keeps its restored picture; the
// production run that follows builds a shallow pyramid of g levels, g from
// the width ratio to the preview, and installs the resized preview as its
// coarsest level, so both agree in tone. With g = 1 the frames are skipped
// and the result is the preview resized.
//
// With all three cues on, SetImage runs on the object's workers (jobs 1 to
// 5, each worker its own row slice) and computes weights in groups of four
// columns, so up to three columns beyond the width are computed and never
// output; otherwise it runs on the calling thread over exactly the width.
// Buffers come from engutil::g_memory_manager (alignment 32); failures throw
// std::bad_alloc, and what was made stays owned until the next Initialize,
// Uninitialize or the destructor. One caller thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "photo/hdr/multiframe/LaplacianPyramidPlanar.h"
#include "photo/image/MHDRImagePlanar.h"
#include "photo/include/IHdr.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

enum MultiFrameHDRExposureFusionStep : int32_t {
  FusionStepWeightSum = 0,
  FusionStepBlend = 1,
};

class ExposureFusion {
 public:
  // The inputs of one row of cues.
  struct CueRow {
    const uint16_t* red = nullptr;
    const uint16_t* green = nullptr;
    const uint16_t* blue = nullptr;
    const int16_t* luma = nullptr;  // image column 0 of this row in the luminance buffer
    int32_t lumaStride = 0;         // samples between buffer rows
    const uint8_t* center = nullptr;
    const uint8_t* ghost = nullptr;  // null: no ghost cue
    int32_t ghostWidth = 0;          // bytes of the ghost row that may be read
    bool reference = false;
  };
  // What the cues multiply in (the single-thread path; the multi-core path
  // has all three).
  struct CueSwitches {
    bool contrast = true;
    bool saturation = true;
    bool wellExposedness = true;
  };
  // One worker's record: its index and the row slice it covers of the
  // current job.
  struct JobBlock {
    int32_t index = 0;
    ExposureFusion* owner = nullptr;
  };

  static constexpr float kGhostOwner = 26214400.0f;
  static constexpr float kGhostStep = 102801.5703125f;  // kGhostOwner / 255
  static constexpr float kReferenceFloor = 1e-7f;

  ExposureFusion();
  ~ExposureFusion();
  ExposureFusion(const ExposureFusion&) = delete;
  ExposureFusion& operator=(const ExposureFusion&) = delete;

  void SetMultiFrameHDRSetting(MultiFrameHDRSetting setting);
  void SetInternalParameter(MultiFrameHDRInternalParameter parameter);
  void SetThreadPool(PThreadPool* pool);
  void SetMultiFrameHDRTempFolder(const char*) {}

  // 0 on success. Non-zero (nothing kept) for a size or frame count below 1
  // or a smaller side below 4. Preview and plain merges get at least two
  // levels; a production merge's level count is at most the frame
  // pyramids'.
  int Initialize(int width, int height, int frameCount, bool preview);
  // Target brightness in [0, 1] per pixel, stride in floats.
  void SetWellExposednessCenter(const float* plane, int stride);
  // One pass over one frame; other steps, a null or too small image, and
  // every call of a production run with one level do nothing. A null ghost
  // map means no ghost cue for that frame.
  void SetImage(MHDRImagePlanar* image, int frameIndex, MultiFrameHDRExposureFusionStep step,
                const uint8_t* ghostMap, int ghostStride);
  // The merged picture, 16-bit BGRA (stride in bytes), or row y into
  // rows[y]. False when not initialized or the pyramid has nothing to give.
  bool GetImage(uint16_t* destination, int byteStride);
  bool GetImageChunk(uint16_t* const* rows);
  void Uninitialize();
  // Uninitialize, and the saved preview picture goes too.
  void ReleaseAll();

  static void* ExposureFusionMultiCore(void* param);

  // ---- state, for the manager and tests ----
  bool IsInitialized() const { return m_initialized; }
  int GetStride() const { return m_stride; }
  int GetProductionLevels() const { return m_production_levels; }
  int GetPreviewLevels() const { return m_preview_levels; }
  int GetResultLevels() const { return m_blend_pyramid.GetPyramidLevel(); }
  bool IsDeghostActive() const { return m_internal_parameter.enableGhostCue; }
  const float* GetWeightSum() const { return mp_weight_sum; }
  const uint8_t* GetWellExposednessCenter() const { return mp_well_exposedness_center; }
  bool HasPreviewPlanes() const { return mp_preview_planes[0] != nullptr; }
  int GetThreadNumber() const { return m_thread_number; }

  // ---- row kernels ----
  // Luma of `count` columns: sat(sat(hi(R 1225) + hi(G 2404)) + hi(B 467)).
  static void GetLuminanceRow(const uint16_t* red, const uint16_t* green, const uint16_t* blue, int count,
                              int16_t* luma);
  // |4 Y - (Y left + Y right + Y up + Y down)| at column x of the row.
  static int32_t ContrastAt(const CueRow& row, int x);
  // k of the well-exposedness exponential for sigma.
  static float ExposednessFactor(float sigma);
  // The multi-core weights of columns [0, count), count a multiple of 4,
  // with the ghost cue when the row has a map.
  static void CueWeightsVector(const CueRow& row, int count, float k, float* weights);
  // The single-thread weights of exactly `count` columns.
  static void CueWeightsPlain(const CueRow& row, int count, CueSwitches cues, float k, float* weights);
  // e^x in four lanes, and the plain form beside it.
  static void ExpVector(const float* x, float* out);  // four values
  static float ExpPlain(float x);

 private:
  void ReleaseRun();
  // The per-frame luminance, weights and pyramids (kept across frames).
  void ReleaseFrameBuffers();
  void FreePreviewPlanes();
  // Runs `share`(first, end) over the rows on every worker.
  template <typename Share>
  void RunOnWorkers(int32_t job, Share&& share);
  // The luminance buffer of the current frame, `columns` computed per row.
  void BuildLuminance(int16_t* buffer, bool onWorkers, int columns);
  template <typename Restore>
  bool TakeResult(Restore&& restore);
  CueRow RowOf(int y) const;
  void RunWeights(bool vector, bool normalise, float* weights);

  bool m_initialized = false;
  bool m_preview = false;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_stride = 0;
  int32_t m_frame_count = 0;
  uint8_t* mp_well_exposedness_center = nullptr;
  float* mp_weight_sum = nullptr;
  MultiFrameHDRSetting m_setting;
  MultiFrameHDRInternalParameter m_internal_parameter;
  GaussianPyramidPlanar m_weight_pyramid;
  LaplacianPyramidPlanar m_frame_pyramid;
  LaplacianPyramidPlanar m_blend_pyramid;
  int32_t m_production_levels = 0;
  int32_t m_preview_levels = 0;
  int32_t m_preview_width = 0;
  int32_t m_preview_height = 0;
  int32_t m_preview_stride = 0;
  float* mp_preview_planes[3] = {nullptr, nullptr, nullptr};
  int32_t m_frame_levels = 0;  // the level request of the frame pyramids
  int32_t m_job = 0;
  int32_t m_thread_number = 0;
  PThreadPool* mp_thread_pool = nullptr;

  // The current frame, for the jobs.
  const uint16_t* m_planes[3] = {nullptr, nullptr, nullptr};  // red, green, blue
  int32_t m_plane_stride = 0;                                 // samples
  const uint8_t* m_ghost = nullptr;
  int32_t m_ghost_stride = 0;
  bool m_reference = false;
  int16_t* m_luminance = nullptr;
  int16_t* mp_frame_luminance = nullptr;
  float* mp_frame_weights = nullptr;
  bool m_frame_pyramids_ready = false;
  int32_t m_luminance_columns = 0;
  float m_exposedness_k = 0;
  std::function<void(int, int)> m_share;

  std::unique_ptr<JobBlock[]> m_blocks;
  std::unique_ptr<PThreadControlShell[]> m_shells;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
