/*
 * Prepares, applies and releases the per-face reshaping of eye enlargement and face thinning.
 * Preparation builds the warp data of each face, or borrows it from the data cache when a cache
 * manager is set, and returns it in a task data object. The shared template then copies the input
 * to the output, applies the faces one after another and moves the working feature points at most
 * once per face and function. Release frees only the arrays recorded as the task's own. The
 * template reaches the effect's own parts through TSelf, which supplies the apply, move and free
 * functions and the log texts.
 */
#include "retouch/tasks/FaceProcessors.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "retouch/common/RetouchAssert.h"
#include "retouch/tasks/FaceRegions.h"
#include "retouch/tasks/TaskCaches.h"

namespace {

// The message itself is the format string, so it must contain exactly one conversion for an
// unsigned value, such as %x.
void LogHr(const char* pMessage, HRESULT hr) { DebugMsg(pMessage, static_cast<unsigned>(hr)); }

}  // namespace

// Copies the array pointers, not their contents: afterwards the record and the entry name the same
// memory, and the entry is the one that owns it. Whatever pointers the entry held are overwritten
// without being freed, so FreeCacheArrays has to run first. The slot order is a contract with
// FromCache; change the two together.
void ToCache(const SingleFaceThinningTaskData& d, FaceThinningTaskCache& c) {
  const tagVxRECT& r = d.rectFaceMask;
  c.nValues[0] = r.left;
  c.nValues[1] = r.top;
  c.nValues[2] = r.right;
  c.nValues[3] = r.bottom;
  c.pArrays[0] = d.pdFilter;
  c.pArrays[1] = d.pdUpperFaceProtect;
  c.pArrays[2] = d.pdChinProtect;
  c.pMask = d.pnWeightMask;
  const double values[6] = {d.dCenterX, d.dCenterY, d.dA, d.dB, d.dTheta, d.dFeatureExtent};
  std::memcpy(c.dValues, values, sizeof(values));
}

// The inverse of ToCache, slot for slot. The record only borrows the arrays, so the caller must
// not add its face to setOwnedFaces, or release would delete memory the cache still holds.
void FromCache(const FaceThinningTaskCache& c, SingleFaceThinningTaskData& d) {
  d.rectFaceMask = {c.nValues[0], c.nValues[1], c.nValues[2], c.nValues[3]};
  d.pdFilter = c.pArrays[0];
  d.pdUpperFaceProtect = c.pArrays[1];
  d.pdChinProtect = c.pArrays[2];
  d.pnWeightMask = c.pMask;
  d.dCenterX = c.dValues[0];
  d.dCenterY = c.dValues[1];
  d.dA = c.dValues[2];
  d.dB = c.dValues[3];
  d.dTheta = c.dValues[4];
  d.dFeatureExtent = c.dValues[5];
}

// Nulling the pointers makes a second call harmless, since delete[] accepts null. The rectangle
// and the six doubles keep their old values until ToCache overwrites them.
void FreeCacheArrays(FaceThinningTaskCache& c) {
  for (double*& p : c.pArrays) {
    delete[] p;
    p = nullptr;
  }
  delete[] c.pMask;
  c.pMask = nullptr;
}

namespace {

// The number of weights a mask over the rectangle needs, with right and bottom exclusive: left 10,
// top 20, right 50, bottom 40 gives 40 * 20 = 800. An empty or inverted rectangle gives 0 rather
// than a negative difference turned into a huge size_t.
size_t AreaOf(const tagVxRECT& r) {
  return r.right > r.left && r.bottom > r.top ? static_cast<size_t>(r.right - r.left) * (r.bottom - r.top) : 0;
}

}  // namespace

