/*
 * Warps or retouches faces in three steps: a prepare method builds per-face masks and filters, a
 * process method applies them to a block of pixels, and a release method frees them. Eye
 * enlargement and face thinning share CFaceReshapeProcessor, which also moves the working feature
 * points once per face after the pixels. Eye-bag removal is split in two: one task measures skin
 * colours into effect data, and the other reads such colours when it blends. Masks either belong
 * to the data cache or to the task data; setOwnedFaces records which faces the release must free.
 */
#include "retouch/tasks/FaceProcessors.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imaging/common/RetouchAssert.h"
#include "retouch/tasks/FaceRegions.h"
#include "retouch/tasks/TaskCaches.h"

namespace {

// The cast to unsigned lets a negative failure code print through %x as plain hex, so E_FAIL shows
// as 80004005. The message must therefore contain exactly one %x.
void LogHr(const char* pMessage, HRESULT hr) { DebugMsg(pMessage, static_cast<unsigned>(hr)); }

}  // namespace

// Hands a face's results to a cache entry by copying pointers, not array contents. Afterwards the
// entry and the record name the same arrays, so only one of them may free them. The slot order
// here is a contract with FromCache: a field added or moved in one must be changed in the other.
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
  // The six numbers are gathered in slot order and copied in one go, so dValues must have room for
  // at least six doubles. Slot 4, for instance, is dTheta on the way in and again in FromCache.
  const double values[6] = {d.dCenterX, d.dCenterY, d.dA, d.dB, d.dTheta, d.dFeatureExtent};
  std::memcpy(c.dValues, values, sizeof(values));
}

// The mirror of ToCache, used on a cache hit. The record only borrows the arrays, so a face filled
// this way must not be entered in setOwnedFaces, or the release would delete memory the cache
// still holds.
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

// Empties an entry before it is refilled. The arrays are released with delete[], so whatever is
// stored through ToCache has to come from new[].
void FreeCacheArrays(FaceThinningTaskCache& c) {
  // The loop variable is a reference to the pointer, so setting it to null clears the entry's own
  // slot and a second call finds nothing left to delete.
  for (double*& p : c.pArrays) {
    delete[] p;
    p = nullptr;
  }
  delete[] c.pMask;
  c.pMask = nullptr;
}

namespace {

// Counts the elements in a rectangle whose right and bottom edges are exclusive: left 10, right
// 14, top 5, bottom 8 gives 4 x 3 = 12. An empty or inverted rectangle gives 0 instead of a
// negative product that would turn into a huge size_t.
size_t AreaOf(const tagVxRECT& r) {
  return r.right > r.left && r.bottom > r.top ? static_cast<size_t>(r.right - r.left) * (r.bottom - r.top) : 0;
}

}  // namespace

// Copies the part of the input block that the output block covers. Both rectangles are positions
// in the same image, and only their top-left corners are used; the extent comes from the output
// buffer.
HRESULT CopyBuffer(const tagPixelBuffer& inputBuffer, tagPixelBuffer& outputBuffer, const tagVxRECT& rectIn,
                   const tagVxRECT& rectOut, int) {
  DebugMsg("INTERFACE: %s%s", "HRESULT CopyBuffer(tagPixelBuffer&, tagPixelBuffer&, tagVxRECT, tagVxRECT, int)",
           "() entry");
  _ChkPtrRtn_(inputBuffer.pBuffer);
  _ChkPtrRtn_(outputBuffer.pBuffer);
  // The offset of the output inside the input. With rectIn.left 100 and rectOut.left 116, dx is
  // 16, so each copied row starts 16 pixels into the input row.
  const int64_t dx = rectOut.left - rectIn.left, dy = rectOut.top - rectIn.top;
  // The output must lie wholly inside the input, or the copy would read outside it. With dx 16 and
  // an output 200 pixels wide, the input needs a width of at least 216.
  if (dx < 0 || dy < 0 || inputBuffer.nWidth < outputBuffer.nWidth + dx ||
      inputBuffer.nHeight < outputBuffer.nHeight + dy)
    return E_FAIL;
  // A row is the output's pixels, not its stride: a padded output row would
  // read past the input's row.
  const size_t nRow = static_cast<size_t>(outputBuffer.nWidth) * outputBuffer.nChannelNumber * sizeof(PIXEL);
  // Rows are copied one by one because the two buffers may have different strides. The strides and
  // the channel offset count buffer elements, as they are added to the pointer, while nRow is in
  // bytes.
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
  _ChkPtrRtnBOOL_(m_pProcessor);
  _ChkPtrRtnBOOL_(pTaskInfo);
  // A setting of another class turns into null in the cast, and the effect class is left to answer
  // for that case. The result is narrowed to exactly 1 or 0.
  return TEffect::IsNoEffect(dynamic_cast<const TSetting*>(pTaskInfo)) ? 1 : 0;
}

