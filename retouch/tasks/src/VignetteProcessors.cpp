/*
 * Shades images with a drawn vignette, along two routes. In the first, CInternalVignetteMask draws
 * the shape into a record that outlives the render, and CSetVignette cuts each block's weights
 * from it; the drawing must come first, since the second task only reads the record. In the
 * second, CPostVignetteProcessor draws, cuts and frees its own masks, either within one Run call
 * or split over prepare, process and release. Its two subclasses supply only the effect data and
 * the final apply call. PlacePostVignette works out the crop frame and region that the second
 * route takes from its setting.
 */
#include "retouch/tasks/VignetteProcessors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/effect/base/BaseCropSetting.h"

namespace {

// Rounds up to the next multiple of 4 by adding 3 and clearing the two low bits: 5 becomes 8,
// while 8 gives 11 and falls back to 8.
int RoundUp4(int n) { return (n + 3) & ~3; }

// A cleared one-channel 16-bit weight mask of w x h.
bool MakeWeightMask(int w, int h, std::vector<unsigned short>& values, tagPixelBuffer& mask) {
  // The stride counts elements, not bytes, because the buffer holds 16-bit values: a width of 5
  // gives rows of 8 values.
  mask.nWidth = w, mask.nHeight = h, mask.nStride = RoundUp4(w);
  mask.nChannelNumber = 1, mask.nColorDepth = 8, mask.nChannelBoundary = 255;
  try {
    // The vector owns the pixels and the mask only points into them, so values must outlive mask
    // and must not be resized while the mask is in use. A height of zero or less gives an empty
    // vector.
    values.assign(static_cast<size_t>(mask.nStride) * static_cast<size_t>(h > 0 ? h : 0), 0);
  } catch (const std::bad_alloc&) {
    // The caller turns this into E_OUTOFMEMORY, so the exception does not leave the processor.
    return false;
  }
  mask.pBuffer = values.data();
  return true;
}

// Fills in the description only. The caller allocates nStride * h bytes and sets pBuffer, so the
// stride set here also decides the size of the allocation.
void DescribeGDIMask(int w, int h, tagBufferData& mask) {
  mask.nWidth = w, mask.nHeight = h, mask.nStride = RoundUp4(w);
  mask.nColorDepth = 8, mask.nChannelBoundary = 255;
  mask.ePixelFormat = PIXEL_GRAY8, mask.eColorSpace = MASK_SPACE;
}

}  // namespace

// Returns 1 when the task can be left out. The null test comes first, so HasNoEffect is called
// only on a real setting.
int CVignetteProcessorBase::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  const CVignetteSetting* pSetting = SettingOf<CVignetteSetting>(pTaskInfo);
  // A task of another class is not read as this setting: dropped, not run.
  return !pSetting || pSetting->HasNoEffect() ? 1 : 0;
}

