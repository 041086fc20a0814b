// The edge step of the single-image HDR effect on planar HSL (lightness and
// saturation 0..100, rows `stride` floats apart). The lightness is split
// into a base (the edge-preserving filter) and its detail; the base may be
// compressed at both ends of the range (top H units onto 0.9 H ending at
// 100 - H / 10, bottom S units onto 0.9 S starting at S / 10), the detail is
// amplified by k (e - 1) + 1 with k = clamp((t - 50) 2 beta / 50 + 1, 0.15,
// 1.15) on the compressed base t, and the result is clamped to 0..100.
// Where the lightness drops the saturation follows: s' = s L' / (L + 1).
//
// The kernel runs on the processor's workers (one record and one shell a
// suggested thread), each taking a band of rows; it reads the base and the
// input only at the pixel it writes, so input and output may be one plane.
// One caller at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "photo/hdr/single/EdgePreservingFilter.h"
#include "photo/include/IHdr.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class FrequencyBasedProcessor {
 public:
  struct ThreadParam {
    int32_t index = 0;
    FrequencyBasedProcessor* owner = nullptr;
    const float* lightness = nullptr;
    const float* saturation = nullptr;
    float* lightnessOut = nullptr;
    float* saturationOut = nullptr;
  };

  enum Stage : int32_t { kStageNone = 0, kStageKernel = 1 };

  // Makes the filter and the workers (where the engine sets them up lazily,
  // the first SetThreadPool does: HdrWorkers.h); std::bad_alloc when they
  // cannot be had.
  explicit FrequencyBasedProcessor(uint64_t context = 0);
  virtual ~FrequencyBasedProcessor();
  FrequencyBasedProcessor(const FrequencyBasedProcessor&) = delete;
  FrequencyBasedProcessor& operator=(const FrequencyBasedProcessor&) = delete;

  // The filter's switch, radius and epsilon; strength, both ranges and the
  // balance / 100. They take effect at the next run.
  void SetInternalParameter(HDRInternalParameter parameter);
  // The whole picture's size, which fixes the filter's radius.
  void SetSourceInfo(int32_t width, int32_t height);
  // Not owned; handed to the filter and to every shell.
  void SetThreadPool(PThreadPool* pool);
  void InitializeThread();

  // Twice the filter's radius: for the picture of the last SetSourceInfo,
  // or for one of width x height (nothing stored).
  void QueryNecessaryPaddingSize(int32_t& size) const;
  void QueryNecessaryPaddingSize(int32_t& size, int32_t width, int32_t height) const;

  // The edge step of one tile: nothing when a plane is null. saturationOut
  // may be saturation and lightnessOut lightness (the base then goes to a
  // plane of its own); height x stride floats of hue are copied to hueOut
  // unless they are one plane. std::bad_alloc when memory cannot be had.
  void ProcessHSL(int32_t width, int32_t height, int32_t stride, const float* lightness, const float* saturation,
                  const float* hue, float* lightnessOut, float* saturationOut, float* hueOut);
  // The filter and the kernel on the workers with the sizes of the last
  // ProcessHSL, no hue; nothing when a plane is null.
  void ProcessLuminanceAndSaturation(const float* lightness, float* lightnessOut, const float* saturation,
                                     float* saturationOut);
  // The kernel for rows firstRow .. endRow - 1 on this thread, against the
  // base of the run in progress; nothing outside a run or when a plane is
  // null.
  void ProcessLuminanceAndSaturation(const float* lightness, float* lightnessOut, const float* saturation,
                                     float* saturationOut, int32_t firstRow, int32_t endRow) const;
  // Chroma of a lightness / chroma-pair space following the lightness:
  // both scaled by max(L' / (L + 1), 1), clamped to -128..127.
  void ProcessAB(const float* lightness, const float* a, const float* b, const float* lightnessOut, float* aOut,
                 float* bOut) const;
  // The base compression curve in general form.
  static float RangeCompression(float value, float inHigh, float inLow, float outHigh, float outLow, float highStart,
                                float lowStart);
  // Where the detail of `result` exceeds that of `source` (8-neighbour
  // Laplacians P and A): clamp(P / A - 1, 0, 1) x min(1, (A / 24)^2), 0 on
  // the outer border and where A is 0.
  void DetectGradientReverse(const float* source, const float* result, float* map) const;

  // The workers' function on a ThreadParam. Answers null.
  static void* MultiCore(void* param);

  // The kernel four pixels at a time when both ranges are 0 (with a scalar
  // tail), or one at a time only; the same results.
  void SetVectorKernels(bool on) { vectorKernels = on; }

  EdgePreservingFilter& Filter() { return edgeFilter; }
  int32_t GetThreadCount() const { return threadCount; }
  // The pool last handed down, and the one worker k's shell runs on.
  PThreadPool* GetThreadPool() const { return threadPool; }
  PThreadPool* GetShellPool(int32_t k) const { return threadShells[k].m_pThreadPool; }
  const float* GetBasePlane() const { return basePlane; }

 private:
  void SetSize(int32_t width, int32_t height, int32_t stride);
  // The base of `lightness` into a plane chosen as ProcessHSL does, then
  // the kernel on the workers; the base is forgotten afterwards.
  void Run(const float* lightness, const float* saturation, float* lightnessOut, float* saturationOut);
  void RunShare(const ThreadParam& param) const;

  uint64_t ownerContext;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;  // in floats
  const float* basePlane = nullptr;
  float edgeStrength = 1.0f;
  int32_t highlightRange = 0;
  int32_t shadowRange = 0;
  float edgeBalance = 0.0f;
  EdgePreservingFilter edgeFilter;
  // The filter writes nothing when it is switched off; the base is then a
  // copy of the input.
  int32_t filterSwitch = 1;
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
