// The faces of an image object: the feature points of each face as given
// (scaled to this image) and the work copies that face settings point into
// during a render.
#pragma once

#include <map>
#include <set>
#include <utility>

#include "FaceFeatures.h"
#include "platform/VxResult.h"

class CFeaturePointsAdjuster {
 public:
  // E_POINTER for null points; otherwise the face's source points become a
  // copy and the face joins the face set.
  HRESULT SetFeaturePoints(int nMaskID, const FeaturePoints* pFPts);
  std::map<int, FeaturePoints>& GetSrcFPtsMapRef() { return m_mapSrcFPts; }
  std::map<int, FeaturePoints>& GetWorkFPtsMapRef() { return m_mapWorkFPts; }
  const std::set<int>& GetFaceSet() const { return m_setFaces; }
  std::map<std::pair<int, int>, int>& GetUpdateStates() { return m_mapUpdateState; }

 private:
  std::map<int, FeaturePoints> m_mapSrcFPts;
  std::map<int, FeaturePoints> m_mapWorkFPts;
  std::set<int> m_setFaces;
  std::map<std::pair<int, int>, int> m_mapUpdateState;  // (function, face) -> state
};