// Asks the effect how far its warp reaches for the given region. Failures are logged with the
// message of the derived class, then passed on unchanged.
template <class TSelf, class TEffect, class TSetting, class TTaskData>
HRESULT CFaceReshapeProcessor<TSelf, TEffect, TSetting, TTaskData>::GetBoundRect(int nWidth, int nHeight,
                                                                               const CBaseTaskInfo* pTaskInfo,
                                                                               tagVxRECT rectROI,
                                                                               tagVxRECT& boundROI) {
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(m_pFeaturePointsAdjuster);
  const auto* pSetting = dynamic_cast<const TSetting*>(pTaskInfo);
  // A setting of another class is not treated as an error: the call succeeds and boundROI keeps
  // whatever the caller put in it.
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

// Creates the task record with the image size and the block rectangles that the process step will
// need later. Returns null when memory runs out, so callers must check before handing the record
// on.
template <class TSelf, class TEffect, class TSetting, class TTaskData>
TTaskData* CFaceReshapeProcessor<TSelf, TEffect, TSetting, TTaskData>::NewTaskData(const PrepareInfo& prepare) {
  auto* pData = new (std::nothrow) TTaskData();
  if (!pData) return nullptr;
  const ImageSourceInfo& source = prepare.imageSourceInfo;
  // This is the size of the source image as declared, kept for the process step. SourceSize below
  // reads the size of the buffer in use instead, and the prepare methods build their masks with
  // that one.
  pData->nImgWidth = source.nSourceWidth;
  pData->nImgHeight = source.nSourceHeight;
  pData->rectROIIn = source.rectGroupInput;
  pData->rectROIOut = source.rectGroupOutput;
  return pData;
}

// Picks the dimensions of the buffer that really holds the pixels: the chunk when bUseChunk is
// set, otherwise the plain buffer.
template <class TSelf, class TEffect, class TSetting, class TTaskData>
void CFaceReshapeProcessor<TSelf, TEffect, TSetting, TTaskData>::SourceSize(const PrepareInfo& prepare,
                                                                          int& nImgWidth, int& nImgHeight) {
  const ImageSourceInfo& source = prepare.imageSourceInfo;
  nImgWidth = source.bUseChunk ? source.bufferDataChunk.nWidth : source.bufferData.nWidth;
  nImgHeight = source.bUseChunk ? source.bufferDataChunk.nHeight : source.bufferData.nHeight;
}

// Processes one block: copy the input, warp every face of the setting into the output, then move
// that face's working points if no block has done so yet. TSelf supplies the parts that differ
// between effects, namely FacesOf, ApplyFace, MoveFeaturePoints and the log texts.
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
  // Both the record and the setting must be of this effect's classes, since the loop below reads
  // faces from one and prepared data from the other.
  if (!pData || !pSetting) {
    DebugMsg("%s", TSelf::kTaskDataNull);
    return E_POINTER;
  }
  // The copy comes before any warp, so pixels that no face touches already hold the input's
  // values. A setting without faces makes the output a plain crop of the input.
  HRESULT hr = CopyBuffer(pixelBufferIn, pixelBufferOut, pData->rectROIIn, pData->rectROIOut, 0);
  if (hr < 0) {
    LogHr(TSelf::kCopyMessage, hr);
    return hr;
  }
  // The base class calls into the derived class through this cast instead of virtual functions, so
  // TSelf must really be the class that derives from this instantiation.
  auto* self = static_cast<TSelf*>(this);
  for (const auto& face : pSetting->mapEffectSetting) {
    // The setting and the task data are keyed alike, so the same key finds the data that the
    // prepare step stored for this face.
    const auto& faceData = TSelf::FacesOf(*pData)[face.first];
    // The result has three outcomes: a negative code ends the whole block, S_FALSE keeps the block
    // going but skips the point update, and other success codes go on to it.
    hr = self->ApplyFace(pixelBufferIn, pixelBufferOut, *pData, face.second, faceData);
    if (hr < 0) {
      LogHr("[Assert] hr , Error! hr=%x", hr);
      return hr;
    }
    // Without the adjuster there are no working points to move (its maps
    // would be read through null); the warp alone is the task's work.
    if (hr == S_FALSE || !m_pFeaturePointsAdjuster) continue;
    // The adjuster's maps have no lock of their own: blocks move points one
    // at a time, and only the first block that reaches the face does.
    std::lock_guard<std::mutex> lock(m_pFeaturePointsAdjuster->GetMoveLock());
    // The flag is kept per effect and face, so thinning face 2 does not count as enlarging its
    // eyes. It is a reference into the shared map, hence read and written only while the lock
    // above is held.
    uint8_t& bUpdated = m_pFeaturePointsAdjuster->GetUpdateStates()[{static_cast<int>(TSelf::kFunctionID), face.first}];
    if (bUpdated) continue;
    bool bMoved = false;
    hr = self->MoveFeaturePoints(*pData, face.second, faceData, bMoved);
    if (hr < 0) return hr;
    // The flag is set only after a real move. If MoveFeaturePoints succeeds without moving
    // anything, it stays 0 and a later block that reaches the face tries again. Setting it
    // regardless would leave the points unmoved for good.
    if (bMoved) bUpdated = 1;
  }
  DebugMsg("INTERFACE: %s%s", TSelf::kSignature, "() end");
  return S_OK;
}

