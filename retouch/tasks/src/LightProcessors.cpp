/*
 * Runs the light effect in two designs over one shared base. The base decides whether a setting
 * changes anything and fills the effect data, copying the linked light analysis in before the
 * curves are built. The mask design prepares a one-channel gradient mask per block, taken from the
 * data cache when a fitting record exists, and the process step hands that mask to the control
 * together with the curves. The filter design needs no mask and goes straight from effect data to
 * output. Both take a device flag that picks the OpenCL or the host call.
 */
#include "retouch/tasks/LightProcessors.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/exec/OclMemoryPool.h"
#include "retouch/exec/RetouchHolders.h"
#include "retouch/tasks/TaskCaches.h"

namespace {

// Both amounts have to be at or below -100 for the border to drop away. With recovery -100 and
// fill light -99 the mask versions still ask the control for a neighbourhood.
bool NeedsNoBorder(const CLightDetailSetting& setting) {
  return setting.nRecovery <= -100 && setting.nFillLight <= -100;
}

}  // namespace

// Frees the mask only when this block allocated it. A mask taken from a cache record or from the
// device pool is not marked as owned, so freeing it here would pull storage away from its holder.
LightTaskData::~LightTaskData() {
  if (bOwnMask) std::free(gradientMask.pBuffer);
}

// Answers 1, meaning skip, for a null task and for one that yields no light setting, not just for
// neutral amounts. PrepareMask relies on this to leave before it dereferences the setting.
template <class TControl, class TData>
int CSetLightBase<TControl, TData>::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  _ChkPtrRtnEx_(pTaskInfo, 1);
  const CLightDetailSetting* pSetting = SettingOf<CLightDetailSetting>(pTaskInfo);
  return !pSetting || pSetting->IsNoEffect() ? 1 : 0;
}

// Creates the effect data when pData comes in null, otherwise refills the caller's record in
// place. The setting, the linked analysis and the effect object must be there first.
template <class TControl, class TData>
HRESULT CSetLightBase<TControl, TData>::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData,
                                                           int, int) {
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(m_pLinkInputData);
  // Without its effect object the processor cannot build the curves: refused
  // instead of called through null.
  _ChkPtrRtn_(m_pProcessor);
  // Remembered because it decides who cleans up on failure: a record made here is deleted again,
  // one passed in stays with the caller.
  const bool bNew = pData == nullptr;
  CBaseEffectData* pEffectData = bNew ? new (std::nothrow) TData() : pData;
  _ChkPtrRtnNoMemory_(pEffectData);
  // A record of another version's class is refused rather than written as
  // this one (its analysis copy and adjusters lie elsewhere).
  auto* pLightData = dynamic_cast<TData*>(pEffectData);
  // A record created above is a TData by construction, so this can refuse just a record that was
  // passed in, and nothing leaks on the way out.
  if (!pLightData) return E_INVALIDARG;
  // Has to come before the call below, which receives the setting and the record but no separate
  // analysis. Done later, the curves would be built from whatever analysis the record held before.
  LightAnalysisOf(*pLightData) = m_pLinkInputData->lightInfo;
  const HRESULT hr = m_pProcessor->GenerateEffectData(pSetting, pLightData);
  // A new record that could not be filled is deleted and pData goes back to null, so a later call
  // starts afresh. A reused record remains in pData even though the failure is returned, so
  // callers must look at the result and not at the pointer.
  if (hr < 0 && bNew) {
    delete pLightData;
    pData = nullptr;
    return hr;
  }
  pData = pLightData;
  return hr;
}

// Tells how many extra pixels a block needs around it. The answer is based on the size of the
// image, not of the block, so blocks of one image with one setting get the same border. A missing
// effect object or setting answers 0.
template <class TControl>
int CSetLightMask<TControl>::GetNeighborSize(const ImageSourceInfo& source, const CBaseTaskInfo* pTaskInfo) {
  const CLightDetailSetting* pSetting = SettingOf<CLightDetailSetting>(pTaskInfo);
  if (!m_pProcessor || !pSetting) return 0;
  const CLightDetailSetting setting(pSetting);
  if (NeedsNoBorder(setting)) return 0;
  int nWidth = 0, nHeight = 0;
  ImageSize(source, nWidth, nHeight);
  return m_pProcessor->GetNeighborSize(setting, nWidth, nHeight);
}