// Draws the shape into the linked record and makes no task data of its own. The record is reused
// from call to call, so the work is skipped while mask size and shape stay the same.
HRESULT CInternalVignetteMask::m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                               const tagPixelBuffer&, BaseTaskData**) {
  DebugMsg("INTERFACE: %s%s", "CInternalVignetteMask::m_fnPrepareTask", "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(m_pLinkOutputData);
  _ChkPtrRtn_(pTaskInfo);
  const CVignetteSetting* pVignetteSetting = SettingOf<CVignetteSetting>(pTaskInfo);
  // A task of another class would be read as fields it does not have.
  if (!pVignetteSetting) return E_INVALIDARG;
  VignetteMaskData* pVignetteMaskData = m_pLinkOutputData;
  const ImageSourceInfo& source = prepare.imageSourceInfo;
  // The image size is refreshed on each call, even when the drawing below is skipped, because
  // CSetVignette::m_fnProcessTask hands it to GetVignetteMask together with the shape.
  pVignetteMaskData->nImgWidth = source.bUseChunk ? source.bufferDataChunk.nWidth : source.bufferData.nWidth;
  pVignetteMaskData->nImgHeight = source.bUseChunk ? source.bufferDataChunk.nHeight : source.bufferData.nHeight;
  int nGDIWidth = 0, nGDIHeight = 0;
  HRESULT hr = m_pProcessor->GetMaskSize(pVignetteMaskData->nImgWidth, pVignetteMaskData->nImgHeight, nGDIWidth,
                                         nGDIHeight);
  if (hr < 0) {
    DebugMsg("[Assert] m_pProcessor->GetMaskSize(pVignetteMaskData->nImgWidth, pVignetteMaskData->nImgHeight, "
             "nGDIWidth, nGDIHeight) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  tagBufferData& mask = pVignetteMaskData->vignetteGDIMask;
  // The null test matters after a failed allocation: the new width and height are already stored
  // by then, so the size comparison alone would take the missing buffer for a usable one.
  const bool bResized = mask.nWidth != nGDIWidth || mask.nHeight != nGDIHeight || !mask.pBuffer;
  if (bResized) {
    pVignetteMaskData->pixels.reset();
    // mask.pBuffer only borrows the memory that pixels owns. It is cleared along with the reset so
    // that no early return leaves it pointing at freed bytes.
    mask.pBuffer = nullptr;
    pVignetteMaskData->bDrawn = false;
    DescribeGDIMask(nGDIWidth, nGDIHeight, mask);
    pVignetteMaskData->pixels.reset(new (std::nothrow)
                                        BYTE[static_cast<size_t>(mask.nStride) * static_cast<size_t>(nGDIHeight)]);
    mask.pBuffer = pVignetteMaskData->pixels.get();
    _ChkPtrRtnNoMemory_(pVignetteMaskData->vignetteGDIMask.pBuffer);
  }
  // A draw that failed leaves the record to be drawn again, whatever the
  // values it failed for.
  if (bResized || !pVignetteMaskData->bDrawn || !pVignetteSetting->SameShape(pVignetteMaskData->vignetteSetting)) {
    // Cleared before drawing and set again only after success, so the error return below leaves
    // the record marked as not drawn.
    pVignetteMaskData->bDrawn = false;
    // A new buffer starts with undefined bytes and a reused one still holds the previous shape, so
    // both are zeroed before drawing.
    std::memset(mask.pBuffer, 0, static_cast<size_t>(mask.nStride) * static_cast<size_t>(mask.nHeight));
    hr = m_pProcessor->GetGDIMask(*pVignetteSetting, mask);
    if (hr < 0) {
      DebugMsg("[Assert] m_pProcessor->GetGDIMask( *pVignetteSetting, pVignetteMaskData->vignetteGDIMask) , Error! "
               "hr=%x",
               static_cast<unsigned>(hr));
      return hr;
    }
    // The values are stored only once the shape exists, since the next call compares its setting
    // with them to decide whether to redraw.
    pVignetteMaskData->vignetteSetting.Update(pVignetteSetting);
    pVignetteMaskData->bDrawn = true;
  }
  DebugMsg("INTERFACE: %s%s", "CInternalVignetteMask::m_fnPrepareTask", "() end");
  return S_OK;
}

// Fills data the caller already has, or creates it. In the first case the caller's object is
// refilled in place; in the second pData receives a new object on success and null on failure.
HRESULT CSetVignette::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int, int) {
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(m_pProcessor);  // the generation calls through the effect object
  if (pData) return m_pProcessor->GenerateEffectData(pSetting, pData);
  std::unique_ptr<CVignetteData> pEffectData(new (std::nothrow) CVignetteData());
  _ChkPtrRtnNoMemory_(pEffectData);
  HRESULT hr = pEffectData->InitEffectData();
  // A failed initialisation skips the generation, and its code is what the method returns.
  if (hr < 0)
    DebugMsg("[Assert] pEffectData->InitEffectData() , Error! (No return) hr=%x", static_cast<unsigned>(hr));
  else
    hr = m_pProcessor->GenerateEffectData(pSetting, pEffectData.get());
  // Ownership passes to the caller only on success. On failure the unique_ptr deletes the
  // half-made object when the method returns.
  pData = hr < 0 ? nullptr : pEffectData.release();
  return hr;
}

// Works out where the block lies in the whole image and stores that as curROI. No mask is made
// here; m_fnProcessTask cuts it from the shared shape.
HRESULT CSetVignette::m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                      const tagPixelBuffer&, BaseTaskData** ppTaskData) {
  DebugMsg("INTERFACE: %s%s", "CSetVignette::m_fnPrepareTask", "() entry");
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(ppTaskData);
  *ppTaskData = new (std::nothrow) BaseTaskData;
  if (!*ppTaskData) return E_OUTOFMEMORY;
  // The block's rectangle in the image: the task's rectangle is the group
  // input's, whose corner is the group's place in the image.
  const tagVxRECT& group = prepare.imageSourceInfo.rectGroupInput;
  tagVxRECT rect = prepare.rectTask;
  // An empty task rectangle means the whole group. It is written relative to the group's corner,
  // because the shift below is applied in both cases.
  if (rect.right <= rect.left || rect.bottom <= rect.top)
    rect = tagVxRECT{0, 0, group.right - group.left, group.bottom - group.top};
  // With a group at (1000, 500)-(1800, 1100), a task rectangle of (256, 0)-(512, 256) becomes
  // (1256, 500)-(1512, 756). An empty one becomes (0, 0)-(800, 600) first and then the group's own
  // rectangle.
  rect.left += group.left, rect.right += group.left;
  rect.top += group.top, rect.bottom += group.top;
  (*ppTaskData)->curROI = rect;
  DebugMsg("INTERFACE: %s%s", "CSetVignette::m_fnPrepareTask", "() end");
  return S_OK;
}

// Cuts the block's weights out of the shared shape and blends the input into the output with them.
// The shape record is only read here, and the weight mask lives no longer than this call.
HRESULT CSetVignette::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                                      tagPixelBuffer& output) {
  DebugMsg("INTERFACE: %s%s", "CSetVignette::m_fnProcessTask", "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(m_pLinkInputData);
  _ChkPtrRtn_(pTaskData);
  _ChkPtrRtn_(pTaskInfo);
  const CVignetteSetting* pVignetteSetting = SettingOf<CVignetteSetting>(pTaskInfo);
  // A task of another class would be read as fields it does not have.
  if (!pVignetteSetting) return E_INVALIDARG;
  // An empty rectangle stands for the whole of the buffers.
  tagVxRECT rect = pTaskData->curROI;
  // The corner is kept and only the size comes from the input buffer, so the weights still match
  // the block's place in the image.
  if (rect.right <= rect.left || rect.bottom <= rect.top)
    rect = tagVxRECT{rect.left, rect.top, rect.left + input.nWidth, rect.top + input.nHeight};
  // Declared next to the mask that points into it, so the pixels last until ApplyVignette has
  // returned.
  std::vector<unsigned short> values;
  tagPixelBuffer vignetteMask;
  if (!MakeWeightMask(static_cast<int>(rect.right - rect.left), static_cast<int>(rect.bottom - rect.top), values,
                      vignetteMask)) {
    DebugMsg("[Assert][_ChkPtrRtnNoMemory_] vignetteMask.pBuffer is nullptr!");
    return E_OUTOFMEMORY;
  }
  // The shape and the image size come from CInternalVignetteMask, which the family lists as a
  // front task to run once before the blocks.
  const VignetteMaskData& mask = *m_pLinkInputData;
  const HRESULT hrMask =
      m_pProcessor->GetVignetteMask(rect, mask.vignetteGDIMask, vignetteMask, mask.nImgWidth, mask.nImgHeight,
                                    DataOf<CVignetteData>(pTaskData, CVignetteSetting::kSettingID));
  // Blending with a mask that was not made would shade the block wrongly.
  if (hrMask < 0) return hrMask;
  const HRESULT hr =
      m_pProcessor->ApplyVignette(input, vignetteMask, 0, output, pVignetteSetting->nAmount, pVignetteSetting->nMode);
  DebugMsg("INTERFACE: %s%s", "CSetVignette::m_fnProcessTask", "() end");
  // hrMask is not negative at this point, so the sign of the result, and with it success or
  // failure, is decided by hr.
  return hrMask | hr;
}

namespace {

// Frees what m_fnMakeMasks allocated with new[]. It must not be given the masks of the other two
// processors, whose pixels belong to a unique_ptr or a vector. Clearing the pointers makes a
// second call harmless.
void FreeMasks(tagBufferData& gdi, tagPixelBuffer& mask) {
  delete[] gdi.pBuffer;
  gdi.pBuffer = nullptr;
  delete[] mask.pBuffer;
  mask.pBuffer = nullptr;
}

}  // namespace

// Draws the shape for the whole crop frame, then cuts the weights for the setting's region from
// it. The buffers are handed over through gdi and mask even when a later step fails, so the caller
// must run FreeMasks on every outcome. pData receives the effect data, which version 6 needs again
// when applying.
HRESULT CPostVignetteProcessor::m_fnMakeMasks(const CVignetteSetting& setting, tagBufferData& gdi,
                                              tagPixelBuffer& mask, bool bGoOnAfterFailedData,
                                              std::unique_ptr<CVignetteData>& pData) {
  int nGDIWidth = 0, nGDIHeight = 0;
  // The drawn size follows the crop frame and not the region, so regions of the same crop are cut
  // from a shape drawn at the same size.
  HRESULT hr = m_pProcessor->GetMaskSize(setting.nCropWidth, setting.nCropHeight, nGDIWidth, nGDIHeight);
  if (hr < 0) {
    DebugMsg("[Assert] m_pProcessor->GetMaskSize(pVignetteSetting->nCropWidth, pVignetteSetting->nCropHeight, "
             "nGDIWidth, nGDIHeight) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  DescribeGDIMask(nGDIWidth, nGDIHeight, gdi);
  // A negative size would wrap to a huge unsigned byte count.
  gdi.pBuffer =
      new (std::nothrow) BYTE[static_cast<size_t>(gdi.nStride) * static_cast<size_t>(std::max(nGDIHeight, 0))]();
  if (!gdi.pBuffer) return E_OUTOFMEMORY;
  hr = m_pProcessor->GetGDIMask(setting, gdi);
  if (hr < 0) return hr;
  // The weight mask covers the region only. A region from 100 to 355 gives a width of 255 and a
  // stride of 256.
  const int w = setting.nROIRight - setting.nROILeft, h = setting.nROIBottom - setting.nROITop;
  mask.nWidth = w, mask.nHeight = h, mask.nStride = RoundUp4(w);
  mask.nChannelNumber = 1, mask.nColorDepth = 8, mask.nChannelBoundary = 255;
  // The closing parentheses zero the pixels. An inverted region is clamped to zero elements, for
  // which new still returns a non-null pointer, so the test below catches only a failed
  // allocation.
  mask.pBuffer =
      new (std::nothrow) PIXEL[static_cast<size_t>(std::max(mask.nStride, 0)) * static_cast<size_t>(std::max(h, 0))]();
  if (!mask.pBuffer) return E_OUTOFMEMORY;
  // A virtual call: each version creates the class of data that its own Apply expects.
  pData.reset(MakeData());
  // The effect gets a copy to work on, which keeps the caller's const setting out of its reach.
  std::unique_ptr<CVignetteSetting> pSetting(new (std::nothrow) CVignetteSetting(&setting));
  if (!pData || !pSetting) return E_OUTOFMEMORY;
  hr = pData->InitEffectData();
  if (hr < 0) return hr;
  // Kept apart from hr because a failure here need not end the method, yet it must still show in
  // the result.
  const HRESULT hrData = m_pProcessor->GenerateEffectData(pSetting.get(), pData.get());
  if (hrData < 0) {
    DebugMsg("[Assert] m_pProcessor->GenerateEffectData(pSetting, pData) , Error! hr=%x",
             static_cast<unsigned>(hrData));
    // Run stops here, whereas m_fnPrepareTask asks to go on, so the weights are still cut before
    // the error is reported.
    if (!bGoOnAfterFailedData) return hrData;
  }
  const tagVxRECT rectROI{setting.nROILeft, setting.nROITop, setting.nROIRight, setting.nROIBottom};
  const HRESULT hrCut =
      m_pProcessor->GetVignetteMask(rectROI, gdi, mask, setting.nCropWidth, setting.nCropHeight, pData.get());
  if (hrCut < 0)
    DebugMsg("[Assert] m_pProcessor->GetVignetteMask(rectROI, vignetteGDIMask, vignetteMask, "
             "pVignetteSetting->nCropWidth, pVignetteSetting->nCropHeight, pData) , Error! hr=%x",
             static_cast<unsigned>(hrCut));
  // A failure code has the top bit set, so the combined value is negative if either step failed:
  // 0x80004005 | 0 stays 0x80004005. If both failed the bits mix, and only the sign can be relied
  // on.
  return static_cast<HRESULT>(static_cast<unsigned>(hrData) | static_cast<unsigned>(hrCut));
}

// Common path of the four Process calls: make the masks, apply them to the buffers, free the
// masks. eEntry says which type the untyped pointers in buffers really have, so the two must
// agree.
HRESULT CPostVignetteProcessor::Run(Entry eEntry, Buffers buffers, const CBaseTaskInfo* pTaskInfo) {
  DebugMsg("INTERFACE: %s%s", "CSetPostVignette::Process", "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskInfo);
  const CVignetteSetting* pVignetteSetting = SettingOf<CVignetteSetting>(pTaskInfo);
  // A task of another class would be read as fields it does not have.
  if (!pVignetteSetting) return E_INVALIDARG;
  // A region that starts before the crop frame has nothing drawn under it:
  // cutting it out would read before the start of the drawn mask.
  if (pVignetteSetting->nROILeft < 0 || pVignetteSetting->nROITop < 0) return E_INVALIDARG;
  tagBufferData vignetteGDIMask;
  tagPixelBuffer vignetteMask;
  std::unique_ptr<CVignetteData> pData;
  HRESULT hr = m_fnMakeMasks(*pVignetteSetting, vignetteGDIMask, vignetteMask, false, pData);
  // Only a successful m_fnMakeMasks guarantees that pData is set, and it is dereferenced here. A
  // failure goes straight to freeing whatever was allocated.
  if (hr >= 0) {
    hr = Apply(eEntry, buffers, vignetteMask, *pVignetteSetting, *pData);
    // The call of the entry point, with the data in the version-6 calls.
    static const char* const kCalls[] = {
        "ApplyPostVignette(pixelBufferIn, vignetteMask, 0, pixelBufferOut",
        "ApplyPostVignette(bufferDataIn, vignetteMask, 0, bufferDataOut",
        "ApplyPixelPostVignetteChunk(pixelBufferChunkIn, vignetteMask, 0, pixelBufferChunkOut",
        "ApplyBytePostVignetteChunk(bufferDataChunkIn, vignetteMask, 0, bufferDataChunkOut"};
    // kCalls is indexed by eEntry, so its order has to follow the cases in Dispatch: pixel buffer,
    // buffer data, 16-bit chunk, byte chunk. The cast to CSetPostVignette6 affects the logged text
    // only.
    if (hr < 0)
      DebugMsg("[Assert] m_pProcessor->%s, pVignetteSetting->nAmount, pVignetteSetting->nMode%s) , Error! hr=%x",
               kCalls[eEntry], dynamic_cast<const CSetPostVignette6*>(this) ? ", pData" : "",
               static_cast<unsigned>(hr));
  }
  // Reached after success and failure alike, since both masks are owned by this call.
  FreeMasks(vignetteGDIMask, vignetteMask);
  if (hr < 0) return hr;
  DebugMsg("INTERFACE: %s%s", "CSetPostVignette::Process", "() end");
  // Other success codes from Apply are reduced to S_OK.
  return S_OK;
}

// Makes both masks ahead of processing and keeps them in the task data, where m_fnProcessTask
// reads the weights and m_fnRelaseTaskData frees them.
HRESULT CPostVignetteProcessor::m_fnPrepareTask(const PrepareInfo&, const CBaseTaskInfo* pTaskInfo,
                                                const tagPixelBuffer&, BaseTaskData** ppTaskData) {
  DebugMsg("INTERFACE: %s%s", "CSetPostVignette::m_fnPrepareTask", "() entry");
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(ppTaskData);
  const CVignetteSetting* pVignetteSetting = SettingOf<CVignetteSetting>(pTaskInfo);
  // A task of another class would be read as fields it does not have.
  if (!pVignetteSetting) return E_INVALIDARG;
  // Handed to the caller before the masks are made, so that if m_fnMakeMasks fails the buffers it
  // did allocate can still be reached and released.
  auto* pData = new (std::nothrow) VignetteTaskData;
  *ppTaskData = pData;
  if (!pData) return E_OUTOFMEMORY;
  pData->rectROI = tagVxRECT{pVignetteSetting->nROILeft, pVignetteSetting->nROITop, pVignetteSetting->nROIRight,
                             pVignetteSetting->nROIBottom};
  // The effect data served the cut only.
  std::unique_ptr<CVignetteData> pEffectData;
  // Passing true lets the cut go ahead after failed effect data. The result is negative all the
  // same, even though the weight mask may then be filled.
  const HRESULT hr = m_fnMakeMasks(*pVignetteSetting, pData->vignetteGDIMask, pData->vignetteMask, true, pEffectData);
  DebugMsg("INTERFACE: %s%s", "CSetPostVignette::m_fnPrepareTask", "() end");
  return hr;
}

// Blends one block with the weights made in m_fnPrepareTask. Unlike Run it calls ApplyVignette for
// both versions, without effect data and without going through the virtual Apply.
HRESULT CPostVignetteProcessor::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                                tagPixelBuffer& input, tagPixelBuffer& output) {
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  _ChkPtrRtn_(pTaskInfo);
  const CVignetteSetting* pVignetteSetting = SettingOf<CVignetteSetting>(pTaskInfo);
  // The cast yields null for a null pointer or another class, so one test below covers wrong task
  // data.
  auto* pVignetteTaskData = dynamic_cast<VignetteTaskData*>(pTaskData);
  // A task of another class or task data another processor made would be read as fields they do not
  // have.
  if (!pVignetteSetting || !pVignetteTaskData) return E_INVALIDARG;
  // A mask that was never made would shade the block by nothing it drew.
  _ChkPtrRtn_(pVignetteTaskData->vignetteMask.pBuffer);
  const HRESULT hr = m_pProcessor->ApplyVignette(input, pVignetteTaskData->vignetteMask, 0, output,
                                                 pVignetteSetting->nAmount, pVignetteSetting->nMode);
  if (hr < 0)
    DebugMsg("[Assert] m_pProcessor->ApplyVignette( PixelBufferIn, pVignetteTaskData->vignetteMask, 0, "
             "pixelBufferOut, pVignetteSetting->nAmount, pVignetteSetting->nMode ) , Error! hr=%x",
             static_cast<unsigned>(hr));
  return hr;
}

// Counterpart of m_fnPrepareTask. Task data of another class is deleted too, but without touching
// masks it does not have.
HRESULT CPostVignetteProcessor::m_fnRelaseTaskData(BaseTaskData* pTaskData) {
  _ChkPtrRtn_(pTaskData);
  // The masks go first, because deleting the task data would lose the only pointers to them.
  if (auto* pVignetteTaskData = dynamic_cast<VignetteTaskData*>(pTaskData))
    FreeMasks(pVignetteTaskData->vignetteGDIMask, pVignetteTaskData->vignetteMask);
  delete pTaskData;
  return S_OK;
}

// The four entry points differ only in the tag and the buffer type. Run drops the type, so a tag
// that does not fit the buffers would make Dispatch cast them to the wrong structure.
HRESULT CPostVignetteProcessor::ProcessPixelBuffer(const tagPixelBuffer& in, const CBaseTaskInfo* pTaskInfo,
                                                   tagPixelBuffer& out) {
  return Run(kPixelBuffer, {&in, &out}, pTaskInfo);
}
HRESULT CPostVignetteProcessor::ProcessBufferData(const tagBufferData& in, const CBaseTaskInfo* pTaskInfo,
                                                  tagBufferData& out) {
  return Run(kBufferData, {&in, &out}, pTaskInfo);
}
// For chunks with 16-bit samples. The structure is the same as in ProcessBufferDataChunk, so the
// choice between the two rests with the caller, as the tail step does by testing the pixel format.
HRESULT CPostVignetteProcessor::ProcessPixelBufferChunk(const tagBufferDataChunk& in, const CBaseTaskInfo* pTaskInfo,
                                                        tagBufferDataChunk& out) {
  return Run(kPixelChunk, {&in, &out}, pTaskInfo);
}
HRESULT CPostVignetteProcessor::ProcessBufferDataChunk(const tagBufferDataChunk& in, const CBaseTaskInfo* pTaskInfo,
                                                       tagBufferDataChunk& out) {
  return Run(kByteChunk, {&in, &out}, pTaskInfo);
}

namespace {

// The entry's pair of buffers handed to the effect's call of that form.
template <class FCall>
HRESULT Dispatch(int eEntry, const void* pIn, void* pOut, FCall call) {
  // Cases 0 and 1 are told apart by buffer type through overloading. The two chunk forms share one
  // type, so a third argument selects 16-bit (true) or byte (false) samples. Any value other than
  // 0 to 2 is treated as a byte chunk.
  switch (eEntry) {
    case 0: return call(*static_cast<const tagPixelBuffer*>(pIn), *static_cast<tagPixelBuffer*>(pOut));
    case 1: return call(*static_cast<const tagBufferData*>(pIn), *static_cast<tagBufferData*>(pOut));
    case 2: return call(*static_cast<const tagBufferDataChunk*>(pIn), *static_cast<tagBufferDataChunk*>(pOut), true);
    default: return call(*static_cast<const tagBufferDataChunk*>(pIn), *static_cast<tagBufferDataChunk*>(pOut), false);
  }
}

}  // namespace

// May return null when memory runs out; m_fnMakeMasks checks for that.
CVignetteData* CSetPostVignette::MakeData() const { return new (std::nothrow) CVignetteData(); }

// Version 3 needs only the weights, amount and mode, so the effect data parameter is left unnamed.
HRESULT CSetPostVignette::Apply(Entry eEntry, Buffers b, const tagPixelBuffer& mask, const CVignetteSetting& s,
                                const CVignetteData&) const {
  const CVignette& v = *m_pProcessor;
  // Bundles the arguments common to all forms. Dispatch picks the overload from the buffer types
  // it restores.
  struct Call {
    const CVignette& v;
    const tagPixelBuffer& mask;
    const CVignetteSetting& s;
    HRESULT operator()(const tagPixelBuffer& in, tagPixelBuffer& out) const {
      return v.ApplyPostVignette(in, mask, 0, out, s.nAmount, s.nMode);
    }
    HRESULT operator()(const tagBufferData& in, tagBufferData& out) const {
      return v.ApplyPostVignette(in, mask, 0, out, s.nAmount, s.nMode);
    }
    HRESULT operator()(const tagBufferDataChunk& in, tagBufferDataChunk& out, bool b16) const {
      return b16 ? v.ApplyPixelPostVignetteChunk(in, mask, 0, out, s.nAmount, s.nMode)
                 : v.ApplyBytePostVignetteChunk(in, mask, 0, out, s.nAmount, s.nMode);
    }
  };
  return Dispatch(eEntry, b.pIn, b.pOut, Call{v, mask, s});
}

// Must create CVignetteData6 and not the base class, or the cast in Apply below would fail.
CVignetteData* CSetPostVignette6::MakeData() const { return new (std::nothrow) CVignetteData6(); }

// Same dispatch as version 3, but each call also receives the effect data made along with the
// masks.
HRESULT CSetPostVignette6::Apply(Entry eEntry, Buffers b, const tagPixelBuffer& mask, const CVignetteSetting& s,
                                 const CVignetteData& data) const {
  // m_pProcessor is declared with the base effect type, so the version-6 calls need a cast. It
  // succeeds only if the processor was given a CVignette6, which is what the family table creates
  // for this version.
  const auto* v6 = dynamic_cast<const CVignette6*>(m_pProcessor);
  const auto* pData = dynamic_cast<const CVignetteData6*>(&data);
  _ChkPtrRtn_(v6);
  _ChkPtrRtn_(pData);
  struct Call {
    const CVignette6& v;
    const tagPixelBuffer& mask;
    const CVignetteSetting& s;
    const CVignetteData6* pData;
    HRESULT operator()(const tagPixelBuffer& in, tagPixelBuffer& out) const {
      return v.ApplyPostVignette(in, mask, 0, out, s.nAmount, s.nMode, pData);
    }
    HRESULT operator()(const tagBufferData& in, tagBufferData& out) const {
      return v.ApplyPostVignette(in, mask, 0, out, s.nAmount, s.nMode, pData);
    }
    HRESULT operator()(const tagBufferDataChunk& in, tagBufferDataChunk& out, bool b16) const {
      return b16 ? v.ApplyPixelPostVignetteChunk(in, mask, 0, out, s.nAmount, s.nMode, pData)
                 : v.ApplyBytePostVignetteChunk(in, mask, 0, out, s.nAmount, s.nMode, pData);
    }
  };
  return Dispatch(eEntry, b.pIn, b.pOut, Call{*v6, mask, s, pData});
}

// Writes the crop frame size and the region within it into s. On E_INVALIDARG those fields have
// already been changed, so callers should pass a copy, as the tail step does.
HRESULT PlacePostVignette(const tagROI& roi, const tagVxRECT& rectSource, const CBaseCropSetting* pCrop,
                          int nImageWidth, int nImageHeight, CVignetteSetting& s) {
  // Without a crop the whole image is the frame, so the source rectangle is used as it stands.
  if (!pCrop) {
    s.nCropWidth = nImageWidth, s.nCropHeight = nImageHeight;
    s.nROILeft = static_cast<int>(rectSource.left), s.nROITop = static_cast<int>(rectSource.top);
    s.nROIRight = static_cast<int>(rectSource.right), s.nROIBottom = static_cast<int>(rectSource.bottom);
  } else {
    s.nCropWidth = pCrop->nWidth, s.nCropHeight = pCrop->nHeight;
    // A region with no width or no height stands for the whole crop.
    if (roi.nWidth == 0 || roi.nHeight == 0) {
      s.nROILeft = s.nROITop = 0;
      s.nROIRight = s.nCropWidth, s.nROIBottom = s.nCropHeight;
    } else {
      const double angle = pCrop->fAngle * 3.141592654 / 180;
      // The offset is taken from the crop's corner before turning, so the rotation is about that
      // corner.
      const double dx = static_cast<double>(roi.nLeft) - pCrop->nLeft;
      const double dy = static_cast<double>(roi.nTop) - pCrop->nTop;
      // Turns the offset by the crop angle; adding 0.5 rounds non-negative results to the nearest
      // pixel. With 30 degrees, dx = 100 and dy = 20, left is 86.60 - 10 + 0.5 = 77.10, so 77, and
      // top is 50 + 17.32 + 0.5 = 67.82, so 67.
      s.nROILeft = static_cast<int>(dx * std::cos(angle) - dy * std::sin(angle) + 0.5);
      s.nROITop = static_cast<int>(dx * std::sin(angle) + dy * std::cos(angle) + 0.5);
      // Only the corner is turned. Width and height carry over unchanged, so the region keeps
      // exactly the size of roi despite the rounding.
      s.nROIRight = s.nROILeft + roi.nWidth;
      s.nROIBottom = s.nROITop + roi.nHeight;
    }
  }
  // Touching the edge is allowed: in a crop 800 wide, left 700 with width 100 ends at 800 and
  // passes, while width 101 is refused. Negative left or top values are not tested here but are
  // turned away in Run.
  if (s.nROIRight > s.nCropWidth || s.nROIBottom > s.nCropHeight) {
    DebugMsg("[PostCropVignette][ROI] error! VxRECT in crop-rotate (l,t,r,b) = (%d, %d, %d, %d) crop-rotate setting "
             "(l,t,w,h,angle) = (%d, %d, %d, %d, %f)",
             s.nROILeft, s.nROITop, s.nROIRight, s.nROIBottom, pCrop ? pCrop->nLeft : 0, pCrop ? pCrop->nTop : 0,
             s.nCropWidth, s.nCropHeight, pCrop ? static_cast<double>(pCrop->fAngle) : 0.0);
    return E_INVALIDARG;
  }
  return S_OK;
}
