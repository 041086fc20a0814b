// The edge snapping's strips on the workers: a pass is cut into one strip
// per 50 rows (columns), at most one per worker, and the strips give the
// same mask as one thread.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "selection/magicselect/MagicSelection.h"

namespace {

using kelto::MagicSelection;
using Bytes = std::vector<unsigned char>;

struct Workers {
  explicit Workers(int workers) {
    m.m_nThreadCount = workers;
    started = m.InitWorkThreads();
  }
  MagicSelection m;
  bool started;
};

constexpr int kW = 230, kH = 170;

// Blobs of selection over random edge codes, thinned pixels and magnitudes
// of an unscaled kW x kH source.
struct Scene {
  Scene() : mask(size_t(kW) * kH, 0), edges(mask.size()), protect(mask.size(), 0) {
    std::mt19937 rng(7);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const int dx = x % 60 - 30, dy = y % 50 - 25;
        mask[size_t(y) * kW + x] = dx * dx + dy * dy < 300 + int(rng() % 200) ? 255 : 0;
        edges[size_t(y) * kW + x] = static_cast<unsigned char>((rng() % 12) | ((rng() % 4 == 0) ? 0x80 : 0));
        protect[size_t(y) * kW + x] = rng() % 40 == 0;
        magnitude.push_back(short(rng() % 120));
      }
  }
  Bytes Run(MagicSelection& m) const {
    m.m_nWidth = kW;
    m.m_nHeight = kH;
    if (!m.PrepareGradientStrips()) return {};
    std::memcpy(m.m_gradientMagnitude.arrays[0], magnitude.data(), magnitude.size() * sizeof(short));
    Bytes out = mask, transposed(mask.size());
    m.MultiThreadRefineBoundary(out.data(), transposed.data(), IppiSize{kW, kH}, 5, 11, edges.data(), kW, 0, 0,
                                protect.data(), kW);
    return out;
  }
  Bytes mask, edges, protect;
  std::vector<short> magnitude;
};

}  // namespace

TEST(MagicSelectionRefineWorkers, StripCount) {
  Workers w(2);
  ASSERT_TRUE(w.started);
  EXPECT_EQ(w.m.RefineBoundaryStripCount(99), 1);
  EXPECT_EQ(w.m.RefineBoundaryStripCount(100), 2);
  EXPECT_EQ(w.m.RefineBoundaryStripCount(1000), 2);
  MagicSelection alone;
  EXPECT_EQ(alone.RefineBoundaryStripCount(1000), 1);
}

TEST(MagicSelectionRefineWorkers, StripsAgreeWithOneThread) {
  const Scene scene;
  MagicSelection alone;
  const Bytes expected = scene.Run(alone);
  ASSERT_FALSE(expected.empty());
  ASSERT_NE(expected, scene.mask);  // the scene does move transitions
  Workers w(4);
  ASSERT_TRUE(w.started);
  EXPECT_EQ(scene.Run(w.m), expected);
}
