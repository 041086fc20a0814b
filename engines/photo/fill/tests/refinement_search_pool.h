// A pool of eight threads for the refinement's pass tests, and the
// refinement bound to it with a chosen number of workers. The suggested
// thread number is 8 while the pool lives, so that a refinement made after
// it has eight workers to choose from.
#pragma once

#include <gtest/gtest.h>

#include "../../multiscale/tests/ThreadNumber.h"
#include "photo/fill/MultiScaleRefinement.h"

namespace search_test {

struct Pool {
  multiscale_test::ThreadNumber count{8};
  engutil::PThreadPool pool;
  Pool() { pool.CreateThread(8, 0); }
};

// The used worker count: SetUsedThreadNumber where the class has it (the
// version-4 class keeps only the count).
template <typename R>
auto SetUsed(R& r, int workers, int) -> decltype(r.SetUsedThreadNumber(workers)) {
  return r.SetUsedThreadNumber(workers);
}
template <typename R>
void SetUsed(R& r, int workers, long) {
  r.m_nUsedThreadNumber = workers < 1 ? 1 : workers > r.m_nThreadNumber ? r.m_nThreadNumber : workers;
}

inline void UseWorkers(photo::MultiScaleRefinement& r, engutil::PThreadPool& pool, int workers) {
  r.SetThreadPool(&pool);
  SetUsed(r, workers, 0);
  ASSERT_EQ(r.m_nUsedThreadNumber, workers);
}

}  // namespace search_test
