// The focus weight maps: 0 inside an inner limit, rising linearly to 1 at
// an outer limit and 1 beyond, by the elliptic distance from a centre
// (circle) or the distance from a straight line through it (linear). One
// 16-bit weight a pixel, 4096 standing for 1.0, computed for one window of
// the full picture, in bands of rows over the workers. The manager keeps no
// picture between calls.
#pragma once

#include <cstdint>
#include <memory>

#include "engutil/image/QvImage.h"
#include "photo/include/IBlur.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class FocusEffectManager {
 public:
  enum ThreadStage : int32_t { STAGE_IDLE = 0, STAGE_CIRCLE = 1, STAGE_LINEAR = 2 };

  // One band's arguments, the limits and the centre or line already scaled
  // to the full picture.
  struct FocusThreadParam {
    FocusEffectManager* manager = nullptr;
    uint8_t* data = nullptr;  // the window's first sample
    int32_t stride = 0;       // bytes
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t firstRow = 0, endRow = 0;
    float inner = 0.0f, outer = 0.0f;
    float centreX = 0.0f, centreY = 0.0f;
    float verticalDivisor = 1.0f;
    float xFactor = 0.0f, yFactor = 0.0f, offset = 0.0f, inverseNorm = 0.0f;
  };

  FocusEffectManager();
  ~FocusEffectManager();
  FocusEffectManager(const FocusEffectManager&) = delete;
  FocusEffectManager& operator=(const FocusEffectManager&) = delete;

  // The pool of the band workers; the manager does not own it.
  void SetThreadPool(PThreadPool* pool);
  // E_FAIL, writing nothing, for a window that breaks the rules, a
  // reference size of 0 or less, broken limits or a value that is not finite.
  HRESULT GetCircleFocusWeightImage(FocusWeightImage image, int32_t referenceWidth, int32_t referenceHeight,
                                    const CircleFocusParameter& parameter);
  HRESULT GetLinearFocusWeightImage(FocusWeightImage image, int32_t referenceWidth, int32_t referenceHeight,
                                    const LinearFocusParameter& parameter);
  // Nothing is held; S_OK.
  HRESULT ReleaseBuffer() { return S_OK; }

  // One band of rows [firstRow, endRow) of the window.
  static void ComputeCircleWeights(uint8_t* data, int stride, const engutil::QvRect& window, int firstRow, int endRow,
                                   float centreX, float centreY, float inner, float outer, float verticalDivisor);
  static void ComputeLinearWeights(uint8_t* data, int stride, const engutil::QvRect& window, int firstRow, int endRow,
                                   float xFactor, float yFactor, float offset, float inverseNorm, float inner,
                                   float outer);
  void MultiThreadComputeCircleWeights(FocusWeightImage& image, float centreX, float centreY, float inner,
                                       float outer, float verticalDivisor);
  void MultiThreadComputeLinearWeights(FocusWeightImage& image, float xFactor, float yFactor, float offset,
                                       float inverseNorm, float inner, float outer);

  static void* FocusEffectManagerMultiCore(void* record);
  int32_t GetThreadCount(int32_t n, int32_t per) const;
  void DoMultiThreadProcess(ThreadStage stage, int32_t count);
  // Bands of the last multi-threaded call (1: the caller alone).
  int32_t GetLastThreadsUsed() const { return m_nLastThreadsUsed; }

  // A debug dump (8-bit, each weight shifted right by 8); no operation calls it.
  static void SaveFocusWeightImage(const FocusWeightImage& image, const char* format, ...)
      __attribute__((format(printf, 2, 3)));

 private:
  template <typename Fill, typename Band>
  void RunBands(FocusWeightImage& image, ThreadStage stage, Fill&& fill, Band&& band);
  void RunBand(const FocusThreadParam& p);

  ThreadStage m_eThreadStage = STAGE_IDLE;
  int32_t m_nThreadCount = 0;
  std::unique_ptr<FocusThreadParam[]> m_pThreadParam;
  std::unique_ptr<PThreadControlShell[]> m_pThreadShell;
  PThreadPool* m_pThreadPool = nullptr;
  int32_t m_nLastThreadsUsed = 0;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
