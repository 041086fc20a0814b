/*
 * Keeps pixel copies of blocks in stores, one per cache type with slots 0 to 7, plus one copy of a
 * block's output, and works out how many leading tasks a snapshot can cover. CheckFrontTaskChanged
 * sets bSnapShotValid, which CheckSnapShotMatch and PredictSnapShotIndex read, so it has to run
 * before them for a new front list. PredictSnapShotIndex may insert a cache task into the list.
 * m_fnPrepareCacheBuffer sets the stores' block counts for such tasks, and CInternalCacheBuffer
 * writes its input into a slot while it is being prepared. InitCache, WriteCache, ReadCache and
 * ReadCachePixel hold m_storeLock while they touch the slots.
 */
#include <cstdlib>
#include <cstring>

#include "retouch/common/BufferUtility.h"
#include "retouch/pipeline/Image.h"
#include "retouch/pipeline/ImageCaches.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/pipeline/TaskProcessorFactory.h"

// ---- the cache task ----

CCacheBufferSetting::CCacheBufferSetting() {
  // These two values together mark the class: IsEqual, m_fnUpdateSnapShotSetting and
  // m_fnPrepareCacheBuffer test both before they cast a base pointer to this type.
  eFunctionID = FUNCTION_INTERNAL_CACHE_BUFFER;
  nSettingID = kSettingID;
}

CCacheBufferSetting::CCacheBufferSetting(int nType) : CCacheBufferSetting() { nCacheType = nType; }

CCacheBufferSetting::CCacheBufferSetting(const tagCacheBufferSetting& record)
    : CCacheBufferSetting(record.nCacheType) {}

// A null source leaves the object as the default constructor made it, with both identifying
// numbers already set.
CCacheBufferSetting::CCacheBufferSetting(const CCacheBufferSetting* pCacheBufferSetting) : CCacheBufferSetting() {
  _ChkPtrRtnVoid_(pCacheBufferSetting);
  *this = *pCacheBufferSetting;
}

// Returns null both for an object whose setting number no longer matches and for a failed
// allocation. Nothing here keeps the new object, so the receiver has to delete it.
CBaseTaskInfo* CCacheBufferSetting::DeepCopy() const {
  if (nSettingID != kSettingID) return nullptr;
  return new (std::nothrow) CCacheBufferSetting(*this);
}

// The setting number is checked too: a task of another class under this
// identifier is not read as a cache task.
bool CCacheBufferSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  if (!pOther || pOther->eFunctionID != eFunctionID || pOther->nSettingID != kSettingID) return false;
  return static_cast<const CCacheBufferSetting*>(pOther)->nCacheType == nCacheType;
}

// ---- the manager ----

namespace {

// Slot pixels come from malloc in WriteCache, hence free. The reset to a default buffer also
// clears the sizes, so no stale width or height outlives the pixels.
void FreeSlot(tagPixelBuffer& slot) {
  std::free(slot.pBuffer);
  slot = tagPixelBuffer();
}

// Spots, objects and the noise engine compare by identifier: their data are
// checked item by item by their own users.
bool EqualByIdentifier(_FUNCTION_ID id) {
  return id == FUNCTION_SET_APPLY_SPOT || id == FUNCTION_SET_APPLY_OBJECT || id == FUNCTION_SET_NOISE;
}

// Handles both layouts, a table of separately allocated rows and one contiguous buffer. nHeight
// must still be the height the row table was built with, because it bounds the loop that frees the
// rows.
void FreeOutputCopy(COutputBufferSetting& out) {
  if (out.ppBuffer) {
    for (int r = 0; r < out.nHeight; ++r) std::free(out.ppBuffer[r]);
    std::free(out.ppBuffer);
    out.ppBuffer = nullptr;
  }
  std::free(out.pBuffer);
  out.pBuffer = nullptr;
}

}  // namespace

CImageCacheManager::CImageCacheManager(CTaskProcessorFactory* pFactory) : m_pTaskFactory(pFactory) {
  for (int type : {SNAPSHOT_CACHE, TAT_MAP_CACHE, TONE_CURVE_MAP_CACHE}) {
    // A store that can't be allocated is left out of the map; Store() then gives null for that
    // type, and the methods check for it.
    ImageCache* store = new (std::nothrow) ImageCache();
    if (store) mapImageCache[type] = store;
  }
}

