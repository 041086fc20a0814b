// The fill's mean-value pre-fill: each masked region gets the source plus a
// membrane interpolated from the target - source differences on the ring of
// known pixels around it. This class holds the fill's maps and workers and
// turns a mask into labels, ring contours, sampling levels and one
// processing rectangle per region, then fills each region block by block.
//
// The membrane is the region clone's (engutil CloneShared: approximate
// weights, grid rows, both interpolation kernels, the seeding of samples,
// the deviation confidence, the level map and rectangles). Where the fill
// differs from the clone:
// - above a border mask ratio of 0.5 only every 32nd contour point is
//   summed, and a cancel flag is read before each contour (MembraneOptions);
// - its records are FillPoint (16-bit) and FillRegion, its buffers pooled;
// - approximate weights only: no blending mode, luminance or similarity map;
// - a region without contours (a cancel during tracing) is still blended,
//   its pixels becoming the source; the clone leaves such a region alone;
// - pictures of different or unknown formats, or an area with a side past
//   kMaxSide, write nothing (logged), where the clone answers false;
// - a rectangle's four blocks stay inside it when the split line falls on
//   its far edge (the clone's pieces then reach one column or row past it).
//
// Version 4's fill is this class without the options (settings::
// kMeanValueFillOptions false): its entry point takes no border mask ratio,
// every contour point enters every weight sum, nothing cancels, and the
// region explorer is a local object of each labelling
// (variants/version4/photo/fill/MeanValueFillV4.cpp in place of
// MeanValueFillOptions.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"
#include "platform/VxRect.h"
#include "engutil/clone/CloneShared.h"
#include "photo/fill/FillPooled.h"
#include "photo/fill/FillRegionExplorer.h"
#include "photo/include/IClone.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// Unless an engine's settings say otherwise, the pre-fill has its options.
namespace settings {
namespace mean_value_fill_defaults {
inline constexpr bool kMeanValueFillOptions = true;
}  // namespace mean_value_fill_defaults
using namespace mean_value_fill_defaults;
}  // namespace settings

// What the options keep: the border mask ratio of the current call, the
// cancel flag, and the region explorer the object keeps so that a cancel
// reaches it too (MeanValueFillOptions.cpp).
struct MeanValueFillOptionState {
  float borderMaskRatio = 0.0f;
  FillRegionExplorer explorer;
  std::atomic<bool> cancelState{false};

  // Also the explorer's; another thread may call it at any time.
  void SetCancelState(bool state);
};
struct MeanValueFillNoOptions {};

