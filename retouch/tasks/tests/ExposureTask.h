// An exposure task of one version and global exposure, without masks.
#pragma once

#include <memory>

#include "retouch/tasks/MaskToneProcessors.h"

inline std::shared_ptr<CExposureSetting> Exposure(double e, EFFECT_VERSION version) {
  auto s = std::make_shared<CExposureSetting>();
  s->dExposure = e;
  s->eEffectVersion = version;
  return s;
}
