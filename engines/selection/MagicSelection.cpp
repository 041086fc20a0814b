// The magic selection's stroke, history and thick-edge operations. Their
// stages are not built in yet: each refuses with E_FAIL.
#include "selection/MagicSelection.h"

namespace kelto {

HRESULT MagicSelection::MagicSelect(const SelectionStroke&, KT_AlphaImage&, bool&) { return E_FAIL; }
HRESULT MagicSelection::ClearStrokeHistory() { return E_FAIL; }
HRESULT MagicSelection::GetCurrentTimeStamp(int64_t&) { return E_FAIL; }
HRESULT MagicSelection::Undo(int) { return E_FAIL; }
HRESULT MagicSelection::Redo(int) { return E_FAIL; }
HRESULT MagicSelection::UpdateAlphaImage(KT_AlphaImage&, const SelectionStroke*, int, int) { return E_FAIL; }
HRESULT MagicSelection::DumpThickEdgeExtensionMap(const char*) { return E_FAIL; }

}  // namespace kelto
