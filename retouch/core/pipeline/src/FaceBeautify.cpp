#include "FaceBeautify.h"

#include "FaceSettings.h"
#include "Image.h"
#include "RetouchAssert.h"

namespace {

// Every point of a face record, in declaration order.
template <class F>
void ForEachPoint(FeaturePoints& p, F f) {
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

bool IsFaceTask(const std::shared_ptr<CBaseTaskInfo>& task) {
  return task && ((static_cast<int>(task->eFunctionID) & 0xF) == 8 ||
                  task->eFunctionID == FUNCTION_GET_EYEBAGREMOVAL_INFO);
}

}  // namespace

HRESULT CFeaturePointsAdjuster::SetFeaturePoints(int nMaskID, const FeaturePoints* pFPts) {
  _ChkPtrRtn_(pFPts);
  m_mapSrcFPts[nMaskID] = *pFPts;
  m_setFaces.insert(nMaskID);
  return S_OK;
}

HRESULT CImage::m_fnScaleFeaturePoints(FeaturePoints* pFeaturePoints, double dDivisor) {
  _ChkPtrRtn_(pFeaturePoints);
  if (dDivisor == 0.0) return E_INVALIDARG;
  ForEachPoint(*pFeaturePoints, [dDivisor](PointD& q) {
    q.x /= dDivisor;
    q.y /= dDivisor;
  });
  return S_OK;
}

HRESULT CImage::GetWorkFeaturePoints(FeaturePoints& points, int nMaskID) {
  points = m_FeaturePointsAdjuster.GetWorkFPtsMapRef()[nMaskID];
  m_fnScaleFeaturePoints(&points, m_fRatio);
  return S_OK;
}

HRESULT CImage::m_fnAddFeaturePoints(FeaturePointsInfo* pFeaturePointsInfo) {
  _ChkPtrRtn_(pFeaturePointsInfo);
  for (int i = 0; pFeaturePointsInfo->pFeaturePointsArray && i < pFeaturePointsInfo->nArraySize; ++i) {
    FeaturePoints scaledFPts = pFeaturePointsInfo->pFeaturePointsArray[i];
    _ChkHrRtn_(m_fnScaleFeaturePoints(&scaledFPts, m_fScale));
    _ChkHrRtn_(m_FeaturePointsAdjuster.SetFeaturePoints(pFeaturePointsInfo->pFeaturePointsArray[i].nMaskID,
                                                        &scaledFPts));
  }
  // The face regions that follow the points belong to the face-retouch
  // family's region information, which this image does not hold yet.
  return S_OK;
}

HRESULT CImage::m_fnResetAllFaceUpdateState(_FUNCTION_ID id) {
  auto& states = m_FeaturePointsAdjuster.GetUpdateStates();
  for (int nMaskID : m_FeaturePointsAdjuster.GetFaceSet()) states[{static_cast<int>(id), nMaskID}] = 0;
  return S_OK;
}

HRESULT CImage::m_fnUpdateFaceInfo(TaskInfoList& tasks) {
  auto& work = m_FeaturePointsAdjuster.GetWorkFPtsMapRef();
  work = m_FeaturePointsAdjuster.GetSrcFPtsMapRef();
  for (const auto& task : tasks) {
    if (!IsFaceTask(task)) continue;
    auto* pFaceSetting = dynamic_cast<IFaceSetting*>(task.get());
    _ChkPtrRtn_(pFaceSetting);
    _ChkHrRtn_(pFaceSetting->UpdateFaceInfo(m_FeaturePointsAdjuster.GetWorkFPtsMapRef()));
    m_fnResetAllFaceUpdateState(task->eFunctionID);
  }
  return S_OK;
}
