// Offsets for the version-5 search tests on the refinement's test levels:
// a block given an offset with the distance and penalty it costs there.
#pragma once

#include <cstdint>

#include "refinement_distance_fixture.h"

namespace v5_search_test {

inline void SetOffset(refinement_test::Level& level, int x, int y, photo::FillPoint o) {
  photo::MultiScaleRefinement& r = level.r;
  photo::Block* b = level.At(x, y);
  b->SetOffset(o.x, o.y);
  const uint32_t d = r.GetBlockDistance(&r.m_BlockSet, x, y, o.x, o.y, photo::BlockSADMethod(2), 99878400u);
  b->SetDistance(d);
  b->SetPenalty(r.GetPropagatePenalty(x, y, o.x, o.y, d));
}

}  // namespace v5_search_test