CImageCacheManager::~CImageCacheManager() {
  // The map holds raw pointers, so the slots' pixels and the store itself are freed by hand,
  // pixels first.
  for (auto& entry : mapImageCache) {
    for (auto& slot : entry.second->slots) FreeSlot(slot);
    delete entry.second;
  }
  mapImageCache.clear();
  FreeOutputCopy(m_OutputCache);
}

ImageCache* CImageCacheManager::Store(int nType) {
  auto it = mapImageCache.find(nType);
  return it == mapImageCache.end() ? nullptr : it->second;
}

const ImageCache* CImageCacheManager::GetImageCache(int nType) const {
  auto it = mapImageCache.find(nType);
  return it == mapImageCache.end() ? nullptr : it->second;
}

// Compares the new front tasks with those of the previous call and leaves the answer in
// bSnapShotValid; the return value is S_OK whether or not they changed. While bEnable_ is off the
// stored list stays as it was, so the first call after switching on compares with the last list
// seen while enabled.
HRESULT CImageCacheManager::CheckFrontTaskChanged(const TaskInfoList& frontTasks) {
  _ChkPtrRtn_(m_pTaskFactory);
  bSnapShotValid = true;
  if (!bEnable_) {
    bSnapShotValid = false;
    return S_OK;
  }
  if (frontTasks.size() != vecFrontTaskInfos.size()) {
    bSnapShotValid = false;
  } else {
    for (size_t i = 0; i < frontTasks.size() && bSnapShotValid; ++i) {
      const auto& stored = vecFrontTaskInfos[i];
      const auto& task = frontTasks[i];
      if (!stored || !task || stored->eFunctionID != task->eFunctionID) {
        bSnapShotValid = false;
        break;
      }
      // The task's processor decides equality when the factory supplies one; otherwise the task's
      // own IsEqual does.
      CBaseTaskProcessor* processor = nullptr;
      if (m_pTaskFactory->GetTaskProcesor(task, &processor) >= 0 && processor)
        bSnapShotValid = processor->IsEqualTask(stored.get(), task.get()) != 0;
      else
        bSnapShotValid = stored->IsEqual(task.get());
    }
  }
  // Stored after the comparison, and also on a mismatch, so a second call with the same list can
  // find it unchanged.
  vecFrontTaskInfos = frontTasks;
  return S_OK;
}

// True when the list begins with the tasks the snapshot covers; tasks after them don't matter.
// With stored tasks A, B the list A, B, C matches, while A alone or A, C doesn't. An empty stored
// list means there is no snapshot and never matches.
bool CImageCacheManager::CheckSnapShotMatch(const TaskInfoList& tasks) {
  _ChkPtrRtnEx_(m_pTaskFactory, false);
  if (!bSnapShotValid || tasks.size() < vecSnapShotTasks.size() || vecSnapShotTasks.empty()) return false;
  for (size_t i = 0; i < vecSnapShotTasks.size(); ++i) {
    const auto& stored = vecSnapShotTasks[i];
    const auto& task = tasks[i];
    CBaseTaskProcessor* processor = nullptr;
    if (!stored || !task || m_pTaskFactory->GetTaskProcesor(stored, &processor) < 0 || !processor) return false;
    if (stored->eFunctionID != task->eFunctionID) return false;
    if (EqualByIdentifier(task->eFunctionID)) continue;
    if (!processor->IsEqualTask(stored.get(), task.get())) return false;
  }
  DebugMsg("[SnapShotMatch] Last Task: (%s)", FunctionIDToString(vecSnapShotTasks.back()->eFunctionID).c_str());
  return true;
}

