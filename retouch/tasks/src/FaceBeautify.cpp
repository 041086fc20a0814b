/*
 * Renders face effects such as eye enlarging and face thinning into a cached copy of part of the
 * picture. RunAllFaceBeautifyTask takes the face tasks off the list, then either runs an analysis
 * or brings the cache up to date. On a miss the cache is filled from the input first. On a hit the
 * settings are compared with those of the last run, and the areas of changed faces are restored
 * from the input, covered with objects again and rendered anew. The runner reaches its shared
 * FaceRunState through CFaceRunHost. BrushPointDeform moves brush strokes by the same warps.
 */
#include "retouch/tasks/FaceBeautify.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "retouch/tasks/EffectOrder.h"
#include "retouch/tasks/OutputBufferSetting.h"
#include "retouch/tasks/RenderSteps.h"

#include "retouch/effect/face/FaceSetting.h"
#include "retouch/effect/face/v7/EyeEnlarge.h"
#include "retouch/effect/face/v7/FaceThinning.h"
#include "imaging/brush/BrushInfoContainer.h"
#include "retouch/tasks/EffectProvider.h"
#include "retouch/tasks/SpotObjectCaches.h"
#include "retouch/tasks/TaskCaches.h"
#include "retouch/tasks/TaskManager.h"
#include "retouch/tasks/FaceProcessors.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/common/BufferUtility.h"


namespace {

// Every point of a face record, in declaration order.
template <class F>
void ForEachPoint(FeaturePoints& p, F f) {
  // A point added to FeaturePoints has to be added here too, or ScaleFeaturePoints would leave it
  // in the old scale.
  for (Brow* b : {&p.lBrow, &p.rBrow})
    for (PointD* q : {&b->left, &b->top, &b->right, &b->bottom}) f(*q);
  for (Eye* e : {&p.lEye, &p.rEye})
    for (PointD* q : {&e->left, &e->top, &e->right, &e->bottom, &e->center}) f(*q);
  for (PointD* q : {&p.nose.left, &p.nose.top, &p.nose.right, &p.nose.bottom}) f(*q);
  Mouth& m = p.mouth;
  for (PointD* q : {&m.left, &m.right, &m.toplip1, &m.toplip2, &m.bottomlip1, &m.bottomlip2, &m.interptopleft,
                    &m.interptopright, &m.interpbottomleft, &m.interpbottomright, &m.interpupperleft,
                    &m.interpupperright})
    f(*q);
  FaceOutline& o = p.faceOutline;
  for (PointD* q : {&o.chin, &o.left1, &o.left2, &o.right1, &o.right2, &o.lEar.top, &o.lEar.bottom, &o.rEar.top,
                    &o.rEar.bottom})
    f(*q);
}

bool IsFaceTask(const std::shared_ptr<CBaseTaskInfo>& task) { return CFaceBeautifyTasks::IsFaceBeautifyTask(task); }

}  // namespace

const StateKey<FaceRunState> kFaceRun = MakeStateKey<FaceRunState>("face run");

FaceRunState& CFaceRunHost::FaceRun() const {
  FaceRunState* pState = GetFamilyStates().Get(kFaceRun);
  // The four accessors below go through here, so they throw std::bad_alloc as well when the store
  // holds no face run state.
  if (!pState) throw std::bad_alloc();
  return *pState;
}

CFeaturePointsAdjuster& CFaceRunHost::GetFeaturePointsAdjuster() const { return FaceRun().points; }
CFaceBeautifyROIInformation& CFaceRunHost::GetFaceBeautifyROIInformation() const { return FaceRun().regions; }
CFaceBeautifyCacheManager& CFaceRunHost::GetFaceBeautifyCache() const { return FaceRun().cache; }
bool& CFaceRunHost::FaceBeautifyRunFlag() const { return FaceRun().bRun; }

namespace facerun {

HRESULT ScaleFeaturePoints(FeaturePoints* pFeaturePoints, double dDivisor) {
  _ChkPtrRtn_(pFeaturePoints);
  // A zero divisor is refused before a point is touched, so the record is either scaled whole or
  // left alone.
  if (dDivisor == 0.0) return E_INVALIDARG;
  ForEachPoint(*pFeaturePoints, [dDivisor](PointD& q) {
    q.x /= dDivisor;
    q.y /= dDivisor;
  });
  return S_OK;
}

HRESULT GetWorkFeaturePoints(CFaceRunHost& image, FeaturePoints& points, int nMaskID) {
  // Copied out before the division, so the stored work points keep their own scale.
  points = image.GetFeaturePointsAdjuster().GetWorkFPtsMapRef()[nMaskID];
  ScaleFeaturePoints(&points, image.GetRatio());
  return S_OK;
}

HRESULT AddFeaturePoints(CFaceRunHost& image, FeaturePointsInfo* pFeaturePointsInfo) {
  _ChkPtrRtn_(pFeaturePointsInfo);
  // A null array counts as no faces; the areas are still computed again below.
  for (int i = 0; pFeaturePointsInfo->pFeaturePointsArray && i < pFeaturePointsInfo->nArraySize; ++i) {
    // The division is made on a copy, so the caller's array stays untouched. With GetScale() at
    // 0.5, a point at x = 100 is stored as x = 200.
    FeaturePoints scaledFPts = pFeaturePointsInfo->pFeaturePointsArray[i];
    _ChkHrRtnAs_(ScaleFeaturePoints(&scaledFPts, image.GetScale()), "m_fnScaleFeaturePoints(&scaledFPts, m_fScale)");
    _ChkHrRtnAs_(image.GetFeaturePointsAdjuster().SetFeaturePoints(pFeaturePointsInfo->pFeaturePointsArray[i].nMaskID,
                                                                   &scaledFPts),
                 "m_FeaturePointsAdjuster.SetFeaturePoints(pFeaturePointsInfo->pFeaturePointsArray[i].nMaskID, "
                 "&scaledFPts)");
  }
  // The areas depend on the full set of faces, so they are computed after the loop. An early
  // return above leaves them as they were, even if some faces have been stored.
  _ChkHrRtnAs_(image.GetFaceBeautifyROIInformation().SetFaceROIInfo(image.GetFeaturePointsAdjuster().GetSrcFPtsMapRef(),
                                                                     image.SourceWidth(), image.SourceHeight()),
               "m_FaceBeautifyROIInformation.SetFaceROIInfo(m_FeaturePointsAdjuster.GetSrcFPtsMapRef(),nSrcW, nSrcH)");
  return S_OK;
}

HRESULT ResetAllFaceUpdateState(CFaceRunHost& image, _FUNCTION_ID id) {
  auto& states = image.GetFeaturePointsAdjuster().GetUpdateStates();
  // States are kept per pair of effect and face; 0 is written for the faces the adjuster knows.
  for (int nMaskID : image.GetFeaturePointsAdjuster().GetFaceSet()) states[{static_cast<int>(id), nMaskID}] = 0;
  return S_OK;
}

HRESULT UpdateFaceInfo(CFaceRunHost& image, TaskInfoList& tasks) {
  auto& work = image.GetFeaturePointsAdjuster().GetWorkFPtsMapRef();
  // Starts over from the source points. The loop below lets the settings change the work points,
  // so without this reset a second run would add its movement to that of the first.
  work = image.GetFeaturePointsAdjuster().GetSrcFPtsMapRef();
  for (const auto& task : tasks) {
    if (!IsFaceTask(task)) continue;
    auto* pFaceSetting = dynamic_cast<FaceSetting*>(task.get());
    _ChkPtrRtn_(pFaceSetting);
    _ChkHrRtnAs_(pFaceSetting->UpdateFaceInfo(image.GetFeaturePointsAdjuster().GetWorkFPtsMapRef()),
                 "pFaceSetting->UpdateFaceInfo(m_FeaturePointsAdjuster.GetWorkFPtsMapRef())");
    ResetAllFaceUpdateState(image, task->eFunctionID);
  }
  return S_OK;
}

}  // namespace facerun

// ---- the face-beautify cache -----------------------------------------------------------

namespace {

// False for a format whose pixel size cannot be told, so callers can refuse it before they compute
// offsets.
bool BytesOf(PIXEL_FORMAT e, int& nBytes) { return GetBytePerPixel(e, nBytes) >= 0 && nBytes > 0; }

// Right and bottom are exclusive, so right may equal nWidth. An empty rectangle is refused.
bool Inside(const tagVxRECT& r, int64_t nWidth, int64_t nHeight) {
  return r.left >= 0 && r.top >= 0 && r.right <= nWidth && r.bottom <= nHeight && r.left < r.right &&
         r.top < r.bottom;
}

// The two rectangles may be equal, but an empty inner one does not count as held.
bool Holds(const tagVxRECT& outer, const tagVxRECT& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom && inner.left < inner.right && inner.top < inner.bottom;
}

// The width rounded up to four pixels, in bytes.
int PaddedStride(int nWidth, int nBytes) { return ((nWidth + 3) / 4) * 4 * nBytes; }

template <class TDesc>
void DescribeCache(TDesc& desc, const TDesc& image, const tagVxRECT& rect, int nBytes) {
  // Takes over the format and colour fields of the image. The buffer pointer comes along too and
  // still leads to the image's pixels, so the caller must replace it before use.
  desc = image;
  desc.nWidth = static_cast<int>(rect.right - rect.left);
  desc.nHeight = static_cast<int>(rect.bottom - rect.top);
  // A width of 5 at 4 bytes per pixel gives ((5 + 3) / 4) * 4 * 4 = 32 bytes, room for 8 pixels.
  desc.nStride = PaddedStride(desc.nWidth, nBytes);
}

template <class Dst, class Src>
void CopyRows(const tagVxRECT& part, const tagVxRECT& dstOrigin, const tagVxRECT& srcOrigin, int nBytes, Dst dstRow,
              Src srcRow) {
  // part and both origins are in picture coordinates; an origin is the place of the buffer's first
  // pixel. With part.left at 120, a cache origin at 100 and 4 bytes per pixel, the destination
  // starts 80 bytes into its row, while a source with origin 0 starts at byte 480. Nothing is
  // checked here, so the caller has to make sure that part lies in both buffers.
  const size_t nRow = static_cast<size_t>(part.right - part.left) * nBytes;
  for (int64_t y = part.top; y < part.bottom; ++y)
    std::memcpy(dstRow(y - dstOrigin.top) + static_cast<size_t>(part.left - dstOrigin.left) * nBytes,
                srcRow(y - srcOrigin.top) + static_cast<size_t>(part.left - srcOrigin.left) * nBytes, nRow);
}

}  // namespace

