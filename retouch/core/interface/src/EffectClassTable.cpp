// The effect handler's creation tables: for each effect version, the class
// made for a function identifier. Only classes that are built have rows; a
// family adds its rows here, as one block under a comment naming it, when
// its effects land. A pair without a row makes no object (the handler
// records null for it).
#include <new>

#include "AutoToneAdjuster.h"
#include "CropRotate.h"
#include "EffectHandler.h"
#include "LightInfo.h"
#include "MaskDodgeBurnAdjuster.h"
#include "MaskExposureAdjuster.h"
#include "MaskToneAdjuster.h"
#include "MaskWhitenToothAdjuster.h"
#include "SplitToneEffect.h"
#include "ToneControl.h"
#include "ToneCurveControl.h"
#include "ToneLevelControl.h"

namespace {

template <class T>
CBaseEffect* Make() {
  return new (std::nothrow) T();
}

CBaseEffect* NewEffectClass3(_FUNCTION_ID eFunctionID) {
  switch (eFunctionID) {
    // Tone: automatic tone, the tone curve of whites, blacks, brightness and
    // contrast, the light analysis, levels, curves and split tone.
    case FUNCTION_DETECT_AUTO_TONE:
      return Make<CAutoToneAdjuster>();
    case FUNCTION_SET_TONE:
      return Make<CToneControl>();
    case FUNCTION_GET_LIGHTING_INFO:
      return Make<CLightInfo>();
    case FUNCTION_SET_LEVEL:
    case FUNCTION_SET_LEVEL_RGB:
      return Make<CToneLevelControl>();
    case FUNCTION_SET_TONECURVE:
    case FUNCTION_SET_TONECURVE_RGB:
      return Make<CToneCurveControl>();
    case FUNCTION_SET_SPLITTONE:
      return Make<CSplitToneEffect>();
    // Geometry: crop and rotate.
    case FUNCTION_SET_CROPROTATE:
      return Make<CCropRotate>();
    // Masked tone: tone, teeth, dodge and burn, exposure through masks.
    case FUNCTION_SET_TONE_MASK:
      return Make<CMaskToneAdjuster>();
    case FUNCTION_SET_WHITENTOOTH_MASK:
      return Make<CMaskWhitenToothAdjuster>();
    case FUNCTION_SET_DODGEBURN_MASK:
      return Make<CMaskDodgeBurnAdjuster>();
    case FUNCTION_SET_EXPOSURE_MASK:
      return Make<CMaskExposureAdjuster>();
    default:
      return nullptr;
  }
}

// Version 4 keeps version 3's classes for these.
CBaseEffect* NewEffectClass4(_FUNCTION_ID eFunctionID) {
  switch (eFunctionID) {
    // Tone, and masked tone.
    case FUNCTION_DETECT_AUTO_TONE:
    case FUNCTION_SET_TONE:
    case FUNCTION_GET_LIGHTING_INFO:
    case FUNCTION_SET_TONE_MASK:
      return NewEffectClass3(eFunctionID);
    default:
      return nullptr;
  }
}

CBaseEffect* NewEffectClass6(_FUNCTION_ID eFunctionID) {
  switch (eFunctionID) {
    // Tone.
    case FUNCTION_SET_TONE:
      return Make<CToneControl6>();
    // Masked tone: exposure through masks.
    case FUNCTION_SET_EXPOSURE_MASK:
      return Make<CMaskExposureAdjuster6>();
    default:
      return nullptr;
  }
}

CBaseEffect* NewEffectClass8(_FUNCTION_ID eFunctionID) {
  switch (eFunctionID) {
    // Tone: the curve and the light analysis.
    case FUNCTION_SET_TONE:
      return Make<CToneControl8>();
    case FUNCTION_GET_LIGHTING_INFO:
      return Make<CLightInfo8>();
    // Masked tone: exposure through masks; the camera-correction exposure
    // runs on the previous version's exposure effect.
    case FUNCTION_SET_EXPOSURE_MASK:
      return Make<CMaskExposureAdjuster8>();
    case FUNCTION_SET_CAMERACORRECT_EXPOSURE:
      return Make<CMaskExposureAdjuster6>();
    default:
      return nullptr;
  }
}

CBaseEffect* NewEffectClass9(_FUNCTION_ID eFunctionID) {
  switch (eFunctionID) {
    // Masked tone: the camera-correction exposure.
    case FUNCTION_SET_CAMERACORRECT_EXPOSURE:
      return Make<CMaskExposureAdjuster8>();
    default:
      return nullptr;
  }
}

CBaseEffect* NewEffectClassNone(_FUNCTION_ID) { return nullptr; }

}  // namespace

EffectClassMaker EffectClassTable(EFFECT_VERSION eEffectVersion) {
  switch (eEffectVersion) {
    case EFFECT_VERSION_3:
      return &NewEffectClass3;
    case EFFECT_VERSION_4:
      return &NewEffectClass4;
    case EFFECT_VERSION_6:
      return &NewEffectClass6;
    case EFFECT_VERSION_8:
      return &NewEffectClass8;
    case EFFECT_VERSION_9:
      return &NewEffectClass9;
    case EFFECT_VERSION_5:
    case EFFECT_VERSION_7:
      return &NewEffectClassNone;
    default:
      return nullptr;
  }
}
