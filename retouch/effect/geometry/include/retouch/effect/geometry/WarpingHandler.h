// The warping handler of one image buffer: it renders a warp's protected
// mask as the mask preparation asks it, and resamples a picture through the
// displacement field the generate-warp task left in the warp info data.
#pragma once

#include <atomic>
#include <map>
#include <memory>

#include "retouch/effect/geometry/WarpData.h"
#include "imaging/exec/ROIBufferThreadProc.h"
#include "definitions/BufferDescriptors.h"
#include "platform/VxResult.h"

class CBaseMaskSettingArray;
class CWarpingContainer;
class CWarpingHandler;

// What the application's stripe workers carry: the whole source, since a
// displaced pixel may be fetched from outside its stripe.
struct ApplyWarpParam {
  int nSrcWidth = 0;
  int nSrcHeight = 0;
  const CWarpInfoData* pWarpInfoData = nullptr;
  const PIXEL* pSourceBuf = nullptr;
};

// Column stripes of the application, one pixel at a time in double
// precision; the source rectangle is the block, the destination its place.
class Accelerator_ApplyWarp
    : public vxretouch::ROIBufferAccelerator<Accelerator_ApplyWarp, CWarpingHandler, PIXEL, PIXEL> {
 public:
  using Base = vxretouch::ROIBufferAccelerator<Accelerator_ApplyWarp, CWarpingHandler, PIXEL, PIXEL>;
  using Base::Base;
  HRESULT m_fnProcess(const PIXEL* pSrc, PIXEL* pDst) override;
};

// The same stripes two pixels at a time in single precision (SSE4.1).
class Accelerator_ApplyWarp_SSE4_V2
    : public vxretouch::ROIBufferAccelerator<Accelerator_ApplyWarp_SSE4_V2, CWarpingHandler, PIXEL, PIXEL> {
 public:
  using Base = vxretouch::ROIBufferAccelerator<Accelerator_ApplyWarp_SSE4_V2, CWarpingHandler, PIXEL, PIXEL>;
  using Base::Base;
  HRESULT m_fnProcess(const PIXEL* pSrc, PIXEL* pDst) override;
};

// One per image buffer and scale ratio, on the picture's shared container.
// Generation keeps the warp info data's fields and applied list in step with
// the container, regenerating only what changed since the last run.
class CWarpingHandler {
 public:
  CWarpingHandler(std::shared_ptr<CWarpingContainer> ptrWarpingContainer, float fRatio);
  virtual ~CWarpingHandler();
  CWarpingHandler(const CWarpingHandler&) = delete;
  CWarpingHandler& operator=(const CWarpingHandler&) = delete;

  // The effects' results are ORed and generation goes on after a failure;
  // an entry with no effect stops it with E_INVALIDARG. A set pCancel (the
  // render's, owned by the caller) stops it too: the info is then reset, so
  // that the next run generates from zero, and the answer is E_FAIL.
  HRESULT GenerateWarpVector(const tagPixelBuffer& pixelBuffer, CWarpInfoData* pWarpInfoData,
                             const CWarpGenerateSetting* pWarpGenerateSetting,
                             const std::atomic<bool>* pCancel = nullptr);
  // Brings the info into the state the list continues: kept applied
  // entries stay, the rest is rolled back or regenerated from zero.
  static HRESULT m_fnUpdateWarpData(unsigned int nKept, CWarpInfoData* pWarpInfoData, WarpDataList& list);

  bool IsMaskNeedUpdate(const CWarpGenerateSetting* pWarpGenerateSetting, const WarpDataList& applied) const;
  // Replaces the effect generating one kind of entry; null removes it.
  void SetWarpingEffect(int nEffectID, std::unique_ptr<CWarpingEffect> pEffect);
  bool IsNoEffect(const CWarpGenerateSetting* pWarpGenerateSetting) const;

  // Renders the protected mask into the 16-bit mask and may replace the
  // kept entry; S_FALSE when there is nothing to protect.
  virtual HRESULT GetProtectedMask(tagBufferData& mask, std::shared_ptr<CBaseWarpData>& warpData,
                                   const tagPixelBuffer& input, const CBaseMaskSettingArray* pTask,
                                   int nLeft, int nTop, bool bFlag);
  virtual bool IsWarpMaskNeedUpdate(const CBaseMaskSettingArray* pTask,
                                    std::shared_ptr<CBaseWarpData> warpData);

  // Destination pixel (c, r) is resampled around source pixel (left + c,
  // top + r) of the region; a block that does not lie inside the source is
  // refused with E_INVALIDARG. Stripes or the whole block, plain or SSE4.1,
  // by the process switches.
  HRESULT ApplyWarp(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                    const CWarpInfoData* pWarpInfoData, const tagVxRECT& rectROI) const;
  // The whole block on this thread: one pixel at a time, or in pairs.
  HRESULT m_fnApplyWarp(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                        const CWarpInfoData* pWarpInfoData, const tagVxRECT& rectROI) const;
  HRESULT m_fnApplyWarp_SSE4_V2(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                const CWarpInfoData* pWarpInfoData, const tagVxRECT& rectROI) const;
  // One stripe: source position (x, y) of rectSrc goes to the destination
  // pixel at the same offset from rectDst's corner.
  HRESULT ApplyWarp_Acceleator_ROIProc(const PIXEL* pSrc, PIXEL* pDst, int nSrcWidth, int nSrcHeight,
                                       const CWarpInfoData* pWarpInfoData, const PIXEL* pSourceBuf,
                                       const tagVxRECT& rectSrc, const tagVxRECT& rectDst, int nSrcStride,
                                       int nDstStride, int nSrcStep, int nDstStep) const;
  HRESULT ApplyWarp_SSE4_V2_Acceleator_ROIProc(const PIXEL* pSrc, PIXEL* pDst, int nSrcWidth, int nSrcHeight,
                                               const CWarpInfoData* pWarpInfoData, const PIXEL* pSourceBuf,
                                               const tagVxRECT& rectSrc, const tagVxRECT& rectDst,
                                               int nSrcStride, int nDstStride, int nSrcStep, int nDstStep) const;

  // The displacement at field position (x, y) of a field covering rect,
  // bilinear over the neighbours the rectangle has.
  static HRESULT m_fnBilinear_WarpVector(double x, double y, const WarpVector* pWarpVector, int nStride,
                                         const tagVxRECT& rect, double& dx, double& dy);
  // Two positions of one row, dxy = (x1, y1, x2, y2), in single precision;
  // 1 (positions untouched) when both displacements are zero, otherwise the
  // displacements replace the positions.
  static HRESULT m_fnBilinear_WarpVector_SSE4_2pix(const WarpVector* pWarpVector, int nStride,
                                                   const tagVxRECT& rect, float* dxy);

 private:
  std::map<int, std::unique_ptr<CWarpingEffect>> m_mapWarpingEffect;
  std::shared_ptr<CWarpingContainer> m_ptrWarpingContainer;
  float m_fRatio;
};