class MeanValueFill : public std::conditional_t<settings::kMeanValueFillOptions, MeanValueFillOptionState,
                                                MeanValueFillNoOptions> {
 public:
  // One contour as the membrane weights read it (the clone's record).
  using ContourInfo = engutil::ContourInfo;

  // One worker's record; index and owner are fixed, the rest is rewritten
  // before every run.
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

  // One worker per suggested thread of the engine; fills the process-wide
  // sampling level table.
  MeanValueFill();
  ~MeanValueFill();
  MeanValueFill(const MeanValueFill&) = delete;
  MeanValueFill& operator=(const MeanValueFill&) = delete;

  // Areas wider or higher than this do not fit the 16-bit contour points.
  static constexpr int64_t kMaxSide = 32767;
  // Rectangles larger than this are processed in four blocks.
  static constexpr int64_t kMaxBlockArea = 1048576;
  // Above this border mask ratio only every kThinnedPointStride-th contour
  // point is summed.
  static constexpr float kThinnedBorderRatio = 0.5f;
  static constexpr int32_t kThinnedPointStride = 32;

  // Fills every masked region of the target's area (its first rectangle;
  // the data pointers address its top-left pixel, the source covering the
  // same area) with source + membrane, blocks of each region's processing
  // rectangle for the window (the target's second rectangle within the
  // area) at a time. `mask` is area-sized, nonzero masked. Regions past the
  // 254 one labelling holds are labelled and filled in further passes over
  // the pixels still unlabelled, the regions filled before counting as
  // known. Source and target of different or unknown formats, or an area
  // with a side past kMaxSide, write nothing (logged when DumpInfo is on). A cancel stops the contour sums; what was
  // computed is blended, without error. std::bad_alloc when a buffer cannot
  // be had: every buffer of the call is back and the maps are released.
  // Each form defines its own entry point: with the options the one taking
  // the border mask ratio, without them the other.
  void ProcessMeanValueFillBGRA(::CloneImage source, ::CloneImage target, ::CloneMask mask, float ratio);
  void ProcessMeanValueFillBGRA(::CloneImage source, ::CloneImage target, ::CloneMask mask);

  // The whole picture's size: contour points on its outermost rows and
  // columns are no boundary samples.
  void SetImageSize(int32_t width, int32_t height);
  void SetThreadPool(PThreadPool* pool);
  void SetCloneInternalParameter(::CloneInternalParameter parameter) { internalParameter = parameter; }
  // Drops the maps and rectangles (the regions stay); the next mask is then new.
  void ReleaseBuffer();

  // Sets maskChanged: false only for a mask (rows maskStride bytes apart:
  // store the new mask's stride first) of the stored size that is zero
  // exactly where labelMap is zero, all three maps being present.
  void IsNewMask(const uint8_t* mask, int32_t maskWidth, int32_t maskHeight);
  // From width, height, alignedWidth, alignedHeight, maskStride, window and
  // maskChanged: a changed mask (any nonzero byte masked) rebuilds labelMap,
  // regions, levelMap, levelMapCopy and step; an unchanged one restores
  // levelMap from levelMapCopy. Either way regionRects then holds each
  // region's processing rectangle for window. False when a changed mask has
  // no region. std::bad_alloc when a buffer cannot be had.
  bool MaskPreProcess(const uint8_t* mask);

  // One region inside `rect` (area coordinates, right and bottom
  // exclusive); pointers address the area's top-left pixel and the source
  // is read at each position plus (dx, dy), clamped to the area.
  void SingleRegionCloneBGRA(const FillRegion& region, const uint8_t* source, uint8_t* target, RECT rect, int32_t dx,
                             int32_t dy);
  // The steps of a region's contour records (infos: one a contour, arrays
  // sized by its point count): valid flags (0 on the picture's outermost
  // rows and columns), the points (invalid ones moved one pixel out of the
  // picture) and their cyclic successors, target - source at the valid
  // points (only for two pictures of one known format), and the confidence
  // (1 valid, 0 not; with the internal parameter's first flag, outliers of
  // more than 2.5 deviations weigh less).
  void GetValidContour(const FillRegion& region, ContourInfo* infos);
  void GetContourVector(const FillRegion& region, ContourInfo* infos);
  void GetContourDifferenceBGRA(const FillRegion& region, ContourInfo* infos, const uint8_t* source,
                                const uint8_t* target, int32_t dx, int32_t dy);
  void GetContourConfidence(const FillRegion& region, ContourInfo* infos);
  // The blocks of a processing rectangle in processing order: the rectangle
  // itself up to kMaxBlockArea pixels, else four sharing a split column and
  // row on the sampling grid (a block the split leaves empty is dropped).
  std::vector<RECT> SplitBlocks(RECT rect) const;
  // One block: its membrane planes, sampled, interpolated and blended.
  void ProcessSummandBGRA(const FillRegion& region, ContourInfo* infos, RECT rect, const uint8_t* source,
                          uint8_t* target, int32_t dx, int32_t dy);
  // target = source + round(summand) (ties to even, clamped to the format's
  // range) for the block's pixels of the region, channels 0 to 2; nothing
  // for pictures of different or unknown formats. Planes: rows planeStride
  // floats apart, addressing the block's first pixel.
  void AddSummandBGRA(const FillRegion& region, const uint8_t* source, uint8_t* target, RECT rect, int32_t dx,
                      int32_t dy, float* planes[3], int32_t blockWidth, int32_t blockHeight, int32_t planeStride);

  // The membrane of one block. SubsampleSummand fixes the contour points in
  // the block as samples, then evaluates the grid points of every level,
  // finest first (a worker run per level); UpsampleSummand fills in along
  // the grid rows, then between them from the coarsest level to the finest.
  void SubsampleSummand(const FillRegion& region, ContourInfo* infos, RECT rect, float* planes[3], int32_t blockWidth,
                        int32_t blockHeight, int32_t planeStride);
  void UpsampleSummand(const FillRegion& region, RECT rect, float* planes[3], int32_t blockWidth, int32_t blockHeight,
                       int32_t planeStride);
  // One contour's weight total at `point`, and its three weighted difference
  // sums (thinned above the border ratio).
  float GetApproximateContourWeight(const ContourInfo& info, FillPoint point, float& sum0, float& sum1,
                                    float& sum2) const;
  // The membrane at `point` over all contours, written through `planes`
  // (one value each); the cancel flag is read before each contour.
  void GetPixelSummand(FillPoint point, int32_t contourCount, ContourInfo* infos, float* const planes[3]) const;
  // Rows of the region (label) and level code `level` on one grid row of
  // stride e, and on the e - 1 rows below one (map rows alignedWidth bytes
  // apart), filled in linearly between their grid ends.
  static void UpSampleHorizontal(float* const planes[3], const uint8_t* labelRow, const uint8_t* levelRow,
                                 int32_t blockWidth, int32_t e, int32_t label, int32_t level);
  void UpSampleVertical(float* const planes[3], const uint8_t* labelRows, const uint8_t* levelRows,
                        int32_t blockWidth, int32_t planeStride, int32_t e, int32_t label, int32_t level) const;

  // The worker routine: phase 1, 2 or 3 of the owner for the worker's rows.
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
  RECT window{0, 0, 0, 0};  // area coordinates, right and bottom exclusive
  ::CloneInternalParameter internalParameter{};
  std::vector<FillRegion> regions;  // label order
  // alignedWidth x alignedHeight, rows alignedWidth bytes apart, from the
  // engine's pooled allocator.
  uint8_t* labelMap = nullptr;      // region label; 0 known
  uint8_t* levelMap = nullptr;      // level code; 0 known, 255 - L: log2 of the sampling stride
  uint8_t* levelMapCopy = nullptr;  // the codes as built
  int32_t step = 1;                 // the coarsest sampling stride
  std::vector<RECT> regionRects;    // per region, right and bottom exclusive
  bool maskChanged = true;
  int32_t maskBuilds = 0;  // how many masks were taken as new (label maps built)
  int32_t phase = 0;  // 1 sampling, 2 horizontal, 3 vertical
  int32_t threadCount = 0;
  std::unique_ptr<ThreadParameter[]> threadParameters;
  std::unique_ptr<PThreadControlShell[]> workerShells;
  PThreadPool* threadPool = nullptr;  // not owned

 private:
  void FreeMaps();
  // The passes over the mask (the entry point's work after its options).
  void FillPasses(const ::CloneImage& source, const ::CloneImage& target, const ::CloneMask& mask);
  // Labels labelMap in place and lists its regions into `regions`.
  void FindRegions();
  // One labelling of `mask` and the fill of the regions it labelled; false
  // when it found none.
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
