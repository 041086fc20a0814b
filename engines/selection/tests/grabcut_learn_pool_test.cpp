#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "GrabcutFixture.h"
#include "GrabcutModels.h"
#include "engutil/BasicClass/SimdFlags.h"

using grabcuttest::Bgr;
using grabcuttest::Image;
using grabcuttest::MakeGrabcut;
using kelto::Grabcut;

namespace {

// What an expectation step leaves: the component of every pixel that took
// part and each component's sample count and sums.
struct Outcome {
  std::vector<int> indices;
  std::vector<double> sums;
};

// A random 35 x 21 picture (rows of 4 k + 3 pixels) with random labels and
// segments and random models, learnt once by `workers` workers (0: the
// calling thread's path).
Outcome Learn(int workers, int step) {
  Image image(35, 21, Bgr{0, 0, 0});
  std::mt19937 rng(11);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 35; ++x) image.Set(x, y, Bgr{(unsigned char)rng(), (unsigned char)rng(), (unsigned char)rng()});
  auto g = MakeGrabcut(workers > 0 ? workers : 1);
  EXPECT_TRUE(image.Bind(*g));
  EXPECT_TRUE(g->Prepare(step));
  grabcuttest::RandomModel(*g->foregroundGmm, 5);
  grabcuttest::RandomModel(*g->backgroundGmm, 6);
  const size_t aw = size_t(g->alignedWidth);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 35; ++x) {
      g->trimap[y * aw + x] = (unsigned char)(rng() % 4);
      g->segmentMap[y * aw + x] = (unsigned char)(rng() & 1);
    }
  g->processRect = kelto::QvRect{1, 2, 33, 18};
  const bool saved = engutil::g_is_support_SSE2;
  engutil::g_is_support_SSE2 = workers > 0;
  g->DoExpectationStep();
  engutil::g_is_support_SSE2 = saved;
  Outcome o;
  const int s = g->expectationStep;
  for (int y = 2; y < 20; y += s)
    for (int x = 1; x < 34; x += s)
      if (g->trimap[y * aw + x] != 3) o.indices.push_back(g->componentIndex[y * aw + x]);
  for (kelto::GMM* m : {g->foregroundGmm, g->backgroundGmm})
    for (int k = 0; k < 3; ++k) {
      const kelto::Gaussian& c = *m->components[k];
      o.sums.push_back(c.sampleCount);
      for (int i = 0; i < 3; ++i) o.sums.push_back(c.sum[i]);
      o.sums.push_back(c.sumX);
      o.sums.push_back(c.sumYY);
    }
  return o;
}

}  // namespace

TEST(GrabcutLearnPool, ParallelAssignmentMatchesTheCallingThread) {
  for (int step : {1, 4}) {
    const Outcome plain = Learn(0, step);
    for (int workers : {1, 3, 8}) {
      const Outcome parallel = Learn(workers, step);
      EXPECT_EQ(parallel.indices, plain.indices) << workers << " workers, step " << step;
      EXPECT_EQ(parallel.sums, plain.sums) << workers << " workers, step " << step;
    }
  }
}
