// What the version-4 fill manager asks of the patch search that fills one
// region: the refinement's cancel, seed, algorithm, progress, tuning and
// timing operations and its two per-region steps (the reduction of the
// planes and maps to the working size, and the hierarchical inpainting of
// the region). The manager reaches the search only through this interface,
// so that the search is chosen when the manager is built or replaced later
// (SetRefinement of the manager).
//
// PreFillRefinement is the engine's search as long as no patch search is
// part of it: the reduction resamples the planes and maps (bilinear) and
// the inpainting leaves the region as the mean-value pre-fill made it.
#pragma once

#include <atomic>
#include <cstdint>

#include "photo/fill/FillInternalParameter.h"
#include "photo/fill/FillRegionExplorer.h"
#include "photo/frame/EngineSettings.h"
#include "photo/frame/ThreadTool.h"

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

class PreFillRefinement final : public FillRefinement {
 public:
  void CancelFillProcess() override { m_bCancel = true; }
  void ResetCancelState() override { m_bCancel = false; }
  void SetFillSeed(int32_t) override {}
  void SetFillAlgorithm(int32_t) override {}
  void SetFillInternalParameter(const FillInternalParameter&) override {}
  void SetThreadPool(PThreadPool*) override {}
  void QueryProgress(int& percent) override { percent = m_nProgress.load(); }
  void ResetProgress() override { m_nProgress = 0; }
  void GetExecutionTime(int* first, int* second, int* third) override;
  void HierarchicalDownscaleToLow(uint8_t* const planes[3], int32_t W, int32_t H, int32_t S, uint8_t* regionMask,
                                  uint8_t* holeMask, uint8_t* const lowPlanes[3], int32_t lw, int32_t lh, int32_t ls,
                                  uint8_t* lowRegionMask, uint8_t* lowHoleMask, int32_t pad, int32_t interpolation,
                                  double scale, int32_t maxLevels) override;
  void HierarchicalInpaintImage(uint8_t* const planes[3], int32_t W, int32_t H, int32_t S, uint8_t* regionMask,
                                uint8_t* holeMask, uint8_t* const lowPlanes[3], int32_t lw, int32_t lh, int32_t ls,
                                uint8_t* lowRegionMask, uint8_t* lowHoleMask, int32_t pad, double scale,
                                FillRegion* region, bool wayBackUp) override;

 private:
  std::atomic<bool> m_bCancel{false};
  std::atomic<int> m_nProgress{0};
};

// The manager's hold on its search: the engine's PreFillRefinement unless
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
  PreFillRefinement m_own;
  FillRefinement* m_pOther = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
