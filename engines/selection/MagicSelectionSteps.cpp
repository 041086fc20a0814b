// The refinement steps of a sample's update whose stages are not built in
// yet: each leaves the selection as it is, so a sample still runs from the
// cut to the hard labels.
#include "selection/MagicSelection.h"

namespace kelto {

void MagicSelection::RefineRegionBoundary(QvImage*, const QvRect&) {}
void MagicSelection::RefineCornerBoundary(QvImage*, const QvRect&) {}
void MagicSelection::RefineThickEdge(QvImage*, const QvRect&, const SelectionStroke&, bool& touched) { touched = false; }

}  // namespace kelto
