// What the version-4 fill manager asks of the patch search that fills one
// region: the refinement's cancel, seed, algorithm, progress, tuning and
// timing operations and its two per-region steps (the reduction of the
// planes and maps to the working size, and the hierarchical inpainting of
// the region). The manager reaches the search only through this interface,
// so that the search is chosen when the manager is built or replaced later
// (SetRefinement of the manager).
//
// The engine's own search is MultiScaleFillRefinement, the version-4
// multi-scale refinement: the reduction is its pyramid, the inpainting its
// region entry (the way down, and with the flag the way back up).
#pragma once

#include <atomic>
#include <cstdint>

#include "photo/fill/FillInternalParameter.h"
#include "photo/fill/FillRegionExplorer.h"
#include "photo/fill/MultiScaleRefinement.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class FillRefinement {
 public:
  virtual ~FillRefinement() = default;

  // Cancel: CancelFillProcess may come from another thread while a step
  // runs; ResetCancelState clears it before a run.
  virtual void CancelFillProcess() = 0;
  virtual void ResetCancelState() = 0;
  virtual void SetFillSeed(int32_t seed) = 0;
  virtual void SetFillAlgorithm(int32_t algorithm) = 0;
  virtual void SetFillInternalParameter(const FillInternalParameter& parameter) = 0;
  virtual void SetThreadPool(PThreadPool* pool) = 0;
  // The region's share done, 0 ... 100; read from other threads.
  virtual void QueryProgress(int& percent) = 0;
  virtual void ResetProgress() = 0;
  // The three times of the last region, in milliseconds.
  virtual void GetExecutionTime(int* first, int* second, int* third) = 0;

  // Planes and maps in the padded layout (border `pad`): the full planes at
  // W x H with stride S, the region mask and the all-hole mask at the same
  // layout; the reduced planes and maps at lw x lh with stride ls.
  virtual void HierarchicalDownscaleToLow(uint8_t* const planes[3], int32_t W, int32_t H, int32_t S,
                                          uint8_t* regionMask, uint8_t* holeMask, uint8_t* const lowPlanes[3],
                                          int32_t lw, int32_t lh, int32_t ls, uint8_t* lowRegionMask,
                                          uint8_t* lowHoleMask, int32_t pad, int32_t interpolation, double scale,
                                          int32_t maxLevels) = 0;
  // Fills the region on the reduced planes; with `wayBackUp` also back on
  // the full planes.
  virtual void HierarchicalInpaintImage(uint8_t* const planes[3], int32_t W, int32_t H, int32_t S,
                                        uint8_t* regionMask, uint8_t* holeMask, uint8_t* const lowPlanes[3],
                                        int32_t lw, int32_t lh, int32_t ls, uint8_t* lowRegionMask,
                                        uint8_t* lowHoleMask, int32_t pad, double scale, FillRegion* region,
                                        bool wayBackUp) = 0;
};

class MultiScaleFillRefinement final : public FillRefinement {
 public:
  void CancelFillProcess() override { m_refinement.CancelFillProcess(); }
  void ResetCancelState() override { m_refinement.ResetCancelState(); }
  void SetFillSeed(int32_t seed) override { m_refinement.SetFillSeed(seed); }
  void SetFillAlgorithm(int32_t algorithm) override {
    m_refinement.SetFillAlgorithm(AmbrelFillAlgorithm(algorithm));
  }
  void SetFillInternalParameter(const FillInternalParameter& parameter) override {
    m_refinement.SetFillInternalParameter(parameter);
  }
  void SetThreadPool(PThreadPool* pool) override { m_refinement.SetThreadPool(pool); }
  void QueryProgress(int& percent) override { m_refinement.QueryProgress(percent); }
  void ResetProgress() override { m_refinement.ResetProgress(); }
  void GetExecutionTime(int* first, int* second, int* third) override {
    m_refinement.GetExecutionTime(first, second, third);
  }
  void HierarchicalDownscaleToLow(uint8_t* const planes[3], int32_t W, int32_t H, int32_t S, uint8_t* regionMask,
                                  uint8_t* holeMask, uint8_t* const lowPlanes[3], int32_t lw, int32_t lh, int32_t ls,
                                  uint8_t* lowRegionMask, uint8_t* lowHoleMask, int32_t pad, int32_t interpolation,
                                  double scale, int32_t maxLevels) override {
    m_refinement.HierarchicalDownscaleToLow(planes, W, H, S, regionMask, holeMask, lowPlanes, lw, lh, ls,
                                            lowRegionMask, lowHoleMask, pad, interpolation, scale, maxLevels);
  }
  void HierarchicalInpaintImage(uint8_t* const planes[3], int32_t W, int32_t H, int32_t S, uint8_t* regionMask,
                                uint8_t* holeMask, uint8_t* const lowPlanes[3], int32_t lw, int32_t lh, int32_t ls,
                                uint8_t* lowRegionMask, uint8_t* lowHoleMask, int32_t pad, double scale,
                                FillRegion* region, bool wayBackUp) override {
    uint8_t* image[3] = {planes[0], planes[1], planes[2]};
    uint8_t* low[3] = {lowPlanes[0], lowPlanes[1], lowPlanes[2]};
    m_refinement.HierarchicalInpaintImage(image, W, H, S, regionMask, holeMask, low, lw, lh, ls, lowRegionMask,
                                          lowHoleMask, pad, scale, region, wayBackUp);
  }
  MultiScaleRefinement& Refinement() { return m_refinement; }

 private:
  MultiScaleRefinement m_refinement;
};

// The manager's hold on its search: the engine's MultiScaleFillRefinement unless
// another one was set (not owned).
class FillRefinementPort {
 public:
  FillRefinement& Get() { return m_pOther ? *m_pOther : m_own; }
  void Set(FillRefinement* other) { m_pOther = other; }
  // The operations the shared manager code calls by these names.
  void QueryProgress(int& percent) { Get().QueryProgress(percent); }
  void ResetProgress() { Get().ResetProgress(); }
  void SetFillInternalParameter(const FillInternalParameter& parameter) { Get().SetFillInternalParameter(parameter); }

 private:
  MultiScaleFillRefinement m_own;
  FillRefinement* m_pOther = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
