// The magic selection's stroke and thick-edge operations. Their stages are
// not built in yet: each refuses with E_FAIL.
#include "selection/MagicSelection.h"

namespace kelto {

HRESULT MagicSelection::MagicSelect(const SelectionStroke&, KT_AlphaImage&, bool&) { return E_FAIL; }
HRESULT MagicSelection::DumpThickEdgeExtensionMap(const char*) { return E_FAIL; }

}  // namespace kelto
