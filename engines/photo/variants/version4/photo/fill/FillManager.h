// The version-4 content-aware fill manager (found before the shared
// photo/fill/FillManager.h through the engine's include root): the caller's
// picture and mask (kept as the caller's pointers), the mask checks, and one
// fill: the picture in three padded 8-bit planes (B, G, R; YUV 4:4:4; or
// Lab), the hole pre-filled by the mean-value fill, every connected region
// of the mask filled on its own at a reduced size chosen from the region's
// depth and the known area, the result written only at masked pixels.
//
// The shared operations (FillManagerShared.cpp: CheckMemoryAllocation,
// QueryProgress, ResetProgress, SetFillInternalParameter, GetExecutionTime)
// compile against this class; the rest is FillManagerV4.cpp.
//
// Padded layout: W x H picture pixels inside m_nPaddedWidth x
// m_nPaddedHeight bytes (align16 + 32 each), pixel (x, y) at row y + 16,
// column x + 16. Every buffer comes from engutil::g_memory_manager (32-byte aligned)
// and lives for one GetFillImage (m_pReducedMap until the next region or
// run); an allocation that fails ends the call with std::bad_alloc and
// ReleaseBuffer gives back what is still held.
//
// Threads: one caller at a time, except CancelFillProcess and
// QueryProgress, which other threads call while a fill runs: the cancel
// flag and the region counters are atomics, QueryProgress holds the
// progress lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engutil/morphology/MorphologyTool.h"
#include "photo/colour/ColorConvert.h"
#include "photo/fill/BoundaryEvaluator.h"
#include "photo/fill/FillInternalParameter.h"
#include "photo/fill/FillManagerRefinement.h"
#include "photo/fill/FillRecords.h"
#include "photo/fill/FillRegionExplorer.h"
#include "photo/fill/RefinementTables.h"
#include "photo/include/IFill.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class FillManager {
 public:
  static constexpr int32_t kMaxSide = 32767;
  static constexpr int32_t kPad = 16;
  static constexpr int32_t kTimedRegions = 16;
  // The known pixels a reduced size keeps at least.
  static constexpr float kKnownPixels = 15360.0f;

  FillManager();
  ~FillManager();
  FillManager(const FillManager&) = delete;
  FillManager& operator=(const FillManager&) = delete;

  // ---- the operations the facade forwards ----
  // False for a side outside 1 ... 32767, a stride not positive or a null
  // buffer; a picture accepted forgets the mask.
  bool SetFillImage(FillImage image);
  bool SetFillMask(FillMask mask);
  // True when filled or cancelled; false for a missing picture, mask or
  // output, an output smaller than the picture, an unsupported colour model
  // or inpaint mode (suggested unchanged), or too little memory (suggested
  // the pixel count that fits, 0 when none).
  bool GetFillImage(FillImage& output, int32_t seed, int32_t& suggested);
  void CancelFillProcess();
  int32_t QueryProgress(int32_t& percent);
  void ResetProgress();
  void SetFillInternalParameter(FillInternalParameter parameter);
  // Sums over the timed regions (the first 16) of the last fill.
  void GetExecutionTime(int32_t* first, int32_t* second, int32_t* third) const;
  // Gives back every buffer of a fill.
  void ReleaseBuffer();

  // ---- the steps of a fill ----
  int32_t CheckMemoryAllocation(int32_t width, int32_t height, int32_t dilatedArea);
  void InitializeBuffer();
  static void PadImage(uint8_t* buffer, int32_t width, int32_t height, int32_t stride, int32_t pad);
  // Labels the map in place (further passes past 254 regions are the
  // caller's) and lists the labels in region order.
  void GetObjectLabel(uint8_t* map, int32_t width, int32_t height, int32_t stride, std::vector<int32_t>& labels,
                      std::vector<FillRegion>& regions);
  // Copies equal sizes, else resizes bilinearly; the last argument is
  // ignored.
  static void ResizeImage(const uint8_t* source, int32_t sw, int32_t sh, int32_t sourceStride, uint8_t* target,
                          int32_t tw, int32_t th, int32_t targetStride, int32_t);
  void InitlializeThreadPool();
  static int32_t CalculateMaskArea(const uint8_t* mask, int32_t width, int32_t height, int32_t stride);
  int32_t CalculateDilatedMaskArea(const uint8_t* mask, int32_t width, int32_t height, int32_t stride);
  // The largest city-block distance from a pixel of the region mask's
  // source area to the nearest pixel outside it (the picture's outermost
  // rows and columns count as outside).
  int32_t RegionDepth(const uint8_t* regionMask, int32_t width, int32_t height);
  // The reduction factor of a region `depth` deep whose picture keeps
  // `known` pixels outside it.
  static float ReductionFactor(const FillInternalParameter& parameter, int32_t depth, int64_t known);

  // The search the regions are filled with (not owned; null: the engine's
  // own), given the manager's pool and tuning record. Set while no fill
  // runs.
  void SetRefinement(FillRefinement* refinement);

  // ---- state the tests read ----
  const FillInternalParameter& Parameter() const { return m_stFillParameter; }
  int32_t RegionNumber() const { return m_nRegionNumber.load(); }
  int32_t RegionIndex() const { return m_nRegionIndex.load(); }
  int32_t ReducedWidth() const { return m_nReducedWidth; }
  int32_t ReducedHeight() const { return m_nReducedHeight; }
  PThreadPool& ThreadPool() { return m_threadPool; }

 private:
  FillRefinement& Refinement() { return m_Refinement.Get(); }
  bool OutputFits(const FillImage& output) const;
  // The regions of one labelling pass, filled in order from request index
  // `first`.
  void FillRegions(std::vector<FillRegion>& regions, int32_t first);
  void FillOneRegion(FillRegion& region, int32_t index);
  void CopyBack();
  void PreFill();
  void WriteResult(FillImage& output);
  // The regions of the label map left unlabelled (255) by a pass.
  int32_t CountRemainingRegions(const uint8_t* labelMap, int32_t width, int32_t height, int32_t stride);
  void ReleaseRunBuffers();
  uint8_t* Origin(uint8_t* buffer) const { return buffer + int64_t(kPad) * m_nPaddedWidth + kPad; }

  // First, so that it is stopped after every member whose workers it runs.
  PThreadPool m_threadPool;
  FillInternalParameter m_stFillParameter;
  ColorConvert m_ColorConvert;
  engutil::MorphologyTool m_Morphology;
  FillRefinementPort m_Refinement;
  FillImage m_stImage{};
  FillMask m_stMask{};
  uint8_t* m_pPlane[3] = {nullptr, nullptr, nullptr};
  uint8_t* m_pMaskCopy = nullptr;
  uint8_t* m_pReducedMask = nullptr;
  uint8_t* m_pReducedMap = nullptr;
  uint8_t* m_pReducedPlane[3] = {nullptr, nullptr, nullptr};
  uint8_t* m_pRegionMask = nullptr;
  uint8_t* m_pLabelMap = nullptr;
  std::atomic<bool> m_bCancel{false};
  int32_t m_nAlignedWidth = 0;
  int32_t m_nAlignedHeight = 0;
  int32_t m_nPaddedWidth = 0;
  int32_t m_nPaddedHeight = 0;
  int32_t m_nReducedWidth = 0;
  int32_t m_nReducedHeight = 0;
  int32_t m_nReducedAlignedWidth = 0;
  int32_t m_nReducedAlignedHeight = 0;
  int32_t m_nReducedPaddedWidth = 0;
  int32_t m_nReducedPaddedHeight = 0;
  BoundaryEvaluator m_Evaluator;
  PerformanceMeasure m_Performance[kTimedRegions];
  std::atomic<int32_t> m_nRegionNumber{0};
  std::atomic<int32_t> m_nRegionIndex{0};
  PCritSec m_ProgressLock;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
