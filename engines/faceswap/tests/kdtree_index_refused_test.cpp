// The k-d tree's search pool: its workers joined when the index goes, and a
// search whose workers the system refused run whole on the calling thread.
#include <gtest/gtest.h>

#include <vector>

#include "FakeHost.h"
#include "RefusedThreads.h"
#include "faceswap/models/imagealignment/KDTreeIndex.h"

namespace {

using namespace yoska;

// Row r of 40: (r, 0, 0, 0); each query is a row, its own nearest.
std::vector<float> Rows() {
  std::vector<float> v(40 * 4, 0.0f);
  for (int r = 0; r < 40; ++r) v[size_t(r) * 4] = float(r);
  return v;
}

TEST(KDTreeIndexPool, WorkersJoinedAndRefusedOnesRunOnTheCaller) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 4}});
  std::vector<float> values = Rows();
  const cvflann::Matrix<float> rows(values.data(), 40, 4);
  SearchParams params;
  params.checks = 64;
  for (bool refuse : {false, true}) {
    const size_t mark = refusedthreads::StartedCount();
    {
      NeighborLists indices;
      DistanceLists dists;
      if (refuse) {
        refusedthreads::Refusing refusing;
        KDTreeIndex index(rows, KDTreeIndexParams{1});
        index.buildIndex();
        ASSERT_EQ(index.WorkersFor(40), 4);
        EXPECT_EQ(index.knnSearch(rows, indices, dists, 2, params), 80);
      } else {
        KDTreeIndex index(rows, KDTreeIndexParams{1});
        index.buildIndex();
        EXPECT_EQ(index.knnSearch(rows, indices, dists, 2, params), 80);
      }
      for (int r = 0; r < 40; ++r) {
        ASSERT_EQ(indices[size_t(r)].size(), 2u) << refuse << " " << r;
        EXPECT_EQ(indices[size_t(r)][0], r) << refuse;
      }
    }
    const std::vector<refusedthreads::StartedThread> started = refusedthreads::StartedSince(mark);
    EXPECT_EQ(started.size(), refuse ? 0u : 4u);
    for (const refusedthreads::StartedThread& t : started) EXPECT_TRUE(t.bJoined);
  }
}

}  // namespace
