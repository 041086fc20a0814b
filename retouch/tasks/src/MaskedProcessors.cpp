/*
 * Turns the mask keys of a task, pairs of mask kind and mask ID, into the array of mask
 * descriptors that effect calls read. The masks live in a cache with one map per block; those
 * flagged bNeedPrepare are prepared on the way and the others are reused. For picture content the
 * photo variant sorts the keys and builds each mask on a copy of the one before it. The same keys
 * serve to decide whether two tasks are equal, where a mask that needs an update makes them
 * differ. Task data made here is given back through m_fnRelaseTaskData.
 */
#include "retouch/tasks/MaskedProcessors.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "imaging/brush/BrushAdjustment.h"
#include "retouch/tasks/OutputBufferSetting.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/effect/masks/ShapeMaskAdjustment.h"

// A task whose setting class is not the mask array adds no keys and still gets S_OK, so callers
// read an empty list as a task without masks. The static_cast has no run-time check and relies on
// eSettingClass matching the real class.
HRESULT CGlobalMaskEffectTaskProcessor::m_fnGetMaskKey(std::vector<std::pair<int, int>>& keys,
                                                       const CBaseTaskInfo* pTaskInfo) {
  _ChkPtrRtn_(pTaskInfo);
  if (pTaskInfo->eSettingClass == SETTING_CLASS_MASK_ARRAY)
    static_cast<const CBaseMaskSettingArray*>(pTaskInfo)->GetMaskKey(keys);
  return S_OK;
}

// The last step of IsEqualTask, reached once keys and mask states agree; it compares the tasks
// themselves and knows nothing of pending mask updates.
int CGlobalMaskEffectTaskProcessor::m_fnIsEqualTask(const CBaseTaskInfo* pTaskInfo1,
                                                    const CBaseTaskInfo* pTaskInfo2) {
  _ChkPtrRtnEx_(pTaskInfo1, 0);
  return pTaskInfo1->IsEqual(pTaskInfo2) ? 1 : 0;
}

// Compares the keys, then the state of each mask, then the tasks. The middle step is needed
// because a setting names its masks only by key: new strokes under the same brush ID would
// otherwise go unnoticed.
int CGlobalMaskEffectTaskProcessor::IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) {
  if (!pA || !pB) return 0;
  std::vector<std::pair<int, int>> keysA, keysB;
  m_fnGetMaskKey(keysA, pA);
  m_fnGetMaskKey(keysB, pB);
  if (keysA.size() != keysB.size()) return 0;
  for (size_t i = 0; i < keysA.size(); ++i) {
    // Keys are compared by position, so the same two masks in a different order make the tasks
    // unequal.
    if (keysA[i] != keysB[i]) return 0;
    const int id = keysA[i].second;
    switch (keysA[i].first) {
      case FUNCTION_EFFECTINFO_BMASK:
        if (m_fnIsBrushMaskNeedUpdate(id)) return 0;
        break;
      case FUNCTION_EFFECTINFO_GMASK:
        if (m_fnIsGradientMaskNeedUpdate(id)) return 0;
        break;
      case FUNCTION_EFFECTINFO_EMASK:
        if (m_fnIsEllipseMaskNeedUpdate(id)) return 0;
        break;
      case FUNCTION_EFFECTINFO_COMPMASK:
      case FUNCTION_EFFECTINFO_RAWMASK:
        return 0;  // such masks count as changed on every comparison
      case FUNCTION_EFFECTINFO_WARPMASK:
        // This test takes the second task and the linked mask data, where the other kinds are
        // looked up by mask ID.
        if (m_fnIsWarpMaskNeedUpdate(pB, m_pLinkInputData)) return 0;
        break;
      case FUNCTION_EFFECTINFO_CIRCLEMASK:
        if (m_fnIsCircleFocusMaskNeedUpdate(id)) return 0;
        break;
      case FUNCTION_EFFECTINFO_LINEARMASK:
        if (m_fnIsLinearFocusMaskNeedUpdate(id)) return 0;
        break;
      // A kind without an update test counts as unchanged and leaves the decision to the
      // comparison of the tasks.
      default:
        break;
    }
  }
  return m_fnIsEqualTask(pA, pB);
}

