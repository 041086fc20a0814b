// The panorama engine's soft-masking interface: the selection engine's
// ISoftMasking (selection/include/KeltoInterfaces.h) slot for slot, but for
// slot 9, Run, which takes the stroke-mask image that marks the object in
// place of brush strokes (referenced, not copied, until the next Run). The
// burst-shot cut-out reaches the object through it inside the engine. The
// records are the selection engine's.
#pragma once

#include "engutil/image/QvImage.h"
#include "selection/include/KeltoInterfaces.h"

#ifndef VX_SELECTION_NS
#error "compile the panorama's soft masking through vx_panorama_softmasking"
#endif

namespace VX_SELECTION_NS {

class ISoftMasking : public ISoftMaskingSlots<engutil::QvImage*> {};

}  // namespace VX_SELECTION_NS
