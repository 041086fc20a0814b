// The fill's mean-value pre-fill: each masked region gets the source plus a
// membrane interpolated from the target - source differences on the ring of
// known pixels around it. This class holds the fill's maps and workers and
// turns a mask into labels, ring contours, sampling levels and one
// processing rectangle per region.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/VxRect.h"
#include "engutil/GuidedBlending/CloneShared.h"
#include "photo/fill/FillRegionExplorer.h"
#include "photo/frame/EngineSettings.h"
#include "photo/frame/ThreadTool.h"
#include "photo/include/IClone.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class MeanValueFill {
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

  void SetImageSize(int32_t width, int32_t height);
  void SetThreadPool(PThreadPool* pool);
  // Also the explorer's; another thread may call it at any time.
  void SetCancelState(bool state);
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
  float borderMaskRatio = 0.0f;
  int32_t imageWidth = 0;
  int32_t imageHeight = 0;
  int16_t originX = 0;
  int16_t originY = 0;
  RECT window{0, 0, 0, 0};  // area coordinates, right and bottom exclusive
  ::CloneInternalParameter internalParameter{};
  FillRegionExplorer explorer;
  std::vector<FillRegion> regions;  // label order
  // alignedWidth x alignedHeight, rows alignedWidth bytes apart, from the
  // engine's pooled allocator.
  uint8_t* labelMap = nullptr;      // region label; 0 known
  uint8_t* levelMap = nullptr;      // level code; 0 known, 255 - L: log2 of the sampling stride
  uint8_t* levelMapCopy = nullptr;  // the codes as built
  int32_t step = 1;                 // the coarsest sampling stride
  std::vector<RECT> regionRects;    // per region, right and bottom exclusive
  bool maskChanged = true;
  std::atomic<bool> cancelState{false};
  int32_t phase = 0;  // 1 sampling, 2 horizontal, 3 vertical
  int32_t threadCount = 0;
  std::unique_ptr<ThreadParameter[]> threadParameters;
  std::unique_ptr<PThreadControlShell[]> workerShells;
  PThreadPool* threadPool = nullptr;  // not owned

 private:
  void FreeMaps();
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
