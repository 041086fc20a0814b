// A task carrying one value and a processor that compares tasks by it: what
// the cache tests need to tell equal tasks from changed ones.
#pragma once

#include <memory>

#include "retouch/Effect/base/BaseTaskInfo.h"
#include "retouch/pipeline/FaceSettings.h"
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

// A face-beautify task: one entry per face pointing at the caller's points.
class CFaceTestTask : public CBaseEffectSetting, public IFaceSetting {
 public:
  explicit CFaceTestTask(_FUNCTION_ID id) { eFunctionID = id; }
  CBaseTaskInfo* DeepCopy() const override { return new CFaceTestTask(*this); }
  HRESULT Update(const CBaseEffectSetting*) override { return S_OK; }
  HRESULT GetTrTaskInfo(tagTaskInfo&) override { return E_INVALIDARG; }
  CFaceTestTask& AddFace(int nMaskID, FeaturePoints* pPoints, int nAmount = 50, double dFeather = 0.0) {
    SingleFaceSetting& face = mapEffectSetting[nMaskID];
    face.nMaskID = nMaskID;
    face.nAmount = nAmount;
    face.pFaceFPts = pPoints;
    face.dFeather = dFeather;
    return *this;
  }
};

inline std::shared_ptr<CBaseTaskInfo> Task(_FUNCTION_ID id, int v = 0) { return std::make_shared<CValueTask>(id, v); }

}  // namespace cachetest