// Stores the new object in *ppTaskData at once, so that it can still be released when a later step
// of the preparation fails. If the allocation itself fails, *ppTaskData becomes null.
HRESULT CGlobalMaskEffectTaskProcessor::NewMaskTaskData(const PrepareInfo& prepare,
                                                        const CBaseTaskInfo* pTaskInfo,
                                                        BaseTaskData** ppTaskData, MaskTaskData*& pData) {
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(m_pLinkInputData);
  _ChkPtrRtn_(ppTaskData);
  pData = new (std::nothrow) MaskTaskData;
  *ppTaskData = pData;
  if (!pData) return E_OUTOFMEMORY;
  const ImageSourceInfo& source = prepare.imageSourceInfo;
  // The image is described either by the chunk or by the plain buffer, so width and height are
  // both taken from the one that bUseChunk selects.
  pData->nImgWidth = source.bUseChunk ? source.bufferDataChunk.nWidth : source.bufferData.nWidth;
  pData->nImgHeight = source.bUseChunk ? source.bufferDataChunk.nHeight : source.bufferData.nHeight;
  pData->nBlockIndex = source.nBlockIndex;
  return S_OK;
}

HRESULT CGlobalMaskEffectTaskProcessor::m_fnPrepareTask(const PrepareInfo& prepare,
                                                        const CBaseTaskInfo* pTaskInfo,
                                                        const tagPixelBuffer& input, BaseTaskData** ppTaskData) {
  MaskTaskData* pData = nullptr;
  const HRESULT hr = NewMaskTaskData(prepare, pTaskInfo, ppTaskData, pData);
  if (hr < 0) return hr;
  return m_fnPrepareMaskTaskData(prepare, pTaskInfo, input, m_pLinkInputData, pData);
}

namespace {

// The task's masks in the block's map, prepared where needed, into the
// task data's descriptors in the given key order.
template <class Prepare>
HRESULT CollectMasks(const std::vector<std::pair<int, int>>& keys, const PrepareInfo& prepare,
                     MaskData* pMaskData, MaskTaskData* pMaskTaskData, Prepare prepareOne,
                     bool bChain) {
  // Each key gets a slot whether or not its mask is found. A missing mask leaves a default
  // descriptor and does not shorten the array, so the count still matches settings that hold one
  // entry per mask.
  pMaskTaskData->nMaskCount = static_cast<int>(keys.size());
  pMaskTaskData->pMaskArray = new (std::nothrow) tagBufferData[keys.size()];
  // A failed array allocation must not leave a count that readers would index
  // through a null array.
  if (!pMaskTaskData->pMaskArray) {
    pMaskTaskData->nMaskCount = 0;
    return E_OUTOFMEMORY;
  }
  const int block = prepare.imageSourceInfo.nBlockIndex;
  // The cache holds a fixed number of block maps; a block index outside them
  // would read past the array, so its masks stay default as missing keys do.
  if (block < 0 || block >= kMaxMaskBlocks) return S_OK;
  auto& map = pMaskData->m_mapMasks[block];
  HRESULT hr = S_OK;
  for (size_t i = 0; i < keys.size(); ++i) {
    auto it = map.find(keys[i]);
    if (it == map.end() || !it->second) continue;  // an empty slot is a missing record, not a pointer to read
    MaskProperty& record = *it->second;
    // The flag is cleared only after prepareOne has succeeded, so a mask whose preparation failed
    // is tried again next time.
    if (record.bNeedPrepare) {
      hr = prepareOne(keys[i]);
      if (hr < 0) return hr;
      record.bNeedPrepare = false;
    }
    // Taken after the preparation, which can change the record's descriptor.
    pMaskTaskData->pMaskArray[i] = record.mask;
    // With chaining and keys A, B and C, A is prepared and copied into B, B is then prepared over
    // that copy, and the result is copied into C. The last mask has no successor to copy to.
    if (!bChain || i + 1 == keys.size()) continue;
    // The next mask builds on a copy of this one.
    auto next = map.find(keys[i + 1]);
    if (next == map.end() || !next->second) continue;
    MaskProperty& target = *next->second;
    // The old pixels have to go first, since the next assignment overwrites the record's pointer
    // to them. That assignment also brings in the source's buffer pointer, which the new
    // allocation then replaces so that each record has its own pixels.
    target.FreePixels();
    target.mask = record.mask;
    // Both factors are widened before the multiplication: a stride of 50000 and a height of 50000
    // give 2500000000 bytes, more than a 32-bit int can hold.
    const size_t bytes = static_cast<size_t>(record.mask.nStride) * static_cast<size_t>(record.mask.nHeight);
    target.mask.pBuffer = new (std::nothrow) BYTE[bytes];
    if (!target.mask.pBuffer) {
      DebugMsg("[Assert][_ChkPtrRtnNoMemory_] mask.pBuffer is nullptr!");
      return E_OUTOFMEMORY;
    }
    // A first brush record has no pixels until painted; copying from null would crash.
    if (record.mask.pBuffer && bytes) memcpy(target.mask.pBuffer, record.mask.pBuffer, bytes);
  }
  return hr;
}

}  // namespace