// Ends the life of a record made by NewTaskData. It also copes with a preparation that stopped
// halfway, because the prepare methods hand out the record before they start on the faces.
template <class TSelf, class TEffect, class TSetting, class TTaskData>
HRESULT CFaceReshapeProcessor<TSelf, TEffect, TSetting, TTaskData>::m_fnRelaseTaskData(BaseTaskData* pTaskData) {
  // The cast gives null both for a null pointer and for a record of another class; in either case
  // nothing is freed.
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

namespace {

// Both eyes' records of a face (keys 2 x face + side); none without a cache.
template <class TRecord>
void EyeCacheRecords(IDataCacheAccess* pCache, _FUNCTION_ID id, int nMaskID, const tagVxRECT& rectLeft,
                     const tagVxRECT& rectRight, TRecord*& pLeft, TRecord*& pRight, signed char& bLeftChanged,
                     signed char& bRightChanged) {
  // Without a cache the caller's pointers and change flags stay as they were, so callers have to
  // initialise them to null and 0 first.
  if (!pCache) return;
  // Each eye has its own entry: face 3 uses keys 6 and 7. Neighbouring faces can't collide, as
  // face 4 starts at 8. Either pointer may end up null, and callers use the cache only when they
  // got both.
  pLeft = dynamic_cast<TRecord*>(pCache->GetCacheData(id, 2 * nMaskID, rectLeft, nullptr, bLeftChanged));
  pRight = dynamic_cast<TRecord*>(pCache->GetCacheData(id, 2 * nMaskID + 1, rectRight, nullptr, bRightChanged));
}

}  // namespace

// ---- eye enlargement -------------------------------------------------------------

HRESULT CSetEyeEnlarge::m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                        const tagPixelBuffer&, BaseTaskData** ppTaskData) {
  _ChkPtrRtn_(ppTaskData);  // the record is handed out through it at once
  EyeEnlargeTaskData* pEyeEnlargeTaskData = NewTaskData(prepare);
  _ChkPtrRtn_(pEyeEnlargeTaskData);
  *ppTaskData = pEyeEnlargeTaskData;
  const auto* pEyeEnlargeSetting = dynamic_cast<const CEyeEnlargeSetting*>(pTaskInfo);
  _ChkPtrRtn_(pEyeEnlargeSetting);
  _ChkPtrRtn_(m_pProcessor);
  int nImgWidth = 0, nImgHeight = 0;
  // Settles the image size once, before the loop, so that the warp areas and the masks of all
  // faces refer to the same dimensions.
  SourceSize(prepare, nImgWidth, nImgHeight);
  // The lock is taken only when there is a cache, whose entries are shared; without one, the loop
  // fills only this task's own record. Once taken it is held until the method returns, covering
  // lookup, refill and the final change mark.
  std::unique_lock<std::mutex> lock(m_mutexPrepare, std::defer_lock);
  if (m_pDataCacheManager) lock.lock();
  bool bRebuilt = false;
  for (auto it_begin = pEyeEnlargeSetting->mapEffectSetting.begin();
       it_begin != pEyeEnlargeSetting->mapEffectSetting.end(); ++it_begin) {
    _ChkPtrRtn_(it_begin->second.pFaceFPts);
    tagVxRECT rectLWarpArea{}, rectRWarpArea{};
    BloatWarpInfo LBloatInfo, RBloatInfo;
    // The warp area has to be known before the cache is asked, because its rectangle is part of
    // the lookup and also sets the size of the mask.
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
    EyeCacheRecords(m_pDataCacheManager, kFunctionID, nMaskID, rectLWarpArea, rectRWarpArea, pLeft, pRight,
                    bLeftChanged, bRightChanged);
    if (pLeft && pRight) {
      // One changed eye is enough to rebuild both, since GenerateWarpMask fills the two masks of a
      // face in a single call.
      if (bLeftChanged || bRightChanged) {
        pLeft->rectWarpArea = rectLWarpArea;
        pRight->rectWarpArea = rectRWarpArea;
        // Old weights must go before the refill, or values from the earlier warp could remain
        // where the new one writes nothing. The entry's array must hold at least as many elements
        // as the new area.
        std::memset(pLeft->pEyeWarpWeightMask, 0, AreaOf(rectLWarpArea) * sizeof(unsigned short));
        std::memset(pRight->pEyeWarpWeightMask, 0, AreaOf(rectRWarpArea) * sizeof(unsigned short));
      }
      // The task data borrows the cache's arrays. The face is left out of setOwnedFaces on this
      // path, which keeps the release from deleting them.
      singleTaskData.pLEyeWarpWeightMask = pLeft->pEyeWarpWeightMask;
      singleTaskData.pREyeWarpWeightMask = pRight->pEyeWarpWeightMask;
      singleTaskData.rectLEyeWarpArea = pLeft->rectWarpArea;
      singleTaskData.rectREyeWarpArea = pRight->rectWarpArea;
      if (bLeftChanged || bRightChanged) {
        // The masks are written through the borrowed pointers set just above and so land directly
        // in the cache entries. The pointers and areas must therefore be in place before this
        // call.
        m_pProcessor->GenerateWarpMask(&it_begin->second, &singleTaskData, LBloatInfo, RBloatInfo, nImgWidth,
                                       nImgHeight);
        DebugMsg("[Cache Miss]");
        bRebuilt = true;
      } else {
        DebugMsg("[Cache Hit]");
      }
      continue;
    }
    // The face is marked as owned before anything is allocated. If the second allocation fails and
    // the method returns, the release still finds the face and frees the first mask.
    pEyeEnlargeTaskData->setOwnedFaces.insert(it_begin->first);
    singleTaskData.rectLEyeWarpArea = rectLWarpArea;
    singleTaskData.rectREyeWarpArea = rectRWarpArea;
    // The trailing parentheses zero the array, as the memset does for cached masks. An empty area
    // asks for zero elements, which still yields a non-null pointer, so the check below fails only
    // when memory runs out.
    singleTaskData.pLEyeWarpWeightMask = new (std::nothrow) unsigned short[AreaOf(rectLWarpArea)]();
    _ChkPtrRtn_(singleTaskData.pLEyeWarpWeightMask);
    singleTaskData.pREyeWarpWeightMask = new (std::nothrow) unsigned short[AreaOf(rectRWarpArea)]();
    _ChkPtrRtn_(singleTaskData.pREyeWarpWeightMask);
    m_pProcessor->GenerateWarpMask(&it_begin->second, &singleTaskData, LBloatInfo, RBloatInfo, nImgWidth, nImgHeight);
  }
  // Done once, after every face succeeded, and still under the lock; an early return skips it.
  // bRebuilt can only be true when both entries were found, which implies that the cache manager
  // exists.
  if (bRebuilt) m_pDataCacheManager->SetCacheChanged(kFunctionID, false);
  return S_OK;
}

// Warps both eyes of one face from the input block into the output. The result goes straight back
// to m_fnProcessTask, where S_FALSE suppresses the point update.
HRESULT CSetEyeEnlarge::ApplyFace(tagPixelBuffer& in, tagPixelBuffer& out, const EyeEnlargeTaskData& data,
                                  const CSingleFaceEyeEnlargeSetting& face,
                                  const SingleFaceEyeEnlargeTaskData& faceData) const {
  return m_pProcessor->ApplyEyeEnlarge(in, out, data.rectROIIn, data.rectROIOut, data.nImgWidth, data.nImgHeight,
                                       &face, &faceData);
}

