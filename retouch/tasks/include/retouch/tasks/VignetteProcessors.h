// The processors of the vignette family: the internal task that draws the
// image's vignette shape once per render, the per-block vignette, and the
// post-crop vignette that the pipeline's tail applies to output buffers.
// None owns its effect object.
#pragma once

#include <memory>

#include "retouch/effect/vignette/Vignette.h"
#include "retouch/effect/vignette/VignetteMaskData.h"
#include "retouch/tasks/ProcessorKinds.h"

class CVignetteProcessorBase : public CGlobalEffectTaskProcessor {
 public:
  HRESULT Init(void* pEffect) override {
    m_pProcessor = static_cast<CVignette*>(pEffect);
    return S_OK;
  }
  int IsSupportInPlace() override { return m_pProcessor ? m_pProcessor->m_bSupportInPlace : 0; }
  // Amount 0 or any value out of range: nothing to do.
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) override {
    return pA && pB && pA->IsEqual(pB) ? 1 : 0;
  }
  COLOR_SPACE GetInputColorSpace() override { return ProPhotoSwitch(); }
  using CBaseTaskProcessor::GenerateEffectData;

  CVignette* m_pProcessor = nullptr;
};

// FUNCTION_INTERNAL_VIGNETTE_MASK: draws the shape for the whole image into
// the linked record, again only when the size or a shape value changed.
class CInternalVignetteMask : public CVignetteProcessorBase {
 public:
  HRESULT LinkOutputData(void* pData) override {
    m_pLinkOutputData = static_cast<VignetteMaskData*>(pData);
    return S_OK;
  }
  HRESULT UnlinkOutputData() override {
    m_pLinkOutputData = nullptr;
    return S_OK;
  }
  int IsSupportInPlace() override { return 1; }
  COLOR_SPACE GetInputColorSpace() override { return m_eInputColorSpace; }
  using CBaseTaskProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData) override;

  VignetteMaskData* m_pLinkOutputData = nullptr;
};

// FUNCTION_SET_VIGNETTE: the block's part of the drawn shape through the
// midpoint curve, blended into the block.
class CSetVignette : public CVignetteProcessorBase {
 public:
  HRESULT LinkInputData(void* pData) override {
    m_pLinkInputData = static_cast<VignetteMaskData*>(pData);
    return S_OK;
  }
  HRESULT UnlinkInputData() override {
    m_pLinkInputData = nullptr;
    return S_OK;
  }
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth,
                             int nHeight) override;
  using CBaseTaskProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;

  VignetteMaskData* m_pLinkInputData = nullptr;
};

// The post-crop vignette's masks for one block: the region's weights and
// the crop frame's drawn shape, both of them array memory that
// m_fnRelaseTaskData frees (the destructor frees nothing).
struct VignetteTaskData : BaseTaskData {
  tagPixelBuffer vignetteMask;     // one-channel 16-bit weights of the region
  tagBufferData vignetteGDIMask;   // 8-bit shape of the crop frame
  tagVxRECT rectROI{};             // the region in the frame
};

// FUNCTION_SET_POST_VIGNETTE: every call draws the crop frame's shape, cuts
// the setting's region out of it and applies it to the buffers, which hold
// exactly that region. The block slots do the same in two steps for a
// caller that runs the task per block (the render's dispatch does not).
class CPostVignetteProcessor : public CVignetteProcessorBase {
 public:
  using CBaseTaskProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
  HRESULT m_fnRelaseTaskData(BaseTaskData* pTaskData) override;

  HRESULT ProcessPixelBuffer(const tagPixelBuffer& pixelBufferIn, const CBaseTaskInfo* pTaskInfo,
                             tagPixelBuffer& pixelBufferOut);
  HRESULT ProcessBufferData(const tagBufferData& bufferDataIn, const CBaseTaskInfo* pTaskInfo,
                            tagBufferData& bufferDataOut);
  HRESULT ProcessPixelBufferChunk(const tagBufferDataChunk& pixelBufferChunkIn, const CBaseTaskInfo* pTaskInfo,
                                  tagBufferDataChunk& pixelBufferChunkOut);
  HRESULT ProcessBufferDataChunk(const tagBufferDataChunk& bufferDataChunkIn, const CBaseTaskInfo* pTaskInfo,
                                 tagBufferDataChunk& bufferDataChunkOut);

 protected:
  enum Entry { kPixelBuffer, kBufferData, kPixelChunk, kByteChunk };
  struct Buffers {
    const void* pIn;
    void* pOut;
  };
  virtual CVignetteData* MakeData() const = 0;
  virtual HRESULT Apply(Entry eEntry, Buffers buffers, const tagPixelBuffer& vignetteMask,
                        const CVignetteSetting& setting, const CVignetteData& data) const = 0;
  HRESULT Run(Entry eEntry, Buffers buffers, const CBaseTaskInfo* pTaskInfo);
  // The frame's shape drawn into gdi and the region cut out of it into mask,
  // whose pixels it allocates (array new) for the caller to free, also after
  // a failure; pData receives the effect data made for the cut.
  // bGoOnAfterFailedData: a failed generation of the data does not stop the
  // cut; the result is then both results ORed.
  HRESULT m_fnMakeMasks(const CVignetteSetting& setting, tagBufferData& gdi, tagPixelBuffer& mask,
                        bool bGoOnAfterFailedData, std::unique_ptr<CVignetteData>& pData);
};

class CSetPostVignette : public CPostVignetteProcessor {
 protected:
  CVignetteData* MakeData() const override;
  HRESULT Apply(Entry eEntry, Buffers buffers, const tagPixelBuffer& vignetteMask, const CVignetteSetting& setting,
                const CVignetteData& data) const override;
};

class CSetPostVignette6 : public CPostVignetteProcessor {
 protected:
  CVignetteData* MakeData() const override;
  HRESULT Apply(Entry eEntry, Buffers buffers, const tagPixelBuffer& vignetteMask, const CVignetteSetting& setting,
                const CVignetteData& data) const override;
};

class CBaseCropSetting;

// Where the tail's post-crop vignette lies: with crop and rotation, the crop
// frame and the render region turned into it (a region of width or height 0
// is the whole frame); without, the rendered image and the source
// rectangle. E_INVALIDARG when the region leaves the frame.
HRESULT PlacePostVignette(const tagROI& roi, const tagVxRECT& rectSource, const CBaseCropSetting* pCrop,
                          int nImageWidth, int nImageHeight, CVignetteSetting& setting);
