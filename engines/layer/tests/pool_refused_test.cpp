#include <gtest/gtest.h>

#include "RefusedThreads.h"
#include "layer/base/LayerWorkerPool.h"

namespace {

void Nothing(void*, int*) {}

// Every start refused: a stopped pool whose hand-over fails at once
// instead of spinning for a worker that does not exist.
TEST(LayerThreadPoolRefused, NoWorkerStarted) {
  Dorvik::LayerWorkerPool pool;
  {
    refusedthreads::Refusing refusing;
    EXPECT_EQ(pool.Initialize(4), S_OK);
  }
  EXPECT_EQ(pool.QueryThreadCount(), 0);
  int result = 0;
  pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  EXPECT_EQ(pool.AssignTask(Nothing, nullptr, &result, &cond, &lock), E_INVALIDARG);
}

}  // namespace