// Applies the enlargement to the working eye points, so that later users of these points see the
// eyes where the warp has put them. Called by m_fnProcessTask with the adjuster's move lock held
// and the adjuster known to exist.
HRESULT CSetEyeEnlarge::MoveFeaturePoints(const EyeEnlargeTaskData& data, const CSingleFaceEyeEnlargeSetting& face,
                                          const SingleFaceEyeEnlargeTaskData&, bool& bMoved) {
  FeaturePoints* pWorkFPts = &m_pFeaturePointsAdjuster->GetWorkFPtsMapRef()[face.nMaskID];
  // The eye points are passed both as source and as result and so are updated in place. Running
  // this twice would apply the move twice, which is what the caller's update flag prevents.
  const HRESULT hr = m_pProcessor->UpdateFeaturePoints(face.nAmount, pWorkFPts->lEye, pWorkFPts->rEye,
                                                       pWorkFPts->lEye, pWorkFPts->rEye, data.nImgWidth,
                                                       data.nImgHeight);
  // A failure here is logged but not passed on: the pixels are already warped, so the block still
  // counts as done. bMoved stays false, which leaves the update open for another block.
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

// Frees the masks of a face listed in setOwnedFaces; for a face served from the cache it would
// delete the cache's arrays. A mask that was never allocated is null, which delete[] ignores.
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
  // Taken only when a cache is present and then held for the whole method, since the loop frees,
  // refills and may delete shared entries.
  std::unique_lock<std::mutex> lock(m_mutexPrepare, std::defer_lock);
  if (m_pDataCacheManager) lock.lock();
  HRESULT result = S_OK;
  bool bRebuilt = false;
  // Builds one face's filter and mask straight into its record. A failure is logged and remembered
  // in result instead of ending the method, so the remaining faces are still visited.
  auto build = [&](const FeaturePoints& fp, SingleFaceThinningTaskData& record, const char* pMaskMessage) {
    HRESULT hr = m_pProcessor->GenerateLiquifyFilter(fp.lEye, fp.rEye, fp.faceOutline, fp.mouth, record);
    if (hr < 0) {
      LogHr("[Assert] m_pProcessor->GenerateLiquifyFilter(it_begin->second.pFaceFPts->lEye, "
            "it_begin->second.pFaceFPts->rEye, it_begin->second.pFaceFPts->faceOutline, "
            "it_begin->second.pFaceFPts->mouth, pFaceThinningTaskData->mapFaceThinningTaskData[it_begin->first]) , "
            "Error! (No return) hr=%x",
            hr);
      // If both steps fail, the code of the mask step overwrites this one. Non-negative codes are
      // not stored, so result remains S_OK when nothing failed.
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
    // A reference into the task's map, so whatever build or FromCache writes is already stored
    // where the process step looks for it.
    SingleFaceThinningTaskData& record = pFaceThinningTaskData->mapFaceThinningTaskData[it_begin->first];
    FaceThinningTaskCache* pEntry = nullptr;
    signed char bChanged = 0;
    // One entry serves the whole face, so the key is the face itself, not twice the face as for
    // eyes. The rectangle is left empty because the arrays are made by the build and handed over
    // afterwards.
    if (m_pDataCacheManager)
      pEntry = dynamic_cast<FaceThinningTaskCache*>(
          m_pDataCacheManager->GetCacheData(kFunctionID, it_begin->first, tagVxRECT{}, nullptr, bChanged));
    if (pEntry && bChanged) {
      // The old arrays have to be freed first: ToCache merely overwrites the pointers, and the
      // earlier arrays would be lost.
      FreeCacheArrays(*pEntry);
      build(*it_begin->second.pFaceFPts, record,
            "[Assert] m_pProcessor->GenerateFaceMask(it_begin->second.pFaceFPts->faceOutline, "
            "it_begin->second.pFaceFPts->mouth,pFaceThinningTaskData->mapFaceThinningTaskData[it_begin->first],"
            "nImgWidth,nImgHeight) , Error! (No return) hr=%x");
      // From here on the cache owns the arrays. The record keeps the same pointers for the process
      // step, and the face stays out of setOwnedFaces.
      ToCache(record, *pEntry);
      DebugMsg("[Cache Miss]");
      bRebuilt = true;
    } else if (pEntry) {
      FromCache(*pEntry, record);
      DebugMsg("[Cache Hit]");
    } else {
      // With no entry to hold the arrays, the task owns them. Marking the face before the build
      // means that the release also frees what a failed build may have left behind.
      pFaceThinningTaskData->setOwnedFaces.insert(it_begin->first);
      build(*it_begin->second.pFaceFPts, record,
            "[Assert] m_pProcessor->GenerateFaceMask(it_begin->second.pFaceFPts->faceOutline, "
            "it_begin->second.pFaceFPts->mouth, pFaceThinningTaskData->mapFaceThinningTaskData[it_begin->first], "
            "nImgWidth, nImgHeight) , Error! (No return) hr=%x");
    }
    if (result < 0 && m_pDataCacheManager && pEntry) {
      // The entry is dropped so that the results of a failed build can't be handed out as a hit
      // later.
      m_pDataCacheManager->DeleteCacheData(kFunctionID, it_begin->first);
      // The entry's arrays are gone: the record must not keep them.
      SingleFaceThinningTaskData cleared;
      // The rectangle is a plain value that refers to no cache memory, so it can be kept while the
      // array pointers are replaced by those of a fresh record.
      cleared.rectFaceMask = record.rectFaceMask;
      record = cleared;
    }
  }
  if (bRebuilt) m_pDataCacheManager->SetCacheChanged(kFunctionID, false);
  // After a failure, the setting recorded for this effect is replaced by a new one without faces,
  // so it no longer describes faces whose data could not be built.
  if (result < 0 && m_pDataCacheManager)
    m_pDataCacheManager->SetCacheTaskInfo(kFunctionID, std::make_shared<CFaceThinningSetting>());
  DebugMsg("INTERFACE: %s%s", kName, "() end");
  return result;
}

HRESULT CSetFaceThinning::ApplyFace(tagPixelBuffer& in, tagPixelBuffer& out, const FaceThinningTaskData& data,
                                    const CSingleFaceThinningSetting& face,
                                    const SingleFaceThinningTaskData& faceData) const {
  return m_pProcessor->ApplyEffect(in, out, data.rectROIIn, data.rectROIOut, data.nImgWidth, data.nImgHeight, &face,
                                   &faceData);
}

// Moves the outline points of this face and also those of its neighbours, because thinning one
// face can shift pixels that belong to the faces beside it. Relies on the caller for the move lock
// and the check that the adjuster exists.
HRESULT CSetFaceThinning::MoveFeaturePoints(const FaceThinningTaskData&, const CSingleFaceThinningSetting& face,
                                            const SingleFaceThinningTaskData& faceData, bool& bMoved) {
  std::vector<int> faces;
  if (m_pFaceBeautifyROIInformation) faces = m_pFaceBeautifyROIInformation->GetNeighborFaces(face.nMaskID);
  // The face itself is added last and whether or not neighbour information is available. For face
  // 2 with neighbours 1 and 3, the outlines are moved in the order 1, 3, 2.
  faces.push_back(face.nMaskID);
  for (int nFace : faces) {
    FeaturePoints* pWorkFPts = &m_pFeaturePointsAdjuster->GetWorkFPtsMapRef()[nFace];
    // The temporary setting combines this face's ID and amount with the points of the face being
    // moved. A neighbour is thus shifted by this face's warp, not by its own.
    CSingleFaceThinningSetting tempFace;
    tempFace.nMaskID = face.nMaskID;
    tempFace.nAmount = face.nAmount;
    tempFace.pFaceFPts = pWorkFPts;
    const HRESULT hr = m_pProcessor->UpdateFeaturePoints(&tempFace, &faceData, pWorkFPts->faceOutline);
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

// The counterpart of build for faces the task owns. All four arrays are released with delete[],
// the same way FreeCacheArrays treats them once they have passed to the cache.
void CSetFaceThinning::FreeFace(SingleFaceThinningTaskData& faceData) {
  delete[] faceData.pdFilter;
  delete[] faceData.pdUpperFaceProtect;
  delete[] faceData.pdChinProtect;
  delete[] faceData.pnWeightMask;
  faceData.pdFilter = faceData.pdUpperFaceProtect = faceData.pdChinProtect = nullptr;
  faceData.pnWeightMask = nullptr;
}

// The member templates are defined in this source file, so these lines produce the code that other
// sources link against. A further effect based on CFaceReshapeProcessor needs its own line here.
template class CFaceReshapeProcessor<CSetEyeEnlarge, CEyeEnlarge, CEyeEnlargeSetting, EyeEnlargeTaskData>;
template class CFaceReshapeProcessor<CSetFaceThinning, CFaceThinning, CFaceThinningSetting, FaceThinningTaskData>;

// ---- eye-bag removal -------------------------------------------------------------

namespace {

const char* const kMaskRectMessage =
    "[Assert] m_pProcessor->GetEyeBagRemovalMaskRect(nImgWidth,nImgHeight, it_begin->second.pFaceFPts->lEye, "
    "it_begin->second.pFaceFPts->rEye, it_begin->second.pFaceFPts->nose, it_begin->second.dFeather, "
    "rectMaskLeftEye, rectMaskRightEye) , Error! hr=%x";

// A zeroed mask of the rectangle's size, allocated as the cache allocates
// its own (the effect replaces and frees its buffer with malloc's pair).
bool NewEyeMask(const tagVxRECT& rect, tagBufferData& mask) {
  // One byte per pixel and no padding, so the stride equals the width. A rectangle from 100 to 140
  // across and 50 to 70 down gives a 40 x 20 mask of 800 bytes.
  mask.nWidth = mask.nStride = static_cast<int>(rect.right - rect.left);
  mask.nHeight = static_cast<int>(rect.bottom - rect.top);
  mask.nColorDepth = 8;
  mask.nChannelBoundary = 255;
  mask.ePixelFormat = PIXEL_GRAY8;
  mask.eColorSpace = MASK_SPACE;
  // Each side counts as at least 1, because calloc may return null for a size of zero. An empty
  // rectangle thus gets one byte, and a null buffer can only mean that memory ran out.
  mask.pBuffer = static_cast<BYTE*>(std::calloc(static_cast<size_t>(std::max(1, mask.nWidth)) * std::max(1, mask.nHeight), 1));
  return mask.pBuffer != nullptr;
}

// For masks from NewEyeMask, which use calloc and so need free, not delete[]. A face whose second
// mask was never allocated is fine, as free accepts null.
void FreeEyeMasks(SingleFaceEyeBagRemovalTaskData& face) {
  std::free(face.lEyeMask.pBuffer);
  std::free(face.rEyeMask.pBuffer);
  face.lEyeMask.pBuffer = face.rEyeMask.pBuffer = nullptr;
}

}  // namespace

// Puts the same question to CEyeBagRemoval as CSetEyeBagRemoval does, but for this task's own
// setting class.
int CInternalEyeBagRemovalInfo::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  _ChkPtrRtnBOOL_(m_pProcessor);
  _ChkPtrRtnBOOL_(pTaskInfo);
  return CEyeBagRemoval::IsNoEffect(dynamic_cast<const CInternalEyeBagRemovalInfoSetting*>(pTaskInfo)) ? 1 : 0;
}

// Provides the object in which the measured skin colours are kept. An existing one is reused, so
// colours of faces outside this setting survive; a new one is created only when pData is null.
HRESULT CInternalEyeBagRemovalInfo::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int,
                                                       int) {
  _ChkPtrRtn_(pSetting);
  HRESULT hr = S_OK;
  CEyeBagRemovalEffectData* pEffectData = nullptr;
  if (pData) {
    pEffectData = dynamic_cast<CEyeBagRemovalEffectData*>(pData);
    // Existing data of another class is refused, not replaced, so the caller's pointer stays as it
    // was.
    _ChkPtrRtn_(pEffectData);
  } else {
    pEffectData = new (std::nothrow) CEyeBagRemovalEffectData();
    _ChkPtrRtnNoMemory_(pEffectData);
    hr = pEffectData->InitEffectData();
    // Even when the initialisation fails, the new object is still handed out through pData, and
    // the failure code is returned at the end alongside it.
    if (hr < 0) LogHr("[Assert] pEffectData->InitEffectData() , Error! (No return) hr=%x", hr);
    pData = pEffectData;
  }
  // Forgetting a face's colours is what makes m_fnProcessTask measure it again, since that method
  // skips faces it finds in the map. With colours held for faces 0, 1 and 2 and a setting for 0
  // and 2, only face 1's remain.
  if (const auto* pFaces = dynamic_cast<const CInternalEyeBagRemovalInfoSetting*>(pSetting))
    for (const auto& face : pFaces->mapEffectSetting) pEffectData->mapEyeBagSkinColor.erase(face.first);
  return hr;
}

// Measures the skin colour near both eyes of each face and stores it in the effect data. It writes
// no pixels, which is why the output buffer has no name.
HRESULT CInternalEyeBagRemovalInfo::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                                    tagPixelBuffer& pixelBufferIn, tagPixelBuffer&) {
  static const char* kName =
      "HRESULT CInternalEyeBagRemovalInfo::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData*, tagPixelBuffer&, "
      "tagPixelBuffer&)";
  DebugMsg("INTERFACE: %s%s", kName, "() entry");
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(m_pProcessor);
  // The colours live in the effect data attached to the task, not in the task data itself. A
  // missing task, missing effect data or data of another class all end up as null here.
  auto* pEffectData = pTaskData ? dynamic_cast<CEyeBagRemovalEffectData*>(pTaskData->pEffectData) : nullptr;
  _ChkPtrRtn_(pEffectData);
  // A task of another class has no faces to read.
  const auto* pSetting = dynamic_cast<const CInternalEyeBagRemovalInfoSetting*>(pTaskInfo);
  _ChkPtrRtn_(pSetting);
  const int nImgWidth = pixelBufferIn.nWidth, nImgHeight = pixelBufferIn.nHeight;
  // Held over the whole loop so that looking for a face and storing its colours form one step.
  // Otherwise two blocks could both find a face missing and change the map at the same time.
  std::lock_guard<std::mutex> lock(m_mutexMeasure);
  for (auto it_begin = pSetting->mapEffectSetting.begin(); it_begin != pSetting->mapEffectSetting.end(); ++it_begin) {
    // A face is measured once and then reused until GenerateEffectData removes its entry.
    if (pEffectData->mapEyeBagSkinColor.count(it_begin->first)) continue;
    _ChkPtrRtn_(it_begin->second.pFaceFPts);
    const FeaturePoints& fp = *it_begin->second.pFaceFPts;
    tagVxRECT rectMaskLeftEye{}, rectMaskRightEye{};
    const HRESULT hr = m_pProcessor->GetEyeBagRemovalMaskRect(nImgWidth, nImgHeight, fp.lEye, fp.rEye, fp.nose,
                                                              it_begin->second.dFeather, rectMaskLeftEye,
                                                              rectMaskRightEye);
    if (hr < 0) {
      LogHr(kMaskRectMessage, hr);
      return hr;
    }
    std::pair<SkinColor, SkinColor> colors;
    m_pProcessor->MeasureSkinColor(pixelBufferIn, fp.lEye, fp.rEye, fp.nose, rectMaskLeftEye, rectMaskRightEye,
                                   colors.first, colors.second);
    // Stored only after the measurement, so a face whose rectangles could not be computed stays
    // absent and is tried again on the next run. The first colour belongs to the left eye, the
    // second to the right.
    pEffectData->mapEyeBagSkinColor[it_begin->first] = colors;
  }
  DebugMsg("INTERFACE: %s%s", kName, "() end");
  return S_OK;
}

