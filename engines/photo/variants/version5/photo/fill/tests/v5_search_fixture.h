// Offsets for the version-5 search tests on the refinement's test levels:
// a block given an offset with the distance and penalty it costs there; the
// settings and calls the tests make, in the form of the engine they run on
// (the tests also run on the version-4 engine, whose tuning record names
// its fields otherwise and whose class has its own cancel calls).
#pragma once

#include <algorithm>
#include <cstdint>

#include "refinement_distance_fixture.h"

// The tuning field of a role: `shared` in the later versions' record,
// `own` in version 4's.
#ifdef V5_SEARCH_IN_AMBREL4
#define V5_SETTING(r, shared, own) ((r).m_stFillParameter.own)
#else
#define V5_SETTING(r, shared, own) ((r).m_stFillParameter.shared)
#endif

namespace v5_search_test {

template <typename R>
auto UseThreads(R& r, int n, int) -> decltype(r.SetUsedThreadNumber(n)) {
  return r.SetUsedThreadNumber(n);
}
template <typename R>
void UseThreads(R& r, int n, long) {
  r.m_nUsedThreadNumber = std::clamp(n, 1, r.m_nThreadNumber);
}
// Clamped into 1 ... the refinement's worker count.
template <typename R>
void UseThreads(R& r, int n) {
  UseThreads(r, n, 0);
}

template <typename R>
auto Cancel(R& r, bool state, int) -> decltype(r.SetCancelState(state)) {
  return r.SetCancelState(state);
}
template <typename R>
void Cancel(R& r, bool state, long) {
  if (state)
    r.CancelFillProcess();
  else
    r.ResetCancelState();
}
template <typename R>
void Cancel(R& r, bool state) {
  Cancel(r, state, 0);
}

inline void SetOffset(refinement_test::Level& level, int x, int y, photo::FillPoint o) {
  photo::MultiScaleRefinement& r = level.r;
  photo::Block* b = level.At(x, y);
  b->SetOffset(o.x, o.y);
  const uint32_t d = r.GetBlockDistance(&r.m_BlockSet, x, y, o.x, o.y, photo::BlockSADMethod(2), 99878400u);
  b->SetDistance(d);
  b->SetPenalty(r.GetPropagatePenalty(x, y, o.x, o.y, d));
}

}  // namespace v5_search_test
