#include "retouch/tasks/FaceRegions.h"

#include "retouch/effect/face/v7/EyeEnlarge.h"
#include "retouch/effect/face/v7/FaceThinning.h"
#include "imaging/common/RetouchAssert.h"


HRESULT CFeaturePointsAdjuster::SetFeaturePoints(int nMaskID, const FeaturePoints* pFPts) {
  _ChkPtrRtn_(pFPts);
  m_mapSrcFPts[nMaskID] = *pFPts;
  m_setFaceID.insert(nMaskID);
  return S_OK;
}

namespace {

template <class TSetting>
TSetting* FirstTaskOf(const TaskInfoList& tasks, _FUNCTION_ID id) {
  for (const auto& task : tasks)
    if (task && task->eFunctionID == id) return dynamic_cast<TSetting*>(task.get());
  return nullptr;
}

const std::vector<int> kNoNeighbours;

}  // namespace

HRESULT CFaceBeautifyROIInformation::SetFaceROIInfo(const std::map<int, FeaturePoints>& faces, int nWidth,
                                                    int nHeight) {
  m_mapNeighborFaces.clear();
  m_mapWarpArea.clear();
  for (const auto& face : faces) {
    const FeaturePoints& p = face.second;
    const tagVxRECT thinning = CFaceThinning::CalWarpArea(p.lEye, p.rEye, p.mouth, p.faceOutline);
    const tagVxRECT eyes = CEyeEnlarge::CalWarpArea(p.lEye, p.rEye);
    m_mapWarpArea[face.first] = facerect::Clamp(facerect::Union(thinning, eyes), nWidth, nHeight);
  }
  for (const auto& i : m_mapWarpArea)
    for (const auto& j : m_mapWarpArea)
      if (i.first != j.first && facerect::Meets(i.second, j.second)) m_mapNeighborFaces[i.first].push_back(j.first);
  return S_OK;
}

const std::vector<int>& CFaceBeautifyROIInformation::GetNeighborFaces(int nMaskID) const {
  auto it = m_mapNeighborFaces.find(nMaskID);
  return it == m_mapNeighborFaces.end() ? kNoNeighbours : it->second;
}

tagVxRECT CFaceBeautifyROIInformation::GetCacheROI(const tagVxRECT& srcROI, int nWidth, int nHeight) const {
  return facerect::IsZero(srcROI) ? tagVxRECT{0, 0, nWidth, nHeight} : srcROI;
}

HRESULT CFaceBeautifyROIInformation::GetWorkerFaceROIMap(const tagVxRECT& srcROI,
                                                         std::map<int, tagVxRECT>& mapWorkROI) const {
  for (const auto& face : m_mapWarpArea) {
    if (facerect::IsZero(srcROI))
      mapWorkROI[face.first] = face.second;
    else if (facerect::Meets(face.second, srcROI))
      mapWorkROI[face.first] = facerect::Intersect(face.second, srcROI);
    else
      mapWorkROI[face.first] = srcROI;
  }
  return S_OK;
}

HRESULT CFaceBeautifyROIInformation::m_fnFBCalculateRefWarpPoint(double x, double y,
                                                                 const std::map<int, tagVxRECT>& mapWorkROI,
                                                                 CEyeEnlargeSetting* pEESetting,
                                                                 CFaceThinningSetting* pFTSetting, double& rx,
                                                                 double& ry, int nWidth, int nHeight) const {
  constexpr int nAmount = 100;  // the reach of any strength
  PointD Pt_in(x, y), Pt_out(x, y);
  for (auto it_rbegin = mapWorkROI.rbegin(); it_rbegin != mapWorkROI.rend(); ++it_rbegin) {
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
  rx = Pt_in.x;
  ry = Pt_in.y;
  return S_OK;
}

HRESULT CFaceBeautifyROIInformation::m_fnExtendROIByWarpingAreaCalculation(
    const tagVxRECT& srcROI, int nSrcWidth, int nSrcHeight, tagVxRECT& expendROI,
    const std::map<int, tagVxRECT>& mapWorkROIList, const TaskInfoList& vecFBPtrTaskInfos) const {
  static constexpr const char* kName =
      "HRESULT CFaceBeautifyROIInformation::m_fnExtendROIByWarpingAreaCalculation(tagVxRECT, int, int, tagVxRECT&, "
      "std::map<int, tagVxRECT>&, TaskInfoList&)";
  DebugMsg("INTERFACE: %s%s", kName, "() entry");
  if (mapWorkROIList.empty() || vecFBPtrTaskInfos.empty()) return 1;
  auto* pEESetting = FirstTaskOf<CEyeEnlargeSetting>(vecFBPtrTaskInfos, FUNCTION_SET_EYEENLARGE);
  auto* pFTSetting = FirstTaskOf<CFaceThinningSetting>(vecFBPtrTaskInfos, FUNCTION_SET_FACETHINNING);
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
  // widen has written the failure's line; the code goes back as it is.
  for (double y : {top, bottom})
    for (double x = left; x < right; x += 1.0)
      if (const HRESULT hr = widen(x, y); hr < 0) return hr;
  for (double x : {left, right})
    for (double y = top; y < bottom; y += 1.0)
      if (const HRESULT hr = widen(x, y); hr < 0) return hr;
  // Toward zero into 32 bits (held in range first: a wider value has no
  // integer form).
  auto toInt = [](double v) {
    return static_cast<int64_t>(static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0)));
  };
  expendROI =
      facerect::Clamp({toInt(minX - 5), toInt(minY - 5), toInt(maxX + 5), toInt(maxY + 5)}, nSrcWidth, nSrcHeight);
  DebugMsg("INTERFACE: %s%s", kName, "() end");
  return S_OK;
}

HRESULT CFaceBeautifyROIInformation::m_fnExtendWorkerFaceROIMapByNeighborRef(
    const tagVxRECT& expendROI, std::map<int, tagVxRECT>& mapWorkROI) const {
  for (auto& face : mapWorkROI) {
    const auto area = m_mapWarpArea.find(face.first);
    if (area == m_mapWarpArea.end()) continue;
    for (int nNeighbour : GetNeighborFaces(face.first)) {
      if (!mapWorkROI.count(nNeighbour)) continue;
      const auto other = m_mapWarpArea.find(nNeighbour);
      if (other == m_mapWarpArea.end()) continue;
      tagVxRECT overlap =
          facerect::Meets(other->second, area->second) ? facerect::Intersect(other->second, area->second) : tagVxRECT{};
      if (facerect::Meets(overlap, expendROI)) overlap = facerect::Intersect(overlap, expendROI);
      face.second = facerect::Union(face.second, overlap);
    }
  }
  return S_OK;
}

HRESULT CFaceBeautifyROIInformation::m_fnUnionRectWithWorkerFaceROIMap(
    tagVxRECT& rect, const std::map<int, tagVxRECT>& mapWorkROI) const {
  for (const auto& face : mapWorkROI) rect = facerect::Union(rect, face.second);
  return S_OK;
}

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
    if (!IsSameVxRect(unionROI, srcROI)) {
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