HRESULT CGlobalMaskEffectTaskProcessor::m_fnPrepareMaskTaskData(const PrepareInfo& prepare,
                                                                const CBaseTaskInfo* pTaskInfo,
                                                                const tagPixelBuffer& input, MaskData* pMaskData,
                                                                MaskTaskData* pMaskTaskData) {
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(pMaskData);
  _ChkPtrRtn_(pMaskTaskData);
  std::vector<std::pair<int, int>> keys;
  m_fnGetMaskKey(keys, pTaskInfo);
  // A task without masks keeps its task data as NewMaskTaskData made it, and no empty array is
  // allocated.
  if (keys.empty()) return S_OK;
  // A warp mask is prepared from the task itself, the other kinds from their key. The final false
  // keeps the masks independent of each other.
  return CollectMasks(keys, prepare, pMaskData, pMaskTaskData, [&](std::pair<int, int> key) {
    return key.first == FUNCTION_EFFECTINFO_WARPMASK ? m_fnPrepareWarpMask(prepare, pTaskInfo, input, pMaskData)
                                                     : m_fnPrepareMask(prepare, key, input, pMaskData);
  }, false);
}

// Deletes through the base pointer, so releasing a MaskTaskData correctly depends on BaseTaskData
// having a virtual destructor.
HRESULT CGlobalMaskEffectTaskProcessor::m_fnRelaseTaskData(BaseTaskData* pTaskData) {
  _ChkPtrRtn_(pTaskData);
  delete pTaskData;
  return S_OK;
}

// ---------------------------------------------------------------------------
// Photo chain

HRESULT CGlobalMaskPhotoEffectTaskProcessor::m_fnPrepareTask(const PrepareInfo& prepare,
                                                             const CBaseTaskInfo* pTaskInfo,
                                                             const tagPixelBuffer& input,
                                                             BaseTaskData** ppTaskData) {
  MaskTaskData* pData = nullptr;
  const HRESULT hr = NewMaskTaskData(prepare, pTaskInfo, ppTaskData, pData);
  if (hr < 0) return hr;
  // NewMaskTaskData has already returned for a null pTaskInfo, so it can be read here. Content
  // other than a picture takes the base class's unchained preparation.
  if (pTaskInfo->eContentType == CONTENT_TYPE_PICTURE)
    return m_fnPrepareMaskTaskDataPhotoEffect(prepare, pTaskInfo, input, m_pLinkInputData, pData);
  return m_fnPrepareMaskTaskData(prepare, pTaskInfo, input, m_pLinkInputData, pData);
}