// Fills the output with the part of the input it covers. The rectangles supply only the offset
// between the two buffers; the amount copied comes from the output buffer's own width and height.
// Rectangles must share one coordinate system, and the buffers must not overlap, because the rows
// go through memcpy.
HRESULT CopyBuffer(const tagPixelBuffer& inputBuffer, tagPixelBuffer& outputBuffer, const tagVxRECT& rectIn,
                   const tagVxRECT& rectOut, int) {
  DebugMsg("INTERFACE: %s%s", "HRESULT CopyBuffer(tagPixelBuffer&, tagPixelBuffer&, tagVxRECT, tagVxRECT, int)",
           "() entry");
  _ChkPtrRtn_(inputBuffer.pBuffer);
  _ChkPtrRtn_(outputBuffer.pBuffer);
  // With rectIn.left 100 and rectOut.left 116, dx is 16: an output 200 pixels wide then needs an
  // input of at least 216, and with three channels each row is read from element 48 on.
  const int64_t dx = rectOut.left - rectIn.left, dy = rectOut.top - rectIn.top;
  // The output must lie wholly inside the input. Negative offsets have to be refused before the
  // size_t casts below, where they would wrap to huge positions.
  if (dx < 0 || dy < 0 || inputBuffer.nWidth < outputBuffer.nWidth + dx ||
      inputBuffer.nHeight < outputBuffer.nHeight + dy)
    return E_FAIL;
  // A row is the output's pixels, not its stride: a padded output row would
  // read past the input's row.
  const size_t nRow = static_cast<size_t>(outputBuffer.nWidth) * outputBuffer.nChannelNumber * sizeof(PIXEL);
  // Rows are copied one at a time because the two strides may differ.
  for (int y = 0; y < outputBuffer.nHeight; ++y)
    std::memcpy(outputBuffer.pBuffer + static_cast<size_t>(y) * outputBuffer.nStride,
                inputBuffer.pBuffer + static_cast<size_t>(dy + y) * inputBuffer.nStride +
                    static_cast<size_t>(dx) * inputBuffer.nChannelNumber,
                nRow);
  DebugMsg("INTERFACE: %s%s", "HRESULT CopyBuffer(tagPixelBuffer&, tagPixelBuffer&, tagVxRECT, tagVxRECT, int)",
           "() end");
  return S_OK;
}

// ---- shared --------------------------------------------------------------------

template <class TSelf, class TEffect, class TSetting, class TTaskData>
int CFaceReshapeProcessor<TSelf, TEffect, TSetting, TTaskData>::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  // The cast below gives null for a task of another class, and that null is passed on, so the
  // effect's own test decides the answer.
  _ChkPtrRtnBOOL_(m_pProcessor);
  _ChkPtrRtnBOOL_(pTaskInfo);
  return TEffect::IsNoEffect(dynamic_cast<const TSetting*>(pTaskInfo)) ? 1 : 0;
}

template <class TSelf, class TEffect, class TSetting, class TTaskData>
HRESULT CFaceReshapeProcessor<TSelf, TEffect, TSetting, TTaskData>::GetBoundRect(int nWidth, int nHeight,
                                                                               const CBaseTaskInfo* pTaskInfo,
                                                                               tagVxRECT rectROI,
                                                                               tagVxRECT& boundROI) {
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(m_pFeaturePointsAdjuster);
  const auto* pSetting = dynamic_cast<const TSetting*>(pTaskInfo);
  // A task of another class is logged but reported as success with boundROI untouched, so the
  // caller must have put a usable rectangle there beforehand.
  if (!pSetting) {
    DebugMsg("%s", TSelf::kSettingNull);
    return S_OK;
  }
  const HRESULT hr = m_pProcessor->GetBoundRect(nWidth, nHeight, rectROI, boundROI, pSetting);
  if (hr < 0) {
    LogHr(TSelf::kBoundMessage, hr);
    return hr;
  }
  return S_OK;
}

// Returns null when memory runs out, which callers must check. The object passes to the caller and
// is later deleted by m_fnRelaseTaskData.
template <class TSelf, class TEffect, class TSetting, class TTaskData>
TTaskData* CFaceReshapeProcessor<TSelf, TEffect, TSetting, TTaskData>::NewTaskData(const PrepareInfo& prepare) {
  auto* pData = new (std::nothrow) TTaskData();
  if (!pData) return nullptr;
  const ImageSourceInfo& source = prepare.imageSourceInfo;
  // This size is the one the apply and move steps hand to the effect; the masks are built with the
  // size SourceSize reads from the buffer.
  pData->nImgWidth = source.nSourceWidth;
  pData->nImgHeight = source.nSourceHeight;
  pData->rectROIIn = source.rectGroupInput;
  pData->rectROIOut = source.rectGroupOutput;
  return pData;
}

