// Pastes a source picture into a target inside a mask without a seam: each
// connected part of the mask gets source + membrane, the membrane being the
// mean-value interpolation of target - source along the part's contours,
// each contour point weighted by how far it can be trusted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engutil/threads/PThreadTool.h"
#include "engutil/image/QvImage.h"
#include "engutil/clone/CloneShared.h"
#include "engutil/clone/ConnectedRegionExplorer.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

class MeanValueClone;

struct MeanValueCloneThreadParam {
  int32_t nIndex;
  MeanValueClone* pOwner;
  float* pPlane[3];  // blue, green, red
  int32_t nWidth;
  int32_t nHeight;
  int32_t nAlignedWidth;
  int32_t nStep;       // grid step of the level being sampled or filled
  int32_t nLevelCode;  // and its level code
  RECT rect;
  const ConnectedRegion* pRegion;
  ContourInfo* pContours;  // this thread's copies, one per contour
};

// The three colour channels of one picture as the clone reads and writes
// them: packed pictures give B, G, R of each 4-sample pixel, planar ones
// their R, G and B planes.
struct CloneChannels {
  uint8_t* pChannel[3];  // first sample of channel 0, 1, 2
  int32_t nPixelStep;    // samples from one pixel to the next
  int32_t nStride;       // bytes from one row to the next
  ClonePixelFormat ePixelFormat;
  int32_t nRedChannel;  // which of the three is red (blue is the other end)

  static CloneChannels Packed(const uint8_t* pixels, int32_t stride, ClonePixelFormat format);
  // Interleaved B, G, R first of `samplesPerPixel` samples a pixel.
  static CloneChannels Interleaved(const uint8_t* pixels, int32_t stride, ClonePixelFormat format,
                                   int32_t samplesPerPixel);
  static CloneChannels Planar(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int32_t stride,
                              ClonePixelFormat format);
};

// Sampling level by distance value: 255 next to a part's edge, lower deeper in.
extern uint8_t subsample_mapping_table[256];
// Fills the table, once for the process (objects built on other threads
// while one reads it never write it again).
void FillSubsampleMappingTable();

// The sampling level code of every pixel of a label map (width x height,
// rows `stride` apart; 0 known, anything else masked) into `levels` (the
// same layout, its first `rows` rows wholly written: 0 on known pixels and
// padding). A masked pixel's code comes from its city-block distance to the
// known pixels and the picture's frame after one 3 x 3 dilation of them:
// the table's code while that distance is below 254, beyond it 248 while a
// second distance from the reached pixels stays below 255, else 247. The
// distance passes run on `pool`. Returns the smallest code of a masked pixel
// (256 when there is none), or -1 when a working map cannot be had (the
// allocators that throw std::bad_alloc throw it instead).
int32_t BuildSamplingLevels(const uint8_t* labels, int32_t width, int32_t height, int32_t stride, int32_t rows,
                            uint8_t* levels, PThreadPool* pool);

// The processing rectangle of a part with bounding box `bound` for a window
// (right and bottom exclusive, both) on the part's sampling grid of `step`:
// left and top stay on the grid at most one step before the window, right
// and bottom reach the first grid line at or after the window's edge; all
// within the bound.
RECT GetProcessingRect(const RECT& bound, const RECT& window, int64_t step);

class MeanValueClone {
 public:
  // Pictures wider or higher than this do not fit the 16-bit contour points.
  static constexpr int32_t kMaxSide = 32767;
  // Larger rectangles are processed in four pieces.
  static constexpr int64_t kMaxPieceArea = 1048576;

  // maxThreads <= 0: one worker per hardware thread; never more than those.
  explicit MeanValueClone(int32_t maxThreads);
  // Exactly this many workers (at least one), as an engine suggests them.
  struct WorkerCount {
    int32_t nCount;
  };
  explicit MeanValueClone(WorkerCount workers);
  virtual ~MeanValueClone();
  MeanValueClone(const MeanValueClone&) = delete;
  MeanValueClone& operator=(const MeanValueClone&) = delete;

  // Also forgets the similarity map: set one after this.
  void SetImageSize(int32_t width, int32_t height);
  void SetThreadPool(PThreadPool* pool);
  void SetCloneInternalParameter(CloneInternalParameter parameter);
  // The map (8-bit, not owned) must outlive the clone calls that read it.
  void SetSimilarityMap(const QvImage* map, QvRect rect, QvPoint offset);
  void ResetSimilarityMap();
  // The next call then treats its mask as new.
  void ReleaseBuffer();

