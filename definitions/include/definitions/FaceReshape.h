// Per-face strengths of eye enlargement, face thinning and eye-bag removal,
// their containers, and the query that maps a reshaped point back.
//
// No record here owns what its pointer fields point to: destroying one, or
// giving a pointer field a new address, frees nothing. Whoever fills a record
// keeps its targets alive while the record is used.
#pragma once

#include "definitions/Geometry.h"

struct FeaturePointsInfo;   // the mask information carrying every face's points

typedef struct tagSingleFaceEyeEnlargeSetting {
  int nAmount = 0;   // 0..100 by convention; stored unchecked
  int nMaskID = 0;   // the face: its FeaturePoints::nMaskID
} SingleFaceEyeEnlargeSetting;

typedef struct tagSingleFaceThinningSetting {
  int nAmount = 0;
  int nMaskID = 0;
} SingleFaceThinningSetting;

typedef struct tagSingleFaceEyeBagRemovalSetting {
  int nAmount = 0;
  int nMaskID = 0;
} SingleFaceEyeBagRemovalSetting;

// A container names nArraySize per-face records that lie one after another at
// pSettingArray. Native readers go through FaceCount(), which never reports
// records at a null address or a negative count.
#define VX_FACE_SETTING_CONTAINER(Container, Single)                         \
  struct Container {                                                         \
    virtual ~Container() = default;                                          \
    Single* pSettingArray = nullptr;                                         \
    int nArraySize = 0;                                                      \
    int FaceCount() const { return pSettingArray && nArraySize > 0 ? nArraySize : 0; } \
  };
VX_FACE_SETTING_CONTAINER(EyeEnlargeSetting, SingleFaceEyeEnlargeSetting)
VX_FACE_SETTING_CONTAINER(FaceThinningSetting, SingleFaceThinningSetting)
VX_FACE_SETTING_CONTAINER(EyeBagRemovalSetting, SingleFaceEyeBagRemovalSetting)
#undef VX_FACE_SETTING_CONTAINER

struct QueryOriFeaturePointSetting {
  virtual ~QueryOriFeaturePointSetting() {
    pEyeEnlargeSetting = nullptr;
    pFaceThinningSetting = nullptr;
    pFeaturePointsInfo = nullptr;
    pPt_InOut = nullptr;
  }
  EyeEnlargeSetting* pEyeEnlargeSetting = nullptr;      // null: no face enlarged
  FaceThinningSetting* pFaceThinningSetting = nullptr;  // null: no face thinned
  FeaturePointsInfo* pFeaturePointsInfo = nullptr;      // required for a query
  PointD* pPt_InOut = nullptr;  // in: a point after reshaping; out: the point before
};

#ifndef SWIG
static_assert(sizeof(SingleFaceThinningSetting) == 8 && sizeof(EyeEnlargeSetting) == 24 &&
                  sizeof(QueryOriFeaturePointSetting) == 40,
              "a virtual table pointer ahead of the fields");
#endif