// A hit is a matter of geometry: a buffer of the wanted layout exists and was made for exactly
// this rectangle. Changed effect settings are found later, by DetermineWorkFace.
bool CFaceBeautifyCacheManager::IsCacheHit(tagVxRECT rect, BOOL bChunk) const {
  const bool bBuffer = bChunk ? m_FaceCache.cacheBufferDataChunk.ppBuffer != nullptr
                              : m_FaceCache.cacheBufferData.pBuffer != nullptr;
  return bBuffer && IsSameVxRect(m_FaceCache.cacheROI, rect);
}

// Expects an empty cache. The new pointer is stored over the old one without a delete, which is
// why FaceBeautifyResetCache releases first.
HRESULT CFaceBeautifyCacheManager::PrepareCache(tagVxRECT rect, const tagBufferData& bufData) {
  _ChkPtrRtn_(bufData.pBuffer);
  int nBytes = 0;
  if (!BytesOf(bufData.ePixelFormat, nBytes) || !Inside(rect, bufData.nWidth, bufData.nHeight)) return E_INVALIDARG;
  // Built in a local description and stored at the end, so a failure leaves m_FaceCache as it was.
  tagBufferData cacheBufferData;
  DescribeCache(cacheBufferData, bufData, rect, nBytes);
  const size_t nSize = static_cast<size_t>(cacheBufferData.nStride) * static_cast<size_t>(cacheBufferData.nHeight);
  cacheBufferData.pBuffer = new (std::nothrow) BYTE[nSize]();
  _ChkPtrRtnNoMemory_(cacheBufferData.pBuffer);
  // The cache starts at rect, the picture's buffer at 0, 0, hence the empty rectangle as the
  // source origin.
  CopyRows(rect, rect, tagVxRECT{}, nBytes,
           [&](int64_t r) { return cacheBufferData.pBuffer + static_cast<size_t>(r) * cacheBufferData.nStride; },
           [&](int64_t r) { return bufData.pBuffer + static_cast<size_t>(r) * bufData.nStride; });
  m_FaceCache.cacheROI = rect;
  m_FaceCache.cacheBufferData = cacheBufferData;
  return S_OK;
}

HRESULT CFaceBeautifyCacheManager::PrepareCacheChunk(tagVxRECT rect, const tagBufferDataChunk& bufDataChunk) {
  _ChkPtrRtn_(bufDataChunk.ppBuffer);
  int nBytes = 0;
  if (!BytesOf(bufDataChunk.ePixelFormat, nBytes) || !Inside(rect, bufDataChunk.nWidth, bufDataChunk.nHeight))
    return E_INVALIDARG;
  tagBufferDataChunk cacheBufferDataChunk;
  DescribeCache(cacheBufferDataChunk, bufDataChunk, rect, nBytes);
  // The row table starts out with null entries. If a later row cannot be allocated, the clean-up
  // can then walk the whole table, as delete[] on null does nothing.
  cacheBufferDataChunk.ppBuffer = new (std::nothrow) BYTE*[cacheBufferDataChunk.nHeight]();
  bool bComplete = cacheBufferDataChunk.ppBuffer != nullptr;
  for (int i = 0; bComplete && i < cacheBufferDataChunk.nHeight; ++i) {
    cacheBufferDataChunk.ppBuffer[i] = new (std::nothrow) BYTE[cacheBufferDataChunk.nStride]();
    bComplete = cacheBufferDataChunk.ppBuffer[i] != nullptr;
  }
  if (!bComplete) {
    for (int i = 0; cacheBufferDataChunk.ppBuffer && i < cacheBufferDataChunk.nHeight; ++i)
      delete[] cacheBufferDataChunk.ppBuffer[i];
    delete[] cacheBufferDataChunk.ppBuffer;
    DebugMsg("[Assert][_ChkPtrRtnNoMemory_] cacheBufferDataChunk.ppBuffer is nullptr!");
    return E_OUTOFMEMORY;
  }
  CopyRows(rect, rect, tagVxRECT{}, nBytes, [&](int64_t r) { return cacheBufferDataChunk.ppBuffer[r]; },
           [&](int64_t r) { return bufDataChunk.ppBuffer[r]; });
  m_FaceCache.cacheROI = rect;
  m_FaceCache.cacheBufferDataChunk = cacheBufferDataChunk;
  return S_OK;
}

// Copies picture pixels over the cached ones, which undoes the effects rendered there. The
// rectangle may reach past the cache, since just the common part is copied; with nothing in common
// there is nothing to undo, and the result is S_OK.
HRESULT CFaceBeautifyCacheManager::UpdateCache(tagVxRECT rect, const tagBufferData& bufData) {
  _ChkPtrRtn_(bufData.pBuffer);
  const tagBufferData& cacheBuffer = m_FaceCache.cacheBufferData;
  _ChkPtrRtn_(cacheBuffer.pBuffer);
  int nBytes = 0;
  if (!BytesOf(cacheBuffer.ePixelFormat, nBytes)) return E_INVALIDARG;
  const tagVxRECT& cacheROI = m_FaceCache.cacheROI;
  if (!facerect::Meets(rect, cacheROI)) return S_OK;
  const tagVxRECT part = facerect::Intersect(rect, cacheROI);
  // part lies within the cache by construction. This test is for the picture's buffer, whose rows
  // are read at the same coordinates.
  if (!Inside(part, bufData.nWidth, bufData.nHeight)) return E_INVALIDARG;
  CopyRows(part, cacheROI, tagVxRECT{}, nBytes,
           [&](int64_t r) { return cacheBuffer.pBuffer + static_cast<size_t>(r) * cacheBuffer.nStride; },
           [&](int64_t r) { return bufData.pBuffer + static_cast<size_t>(r) * bufData.nStride; });
  return S_OK;
}

// The counterpart of UpdateCache for a cache whose rows are allocated one by one; clipping and
// results are the same.
HRESULT CFaceBeautifyCacheManager::UpdateCacheChunk(tagVxRECT rect, const tagBufferDataChunk& bufDataChunk) {
  _ChkPtrRtn_(bufDataChunk.ppBuffer);
  const tagBufferDataChunk& cacheBufferChunk = m_FaceCache.cacheBufferDataChunk;
  _ChkPtrRtn_(cacheBufferChunk.ppBuffer);
  int nBytes = 0;
  if (!BytesOf(cacheBufferChunk.ePixelFormat, nBytes)) return E_INVALIDARG;
  const tagVxRECT& cacheROI = m_FaceCache.cacheROI;
  if (!facerect::Meets(rect, cacheROI)) return S_OK;
  const tagVxRECT part = facerect::Intersect(rect, cacheROI);
  if (!Inside(part, bufDataChunk.nWidth, bufDataChunk.nHeight)) return E_INVALIDARG;
  CopyRows(part, cacheROI, tagVxRECT{}, nBytes, [&](int64_t r) { return cacheBufferChunk.ppBuffer[r]; },
           [&](int64_t r) { return bufDataChunk.ppBuffer[r]; });
  return S_OK;
}

// Puts a rendered piece into the cache. The first pixel of part stands for the corner rect.left,
// rect.top, which is why rect itself is the source origin in the copies below. Unlike UpdateCache
// it does not clip: a rectangle that is not fully inside the cache is refused.
HRESULT CFaceBeautifyCacheManager::WriteRect(tagVxRECT rect, const tagBufferData& part) {
  _ChkPtrRtn_(part.pBuffer);
  const tagVxRECT& cacheROI = m_FaceCache.cacheROI;
  // The row table decides the layout: if it exists, the piece goes there, and the single buffer is
  // not required.
  const bool bChunk = m_FaceCache.cacheBufferDataChunk.ppBuffer != nullptr;
  if (!bChunk) _ChkPtrRtn_(m_FaceCache.cacheBufferData.pBuffer);
  int nBytes = 0;
  if (!BytesOf(part.ePixelFormat, nBytes) || !Holds(cacheROI, rect) || part.nWidth < rect.right - rect.left ||
      part.nHeight < rect.bottom - rect.top)
    return E_INVALIDARG;
  const tagBufferData& whole = m_FaceCache.cacheBufferData;
  auto srcRow = [&](int64_t r) { return part.pBuffer + static_cast<size_t>(r) * part.nStride; };
  if (bChunk)
    CopyRows(rect, cacheROI, rect, nBytes, [&](int64_t r) { return m_FaceCache.cacheBufferDataChunk.ppBuffer[r]; },
             srcRow);
  else
    CopyRows(rect, cacheROI, rect, nBytes,
             [&](int64_t r) { return whole.pBuffer + static_cast<size_t>(r) * whole.nStride; }, srcRow);
  return S_OK;
}

void CFaceBeautifyCacheManager::ReleaseCache() {
  m_FaceCache.cacheROI = {};
  delete[] m_FaceCache.cacheBufferData.pBuffer;
  m_FaceCache.cacheBufferData.pBuffer = nullptr;
  tagBufferDataChunk& chunk = m_FaceCache.cacheBufferDataChunk;
  if (chunk.ppBuffer) {
    // The rows are counted by chunk.nHeight, so that field must still have the value the rows were
    // allocated with.
    for (int i = 0; i < chunk.nHeight; ++i) {
      delete[] chunk.ppBuffer[i];
      chunk.ppBuffer[i] = nullptr;
    }
    delete[] chunk.ppBuffer;
    // With the pointers set to null, a second release finds nothing to free.
    chunk.ppBuffer = nullptr;
  }
}

