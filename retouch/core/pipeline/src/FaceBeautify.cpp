/*
 * Runs an image's face tasks: it stores the feature points of each face, works out the rectangle
 * its warps can touch, and renders face after face into one cached block of pixels. A run takes
 * the face tasks out of the task list, drops those without effect, cuts the requested region into
 * one work rectangle per face and widens it to the pixels the warps may refer to. If the cache
 * does not cover exactly that widened rectangle it is refilled, and RunFBTasks then points an
 * output task into it for each face. Feature points have to be added first, because
 * m_fnAddFeaturePoints also builds the face regions a run starts from. Rectangles exclude their
 * right and bottom edges, and a region of four zeros stands for the whole image.
 */
#include "retouch/pipeline/FaceBeautify.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "retouch/tasks/EffectOrder.h"
#include "retouch/tasks/OutputBufferSetting.h"

#include "retouch/Effect/face/FaceSetting.h"
#include "retouch/Effect/face/v7/EyeEnlarge.h"
#include "retouch/Effect/face/v7/FaceThinning.h"
#include "retouch/pipeline/Image.h"
#include "retouch/common/RetouchAssert.h"

namespace {

// Every point of a face record, in declaration order.
template <class F>
void ForEachPoint(FeaturePoints& p, F f) {
  // A point missing from these lists would keep its old coordinates when m_fnScaleFeaturePoints
  // divides the record, so a point added to the record has to be added here too.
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

// The mark for "no region given". Only four zeros count: an empty rectangle elsewhere, such as {5,
// 5, 5, 5}, is taken as a real region.
bool IsZero(const tagVxRECT& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

// The comparisons are strict, so rectangles that merely share an edge do not meet: {0, 0, 10, 10}
// and {10, 0, 20, 10} give false.
bool Meets(const tagVxRECT& a, const tagVxRECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Holds only for rectangles that meet, which the callers test first. For {0, 0, 10, 10} and {20,
// 0, 30, 10} it would give left 20 and right 10.
tagVxRECT Intersect(const tagVxRECT& a, const tagVxRECT& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// Left and right into 0..w, top and bottom into 0..h.
tagVxRECT Clamp(tagVxRECT r, int w, int h) {
  // A rectangle wholly outside collapses to an empty one at the border: with w = 100, left 120 and
  // right 150 both become 100. std::clamp needs its low bound not above its high one, so w and h
  // must not be negative.
  r.left = std::clamp<int64_t>(r.left, 0, w);
  r.right = std::clamp<int64_t>(r.right, 0, w);
  r.top = std::clamp<int64_t>(r.top, 0, h);
  r.bottom = std::clamp<int64_t>(r.bottom, 0, h);
  return r;
}

}  // namespace

// Adding the same mask ID again replaces its points, while the set still lists the face once.
HRESULT CFeaturePointsAdjuster::SetFeaturePoints(int nMaskID, const FeaturePoints* pFPts) {
  _ChkPtrRtn_(pFPts);
  m_mapSrcFPts[nMaskID] = *pFPts;
  m_setFaceID.insert(nMaskID);
  return S_OK;
}

HRESULT CImage::m_fnScaleFeaturePoints(FeaturePoints* pFeaturePoints, double dDivisor) {
  _ChkPtrRtn_(pFeaturePoints);
  // Refused before the loop, so a zero divisor leaves the record as it was.
  if (dDivisor == 0.0) return E_INVALIDARG;
  ForEachPoint(*pFeaturePoints, [dDivisor](PointD& q) {
    q.x /= dDivisor;
    q.y /= dDivisor;
  });
  return S_OK;
}

HRESULT CImage::GetWorkFeaturePoints(FeaturePoints& points, int nMaskID) {
  // The points are copied out before the division by m_fRatio, so the working map keeps its own
  // scale. An ID the map lacks gains an entry through this lookup.
  points = m_FeaturePointsAdjuster.GetWorkFPtsMapRef()[nMaskID];
  m_fnScaleFeaturePoints(&points, m_fRatio);
  return S_OK;
}

// Stores each incoming face under its own mask ID, divided by m_fScale, and then rebuilds the face
// regions. A null array adds no face but still rebuilds them; an error part way leaves the faces
// before it stored.
HRESULT CImage::m_fnAddFeaturePoints(FeaturePointsInfo* pFeaturePointsInfo) {
  _ChkPtrRtn_(pFeaturePointsInfo);
  for (int i = 0; pFeaturePointsInfo->pFeaturePointsArray && i < pFeaturePointsInfo->nArraySize; ++i) {
    // Scaling works on a copy, so the caller's array is not changed.
    FeaturePoints scaledFPts = pFeaturePointsInfo->pFeaturePointsArray[i];
    _ChkHrRtn_(m_fnScaleFeaturePoints(&scaledFPts, m_fScale));
    _ChkHrRtn_(m_FeaturePointsAdjuster.SetFeaturePoints(pFeaturePointsInfo->pFeaturePointsArray[i].nMaskID,
                                                        &scaledFPts));
  }
  // The whole stored map goes in, not just the new faces, because a new face can become the
  // neighbour of one added earlier.
  const HRESULT hr = m_FaceBeautifyROIInformation.SetFaceROIInfo(m_FeaturePointsAdjuster.GetSrcFPtsMapRef(),
                                                                 SourceWidth(), SourceHeight());
  if (hr < 0) {
    DebugMsg("[Assert] m_FaceBeautifyROIInformation.SetFaceROIInfo(m_FeaturePointsAdjuster.GetSrcFPtsMapRef(),nSrcW, "
             "nSrcH) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  return S_OK;
}

// Sets the state of this function to 0 for each known face; the key is the pair of function
// identifier and mask ID.
HRESULT CImage::m_fnResetAllFaceUpdateState(_FUNCTION_ID id) {
  auto& states = m_FeaturePointsAdjuster.GetUpdateStates();
  for (int nMaskID : m_FeaturePointsAdjuster.GetFaceSet()) states[{static_cast<int>(id), nMaskID}] = 0;
  return S_OK;
}

HRESULT CImage::m_fnUpdateFaceInfo(TaskInfoList& tasks) {
  auto& work = m_FeaturePointsAdjuster.GetWorkFPtsMapRef();
  // Starting again from the source points keeps whatever an earlier call did to the working map
  // from adding up over repeated calls.
  work = m_FeaturePointsAdjuster.GetSrcFPtsMapRef();
  for (const auto& task : tasks) {
    if (!IsFaceTask(task)) continue;
    // A task counted as a face task by its identifier must also be a FaceSetting; one that is not
    // ends the update here, with the tasks before it already applied.
    auto* pFaceSetting = dynamic_cast<FaceSetting*>(task.get());
    _ChkPtrRtn_(pFaceSetting);
    _ChkHrRtn_(pFaceSetting->UpdateFaceInfo(m_FeaturePointsAdjuster.GetWorkFPtsMapRef()));
    m_fnResetAllFaceUpdateState(task->eFunctionID);
  }
  return S_OK;
}

// ---- face regions ----------------------------------------------------------------

namespace {

// The smallest rectangle around both. Empty input is not ignored: joining {10, 10, 20, 20} with
// {0, 0, 0, 0} gives {0, 0, 20, 20}.
tagVxRECT Union(const tagVxRECT& a, const tagVxRECT& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

bool SameRect(const tagVxRECT& a, const tagVxRECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Only the first task with the identifier is looked at. If it is not a TSetting the result is
// null, even when a later one would fit.
template <class TSetting>
TSetting* FirstTaskOf(const TaskInfoList& tasks, _FUNCTION_ID id) {
  for (const auto& task : tasks)
    if (task && task->eFunctionID == id) return dynamic_cast<TSetting*>(task.get());
  return nullptr;
}

// GetNeighborFaces returns a reference, so the empty answer needs an object that outlives the
// call.
const std::vector<int> kNoNeighbours;

}  // namespace

// Rebuilds both maps from the given faces. Clearing them first removes faces that are no longer in
// the list and stops neighbours from being entered twice.
HRESULT CFaceBeautifyROIInformation::SetFaceROIInfo(const std::map<int, FeaturePoints>& faces, int nWidth,
                                                    int nHeight) {
  m_mapNeighborFaces.clear();
  m_mapWarpArea.clear();
  for (const auto& face : faces) {
    const FeaturePoints& p = face.second;
    const tagVxRECT thinning = CFaceThinning::CalWarpArea(p.lEye, p.rEye, p.mouth, p.faceOutline);
    const tagVxRECT eyes = CEyeEnlarge::CalWarpArea(p.lEye, p.rEye);
    // The area covers the reach of both warps, whichever of the two tasks is in use, so it need
    // not be computed again when the task list changes.
    m_mapWarpArea[face.first] = Clamp(Union(thinning, eyes), nWidth, nHeight);
  }
  // Both orders of a pair are visited, so the relation is mutual: areas {10, 10, 60, 60} and {50,
  // 10, 100, 60} overlap from x = 50 to 60, and each face lists the other.
  for (const auto& i : m_mapWarpArea)
    for (const auto& j : m_mapWarpArea)
      if (i.first != j.first && Meets(i.second, j.second)) m_mapNeighborFaces[i.first].push_back(j.first);
  return S_OK;
}

const std::vector<int>& CFaceBeautifyROIInformation::GetNeighborFaces(int nMaskID) const {
  auto it = m_mapNeighborFaces.find(nMaskID);
  return it == m_mapNeighborFaces.end() ? kNoNeighbours : it->second;
}

tagVxRECT CFaceBeautifyROIInformation::GetCacheROI(const tagVxRECT& srcROI, int nWidth, int nHeight) const {
  return IsZero(srcROI) ? tagVxRECT{0, 0, nWidth, nHeight} : srcROI;
}

// Gives every known face an entry, so the map stays empty only when there are no faces. For a face
// area {100, 100, 300, 300}, the region {200, 0, 400, 200} gives {200, 100, 300, 200}, while {400,
// 0, 500, 100} misses the area and is entered whole. Entries already in the map are not cleared.
HRESULT CFaceBeautifyROIInformation::GetWorkerFaceROIMap(const tagVxRECT& srcROI,
                                                         std::map<int, tagVxRECT>& mapWorkROI) const {
  for (const auto& face : m_mapWarpArea) {
    if (IsZero(srcROI))
      mapWorkROI[face.first] = face.second;
    else if (Meets(face.second, srcROI))
      mapWorkROI[face.first] = Intersect(face.second, srcROI);
    else
      mapWorkROI[face.first] = srcROI;
  }
  return S_OK;
}

// Carries one point through the warps of all the faces and returns where it ends up. Faces go from
// the highest mask ID down, thinning before eye enlargement within a face, and each result is the
// input of the next step, so the order affects the answer. On an error rx and ry are left alone.
HRESULT CFaceBeautifyROIInformation::m_fnFBCalculateRefWarpPoint(double x, double y,
                                                                 const std::map<int, tagVxRECT>& mapWorkROI,
                                                                 CEyeEnlargeSetting* pEESetting,
                                                                 CFaceThinningSetting* pFTSetting, double& rx,
                                                                 double& ry, int nWidth, int nHeight) const {
  constexpr int nAmount = 100;  // the reach of any strength
  PointD Pt_in(x, y), Pt_out(x, y);
  for (auto it_rbegin = mapWorkROI.rbegin(); it_rbegin != mapWorkROI.rend(); ++it_rbegin) {
    // A null setting means the task list has no such task. A face the setting has no entry for is
    // passed over, but an entry without feature points is an error.
    if (pFTSetting) {
      auto entry = pFTSetting->mapEffectSetting.find(it_rbegin->first);
      if (entry != pFTSetting->mapEffectSetting.end()) {
        const FeaturePoints* pFaceFPts = entry->second.pFaceFPts;
        if (!pFaceFPts) {
          DebugMsg("[Assert][_ChkPtrRtn_] pFTSetting->mapEffectSetting[it_rbegin->first].pFaceFPts is nullptr!");
          return E_POINTER;
        }
        const HRESULT hr = CFaceThinning::Query_FaceThinningPoint(nWidth, nHeight, pFaceFPts->lEye, pFaceFPts->rEye,
                                                                  pFaceFPts->mouth, pFaceFPts->faceOutline, nAmount,
                                                                  Pt_in, Pt_out);
        if (hr < 0) {
          DebugMsg("[Assert] CFaceThinning::Query_FaceThinningPoint(nW, nH, "
                   "pFTSetting->mapEffectSetting[it_rbegin->first].pFaceFPts->lEye, "
                   "pFTSetting->mapEffectSetting[it_rbegin->first].pFaceFPts->rEye, "
                   "pFTSetting->mapEffectSetting[it_rbegin->first].pFaceFPts->mouth, "
                   "pFTSetting->mapEffectSetting[it_rbegin->first].pFaceFPts->faceOutline, nAmount, Pt_in, Pt_out ) "
                   ", Error! hr=%x",
                   static_cast<unsigned>(hr));
          return hr;
        }
        Pt_in = Pt_out;
      }
    }
    if (pEESetting) {
      auto entry = pEESetting->mapEffectSetting.find(it_rbegin->first);
      if (entry != pEESetting->mapEffectSetting.end()) {
        const FeaturePoints* pFaceFPts = entry->second.pFaceFPts;
        if (!pFaceFPts) {
          DebugMsg("[Assert][_ChkPtrRtn_] pEESetting->mapEffectSetting[it_rbegin->first].pFaceFPts is nullptr!");
          return E_POINTER;
        }
        Pt_out = Pt_in;
        const HRESULT hr =
            CEyeEnlarge::Query_EyeEnlargePoint(nWidth, nHeight, pFaceFPts->lEye, pFaceFPts->rEye, nAmount, Pt_in, Pt_out);
        if (hr < 0) {
          DebugMsg("[Assert] CEyeEnlarge::Query_EyeEnlargePoint(nW, nH, "
                   "pEESetting->mapEffectSetting[it_rbegin->first].pFaceFPts->lEye, "
                   "pEESetting->mapEffectSetting[it_rbegin->first].pFaceFPts->rEye, nAmount, Pt_in, Pt_out) , "
                   "Error! hr=%x",
                   static_cast<unsigned>(hr));
          return hr;
        }
        Pt_in = Pt_out;
      }
    }
  }
  // With no setting that applies, this is the point that came in.
  rx = Pt_in.x;
  ry = Pt_in.y;
  return S_OK;
}

// Finds how far the warps reach beyond a region by sending the points of its border through
// m_fnFBCalculateRefWarpPoint and taking the box around the results. Points inside the region are
// not sampled.
HRESULT CFaceBeautifyROIInformation::m_fnExtendROIByWarpingAreaCalculation(
    const tagVxRECT& srcROI, int nSrcWidth, int nSrcHeight, tagVxRECT& expendROI,
    const std::map<int, tagVxRECT>& mapWorkROIList, const TaskInfoList& vecFBPtrTaskInfos) const {
  static constexpr const char* kName =
      "HRESULT CFaceBeautifyROIInformation::m_fnExtendROIByWarpingAreaCalculation(tagVxRECT, int, int, tagVxRECT&, "
      "std::map<int, tagVxRECT>&, TaskInfoList&)";
  DebugMsg("INTERFACE: %s%s", kName, "() entry");
  // The positive 1 passes the callers' hr < 0 tests, and expendROI keeps the value it came with.
  // In m_fnFaceBeautifyRunAllTask that is the requested region.
  if (mapWorkROIList.empty() || vecFBPtrTaskInfos.empty()) return 1;
  auto* pEESetting = FirstTaskOf<CEyeEnlargeSetting>(vecFBPtrTaskInfos, FUNCTION_SET_EYEENLARGE);
  auto* pFTSetting = FirstTaskOf<CFaceThinningSetting>(vecFBPtrTaskInfos, FUNCTION_SET_FACETHINNING);
  // The bounds start at the region itself, so warps that pull points inwards cannot shrink the
  // result.
  double minX = static_cast<double>(srcROI.left), maxX = static_cast<double>(srcROI.right);
  double minY = static_cast<double>(srcROI.top), maxY = static_cast<double>(srcROI.bottom);
  auto widen = [&](double x, double y) -> HRESULT {
    double rx = x, ry = y;
    const HRESULT hr =
        m_fnFBCalculateRefWarpPoint(x, y, mapWorkROIList, pEESetting, pFTSetting, rx, ry, nSrcWidth, nSrcHeight);
    if (hr < 0) {
      DebugMsg("[Assert] m_fnFBCalculateRefWarpPoint(x,y,mapWorkROIList,pEESetting,pFTSetting,rx,ry,nSrcWidth,"
               "nSrcHeight) , Error! hr=%x",
               static_cast<unsigned>(hr));
      return hr;
    }
    minX = std::min(minX, rx);
    maxX = std::max(maxX, rx);
    minY = std::min(minY, ry);
    maxY = std::max(maxY, ry);
    return S_OK;
  };
  const double left = static_cast<double>(srcROI.left), right = static_cast<double>(srcROI.right);
  const double top = static_cast<double>(srcROI.top), bottom = static_cast<double>(srcROI.bottom);
  // Walks the border in steps of one pixel, so the cost grows with the perimeter: a region of 100
  // by 50 takes 2 x 100 + 2 x 50 = 300 points, each going through every face.
  for (double y : {top, bottom})
    for (double x = left; x < right; x += 1.0) _ChkHrRtn_(widen(x, y));
  for (double x : {left, right})
    for (double y = top; y < bottom; y += 1.0) _ChkHrRtn_(widen(x, y));
  // Toward zero into 32 bits (held in range first: a wider value has no
  // integer form).
  auto toInt = [](double v) {
    return static_cast<int64_t>(static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0)));
  };
  // Five pixels of margin are added on each side before the cut to the image. A minX of 92.7 gives
  // 87.7 and so 87; a minX of 3.2 gives -1.8, then -1, and is clamped to 0.
  expendROI = Clamp({toInt(minX - 5), toInt(minY - 5), toInt(maxX + 5), toInt(maxY + 5)}, nSrcWidth, nSrcHeight);
  DebugMsg("INTERFACE: %s%s", kName, "() end");
  return S_OK;
}

// Grows each face's work rectangle over the area it shares with its neighbours. With areas {0, 0,
// 100, 100} and {80, 0, 180, 100} and an expendROI of {0, 0, 90, 100}, the shared part {80, 0,
// 100, 100} is cut to {80, 0, 90, 100} and joined to both faces' rectangles. Only the fixed warp
// areas are read, so the order of the faces does not matter.
HRESULT CFaceBeautifyROIInformation::m_fnExtendWorkerFaceROIMapByNeighborRef(
    const tagVxRECT& expendROI, std::map<int, tagVxRECT>& mapWorkROI) const {
  for (auto& face : mapWorkROI) {
    const auto area = m_mapWarpArea.find(face.first);
    if (area == m_mapWarpArea.end()) continue;
    for (int nNeighbour : GetNeighborFaces(face.first)) {
      if (!mapWorkROI.count(nNeighbour)) continue;
      const auto other = m_mapWarpArea.find(nNeighbour);
      if (other == m_mapWarpArea.end()) continue;
      tagVxRECT overlap = Meets(other->second, area->second) ? Intersect(other->second, area->second) : tagVxRECT{};
      // An overlap outside expendROI is not cut and is joined at its full size.
      if (Meets(overlap, expendROI)) overlap = Intersect(overlap, expendROI);
      face.second = Union(face.second, overlap);
    }
  }
  return S_OK;
}

// The rectangle is input as well as output: it only grows, so the caller has to seed it with the
// region to start from.
HRESULT CFaceBeautifyROIInformation::m_fnUnionRectWithWorkerFaceROIMap(
    tagVxRECT& rect, const std::map<int, tagVxRECT>& mapWorkROI) const {
  for (const auto& face : mapWorkROI) rect = Union(rect, face.second);
  return S_OK;
}

// Widens the region in up to two passes. The first measures the reach from srcROI; with several
// faces the work rectangles may then grow past srcROI, and the second pass measures again from the
// box around them, so that expendROI also takes in the grown rectangles as far as the image goes.
HRESULT CFaceBeautifyROIInformation::WorkerAreaExtensionProcess(const tagVxRECT& srcROI, int nSrcWidth,
                                                                int nSrcHeight, std::map<int, tagVxRECT>& mapWorkROI,
                                                                const TaskInfoList& vecFBPtrTaskInfos,
                                                                tagVxRECT& expendROI) const {
  HRESULT hr = m_fnExtendROIByWarpingAreaCalculation(srcROI, nSrcWidth, nSrcHeight, expendROI, mapWorkROI,
                                                     vecFBPtrTaskInfos);
  if (hr < 0) {
    DebugMsg("[Assert] m_fnExtendROIByWarpingAreaCalculation(srcROI, nSrcWidth, nSrcHeight, expendROI, mapWorkROI, "
             "vecFBPtrTaskInfos) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  if (mapWorkROI.size() > 1) {
    m_fnExtendWorkerFaceROIMapByNeighborRef(expendROI, mapWorkROI);
    tagVxRECT unionROI = srcROI;
    m_fnUnionRectWithWorkerFaceROIMap(unionROI, mapWorkROI);
    // With no growth a second walk along the border would only repeat the first result.
    if (!SameRect(unionROI, srcROI)) {
      hr = m_fnExtendROIByWarpingAreaCalculation(unionROI, nSrcWidth, nSrcHeight, expendROI, mapWorkROI,
                                                 vecFBPtrTaskInfos);
      if (hr < 0) {
        DebugMsg("[Assert] m_fnExtendROIByWarpingAreaCalculation(unionROI, nSrcWidth, nSrcHeight, expendROI, "
                 "mapWorkROI, vecFBPtrTaskInfos) , Error! hr=%x",
                 static_cast<unsigned>(hr));
        return hr;
      }
    }
  }
  return S_OK;
}

// ---- the face-beautify cache -----------------------------------------------------------

bool CFaceBeautifyCacheManager::IsCacheHit(const tagVxRECT& rect, bool bChunk) const {
  // A hit needs exactly the same rectangle and the same chunk mode; a cache of {0, 0, 100, 100}
  // does not serve {10, 10, 50, 50}. Tasks are not compared, and the faces are rendered again
  // after a hit as well.
  return !m_vecCache.empty() && m_bChunk == bChunk && m_rect.left == rect.left && m_rect.top == rect.top &&
         m_rect.right == rect.right && m_rect.bottom == rect.bottom;
}

namespace {

// Every format not named here counts as 4 bytes. Row lengths, strides and offsets in the cache all
// come from this value, so a format of another size needs its own case.
int BytesPerPixel(PIXEL_FORMAT e) { return e == PIXEL_ARGB64 ? 8 : e == PIXEL_RGB48 ? 6 : e == PIXEL_RGB24 ? 3 : 4; }

// Copies a rectangle into rows without padding. rowOf returns the start of a source row, which
// lets one contiguous buffer and a table of row pointers share this code. An empty rectangle, or
// one reaching outside the source, is refused before the output is touched.
template <class RowOf>
HRESULT CopyRect(const tagVxRECT& rect, int nWidth, int nHeight, PIXEL_FORMAT format, RowOf rowOf,
                 std::vector<BYTE>& out) {
  if (rect.left < 0 || rect.top < 0 || rect.right > nWidth || rect.bottom > nHeight || rect.right <= rect.left ||
      rect.bottom <= rect.top)
    return E_INVALIDARG;
  const size_t bpp = static_cast<size_t>(BytesPerPixel(format));
  const size_t row = static_cast<size_t>(rect.right - rect.left) * bpp;
  // Turns a failed allocation into a result code, so the exception does not pass through the
  // callers, which work with HRESULT.
  try {
    out.resize(row * static_cast<size_t>(rect.bottom - rect.top));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Rows are counted from rect.top in the output: for a rectangle 10 pixels wide in PIXEL_RGB24,
  // starting at y = 40, source row 42 lands at byte 2 x 30 = 60.
  for (int64_t y = rect.top; y < rect.bottom; ++y)
    std::memcpy(out.data() + static_cast<size_t>(y - rect.top) * row, rowOf(static_cast<int>(y)) + rect.left * bpp,
                row);
  return S_OK;
}

}  // namespace

HRESULT CFaceBeautifyCacheManager::PrepareCache(const tagVxRECT& rect, const tagBufferData& source) {
  _ChkPtrRtn_(source.pBuffer);
  const HRESULT hr = CopyRect(rect, source.nWidth, source.nHeight, source.ePixelFormat,
                              [&](int y) { return source.pBuffer + static_cast<size_t>(y) * source.nStride; },
                              m_vecCache);
  if (hr < 0) return hr;
  // Recorded only after the copy has succeeded, so that the rectangle and format keep describing
  // the bytes in m_vecCache.
  m_rect = rect;
  m_bChunk = false;
  m_eFormat = source.ePixelFormat;
  m_eColorSpace = source.eColorSpace;
  m_nColorDepth = source.nColorDepth;
  m_nChannelBoundary = source.nChannelBoundary;
  return S_OK;
}

// The counterpart for sources held as a table of row pointers, where no stride is needed. Setting
// m_bChunk makes IsCacheHit refuse this cache once the image is no longer in chunk mode.
HRESULT CFaceBeautifyCacheManager::PrepareCacheChunk(const tagVxRECT& rect, const tagBufferDataChunk& source) {
  _ChkPtrRtn_(source.ppBuffer);
  const HRESULT hr =
      CopyRect(rect, source.nWidth, source.nHeight, source.ePixelFormat, [&](int y) { return source.ppBuffer[y]; },
               m_vecCache);
  if (hr < 0) return hr;
  m_rect = rect;
  m_bChunk = true;
  m_eFormat = source.ePixelFormat;
  m_eColorSpace = source.eColorSpace;
  m_nColorDepth = source.nColorDepth;
  m_nChannelBoundary = source.nChannelBoundary;
  return S_OK;
}

// Hands out a view, not a copy: the pixels belong to the manager and the pointer is good until the
// cache is released or refilled. Pixel (0, 0) of the view is the top left corner of m_rect.
// Without a cache the buffer is left unchanged.
bool CFaceBeautifyCacheManager::GetCacheBuffer(tagBufferData& buffer) {
  if (m_vecCache.empty()) return false;
  buffer = tagBufferData();
  buffer.pBuffer = m_vecCache.data();
  buffer.nWidth = static_cast<int>(m_rect.right - m_rect.left);
  buffer.nHeight = static_cast<int>(m_rect.bottom - m_rect.top);
  buffer.nStride = buffer.nWidth * BytesPerPixel(m_eFormat);
  buffer.nColorDepth = m_nColorDepth;
  buffer.nChannelBoundary = m_nChannelBoundary;
  buffer.ePixelFormat = m_eFormat;
  buffer.eColorSpace = m_eColorSpace;
  return true;
}

// Builds an output task that writes straight into the cache at the place of rect, given in image
// coordinates. The result is null when there is no cache or when rect is empty or not wholly
// inside it. The task borrows the cache's memory, so the cache must not be released or refilled
// while it is in use.
std::shared_ptr<CBaseTaskInfo> CFaceBeautifyCacheManager::OutputTaskFor(const tagVxRECT& rect) {
  if (m_vecCache.empty() || rect.left < m_rect.left || rect.top < m_rect.top || rect.right > m_rect.right ||
      rect.bottom > m_rect.bottom || rect.right <= rect.left || rect.bottom <= rect.top)
    return nullptr;
  const int bpp = BytesPerPixel(m_eFormat);
  const int nRowBytes = static_cast<int>(m_rect.right - m_rect.left) * bpp;
  auto output = std::make_shared<COutputBufferSetting>();
  output->eFunctionID = FUNCTION_GET_BUFFER;
  // For a cache of {100, 50, 300, 250} at 4 bytes per pixel a row takes 800 bytes, and a rectangle
  // starting at (120, 60) begins at 10 x 800 + 20 x 4 = 8080.
  output->pBuffer = m_vecCache.data() + static_cast<size_t>(rect.top - m_rect.top) * nRowBytes +
                    static_cast<size_t>(rect.left - m_rect.left) * bpp;
  output->nWidth = static_cast<int>(rect.right - rect.left);
  output->nHeight = static_cast<int>(rect.bottom - rect.top);
  // The stride is that of the whole cache, not of the smaller rectangle; otherwise the second row
  // would land in the wrong place.
  output->nStride = nRowBytes;
  output->ePixelFormat = m_eFormat;
  output->eColorSpace = m_eColorSpace;
  return output;
}

void CFaceBeautifyCacheManager::ReleaseAllResource() {
  // The swap gives the memory back, which clear() need not do. An empty vector is also what the
  // other methods read as "no cache".
  std::vector<BYTE>().swap(m_vecCache);
  m_rect = {};
  m_vecTaskInfos.clear();
}

// Keeps copies rather than the shared pointers, so that a later change to a live task can show up
// in CompareCacheTaskInfos.
HRESULT CFaceBeautifyCacheManager::UpdateCacheTaskInfos(const TaskInfoList& faceTasks) {
  m_vecTaskInfos.clear();
  for (const auto& task : faceTasks)
    if (task) m_vecTaskInfos.emplace_back(task->DeepCopy());
  return S_OK;
}

// True means the lists differ. Tasks are compared position by position, so the same tasks in
// another order count as changed, and so does a null entry.
bool CFaceBeautifyCacheManager::CompareCacheTaskInfos(const TaskInfoList& faceTasks) const {
  if (faceTasks.size() != m_vecTaskInfos.size()) return true;
  for (size_t i = 0; i < faceTasks.size(); ++i)
    if (!faceTasks[i] || !m_vecTaskInfos[i] || faceTasks[i]->eFunctionID != m_vecTaskInfos[i]->eFunctionID ||
        !faceTasks[i]->IsEqual(m_vecTaskInfos[i].get()))
      return true;
  return false;
}

HRESULT CFaceBeautifyCacheManager::GetCacheTaskInfos(TaskInfoList& faceTasks) const {
  faceTasks.clear();
  for (const auto& task : m_vecTaskInfos) faceTasks.emplace_back(task->DeepCopy());
  return S_OK;
}

// ---- the runner --------------------------------------------------------------------------

bool CFaceBeautifyTasks::IsFaceBeautifyTask(const std::shared_ptr<CBaseTaskInfo>& task) {
  // The low four bits of the identifier mark a face task: 0x28 passes, 0x29 does not. The eye-bag
  // information request is named separately, so it passes whatever its low bits are.
  return task && ((static_cast<int>(task->eFunctionID) & 0xF) == 8 ||
                  task->eFunctionID == FUNCTION_GET_EYEBAGREMOVAL_INFO);
}

bool CFaceBeautifyTasks::HasFaceBeautifyTask(const TaskInfoList& tasks) {
  for (const auto& taskInfoPtr : tasks) {
    if (!taskInfoPtr) {
      DebugMsg("[Assert][_ChkPtrRtnBOOL_] taskInfoPtr.get() is nullptr!");
      continue;
    }
    if (IsFaceBeautifyTask(taskInfoPtr)) return true;
  }
  return false;
}

// Moves the face tasks out of the given list, which keeps the rest in their order, and then sorts
// them with the image's SortTask. faceTasks is appended to, not cleared.
HRESULT CFaceBeautifyTasks::SplitFaceTaskInfo(TaskInfoList& tasks, TaskInfoList& faceTasks) {
  _ChkPtrRtn_(m_pCImage);
  for (auto it = tasks.begin(); it != tasks.end();) {
    if (IsFaceBeautifyTask(*it)) {
      faceTasks.push_back(*it);
      it = tasks.erase(it);
    } else {
      ++it;
    }
  }
  m_pCImage->SortTask(faceTasks);
  return S_OK;
}

// Drops null tasks and those that report no effect. If none remain, both run paths end early with
// S_FALSE.
HRESULT CFaceBeautifyTasks::FilterFaceTaskInfo(TaskInfoList& faceTasks) {
  faceTasks.erase(std::remove_if(faceTasks.begin(), faceTasks.end(),
                                 [](const std::shared_ptr<CBaseTaskInfo>& t) { return !t || t->IsNoEffect(); }),
                  faceTasks.end());
  return S_OK;
}

HRESULT CFaceBeautifyTasks::RunWRTaskProcessAndWorkROIAdjustment(std::map<int, tagVxRECT>&, const TaskInfoList&,
                                                                 const TaskInfoList&, const tagVxRECT&, bool) {
  _ChkPtrRtn_(m_pCImage);
  // The flag stays on after the run, until m_fnFaceBeautifyRunInfoTask or
  // m_fnReleaseFaceBeautifyCacheProcess turns it off.
  m_pCImage->GetFaceBeautifyCache().m_bUseCache = true;
  return S_OK;
}

// Runs the pushed tasks once per face. The list is built anew for each face because the output
// task added at its end points to that face's place in the cache. With bInfo only the eye-bag
// information tasks run, without an output task and with a default region.
HRESULT CFaceBeautifyTasks::RunFBTasks(bool bInfo) {
  _ChkPtrRtn_(m_pCImage);
  for (const auto& face : m_mapFaces) {
    TaskInfoList vecWorkTasks;
    for (const auto& task : m_vecTasks)
      if (!bInfo || task->eFunctionID == FUNCTION_GET_EYEBAGREMOVAL_INFO) vecWorkTasks.push_back(task);
    if (vecWorkTasks.empty()) continue;
    const tagVxRECT& r = face.second;
    // The face's pixels go into the face-beautify cache at their place.
    if (!bInfo) {
      std::shared_ptr<CBaseTaskInfo> output = m_pCImage->GetFaceBeautifyCache().OutputTaskFor(r);
      // A face whose rectangle is empty or not wholly inside the cache is passed over without an
      // error.
      if (!output) continue;
      vecWorkTasks.push_back(output);
    }
    // tagROI takes a position and a size instead of edges: {120, 60, 220, 160} becomes 120, 60,
    // 100, 100.
    tagROI workROI = bInfo ? tagROI{} : tagROI{static_cast<int>(r.left), static_cast<int>(r.top),
                                              static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top),
                                              0.0f};
    const HRESULT hr = m_pCImage->RunAllTaskBlock(workROI, vecWorkTasks);
    // The first failure stops the loop; faces done before it stay written in the cache.
    if (hr < 0) {
      DebugMsg("[Assert] m_pCImage->RunAllTaskBlock( workROI, vecWorkTasks ) , Error! hr=%x", static_cast<unsigned>(hr));
      return hr;
    }
  }
  return S_OK;
}

// ---- the image's run path -------------------------------------------------------------------

HRESULT CImage::RunAllFaceBeautifyTask(tagROI roiRegion) {
  // The run erases the face tasks from the list it is given, so it gets the list RunCopy provides.
  RunCopy copy(*this);
  return RunAllFaceBeautifyTask(roiRegion, copy.Tasks());
}

// One information task anywhere in the list sends the whole run down the information path, where
// the other face tasks are not rendered.
HRESULT CImage::RunAllFaceBeautifyTask(tagROI roiRegion, TaskInfoList& tasks) {
  std::shared_ptr<CBaseTaskInfo> info;
  for (const auto& task : tasks)
    if (task && task->eFunctionID == FUNCTION_GET_EYEBAGREMOVAL_INFO) info = task;
  return info ? m_fnFaceBeautifyRunInfoTask(roiRegion, tasks) : m_fnFaceBeautifyRunAllTask(roiRegion, tasks);
}

HRESULT CImage::m_fnFaceBeautifyRunAllTask(tagROI roiRegion, TaskInfoList& vecPtrTaskInfos) {
  DebugMsg("INTERFACE: %s%s", "HRESULT CImage::m_fnFaceBeautifyRunAllTask()", "() entry");
  FaceBeautifyStateHandler state(&m_bFaceBeautifyRun);
  CFaceBeautifyTasks faceBeautifyTasks;
  faceBeautifyTasks.Initialize(this);
  TaskInfoList vecFBPtrTaskInfos;
  _ChkHrRtn_(faceBeautifyTasks.SplitFaceTaskInfo(vecPtrTaskInfos, vecFBPtrTaskInfos));
  _ChkHrRtn_(faceBeautifyTasks.FilterFaceTaskInfo(vecFBPtrTaskInfos));
  // The addition is done in 64 bits so that position plus size cannot overflow an int. A region of
  // all zeros stays all zeros and so still means the whole image.
  const tagVxRECT srcROI{roiRegion.nLeft, roiRegion.nTop, static_cast<int64_t>(roiRegion.nLeft) + roiRegion.nWidth,
                         static_cast<int64_t>(roiRegion.nTop) + roiRegion.nHeight};
  tagVxRECT cacheROI = m_FaceBeautifyROIInformation.GetCacheROI(srcROI, SourceWidth(), SourceHeight());
  std::map<int, tagVxRECT> mapWorkROI;
  _ChkHrRtn_(m_FaceBeautifyROIInformation.GetWorkerFaceROIMap(srcROI,mapWorkROI));
  // Without a region the cache already spans the whole image, and there is nothing to widen.
  if (!IsZero(srcROI)) {
    tagVxRECT extendROI = cacheROI;
    _ChkHrRtn_(m_FaceBeautifyROIInformation.WorkerAreaExtensionProcess(srcROI, SourceWidth(), SourceHeight(),
                                                                       mapWorkROI, vecFBPtrTaskInfos, extendROI));
    cacheROI = extendROI;
  }
  // With no face or no effective task the cache is of no more use, so it is dropped, and S_FALSE
  // tells the caller that nothing was rendered.
  if (mapWorkROI.empty() || vecFBPtrTaskInfos.empty()) {
    DebugMsg("Face task list is empty!");
    m_fnReleaseFaceBeautifyCacheProcess();
    return S_FALSE;
  }
  const bool bCacheHit = m_FaceBeautifyCacheManager.IsCacheHit(cacheROI, m_bChunk);
  DebugMsg(bCacheHit ? "Face Beautify Cache Hit!" : "Face Beautify Cache Miss!");
  // Has to come before RunFBTasks, since OutputTaskFor gives no output task while the cache is
  // empty.
  if (!bCacheHit) _ChkHrRtn_(m_fnFaceBeautifyResetCache(cacheROI));
  _ChkHrRtn_(faceBeautifyTasks.RunWRTaskProcessAndWorkROIAdjustment(mapWorkROI, vecPtrTaskInfos, vecFBPtrTaskInfos,
                                                                     cacheROI, bCacheHit));
  _ChkHrRtn_(m_FaceBeautifyCacheManager.UpdateCacheTaskInfosChanged(true));
  // Stored after the possible reset, because m_fnFaceBeautifyResetCache clears the stored task
  // copies as well.
  _ChkHrRtn_(m_FaceBeautifyCacheManager.UpdateCacheTaskInfos(vecFBPtrTaskInfos));
  faceBeautifyTasks.PushTasks(vecFBPtrTaskInfos);
  faceBeautifyTasks.PushFaces(mapWorkROI);
  _ChkHrRtn_(faceBeautifyTasks.RunFBTasks());
  DebugMsg("INTERFACE: %s%s", "HRESULT CImage::m_fnFaceBeautifyRunAllTask()", "() end");
  return S_OK;
}

// Queries instead of rendering: no cache is prepared and an existing one is not released. The work
// rectangles serve only to name the faces here, since RunFBTasks(true) does not pass them on.
HRESULT CImage::m_fnFaceBeautifyRunInfoTask(tagROI roiRegion, TaskInfoList& vecPtrTaskInfos) {
  FaceBeautifyStateHandler state(&m_bFaceBeautifyRun);
  CFaceBeautifyTasks faceBeautifyTasks;
  faceBeautifyTasks.Initialize(this);
  TaskInfoList vecFBPtrTaskInfos;
  _ChkHrRtn_(faceBeautifyTasks.SplitFaceTaskInfo( vecPtrTaskInfos, vecFBPtrTaskInfos ));
  _ChkHrRtn_(faceBeautifyTasks.FilterFaceTaskInfo( vecFBPtrTaskInfos ));
  const tagVxRECT srcROI{roiRegion.nLeft, roiRegion.nTop, static_cast<int64_t>(roiRegion.nLeft) + roiRegion.nWidth,
                         static_cast<int64_t>(roiRegion.nTop) + roiRegion.nHeight};
  std::map<int, tagVxRECT> mapWorkROI;
  _ChkHrRtn_(m_FaceBeautifyROIInformation.GetWorkerFaceROIMap(srcROI,mapWorkROI));
  if (mapWorkROI.empty() || vecFBPtrTaskInfos.empty()) {
    DebugMsg("Face task list is empty!");
    return S_FALSE;
  }
  m_FaceBeautifyCacheManager.m_bUseCache = false;
  faceBeautifyTasks.PushTasks(vecFBPtrTaskInfos);
  faceBeautifyTasks.PushFaces(mapWorkROI);
  const HRESULT hr = faceBeautifyTasks.RunFBTasks(true);
  if (hr < 0) {
    DebugMsg("[Assert] faceBeautifyTasks.RunFBTasks(TRUE) , Error! hr=%x", static_cast<unsigned>(hr));
    return hr;
  }
  return S_OK;
}

// Releasing first frees the old pixels before the new block is allocated. After a failed fill the
// cache is released again, so the next run sees a miss and tries once more.
HRESULT CImage::m_fnFaceBeautifyResetCache(const tagVxRECT& cacheROI) {
  m_FaceBeautifyCacheManager.ReleaseAllResource();
  const HRESULT hr = m_bChunk ? m_FaceBeautifyCacheManager.PrepareCacheChunk(cacheROI, m_BufferDataChunk)
                              : m_FaceBeautifyCacheManager.PrepareCache(cacheROI, m_BufferData);
  if (hr < 0) m_FaceBeautifyCacheManager.ReleaseAllResource();
  return hr;
}

HRESULT CImage::m_fnReleaseFaceBeautifyCacheProcess() {
  // Compared with an empty list, the answer is true exactly when task copies are still stored. The
  // test has to come before ReleaseAllResource, which clears them.
  if (m_FaceBeautifyCacheManager.CompareCacheTaskInfos(TaskInfoList()))
    m_FaceBeautifyCacheManager.UpdateCacheTaskInfosChanged(true);
  m_FaceBeautifyCacheManager.m_bUseCache = false;
  m_FaceBeautifyCacheManager.ReleaseAllResource();
  return S_OK;
}

HRESULT CImage::m_fnFBBrushPointDeform(int, int, CBrushInfoStore* pBrushInfoContainer, const TaskInfoList& faceTasks,
                                       const std::set<int>& maskIDs) {
  DebugMsg("INTERFACE: %s%s", "HRESULT CImage::m_fnFBBrushPointDeform()", "() entry");
  _ChkPtrRtn_(pBrushInfoContainer);
  // Tested before the effect handler, so a call without face tasks or faces gives S_FALSE even
  // when no handler is set.
  if (faceTasks.empty() || maskIDs.empty()) return S_FALSE;
  _ChkPtrRtn_(m_pEffectHandler);
  for (const auto& task : faceTasks) {
    if (!task) continue;
    if (task->eFunctionID == FUNCTION_SET_EYEENLARGE) {
      FaceSetting* pEyeEnlargeSetting = dynamic_cast<FaceSetting*>(task.get());
      _ChkPtrRtn_(pEyeEnlargeSetting);
      void* pEyeEnlarge = m_pEffectHandler->GetEffectByID(task->eFunctionID, task->eEffectVersion);
      _ChkPtrRtn_(pEyeEnlarge);
    } else if (task->eFunctionID == FUNCTION_SET_FACETHINNING) {
      FaceSetting* pFaceThinningSetting = dynamic_cast<FaceSetting*>(task.get());
      _ChkPtrRtn_(pFaceThinningSetting);
      void* pFaceThinning = m_pEffectHandler->GetEffectByID(task->eFunctionID, task->eEffectVersion);
      _ChkPtrRtn_(pFaceThinning);
    } else {
      continue;
    }
    // The point warps of the eye-enlargement and face-thinning effects are
    // theirs; an effect the handler hands out cannot be used before they
    // come.
    return E_NOTIMPL;
  }
  DebugMsg("INTERFACE: %s%s", "HRESULT CImage::m_fnFBBrushPointDeform()", "() end");
  return S_OK;
}