// Sets nIndex to the number of leading tasks equal to those of the previous call, and puts a
// snapshot task there if the position is new. Previous A, B, D and now A, B, C gives 2, so the
// list becomes A, B, snapshot, C. With bSnapShotValid false, nIndex stays 0 and an existing
// snapshot is dropped by m_fnUpdateSnapShotSetting.
HRESULT CImageCacheManager::PredictSnapShotIndex(TaskInfoList& tasks, unsigned& nIndex) {
  _ChkPtrRtn_(m_pTaskFactory);
  nIndex = 0;
  const size_t n = std::min(tasks.size(), vecLastBlockTaskInfos.size());
  if (bSnapShotValid) {
    long firstGetter = -1;
    for (size_t i = 0; i < n; ++i) {
      const auto& task = tasks[i];
      const auto& last = vecLastBlockTaskInfos[i];
      if (!task || !last) break;
      const _FUNCTION_ID id = task->eFunctionID;
      // The first category 3 task other than the two TAT map getters is noted before the
      // comparison, so its position counts even if that task differs from the previous one.
      if (FunctionCategory(id) == 3 && id != FUNCTION_GET_HSL_TAT_MAP && id != FUNCTION_GET_TONECURVE_TAT_MAP &&
          firstGetter < 0)
        firstGetter = static_cast<long>(i);
      if (id != last->eFunctionID) break;
      if (EqualByIdentifier(id)) {
        nIndex = static_cast<unsigned>(i + 1);
        continue;
      }
      CBaseTaskProcessor* processor = nullptr;
      if (m_pTaskFactory->GetTaskProcesor(task, &processor) < 0 || !processor) return E_FAIL;
      if (!processor->IsEqualTask(task.get(), last.get())) break;
      nIndex = static_cast<unsigned>(i + 1);
    }
    // Saved before the insertion below; otherwise the snapshot task would shift the positions
    // compared on the next call.
    vecLastBlockTaskInfos = tasks;
    // Keeps the snapshot ahead of the noted task: if three tasks match and the noted one is at
    // position 1, nIndex falls from 3 to 1. At position 0 no snapshot is inserted.
    if (firstGetter >= 0 && nIndex > static_cast<unsigned>(firstGetter)) nIndex = static_cast<unsigned>(firstGetter);
    // An index equal to nSnapShotIndex means the existing snapshot already covers this prefix, so
    // no second write is scheduled.
    if (nIndex != 0 && nIndex != nSnapShotIndex) {
      DebugMsg("[PredictSnapShot] index: (%d) Last Task: (%s)", static_cast<int>(nIndex),
               FunctionIDToString(tasks[nIndex - 1]->eFunctionID).c_str());
      auto snapshot = std::make_shared<CCacheBufferSetting>(SNAPSHOT_CACHE);
      tasks.insert(tasks.begin() + nIndex, snapshot);
    }
  }
  m_fnUpdateSnapShotSetting(tasks, nIndex);
  return S_OK;
}

// Records the tasks ahead of the snapshot task as those the snapshot covers. If the index changed
// but the list has no snapshot task, as when nIndex is 0, both the record and the index are
// cleared. An unchanged index leaves everything alone.
void CImageCacheManager::m_fnUpdateSnapShotSetting(const TaskInfoList& tasks, unsigned nIndex) {
  if (nIndex == nSnapShotIndex) return;
  vecSnapShotTasks.clear();
  bool found = false;
  for (const auto& task : tasks) {
    if (task && task->eFunctionID == FUNCTION_INTERNAL_CACHE_BUFFER && task->nSettingID == CCacheBufferSetting::kSettingID &&
        static_cast<const CCacheBufferSetting*>(task.get())->nCacheType == SNAPSHOT_CACHE) {
      found = true;
      break;
    }
    vecSnapShotTasks.push_back(task);
  }
  if (found) {
    nSnapShotIndex = nIndex;
  } else {
    vecSnapShotTasks.clear();
    nSnapShotIndex = 0;
  }
}

bool CImageCacheManager::CheckSnapShotSizeMatch(const tagVxRECT* pExpandROIArray, int nBlockCount) {
  _ChkPtrRtnEx_(pExpandROIArray, false);
  ImageCache* pImageCache = Store(SNAPSHOT_CACHE);
  _ChkPtrRtnEx_(pImageCache, false);
  for (int k = 0; k < nBlockCount && k < 8; ++k) {
    if (!IsSameVxRect(pExpandROIArray[k], pImageCache->bufferRect[k])) {
      // Forgetting the snapshot here resets the index to 0, so the next prediction with a nonzero
      // index inserts a snapshot task again.
      vecSnapShotTasks.clear();
      nSnapShotIndex = 0;
      return false;
    }
  }
  // More than eight blocks can't all have a slot, so they fail even when the first eight
  // rectangles match.
  return nBlockCount <= 8;
}

