// A masked task listing given mask keys, and an image object that shows its
// mask store: what the mask tests build their renders from.
#pragma once

#include <utility>
#include <vector>

#include "kit/PipelineKit.h"

namespace masktest {

class CMaskTask : public CBaseMaskSettingArray {
 public:
  CMaskTask(_FUNCTION_ID id, std::vector<std::pair<int, int>> keys) {
    eFunctionID = id;
    for (auto& k : keys) {
      m_vecMaskType.push_back(k.first);
      m_vecMaskID.push_back(k.second);
    }
  }
  CBaseTaskInfo* DeepCopy() const override { return new CMaskTask(*this); }
  HRESULT GetTrTaskInfo(tagTaskInfo&) override { return E_INVALIDARG; }
};

class MaskImage : public pipelinekit::CTestImage {
 public:
  MaskData& Masks() { return *m_pMaskData; }
};

}  // namespace masktest
