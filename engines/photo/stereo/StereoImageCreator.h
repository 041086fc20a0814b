// The view synthesis of the stereo conversion: from the full-size source
// and the full-size depth map of an ImageInfo, a first view (the source)
// and a second view whose pixels are moved sideways by their depth, in
// quarter pixels sampled from a four-times enlarged source row. Both views
// carry black bands of `border` pixels at both edges, or lose them
// (cropped).
//
// Threads: one worker a suggested thread, worker i doing rows i, i + N,
// i + 2N, ...; each writes only its own rows and its own buffers.
// CreateStereoImage blocks until every worker is done. The other operations
// run on the owner's thread. Two forms (settings::kStereoDedicatedWorkers):
//  - work items of the engine's pool (at least one), made with the creator;
//  - version 4's dedicated workers, made by the first Initialize (none at
//    construction) and kept for the creator's life. A job resets each done
//    event and sets each start event in index order, then waits for every
//    done event; a worker whose job throws still signals done, and the owner
//    then sees std::bad_alloc. SetThreadPool only stores the pool.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "engutil/resize/SizeConvertRows.h"
#include "engutil/threads/WorkerForms.h"
#include "photo/include/IAmbrel.h"
#include "photo/include/StereoRecords.h"
#include "photo/image/ImageInfo.h"
#include "photo/stereo/OneDimensionSizeConvert.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// Unless an engine's settings say otherwise, the view creator's workers are
// work items of the engine's pool.
namespace settings {
namespace stereo_creator_defaults {
inline constexpr bool kStereoDedicatedWorkers = false;
}  // namespace stereo_creator_defaults
using namespace stereo_creator_defaults;
}  // namespace settings

class StereoImageCreator {
 public:
  // A shift-map entry that nothing arrived at.
  static constexpr int16_t kHole = int16_t(-32640);  // bytes 128, 128

  struct ThreadParam {
    ~ThreadParam() = default;
    int32_t index = 0;
    StereoImageCreator* owner = nullptr;
    AmbrelImage* firstView = nullptr;
    AmbrelImage* secondView = nullptr;
    uint8_t* upscaledRow = nullptr;  // 4 x the source row pitch, bytes
    OneDimensionSizeConvert converter;
    int16_t* shiftRow = nullptr;  // alignedWidth entries
    bool cropped = false;
  };

  // Makes the pool's work items (std::bad_alloc); no dedicated worker yet.
  StereoImageCreator();
  ~StereoImageCreator();
  StereoImageCreator(const StereoImageCreator&) = delete;
  StereoImageCreator& operator=(const StereoImageCreator&) = delete;

  // Only while there are no workers (std::bad_alloc).
  void InitialThread();
  // Not owned; every work item's shell runs on it (dedicated workers: stored
  // only).
  void SetThreadPool(PThreadPool* pool);
  // The workers when there are none, then sizes the row buffers for the
  // info's fullImage (std::bad_alloc) and recomputes the maximum disparity
  // for the new width.
  void Initialize(ImageInfo* info);
  // A change of strength or ratio (NaN counts as a change) makes the
  // derived values stale.
  void SetParameter(AmbrelParameter parameter);
  // The derived values, when stale.
  void Preprocess();
  // The maximum disparity for `strength` at the current width, within
  // 0 ... width.
  int32_t ConvertSceneDepthStrengthToFactor(int32_t strength) const;
  // Preprocess, then both views; cropped lowers both nWidth by 2 x border.
  // The pictures have the source's full size and rows of width x 4 bytes.
  void CreateStereoImage(AmbrelImage& first, AmbrelImage& second, bool cropped);
  // The views alone, with the derived values as they are.
  void GenerateStereoImage(AmbrelImage& first, AmbrelImage& second, bool cropped);
  // One item's rows; 0, also for null.
  static void* StereoImageCreatorMultiCore(void* param);
  // One row's shift map (`width` entries) from its depth row; the vector
  // form converts eight depths at once and gives the plain form's entries.
  void GenerateShiftMapRow(int16_t* shift, const uint8_t* depth,
                           engutil::RowForm form = engutil::RowForm::kVector) const;

  // The strength's disparity for a picture 720 pixels wide (not below 0).
  static int64_t DisparityBase(int64_t strength);

  int32_t Border() const { return m_nBorder; }
  int32_t MaxDisparity() const { return m_nMaxDisparity; }
  int32_t DisparityOffset() const { return m_nDisparityOffset; }
  bool DerivedValid() const { return m_bDerivedValid; }
  int32_t ThreadCount() const { return m_nThreadCount; }
  // Worker i's record (0 <= i < ThreadCount()).
  ThreadParam& Worker(int32_t i) { return m_workers[i]; }
  const AmbrelParameter& Parameter() const { return m_parameter; }

 private:
  void RunRows(ThreadParam& item);
  void FreeRowBuffers();

  int32_t m_nWidth = 0, m_nHeight = 0;
  int32_t m_nAlignedWidth = 0, m_nAlignedHeight = 0;
  int32_t m_nBorder = 0;
  int32_t m_nMaxDisparity = 0;
  int32_t m_nDisparityOffset = 0;
  int32_t m_nCachedStrength = 128;
  bool m_bDerivedValid = false;
  ImageInfo* m_pImageInfo = nullptr;
  AmbrelParameter m_parameter;
  int32_t m_nThreadCount = 0;
  using Workers =
      std::conditional_t<settings::kStereoDedicatedWorkers, engutil::DedicatedRoundWorkers<ThreadParam>,
                         engutil::PoolShellWorkers<ThreadParam>>;
  Workers m_workers;
  PThreadPool* m_pThreadPool = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
