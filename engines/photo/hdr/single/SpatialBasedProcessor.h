// The glow step of the single-image HDR effect on planar HSL: the block
// adjuster remaps the lightness of a tile, then the saturation follows the
// change, scaled by 1 + 0.6 (r - 1) with r = min(L' / (L + 1), 1.2) and
// capped at 100. The saturation pass runs on the processor's workers (one
// record and one shell a suggested thread), each taking a band of rows.
// One caller at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "photo/hdr/single/BlockBasedAdjuster.h"
#include "photo/include/IHdr.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class SpatialBasedProcessor {
 public:
  struct ThreadParam {
    int32_t index = 0;
    SpatialBasedProcessor* owner = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;  // in floats
    const float* lightness = nullptr;
    const float* saturation = nullptr;
    const float* lightnessOut = nullptr;
    float* saturationOut = nullptr;
  };

  enum Stage : int32_t { kStageNone = 0, kStageSaturation = 1 };

  // Makes the adjuster and the workers (where the engine sets them up lazily,
  // the first SetThreadPool does: HdrWorkers.h); std::bad_alloc when they
  // cannot be had.
  explicit SpatialBasedProcessor(uint64_t context = 0);
  virtual ~SpatialBasedProcessor();
  SpatialBasedProcessor(const SpatialBasedProcessor&) = delete;
  SpatialBasedProcessor& operator=(const SpatialBasedProcessor&) = delete;

  void SetInternalParameter(HDRInternalParameter parameter);
  // Not owned; handed to the adjuster and to every shell.
  void SetThreadPool(PThreadPool* pool);
  void InitializeThread();

  // The whole-picture analysis (BlockBasedAdjuster::SetSource).
  void SetSourceL(int32_t width, int32_t height, int32_t stride, const float* lightness, int32_t sourceWidth,
                  int32_t sourceHeight);
  // The glow step of the tile at (originX, originY): the lightness remapped
  // into lightnessOut, the saturation pass into saturationOut (which may be
  // saturation), and height x stride floats of hue copied to hueOut unless
  // they are one plane. Answers 0.
  int32_t ProcessHSL(int32_t width, int32_t height, int32_t stride, const float* lightness, const float* saturation,
                     const float* hue, float* lightnessOut, float* saturationOut, float* hueOut, int32_t originX,
                     int32_t originY);
  // The saturation pass alone, on the workers.
  void ProcessSInHSL(int32_t width, int32_t height, int32_t stride, const float* lightness, const float* saturation,
                     const float* lightnessOut, float* saturationOut);
  // The saturation formula for rows firstRow .. endRow - 1 on this thread;
  // nothing when a plane is null or firstRow >= endRow.
  void ProcessSInHSL(int32_t width, int32_t stride, const float* lightness, const float* saturation,
                     const float* lightnessOut, float* saturationOut, int32_t firstRow, int32_t endRow) const;

  // The workers' function on a ThreadParam. Answers null.
  static void* MultiCore(void* param);

  // The saturation pass four pixels at a time (with a scalar tail), or one
  // at a time only; the same results.
  void SetVectorKernels(bool on) { vectorKernels = on; }

  BlockBasedAdjuster& Adjuster() { return adjuster; }
  int32_t GetThreadCount() const { return threadCount; }
  // The pool last handed down, and the one worker k's shell runs on.
  PThreadPool* GetThreadPool() const { return threadPool; }
  PThreadPool* GetShellPool(int32_t k) const { return threadShells[k].m_pThreadPool; }
  int32_t GetStage() const { return stage; }

 private:
  void RunShare(const ThreadParam& param) const;

  uint64_t ownerContext;
  BlockBasedAdjuster adjuster;
  Stage stage = kStageNone;
  int32_t threadCount = 0;
  std::unique_ptr<ThreadParam[]> threadParams;
  // Destroyed before the records, the last shell first.
  std::unique_ptr<PThreadControlShell[]> threadShells;
  PThreadPool* threadPool = nullptr;
  bool vectorKernels = true;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
