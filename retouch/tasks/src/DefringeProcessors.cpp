/*
 * Runs the masked defringe effect on picture blocks. Effect data come from the source picture
 * through GenerateEffectData; m_fnPrepareTask then builds a record for each block with its masks,
 * its rectangle in the picture and its ratio, and m_fnProcessTask hands both to the effect.
 * Generation has to come before processing, because the effect data are looked up through the task
 * data and a block without them is refused. Plain and chunked sources share one template.
 */
#include "retouch/tasks/DefringeProcessors.h"

#include <memory>
#include <new>

#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"

// Fills the data handed in, or makes a new record when p_effect_data is null. A new record stays
// in the unique_ptr until generation has succeeded, so an early return frees it. The two overloads
// below instantiate the body for their source types.
template <class TSource>
HRESULT CSetMaskDefringe::Generate(CBaseEffectSetting* p_base_setting, CBaseEffectData*& p_effect_data,
                                   const TSource& source) {
  _ChkPtrRtn_(p_base_setting);
  _ChkPtrRtn_(m_pProcessor);
  std::unique_ptr<CDefringeEffectData> created;
  if (!p_effect_data) {
    created.reset(new (std::nothrow) CDefringeEffectData());
    if (!created) {
      DebugMsg("[Assert][_ChkPtrRtnNoMemory_] p_effect_data is nullptr!");
      return E_OUTOFMEMORY;
    }
    // A failed init is logged and does not end the call; the result returned is that of
    // GenerateEffectData below.
    const HRESULT hrInit = created->InitEffectData();
    if (hrInit < 0)
      DebugMsg("[Assert] p_effect_data->InitEffectData() , Error! (No return) hr=%x", static_cast<unsigned>(hrInit));
  }
  CBaseEffectData* pData = created ? created.get() : p_effect_data;
  const HRESULT hr = m_pProcessor->GenerateEffectData(p_base_setting, pData, source);
  if (hr < 0) {
    // Data made here goes with the failure; data handed in stays the pool's.
    if (created) p_effect_data = nullptr;
    return hr;
  }
  // Ownership passes to the caller only here, after success.
  if (created) p_effect_data = created.release();
  return hr;
}

HRESULT CSetMaskDefringe::GenerateEffectData(CBaseEffectSetting* p_base_setting, CBaseEffectData*& p_effect_data,
                                             const tagBufferData& source) {
  return Generate(p_base_setting, p_effect_data, source);
}

HRESULT CSetMaskDefringe::GenerateEffectData(CBaseEffectSetting* p_base_setting, CBaseEffectData*& p_effect_data,
                                             const tagBufferDataChunk& source) {
  return Generate(p_base_setting, p_effect_data, source);
}

int CSetMaskDefringe::IsNoEffect(const CBaseTaskInfo* p_task_info) {
  _ChkPtrRtnEx_(m_pProcessor, 1);
  _ChkPtrRtnEx_(p_task_info, 1);
  const CMaskDefringeParam* pSetting = SettingOf<CMaskDefringeParam>(p_task_info);
  // A task of another class is not read as this setting: dropped, not run.
  return !pSetting || m_pProcessor->IsNoEffect(*pSetting) ? 1 : 0;
}

// The margin falls back to 1, not 0, when the task, the processor or a matching setting is
// missing.
int CSetMaskDefringe::GetNeighborSize(const ImageSourceInfo&, const CBaseTaskInfo* p_setting) {
  _ChkPtrRtnEx_(p_setting, 1);
  _ChkPtrRtnEx_(m_pProcessor, 1);
  const CMaskDefringeParam* pSetting = SettingOf<CMaskDefringeParam>(p_setting);
  return pSetting ? m_pProcessor->GetNeighborSize(*pSetting) : 1;
}

HRESULT CSetMaskDefringe::m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                          const tagPixelBuffer& input, BaseTaskData** ppTaskData) {
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(m_pLinkInputData);
  _ChkPtrRtn_(ppTaskData);
  // The record is stored in *ppTaskData before the later steps can fail, so after an error it is
  // already in the caller's hands and must still be released.
  auto* pData = new (std::nothrow) DefringeMaskTaskData;
  *ppTaskData = pData;
  if (!pData) return E_OUTOFMEMORY;
  const ImageSourceInfo& source = prepare.imageSourceInfo;
  // The size is that of the source, read from whichever layout is in use; the block's own place
  // goes into cur_roi.
  pData->nImgWidth = source.bUseChunk ? source.bufferDataChunk.nWidth : source.bufferData.nWidth;
  pData->nImgHeight = source.bUseChunk ? source.bufferDataChunk.nHeight : source.bufferData.nHeight;
  pData->nBlockIndex = source.nBlockIndex;
  const HRESULT hr = m_fnPrepareMaskTaskData(prepare, pTaskInfo, input, m_pLinkInputData, pData);
  if (hr < 0) return hr;
  pData->cur_roi = BlockRectInImage(prepare);
  // The block divides by this ratio: a render without one counts as ratio 1
  // rather than handing the effect an infinite ratio.
  pData->ratio = source.fImageScale > 0.0f ? source.fImageScale : 1.0f;
  return S_OK;
}

HRESULT CSetMaskDefringe::m_fnProcessTask(const CBaseTaskInfo* p_task_info, BaseTaskData* p_task_data,
                                          tagPixelBuffer& p_buf_src, tagPixelBuffer& p_buf_dst) {
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(p_task_info);
  _ChkPtrRtn_(p_task_data);
  auto* p_data = dynamic_cast<DefringeMaskTaskData*>(p_task_data);
  const CMaskDefringeParam* pSetting = SettingOf<CMaskDefringeParam>(p_task_info);
  // Task data another processor made or a task of another class would be read as fields they do not
  // have.
  if (!p_data || !pSetting) return E_INVALIDARG;
  const CDefringeEffectData* p_effect_data = DataOf<CDefringeEffectData>(p_task_data, CMaskDefringeParam::kSettingID);
  _ChkPtrRtn_(p_effect_data);
  const CMaskDefringeParam p_setting(pSetting);
  // The effect gets the ratio between the scale of its data and that of this render: data made at
  // 1 and a block rendered at 0.5 give 1 / 0.5 = 2.
  const HRESULT hr = m_pProcessor->ProcessTask(p_buf_dst, p_buf_src, p_data->nMaskCount, p_data->pMaskArray,
                                               p_data->cur_roi, p_effect_data->ratio / p_data->ratio, *p_effect_data,
                                               p_setting);
  if (hr < 0)
    DebugMsg("[Assert] m_pProcessor->ProcessTask(p_buf_dst, p_buf_src, p_data->nMaskCount, p_data->pMaskArray, "
             "p_data->cur_roi, p_effect_data->ratio/p_data->ratio, *p_effect_data, p_setting) , Error! (No return) "
             "hr=%x",
             static_cast<unsigned>(hr));
  return hr;
}