// The size comes from whichever source buffer is in use, the chunked or the flat one, as bUseChunk
// tells; the other one is not consulted.
template <class TSelf, class TEffect, class TSetting, class TTaskData>
void CFaceReshapeProcessor<TSelf, TEffect, TSetting, TTaskData>::SourceSize(const PrepareInfo& prepare,
                                                                          int& nImgWidth, int& nImgHeight) {
  const ImageSourceInfo& source = prepare.imageSourceInfo;
  nImgWidth = source.bUseChunk ? source.bufferDataChunk.nWidth : source.bufferData.nWidth;
  nImgHeight = source.bUseChunk ? source.bufferDataChunk.nHeight : source.bufferData.nHeight;
}

// Renders one block: the plain copy first, then each face of the setting in map order. The first
// negative result ends the block, leaving the output with the faces applied so far.
template <class TSelf, class TEffect, class TSetting, class TTaskData>
HRESULT CFaceReshapeProcessor<TSelf, TEffect, TSetting, TTaskData>::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo,
                                                                                  BaseTaskData* pTaskData,
                                                                                  tagPixelBuffer& pixelBufferIn,
                                                                                  tagPixelBuffer& pixelBufferOut) {
  DebugMsg("INTERFACE: %s%s", TSelf::kSignature, "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  _ChkPtrRtn_(pTaskInfo);
  auto* pData = dynamic_cast<TTaskData*>(pTaskData);
  const auto* pSetting = dynamic_cast<const TSetting*>(pTaskInfo);
  if (!pData || !pSetting) {
    DebugMsg("%s", TSelf::kTaskDataNull);
    return E_POINTER;
  }
  // The copy must precede the faces: it supplies the pixels outside the warped areas, and running
  // it later would overwrite the reshaped ones.
  HRESULT hr = CopyBuffer(pixelBufferIn, pixelBufferOut, pData->rectROIIn, pData->rectROIOut, 0);
  if (hr < 0) {
    LogHr(TSelf::kCopyMessage, hr);
    return hr;
  }
  auto* self = static_cast<TSelf*>(this);
  for (const auto& face : pSetting->mapEffectSetting) {
    // Preparation made a record for each face of the setting under the same key, so this lookup
    // finds one. With a setting that differs from the prepared one, it would insert a default
    // record instead.
    const auto& faceData = TSelf::FacesOf(*pData)[face.first];
    hr = self->ApplyFace(pixelBufferIn, pixelBufferOut, *pData, face.second, faceData);
    if (hr < 0) {
      LogHr("[Assert] hr , Error! hr=%x", hr);
      return hr;
    }
    // S_FALSE is not negative, so it passes the error test above. It skips the move of the points
    // and leaves the state unset, so that a later block can still do it.
    if (hr == S_FALSE || !m_pFeaturePointsAdjuster) continue;
    // The adjuster's maps have no lock of their own: blocks move points one
    // at a time, and only the first block that reaches the face does.
    std::lock_guard<std::mutex> lock(m_pFeaturePointsAdjuster->GetMoveLock());
    // The key pairs the function with the face, so eye enlargement and face thinning each get
    // their own turn on face 2, for example. A missing key is inserted as 0, meaning not yet
    // moved, and since that insertion changes the map the lookup has to happen under the lock.
    uint8_t& bUpdated = m_pFeaturePointsAdjuster->GetUpdateStates()[{static_cast<int>(TSelf::kFunctionID), face.first}];
    if (bUpdated) continue;
    bool bMoved = false;
    hr = self->MoveFeaturePoints(*pData, face.second, faceData, bMoved);
    if (hr < 0) return hr;
    // The state is set only after a real move. A processor that returns success with bMoved still
    // false gets another try from the next block that reaches the face.
    if (bMoved) bUpdated = 1;
  }
  DebugMsg("INTERFACE: %s%s", TSelf::kSignature, "() end");
  return S_OK;
}

// Frees the task data made by m_fnPrepareTask, including data left by a preparation that failed
// halfway. A null pointer or an object of another class is refused with E_POINTER and not deleted.
template <class TSelf, class TEffect, class TSetting, class TTaskData>
HRESULT CFaceReshapeProcessor<TSelf, TEffect, TSetting, TTaskData>::m_fnRelaseTaskData(BaseTaskData* pTaskData) {
  auto* pData = dynamic_cast<TTaskData*>(pTaskData);
  if (!pData) {
    DebugMsg("%s", TSelf::kReleaseNull);
    return E_POINTER;
  }
  // What the preparation allocated itself, whether or not a cache was on:
  // borrowed cache arrays stay with the cache.
  for (int nFace : pData->setOwnedFaces) TSelf::FreeFace(TSelf::FacesOf(*pData)[nFace]);
  TSelf::FacesOf(*pData).clear();
  delete pData;
  return S_OK;
}

// ---- eye enlargement -------------------------------------------------------------

HRESULT CSetEyeEnlarge::m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                        const tagPixelBuffer&, BaseTaskData** ppTaskData) {
  _ChkPtrRtn_(ppTaskData);
  EyeEnlargeTaskData* pEyeEnlargeTaskData = NewTaskData(prepare);
  _ChkPtrRtn_(pEyeEnlargeTaskData);
  *ppTaskData = pEyeEnlargeTaskData;
  // The task data is already in *ppTaskData, so a failure from here on still leaves the caller an
  // object that m_fnRelaseTaskData can free.
  const auto* pEyeEnlargeSetting = dynamic_cast<const CEyeEnlargeSetting*>(pTaskInfo);
  _ChkPtrRtn_(pEyeEnlargeSetting);
  _ChkPtrRtn_(m_pProcessor);
  int nImgWidth = 0, nImgHeight = 0;
  SourceSize(prepare, nImgWidth, nImgHeight);
  // Cache entries outlive one preparation and are written below, so with a cache manager the lock
  // is held to the end of the method. Without one, everything written belongs to this task's own
  // data and no lock is taken.
  std::unique_lock<std::mutex> lock(m_mutexPrepare, std::defer_lock);
  if (m_pDataCacheManager) lock.lock();
  bool bRebuilt = false;
  for (auto it_begin = pEyeEnlargeSetting->mapEffectSetting.begin();
       it_begin != pEyeEnlargeSetting->mapEffectSetting.end(); ++it_begin) {
    _ChkPtrRtn_(it_begin->second.pFaceFPts);
    // Both rectangles start empty and are filled by SetBloatInfo. They must be known before the
    // cache is asked, because they are passed along with the request and give the mask sizes.
    tagVxRECT rectLWarpArea{}, rectRWarpArea{};
    BloatWarpInfo LBloatInfo, RBloatInfo;
    HRESULT hr = m_pProcessor->SetBloatInfo(it_begin->second.nAmount, it_begin->second.pFaceFPts->lEye, rectLWarpArea,
                                            LBloatInfo, nImgWidth, nImgHeight);
    if (hr < 0) {
      LogHr("[Assert] m_pProcessor->SetBloatInfo(it_begin->second.nAmount, it_begin->second.pFaceFPts->lEye, "
            "rectLWarpArea, LBloatInfo, nImgWidth, nImgHeight) , Error! hr=%x",
            hr);
      return hr;
    }
    hr = m_pProcessor->SetBloatInfo(it_begin->second.nAmount, it_begin->second.pFaceFPts->rEye, rectRWarpArea,
                                    RBloatInfo, nImgWidth, nImgHeight);
    if (hr < 0) {
      LogHr("[Assert] m_pProcessor->SetBloatInfo(it_begin->second.nAmount, it_begin->second.pFaceFPts->rEye, "
            "rectRWarpArea, RBloatInfo, nImgWidth, nImgHeight) , Error! hr=%x",
            hr);
      return hr;
    }
    const int nMaskID = it_begin->second.nMaskID;
    SingleFaceEyeEnlargeTaskData& singleTaskData = pEyeEnlargeTaskData->mapEyeEnlargeTaskData[it_begin->first];
    EyeEnlargeTaskCache* pLeft = nullptr;
    EyeEnlargeTaskCache* pRight = nullptr;
    signed char bLeftChanged = 0, bRightChanged = 0;
    // Each face takes two cache keys, one per eye: mask ID 3 uses 6 and 7, mask ID 4 uses 8 and 9,
    // so faces never share an entry. An entry that is missing or of another class becomes null and
    // sends the face to the private allocation below.
    if (m_pDataCacheManager) {
      pLeft = dynamic_cast<EyeEnlargeTaskCache*>(
          m_pDataCacheManager->GetCacheData(kFunctionID, 2 * nMaskID, rectLWarpArea, nullptr, bLeftChanged));
      pRight = dynamic_cast<EyeEnlargeTaskCache*>(
          m_pDataCacheManager->GetCacheData(kFunctionID, 2 * nMaskID + 1, rectRWarpArea, nullptr, bRightChanged));
    }
    if (pLeft && pRight) {
      // One changed eye is enough to redo both, because GenerateWarpMask takes the two eyes
      // together. The old weights are cleared first; 800 weights are 1600 bytes with a two-byte
      // unsigned short. Each entry's mask must hold at least as many weights as its new rectangle.
      if (bLeftChanged || bRightChanged) {
        pLeft->rectWarpArea = rectLWarpArea;
        pRight->rectWarpArea = rectRWarpArea;
        std::memset(pLeft->pEyeWarpWeightMask, 0, AreaOf(rectLWarpArea) * sizeof(unsigned short));
        std::memset(pRight->pEyeWarpWeightMask, 0, AreaOf(rectRWarpArea) * sizeof(unsigned short));
      }
      // The record borrows the masks from the cache, and the face stays out of setOwnedFaces so
      // that release leaves them alone. The rectangles are read back from the entries, so on a hit
      // they are the ones stored with the masks.
      singleTaskData.pLEyeWarpWeightMask = pLeft->pEyeWarpWeightMask;
      singleTaskData.pREyeWarpWeightMask = pRight->pEyeWarpWeightMask;
      singleTaskData.rectLEyeWarpArea = pLeft->rectWarpArea;
      singleTaskData.rectREyeWarpArea = pRight->rectWarpArea;
      if (bLeftChanged || bRightChanged) {
        m_pProcessor->GenerateWarpMask(&it_begin->second, &singleTaskData, LBloatInfo, RBloatInfo, nImgWidth,
                                       nImgHeight);
        DebugMsg("[Cache Miss]");
        bRebuilt = true;
      } else {
        DebugMsg("[Cache Hit]");
      }
      continue;
    }
    // Ownership is recorded before the allocations, so if the second one fails, release still
    // frees the first.
    pEyeEnlargeTaskData->setOwnedFaces.insert(it_begin->first);
    singleTaskData.rectLEyeWarpArea = rectLWarpArea;
    singleTaskData.rectREyeWarpArea = rectRWarpArea;
    // The trailing parentheses zero the weights, matching the memset of the cached case. An empty
    // rectangle asks for zero elements, which still yields a non-null pointer, so the check trips
    // only when memory runs out.
    singleTaskData.pLEyeWarpWeightMask = new (std::nothrow) unsigned short[AreaOf(rectLWarpArea)]();
    _ChkPtrRtn_(singleTaskData.pLEyeWarpWeightMask);
    singleTaskData.pREyeWarpWeightMask = new (std::nothrow) unsigned short[AreaOf(rectRWarpArea)]();
    _ChkPtrRtn_(singleTaskData.pREyeWarpWeightMask);
    m_pProcessor->GenerateWarpMask(&it_begin->second, &singleTaskData, LBloatInfo, RBloatInfo, nImgWidth, nImgHeight);
  }
  // Done once, after the masks of all faces are in place; an early return above skips it. bRebuilt
  // is set only in the cached branch, so the manager is not null here.
  if (bRebuilt) m_pDataCacheManager->SetCacheChanged(kFunctionID, false);
  return S_OK;
}