HRESULT CGlobalMaskPhotoEffectTaskProcessor::m_fnPrepareMaskTaskDataPhotoEffect(
    const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
    MaskData* pMaskData, MaskTaskData* pMaskTaskData) {
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(pMaskData);
  _ChkPtrRtn_(pMaskTaskData);
  std::vector<std::pair<int, int>> keys;
  m_fnGetMaskKey(keys, pTaskInfo);
  if (keys.empty()) return S_OK;
  // With chaining the order of the masks is part of the result. The stable sort keeps the task's
  // own order among keys that sort_mask ranks as equal.
  std::stable_sort(keys.begin(), keys.end(), sort_mask());
  return CollectMasks(keys, prepare, pMaskData, pMaskTaskData, [&](std::pair<int, int> key) {
    if (key.first == FUNCTION_EFFECTINFO_WARPMASK) return m_fnPrepareWarpMask(prepare, pTaskInfo, input, pMaskData);
    // Without a brush container there is no index to reset; the brush
    // preparation then reports the missing container itself.
    if (key.first == FUNCTION_EFFECTINFO_BMASK && m_pBrushInfoContainer) {
      // All of the brush's strokes are painted again, over the copy.
      std::lock_guard<std::mutex> indexLock(m_brushIndexLock);
      // The copied pixels have replaced what this brush had painted before, so going on from the
      // old start index would leave the earlier strokes out.
      m_pBrushInfoContainer->ResetBrushStartIndex(key.second);
    }
    // The index lock has to be released by now: m_fnPrepareBrushMask takes the same mutex, and
    // locking a std::mutex twice on one thread is undefined behaviour.
    return m_fnPrepareMask(prepare, key, input, pMaskData);
  }, true);
}

// Paints the strokes of one brush into its cached record for the current block. A key that is not
// in the block's map is passed over with S_OK, while a key with an empty slot gives E_FAIL.
HRESULT CGlobalMaskPhotoEffectTaskProcessor::m_fnPrepareBrushMask(const PrepareInfo& prepare,
                                                                  std::pair<int, int> key,
                                                                  const tagPixelBuffer& input,
                                                                  MaskData* pMaskData) {
  static const char kName[] = "CGlobalMaskPhotoEffectTaskProcessor::m_fnPrepareBrushMask";
  DebugMsg("INTERFACE: %s%s", kName, "() entry");
  _ChkPtrRtn_(pMaskData);
  _ChkPtrRtn_(m_pBrushInfoContainer);
  _ChkPtrRtn_(m_BrushAdjusterArray);
  tBrushSetting setting;
  HRESULT hr = m_pBrushInfoContainer->GetBrushSetting(key.second, setting);
  if (hr != S_OK) return hr;
  const int block = prepare.imageSourceInfo.nBlockIndex;
  // One painter and one map per cache block; an index past them reads neither.
  CBrushAdjustment* pBrushMaker = block >= 0 && block < kMaxMaskBlocks ? m_BrushAdjusterArray[block] : nullptr;
  // Catches both a block index outside the range and a painter slot that is empty.
  _ChkPtrRtn_(pBrushMaker);
  if (block >= 0 && block < kMaxMaskBlocks) {
    auto& map = pMaskData->m_mapMasks[block];
    auto it = map.find(key);
    if (it != map.end()) {
      if (!it->second) return E_FAIL;
      MaskProperty& record = *it->second;
      DebugMsg("[m_fnPrepareBrushMask] MaskID: (%d)", key.second);
      record.rectTask = prepare.rectTask;
      BrushInfo* pBrushInfo = nullptr;
      // Held from the lookup until the stamps are counted, because pBrushInfo points to data this
      // method does not own, and a reset of the start index on another thread must not fall in
      // between.
      std::lock_guard<std::mutex> indexLock(m_brushIndexLock);
      m_pBrushInfoContainer->GetBrushInfo(key.second, &pBrushInfo);
      pBrushMaker->GetMask(pBrushInfo, input, static_cast<int>(prepare.imageSourceInfo.rectGroupInput.left),
                           static_cast<int>(prepare.imageSourceInfo.rectGroupInput.top), record.mask,
                           setting.bInverseMask != 0, m_pBrushInfoContainer->IsWholeMask(),
                           prepare.imageSourceInfo.pCancel);
      // Records how many points the brush held at this painting, or 0 when the container gave no
      // brush information.
      record.nBrushStamps = pBrushInfo ? pBrushInfo->vecPoint.size() : 0;
    }
  }
  DebugMsg("INTERFACE: %s%s", kName, "() end");
  return S_OK;
}
