// The whole-image steps around the blocks: the front stage prepares what the
// blocks share; the tail applies crop and rotation, the post-crop vignette
// and the main histogram to the rendered area.
#include <cstdlib>
#include <memory>

#include "Image.h"
#include "RetouchAssert.h"

namespace {

bool TakeTask(_FUNCTION_ID id, TaskInfoList& tasks, std::shared_ptr<CBaseTaskInfo>& out) {
  return GetTaskInfoPtr(id, tasks, out, 1) >= 0;
}

}  // namespace

HRESULT CImage::m_fnProcessFront(TaskInfoList& front, const tagVxRECT& rect) {
  DebugMsg("INTERFACE: %s%s", "HRESULT CImage::m_fnProcessFront(TaskInfoList&, tagVxRECT&)", "() entry");
  std::shared_ptr<CBaseTaskInfo> task;
  // The alternative engine is absent on this platform: its tasks act only in
  // video mode, where a found processor answers as the engine loader does.
  for (_FUNCTION_ID id : {FUNCTION_INTERNAL_CREATE_NOISE, FUNCTION_INTERNAL_CREATE_HDR, FUNCTION_SET_NEW_SEGMENT,
                          FUNCTION_SET_GOSMER_PROPERTY}) {
    if (!TakeTask(id, front, task) || !m_bVideoMode) continue;
    CBaseTaskProcessor* processor = nullptr;
    if (GetTaskProcesor(task, &processor) < 0 || !processor) return E_FAIL;
    return E_NOTIMPL;
  }
  if (TakeTask(FUNCTION_INTERNAL_NOISE_INFO, front, task)) {
    // The denoise pre-analysis belongs to the denoise family's noise remover.
    DebugMsg("[Assert] m_fnGenerateDenoiseInfo( expandROI, pNoiseSetting ) , Error! hr=%x",
             static_cast<unsigned>(E_NOTIMPL));
    return E_NOTIMPL;
  }
  if (TakeTask(FUNCTION_INTERNAL_BLUR_INFO, front, task)) {
    _ChkPtrRtn_(m_pEffectHandler);
    void* pBlurControl = m_pEffectHandler->GetEffectByID(FUNCTION_SET_LENS_BLUR_MASK, EFFECT_VERSION_7);
    _ChkPtrRtn_(pBlurControl);
    return E_NOTIMPL;
  }
  if (m_bCancel.load(std::memory_order_acquire)) return E_FAIL;
  // The spot and object generators come with the spot and object-clone
  // families; until then the image has none.
  if (TakeTask(FUNCTION_INTERNAL_GENERATE_SPOT, front, task)) {
    DebugMsg("[Assert][_ChkPtrRtn_] m_pSpotGenerator is nullptr!");
    return E_POINTER;
  }
  if (TakeTask(FUNCTION_INTERNAL_GENERATE_OBJECT, front, task)) {
    DebugMsg("[Assert][_ChkPtrRtn_] m_pObjectGenerator is nullptr!");
    return E_POINTER;
  }
  if (m_bCancel.load(std::memory_order_acquire)) return E_FAIL;
  HRESULT hr = S_OK;
  if (!front.empty()) {
    tagPixelBuffer whole;
    whole.pBuffer = nullptr;
    whole.nWidth = WorkingWidth();
    whole.nHeight = WorkingHeight();
    whole.nStride = m_SourceInfo.bUseChunk ? m_SourceInfo.bufferDataChunk.nStride : m_SourceInfo.bufferData.nStride;
    whole.eColorSpace =
        m_SourceInfo.bUseChunk ? m_SourceInfo.bufferDataChunk.eColorSpace : m_SourceInfo.bufferData.eColorSpace;
    whole.nChannelNumber = 4;
    hr = m_fnProcess(whole, tagVxRECT{0, 0, 0, 0}, 0, front, m_SourceInfo);
  }
  DebugMsg("INTERFACE: %s%s", "HRESULT CImage::m_fnProcessFront(TaskInfoList&, tagVxRECT&)", "() end");
  return hr;
}

HRESULT CImage::m_fnProcessTail(const tagROI& roi, const tagVxRECT& srcROI, TaskInfoList& tail,
                                COutputBufferSetting& output) {
  DebugMsg("INTERFACE: %s%s", "HRESULT CImage::m_fnProcessTail()", "() entry");
  std::shared_ptr<CBaseTaskInfo> task;
  if (TakeTask(FUNCTION_INTERNAL_RELEASE_DENOISE, tail, task)) {
    CBaseTaskProcessor* processor = nullptr;
    const HRESULT hr = GetTaskProcesor(task, &processor);
    // The denoise family supplies the release; until then it is not done.
    if (hr < 0 || !processor) return hr < 0 ? hr : E_FAIL;
    if (tail.empty()) return S_OK;
  }
  if (output.pBuffer && output.bBufferChunk) return E_INVALIDARG;
  // Crop and rotation and the post-crop vignette are the only tail steps
  // that write output pixels; their processors come with the geometry and
  // finishing families. A tail that holds one fails with the lookup's answer
  // rather than report a crop that was not made.
  for (_FUNCTION_ID id : {FUNCTION_SET_CROPROTATE, FUNCTION_SET_POST_VIGNETTE}) {
    if (!TakeTask(id, tail, task)) continue;
    CNoSettingTask probe(id, id == FUNCTION_SET_CROPROTATE ? EFFECT_VERSION_3 : task->eEffectVersion);
    std::shared_ptr<CBaseTaskInfo> probePtr(probe.DeepCopy());
    CBaseTaskProcessor* processor = nullptr;
    if (GetTaskProcesor(probePtr, &processor) < 0 || !processor) return E_FAIL;
    return E_NOTIMPL;
  }
  if (TakeTask(FUNCTION_GET_HISTOGRAM, tail, task)) {
    // The histogram reads the tail's output, which only crop or vignette
    // can have made.
    CBaseTaskProcessor* processor = nullptr;
    const HRESULT hr = GetTaskProcesor(task, &processor);
    if (hr < 0 || !processor) return hr < 0 ? hr : E_FAIL;
    return E_NOTIMPL;
  }
  DebugMsg("INTERFACE: %s%s", "HRESULT CImage::m_fnProcessTail()", "() end");
  return S_OK;
}