HRESULT CImageCacheManager::InitCache(int nBlockCount, int nType) {
  // The cast turns a negative count into a large one, so a single comparison rejects both ends of
  // the range.
  if (static_cast<unsigned>(nBlockCount) > 8) return E_INVALIDARG;
  ImageCache* pImageCache = Store(nType);
  _ChkPtrRtn_(pImageCache);
  std::lock_guard<std::mutex> lock(m_storeLock);
  // Frees only slots past the new count: with 3 blocks, slots 3 to 7 are emptied, while 0 to 2
  // keep their pixels and rectangles.
  for (int k = nBlockCount; k < 8; ++k) {
    if (!pImageCache->slots[k].pBuffer) continue;
    FreeSlot(pImageCache->slots[k]);
    pImageCache->bufferRect[k] = tagVxRECT{};
    pImageCache->validRect[k] = tagVxRECT{};
    DebugMsg("[InitCache] reset cache type: (%d) block: (%d)", nType, k);
  }
  pImageCache->nBlockCount = nBlockCount;
  return S_OK;
}

HRESULT CImageCacheManager::WriteCache(const tagPixelBuffer& input, const tagVxRECT& rectBuffer,
                                       const tagVxRECT& rectValid, int nBlockIndex, int nType) {
  _ChkPtrRtn_(input.pBuffer);
  // ReadCachePixel turns image coordinates into slot offsets through rectBuffer, so the pixels
  // must have exactly that rectangle's size.
  if (input.nWidth != rectBuffer.right - rectBuffer.left || input.nHeight != rectBuffer.bottom - rectBuffer.top)
    return E_INVALIDARG;
  if (nBlockIndex < 0 || nBlockIndex > 7) return E_INVALIDARG;
  ImageCache* pImageCache = Store(nType);
  _ChkPtrRtn_(pImageCache);
  std::lock_guard<std::mutex> lock(m_storeLock);
  tagPixelBuffer& cache = pImageCache->slots[nBlockIndex];
  // Set on every write, since a slot of the same size is reused without entering the allocation
  // branch.
  cache.nColorDepth = input.nColorDepth;
  cache.nChannelBoundary = input.nChannelBoundary;
  cache.eColorSpace = input.eColorSpace;
  cache.rawInfo = input.rawInfo;
  if (!cache.pBuffer || cache.nWidth != input.nWidth || cache.nHeight != input.nHeight) {
    std::free(cache.pBuffer);
    cache.nWidth = input.nWidth;
    cache.nHeight = input.nHeight;
    cache.nChannelNumber = 4;
    // The stride counts PIXEL elements, not bytes: a width of 100 gives 400, and sizeof(PIXEL)
    // comes in only at the allocation and the copy.
    cache.nStride = 4 * input.nWidth;
    cache.pBuffer = static_cast<PIXEL*>(
        std::malloc(static_cast<size_t>(cache.nStride) * static_cast<size_t>(cache.nHeight) * sizeof(PIXEL)));
    _ChkPtrRtnNoMemory_(cache.pBuffer);
  }
  const int left = static_cast<int>(rectBuffer.left), top = static_cast<int>(rectBuffer.top);
  // Chooses only the log text. Of the types the constructor creates, the tone curve map is the one
  // that reaches the default.
  switch (nType) {
    case TAT_MAP_CACHE:
      DebugMsg("[TAT_MAP_CACHE] width: (%d) height: (%d) ROI: (%d, %d) block: (%d)", cache.nWidth, cache.nHeight,
               left, top, nBlockIndex);
      break;
    case SNAPSHOT_CACHE:
      DebugMsg("[SNAPSHOT_CACHE] width: (%d) height: (%d) ROI: (%d, %d) block: (%d)", cache.nWidth, cache.nHeight,
               left, top, nBlockIndex);
      break;
    default:
      DebugMsg("[TONE_CURVE_MAP_CACHE] width: (%d) height: (%d) ROI: (%d, %d) block: (%d)", cache.nWidth,
               cache.nHeight, left, top, nBlockIndex);
  }
  // Reached only once the slot has memory. After a failed allocation the old rectangles remain,
  // but the null pBuffer makes ReadCachePixel pass over the slot.
  pImageCache->bufferRect[nBlockIndex] = rectBuffer;
  pImageCache->validRect[nBlockIndex] = rectValid;
  // Copied row by row because the input may have padded rows while the slot has none. The input
  // needs four elements per pixel.
  for (int r = 0; r < cache.nHeight; ++r)
    std::memcpy(cache.pBuffer + static_cast<size_t>(r) * cache.nStride,
                input.pBuffer + static_cast<size_t>(r) * input.nStride,
                static_cast<size_t>(cache.nWidth) * 4 * sizeof(PIXEL));
  return S_OK;
}

