// The effect handler's creation tables: for each effect version, the class
// made for a function identifier. Only classes that are built have rows; a
// family adds its rows here, as one block under a comment naming it, when
// its effects land. A pair without a row makes no object (the handler
// records null for it).
#include <new>

#include "CropRotate.h"
#include "EffectHandler.h"
#include "ToneLevelControl.h"

namespace {

template <class T>
CBaseEffect* Make() {
  return new (std::nothrow) T();
}

CBaseEffect* NewEffectClass3(_FUNCTION_ID eFunctionID) {
  switch (eFunctionID) {
    // Tone: levels, per channel and overall.
    case FUNCTION_SET_LEVEL:
    case FUNCTION_SET_LEVEL_RGB:
      return Make<CToneLevelControl>();
    // Geometry: crop and rotate.
    case FUNCTION_SET_CROPROTATE:
      return Make<CCropRotate>();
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
    case EFFECT_VERSION_5:
    case EFFECT_VERSION_6:
    case EFFECT_VERSION_7:
    case EFFECT_VERSION_8:
    case EFFECT_VERSION_9:
      return &NewEffectClassNone;
    default:
      return nullptr;
  }
}