// The result goes back to the loop in m_fnProcessTask unchanged, so S_FALSE from the effect also
// skips the move of this face's points.
HRESULT CSetEyeEnlarge::ApplyFace(tagPixelBuffer& in, tagPixelBuffer& out, const EyeEnlargeTaskData& data,
                                  const CSingleFaceEyeEnlargeSetting& face,
                                  const SingleFaceEyeEnlargeTaskData& faceData) const {
  return m_pProcessor->ApplyEyeEnlarge(in, out, data.rectROIIn, data.rectROIOut, data.nImgWidth, data.nImgHeight,
                                       &face, &faceData);
}

// The eye points are both input and output, so a second call would shift them again from their
// moved position. The caller's update state prevents that, and the caller also holds the move lock
// while the map is accessed.
HRESULT CSetEyeEnlarge::MoveFeaturePoints(const EyeEnlargeTaskData& data, const CSingleFaceEyeEnlargeSetting& face,
                                          const SingleFaceEyeEnlargeTaskData&, bool& bMoved) {
  FeaturePoints* pWorkFPts = &m_pFeaturePointsAdjuster->GetWorkFPtsMapRef()[face.nMaskID];
  const HRESULT hr = m_pProcessor->UpdateFeaturePoints(face.nAmount, pWorkFPts->lEye, pWorkFPts->rEye,
                                                       pWorkFPts->lEye, pWorkFPts->rEye, data.nImgWidth,
                                                       data.nImgHeight);
  // A failed update is logged but does not fail the block: S_OK with bMoved still false keeps the
  // rendered pixels and leaves the move to a later block.
  if (hr < 0) {
    LogHr("[Assert] m_pProcessor->UpdateFeaturePoints( it_begin->second.nAmount, pWorkFPts->lEye, pWorkFPts->rEye, "
          "pWorkFPts->lEye, pWorkFPts->rEye, pEyeEnlargeTaskData->nImgWidth, pEyeEnlargeTaskData->nImgHeight ) , "
          "Error! (No return) hr=%x",
          hr);
    return S_OK;
  }
  bMoved = true;
  return S_OK;
}