HRESULT CImageCacheManager::ReadCache(tagPixelBuffer& output, int nBlockIndex, int nType) {
  if (static_cast<unsigned>(nBlockIndex) > 7) return E_INVALIDARG;
  ImageCache* pImageCache = Store(nType);
  _ChkPtrRtn_(pImageCache);
  // Held through the copy, so a concurrent WriteCache can't free or overwrite the slot's pixels
  // meanwhile.
  std::lock_guard<std::mutex> lock(m_storeLock);
  return CopyPixelBuffer(pImageCache->slots[nBlockIndex], output);
}

// Looks up one pixel by image coordinates in the first block whose valid rectangle contains it;
// right and bottom edges are exclusive. Only blocks below nBlockCount are searched, and InitCache
// sets that count, not WriteCache. If no block qualifies, RGB is left untouched and E_FAIL is
// returned.
HRESULT CImageCacheManager::ReadCachePixel(WORD* RGB, int x, int y, int nType) {
  _ChkPtrRtn_(RGB);
  ImageCache* pImageCache = Store(nType);
  _ChkPtrRtn_(pImageCache);
  std::lock_guard<std::mutex> lock(m_storeLock);
  for (int k = 0; k < pImageCache->nBlockCount && k < 8; ++k) {
    const tagVxRECT& valid = pImageCache->validRect[k];
    const tagPixelBuffer& slot = pImageCache->slots[k];
    if (x < valid.left || x >= valid.right || y < valid.top || y >= valid.bottom) continue;
    const tagVxRECT& buf = pImageCache->bufferRect[k];
    // A valid rectangle reaching outside the slot's pixels holds nothing to read.
    if (!slot.pBuffer || x < buf.left || y < buf.top || x - buf.left >= slot.nWidth || y - buf.top >= slot.nHeight)
      continue;
    // For a buffer starting at (100, 50), pixel (103, 52) lies at 2 * nStride + 12. Elements are
    // stored blue, green, red, so the reads below reverse them.
    const size_t i = static_cast<size_t>(y - buf.top) * slot.nStride + static_cast<size_t>(x - buf.left) * 4;
    RGB[0] = slot.pBuffer[i + 2];
    RGB[1] = slot.pBuffer[i + 1];
    RGB[2] = slot.pBuffer[i];
    return S_OK;
  }
  return E_FAIL;
}

// InitCache takes m_storeLock itself, and a std::mutex can't be locked twice by one thread, so the
// lock must not be held here.
HRESULT CImageCacheManager::m_fnPrepareCacheBuffer(const std::vector<TaskInfoGroup*>& groups) {
  for (const TaskInfoGroup* group : groups) {
    if (!group) continue;
    for (const auto& task : group->vecPtrTaskInfos)
      if (task && task->eFunctionID == FUNCTION_INTERNAL_CACHE_BUFFER && task->nSettingID == CCacheBufferSetting::kSettingID)
        InitCache(group->nBlockCount, static_cast<const CCacheBufferSetting*>(task.get())->nCacheType);
  }
  return S_OK;
}

