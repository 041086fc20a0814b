// The effect handler's registry and the queries that need an effect object
// outside a task run.
#include <chrono>
#include <cmath>
#include <map>
#include <new>

#include "retouch/effect/face/ObjectClone.h"
#include "retouch/effect/geometry/LensCorrect.h"
#include "retouch/effect/masks/v7/MaskLensBlurAdjuster.h"
#include "retouch/effect/tone/ToneCurveControl.h"
#include "retouch/exec/ColorTransform.h"
#include "retouch/interface/EffectHandler.h"

#include "retouch/effect/face/v7/EyeEnlarge.h"
#include "retouch/effect/face/v7/FaceThinning.h"
#include "imaging/common/FastHSV.h"
#include "imaging/common/RetouchAssert.h"

// Returns the one shared object for an identifier and version, making it on first request. The
// registry keeps ownership, so callers must not delete the pointer or use it after ReleaseEffects.
// The lock is held while the object is built, so two threads cannot both make it; since the mutex
// is not recursive, an effect's constructor must not call back into the registry.
void* CEffectHandler::GetEffectByID(_FUNCTION_ID eFunctionID, EFFECT_VERSION eEffectVersion) {
  std::lock_guard<std::mutex> lock(m_mutexRegistry);
  const std::pair<int, int> key(static_cast<int>(eFunctionID), static_cast<int>(eEffectVersion));
  auto found = m_mapEffects.find(key);
  // May return a recorded null: a pair found to have no class is not tried again until the
  // registry is emptied.
  if (found != m_mapEffects.end()) return found->second;
  const auto start = std::chrono::steady_clock::now();
  const EffectClassMaker pfnMake = EffectClassTable(eEffectVersion);
  // Leaves before the map is touched, so an unsupported version adds no entry and does not show in
  // GetEffectCount.
  if (!pfnMake) return nullptr;
  // The new entry starts as null, so if the constructor throws, the map holds a null and not a
  // stray pointer.
  CBaseEffect*& entry = m_mapEffects[key];
  entry = pfnMake(eFunctionID);
  // Only first requests are timed and logged, including those that end in a null object.
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  DebugMsg("%s: %f ", "effect class ctor", seconds.count());
  return entry;
}

// Moves the entries out under the lock and deletes them after it is released, so effect
// destructors do not run with the registry locked. A request arriving meanwhile finds an empty map
// and makes a new object. Null entries need no test, as deleting null does nothing.
void CEffectHandler::m_fnDestroyEffects() {
  std::map<std::pair<int, int>, CBaseEffect*> effects;
  {
    std::lock_guard<std::mutex> lock(m_mutexRegistry);
    effects.swap(m_mapEffects);
  }
  for (auto& entry : effects) delete entry.second;
}

// The handler stays usable, since the next request builds a fresh effect, but pointers handed out
// earlier are dead.
HRESULT CEffectHandler::ReleaseEffects() {
  m_fnDestroyEffects();
  return S_OK;
}

// Counts the pairs asked for, including those recorded as null, so it can exceed the number of
// live objects.
size_t CEffectHandler::GetEffectCount() {
  std::lock_guard<std::mutex> lock(m_mutexRegistry);
  return m_mapEffects.size();
}

// Asks two effects to let go of what they hold, while the objects themselves stay in the registry.
// GetEffectByID makes an effect that is not there yet, so calling this on a new handler adds
// entries. If the first effect is missing, the call ends before the second is reached.
HRESULT CEffectHandler::ReleaseResource() {
  CVxObjectClone* pObjectClone = dynamic_cast<CVxObjectClone*>(
      static_cast<CBaseEffect*>(GetEffectByID(FUNCTION_SET_APPLY_OBJECT, EFFECT_VERSION_3)));
  _ChkPtrRtn_(pObjectClone);
  pObjectClone->ReleaseClone();
  CLensBlurControl* pBlurCtrl = dynamic_cast<CLensBlurControl*>(
      static_cast<CBaseEffect*>(GetEffectByID(FUNCTION_SET_LENS_BLUR_MASK, EFFECT_VERSION_7)));
  _ChkPtrRtn_(pBlurCtrl);
  pBlurCtrl->ReleaseBlur();
  return S_OK;
}

