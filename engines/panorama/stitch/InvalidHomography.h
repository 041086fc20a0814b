// The records of the quarter-turn vote over a group's rotated pairs: one
// proposal per rotated pair (turn this image by this degree) and the tally
// of proposals, one entry per image number and degree.
#pragma once

#include <utility>
#include <vector>

#include "panorama/include/PanoramaRecords.h"

namespace panorama {

struct InvalidMatchingSolution {
  ImageInfo* pImage = nullptr;  // the image to turn (not owned)
  int nDegree = 0;              // 90, -90 or 0
  bool bHorizontal = false;     // the pair direction assumed: true when side by side
};

// Proposals with their counts, in order of first appearance.
using SolutionStatistic = std::vector<std::pair<InvalidMatchingSolution, int>>;

}  // namespace panorama
