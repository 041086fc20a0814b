// The content-aware fill as the facade drives it: the caller's picture and
// mask (kept as the caller's pointers), the mask's classification, the
// memory check before a fill, the choice of the fill variant, and one
// request: the picture in three padded 8-bit planes, the hole pre-filled,
// every connected region of the mask filled at a working scale of its own
// by the multi-scale refinement, the filled pixels written back under the
// mask.
//
// Padded layout of a request: W x H image pixels inside a buffer of
// m_nPaddedWidth x m_nPaddedHeight bytes (align16 + 32 each), pixel (x, y)
// at (y + 16) P + x + 16. Every buffer comes from engutil::g_memory_manager (32-byte
// aligned) and lives for one Get call; an allocation that fails ends the
// call with std::bad_alloc, the buffers still held being given back by
// ReleaseBuffer (the facade calls it before restoring its scope) or by the
// next request.
//
// Threads: one caller at a time, except SetCancelState and QueryProgress,
// which other threads call while a Get runs; the cancel flag and the region
// counters are atomics, the progress query holds the progress lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engutil/morphology/MorphologyTool.h"
#include "photo/colour/ColorConvert.h"
#include "photo/fill/FillInternalParameter.h"
#include "photo/fill/FillRegionExplorer.h"
#include "photo/fill/MeanValueFill.h"
#include "photo/fill/MultiScaleRefinement.h"
#include "photo/include/IFill.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"
#include "platform/VxRect.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class FillManager {
 public:
  static constexpr int32_t kMaxSide = 32767;
  static constexpr int32_t kPad = 16;
  static constexpr int32_t kTimedRegions = 16;
  // The answer of a Get that a cancel stopped.
  static constexpr HRESULT kAborted = HRESULT(0x80004004);

  FillManager();
  ~FillManager();
  FillManager(const FillManager&) = delete;
  FillManager& operator=(const FillManager&) = delete;

  // ---- the operations the facade forwards ----
  void SetThreadPool(PThreadPool* pool);
  // False for a side outside 1 ... 32767, a stride not positive or a null
  // buffer; a picture accepted forgets the mask and its status.
  bool SetFillImage(FillImage image);
  bool SetFillImageChunk(FillImageChunk image);
  // Validates, classifies (m_nMaskStatus) and stores the mask.
  bool SetFillMask(FillMask mask);
  void QueryFillMaskStatus(FillMaskStatus& status) const { status.nStatus = m_nMaskStatus; }
  // S_OK, E_ABORT after a cancel, E_INVALIDARG for a missing picture, mask
  // or output, E_OUTOFMEMORY with the fitting pixel count in `suggested`.
  HRESULT GetFillImage(FillImage& output, int32_t seed, int32_t& suggested);
  HRESULT GetFillImageChunk(FillImageChunk& output, int32_t seed, int32_t& suggested);
  void SetCancelState(bool state);
  // The percentage of the request done; also the result.
  int32_t QueryProgress(int32_t& percent);
  void ResetProgress();
  // Corrects the rectangles in place; false for a null list of a positive
  // count and for a rectangle covering the whole picture.
  bool SetProtectedRectangle(RECT* rects, int32_t count);
  void SetFillInternalParameter(FillInternalParameter parameter);
  void SetUsedThreadNumber(int32_t count) { m_Refinement.SetUsedThreadNumber(count); }
  // Sums over the timed regions (the first 16) of the last request.
  void GetExecutionTime(int32_t* first, int32_t* second, int32_t* third) const;
  // Gives back every buffer of a request.
  void ReleaseBuffer();

  // ---- the steps of a request ----
  // The pixel count of the largest picture (each side shrunk by 1 % a
  // step) whose peak working memory could be allocated; width x height when
  // the whole request fits, 0 when nothing does.
  int32_t CheckMemoryAllocation(int32_t width, int32_t height, int32_t dilatedArea);
  // The fill variant from the seed and the mask's border share.
  void DetermineFillAlgorithm(int32_t seed);
  void InitializeBuffer();
  void ProcessImage(uint8_t* const planes[3], int32_t width, int32_t height, int32_t seed, uint64_t startTime);

  // ---- mask and buffer operations ----
  static void PadImage(uint8_t* buffer, int32_t width, int32_t height, int32_t stride, int32_t pad) {
    MultiScaleRefinement::PadImage(buffer, width, height, stride, pad);
  }
  // Labels the mask's regions (at most 254 a pass; the rest keep 255).
  void GetObjectLabel(uint8_t* mask, int32_t width, int32_t height, int32_t stride, std::vector<int32_t>& labels,
                      std::vector<FillRegion>& regions);
  int32_t CalculateDistance(const uint8_t* mask, int32_t width, int32_t height, int32_t stride);
  static int32_t CalculateMaskArea(const uint8_t* mask, int32_t width, int32_t height, int32_t stride);
  int32_t CalculateDilatedMaskArea(const uint8_t* mask, int32_t width, int32_t height, int32_t stride);
  void MaskPaddingMeanValue(uint8_t* const planes[3], const uint8_t* mask, int32_t width, int32_t height,
                            int32_t stride, int32_t pad);
  float GetBorderMaskRatio() const;
  void DumpSourceMask(uint8_t* const planes[3], const uint8_t* mask, int32_t width, int32_t height, int32_t stride);
  void InitializeResizedBuffer(int32_t width, int32_t height, uint8_t* holeMask, uint8_t* excludedSource,
                               double scale);
  // The working scale of a region `thickness` layers thick with `area`
  // pixels in a width x height picture.
  static double WorkingScale(const FillInternalParameter& parameter, int32_t thickness, int32_t width,
                             int32_t height, int64_t area, float borderRatio);

  // Called on the Get's thread as each region that is not skipped starts
  // (after its progress is reset); for tests that act at a chosen region.
  using RegionObserver = void (*)(void* context, int32_t index);
  void SetRegionObserver(RegionObserver observer, void* context) {
    m_pRegionObserver = observer;
    m_pRegionObserverContext = context;
  }

  // ---- state the tests read ----
  const FillInternalParameter& Parameter() const { return m_stFillParameter; }
  int32_t RegionNumber() const { return m_nRegionNumber.load(); }
  int32_t RegionIndex() const { return m_nRegionIndex.load(); }
  float BorderMaskRatio() const { return m_fBorderMaskRatio; }
  int32_t WorkWidth() const { return m_nWorkWidth; }
  int32_t WorkHeight() const { return m_nWorkHeight; }

 private:
  bool PictureSet(bool valid, int32_t width, int32_t height, const char* refusal);
  HRESULT RunRequest(int32_t seed, int32_t& suggested, uint64_t startTime);
  int32_t PictureWidth() const { return m_bChunkImage ? m_stImageChunk.nWidth : m_stImage.nWidth; }
  int32_t PictureHeight() const { return m_bChunkImage ? m_stImageChunk.nHeight : m_stImage.nHeight; }
  bool HasPicture() const { return m_bChunkImage ? m_stImageChunk.ppRows != nullptr : m_stImage.pBuffer != nullptr; }
  void ClearCancel();
  // The planes written into the output under the mask: format 0 as 32-bit,
  // 1 as 64-bit BGRA, any other format not at all.
  void WriteResult(FillImage& output);
  void WriteResultChunk(FillImageChunk& output);
  // The regions of one labelling pass, filled in order; `first` is the
  // request's index of the pass's first region.
  void FillRegions(std::vector<FillRegion>& regions, int32_t first, uint8_t* const planes[3], int32_t width,
                   int32_t height, uint64_t startTime);
  void FillOneRegion(FillRegion& region, int32_t index, uint8_t* const planes[3], int32_t width, int32_t height,
                     uint64_t startTime);
  // The refinement of one region per nInpaintMode: 1 fills the planes at
  // full resolution, 0 fills the working level and brings it to the
  // planes' size, any other value does nothing.
  void InpaintRegion(FillRegion& region, uint8_t* const planes[3], int32_t width, int32_t height,
                     double scale);
  // The regions a labelling pass leaves unlabelled (255) in `labelMap`.
  int32_t CountRemainingRegions(const uint8_t* labelMap, int32_t width, int32_t height, int32_t stride);
  void ReleaseWorkBuffers();
  uint8_t* PlaneOrigin(int32_t c) const { return m_pPlane[c] + int64_t(kPad) * m_nPaddedWidth + kPad; }

  FillInternalParameter m_stFillParameter;
  FillRegionExplorer m_RegionExplorer;
  ColorConvert m_ColorConvert;
  engutil::MorphologyTool m_Morphology;
  MultiScaleRefinement m_Refinement;
  MeanValueFill m_MeanValueFill;
  bool m_bChunkImage = false;
  FillImage m_stImage{};
  FillImageChunk m_stImageChunk{};
  FillMask m_stMask{};
  int32_t m_nAlignedWidth = 0;
  int32_t m_nAlignedHeight = 0;
  int32_t m_nPaddedWidth = 0;
  int32_t m_nPaddedHeight = 0;
  uint8_t* m_pPlane[3] = {nullptr, nullptr, nullptr};
  uint8_t* m_pExcludedSourceMap = nullptr;
  uint8_t* m_pHoleMask = nullptr;
  uint8_t* m_pLabelMap = nullptr;
  uint8_t* m_pWorkPlane[3] = {nullptr, nullptr, nullptr};
  uint8_t* m_pWorkHoleMask = nullptr;
  uint8_t* m_pWorkExcludedSourceMap = nullptr;
  int32_t m_nWorkWidth = 0;
  int32_t m_nWorkHeight = 0;
  int32_t m_nWorkAlignedWidth = 0;
  int32_t m_nWorkAlignedHeight = 0;
  int32_t m_nWorkPaddedWidth = 0;
  int32_t m_nWorkPaddedHeight = 0;
  std::atomic<bool> m_bCancel{false};
  PerformanceMeasure m_Performance[kTimedRegions];
  int32_t m_nMaskStatus = 0;
  std::atomic<int32_t> m_nRegionNumber{0};
  std::atomic<int32_t> m_nRegionIndex{0};
  PCritSec m_ProgressLock;
  PThreadPool* m_pThreadPool = nullptr;
  float m_fBorderMaskRatio = 0.0f;
  RegionObserver m_pRegionObserver = nullptr;
  void* m_pRegionObserverContext = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
