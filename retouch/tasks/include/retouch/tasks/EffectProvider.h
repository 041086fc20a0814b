// The effect objects a render borrows. The interface layer's effect handler
// owns and makes them; the pipeline only asks for the object of a function
// identifier at an effect version, so it needs no more of the handler than
// this.
#pragma once

#include "retouch/vocabulary/FunctionId.h"

class IEffectProvider {
 public:
  virtual ~IEffectProvider() = default;
  // The effect object of the pair (a CBaseEffect), or null when the version
  // has no class for it. The provider keeps ownership.
  virtual void* GetEffectByID(_FUNCTION_ID eFunctionID, EFFECT_VERSION eEffectVersion) = 0;
};