HRESULT CFaceBeautifyCacheManager::ReleaseAllResource() {
  ReleaseCache();
  // The points are freed while the settings that lead to them still exist, so this has to come
  // before clear().
  DeleteFeaturePoints(m_vecCacheTaskInfos);
  m_vecCacheTaskInfos.clear();
  return S_OK;
}

// Returns true when the lists differ. The order counts, and a null entry counts as a difference
// even if both sides have one. Against an empty list the answer is true exactly when something is
// cached.
bool CFaceBeautifyCacheManager::CompareCacheTaskInfos(const TaskInfoList& vecTaskInfos) const {
  if (vecTaskInfos.size() != m_vecCacheTaskInfos.size()) return true;
  for (size_t i = 0; i < vecTaskInfos.size(); ++i)
    if (!vecTaskInfos[i] || !m_vecCacheTaskInfos[i] || !m_vecCacheTaskInfos[i]->IsEqual(vecTaskInfos[i].get()))
      return true;
  return false;
}

HRESULT CFaceBeautifyCacheManager::UpdateCacheTaskInfos(const TaskInfoList& vecTaskInfos) {
  DeleteFeaturePoints(m_vecCacheTaskInfos);
  m_vecCacheTaskInfos.clear();
  for (const auto& task : vecTaskInfos) {
    CBaseTaskInfo* pCopy = task ? task->DeepCopy() : nullptr;
    m_vecCacheTaskInfos.emplace_back(pCopy);
  }
  // The copies get points of their own, which the DeleteFeaturePoints call of the next update or
  // release frees again. The cached settings then keep these points while the run goes on changing
  // its work points.
  DeepCopyFeaturePoints(m_vecCacheTaskInfos);
  return S_OK;
}

HRESULT CFaceBeautifyCacheManager::GetCacheTaskInfos(TaskInfoList& vecTaskInfos) const {
  vecTaskInfos.clear();
  // These copies do not go through DeepCopyFeaturePoints, so they must not be handed to
  // DeleteFeaturePoints. DetermineWorkFace just compares them.
  for (const auto& task : m_vecCacheTaskInfos) vecTaskInfos.emplace_back(task ? task->DeepCopy() : nullptr);
  return S_OK;
}

namespace {

template <class Op>
HRESULT ForEachFaceSetting(const TaskInfoList& vecTaskInfos, Op op, const char* pMessage) {
  // Stops at the first failure, so later settings in the list are not visited. An entry that is
  // not a FaceSetting, null included, ends the loop with an error as well.
  for (const auto& task : vecTaskInfos) {
    FaceSetting* pFaceSetting = dynamic_cast<FaceSetting*>(task.get());
    _ChkPtrRtn_(pFaceSetting);
    const HRESULT hr = op(*pFaceSetting);
    if (hr < 0) {
      DebugMsg(pMessage, static_cast<unsigned>(hr));
      return hr;
    }
  }
  return S_OK;
}

}  // namespace

HRESULT CFaceBeautifyCacheManager::DeleteFeaturePoints(const TaskInfoList& vecTaskInfos) {
  return ForEachFaceSetting(
      vecTaskInfos, [](FaceSetting& f) { return f.DeleteFaceInfo(); },
      "[Assert] pFaceSetting->DeleteFaceInfo() , Error! hr=%x");
}

HRESULT CFaceBeautifyCacheManager::DeepCopyFeaturePoints(const TaskInfoList& vecTaskInfos) {
  return ForEachFaceSetting(
      vecTaskInfos, [](FaceSetting& f) { return f.DeepCopyFaceInfo(); },
      "[Assert] pFaceSetting->DeepCopyFaceInfo() , Error! hr=%x");
}

// The cache description is copied, but the pixels it leads to are shared, so they must stay
// allocated while the output setting is in use.
CFBOutputSettingManager::CFBOutputSettingManager(FaceCache faceCache, BOOL bBufferChunk)
    : m_bBufferChunk(bBufferChunk ? 1 : 0),
      m_FaceCache(faceCache),
      m_ptrOutputSetting(std::make_shared<COutputBufferSetting>()) {}

void CFBOutputSettingManager::Release() {
  auto* pOutputSetting = dynamic_cast<COutputBufferSetting*>(m_ptrOutputSetting.get());
  if (!pOutputSetting) return;
  // Frees just the table of row pointers made by Set. The rows themselves belong to the cache.
  delete[] pOutputSetting->ppBuffer;
  pOutputSetting->ppBuffer = nullptr;
}

HRESULT CFBOutputSettingManager::Set(tagVxRECT rect) {
  auto* pOutputSetting = dynamic_cast<COutputBufferSetting*>(m_ptrOutputSetting.get());
  _ChkPtrRtn_(pOutputSetting);
  Release();
  const tagVxRECT& cacheROI = m_FaceCache.cacheROI;
  if (m_bBufferChunk) {
    const tagBufferDataChunk& cacheBufferDataChunk = m_FaceCache.cacheBufferDataChunk;
    _ChkPtrRtn_(cacheBufferDataChunk.ppBuffer);
    int nBytes = 0;
    if (!BytesOf(cacheBufferDataChunk.ePixelFormat, nBytes) || !Holds(cacheROI, rect)) return E_INVALIDARG;
    // As long as the cache is high, though the loop below fills just the first nHeight entries;
    // the others remain null.
    BYTE** ppBuffer = new (std::nothrow) BYTE*[cacheBufferDataChunk.nHeight]();
    _ChkPtrRtnNoMemory_(ppBuffer);
    const int nHeight = static_cast<int>(rect.bottom - rect.top);
    // Entry 0 leads to the first row of rect. With the cache starting at 100 and rect at 130 that
    // is cache row 30, moved right by rect.left - cacheROI.left pixels.
    for (int i = 0; i < nHeight; ++i)
      ppBuffer[i] = cacheBufferDataChunk.ppBuffer[rect.top - cacheROI.top + i] +
                    static_cast<size_t>(rect.left - cacheROI.left) * nBytes;
    pOutputSetting->ePixelFormat = cacheBufferDataChunk.ePixelFormat;
    pOutputSetting->eColorSpace = cacheBufferDataChunk.eColorSpace;
    pOutputSetting->nWidth = static_cast<int>(rect.right - rect.left);
    pOutputSetting->nHeight = nHeight;
    pOutputSetting->nStride = pOutputSetting->nWidth * nBytes;
    pOutputSetting->pBuffer = nullptr;
    pOutputSetting->ppBuffer = ppBuffer;
    pOutputSetting->bBufferChunk = 1;
  } else {
    const tagBufferData& cacheBufferData = m_FaceCache.cacheBufferData;
    _ChkPtrRtn_(cacheBufferData.pBuffer);
    int nBytes = 0;
    if (!BytesOf(cacheBufferData.ePixelFormat, nBytes) || !Holds(cacheROI, rect)) return E_INVALIDARG;
    pOutputSetting->nWidth = static_cast<int>(rect.right - rect.left);
    pOutputSetting->nHeight = static_cast<int>(rect.bottom - rect.top);
    // The rows still lie in the cache's buffer, so the step from one to the next is the cache's
    // stride and not the width of rect.
    pOutputSetting->nStride = cacheBufferData.nStride;
    pOutputSetting->ePixelFormat = cacheBufferData.ePixelFormat;
    pOutputSetting->eColorSpace = cacheBufferData.eColorSpace;
    // With a stride of 4000, 4 bytes per pixel and rect 30 rows below and 20 pixels right of the
    // cache origin, the output starts 30 * 4000 + 20 * 4 = 120080 bytes in.
    pOutputSetting->pBuffer = cacheBufferData.pBuffer +
                              static_cast<size_t>(cacheBufferData.nStride) * (rect.top - cacheROI.top) +
                              static_cast<size_t>(nBytes) * (rect.left - cacheROI.left);
    pOutputSetting->bBufferChunk = 0;
  }
  return S_OK;
}

// ---- the runner --------------------------------------------------------------------------

namespace {

void LogFailure(const char* pMessage, HRESULT hr) { DebugMsg(pMessage, static_cast<unsigned>(hr)); }

tagROI VxRECT2ROI(const tagVxRECT& r) {
  return tagROI{static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right - r.left),
                static_cast<int>(r.bottom - r.top), 0.0f};
}

// Gives the tasks their own points for the length of a scope and frees them at its end, on early
// returns too. It keeps its own copy of the list, because a render takes tasks out of the list it
// is given, and the points of those tasks must still be freed. Copying is deleted so that they are
// not freed twice.
struct OwnPointsForThePass {
  explicit OwnPointsForThePass(const TaskInfoList& tasks) : m_tasks(tasks) {
    CFaceBeautifyCacheManager::DeepCopyFeaturePoints(m_tasks);
  }
  ~OwnPointsForThePass() { CFaceBeautifyCacheManager::DeleteFeaturePoints(m_tasks); }
  OwnPointsForThePass(const OwnPointsForThePass&) = delete;
  OwnPointsForThePass& operator=(const OwnPointsForThePass&) = delete;
  TaskInfoList m_tasks;
};

// End() is called by hand on the success path, so an entry line without its end line in the log
// marks an early return.
struct Interface {
  explicit Interface(const char* pName) : m_pName(pName) { DebugMsg("INTERFACE: %s%s", m_pName, "() entry"); }
  void End() const { DebugMsg("INTERFACE: %s%s", m_pName, "() end"); }
  const char* m_pName;
};

}  // namespace