  // Every entry point clones every connected part of the mask, however many
  // there are (one labelling holds 254; further passes take the rest). They
  // answer false, writing nothing, when the pictures are refused: source and
  // target of different sample widths, or a side beyond kMaxSide.
  //
  // Erodes the caller's mask by one pixel in place, then clones; false,
  // writing nothing, when the erosion's buffers cannot be had.
  bool ProcessMeanValueCloneBGRAInnerContour(CloneImage source, CloneImage target, CloneMask mask,
                                             CloneBlendingMode mode);
  bool ProcessMeanValueCloneBGRA(CloneImage source, CloneImage target, CloneMask mask, CloneBlendingMode mode);
  // Any picture layout: `patch` and `image` are the target's rectangles.
  bool ProcessMeanValueClone(RECT patch, RECT image, const CloneChannels& source, const CloneChannels& target,
                             CloneMask mask, CloneBlendingMode mode);

  // Compares a mask (rows m_nMaskStride apart) with the stored label map,
  // zero against non-zero, and sets m_bMaskChanged.
  void IsNewMask(const uint8_t* mask, int32_t width, int32_t height);
  bool MaskPreProcess(const uint8_t* mask);

  // Source and target point at the patch's first pixel; (dx, dy) is added
  // to every source position.
  void SingleRegionCloneBGRA(const ConnectedRegion& region, const uint8_t* source, uint8_t* target, RECT rect,
                             int32_t dx, int32_t dy);
  void SingleRegionClone(const ConnectedRegion& region, const CloneChannels& source, const CloneChannels& target,
                         RECT rect, int32_t dx, int32_t dy);
  void GetValidContour(const ConnectedRegion& region, ContourInfo* contours);
  void GetContourVector(const ConnectedRegion& region, ContourInfo* contours);
  void GetContourDifferenceBGRA(const ConnectedRegion& region, ContourInfo* contours, const uint8_t* source,
                                const uint8_t* target, int32_t dx, int32_t dy);
  void GetContourDifference(const ConnectedRegion& region, ContourInfo* contours, const CloneChannels& source,
                            const CloneChannels& target, int32_t dx, int32_t dy);
  // The mean of target - source over the 3 x 3 around (x, y) inside the patch.
  void GetSingleContourDifference(float* diff, const CloneChannels& source, const CloneChannels& target, int32_t x,
                                  int32_t y);
  void GetContourConfidence(const ConnectedRegion& region, ContourInfo* contours);
  void GetContourLuminanceBGRA(const ConnectedRegion& region, ContourInfo* contours, const uint8_t* target);
  void GetContourLuminance(const ConnectedRegion& region, ContourInfo* contours, const CloneChannels& target);
  void GetContourEyeBagConfidence(const ConnectedRegion& region, ContourInfo* contours);
  // Nothing is written when a worker's turn failed.
  void ProcessSummandBGRA(const ConnectedRegion& region, ContourInfo* contours, RECT rect, const uint8_t* source,
                          uint8_t* target, int32_t dx, int32_t dy);
  void ProcessSummand(const ConnectedRegion& region, ContourInfo* contours, RECT rect, const CloneChannels& source,
                      const CloneChannels& target, int32_t dx, int32_t dy);
  void SubsampleSummand(const ConnectedRegion& region, ContourInfo* contours, RECT rect, float* planes[3],
                        int32_t width, int32_t height, int32_t alignedWidth);
  // Fills the planes between the grid samples, coarsest level first.
  void UpsampleSummand(const ConnectedRegion& region, RECT rect, float* planes[3], int32_t width, int32_t height,
                       int32_t alignedWidth);
  void AddSummandBGRA(const ConnectedRegion& region, const uint8_t* source, uint8_t* target, int32_t dx, int32_t dy,
                      RECT rect, float* planes[3], int32_t width, int32_t height, int32_t alignedWidth);
  void AddSummand(const ConnectedRegion& region, const CloneChannels& source, const CloneChannels& target,
                  int32_t dx, int32_t dy, RECT rect, float* planes[3], int32_t width, int32_t height,
                  int32_t alignedWidth);
  // The caller releases it.
  QvImage* CreateConfidenceDebugImage(const ContourInfo& contour);

  // The pieces of a rectangle in processing order (one, or four sharing
  // the split column and row); right and bottom exclusive.
  std::vector<RECT> SplitRect(RECT rect) const;

  static void* MeanValueCloneMultiCore(void* param);

