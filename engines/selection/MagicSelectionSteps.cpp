// The refinement step of a sample's update whose stage is not built in
// yet: it leaves the selection as it is, so a sample still runs from the
// cut to the hard labels.
#include "selection/MagicSelection.h"

namespace kelto {

void MagicSelection::RefineCornerBoundary(QvImage*, const QvRect&) {}

}  // namespace kelto