bool CFaceBeautifyTasks::IsFaceBeautifyTask(const std::shared_ptr<CBaseTaskInfo>& taskInfoPtr) {
  if (!taskInfoPtr) {
    DebugMsg("[Assert][_ChkPtrRtnBOOL_] taskInfoPtr.get() is nullptr!");
    return false;
  }
  // The low four bits of the identifier decide: 0x128 & 0xF is 8 and counts, 0x129 gives 9 and
  // does not. The eye bag info task is named separately, so it counts whatever its low bits are.
  return (static_cast<int>(taskInfoPtr->eFunctionID) & 0xF) == 8 ||
         taskInfoPtr->eFunctionID == FUNCTION_GET_EYEBAGREMOVAL_INFO;
}

bool CFaceBeautifyTasks::HasFaceBeautifyTask(const TaskInfoList& tasks) {
  for (const auto& taskInfoPtr : tasks)
    if (IsFaceBeautifyTask(taskInfoPtr)) return true;
  return false;
}

HRESULT CFaceBeautifyTasks::SplitFaceTaskInfo(TaskInfoList& tasks, TaskInfoList& faceTasks) {
  _ChkPtrRtn_(m_pCImage);
  // erase returns the element after the removed one, so the iterator is advanced by hand just when
  // nothing was taken out.
  for (auto it = tasks.begin(); it != tasks.end();) {
    if (IsFaceBeautifyTask(*it)) {
      faceTasks.push_back(*it);
      it = tasks.erase(it);
    } else {
      ++it;
    }
  }
  // faceTasks was filled in the order of the incoming list; the task manager puts it into running
  // order.
  m_pCImage->GetTaskManager().SortTask(faceTasks);
  return S_OK;
}

HRESULT CFaceBeautifyTasks::FilterFaceTaskInfo(TaskInfoList& faceTasks) {
  for (auto it = faceTasks.begin(); it != faceTasks.end();) {
    // Elements without effect go first, so that IsNoEffect below judges what is left. A setting
    // that has become empty then leaves the list, as do null entries.
    if (auto* pFaceSetting = dynamic_cast<FaceSetting*>(it->get())) pFaceSetting->EraseNoEffectElement();
    if (!*it || (*it)->IsNoEffect())
      it = faceTasks.erase(it);
    else
      ++it;
  }
  return S_OK;
}

HRESULT CFaceBeautifyTasks::SplitWRTaskInfo(TaskInfoList& tasks, TaskInfoList& vecWRGenerate,
                                            TaskInfoList& vecWRApply) {
  for (auto it = tasks.begin(); it != tasks.end();) {
    // A null entry gets the unknown identifier and so stays in tasks.
    const _FUNCTION_ID id = *it ? (*it)->eFunctionID : FUNCTION_ID_UNKNOWN;
    if (id == FUNCTION_INTERNAL_GENERATE_OBJECT || id == FUNCTION_SET_APPLY_OBJECT) {
      (id == FUNCTION_INTERNAL_GENERATE_OBJECT ? vecWRGenerate : vecWRApply).push_back(*it);
      it = tasks.erase(it);
    } else {
      ++it;
    }
  }
  return S_OK;
}

HRESULT CFaceBeautifyTasks::PushTasks(const TaskInfoList& faceTasks) {
  for (const auto& task : faceTasks) {
    if (!task) continue;
    // The run works on copies, apart from the caller's list. They are added to what is already
    // there, so a second call extends the work list.
    std::shared_ptr<CBaseTaskInfo> copy(task->DeepCopy());
    if (copy) m_vecFaceTaskInfos.push_back(std::move(copy));
  }
  return S_OK;
}

HRESULT CFaceBeautifyTasks::PushFaces(const RectMap& mapWorkROI) {
  if (&mapWorkROI != &m_mapFaceWorkROI) m_mapFaceWorkROI = mapWorkROI;
  return S_OK;
}

HRESULT CFaceBeautifyTasks::m_fnArrangeTask(const TaskInfoList& tasks, int nMaskID, TaskInfoList& vecWorkTasks) {
  vecWorkTasks.clear();
  for (const auto& task : tasks) {
    if (!task) continue;
    std::shared_ptr<CBaseTaskInfo> copy(task->DeepCopy());
    auto* pFaceSetting = dynamic_cast<FaceSetting*>(copy.get());
    if (!pFaceSetting) continue;
    // Reduces the copy to the setting of a single face. The task in the list keeps its other
    // faces, which the later rounds of RunFBTasks need. A task that does nothing for this face is
    // left out.
    pFaceSetting->ClearAndRemainElement(nMaskID);
    if (!copy->IsNoEffect()) vecWorkTasks.push_back(std::move(copy));
  }
  return S_OK;
}

// Renders into a buffer of its own and copies the result into the cache with WriteRect at the end;
// a failed pass returns before that copy. Both cache layouts take this path, and the temporary
// buffer is one block in either case.
HRESULT CFaceBeautifyTasks::m_fnRenderIntoCache(const tagVxRECT& rect, TaskInfoList& tasks) {
  CFaceBeautifyCacheManager& cache = m_pCImage->GetFaceBeautifyCache();
  const FaceCache& faceCache = cache.GetFaceCache();
  // The copy the pass writes: the rectangle in whole rows of the cache's format.
  FaceCache part;
  // The two layouts have different description types, so in the chunk case the format fields are
  // carried over one by one. In the other case the cache's pBuffer comes along and is replaced
  // below before it is used.
  part.cacheBufferData = m_pCImage->IsChunk() ? tagBufferData() : faceCache.cacheBufferData;
  if (m_pCImage->IsChunk()) {
    const tagBufferDataChunk& c = faceCache.cacheBufferDataChunk;
    part.cacheBufferData.ePixelFormat = c.ePixelFormat;
    part.cacheBufferData.eColorSpace = c.eColorSpace;
    part.cacheBufferData.nColorDepth = c.nColorDepth;
    part.cacheBufferData.nChannelBoundary = c.nChannelBoundary;
  }
  int nBytes = 0;
  // Checked before the allocation, so the size below is computed from a rectangle that is not
  // empty and lies within the cache.
  if (!BytesOf(part.cacheBufferData.ePixelFormat, nBytes) || !Holds(faceCache.cacheROI, rect)) return E_INVALIDARG;
  part.cacheROI = rect;
  part.cacheBufferData.nWidth = static_cast<int>(rect.right - rect.left);
  part.cacheBufferData.nHeight = static_cast<int>(rect.bottom - rect.top);
  part.cacheBufferData.nStride = PaddedStride(part.cacheBufferData.nWidth, nBytes);
  // The output setting keeps a pointer into this block, so the block has to live until the render
  // and the copy into the cache are done.
  std::unique_ptr<BYTE[]> pixels(
      new (std::nothrow) BYTE[static_cast<size_t>(part.cacheBufferData.nStride) * part.cacheBufferData.nHeight]);
  _ChkPtrRtnNoMemory_(pixels);
  part.cacheBufferData.pBuffer = pixels.get();
  // part.cacheROI equals rect, so Set computes an offset of zero and the output starts at the
  // first byte of the block.
  CFBOutputSettingManager output(part, 0);
  _ChkHrRtn_(output.Set(rect));
  // The render takes tasks out of the list it is given: it runs on a copy,
  // so that the caller's list serves its next rectangle.
  TaskInfoList pass = tasks;
  pass.push_back(output.GetTask());
  const HRESULT hr = m_pCImage->RunAllTaskBlock(VxRECT2ROI(rect), pass);
  if (hr < 0) return hr;
  return cache.WriteRect(rect, part.cacheBufferData);
}

// One pass per face, in ascending mask ID; a face's result is in the cache before the next one
// starts. The analysis form does not write to the cache here: it runs with an empty region and,
// unlike the render form, also with an empty work list.
HRESULT CFaceBeautifyTasks::RunFBTasks(BOOL bAnalysis) {
  const Interface call("HRESULT CFaceBeautifyTasks::RunFBTasks(BOOL)");
  _ChkPtrRtn_(m_pCImage);
  DebugMsg("Face Beautify work face number : %d ", static_cast<int>(m_mapFaceWorkROI.size()));
  for (const auto& face : m_mapFaceWorkROI) {
    DebugMsg("Face Beautify work mask ID %d start >> ", face.first);
    TaskInfoList vecWorkTasks;
    m_fnArrangeTask(m_vecFaceTaskInfos, face.first, vecWorkTasks);
    // The pass's tasks read their own copy of the work points: the first
    // block that warps a face moves the work points, and blocks after it
    // must still see the points the pass began with.
    OwnPointsForThePass own(vecWorkTasks);
    HRESULT hr = S_OK;
    if (bAnalysis) {
      hr = m_pCImage->RunAllTaskBlock(tagROI{}, vecWorkTasks);
    } else if (!vecWorkTasks.empty()) {
      hr = m_fnRenderIntoCache(face.second, vecWorkTasks);
    }
    if (hr < 0) {
      LogFailure("[Assert] m_pCImage->RunAllTaskBlock( workROI, vecWorkTasks ) , Error! hr=%x", hr);
      return hr;
    }
    DebugMsg("Face Beautify work mask ID %d end << ", face.first);
  }
  call.End();
  return S_OK;
}

