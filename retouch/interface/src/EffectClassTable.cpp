// The effect handler's creation tables: for each effect version, the class
// the families' descriptors name for a function identifier. A pair without
// one makes no object (the handler records null for it); a version outside
// 3..9 has no table.
#include "retouch/tasks/EffectFamily.h"
#include "retouch/interface/EffectHandler.h"

namespace {

template <int nVersion>
CBaseEffect* NewEffectClass(_FUNCTION_ID eFunctionID) {
  const FamilyRow* row = FindFamilyRow(eFunctionID, nVersion);
  return row && row->pfnEffect ? row->pfnEffect() : nullptr;
}

}  // namespace

EffectClassMaker EffectClassTable(EFFECT_VERSION eEffectVersion) {
  switch (eEffectVersion) {
    case EFFECT_VERSION_3: return &NewEffectClass<3>;
    case EFFECT_VERSION_4: return &NewEffectClass<4>;
    case EFFECT_VERSION_5: return &NewEffectClass<5>;
    case EFFECT_VERSION_6: return &NewEffectClass<6>;
    case EFFECT_VERSION_7: return &NewEffectClass<7>;
    case EFFECT_VERSION_8: return &NewEffectClass<8>;
    case EFFECT_VERSION_9: return &NewEffectClass<9>;
    default: return nullptr;
  }
}