template <class TControl>
HRESULT CSetLightMask<TControl>::m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                                 const tagPixelBuffer& pixelBufferIn, BaseTaskData** ppTaskData) {
  return PrepareMask(prepare, pTaskInfo, pixelBufferIn, ppTaskData, false);
}

// Makes the task data and finds or computes its mask. The order of preference is a filled cache
// record, then a fresh cache record that is computed into, then a mask for this block alone.
template <class TControl>
HRESULT CSetLightMask<TControl>::PrepareMask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                             const tagPixelBuffer& pixelBufferIn, BaseTaskData** ppTaskData,
                                             bool bDevice) {
  DebugMsg("INTERFACE: %s::%s%s", m_pszName, "m_fnPrepareTask", "() entry");
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(ppTaskData);
  _ChkPtrRtn_(m_pDataCacheManager);
  _ChkPtrRtn_(m_pLinkInputData);
  auto* pLightTaskData = new (std::nothrow) LightTaskData();
  *ppTaskData = pLightTaskData;
  // The pointer has already been stored in *ppTaskData, so from here on a failing return still
  // leaves the caller holding the task data, which the release step deletes.
  if (!pLightTaskData) return E_OUTOFMEMORY;
  pLightTaskData->rectProcess = prepare.rectTask;
  // The task data then carries just its rectangle, with no mask computed.
  if (IsNoEffect(pTaskInfo)) return S_OK;

  const ImageSourceInfo& source = prepare.imageSourceInfo;
  // Starts as 1 so that the mask is computed unless the cache reports that the record is already
  // filled.
  signed char bNewData = 1;
  // The record is looked up by function, block index and the block's input rectangle, so a change
  // of tiling does not pick up another block's mask.
  BaseTaskCache* pRecord =
      bDevice ? m_pDataCacheManager->GetCacheData_OCL(pTaskInfo->eFunctionID, source.nBlockIndex,
                                                       source.rectBlockInput, nullptr, bNewData)
              : m_pDataCacheManager->GetCacheData(pTaskInfo->eFunctionID, source.nBlockIndex, source.rectBlockInput,
                                                  nullptr, bNewData);
  // A null answer and a record of another class both end as null here, which sends the block to a
  // mask of its own.
  auto* pCache = dynamic_cast<LightingTaskCache*>(pRecord);
  int nImgWidth = 0, nImgHeight = 0;
  ImageSize(source, nImgWidth, nImgHeight);
  tagPixelBuffer& mask = pLightTaskData->gradientMask;
  // A record of another size than the block would be read out of bounds,
  // and one without storage on this side cannot be written: the block then
  // works on its own mask.
  const bool bRecordFits = pCache && (bDevice ? pCache->gradientMask.pOclMem != nullptr
                                              : pCache->gradientMask.pBuffer != nullptr) &&
                           pCache->gradientMask.nWidth == pixelBufferIn.nWidth &&
                           pCache->gradientMask.nHeight == pixelBufferIn.nHeight;
  if (bRecordFits) {
    // Takes over the record's storage without setting bOwnMask. When the record is new, the
    // computation further down writes straight into it, and that is how the cache gets its
    // content.
    mask = pCache->gradientMask;
    if (!bNewData) {
      DebugMsg("[DataCache][CacheHit] Get Lighting mask!");
      DebugMsg("INTERFACE: %s::%s%s", m_pszName, "m_fnPrepareTask", "() end");
      return S_OK;
    }
  } else {
    // The mask has one value per pixel, so its stride equals its width whatever the channel count
    // of the input. A 512 by 256 block gets a stride of 512.
    mask.nWidth = pixelBufferIn.nWidth;
    mask.nHeight = pixelBufferIn.nHeight;
    mask.nColorDepth = pixelBufferIn.nColorDepth;
    mask.nChannelBoundary = pixelBufferIn.nChannelBoundary;
    mask.nStride = pixelBufferIn.nWidth;
    mask.nChannelNumber = 1;
    if (bDevice) {
      // The light pool's object, which only a render whose blocks run one
      // after another prepares; without it the device mask answers the
      // OpenCL failure.
      std::shared_ptr<CMemoryPool> pool = vxretouch::g_MemoryPoolPtr.Get();
      mask.pOclMem = pool ? pool->GetMemObjFromEffectMemPool(EFFECT_FILL_LIGHT, 1) : nullptr;
    } else {
      // Both factors are widened before the multiplication so that a large block cannot overflow
      // int. The extra element keeps the request above zero, so an empty block is not mistaken for
      // a failed allocation. For 512 by 256 this asks for 131073 values.
      mask.pBuffer = static_cast<PIXEL*>(std::malloc(
          sizeof(PIXEL) * (static_cast<size_t>(mask.nWidth) * static_cast<size_t>(mask.nHeight) + 1)));
      _ChkPtrRtnNoMemory_(pLightTaskData->gradientMask.pBuffer);
      pLightTaskData->bOwnMask = true;
    }
  }
  const tagLightInfo& info = m_pLinkInputData->lightInfo;
  const CLightDetailSetting lightSetting(SettingOf<CLightDetailSetting>(pTaskInfo));
  // Stays in place when the device is asked for with a control other than CLightDetailControl4, so
  // that combination fails instead of passing on an unwritten mask.
  HRESULT hr = E_NOTIMPL;
  // The device call is compiled for this one control, so the other need not have a function of
  // that name. A plain if would make every instantiation require it.
  if constexpr (std::is_same_v<TControl, CLightDetailControl4>) {
    if (bDevice)
      hr = m_pProcessor->GetLumiGradientMask_OCL(pixelBufferIn, lightSetting, nImgWidth, nImgHeight, mask,
                                                  info.fMaxGradient, info.fMinGradient);
  }
  if (!bDevice)
    hr = m_pProcessor->GetLumiGradientMask(pixelBufferIn, lightSetting, nImgWidth, nImgHeight, mask,
                                           info.fMaxGradient, info.fMinGradient);
  if (hr < 0) {
    DebugMsg("[Assert] m_pProcessor->%s( pixelBufferIn, pLightSetting, nImgWidth, nImgHeight , "
             "pLightTaskData->gradientMask, pLightInfoData->lightInfo.fMaxGradient, "
             "pLightInfoData->lightInfo.fMinGradient ) , Error! hr=%x",
             bDevice ? "GetLumiGradientMask_OCL" : "GetLumiGradientMask", static_cast<unsigned>(hr));
    return hr;
  }
  DebugMsg("INTERFACE: %s::%s%s", m_pszName, "m_fnPrepareTask", "() end");
  return S_OK;
}