// Brings the cache to the state the face passes start from. After a hit, mapWorkROI is cut down to
// the faces that have to be rendered. After a miss it is left as it was, because the new cache has
// no rendered face in it yet.
HRESULT CFaceBeautifyTasks::RunWRTaskProcessAndWorkROIAdjustment(RectMap& mapWorkROI, TaskInfoList& vecPtrTaskInfos,
                                                                 const TaskInfoList& vecFBPtrTaskInfos,
                                                                 tagVxRECT cacheROI, BOOL bCacheHit) {
  _ChkPtrRtn_(m_pCImage);
  CFaceBeautifyCacheManager& cache = m_pCImage->GetFaceBeautifyCache();
  // Off while the objects are generated and on for the passes that follow. After a failed
  // generation it stays at 0.
  cache.m_bUseCache = 0;
  TaskInfoList vecWRGeneratePtrTaskInfos, vecWRApplyPtrTaskInfos;
  SplitWRTaskInfo(vecPtrTaskInfos, vecWRGeneratePtrTaskInfos, vecWRApplyPtrTaskInfos);
  RectMap mapWRUpdated, mapWRDirty, mapWRLeft;
  HRESULT hr = GetWRUpdatedAndDirtyInfo(vecWRGeneratePtrTaskInfos, mapWRUpdated, mapWRDirty, cacheROI, &mapWRLeft);
  if (hr < 0) {
    LogFailure("[Assert] GetWRUpdatedAndDirtyInfo(vecWRGeneratePtrTaskInfos,mapWRUpdated,mapWRDirty,cacheROI) , "
               "Error! hr=%x",
               hr);
    return hr;
  }
  const bool bObjects = hr == S_OK;  // 1: nothing was generated, no object pass
  cache.m_bUseCache = 1;
  if (!bCacheHit) {
    // A new cache holds plain input pixels, so the objects are drawn over its whole rectangle.
    if (bObjects && !vecWRGeneratePtrTaskInfos.empty()) {
      hr = RunAllWRTask(cacheROI, vecWRApplyPtrTaskInfos);
      if (hr < 0) {
        LogFailure("[Assert] RunAllWRTask(cacheROI,vecWRApplyPtrTaskInfos) , Error! hr=%x", hr);
        return hr;
      }
    }
    return S_OK;
  }
  // Effect holds the faces that have a setting now, Revert those whose area goes back to the
  // input, and Work those to be rendered. A face in Work is in Revert as well. A face that lost
  // its last effect is in Revert without being in Work.
  FaceSet MaskID_Work_Collector, MaskID_Revert_Collector, MaskID_Effect_Collector;
  _ChkHrRtn_(DetermineWorkFace(vecFBPtrTaskInfos, mapWorkROI, MaskID_Work_Collector, MaskID_Revert_Collector,
                               MaskID_Effect_Collector));
  // The faces under objects made anew, and under the places objects left,
  // are restored and rendered again; so are their neighbours, whose warps
  // reach into the restored areas.
  CompareToWRDirtyROI(MaskID_Work_Collector, MaskID_Revert_Collector, MaskID_Effect_Collector, mapWRDirty);
  CompareToWRDirtyROI(MaskID_Work_Collector, MaskID_Revert_Collector, MaskID_Effect_Collector, mapWRLeft);
  // Has to come after the two object comparisons: it spreads from the faces in Revert, including
  // those the objects have just added.
  CompareROI(MaskID_Work_Collector, MaskID_Revert_Collector, MaskID_Effect_Collector);
  std::map<int, std::vector<tagVxRECT>> mapWRWork;
  // Needs the final Revert set, since objects that were not made anew are drawn again where a face
  // area is restored.
  SetWRWorkROI(MaskID_Revert_Collector, mapWRUpdated, mapWRDirty, mapWRWork);
  // From here the order is fixed: input pixels first, objects over them, faces last. Objects drawn
  // before this call would be wiped out by it.
  hr = RevertProcess(MaskID_Revert_Collector);
  if (hr < 0) {
    LogFailure("[Assert] RevertProcess(MaskID_Revert_Collector) , Error! hr=%x", hr);
    return hr;
  }
  // A place an object left shows the input again, with the objects that
  // still cover it.
  for (const auto& place : mapWRLeft) {
    _ChkHrRtn_(m_fnRevertRect(place.second));
    // The key merely groups rectangles. RunAllWRTask draws each rectangle with the full apply
    // list, so other objects that lie over the place come back too.
    mapWRWork[place.first].push_back(place.second);
  }
  hr = RunAllWRTask(mapWRWork, vecWRApplyPtrTaskInfos);
  if (hr < 0) {
    LogFailure("[Assert] RunAllWRTask(mapWRWork, vecWRApplyPtrTaskInfos) , Error! hr=%x", hr);
    return hr;
  }
  // Done at the very end, because the Work set decides which faces RunFBTasks will see.
  return EraseUselessElementInROIMap(mapWorkROI, MaskID_Work_Collector);
}

// The generation list rendered over the cache rectangle with no output: it
// fills the object data cache and the image's set of objects made anew.
HRESULT CFaceBeautifyTasks::m_fnRunObjectGeneration(TaskInfoList& vecWRGeneratePtrTaskInfos, const tagVxRECT& cacheROI,
                                                    FaceSet& setWRDirtyIndex) {
  _ChkPtrRtn_(m_pCImage);
  const HRESULT hr = m_pCImage->RunAllTaskBlock(VxRECT2ROI(cacheROI), vecWRGeneratePtrTaskInfos);
  if (hr < 0) return hr;
  setWRDirtyIndex = m_pCImage->GetWRDirtyIndex();
  return S_OK;
}

HRESULT CFaceBeautifyTasks::GetWRUpdatedAndDirtyInfo(TaskInfoList& vecWRGeneratePtrTaskInfos, RectMap& mapWRUpdated,
                                                     RectMap& mapWRDirty, tagVxRECT cacheROI, RectMap* pmapWRLeft) {
  // 1 is S_FALSE: there was nothing to generate, and the maps are left as they came in.
  if (vecWRGeneratePtrTaskInfos.empty()) return 1;
  // The places of the objects the cache was made with.
  RectMap before;
  // Must be read before the generation, which fills the same cache anew. A failure is let pass:
  // while there is no object data cache yet, before stays empty and no place counts as left.
  if (pmapWRLeft) m_fnGetObjectRects(before);
  FaceSet setWRDirtyIndex;
  HRESULT hr = m_fnRunObjectGeneration(vecWRGeneratePtrTaskInfos, cacheROI, setWRDirtyIndex);
  if (hr < 0) {
    LogFailure("[Assert] m_pCImage->RunAllTaskBlock( VxRECT2ROI(cacheROI), vecWRGeneratePtrTaskInfos ) , Error! "
               "hr=%x",
               hr);
    return hr;
  }
  if (hr == 1) return 1;
  hr = m_fnGetWRUpdatedInfo(setWRDirtyIndex, mapWRUpdated, mapWRDirty);
  if (hr < 0) {
    LogFailure("[Assert] m_fnGetWRUpdatedInfo(mapWRUpdated, mapWRDirty) , Error! hr=%x", hr);
    return hr;
  }
  if (pmapWRLeft)
    for (const auto& object : before) {
      // An object in mapWRUpdated was not made anew, so its place still holds. One made anew in
      // the same rectangle is covered by mapWRDirty. What remains has moved or gone: an object at
      // 100..200 that is now at 300..400 leaves 100..200 behind.
      if (mapWRUpdated.count(object.first)) continue;
      const auto now = mapWRDirty.find(object.first);
      const tagVxRECT& r = object.second;
      if (now != mapWRDirty.end() && now->second.left == r.left && now->second.top == r.top &&
          now->second.right == r.right && now->second.bottom == r.bottom)
        continue;
      (*pmapWRLeft)[object.first] = r;
    }
  return S_OK;
}

HRESULT CFaceBeautifyTasks::m_fnGetObjectRects(RectMap& rects) {
  _ChkPtrRtn_(m_pCImage);
  IDataCacheAccess* pManager = m_pCImage->GetFaceDataCaches();
  auto* pObjectDataCache =
      pManager ? dynamic_cast<CObjectCloneDataCache*>(pManager->GetCacheObject(FUNCTION_INTERNAL_GENERATE_OBJECT))
               : nullptr;
  _ChkPtrRtn_(pObjectDataCache);
  for (int i = 0; i < pObjectDataCache->GetObjectCount(); ++i) {
    ObjectCacheSetting setting;
    _ChkHrRtn_(pObjectDataCache->GetObjectSetting(i, setting));
    // The mode picks which of the two rectangles is the object's place. The key is the index in
    // the cache, and GetWRUpdatedAndDirtyInfo matches places from before and after the generation
    // by it.
    rects[i] = setting.nMode ? setting.rectMask : setting.rectShift;
  }
  return S_OK;
}

HRESULT CFaceBeautifyTasks::m_fnGetWRUpdatedInfo(const FaceSet& setWRDirtyIndex, RectMap& mapWRUpdated,
                                                 RectMap& mapWRDirty) {
  RectMap rects;
  _ChkHrRtn_(m_fnGetObjectRects(rects));
  // mapWRDirty gets the objects made anew; mapWRUpdated gets the ones outside that set, which are
  // those kept as they were.
  for (const auto& object : rects) (setWRDirtyIndex.count(object.first) ? mapWRDirty : mapWRUpdated)[object.first] = object.second;
  return S_OK;
}

// The result is an ordered code: 0 for no setting now or before, 1 for a setting in the cached
// list alone, 2 for the same setting in both, 3 for a new or changed one. DetermineWorkFace takes
// the maximum over the effects, so the order of the values matters.
int CFaceBeautifyTasks::m_fnCompareProcess(const TaskInfoList& current, const TaskInfoList& cached, int nMaskID,
                                           _FUNCTION_ID id) {
  auto single = [&](const TaskInfoList& tasks) -> SingleFaceSetting* {
    for (const auto& task : tasks) {
      if (!task || task->eFunctionID != id) continue;
      auto* pFaceSetting = dynamic_cast<FaceSetting*>(task.get());
      if (pFaceSetting) return pFaceSetting->GetSingleFaceSetting(nMaskID);
    }
    return nullptr;
  };
  SingleFaceSetting* pCurrent = single(current);
  SingleFaceSetting* pCached = single(cached);
  if (!pCurrent) return pCached ? 1 : 0;
  if (!pCached) return 3;
  return pCached->IsEqual(*pCurrent) ? 2 : 3;
}

