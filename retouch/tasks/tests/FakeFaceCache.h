// What the face processors' tests share: a data cache of face records and
// the preparation of a whole picture in one block.
#pragma once

#include <cstdlib>
#include <map>

#include "retouch/tasks/FaceProcessors.h"
#include "retouch/tasks/TaskCaches.h"

// Every record the processor asks for, made for the asked rectangle the
// first time; its changed flag as the test sets it.
class FakeFaceCache : public IDataCacheAccess {
 public:
  ~FakeFaceCache() override {
    for (auto& e : eyes) delete[] e.second.pEyeWarpWeightMask;
    for (auto& t : thinning) {
      for (double* p : t.second.pArrays) delete[] p;
      delete[] t.second.pMask;
    }
    for (auto& b : bags) std::free(b.second.EyeMask.pBuffer);
  }
  bool IsEnabled() const override { return true; }
  BaseTaskCache* GetCacheData(_FUNCTION_ID id, int nIndex, tagVxRECT rect, BaseTaskCache*,
                              signed char& bChanged) override {
    bChanged = bChangedFlag ? 1 : 0;
    const int w = static_cast<int>(rect.right - rect.left), h = static_cast<int>(rect.bottom - rect.top);
    if (id == FUNCTION_SET_FACETHINNING) return &thinning[nIndex];
    if (id == FUNCTION_SET_EYEBAGREMOVAL) {
      tagBufferData& mask = bags[nIndex].EyeMask;
      if (!mask.pBuffer) {
        mask.nWidth = mask.nStride = w;
        mask.nHeight = h;
        mask.pBuffer = static_cast<BYTE*>(std::calloc(static_cast<size_t>(w) * h, 1));
      }
      return &bags[nIndex];
    }
    EyeEnlargeTaskCache& e = eyes[nIndex];
    if (!e.pEyeWarpWeightMask) e.pEyeWarpWeightMask = new unsigned short[static_cast<size_t>(w) * h]();
    return &e;
  }
  BaseTaskCache* GetCacheData_OCL(_FUNCTION_ID, int, tagVxRECT, BaseTaskCache*, signed char&) override {
    return nullptr;
  }
  HRESULT DeleteCacheData(_FUNCTION_ID, int) override { return S_OK; }
  CBaseDataCache* GetCacheObject(_FUNCTION_ID) override { return nullptr; }
  void SetCacheChanged(_FUNCTION_ID, bool bChanged) override { bChangedFlag = bChanged; }

  bool bChangedFlag = true;
  std::map<int, EyeEnlargeTaskCache> eyes;
  std::map<int, FaceThinningTaskCache> thinning;
  std::map<int, EyeBagRemovalTaskCache> bags;
};

inline PrepareInfo WholePicture(int nWidth, int nHeight) {
  PrepareInfo prepare;
  ImageSourceInfo& s = prepare.imageSourceInfo;
  s.nSourceWidth = s.bufferData.nWidth = nWidth;
  s.nSourceHeight = s.bufferData.nHeight = nHeight;
  s.rectGroupInput = s.rectGroupOutput = {0, 0, nWidth, nHeight};
  return prepare;
}