template <class TControl>
HRESULT CSetLightMask<TControl>::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData* pTaskData,
                                                 tagPixelBuffer& PixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  return ApplyMask(pTaskData, PixelBufferIn, pixelBufferOut, false);
}

// Applies the curves through the mask made by PrepareMask. The device flag must match the one used
// there, since the mask holds storage for one side.
template <class TControl>
HRESULT CSetLightMask<TControl>::ApplyMask(BaseTaskData* pTaskData, tagPixelBuffer& PixelBufferIn,
                                           tagPixelBuffer& pixelBufferOut, bool bDevice) {
  DebugMsg("INTERFACE: %s::%s%s", m_pszName, "m_fnProcessTask", "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  // Task data that another preparation made carries no gradient mask.
  auto* pLightTaskData = dynamic_cast<LightTaskData*>(pTaskData);
  if (!pLightTaskData) return E_INVALIDARG;
  // The curves come from the effect data filed under the light setting's ID, while the mask comes
  // from the block's own task data.
  CLightDetailData* pLightDetailData = DataOf<CLightDetailData>(pTaskData, CLightDetailSetting::kSettingID);
  HRESULT hr = E_NOTIMPL;
  if constexpr (std::is_same_v<TControl, CLightDetailControl4>) {
    if (bDevice)
      hr = m_pProcessor->SetLighting_OCL(PixelBufferIn, pixelBufferOut, pLightTaskData->gradientMask,
                                         pLightDetailData);
  }
  if (!bDevice)
    hr = m_pProcessor->SetLighting(PixelBufferIn, pixelBufferOut, pLightTaskData->gradientMask, pLightDetailData);
  if (hr < 0) {
    DebugMsg("[Assert] m_pProcessor->%s(PixelBufferIn, pixelBufferOut, pLightTaskData->gradientMask, "
             "pLightDetailData) , Error! hr=%x",
             bDevice ? "SetLighting_OCL" : "SetLighting", static_cast<unsigned>(hr));
    return hr;
  }
  DebugMsg("INTERFACE: %s::%s%s", m_pszName, "m_fnProcessTask", "() end");
  return S_OK;
}

// Deleting the task data also runs the LightTaskData destructor, which settles whether the mask is
// freed.
template <class TControl>
HRESULT CSetLightMask<TControl>::m_fnRelaseTaskData(BaseTaskData* pTaskData) {
  DebugMsg("INTERFACE: %s::%s%s", m_pszName, "m_fnRelaseTaskData", "() entry");
  _ChkPtrRtn_(pTaskData);
  _ChkPtrRtn_(m_pDataCacheManager);
  delete pTaskData;
  DebugMsg("INTERFACE: %s::%s%s", m_pszName, "m_fnRelaseTaskData", "() end");
  return S_OK;
}

// Unlike the mask design, the border depends on the setting alone, so the image size is ignored.
template <class TControl, class TData>
int CSetLightFilter<TControl, TData>::GetNeighborSize(const ImageSourceInfo&, const CBaseTaskInfo* pTaskInfo) {
  const CLightDetailSetting* pSetting = SettingOf<CLightDetailSetting>(pTaskInfo);
  if (!m_pProcessor || !pSetting) return 0;
  return m_pProcessor->GetNeighborSize(CLightDetailSetting(pSetting));
}

template <class TControl, class TData>
HRESULT CSetLightFilter<TControl, TData>::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData* pTaskData,
                                                          tagPixelBuffer& PixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  return ApplyFilter(pTaskData, PixelBufferIn, pixelBufferOut, false);
}