  int32_t m_nImageWidth = 0;
  int32_t m_nImageHeight = 0;
  int32_t m_nRoiLeft = 0;
  int32_t m_nRoiTop = 0;
  int32_t m_nRoiWidth = 0;
  int32_t m_nRoiHeight = 0;
  int32_t m_nAlignedWidth = 0;
  int32_t m_nAlignedHeight = 0;
  int32_t m_nSourceStride = 0;
  int32_t m_nTargetStride = 0;
  int32_t m_nMaskStride = 0;
  ClonePixelFormat m_eSourceFormat = PIXEL_FORMAT_8U;
  ClonePixelFormat m_eTargetFormat = PIXEL_FORMAT_8U;
  CloneBlendingMode m_nBlendingMode = 0;
  int64_t m_nValidLeft = 0;
  int64_t m_nValidTop = 0;
  int64_t m_nValidRight = 0;
  int64_t m_nValidBottom = 0;
  CloneInternalParameter m_internalParameter{true, 128, false};
  uint64_t m_ulOwnerValue = 0;  // kept for the owner, never read
  const QvImage* m_pSimilarityMap = nullptr;
  QvRect m_similarityRect{0, 0, 0, 0};
  QvPoint m_similarityOffset{0, 0};
  std::vector<ConnectedRegion> m_regions;
  uint8_t* m_pMaskMap = nullptr;
  uint8_t* m_pLevelMap = nullptr;
  uint8_t* m_pLevelMapCopy = nullptr;
  int32_t m_nSampleStep = 1;
  RECT* m_pRegionRects = nullptr;
  bool m_bMaskChanged = true;
  int32_t m_nWorkerPhase = 0;
  int32_t m_nThreadCount = 0;
  int32_t m_nActiveWorkers = 1;  // the workers of the current run, 1 to m_nThreadCount
  std::unique_ptr<MeanValueCloneThreadParam[]> m_pThreadParam;
  std::unique_ptr<PThreadControlShell[]> m_pThreadShell;
  PThreadPool* m_pThreadPool = nullptr;

 protected:
  // Every part of the mask through m_fnCloneRegion, the pictures already
  // accepted (patch sides within kMaxSide).
  void m_fnClone(const RECT& patch, const RECT& image, const CloneChannels& source, const CloneChannels& target,
                 const CloneMask& mask, CloneBlendingMode mode);
  // One part in m_fnClone: SingleRegionClone at offset 0, 0; an engine's
  // form whose per-part steps differ gives its own.
  virtual void m_fnCloneRegion(const ConnectedRegion& region, const CloneChannels& source,
                               const CloneChannels& target, const RECT& rect);
  // What every form of SingleRegionClone does around its steps: the part's
  // contour records (16-byte aligned), one copy of them per worker sharing
  // all arrays but, in modes 2 and 4, the exact weights' scratch arrays of
  // n + 1 floats; `steps` filling the records; the membrane and paste of
  // each piece of `rect` (SplitRect). Nothing is written when a record
  // cannot be had, and no worker keeps a pointer into them afterwards.
  void m_fnCloneRegionWith(const ConnectedRegion& region, const CloneChannels& source, const CloneChannels& target,
                           RECT rect, int32_t dx, int32_t dy, const std::function<void(ContourInfo*)>& steps);

 private:
  void m_fnCreateWorkers(int32_t count);
  bool m_fnAccepts(const RECT& patch, ClonePixelFormat source, ClonePixelFormat target) const;
  // One labelling of `mask` and the clone of the parts it labelled; false
  // when it found none.
  bool m_fnClonePass(const RECT& patch, const RECT& image, const CloneChannels& source, const CloneChannels& target,
                     const CloneMask& mask, CloneBlendingMode mode);
  bool m_fnBuildRegionRects();
  void m_fnFreeMaps();
  void m_fnFreePlanes();
  void m_fnSetWork(const ConnectedRegion& region, RECT rect, float* planes[3], int32_t width, int32_t height,
                   int32_t alignedWidth);
  // The workers a run of `phase` at grid step `step` takes for the piece
  // set by m_fnSetWork.
  int32_t m_fnWorkersFor(int32_t phase, int32_t step) const;
  void m_fnRunWorkers(int32_t phase, int32_t step, int32_t code);
  void m_fnEvaluateRows(MeanValueCloneThreadParam& param);
  void m_fnInterpolateRows(MeanValueCloneThreadParam& param);
  void m_fnInterpolateColumns(MeanValueCloneThreadParam& param);

  // The region's contours without their points of confidence 0, for the
  // approximate weights of the region being cloned.
  ContourTerms m_terms;
  // The membrane planes of the region being cloned (ProcessSummand).
  CloneBlock<float> m_planes[3];
  size_t m_nPlaneCapacity = 0;
  bool m_bRegionPlanes = false;  // a region's clone keeps them across its pieces
  bool m_bWorkersFailed = false;  // a worker's turn of the current piece failed
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