HRESULT CFaceBeautifyTasks::DetermineWorkFace(const TaskInfoList& vecFBPtrTaskInfos, const RectMap& mapWorkROI,
                                              FaceSet& MaskID_Work_Collector, FaceSet& MaskID_Revert_Collector,
                                              FaceSet& MaskID_Effect_Collector) {
  _ChkPtrRtn_(m_pCImage);
  TaskInfoList cached;
  m_pCImage->GetFaceBeautifyCache().GetCacheTaskInfos(cached);
  for (const auto& face : mapWorkROI) {
    int d = 0;
    bool bRemoved = false;
    // An effect missing from this list is not compared, so a change in that effect alone would not
    // cause a new render on a cache hit.
    for (_FUNCTION_ID id : {FUNCTION_SET_EYEENLARGE, FUNCTION_SET_FACETHINNING, FUNCTION_SET_EYEBAGREMOVAL,
                            FUNCTION_GET_EYEBAGREMOVAL_INFO}) {
      const int r = m_fnCompareProcess(vecFBPtrTaskInfos, cached, face.first, id);
      d = std::max(d, r);
      // The maximum can hide a removal, so it is noted apart. With eye enlarging removed (1) and
      // thinning unchanged (2), d is 2, yet the cached pixels still show the enlarged eyes, and
      // the face has to be restored and rendered again.
      bRemoved = bRemoved || r == 1;
    }
    // Nothing is left to render on this face; restoring its area is enough.
    if (d == 1) {
      MaskID_Revert_Collector.insert(face.first);
    } else if (d >= 2) {
      // Faces with an unchanged setting are noted as well: they may still have to be rendered
      // again because of an object or a neighbour.
      MaskID_Effect_Collector.insert(face.first);
      if (d == 3 || bRemoved) {
        MaskID_Work_Collector.insert(face.first);
        MaskID_Revert_Collector.insert(face.first);
      }
    }
  }
  return S_OK;
}

HRESULT CFaceBeautifyTasks::CompareROI(FaceSet& MaskID_Work_Collector, FaceSet& MaskID_Revert_Collector,
                                       const FaceSet& MaskID_Effect_Collector) {
  const Interface call("HRESULT CFaceBeautifyTasks::CompareROI(std::set<int>&, std::set<int>&, std::set<int>&)");
  _ChkPtrRtn_(m_pCImage);
  const CFaceBeautifyROIInformation& info = m_pCImage->GetFaceBeautifyROIInformation();
  // Spreads through the neighbours in rounds. If face 1 is restored, with 2 next to it and 3 next
  // to 2, the first round adds 2 and the second adds 3. A face enters next once, because it is put
  // into Revert at the same moment, so the loop ends even when neighbours point at each other.
  FaceSet frontier = MaskID_Revert_Collector;
  while (!frontier.empty()) {
    FaceSet next;
    for (int nFace : frontier)
      for (int nNeighbour : info.GetNeighborFaces(nFace))
        if (MaskID_Effect_Collector.count(nNeighbour) && !MaskID_Revert_Collector.count(nNeighbour)) {
          MaskID_Work_Collector.insert(nNeighbour);
          MaskID_Revert_Collector.insert(nNeighbour);
          next.insert(nNeighbour);
        }
    frontier.swap(next);
  }
  call.End();
  return S_OK;
}

HRESULT CFaceBeautifyTasks::CompareToWRDirtyROI(FaceSet& MaskID_Work_Collector, FaceSet& MaskID_Revert_Collector,
                                                const FaceSet& MaskID_Effect_Collector, const RectMap& mapWRDirty) {
  const Interface call("HRESULT CFaceBeautifyTasks::CompareToWRDirtyROI(std::set<int>&, std::set<int>&, "
                       "std::set<int>&, std::map<int, tagVxRECT>&)");
  _ChkPtrRtn_(m_pCImage);
  CFaceBeautifyROIInformation& info = m_pCImage->GetFaceBeautifyROIInformation();
  // Tested against the warp area, which is also the area RevertProcess restores. Faces without a
  // current setting are not in Effect and so are not added here.
  for (const auto& object : mapWRDirty)
    for (int nFace : MaskID_Effect_Collector)
      if (facerect::Meets(info.GetWarpArea(nFace), object.second)) {
        MaskID_Work_Collector.insert(nFace);
        MaskID_Revert_Collector.insert(nFace);
      }
  call.End();
  return S_OK;
}

HRESULT CFaceBeautifyTasks::SetWRWorkROI(const FaceSet& MaskID_Revert_Collector, const RectMap& mapWRUpdated,
                                         const RectMap& mapWRDirty, std::map<int, std::vector<tagVxRECT>>& mapWRWork) {
  const Interface call("HRESULT CFaceBeautifyTasks::SetWRWorkROI(std::set<int>&, std::map<int, tagVxRECT>&, "
                       "std::map<int, tagVxRECT>&, std::map<int, std::vector<tagVxRECT>>&)");
  _ChkPtrRtn_(m_pCImage);
  CFaceBeautifyROIInformation& info = m_pCImage->GetFaceBeautifyROIInformation();
  // Objects made anew are drawn over their whole rectangle.
  for (const auto& object : mapWRDirty) mapWRWork[object.first].push_back(object.second);
  // Kept objects are drawn again just where a restored face area erased them. An object from x = 0
  // to 100 and an area from 60 to 200 give the piece from 60 to 100.
  for (const auto& object : mapWRUpdated)
    for (int nFace : MaskID_Revert_Collector) {
      const tagVxRECT area = info.GetWarpArea(nFace);
      if (facerect::Meets(area, object.second))
        mapWRWork[object.first].push_back(facerect::Intersect(area, object.second));
    }
  call.End();
  return S_OK;
}

HRESULT CFaceBeautifyTasks::RevertProcess(const FaceSet& MaskID_Revert_Collector) {
  const Interface call("HRESULT CFaceBeautifyTasks::RevertProcess(std::set<int>&)");
  _ChkPtrRtn_(m_pCImage);
  CFaceBeautifyROIInformation& info = m_pCImage->GetFaceBeautifyROIInformation();
  // The first failing area ends the loop, so the cache can then be partly restored.
  for (int nFace : MaskID_Revert_Collector) _ChkHrRtn_(m_fnRevertRect(info.GetWarpArea(nFace)));
  call.End();
  return S_OK;
}

// Restores a rectangle of the cache from the image's input, in whichever layout the image uses.
// The update calls clip it to the cache, so an area outside the cache is not an error.
HRESULT CFaceBeautifyTasks::m_fnRevertRect(const tagVxRECT& area) {
  _ChkPtrRtn_(m_pCImage);
  CFaceBeautifyCacheManager& cache = m_pCImage->GetFaceBeautifyCache();
  if (m_pCImage->IsChunk()) {
    const HRESULT hr = cache.UpdateCacheChunk(area, m_pCImage->GetBufferDataChunk());
    if (hr < 0) {
      LogFailure("[Assert] m_pCImage->m_FaceBeautifyCacheManager.UpdateCacheChunk(m_pCImage->m_"
                 "FaceBeautifyROIInformation.GetWarpArea(*it_begin),m_pCImage->m_BufferDataChunk) , Error! hr=%x",
                 hr);
      return hr;
    }
    return S_OK;
  }
  const HRESULT hr = cache.UpdateCache(area, m_pCImage->GetBufferData());
  if (hr < 0) {
    LogFailure("[Assert] m_pCImage->m_FaceBeautifyCacheManager.UpdateCache(m_pCImage->m_"
               "FaceBeautifyROIInformation.GetWarpArea(*it_begin),m_pCImage->m_BufferData) , Error! hr=%x",
               hr);
    return hr;
  }
  return S_OK;
}

HRESULT CFaceBeautifyTasks::RunAllWRTask(const std::map<int, std::vector<tagVxRECT>>& mapWRWork,
                                         TaskInfoList& vecWRApplyPtrTaskInfos) {
  const Interface call("HRESULT CFaceBeautifyTasks::RunAllWRTask(std::map<int, std::vector<tagVxRECT>>&, "
                       "TaskInfoList&)");
  _ChkPtrRtn_(m_pCImage);
  const tagVxRECT cacheROI = m_pCImage->GetFaceBeautifyCache().GetCacheRect();
  for (const auto& object : mapWRWork)
    for (const tagVxRECT& rect : object.second) {
      // m_fnRenderIntoCache refuses a rectangle that sticks out of the cache, so it is cut to the
      // cache first, and one that lies fully outside is skipped.
      if (!facerect::Meets(rect, cacheROI)) continue;
      const tagVxRECT IntersectRect = facerect::Intersect(rect, cacheROI);
      const HRESULT hr = m_fnRenderIntoCache(IntersectRect, vecWRApplyPtrTaskInfos);
      if (hr < 0) {
        LogFailure("[Assert] m_pCImage->RunAllTaskBlock( VxRECT2ROI(IntersectRect), vecWRApplyPtrTaskInfos ) , "
                   "Error! hr=%x",
                   hr);
        return hr;
      }
    }
  call.End();
  return S_OK;
}

// There is no clipping in this overload: roi must lie within the cache. The call above passes the
// cache rectangle itself.
HRESULT CFaceBeautifyTasks::RunAllWRTask(tagVxRECT roi, TaskInfoList& vecWRApplyPtrTaskInfos) {
  _ChkPtrRtn_(m_pCImage);
  const HRESULT hr = m_fnRenderIntoCache(roi, vecWRApplyPtrTaskInfos);
  if (hr < 0) {
    LogFailure("[Assert] m_pCImage->RunAllTaskBlock( VxRECT2ROI(roi), vecWRApplyPtrTaskInfos ) , Error! hr=%x", hr);
    return hr;
  }
  return S_OK;
}

HRESULT CFaceBeautifyTasks::EraseUselessElementInROIMap(RectMap& mapWorkROI, const FaceSet& MaskID_Work_Collector) {
  // Faces dropped here keep the pixels that are in the cache now. That includes a restored face
  // without effects, as it has nothing to render.
  for (auto it = mapWorkROI.begin(); it != mapWorkROI.end();)
    it = MaskID_Work_Collector.count(it->first) ? std::next(it) : mapWorkROI.erase(it);
  return S_OK;
}