// Keeps one contiguous copy of the output, whether it arrives as row pointers or as a single
// buffer. The stride is in bytes here, and whole rows are copied, padding included.
HRESULT CImageCacheManager::CopyBlockOutput(const COutputBufferSetting& outputSetting, const tagVxRECT& rect) {
  if (outputSetting.bBufferChunk) {
    _ChkPtrRtn_(outputSetting.ppBuffer);
  } else {
    _ChkPtrRtn_(outputSetting.pBuffer);
  }
  // A copy of no rows or of rows of no bytes has nothing to keep.
  if (outputSetting.nStride <= 0 || outputSetting.nHeight <= 0) return E_INVALIDARG;
  // Both factors are widened before multiplying, so a large output doesn't overflow int.
  const size_t bytes = static_cast<size_t>(outputSetting.nStride) * static_cast<size_t>(outputSetting.nHeight);
  // Must come before the size test: it nulls pBuffer, which makes that test allocate a contiguous
  // buffer.
  if (m_OutputCache.ppBuffer) FreeOutputCopy(m_OutputCache);
  if (!m_OutputCache.pBuffer || m_OutputCache.nStride != outputSetting.nStride || m_OutputCache.nHeight != outputSetting.nHeight) {
    std::free(m_OutputCache.pBuffer);
    m_OutputCache.pBuffer = nullptr;
    m_OutputCache.nWidth = outputSetting.nWidth;
    m_OutputCache.nHeight = outputSetting.nHeight;
    m_OutputCache.nStride = outputSetting.nStride;
    m_OutputCache.ePixelFormat = outputSetting.ePixelFormat;
    m_OutputCache.eColorSpace = outputSetting.eColorSpace;
    m_OutputCache.ppBuffer = nullptr;
    m_OutputCache.bBufferChunk = 0;
    m_OutputCache.pBuffer = static_cast<BYTE*>(std::malloc(bytes));
    _ChkPtrRtnNoMemory_(m_OutputCache.pBuffer);
  }
  if (outputSetting.bBufferChunk) {
    for (int r = 0; r < outputSetting.nHeight; ++r)
      std::memcpy(m_OutputCache.pBuffer + static_cast<size_t>(r) * outputSetting.nStride, outputSetting.ppBuffer[r],
                  static_cast<size_t>(outputSetting.nStride));
  } else {
    std::memcpy(m_OutputCache.pBuffer, outputSetting.pBuffer, bytes);
  }
  rectOutputCache = rect;
  DebugMsg("[CopyBlockOutput] w: (%d) h: (%d) s: (%d) ROI: (%d, %d)", m_OutputCache.nWidth, m_OutputCache.nHeight,
           m_OutputCache.nStride, static_cast<int>(rect.left), static_cast<int>(rect.top));
  return S_OK;
}

// ---- the cache writer ----

HRESULT CInternalCacheBuffer::m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                              const tagPixelBuffer& input, BaseTaskData**) {
  static const char kSignature[] =
      "HRESULT CInternalCacheBuffer::m_fnPrepareTask(const PrepareInfo&, const CBaseTaskInfo*, const "
      "tagPixelBuffer&, BaseTaskData**)";
  DebugMsg("INTERFACE: %s%s", kSignature, "() entry");
  const CCacheBufferSetting* pCacheSetting = nullptr;
  // Supplies the typed setting used below; a negative result ends the call before anything is
  // written.
  HRESULT hr = CheckedTask(pTaskInfo, pCacheSetting);
  if (hr < 0) return hr;
  // The block's buffer covers the group's input. A read of the store may
  // answer only from what the group leaves right: a later move or
  // neighbourhood makes that another rectangle than the block's own.
  const ImageSourceInfo& info = prepare.imageSourceInfo;
  // The linked object must be a CImageCacheManager, as static_cast checks nothing at run time.
  // WriteCache rejects an input whose size differs from rectGroupInput.
  hr = static_cast<CImageCacheManager*>(m_pLinkOutputData)
           ->WriteCache(input, info.rectGroupInput, info.rectGroupNeeded, info.nBlockIndex, pCacheSetting->nCacheType);
  if (hr >= 0) DebugMsg("INTERFACE: %s%s", kSignature, "() end");
  return hr;
}

namespace {

const ProcessorRow kPipelineRows[] = {
    {FUNCTION_INTERNAL_CACHE_BUFFER, TableCode(PROCESSOR_TABLE_CPU, 3),
     {&CreateProcessor<CInternalCacheBuffer>, &Attach<Nothing, OutputImageCaches>}},
};

}  // namespace

// The table has static storage, so the returned pointer stays valid after the call and must not be
// freed.
const ProcessorRow* PipelineProcessorRows(size_t& nCount) {
  nCount = sizeof(kPipelineRows) / sizeof(kPipelineRows[0]);
  return kPipelineRows;
}