int CSetEyeBagRemoval::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  _ChkPtrRtnBOOL_(m_pProcessor);
  _ChkPtrRtnBOOL_(pTaskInfo);
  return CEyeBagRemoval::IsNoEffect(dynamic_cast<const CEyeBagRemovalSetting*>(pTaskInfo)) ? 1 : 0;
}

// Two tasks are equal when they have the same faces with the same amount, feather, eye points and
// nose points. The mouth and the face outline take no part, so a change there alone still counts
// as equal.
int CSetEyeBagRemoval::IsEqualTask(const CBaseTaskInfo* pTaskInfo1, const CBaseTaskInfo* pTaskInfo2) {
  _ChkPtrRtnBOOL_(pTaskInfo1);
  _ChkPtrRtnBOOL_(pTaskInfo2);
  const auto* a = dynamic_cast<const CEyeBagRemovalSetting*>(pTaskInfo1);
  const auto* b = dynamic_cast<const CEyeBagRemovalSetting*>(pTaskInfo2);
  // With the sizes known to be equal, the loop can advance both iterators together and test only
  // the first for its end.
  if (!a || !b || a->mapEffectSetting.size() != b->mapEffectSetting.size()) return 0;
  for (auto it_begin = a->mapEffectSetting.begin(), it2 = b->mapEffectSetting.begin();
       it_begin != a->mapEffectSetting.end(); ++it_begin, ++it2) {
    // Without points there is nothing to compare, so such a face makes the tasks unequal, even if
    // it lacks them on both sides.
    if (!it_begin->second.pFaceFPts || !it2->second.pFaceFPts) {
      DebugMsg("[Assert][_ChkPtrRtnBOOL_] it_begin->second.pFaceFPts is nullptr!");
      return 0;
    }
    const FeaturePoints& p = *it_begin->second.pFaceFPts;
    const FeaturePoints& q = *it2->second.pFaceFPts;
    if (it_begin->first != it2->first || it_begin->second.nAmount != it2->second.nAmount ||
        !(it_begin->second.dFeather == it2->second.dFeather) || !(p.lEye == q.lEye) || !(p.rEye == q.rEye) ||
        !(p.nose == q.nose))
      return 0;
  }
  return 1;
}