// ---- the image's run path -------------------------------------------------------------------

namespace facerun {

HRESULT RunAllFaceBeautifyTask(CFaceRunHost& image, tagROI roiRegion) {
  // The run takes tasks out of the list it works on, so it is given the list of this RunCopy,
  // which lives until the call returns.
  CTaskManager::RunCopy copy(image.GetTaskManager());
  return RunAllFaceBeautifyTask(image, roiRegion, copy.Tasks());
}

HRESULT RunAllFaceBeautifyTask(CFaceRunHost& image, tagROI roiRegion, TaskInfoList& tasks) {
  // An eye bag info task in the list turns the whole run into an analysis, and the face tasks
  // beside it are not rendered into the cache.
  std::shared_ptr<CBaseTaskInfo> info;
  for (const auto& task : tasks)
    if (task && task->eFunctionID == FUNCTION_GET_EYEBAGREMOVAL_INFO) info = task;
  return info ? FaceBeautifyRunInfoTask(image, roiRegion, tasks) : FaceBeautifyRunAllTask(image, roiRegion, tasks);
}

HRESULT FaceBeautifyRunAllTask(CFaceRunHost& image, tagROI roiRegion, TaskInfoList& vecPtrTaskInfos) {
  static constexpr const char* kName = "HRESULT CImage::m_fnFaceBeautifyRunAllTask(tagROI, TaskInfoList&)";
  DebugMsg("INTERFACE: %s%s", kName, "() entry");
  FaceBeautifyStateHandler state(&image.FaceBeautifyRunFlag());
  CFaceBeautifyTasks faceBeautifyTasks;
  faceBeautifyTasks.Initialize(&image);
  TaskInfoList vecFBPtrTaskInfos;
  // From here on vecPtrTaskInfos holds the remaining tasks, among them the object tasks that
  // RunWRTaskProcessAndWorkROIAdjustment takes out later.
  _ChkHrRtn_(faceBeautifyTasks.SplitFaceTaskInfo(vecPtrTaskInfos, vecFBPtrTaskInfos));
  _ChkHrRtn_(faceBeautifyTasks.FilterFaceTaskInfo(vecFBPtrTaskInfos));
  // The edges are added in 64 bits, so that a far right or bottom edge does not overflow int.
  const tagVxRECT srcROI{roiRegion.nLeft, roiRegion.nTop, static_cast<int64_t>(roiRegion.nLeft) + roiRegion.nWidth,
                         static_cast<int64_t>(roiRegion.nTop) + roiRegion.nHeight};
  tagVxRECT cacheROI = image.GetFaceBeautifyROIInformation().GetCacheROI(srcROI, image.SourceWidth(), image.SourceHeight());
  std::map<int, tagVxRECT> mapWorkROI;
  _ChkHrRtnAs_(image.GetFaceBeautifyROIInformation().GetWorkerFaceROIMap(srcROI, mapWorkROI),
               "m_FaceBeautifyROIInformation.GetWorkerFaceROIMap(srcROI,mapWorkROI)");
  // A zero region skips the extension. Otherwise the extended rectangle replaces cacheROI before
  // the hit test below, because the cache is prepared with that same rectangle and has to be found
  // by it again.
  if (!facerect::IsZero(srcROI)) {
    tagVxRECT extendROI = cacheROI;
    _ChkHrRtnAs_(image.GetFaceBeautifyROIInformation().WorkerAreaExtensionProcess(
                     srcROI, image.SourceWidth(), image.SourceHeight(), mapWorkROI, vecFBPtrTaskInfos, extendROI),
                 "m_FaceBeautifyROIInformation.WorkerAreaExtensionProcess(srcROI,m_fnGetBufferWidth(), "
                 "m_fnGetBufferHeight(),mapWorkROI,vecFBPtrTaskInfos,extendROI)");
    cacheROI = extendROI;
  }
  // With no face in reach or no effect left the cache is released, and S_FALSE tells the caller
  // that no face pass ran.
  if (mapWorkROI.empty() || vecFBPtrTaskInfos.empty()) {
    DebugMsg("Face task list is empty!");
    ReleaseFaceBeautifyCacheProcess(image);
    return S_FALSE;
  }
  const bool bCacheHit = image.GetFaceBeautifyCache().IsCacheHit(cacheROI, image.IsChunk());
  DebugMsg(bCacheHit ? "Face Beautify Cache Hit!" : "Face Beautify Cache Miss!");
  // The reset drops the cached settings along with the pixels, so a miss starts with nothing to
  // compare against.
  if (!bCacheHit) {
    const HRESULT hr = FaceBeautifyResetCache(image, cacheROI);
    if (hr < 0) {
      DebugMsg("[Assert] m_fnFaceBeautifyResetCache(cacheROI) , Error! hr=%x", static_cast<unsigned>(hr));
      return hr;
    }
  }
  _ChkHrRtnAs_(faceBeautifyTasks.RunWRTaskProcessAndWorkROIAdjustment(mapWorkROI, vecPtrTaskInfos, vecFBPtrTaskInfos,
                                                                       cacheROI, bCacheHit),
               "faceBeautifyTasks.RunWRTaskProcessAndWorkROIAdjustment(mapWorkROI,vecPtrTaskInfos,vecFBPtrTaskInfos,"
               "cacheROI,bCacheHit)");
  // On a hit mapWorkROI has been cut down by the call above, so the flag tells whether a face is
  // rendered in this run. BrushPointDeform asks for it through IsTaskInfosChanged.
  _ChkHrRtnAs_(image.GetFaceBeautifyCache().UpdateCacheTaskInfosChanged(!mapWorkROI.empty()),
               "m_FaceBeautifyCacheManager.UpdateCacheTaskInfosChanged(bChanged)");
  // Must follow the adjustment step, which compares the new settings with the old ones stored
  // here. If they were stored earlier, the new list would be compared with itself and no change
  // would be found.
  _ChkHrRtnAs_(image.GetFaceBeautifyCache().UpdateCacheTaskInfos(vecFBPtrTaskInfos),
               "m_FaceBeautifyCacheManager.UpdateCacheTaskInfos(vecFBPtrTaskInfos)");
  faceBeautifyTasks.PushTasks(vecFBPtrTaskInfos);
  faceBeautifyTasks.PushFaces(mapWorkROI);
  // On a hit with nothing changed the map is empty, so no pass runs and the cached pixels stand.
  const HRESULT hr = faceBeautifyTasks.RunFBTasks(0);
  if (hr < 0) {
    DebugMsg("[Assert] faceBeautifyTasks.RunFBTasks() , Error! hr=%x", static_cast<unsigned>(hr));
    return hr;
  }
  DebugMsg("INTERFACE: %s%s", kName, "() end");
  return S_OK;
}

HRESULT FaceBeautifyRunInfoTask(CFaceRunHost& image, tagROI roiRegion, TaskInfoList& vecPtrTaskInfos) {
  DebugMsg("INTERFACE: %s%s", "HRESULT CImage::m_fnFaceBeautifyRunInfoTask(tagROI, TaskInfoList&)", "() entry");
  FaceBeautifyStateHandler state(&image.FaceBeautifyRunFlag());
  CFaceBeautifyTasks faceBeautifyTasks;
  faceBeautifyTasks.Initialize(&image);
  TaskInfoList vecFBPtrTaskInfos;
  _ChkHrRtn_(faceBeautifyTasks.SplitFaceTaskInfo( vecPtrTaskInfos, vecFBPtrTaskInfos ));
  _ChkHrRtn_(faceBeautifyTasks.FilterFaceTaskInfo( vecFBPtrTaskInfos ));
  const tagVxRECT srcROI{roiRegion.nLeft, roiRegion.nTop, static_cast<int64_t>(roiRegion.nLeft) + roiRegion.nWidth,
                         static_cast<int64_t>(roiRegion.nTop) + roiRegion.nHeight};
  std::map<int, tagVxRECT> mapWorkROI;
  _ChkHrRtnAs_(image.GetFaceBeautifyROIInformation().GetWorkerFaceROIMap(srcROI, mapWorkROI),
               "m_FaceBeautifyROIInformation.GetWorkerFaceROIMap(srcROI,mapWorkROI)");
  // Unlike the render run, this returns without releasing the cache when there is nothing to
  // analyse.
  if (mapWorkROI.empty() || vecFBPtrTaskInfos.empty()) {
    DebugMsg("Face task list is empty!");
    return S_FALSE;
  }
  // The cached pixels and settings stay as they are; the flag alone is switched off for the
  // analysis.
  image.GetFaceBeautifyCache().m_bUseCache = 0;
  faceBeautifyTasks.PushTasks(vecFBPtrTaskInfos);
  faceBeautifyTasks.PushFaces(mapWorkROI);
  const HRESULT hr = faceBeautifyTasks.RunFBTasks(1);
  if (hr < 0) {
    DebugMsg("[Assert] faceBeautifyTasks.RunFBTasks(TRUE) , Error! hr=%x", static_cast<unsigned>(hr));
    return hr;
  }
  return S_OK;
}

HRESULT FaceBeautifyResetCache(CFaceRunHost& image, const tagVxRECT& cacheROI) {
  // Released before the new cache is prepared, because PrepareCache and PrepareCacheChunk store
  // over the old pointers. The cached settings go as well, since they describe the old pixels.
  image.GetFaceBeautifyCache().ReleaseAllResource();
  const HRESULT hr = image.IsChunk() ? image.GetFaceBeautifyCache().PrepareCacheChunk(cacheROI, image.GetBufferDataChunk())
                              : image.GetFaceBeautifyCache().PrepareCache(cacheROI, image.GetBufferData());
  if (hr < 0) image.GetFaceBeautifyCache().ReleaseAllResource();
  return hr;
}

HRESULT ReleaseFaceBeautifyCacheProcess(CFaceRunHost& image) {
  // Changed when anything was cached: the strokes the cached warps moved go
  // back; with nothing cached there is nothing to undo.
  image.GetFaceBeautifyCache().UpdateCacheTaskInfosChanged(
      image.GetFaceBeautifyCache().CompareCacheTaskInfos(TaskInfoList()));
  image.GetFaceBeautifyCache().m_bUseCache = 0;
  // Comes last, as the comparison above needs the cached list that this call empties.
  image.GetFaceBeautifyCache().ReleaseAllResource();
  return S_OK;
}

namespace {

// A render's image as the stroke move reads it: through its step site, with
// the face run's state.
class SiteAsHost {
 public:
  // Both references are kept, so the site and the state must outlive the adapter. The member names
  // match those of CFaceRunHost, which lets the template below work with either.
  SiteAsHost(IRenderStepSite& site, FaceRunState& state) : m_site(site), m_state(state) {}
  int SourceWidth() const { return m_site.WorkingWidth(); }
  int SourceHeight() const { return m_site.WorkingHeight(); }
  IEffectProvider* GetFaceEffects() const { return m_site.Effects(); }
  IDataCacheAccess* GetFaceDataCaches() const { return m_site.Caches(); }
  CFaceBeautifyCacheManager& GetFaceBeautifyCache() const { return m_state.cache; }

