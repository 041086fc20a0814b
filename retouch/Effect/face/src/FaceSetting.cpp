/*
 * Compares two settings of a face by effect amount and by just the landmark groups each effect
 * depends on, so movement of other landmarks does not count as a change. Both landmark pointers
 * are checked before they are followed.
 */
#include "retouch/Effect/face/FaceSetting.h"


bool CSingleFaceEyeEnlargeSetting::IsEqual(const SingleFaceSetting& face) const {
  _ChkPtrRtnBOOL_(pFaceFPts);
  _ChkPtrRtnBOOL_(face.pFaceFPts);
  return nAmount == face.nAmount && pFaceFPts->lEye == face.pFaceFPts->lEye &&
         pFaceFPts->rEye == face.pFaceFPts->rEye;
}

bool CSingleFaceThinningSetting::IsEqual(const SingleFaceSetting& face) const {
  _ChkPtrRtnBOOL_(face.pFaceFPts);
  _ChkPtrRtnBOOL_(pFaceFPts);
  return nAmount == face.nAmount && pFaceFPts->lEye == face.pFaceFPts->lEye &&
         pFaceFPts->rEye == face.pFaceFPts->rEye && pFaceFPts->mouth == face.pFaceFPts->mouth &&
         pFaceFPts->faceOutline == face.pFaceFPts->faceOutline;
}

bool CSingleFaceEyeBagRemovalSetting::IsEqual(const SingleFaceSetting& face) const {
  _ChkPtrRtnBOOL_(face.pFaceFPts);
  _ChkPtrRtnBOOL_(pFaceFPts);
  // dFeather is read through this type, so a face of another setting class gives null here and
  // does not reach the comparison.
  const auto* p = dynamic_cast<const CSingleFaceEyeBagRemovalSetting*>(&face);
  _ChkPtrRtnBOOL_(p);
  // A NaN feather never equals anything, itself included.
  return nAmount == p->nAmount && dFeather == p->dFeather && pFaceFPts->lEye == p->pFaceFPts->lEye &&
         pFaceFPts->rEye == p->pFaceFPts->rEye && pFaceFPts->nose == p->pFaceFPts->nose;
}