HRESULT CSetEyeBagRemoval::m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                           const tagPixelBuffer&, BaseTaskData** ppTaskData) {
  static const char* kName =
      "HRESULT CSetEyeBagRemoval::m_fnPrepareTask(const PrepareInfo&, const CBaseTaskInfo*, const tagPixelBuffer&, "
      "BaseTaskData**)";
  DebugMsg("INTERFACE: %s%s", kName, "() entry");
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(ppTaskData);
  _ChkPtrRtn_(m_pProcessor);
  auto* pEyeBagRemovalTaskData = new (std::nothrow) EyeBagRemovalTaskData();
  *ppTaskData = pEyeBagRemovalTaskData;
  // Checked after the pointer has been handed out, so on this failure the caller is left with null
  // and has nothing to release.
  if (!pEyeBagRemovalTaskData) return E_OUTOFMEMORY;
  // A task of another class has no faces to read.
  const auto* pSetting = dynamic_cast<const CEyeBagRemovalSetting*>(pTaskInfo);
  _ChkPtrRtn_(pSetting);
  const ImageSourceInfo& source = prepare.imageSourceInfo;
  const int nImgWidth = source.bUseChunk ? source.bufferDataChunk.nWidth : source.bufferData.nWidth;
  const int nImgHeight = source.bUseChunk ? source.bufferDataChunk.nHeight : source.bufferData.nHeight;
  // Taken with or without a cache, unlike in the two reshape effects, and held until the method
  // returns.
  std::lock_guard<std::mutex> lock(m_mutexPrepare);
  bool bRebuilt = false;
  for (auto it_begin = pSetting->mapEffectSetting.begin(); it_begin != pSetting->mapEffectSetting.end(); ++it_begin) {
    _ChkPtrRtn_(it_begin->second.pFaceFPts);
    const FeaturePoints& fp = *it_begin->second.pFaceFPts;
    tagVxRECT rectMaskLeftEye{}, rectMaskRightEye{};
    // The rectangles come first because they are needed in both cases: for the cache lookup and as
    // the size of the face's own masks.
    HRESULT hr = m_pProcessor->GetEyeBagRemovalMaskRect(nImgWidth, nImgHeight, fp.lEye, fp.rEye, fp.nose,
                                                        it_begin->second.dFeather, rectMaskLeftEye, rectMaskRightEye);
    if (hr < 0) {
      LogHr(kMaskRectMessage, hr);
      return hr;
    }
    const int nMaskID = it_begin->second.nMaskID;
    SingleFaceEyeBagRemovalTaskData singleTaskData;
    EyeBagRemovalTaskCache* pLeftEyeBagRemovalCache = nullptr;
    EyeBagRemovalTaskCache* pRightEyeBagRemovalCache = nullptr;
    signed char bLeftChanged = 0, bRightChanged = 0;
    EyeCacheRecords(m_pDataCacheManager, kFunctionID, nMaskID, rectMaskLeftEye, rectMaskRightEye,
                    pLeftEyeBagRemovalCache, pRightEyeBagRemovalCache, bLeftChanged, bRightChanged);
    // A change in either eye rebuilds both, as GenerateEyeBagMask fills the pair in one call.
    const bool bRebuild = bLeftChanged || bRightChanged;
    // An entry whose eye lost its mask in an earlier fill has no buffer to
    // fill again: the face then works with masks of its own.
    const bool bCached = pLeftEyeBagRemovalCache && pRightEyeBagRemovalCache &&
                         (!bRebuild || (pLeftEyeBagRemovalCache->EyeMask.pBuffer &&
                                        pRightEyeBagRemovalCache->EyeMask.pBuffer));
    if (bCached) {
      if (bRebuild) {
        tagBufferData& l = pLeftEyeBagRemovalCache->EyeMask;
        tagBufferData& r = pRightEyeBagRemovalCache->EyeMask;
        pLeftEyeBagRemovalCache->rectMaskEye = rectMaskLeftEye;
        pRightEyeBagRemovalCache->rectMaskEye = rectMaskRightEye;
        // The number of bytes comes from the entry's own height and stride, not from the new
        // rectangle, so the clearing always matches the buffer that is there.
        std::memset(l.pBuffer, 0, static_cast<size_t>(l.nHeight) * l.nStride);
        std::memset(r.pBuffer, 0, static_cast<size_t>(r.nHeight) * r.nStride);
        // The entry's masks are passed by reference: the effect may replace a buffer, and the new
        // pointer must then end up in the cache entry.
        hr = m_pProcessor->GenerateEyeBagMask(nImgWidth, nImgHeight, &it_begin->second, l, r,
                                              pLeftEyeBagRemovalCache->rectMaskEye,
                                              pRightEyeBagRemovalCache->rectMaskEye);
        if (hr < 0) {
          LogHr("[Assert] m_pProcessor->GenerateEyeBagMask(nImgWidth, nImgHeight, &it_begin->second, "
                "pLeftEyeBagRemovalCache->EyeMask , pRightEyeBagRemovalCache->EyeMask, "
                "pLeftEyeBagRemovalCache->rectMaskEye, pRightEyeBagRemovalCache->rectMaskEye) , Error! hr=%x",
                hr);
          return hr;
        }
        DebugMsg("[Cache Miss]");
        bRebuilt = true;
      } else {
        DebugMsg("[Cache Hit]");
      }
      // Copied only after the fill, since a copy taken earlier could name a buffer that the effect
      // has since freed. The face is not added to setOwnedFaces, so these buffers remain the
      // cache's to free.
      singleTaskData.lEyeMask = pLeftEyeBagRemovalCache->EyeMask;
      singleTaskData.rEyeMask = pRightEyeBagRemovalCache->EyeMask;
      singleTaskData.rectMaskLeftEye = pLeftEyeBagRemovalCache->rectMaskEye;
      singleTaskData.rectMaskRightEye = pRightEyeBagRemovalCache->rectMaskEye;
      pEyeBagRemovalTaskData->mapEyeBagRemovalTaskData[it_begin->first] = singleTaskData;
      continue;
    }
    // The face's own masks, whether or not a cache is on: the release frees
    // exactly these.
    pEyeBagRemovalTaskData->setOwnedFaces.insert(it_begin->first);
    // Works directly on the record in the task's map, not on a local copy. If a later step fails
    // and the method returns, the release can still reach the buffers allocated so far.
    SingleFaceEyeBagRemovalTaskData& owned = pEyeBagRemovalTaskData->mapEyeBagRemovalTaskData[it_begin->first];
    if (!NewEyeMask(rectMaskLeftEye, owned.lEyeMask)) {
      DebugMsg("[Assert][_ChkPtrRtnNoMemory_] singleTaskData.lEyeMask.pBuffer is nullptr!");
      return E_OUTOFMEMORY;
    }
    if (!NewEyeMask(rectMaskRightEye, owned.rEyeMask)) {
      DebugMsg("[Assert][_ChkPtrRtnNoMemory_] singleTaskData.rEyeMask.pBuffer is nullptr!");
      return E_OUTOFMEMORY;
    }
    owned.rectMaskLeftEye = rectMaskLeftEye;
    owned.rectMaskRightEye = rectMaskRightEye;
    // The masks are passed as members of the stored record, so a buffer replaced by the effect is
    // also the one that the release frees later.
    hr = m_pProcessor->GenerateEyeBagMask(nImgWidth, nImgHeight, &it_begin->second, owned.lEyeMask, owned.rEyeMask,
                                          owned.rectMaskLeftEye, owned.rectMaskRightEye);
    if (hr < 0) {
      LogHr("[Assert] m_pProcessor->GenerateEyeBagMask(nImgWidth, nImgHeight, &it_begin->second, "
            "singleTaskData.lEyeMask , singleTaskData.rEyeMask, singleTaskData.rectMaskLeftEye, "
            "singleTaskData.rectMaskRightEye) , Error! hr=%x",
            hr);
      return hr;
    }
  }
  // Reached only when no face failed. A rebuild implies that both entries were found, so the cache
  // manager can't be null here.
  if (bRebuilt) m_pDataCacheManager->SetCacheChanged(kFunctionID, false);
  // Remembers where this block lies in the image; the process step passes it on together with the
  // mask rectangles.
  pEyeBagRemovalTaskData->curROI = source.rectGroupInput;
  DebugMsg("INTERFACE: %s%s", kName, "() end");
  return S_OK;
}