// The registry's lens effect is shared with the lens processor; it locks
// itself for each of its calls.
HRESULT CEffectHandler::GetWarppedPointSetting(int nWidth, int nHeight, const tagLensCorrectSetting& setting,
                                               WarpStyle eStyle, tagWarppedPointSetting& point) {
  // GetCropRegion and the lens-correction mask operation use the same identifier and version, so
  // all three work on one object.
  void* pLensCorrect = GetEffectByID(FUNCTION_SET_LENSCORRECT, EFFECT_VERSION_3);
  _ChkPtrRtn_(pLensCorrect);
  return static_cast<CLensCorrect*>(static_cast<CBaseEffect*>(pLensCorrect))
      ->GetWarppedPointSetting(nWidth, nHeight, CLensCorrectSetting(setting), eStyle, point);
}

HRESULT CEffectHandler::GetCropRegion(int nWidth, int nHeight, const tagLensCorrectSetting& setting, tagROI& rect) {
  void* pLensCorrect = GetEffectByID(FUNCTION_SET_LENSCORRECT, EFFECT_VERSION_3);
  _ChkPtrRtn_(pLensCorrect);
  // The plain setting is wrapped in a temporary CLensCorrectSetting that lives only until the call
  // returns.
  return static_cast<CLensCorrect*>(static_cast<CBaseEffect*>(pLensCorrect))
      ->GetCropRegion(nWidth, nHeight, CLensCorrectSetting(setting), rect);
}

// The two bGet flags in pPixelInfo are read as input and choose which groups are filled; a group
// not asked for keeps its old content. RGB must point at three or more values.
HRESULT CEffectHandler::GetPixelInfo(const PIXEL* RGB, int nChannelBoundary, COLOR_SPACE eColorSpace,
                                     tagPixelInfo* pPixelInfo) {
  _ChkPtrRtn_(RGB);
  _ChkPtrRtn_(pPixelInfo);
  for (int i = 0; i < 3; ++i) pPixelInfo->RGB[i] = RGB[i];
  if (pPixelInfo->bGetROMMRGB) {
    if (eColorSpace == sRGB_SPACE || eColorSpace == sRGB64_SPACE) {
      g_ColorTransform.ConvertToProPhotoRGB(RGB, pPixelInfo->ROMMRGB, nChannelBoundary, 65535, true, true);
    } else if (nChannelBoundary > 0) {
      for (int i = 0; i < 3; ++i) {
        // Applies an exponent of 1/1.8 to the value scaled to 0..1, then rounds to the nearest
        // step. With boundary 255, a value of 64 gives about 0.464, or 118.3, and is stored as
        // 118; 0 and 255 stay as they are.
        const double v = std::pow(static_cast<double>(RGB[i]) / nChannelBoundary, 0.5555555555555556);
        pPixelInfo->ROMMRGB[i] = static_cast<PIXEL>(static_cast<int>(v * nChannelBoundary + 0.5));
      }
    } else {
      // A zero boundary has no range to scale by: the values stay as read.
      for (int i = 0; i < 3; ++i) pPixelInfo->ROMMRGB[i] = RGB[i];
    }
  }
  if (pPixelInfo->bGetHSV) {
    // Must follow the ROMMRGB block, because when both groups are wanted HSV is derived from the
    // converted values and not from the pixel as read.
    if (pPixelInfo->bGetROMMRGB) {
      uint32_t h = 0, s = 0, v = 0;
      FastRGB48toHSV(pPixelInfo->ROMMRGB[0], pPixelInfo->ROMMRGB[1], pPixelInfo->ROMMRGB[2], h, s, v);
      pPixelInfo->HSV[0] = static_cast<INT>(h);
      pPixelInfo->HSV[1] = static_cast<INT>(s);
      pPixelInfo->HSV[2] = static_cast<INT>(v);
    } else {
      int32_t h = 0, s = 0, v = 0;
      // This conversion takes bytes, so only the low eight bits of each value count; it fits
      // pixels in the range 0..255.
      FastRGB24toHSV(static_cast<BYTE>(RGB[0]), static_cast<BYTE>(RGB[1]), static_cast<BYTE>(RGB[2]), h, s, v);
      pPixelInfo->HSV[0] = h;
      pPixelInfo->HSV[1] = s;
      pPixelInfo->HSV[2] = v;
    }
  }
  return S_OK;
}