// Called for owned faces only. A mask that was never allocated must be null here, which delete[]
// ignores.
void CSetEyeEnlarge::FreeFace(SingleFaceEyeEnlargeTaskData& faceData) {
  delete[] faceData.pLEyeWarpWeightMask;
  delete[] faceData.pREyeWarpWeightMask;
  faceData.pLEyeWarpWeightMask = faceData.pREyeWarpWeightMask = nullptr;
}

// ---- face thinning ---------------------------------------------------------------

HRESULT CSetFaceThinning::m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                          const tagPixelBuffer&, BaseTaskData** ppTaskData) {
  static constexpr const char* kName =
      "HRESULT CSetFaceThinning::m_fnPrepareTask(const PrepareInfo&, const CBaseTaskInfo*, const tagPixelBuffer&, "
      "BaseTaskData**)";
  DebugMsg("INTERFACE: %s%s", kName, "() entry");
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(ppTaskData);
  _ChkPtrRtn_(m_pProcessor);
  FaceThinningTaskData* pFaceThinningTaskData = NewTaskData(prepare);
  _ChkPtrRtn_(pFaceThinningTaskData);
  *ppTaskData = pFaceThinningTaskData;
  const auto* pFaceThinningSetting = dynamic_cast<const CFaceThinningSetting*>(pTaskInfo);
  _ChkPtrRtn_(pFaceThinningSetting);
  int nImgWidth = 0, nImgHeight = 0;
  SourceSize(prepare, nImgWidth, nImgHeight);
  std::unique_lock<std::mutex> lock(m_mutexPrepare, std::defer_lock);
  if (m_pDataCacheManager) lock.lock();
  // Collects a failure without stopping the loop, so the remaining faces are still built. It is
  // never reset: from the first failed face on, later faces that have a cache entry lose it as
  // well, and the whole preparation reports failure.
  HRESULT result = S_OK;
  bool bRebuilt = false;
  // Builds one face's filter and then its weight mask into the record. The mask is attempted even
  // when the filter failed, and if both fail the mask's code is the one kept.
  auto build = [&](const FeaturePoints& fp, SingleFaceThinningTaskData& record, const char* pMaskMessage) {
    HRESULT hr = m_pProcessor->GenerateLiquifyFilter(fp.lEye, fp.rEye, fp.faceOutline, fp.mouth, record);
    if (hr < 0) {
      LogHr("[Assert] m_pProcessor->GenerateLiquifyFilter(it_begin->second.pFaceFPts->lEye, "
            "it_begin->second.pFaceFPts->rEye, it_begin->second.pFaceFPts->faceOutline, "
            "it_begin->second.pFaceFPts->mouth, pFaceThinningTaskData->mapFaceThinningTaskData[it_begin->first]) , "
            "Error! (No return) hr=%x",
            hr);
      result = hr;
    }
    hr = m_pProcessor->GenerateFaceMask(fp.faceOutline, fp.mouth, record, nImgWidth, nImgHeight);
    if (hr < 0) {
      LogHr(pMaskMessage, hr);
      result = hr;
    }
  };
  for (auto it_begin = pFaceThinningSetting->mapEffectSetting.begin();
       it_begin != pFaceThinningSetting->mapEffectSetting.end(); ++it_begin) {
    _ChkPtrRtn_(it_begin->second.pFaceFPts);
    SingleFaceThinningTaskData& record = pFaceThinningTaskData->mapFaceThinningTaskData[it_begin->first];
    // Unlike the eyes, a face has one entry here, under its map key and with an empty rectangle:
    // the effect allocates the arrays while building, and the entry takes them over afterwards.
    FaceThinningTaskCache* pEntry = nullptr;
    signed char bChanged = 0;
    if (m_pDataCacheManager)
      pEntry = dynamic_cast<FaceThinningTaskCache*>(
          m_pDataCacheManager->GetCacheData(kFunctionID, it_begin->first, tagVxRECT{}, nullptr, bChanged));
    // The old arrays must go before ToCache stores the new pointers, or they would leak. No task
    // data that borrowed them may still be in use at this point.
    if (pEntry && bChanged) {
      FreeCacheArrays(*pEntry);
      build(*it_begin->second.pFaceFPts, record,
            "[Assert] m_pProcessor->GenerateFaceMask(it_begin->second.pFaceFPts->faceOutline, "
            "it_begin->second.pFaceFPts->mouth,pFaceThinningTaskData->mapFaceThinningTaskData[it_begin->first],"
            "nImgWidth,nImgHeight) , Error! (No return) hr=%x");
      // From here the entry owns what was just built and the record merely shares it, which is why
      // this branch does not add the face to setOwnedFaces.
      ToCache(record, *pEntry);
      DebugMsg("[Cache Miss]");
      bRebuilt = true;
    } else if (pEntry) {
      FromCache(*pEntry, record);
      DebugMsg("[Cache Hit]");
    } else {
      // Without a usable entry the arrays belong to the task. The face is noted before building,
      // so whatever a failed build managed to allocate is still freed at release.
      pFaceThinningTaskData->setOwnedFaces.insert(it_begin->first);
      build(*it_begin->second.pFaceFPts, record,
            "[Assert] m_pProcessor->GenerateFaceMask(it_begin->second.pFaceFPts->faceOutline, "
            "it_begin->second.pFaceFPts->mouth, pFaceThinningTaskData->mapFaceThinningTaskData[it_begin->first], "
            "nImgWidth, nImgHeight) , Error! (No return) hr=%x");
    }
    if (result < 0 && m_pDataCacheManager && pEntry) {
      m_pDataCacheManager->DeleteCacheData(kFunctionID, it_begin->first);
      // The entry's arrays are gone: the record must not keep them.
      SingleFaceThinningTaskData cleared;
      // The rectangle is a plain value held by the record, so it survives the deletion of the
      // entry; the other fields return to their defaults.
      cleared.rectFaceMask = record.rectFaceMask;
      record = cleared;
    }
  }
  if (bRebuilt) m_pDataCacheManager->SetCacheChanged(kFunctionID, false);
  // After a failure the cache's stored setting for this function is replaced by a
  // default-constructed one, so it no longer holds the setting whose build failed.
  if (result < 0 && m_pDataCacheManager)
    m_pDataCacheManager->SetCacheTaskInfo(kFunctionID, std::make_shared<CFaceThinningSetting>());
  DebugMsg("INTERFACE: %s%s", kName, "() end");
  // Even a negative result comes with task data in *ppTaskData, which still has to be released.
  return result;
}

