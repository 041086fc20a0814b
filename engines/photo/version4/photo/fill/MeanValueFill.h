// The version-4 form of the fill's mean-value pre-fill (found before the
// shared photo/fill/MeanValueFill.h through the engine's include root). The
// shared sources (MeanValueFill.cpp, MeanValueFillRegion.cpp,
// MeanValueFillMembrane.cpp) compile against this class; MeanValueFillV4.cpp
// holds what is version 4's own. Where version 4 differs from the shared
// fill:
// - no quality parameter: every contour point enters every weight sum;
// - no cancel state: nothing stops the contour sums or the region search;
// - the region explorer is a local object of each labelling, not a member;
// - the members follow version 4's order (no border mask ratio).
// The origin is kept in 16 bits (as in the shared fill; the version-4 clone
// keeps 32). Rules shared with the region clone (engutil MeanValueClone:
// the sampling level table, the level rule, the step 2^(255 - lowest
// level), the block rectangles and the four-block split above kMaxBlockArea
// pixels) are the clone's code.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engutil/clone/CloneShared.h"
#include "photo/fill/FillPooled.h"
#include "photo/fill/FillRecords.h"
#include "photo/fill/FillRegionExplorer.h"
#include "photo/frame/EngineSettings.h"
#include "photo/frame/ThreadTool.h"
#include "photo/include/IClone.h"
#include "platform/VxRect.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class MeanValueFill {
 public:
  using ContourInfo = engutil::ContourInfo;

  // One worker's record: index and owner fixed, the rest rewritten before
  // every run (levelStride and levelCode: the grid step and its level).
  struct ThreadParameter {
    int32_t index = 0;
    MeanValueFill* owner = nullptr;
    float* planes[3] = {nullptr, nullptr, nullptr};
    int32_t blockWidth = 0;
    int32_t blockHeight = 0;
    int32_t planeStride = 0;  // floats
    int32_t levelStride = 0;
    int32_t levelCode = 0;
    RECT block{0, 0, 0, 0};
    const FillRegion* region = nullptr;
    ContourInfo* contourInfos = nullptr;
  };

  // One worker per suggested thread; fills the process-wide sampling level
  // table once.
  MeanValueFill();
  ~MeanValueFill();
  MeanValueFill(const MeanValueFill&) = delete;
  MeanValueFill& operator=(const MeanValueFill&) = delete;

  static constexpr int64_t kMaxSide = 32767;
  static constexpr int64_t kMaxBlockArea = 1048576;

  // Fills every masked region of the target's area (rcPatch; the data
  // pointers address its top-left pixel, the source and the mask covering
  // the same area) with source + membrane, producing the rows and columns
  // of the target's process rectangle (rcImage) only. Regions past the 254
  // one labelling holds are labelled and filled in further passes over the
  // pixels still unlabelled. Formats that differ or are unknown, or a side
  // past kMaxSide, write nothing. std::bad_alloc when a buffer cannot be
  // had: the maps are then released.
  void ProcessMeanValueFillBGRA(::CloneImage source, ::CloneImage target, ::CloneMask mask);

  void SetImageSize(int32_t width, int32_t height);
  void SetThreadPool(PThreadPool* pool);
  void SetCloneInternalParameter(::CloneInternalParameter parameter) { internalParameter = parameter; }
  // Drops the maps and rectangles (the regions stay); the next mask is then new.
  void ReleaseBuffer();

  // The shared steps (see photo/fill/MeanValueFill.h of the shared tree).
  void IsNewMask(const uint8_t* mask, int32_t maskWidth, int32_t maskHeight);
  bool MaskPreProcess(const uint8_t* mask);
  void SingleRegionCloneBGRA(const FillRegion& region, const uint8_t* source, uint8_t* target, RECT rect, int32_t dx,
                             int32_t dy);
  void GetValidContour(const FillRegion& region, ContourInfo* infos);
  void GetContourVector(const FillRegion& region, ContourInfo* infos);
  void GetContourDifferenceBGRA(const FillRegion& region, ContourInfo* infos, const uint8_t* source,
                                const uint8_t* target, int32_t dx, int32_t dy);
  void GetContourConfidence(const FillRegion& region, ContourInfo* infos);
  std::vector<RECT> SplitBlocks(RECT rect) const;
  void ProcessSummandBGRA(const FillRegion& region, ContourInfo* infos, RECT rect, const uint8_t* source,
                          uint8_t* target, int32_t dx, int32_t dy);
  void AddSummandBGRA(const FillRegion& region, const uint8_t* source, uint8_t* target, RECT rect, int32_t dx,
                      int32_t dy, float* planes[3], int32_t blockWidth, int32_t blockHeight, int32_t planeStride);
  void SubsampleSummand(const FillRegion& region, ContourInfo* infos, RECT rect, float* planes[3], int32_t blockWidth,
                        int32_t blockHeight, int32_t planeStride);
  void UpsampleSummand(const FillRegion& region, RECT rect, float* planes[3], int32_t blockWidth, int32_t blockHeight,
                       int32_t planeStride);
  // One contour's weight total at `point` over all its points, and its three
  // weighted difference sums (single precision).
  float GetApproximateContourWeight(const ContourInfo& info, FillPoint point, float& sum0, float& sum1,
                                    float& sum2) const;
  // The membrane at `point` over all contours (double-precision totals),
  // one value written through each of `planes`; 0 for a total weight of 0.
  void GetPixelSummand(FillPoint point, int32_t contourCount, ContourInfo* infos, float* const planes[3]) const;
  static void UpSampleHorizontal(float* const planes[3], const uint8_t* labelRow, const uint8_t* levelRow,
                                 int32_t blockWidth, int32_t e, int32_t label, int32_t level);
  void UpSampleVertical(float* const planes[3], const uint8_t* labelRows, const uint8_t* levelRows,
                        int32_t blockWidth, int32_t planeStride, int32_t e, int32_t label, int32_t level) const;

  // The worker routine: job kind 1 (grid nodes), 2 (along grid rows) or 3
  // (between grid rows) of the owner for the worker's rows.
  static void* MeanValueFillMultiCore(void* param);

  int32_t width = 0;
  int32_t height = 0;
  int32_t alignedWidth = 0;
  int32_t alignedHeight = 0;
  int32_t sourceStride = 0;
  int32_t targetStride = 0;
  int32_t maskStride = 0;
  int32_t sourceFormat = 0;
  int32_t targetFormat = 0;
  int32_t imageWidth = 0;
  int32_t imageHeight = 0;
  int16_t originX = 0;
  int16_t originY = 0;
  RECT window{0, 0, 0, 0};  // the process rectangle, area coordinates
  ::CloneInternalParameter internalParameter{};
  std::vector<FillRegion> regions;  // label order
  uint8_t* labelMap = nullptr;      // alignedWidth x alignedHeight; 0 known
  uint8_t* levelMap = nullptr;      // 0 known, 255 - L: log2 of the sampling stride
  uint8_t* levelMapCopy = nullptr;  // the codes as built
  int32_t step = 1;                 // the coarsest sampling stride
  std::vector<RECT> regionRects;    // per region, right and bottom exclusive
  bool maskChanged = true;
  int32_t phase = 0;  // job kind: 1 grid nodes, 2 horizontal, 3 vertical
  int32_t threadCount = 0;
  std::unique_ptr<ThreadParameter[]> threadParameters;
  std::unique_ptr<PThreadControlShell[]> workerShells;
  PThreadPool* threadPool = nullptr;  // not owned
  int32_t maskBuilds = 0;             // how many masks were taken as new (label maps built)

 private:
  void FreeMaps();
  void FillPasses(const ::CloneImage& source, const ::CloneImage& target, const ::CloneMask& mask);
  void FindRegions();
  bool FillPass(const ::CloneImage& source, const ::CloneImage& target, const uint8_t* mask);
  engutil::MembraneOptions Membrane() const;
  void SetWork(const FillRegion& region, RECT rect, float* planes[3], int32_t blockWidth, int32_t blockHeight,
               int32_t planeStride);
  void RunWorkers(int32_t phase, int32_t e, int32_t code);
  engutil::MembraneBlock BlockOf(const ThreadParameter& param) const;
  void EvaluateRows(ThreadParameter& param);
  void InterpolateRows(ThreadParameter& param);
  void InterpolateColumns(ThreadParameter& param);
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
