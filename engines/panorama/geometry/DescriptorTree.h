// The image records' k-d tree: OpenCV's FLANN index over the shared
// descriptor distance, and the two-nearest walk of its nodes.
#pragma once

#include "engutil/BasicClass/DescriptorL2.h"
#include "panorama/include/PanoramaRecords.h"

namespace panorama {

using engutil::DescriptorL2;
using DescriptorTree = cvflann::Index<DescriptorL2>;

// The two nearest rows of `indexed` to each row of `queries` by the one-tree
// index `tree` built over `indexed`, at most `checks` rows checked: the
// index's knnSearch(queries, ..., 2, SearchParams(checks, 0, sorted)) to the
// bit, two entries a query (-1 and infinity where none), by a walk of the
// index's nodes without its per-query set-up.
void SearchTwoNearest(DescriptorTree& tree, const DescriptorMatrix& indexed, const DescriptorMatrix& queries,
                      int checks, int* indices, float* dists);

}  // namespace panorama