HRESULT CSetFaceThinning::ApplyFace(tagPixelBuffer& in, tagPixelBuffer& out, const FaceThinningTaskData& data,
                                    const CSingleFaceThinningSetting& face,
                                    const SingleFaceThinningTaskData& faceData) const {
  return m_pProcessor->ApplyEffect(in, out, data.rectROIIn, data.rectROIOut, data.nImgWidth, data.nImgHeight, &face,
                                   &faceData);
}

// Thinning one face also pulls on the outlines of its neighbours, so their points are moved with
// the same filter data. With neighbours 1 and 3, face 2 is handled in the order 1, 3, 2; without
// the region information only face 2 itself moves. The neighbour list must not name the face
// itself, or its outline would be moved twice.
HRESULT CSetFaceThinning::MoveFeaturePoints(const FaceThinningTaskData&, const CSingleFaceThinningSetting& face,
                                            const SingleFaceThinningTaskData& faceData, bool& bMoved) {
  std::vector<int> faces;
  if (m_pFaceBeautifyROIInformation) faces = m_pFaceBeautifyROIInformation->GetNeighborFaces(face.nMaskID);
  faces.push_back(face.nMaskID);
  for (int nFace : faces) {
    FeaturePoints* pWorkFPts = &m_pFeaturePointsAdjuster->GetWorkFPtsMapRef()[nFace];
    // A mixed setting: the ID and amount are those of the face being thinned, while the points are
    // those of the face being moved.
    CSingleFaceThinningSetting tempFace;
    tempFace.nMaskID = face.nMaskID;
    tempFace.nAmount = face.nAmount;
    tempFace.pFaceFPts = pWorkFPts;
    const HRESULT hr = m_pProcessor->UpdateFeaturePoints(&tempFace, &faceData, pWorkFPts->faceOutline);
    // Unlike the eyes, a failure here is returned and fails the block, with bMoved still false.
    if (hr < 0) {
      LogHr("[Assert] m_pProcessor->UpdateFeaturePoints( &tempFace, "
            "&pFaceThinningTaskData->mapFaceThinningTaskData[it_begin->first], pWorkFPts->faceOutline ) , Error! "
            "hr=%x",
            hr);
      return hr;
    }
  }
  bMoved = true;
  return S_OK;
}

// Takes the three double arrays and the mask together, for owned faces only; cached arrays are
// freed through their entry instead.
void CSetFaceThinning::FreeFace(SingleFaceThinningTaskData& faceData) {
  delete[] faceData.pdFilter;
  delete[] faceData.pdUpperFaceProtect;
  delete[] faceData.pdChinProtect;
  delete[] faceData.pnWeightMask;
  faceData.pdFilter = faceData.pdUpperFaceProtect = faceData.pdChinProtect = nullptr;
  faceData.pnWeightMask = nullptr;
}

// The template's member bodies live in this source file, so other sources can link only against
// the instantiations listed here. A further reshaping processor needs its own line.
template class CFaceReshapeProcessor<CSetEyeEnlarge, CEyeEnlarge, CEyeEnlargeSetting, EyeEnlargeTaskData>;
template class CFaceReshapeProcessor<CSetFaceThinning, CFaceThinning, CFaceThinningSetting, FaceThinningTaskData>;
