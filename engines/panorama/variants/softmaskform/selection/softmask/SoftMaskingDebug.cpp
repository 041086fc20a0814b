// The panorama's soft masking writes no debug images.
#include "selection/softmask/SoftMasking.h"

namespace VX_SELECTION_NS {

void SoftMasking::_debug_DumpImage(QvImage*, const wchar_t*) {}

}  // namespace VX_SELECTION_NS
