// What the pipeline asks of a face-beautify setting (eye enlargement, face
// thinning, eye-bag removal): one entry per face, keyed by the face's mask
// identifier, pointing at that face's feature points. The face effects'
// setting classes implement it next to their task class.
#pragma once

#include <map>

#include "FaceFeatures.h"
#include "platform/VxResult.h"

struct SingleFaceSetting {
  int nMaskID = 0;
  int nAmount = 0;
  FeaturePoints* pFaceFPts = nullptr;  // not owned
  double dFeather = 0.0;               // eye-bag removal only
};

class IFaceSetting {
 public:
  virtual ~IFaceSetting() = default;
  // Points every face at its entry of the work points (an all-zero entry is
  // made for a face that has none).
  virtual HRESULT UpdateFaceInfo(std::map<int, FeaturePoints>& mapWorkFPts) {
    for (auto& face : mapEffectSetting) face.second.pFaceFPts = &mapWorkFPts[face.first];
    return S_OK;
  }

  std::map<int, SingleFaceSetting> mapEffectSetting;
};

// The face-thinning comparison: the amount and the parts the warp follows
// (eyes, mouth, outline); brows and nose take no part.
bool IsEqualFaceThinning(const SingleFaceSetting& a, const SingleFaceSetting& b);