 private:
  IRenderStepSite& m_site;
  FaceRunState& m_state;
};

template <class THost>
HRESULT BrushPointDeform(THost& image, CBrushInfoContainer* pBrushInfoContainer, const TaskInfoList& faceTasks,
                         const std::set<int>& maskIDs) {
  static constexpr const char* kName =
      "HRESULT CImage::m_fnFBBrushPointDeform(int, int, CBrushInfoContainer*, TaskInfoList&, std::set<int>&)";
  DebugMsg("INTERFACE: %s%s", kName, "() entry");
  _ChkPtrRtn_(pBrushInfoContainer);
  // There is nothing to move the strokes by; they keep their current points.
  if (faceTasks.empty() || maskIDs.empty()) return S_FALSE;
  const int nWidth = image.SourceWidth(), nHeight = image.SourceHeight();
  CEyeEnlargeSetting* pEyeEnlargeSetting = nullptr;
  CFaceThinningSetting* pFaceThinningSetting = nullptr;
  CEyeEnlarge* pEyeEnlarge = nullptr;
  CFaceThinning* pFaceThinning = nullptr;
  for (const auto& task : faceTasks) {
    if (!task) continue;
    // The first task of a kind is the one used. The effect object is fetched because its
    // UpdateFeaturePoints moves the points; the static_cast relies on the provider returning a
    // CEyeEnlarge for this identifier.
    if (task->eFunctionID == FUNCTION_SET_EYEENLARGE && !pEyeEnlargeSetting) {
      pEyeEnlargeSetting = dynamic_cast<CEyeEnlargeSetting*>(task.get());
      _ChkPtrRtn_(pEyeEnlargeSetting);
      _ChkPtrRtn_(image.GetFaceEffects());
      pEyeEnlarge = static_cast<CEyeEnlarge*>(image.GetFaceEffects()->GetEffectByID(task->eFunctionID, task->eEffectVersion));
      _ChkPtrRtn_(pEyeEnlarge);
    } else if (task->eFunctionID == FUNCTION_SET_FACETHINNING && !pFaceThinningSetting) {
      pFaceThinningSetting = dynamic_cast<CFaceThinningSetting*>(task.get());
      _ChkPtrRtn_(pFaceThinningSetting);
      _ChkPtrRtn_(image.GetFaceEffects());
      pFaceThinning =
          static_cast<CFaceThinning*>(image.GetFaceEffects()->GetEffectByID(task->eFunctionID, task->eEffectVersion));
      _ChkPtrRtn_(pFaceThinning);
    }
  }
  // The strokes as drawn; every face then moves the points the way its warps
  // moved the picture, in face order.
  const bool bChanged = image.GetFaceBeautifyCache().IsTaskInfosChanged();
  std::vector<BrushInfo*> brushes;
  for (auto& entry : pBrushInfoContainer->m_mapBrushInfo) {
    BrushInfo& brush = entry.second;
    // Changed face settings make the earlier results invalid, so the strokes are redone from their
    // first point.
    if (bChanged) {
      brush.bDeform = true;
      brush.nStartIndex = 0;
    }
    if (!brush.bDeform) continue;
    // vecSrcPoint keeps the points as drawn, vecPoint the moved ones. nStartIndex saves work on a
    // stroke that has grown: with 10 source points and a start of 8, points 8 and 9 are copied and
    // moved, while 0 to 7 keep their earlier positions.
    brush.vecPoint.resize(brush.vecSrcPoint.size());
    for (size_t i = static_cast<size_t>(std::max(brush.nStartIndex, 0)); i < brush.vecSrcPoint.size(); ++i)
      brush.vecPoint[i] = brush.vecSrcPoint[i];
    brushes.push_back(&brush);
  }
  // Faces build on one another: a point moved by one face is the input of the next, so the
  // ascending order of the set is part of the result.
  for (int nMaskID : maskIDs) {
    CSingleFaceEyeEnlargeSetting* pEye =
        pEyeEnlargeSetting ? pEyeEnlargeSetting->GetSingleFaceSetting(nMaskID) : nullptr;
    CSingleFaceThinningSetting* pThin =
        pFaceThinningSetting ? pFaceThinningSetting->GetSingleFaceSetting(nMaskID) : nullptr;
    if (!pEye && !pThin) continue;
    SingleFaceThinningTaskData thinData;
    // Set when thinData has to be freed here. With a cache entry the arrays belong to the entry,
    // and freeing them would leave it with dangling pointers.
    bool bOwnThinData = false;
    if (pThin) {
      if (!pThin->pFaceFPts) {
        DebugMsg("[Assert][_ChkPtrRtn_] pFaceThinningSetting->mapEffectSetting[*itMaskID_begin].pFaceFPts is "
                 "nullptr!");
        return E_POINTER;
      }
      const FeaturePoints& fp = *pThin->pFaceFPts;
      signed char bEntryChanged = 0;
      auto* pEntry = image.GetFaceDataCaches() ? dynamic_cast<FaceThinningTaskCache*>(image.GetFaceDataCaches()->GetCacheData(
                                               FUNCTION_SET_FACETHINNING, nMaskID, tagVxRECT{}, nullptr, bEntryChanged))
                                         : nullptr;
      // The mask's frame comes from the filter step: both build the record
      // the face-thinning processor keeps.
      auto build = [&]() {
        pFaceThinning->GenerateLiquifyFilter(fp.lEye, fp.rEye, fp.faceOutline, fp.mouth, thinData);
        pFaceThinning->GenerateFaceMask(fp.faceOutline, fp.mouth, thinData, nWidth, nHeight);
      };
      // A changed entry drops its old arrays, is built again and receives the new ones. An
      // unchanged entry lends its arrays. With no entry the data is built for this face alone and
      // freed at the end of the round.
      if (pEntry && bEntryChanged) {
        FreeCacheArrays(*pEntry);
        build();
        ToCache(thinData, *pEntry);
        image.GetFaceDataCaches()->SetCacheChanged(FUNCTION_SET_FACETHINNING, false);
      } else if (pEntry) {
        FromCache(*pEntry, thinData);
      } else {
        build();
        bOwnThinData = true;
      }
    }
    for (BrushInfo* pBrush : brushes)
      for (size_t i = static_cast<size_t>(std::max(pBrush->nStartIndex, 0)); i < pBrush->vecPoint.size(); ++i) {
        BrushPointFSetting& stamp = pBrush->vecPoint[i];
        // Eye enlarging moves the point first, and thinning continues from the result. Both steps
        // work in double; rounding to float happens once per face, when the stamp is written back.
        PointD pt(stamp.fPosX, stamp.fPosY);
        if (pEye && !pEye->pFaceFPts) {
          DebugMsg("[Assert][_ChkPtrRtn_] SingleEESetting.pFaceFPts is nullptr!");
          // This return does not reach the release at the end of the round, so the built arrays
          // have to be freed here.
          if (bOwnThinData) CSetFaceThinning::FreeFace(thinData);
          return E_POINTER;
        }
        if (pEye)
          pEyeEnlarge->UpdateFeaturePoints(pEye->nAmount, pEye->pFaceFPts->lEye, pEye->pFaceFPts->rEye, nWidth,
                                           nHeight, pt);
        if (pThin) pFaceThinning->UpdateFeaturePoints(pThin, &thinData, pt);
        stamp.fPosX = static_cast<float>(pt.x);
        stamp.fPosY = static_cast<float>(pt.y);
      }
    if (bOwnThinData) CSetFaceThinning::FreeFace(thinData);
  }
  // A later call without a new start index redoes a stroke from its first point. That does not
  // move points twice, because vecPoint is filled from vecSrcPoint again first.
  for (BrushInfo* pBrush : brushes) pBrush->nStartIndex = 0;
  DebugMsg("INTERFACE: %s%s", kName, "() end");
  return S_OK;
}

}  // namespace

HRESULT FBBrushPointDeform(CFaceRunHost& image, CBrushInfoContainer* pBrushInfoContainer, const TaskInfoList& faceTasks,
                           const std::set<int>& maskIDs) {
  return BrushPointDeform(image, pBrushInfoContainer, faceTasks, maskIDs);
}

// For a render that has a step site instead of a CFaceRunHost; the adapter lives just for this
// call.
HRESULT FBBrushPointDeform(IRenderStepSite& site, FaceRunState& state, CBrushInfoContainer* pBrushInfoContainer,
                           const TaskInfoList& faceTasks, const std::set<int>& maskIDs) {
  SiteAsHost host(site, state);
  return BrushPointDeform(host, pBrushInfoContainer, faceTasks, maskIDs);
}

}  // namespace facerun