HRESULT CSetEyeBagRemoval::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                           tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  static const char* kName =
      "HRESULT CSetEyeBagRemoval::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData*, tagPixelBuffer&, "
      "tagPixelBuffer&)";
  DebugMsg("INTERFACE: %s%s", kName, "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  _ChkPtrRtn_(pTaskInfo);
  auto* pEyeBagRemovalTaskData = dynamic_cast<EyeBagRemovalTaskData*>(pTaskData);
  _ChkPtrRtn_(pEyeBagRemovalTaskData);
  // The skin colours are read through this pointer, so it has to be set before the task runs, even
  // for a setting without faces.
  _ChkPtrRtn_(pEyeBagRemovalInfo);
  // A task of another class has no faces to read.
  const auto* pSetting = dynamic_cast<const CEyeBagRemovalSetting*>(pTaskInfo);
  _ChkPtrRtn_(pSetting);
  HRESULT hr = S_OK;
  // Stands in for a face without measured colours. As a default-made pair it lets the effect run
  // for that face instead of skipping it.
  const std::pair<SkinColor, SkinColor> unmeasured;
  for (auto it_begin = pSetting->mapEffectSetting.begin(); it_begin != pSetting->mapEffectSetting.end(); ++it_begin) {
    const SingleFaceEyeBagRemovalTaskData& face = pEyeBagRemovalTaskData->mapEyeBagRemovalTaskData[it_begin->first];
    // Uses find, not the index operator, so that looking up an unmeasured face adds no entry to a
    // map this method only reads.
    auto itColor = pEyeBagRemovalInfo->mapEyeBagSkinColor.find(it_begin->first);
    const auto& colors = itColor == pEyeBagRemovalInfo->mapEyeBagSkinColor.end() ? unmeasured : itColor->second;
    // Unlike the reshape effects, no copy of the input is made beforehand in this method; the
    // effect gets both buffers as they arrived.
    hr = m_pProcessor->ApplyEffect(pixelBufferIn, pixelBufferOut, &it_begin->second, pEyeBagRemovalTaskData->curROI,
                                   face.lEyeMask, face.rEyeMask, colors.first, colors.second, face.rectMaskLeftEye,
                                   face.rectMaskRightEye);
    // A failure for one face is only logged, and the loop goes on with the next face.
    if (hr < 0)
      LogHr("[Assert] m_pProcessor->ApplyEffect( pixelBufferIn, pixelBufferOut, &it_begin->second, "
            "pEyeBagRemovalTaskData->curROI, pEyeBagRemovalTaskData->mapEyeBagRemovalTaskData[it_begin->first].lEyeMask, "
            "pEyeBagRemovalTaskData->mapEyeBagRemovalTaskData[it_begin->first].rEyeMask, "
            "pEyeBagRemovalInfo->mapEyeBagSkinColor[it_begin->first].first, "
            "pEyeBagRemovalInfo->mapEyeBagSkinColor[it_begin->first].second, "
            "pEyeBagRemovalTaskData->mapEyeBagRemovalTaskData[it_begin->first].rectMaskLeftEye, "
            "pEyeBagRemovalTaskData->mapEyeBagRemovalTaskData[it_begin->first].rectMaskRightEye) , Error! (No "
            "return) hr=%x",
            hr);
  }
  DebugMsg("INTERFACE: %s%s", kName, "() end");
  return hr;
}

// Frees the face masks the task allocated and then the record itself. A null pointer or a record
// of another class is turned away before anything is freed.
HRESULT CSetEyeBagRemoval::m_fnRelaseTaskData(BaseTaskData* pTaskData) {
  auto* pEyeBagRemovalTaskData = dynamic_cast<EyeBagRemovalTaskData*>(pTaskData);
  _ChkPtrRtn_(pEyeBagRemovalTaskData);
  // What the preparation allocated itself; the cache's masks stay with it.
  for (int nFace : pEyeBagRemovalTaskData->setOwnedFaces)
    FreeEyeMasks(pEyeBagRemovalTaskData->mapEyeBagRemovalTaskData[nFace]);
  // Comes after the mask loop because both the list of owned faces and their buffer pointers live
  // inside this record.
  delete pEyeBagRemovalTaskData;
  return S_OK;
}
