// The magic selection's thick-edge map dump. Its stage is not built in
// yet: it refuses with E_FAIL.
#include "selection/MagicSelection.h"

namespace kelto {

HRESULT MagicSelection::DumpThickEdgeExtensionMap(const char*) { return E_FAIL; }

}  // namespace kelto
