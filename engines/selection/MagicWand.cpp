/*
 * Hands out the wand's interface by identifier; the selection operations all fail without reading
 * their arguments.
 */
#include "selection/MagicWand.h"

namespace kelto {

HRESULT MagicWand::QueryInterface(const VxInterfaceId& iid, void** out) {
  if (!out) return E_FAIL;
  // Returns before the store, so a caller must test the result, not the pointer.
  if (!IsEqualInterfaceId(iid, IID_MAGIC_WAND)) return E_FAIL;
  *out = static_cast<IMagicWand*>(this);
  return S_OK;
}

HRESULT MagicWand::Initialize(const KT_Image&) { return E_FAIL; }

HRESULT MagicWand::Uninitialize() { return E_FAIL; }

// The mask keeps its contents.
HRESULT MagicWand::Apply(KT_AlphaImage&, const KT_Point&, float, char, char, KT_SELECT_OPERATION) { return E_FAIL; }

}  // namespace kelto