namespace {

// The merged table of a curve into the caller's table, which has room for
// boundary + 1 entries. A curve the effect could not make copies nothing:
// its table would be the one of an earlier setting or none.
template <class Setting, class Data, class Generate>
HRESULT CopyCurveTable(CEffectHandler& handler, const Setting& setting, Data& data, tagToneMappingInfo& mapping,
                       Generate generate) {
  // The data must be initialised before generate fills its tables.
  const HRESULT hr = data.InitEffectData();
  if (hr < 0) {
    DebugMsg("[Assert] data.InitEffectData() , Error! (No return) hr=%x", static_cast<unsigned>(hr));
    return hr;
  }
  auto* pControl = dynamic_cast<CToneCurveControl*>(
      static_cast<CBaseEffect*>(handler.GetEffectByID(FUNCTION_SET_TONECURVE, EFFECT_VERSION_3)));
  // Without a curve effect the result is still that of InitEffectData, and mapping is left as it
  // was passed.
  if (!pControl) return hr;
  const CBasicAdjuster* pMerge = nullptr;
  // The callback points pMerge at an adjuster inside data, so the pointer is good only as long as
  // the caller's data object.
  const HRESULT hrCurve = generate(*pControl, setting, data, pMerge);
  if (hrCurve < 0) {
    DebugMsg("[Assert] GenerateCurveTable , Error! hr=%x", static_cast<unsigned>(hrCurve));
    return hrCurve;
  }
  int nBoundary = 0;
  // The size is stored only when the table was copied. It is the boundary, the last index, and not
  // the entry count: 255 goes with 256 entries.
  if (pMerge && pMerge->GetMappingTable(mapping.MappingTable, nBoundary) >= 0) mapping.nMappingTableSize = nBoundary;
  return hr;
}

}  // namespace

HRESULT CEffectHandler::GetToneCurveSplitInfo(const tagToneCurveSetting& setting, tagToneMappingInfo* pMappingInfo,
                                              int nIndex) {
  _ChkPtrRtn_(pMappingInfo);
  // Three curve records, red, green and blue.
  if (nIndex < 0 || nIndex > 2) return E_INVALIDARG;
  const CToneCurveSetting curve(setting);
  CToneCurveData data;
  return CopyCurveTable(*this, curve, data, *pMappingInfo,
                        [nIndex](CToneCurveControl& control, const CToneCurveSetting& s, CToneCurveData& d,
                                 const CBasicAdjuster*& pMerge) {
                          // The address can be taken before the tables exist, since generation
                          // fills this same adjuster in place. All three channels are generated
                          // and nIndex only selects which one is copied.
                          pMerge = &d.channel[nIndex].mergeAdjuster;
                          return control.GenerateCurveTable(&s, &d, false);
                        });
}

HRESULT CEffectHandler::GetToneCurveInfo(const tagToneCurveRGBSetting& setting, tagToneMappingInfo* pMappingInfo) {
  _ChkPtrRtn_(pMappingInfo);
  const CToneCurveRGBSetting curve(setting);
  CToneCurveRGBData data;
  return CopyCurveTable(*this, curve, data, *pMappingInfo,
                        [](CToneCurveControl& control, const CToneCurveRGBSetting& s, CToneCurveRGBData& d,
                           const CBasicAdjuster*& pMerge) {
                          // This setting has a single merged curve, so there is no channel to
                          // choose.
                          pMerge = &d.mergeAdjuster;
                          return control.GenerateCurveRGBTable(&s, &d, false);
                        });
}

