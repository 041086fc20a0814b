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

inline void UseWorkers(photo::MultiScaleRefinement& r, engutil::PThreadPool& pool, int workers) {
  r.SetThreadPool(&pool);
  r.SetUsedThreadNumber(workers);
  ASSERT_EQ(r.m_nUsedThreadNumber, workers);
}

}  // namespace search_test
