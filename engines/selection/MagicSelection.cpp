#include "selection/MagicSelection.h"

namespace kelto {

HRESULT MagicSelection::QueryInterface(const VxInterfaceId& iid, void** out) {
  if (!out) return E_FAIL;
  *out = nullptr;
  if (IsEqualInterfaceId(iid, IID_MAGIC_SELECTION)) {
    *out = static_cast<IMagicSelection*>(this);
    return S_OK;
  }
  if (IsEqualInterfaceId(iid, IID_MAGIC_SELECTION_EX)) {
    *out = static_cast<IMagicSelectionEx*>(this);
    return S_OK;
  }
  return E_FAIL;
}

HRESULT MagicSelection::Initialize(const KT_Image&, bool) { return E_FAIL; }
HRESULT MagicSelection::Initialize(const KT_SplitImage&) { return E_FAIL; }
HRESULT MagicSelection::Uninitialize() { return E_FAIL; }
HRESULT MagicSelection::MagicSelect(const SelectionStroke&, KT_AlphaImage&, bool&) { return E_FAIL; }
HRESULT MagicSelection::ClearStrokeHistory() { return E_FAIL; }
HRESULT MagicSelection::GetCurrentTimeStamp(int64_t&) { return E_FAIL; }
HRESULT MagicSelection::Undo(int) { return E_FAIL; }
HRESULT MagicSelection::Redo(int) { return E_FAIL; }
HRESULT MagicSelection::UpdateAlphaImage(KT_AlphaImage&, const SelectionStroke*, int, int) { return E_FAIL; }

HRESULT MagicSelection::NotifyBatchTest() { return E_FAIL; }
HRESULT MagicSelection::SetAggressiveSelectionMode(bool) { return E_FAIL; }
HRESULT MagicSelection::SetDoThickEdgeExtension(bool) { return E_FAIL; }
HRESULT MagicSelection::SetExactGraySimulation(bool) { return E_FAIL; }
HRESULT MagicSelection::DumpThickEdgeExtensionMap(const char*) { return E_FAIL; }
HRESULT MagicSelection::SetEnableNewAlgorithm(bool) { return E_FAIL; }

}  // namespace kelto
