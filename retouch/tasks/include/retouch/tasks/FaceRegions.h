// The faces of an image object as the face-beautify run and the face
// processors see them: the feature points of each face as given (scaled to
// the image) and the work copies the warps move, and per face the rectangle
// its warps can touch with the faces overlapping it. Rectangle helpers the
// run shares are here too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "definitions/FaceFeatures.h"
#include "platform/VxResult.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "imaging/common/RegionRect.h"

class CEyeEnlargeSetting;
class CFaceThinningSetting;

namespace facerect {

inline bool IsZero(const tagVxRECT& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }
// Touching edges do not overlap.
inline bool Meets(const tagVxRECT& a, const tagVxRECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
inline tagVxRECT Intersect(const tagVxRECT& a, const tagVxRECT& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}
inline tagVxRECT Union(const tagVxRECT& a, const tagVxRECT& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}
// Left and right into 0..w, top and bottom into 0..h.
inline tagVxRECT Clamp(tagVxRECT r, int w, int h) {
  r.left = std::clamp<int64_t>(r.left, 0, w);
  r.right = std::clamp<int64_t>(r.right, 0, w);
  r.top = std::clamp<int64_t>(r.top, 0, h);
  r.bottom = std::clamp<int64_t>(r.bottom, 0, h);
  return r;
}

}  // namespace facerect

class CFeaturePointsAdjuster {
 public:
  virtual ~CFeaturePointsAdjuster() = default;
  // E_POINTER for null points; otherwise the face's source points become a
  // copy and the face joins the face set.
  HRESULT SetFeaturePoints(int nMaskID, const FeaturePoints* pFPts);
  std::map<int, FeaturePoints>& GetSrcFPtsMapRef() { return m_mapSrcFPts; }
  std::map<int, FeaturePoints>& GetWorkFPtsMapRef() { return m_mapWorkFPts; }
  const std::set<int>& GetFaceSet() const { return m_setFaceID; }
  // (function id, mask id) -> 1 once that effect moved the face's work
  // points in the current render.
  std::map<std::pair<int, int>, uint8_t>& GetUpdateStates() { return m_mapFaceUpdateState; }
  // The maps carry no lock; the face processors move points from pool
  // threads and take this one around each move.
  std::mutex& GetMoveLock() { return m_mutexMove; }

 private:
  std::map<int, FeaturePoints> m_mapSrcFPts;
  std::map<int, FeaturePoints> m_mapWorkFPts;
  std::set<int> m_setFaceID;
  std::map<std::pair<int, int>, uint8_t> m_mapFaceUpdateState;
  std::mutex m_mutexMove;
};

// Per face the rectangle its warps can touch at any strength and the faces
// whose rectangles overlap it; the geometry of a face-beautify run.
class CFaceBeautifyROIInformation {
 public:
  virtual ~CFaceBeautifyROIInformation() = default;

  HRESULT SetFaceROIInfo(const std::map<int, FeaturePoints>& faces, int nWidth, int nHeight);
  // Every face with a warp area gets a work rectangle: its warp area for an
  // all-zero region, else its part of the region, else the region itself.
  // Entries of other faces stay.
  HRESULT GetWorkerFaceROIMap(const tagVxRECT& srcROI, std::map<int, tagVxRECT>& mapWorkROI) const;
  // The rectangle itself, or the whole source when it is all zero.
  tagVxRECT GetCacheROI(const tagVxRECT& srcROI, int nWidth, int nHeight) const;
  // The region grown to hold every source pixel the faces' warps read;
  // with several faces the work rectangles grow by their neighbours' overlaps.
  HRESULT WorkerAreaExtensionProcess(const tagVxRECT& srcROI, int nWidth, int nHeight,
                                     std::map<int, tagVxRECT>& mapWorkROI, const TaskInfoList& vecFBPtrTaskInfos,
                                     tagVxRECT& expendROI) const;
  // 1, with nothing written, when there is no face or no task.
  HRESULT m_fnExtendROIByWarpingAreaCalculation(const tagVxRECT& srcROI, int nWidth, int nHeight,
                                                tagVxRECT& expendROI, const std::map<int, tagVxRECT>& mapWorkROI,
                                                const TaskInfoList& vecFBPtrTaskInfos) const;
  // The source point an output point reads once every face is warped at
  // full strength.
  HRESULT m_fnFBCalculateRefWarpPoint(double x, double y, const std::map<int, tagVxRECT>& mapWorkROI,
                                      CEyeEnlargeSetting* pEESetting, CFaceThinningSetting* pFTSetting, double& rx,
                                      double& ry, int nWidth, int nHeight) const;
  HRESULT m_fnExtendWorkerFaceROIMapByNeighborRef(const tagVxRECT& expendROI,
                                                  std::map<int, tagVxRECT>& mapWorkROI) const;
  HRESULT m_fnUnionRectWithWorkerFaceROIMap(tagVxRECT& rect, const std::map<int, tagVxRECT>& mapWorkROI) const;

  // All zero for a face without a warp area (the entry is then recorded).
  tagVxRECT GetWarpArea(int nMaskID) { return m_mapWarpArea[nMaskID]; }
  const std::map<int, tagVxRECT>& GetWarpAreas() const { return m_mapWarpArea; }
  // The faces overlapping nMaskID in ascending id; empty for any other.
  const std::vector<int>& GetNeighborFaces(int nMaskID) const;

 private:
  std::map<int, tagVxRECT> m_mapWarpArea;
  std::map<int, std::vector<int>> m_mapNeighborFaces;
};