// Carries one point through the thinning and eye enlargement queries of each face that has a
// setting, updating it in place. With no faces or no matching settings it answers S_OK and the
// point does not move.
HRESULT CEffectHandler::QueryOriginalFeaturePoint(int nWidth, int nHeight,
                                                  QueryOriFeaturePointSetting* pQOriFPtSetting) {
  _ChkPtrRtn_(pQOriFPtSetting);
  _ChkPtrRtn_(pQOriFPtSetting->pFeaturePointsInfo);
  _ChkPtrRtn_(pQOriFPtSetting->pPt_InOut);
  const FeaturePointsInfo& info = *pQOriFPtSetting->pFeaturePointsInfo;
  // Keyed by mask id, which both orders the faces and joins them to their settings. If two faces
  // share an id, the later one in the array replaces the earlier.
  std::map<int, const FeaturePoints*> faces;
  for (int i = 0; info.pFeaturePointsArray && i < info.nArraySize; ++i)
    faces[info.pFeaturePointsArray[i].nMaskID] = &info.pFeaturePointsArray[i];
  // Looks up a face's amount in either kind of setting list. The first entry with the id wins, and
  // a missing list or array simply means the effect does not apply.
  auto amountOf = [](const auto* pSetting, int nMaskID, int& nAmount) {
    for (int i = 0; pSetting && pSetting->pSettingArray && i < pSetting->nArraySize; ++i)
      if (pSetting->pSettingArray[i].nMaskID == nMaskID) {
        nAmount = pSetting->pSettingArray[i].nAmount;
        return true;
      }
    return false;
  };
  PointD& point = *pQOriFPtSetting->pPt_InOut;
  // Runs from the highest mask id down: ids 2, 5 and 9 are visited as 9, 5, 2. Each face starts
  // from the point the previous one left, so the order affects the result.
  for (auto face = faces.rbegin(); face != faces.rend(); ++face) {
    const FeaturePoints* pFPts = face->second;
    int nAmount = 0;
    if (amountOf(pQOriFPtSetting->pFaceThinningSetting, face->first, nAmount)) {
      // The query writes its answer to point, so the input has to be a separate copy.
      const PointD Pt_in = point;
      const HRESULT hr = CFaceThinning::Query_FaceThinningPoint(nWidth, nHeight, pFPts->lEye, pFPts->rEye,
                                                                pFPts->mouth, pFPts->faceOutline, nAmount, Pt_in,
                                                                point);
      if (hr < 0) {
        DebugMsg("[Assert] CFaceThinning::Query_FaceThinningPoint(nWidth, nHeight, pFPts->lEye, pFPts->rEye, "
                 "pFPts->mouth, pFPts->faceOutline, nAmount, Pt_in, *pQOriFPtSetting->pPt_InOut) , Error! hr=%x",
                 static_cast<unsigned>(hr));
        // The point is not restored on failure; it keeps the changes made by the steps before.
        return hr;
      }
    }
    // Comes after thinning and works on the point that step produced, so the two blocks cannot be
    // swapped freely.
    if (amountOf(pQOriFPtSetting->pEyeEnlargeSetting, face->first, nAmount)) {
      const PointD Pt_in = point;
      const HRESULT hr =
          CEyeEnlarge::Query_EyeEnlargePoint(nWidth, nHeight, pFPts->lEye, pFPts->rEye, nAmount, Pt_in, point);
      if (hr < 0) {
        DebugMsg("[Assert] CEyeEnlarge::Query_EyeEnlargePoint(nWidth, nHeight, pFPts->lEye, pFPts->rEye, nAmount, "
                 "Pt_in, *pQOriFPtSetting->pPt_InOut) , Error! hr=%x",
                 static_cast<unsigned>(hr));
        return hr;
      }
    }
  }
  return S_OK;
}