template <class TControl, class TData>
HRESULT CSetLightFilter<TControl, TData>::ApplyFilter(BaseTaskData* pTaskData, tagPixelBuffer& PixelBufferIn,
                                                      tagPixelBuffer& pixelBufferOut, bool bDevice) {
  DebugMsg("INTERFACE: %s::%s%s", m_pszName, "m_fnProcessTask", "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  // The host pointer is required for the host path alone, as a device run works on the buffer's
  // OpenCL memory.
  if (!bDevice) _ChkPtrRtn_(PixelBufferIn.pBuffer);
  TData* pData = DataOf<TData>(pTaskData, CLightDetailSetting::kSettingID);
  const HRESULT hr = bDevice ? m_pProcessor->SetLDFEffect_OCL(PixelBufferIn, pixelBufferOut, pData)
                             : m_pProcessor->SetLDFEffect(PixelBufferIn, pixelBufferOut, pData);
  if (hr < 0) {
    DebugMsg("[Assert] %s , Error! hr=%x", m_pszCall, static_cast<unsigned>(hr));
    return hr;
  }
  DebugMsg("INTERFACE: %s::%s%s", m_pszName, "m_fnProcessTask", "() end");
  return S_OK;
}

// The template bodies live in this source file, so other units can link just the combinations
// named here. A further control needs its own lines, with base and derived class using the same
// control and data types.
template class CSetLightBase<CLightDetailControl, CLightDetailData>;
template class CSetLightBase<CLightDetailControl4, CLightDetailData>;
template class CSetLightBase<CLightDetailControl6, CLightDetailData6>;
template class CSetLightBase<CLightDetailControl8, CLightDetailData8>;
template class CSetLightMask<CLightDetailControl>;
template class CSetLightMask<CLightDetailControl4>;
template class CSetLightFilter<CLightDetailControl6, CLightDetailData6>;
template class CSetLightFilter<CLightDetailControl8, CLightDetailData8>;

// Adds the effect and the analysis it depends on as a pair, or neither when the setting changes
// nothing, so no analysis runs without a user.
void AppendLightTasks(const tagToneSetting& tone, const CSettingInfo& info, TaskInfoList& tasks,
                      TaskInfoList& infoTasks) {
  auto light = std::make_shared<CLightDetailSetting>(tone, info);
  if (light->IsNoEffect()) return;
  tasks.push_back(std::move(light));
  infoTasks.push_back(std::make_shared<CLightInfoSetting>(info));
}
