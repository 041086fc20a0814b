/*
 * Compares the settings of two faces for three effects. Equality needs the effect's own values and
 * the feature points listed for that effect to match, so a difference in other points does not
 * count. The point records are compared by content, not by address.
 */
#include "retouch/effect/face/FaceSetting.h"

#include "retouch/effect/face/FaceSettingFields.h"


bool CSingleFaceEyeEnlargeSetting::IsEqual(const SingleFaceSetting& face) const {
  _ChkPtrRtnBOOL_(pFaceFPts);
  _ChkPtrRtnBOOL_(face.pFaceFPts);
  return SameValuesAs<settingfields::SingleFaceAmount>(*this, face) &&
         SameValuesAs<settingfields::EyeEnlargePoints>(*pFaceFPts, *face.pFaceFPts);
}

bool CSingleFaceThinningSetting::IsEqual(const SingleFaceSetting& face) const {
  _ChkPtrRtnBOOL_(face.pFaceFPts);
  _ChkPtrRtnBOOL_(pFaceFPts);
  return SameValuesAs<settingfields::SingleFaceAmount>(*this, face) &&
         SameValuesAs<settingfields::FaceThinningPoints>(*pFaceFPts, *face.pFaceFPts);
}

bool CSingleFaceEyeBagRemovalSetting::IsEqual(const SingleFaceSetting& face) const {
  _ChkPtrRtnBOOL_(face.pFaceFPts);
  _ChkPtrRtnBOOL_(pFaceFPts);
  // The cast gives null for a face of another type, which the next check catches before its fields
  // are read.
  const auto* p = dynamic_cast<const CSingleFaceEyeBagRemovalSetting*>(&face);
  _ChkPtrRtnBOOL_(p);
  // A NaN feather never equals anything, itself included.
  return SameValues(*this, *p) && SameValuesAs<settingfields::EyeBagPoints>(*pFaceFPts, *p->pFaceFPts);
}
