// The magic wand object (IID_MAGIC_WAND). Its flood fill is not built in
// yet: every operation refuses with E_FAIL, while QueryInterface already
// answers as the finished object will.
#pragma once

#include "selection/include/KeltoInterfaces.h"

namespace kelto {

class MagicWand : public IMagicWand {
 public:
  MagicWand() = default;
  ~MagicWand() override = default;

  // IID_MAGIC_WAND: the object. Any other identifier: E_FAIL and *out left
  // as the caller had it; a null out: E_FAIL.
  HRESULT QueryInterface(const VxInterfaceId& iid, void** out) override;

  HRESULT Initialize(const KT_Image& image) override;
  HRESULT Uninitialize() override;
  HRESULT Apply(KT_AlphaImage& mask, const KT_Point& seed, float fTolerance, char bContinuous, char bAntiAliasing,
                KT_SELECT_OPERATION nMergeMode) override;
};

}  // namespace kelto
