/*
 * Runs lens correction on one block of an image, with the geometry and pixel work left to the
 * effect object given to Init. The bounding query turns a wanted output rectangle into the input
 * it needs, preparation records the source size and the group's two rectangles, and processing
 * hands these with the setting to the effect. Init must come first, since the later steps refuse
 * to run without an effect object.
 */
#include "retouch/tasks/LensCorrectProcessor.h"

#include <new>

#include "retouch/effect/geometry/LensCorrect.h"

HRESULT CSetLensCorrect::Init(void* pEffect) {
  // The void pointer carries no type to check, so the caller must pass a CLensCorrect.
  m_pProcessor = static_cast<CLensCorrect*>(pEffect);
  return S_OK;
}

int CSetLensCorrect::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  // The two 1 answers make a missing task or one of another class count as no effect.
  return NoEffectOf<CLensCorrectSetting>(
      m_pProcessor, pTaskInfo, [&](const CLensCorrectSetting& s) { return m_pProcessor->IsNoEffect(s); }, {1, 1});
}

HRESULT CSetLensCorrect::GetBoundRect(int nWidth, int nHeight, const CBaseTaskInfo* pTaskInfo, tagVxRECT rectOutput,
                                      tagVxRECT& rectInput) {
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskInfo);
  // A task of another class would be read as a lens setting it is not.
  const CLensCorrectSetting* pSetting = SettingOf<CLensCorrectSetting>(pTaskInfo);
  if (!pSetting) return E_INVALIDARG;
  // Works backwards from output to input, because a corrected pixel may come from a different
  // place in the source.
  return m_pProcessor->GetBoundRectangle(nWidth, nHeight, *pSetting, rectOutput, rectInput);
}

HRESULT CSetLensCorrect::m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                         const tagPixelBuffer&, BaseTaskData** ppTaskData) {
  DebugMsg("INTERFACE: %s%s", "CSetLensCorrect::m_fnPrepareTask", "() entry");
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(ppTaskData);
  // Handed out before it is filled; the caller holds the record from here on.
  auto* pData = new (std::nothrow) LensCorrectTaskData;
  *ppTaskData = pData;
  if (!pData) return E_OUTOFMEMORY;
  const ImageSourceInfo& source = prepare.imageSourceInfo;
  // The group's input is what the block's buffer holds when this task runs.
  pData->rectROIIn = source.rectGroupInput;
  pData->rectROIOut = source.rectGroupOutput;
  // The size is that of the whole source, not of the block, read from whichever descriptor form is
  // in use.
  pData->nSrcWidth = source.bUseChunk ? source.bufferDataChunk.nWidth : source.bufferData.nWidth;
  pData->nSrcHeight = source.bUseChunk ? source.bufferDataChunk.nHeight : source.bufferData.nHeight;
  DebugMsg("INTERFACE: %s%s", "CSetLensCorrect::m_fnPrepareTask", "() end");
  return S_OK;
}

HRESULT CSetLensCorrect::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                                         tagPixelBuffer& output) {
  DebugMsg("INTERFACE: %s%s", "CSetLensCorrect::m_fnProcessTask", "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  _ChkPtrRtn_(pTaskInfo);
  const CLensCorrectSetting* pLCSetting = SettingOf<CLensCorrectSetting>(pTaskInfo);
  auto* pLCTaskData = dynamic_cast<LensCorrectTaskData*>(pTaskData);
  // A task of another class, or task data another processor made, would be
  // read as fields they do not have.
  if (!pLCSetting || !pLCTaskData) return E_INVALIDARG;
  // The full size places the block within the picture, while the two rectangles say which parts
  // the input and output buffers hold.
  const HRESULT hr =
      m_pProcessor->ApplyLensCorrect(input, output, *pLCSetting, pLCTaskData->nSrcWidth, pLCTaskData->nSrcHeight,
                                     pLCTaskData->rectROIIn, pLCTaskData->rectROIOut);
  if (hr < 0) {
    DebugMsg(
        "[Assert] m_pProcessor->ApplyLensCorrect( PixelBufferIn, pixelBufferOut, *pLCSetting, "
        "pLCTaskData->nSrcWidth, pLCTaskData->nSrcHeight, pLCTaskData->rectROIIn, pLCTaskData->rectROIOut ) , "
        "Error! hr=%x",
        static_cast<unsigned>(hr));
    return hr;
  }
  DebugMsg("INTERFACE: %s%s", "CSetLensCorrect::m_fnProcessTask", "() end");
  // Any non-negative answer from the effect is returned as plain S_OK.
  return S_OK;
}
