// A task carrying one value and a processor that compares tasks by it: what
// the cache tests need to tell equal tasks from changed ones.
#pragma once

#include <memory>
#include <type_traits>

#include "retouch/effect/base/BaseTaskInfo.h"
#include "retouch/effect/face/v7/EyeBagRemoval.h"
#include "retouch/effect/face/v7/EyeEnlarge.h"
#include "retouch/effect/face/v7/FaceThinning.h"
#include "retouch/tasks/TaskProcessor.h"

namespace cachetest {

class CValueTask : public CBaseTaskInfo {
 public:
  CValueTask(_FUNCTION_ID id, int v) : value(v) { eFunctionID = id; }
  CBaseTaskInfo* DeepCopy() const override { return new CValueTask(*this); }
  HRESULT GetTrTaskInfo(tagTaskInfo&) override { return E_INVALIDARG; }
  int value;
};

class CValueProcessor : public CBaseTaskProcessor {
 public:
  int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) override {
    auto a = dynamic_cast<const CValueTask*>(pA);
    auto b = dynamic_cast<const CValueTask*>(pB);
    return a && b && a->value == b->value;
  }
};

// A face-beautify task of the kind id names (eye enlargement, face thinning,
// eye-bag removal), with entries pointing at the caller's points.
inline std::shared_ptr<CBaseTaskInfo> FaceTask(_FUNCTION_ID id) {
  switch (id) {
    case FUNCTION_SET_EYEENLARGE: return std::make_shared<CEyeEnlargeSetting>();
    case FUNCTION_SET_FACETHINNING: return std::make_shared<CFaceThinningSetting>();
    default: return std::make_shared<CEyeBagRemovalSetting>();
  }
}

template <class TSetting>
void AddFaceAs(CBaseTaskInfo& task, int nMaskID, FeaturePoints* pPoints, int nAmount, double dFeather) {
  auto* setting = dynamic_cast<TSetting*>(&task);
  if (!setting) return;
  auto& face = setting->mapEffectSetting[nMaskID];
  face.nMaskID = nMaskID;
  face.nAmount = nAmount;
  face.pFaceFPts = pPoints;
  if constexpr (std::is_same_v<TSetting, CEyeBagRemovalSetting>) face.dFeather = dFeather;
}

inline void AddFace(CBaseTaskInfo& task, int nMaskID, FeaturePoints* pPoints, int nAmount = 50,
                    double dFeather = 25.0) {
  AddFaceAs<CEyeEnlargeSetting>(task, nMaskID, pPoints, nAmount, dFeather);
  AddFaceAs<CFaceThinningSetting>(task, nMaskID, pPoints, nAmount, dFeather);
  AddFaceAs<CEyeBagRemovalSetting>(task, nMaskID, pPoints, nAmount, dFeather);
}

inline std::shared_ptr<CBaseTaskInfo> Task(_FUNCTION_ID id, int v = 0) { return std::make_shared<CValueTask>(id, v); }

}  // namespace cachetest
