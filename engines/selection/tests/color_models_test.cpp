/*
 * Checks the two stages of the colour models: clusters taken from an 8 x 8 x 8 colour histogram,
 * then merged or split, and Gaussian components fitted to samples and combined in a mixture. The
 * cluster tests fill a histogram or set cluster means directly, run one operation and compare
 * counts and means worked out by hand. The model tests add samples first and call the update next,
 * since weights, means and covariances are read only after it. Colours are B, G, R in the range 0
 * to 1, so a histogram bin is 1/8 wide and bin 0 has its centre at 0.0625.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "selection/graphcut/ColorCluster.h"
#include "selection/graphcut/GaussianMixture.h"

using kelto::ColorCluster;
using kelto::ColorClusterList;
using kelto::Gaussian;
using kelto::GMM;

namespace {

using Histogram = int32_t[8][8][8];

// Fills `bins` bins of value v in B-major order.
void FillBins(Histogram h, int bins, int32_t v) {
  // The parameter h is only a pointer here, so the size has to come from the type: 512 bins of 4
  // bytes.
  std::memset(h, 0, sizeof(Histogram));
  // R runs fastest, then G, then B: bin 30 is h[0][3][6]. At most 512 bins fit.
  for (int i = 0; i < bins; ++i) h[i / 64][(i / 8) % 8][i % 8] = v;
}

// Replaces the list's array, freeing the old one first. Each cluster gets the same count of 10, so
// merging two of them gives the plain average of their means.
void SetClusters(ColorClusterList& list, const std::vector<std::vector<float>>& means) {
  delete[] list.clusters;
  list.clusters = new ColorCluster[means.size()]();
  list.count = int32_t(means.size());
  for (size_t i = 0; i < means.size(); ++i) {
    list.clusters[i].count = 10;
    for (int c = 0; c < 3; ++c) list.clusters[i].mean[c] = means[i][size_t(c)];
  }
}

}  // namespace

// Up to 30 filled bins become one cluster each; with 31 the histogram is reduced to blocks of 2 x
// 2 x 2 bins, of which there are 4 x 4 x 4 = 64.
TEST(ColorClusters, HistogramLevels) {
  struct Case {
    int bins;
    int32_t value;
    int32_t expectCount;
  } cases[] = {{30, 7, 30}, {31, 7, 0 /* block level */}, {5, 40, 5}};
  for (const Case& c : cases) {
    Histogram h;
    FillBins(h, c.bins, c.value);
    ColorClusterList list;
    list.HistogramToClusters(h);
    if (c.expectCount) {
      EXPECT_EQ(list.count, c.expectCount) << c.bins;
      EXPECT_FLOAT_EQ(list.clusters[0].mean[2], 0.0625f);
      EXPECT_EQ(list.clusters[0].count, c.value);
    } else {
      // 31 bins in B-major order fall into the blocks of B 0..1, G 0..7.
      EXPECT_LE(list.count, 64);
      // Grouping bins into blocks must lose no samples. The first block spans G bins 0 and 1, with
      // centres 0.0625 and 0.1875, hence the mean G of 0.125, while B stays in bin 0.
      int64_t total = 0;
      for (int i = 0; i < list.count; ++i) total += list.clusters[i].count;
      EXPECT_EQ(total, 31 * 7);
      EXPECT_FLOAT_EQ(list.clusters[0].mean[0], 0.0625f);
      EXPECT_FLOAT_EQ(list.clusters[0].mean[1], 0.125f);
    }
  }
}

// The threshold is 1 % of the largest bin, here 1000 / 100 = 10. Bins at or below it are zeroed in
// the caller's own histogram, so 10 goes and 11 stays. Four bins are left: 49, 1000, 1000 and 11.
TEST(ColorClusters, ThresholdClearsCallerBinsAndEmptyKeepsList) {
  Histogram h;
  FillBins(h, 3, 1000);
  h[7][7][7] = 10;  // exactly 1 %: cleared
  h[7][7][6] = 11;
  h[0][0][0] = 49;  // a largest bin below 50 would give threshold 0
  ColorClusterList list;
  list.HistogramToClusters(h);
  EXPECT_EQ(h[7][7][7], 0);
  EXPECT_EQ(h[7][7][6], 11);
  EXPECT_EQ(list.count, 4);
  ColorCluster* before = list.clusters;
  std::memset(h, 0, sizeof(h));
  // A histogram without samples leaves the former clusters in place: the same array and the same
  // count.
  list.HistogramToClusters(h);
  EXPECT_EQ(list.clusters, before);
  EXPECT_EQ(list.count, 4);

  // With 49 as the largest bin the threshold is 0, so even the bin holding a single sample becomes
  // a cluster.
  FillBins(h, 2, 49);
  h[5][5][5] = 1;
  list.HistogramToClusters(h);
  EXPECT_EQ(list.count, 3);
}

// Close clusters are merged even when the list is already within the maximum: the first case goes
// from 2 to 1 with a maximum of 3. Its squared distance is 3 x 0.16137 squared, about 0.07812,
// just under the limit; the second case has about 0.09 and stays at 2.
TEST(ColorClusters, Merging) {
  struct Case {
    const char* name;
    std::vector<std::vector<float>> means;
    int max;
    int32_t expectCount;
    float expectFirstB;  // mean B of cluster 0 afterwards
  } cases[] = {
      // Brightness-only pair: factor 0.5, merges up to squared distance 0.078125.
      {"brightness 0.078", {{0.2f, 0.2f, 0.2f}, {0.2f + 0.16137f, 0.2f + 0.16137f, 0.2f + 0.16137f}}, 3, 1, 0.280685f},
      {"brightness 0.09", {{0.2f, 0.2f, 0.2f}, {0.3732f, 0.3732f, 0.3732f}}, 3, 2, 0.2f},
      {"one cluster", {{0.5f, 0.1f, 0.1f}}, 3, 1, 0.5f},
      // Equal distances: (0, 1) is merged first.
      {"tie", {{0.0f, 0.0f, 0.9f}, {0.0f, 0.5f, 0.9f}, {0.0f, 1.0f, 0.9f}, {1.0f, 0.0f, 0.0f}}, 3, 3, 0.0f},
  };
  for (auto& c : cases) {
    ColorClusterList list;
    SetClusters(list, c.means);
    list.MergeClusters(c.max);
    EXPECT_EQ(list.count, c.expectCount) << c.name;
    EXPECT_NEAR(list.clusters[0].mean[0], c.expectFirstB, 1e-4) << c.name;
    if (std::string(c.name) == "tie") {
      // Clusters 0 and 1 had G 0 and 0.5 with equal counts, so the merged G is 0.25.
      EXPECT_FLOAT_EQ(list.clusters[0].mean[1], 0.25f);
      EXPECT_FLOAT_EQ(list.clusters[1].mean[0], 1.0f);  // the last moved into slot 1
    }
  }
}

// Values are compared in mirrored pairs, first with last: in B these differ by 0.8, 0.8 and 0.6. A
// spread of 0.3 is exceeded and the split succeeds; 0.9 is not.
TEST(ColorClusters, SplitToTwo) {
  const float b[] = {0.1f, 0.1f, 0.2f, 0.8f, 0.9f, 0.9f};
  const float g[] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  const float r[] = {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f};
  ColorCluster pair[2];
  float sd[2][3];
  struct Case {
    float spread[3];
    bool ok;
  } cases[] = {
      {{0.3f, 0.0f, 0.0f}, true},
      {{0.9f, 0.0f, 0.0f}, false},  // no mirrored pair differs by more
      {{0.3f, 0.5f, 0.5f}, false},  // G = R above B picks B, whose spread 0.3 ... is not the largest: B still
  };
  cases[2].spread[0] = 0.85f;  // G = R = 0.9 > B: channel B with s 0.85 -> only |0.1-0.9| > 0.85? 0.8 no
  cases[2].spread[1] = cases[2].spread[2] = 0.9f;
  for (auto& c : cases) EXPECT_EQ(kelto::SplitToTwoCluster(b, g, r, 6, c.spread, pair, sd), c.ok);
  // Split again with the first case, because the last call of the loop failed and the checks below
  // read pair and sd.
  ASSERT_TRUE(kelto::SplitToTwoCluster(b, g, r, 6, cases[0].spread, pair, sd));
  EXPECT_EQ(pair[0].count, 3);
  EXPECT_NEAR(pair[0].mean[0], 0.4f / 3.0f, 1e-6);
  // The upper half is 0.8, 0.9, 0.9; its deviation divides by the count 3, not by 2, which gives
  // about 0.047.
  EXPECT_NEAR(sd[1][0], std::sqrt((0.64f + 0.81f * 2) / 3 - (2.6f / 3) * (2.6f / 3)), 1e-4);
  EXPECT_FALSE(kelto::SplitToTwoCluster(b, g, r, 1, cases[0].spread, pair, sd));
  EXPECT_FALSE(kelto::SplitToTwoCluster(nullptr, g, r, 6, cases[0].spread, pair, sd));
}

// Nine samples of one colour have no variance, so the covariance is just the 0.001 added to its
// diagonal: the inverse has 1000 there and the determinant is 0.001 cubed. The positions 10 to 12
// and 20 to 22 have the means 11 and 21 and the variance 2/3.
TEST(ColorModels, ComponentUpdate) {
  Gaussian one(3);
  const float c[3] = {0.25f, 0.5f, 0.75f};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) one.AddMember(c, 10 + x, 20 + y);
  one.Update();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(one.covariance[i * 3 + j], i == j ? 0.001f : 0.0f, 1e-6) << i << j;
      EXPECT_NEAR(one.inverseCovariance[i * 3 + j], i == j ? 1000.0f : 0.0f, 1.0f) << i << j;
    }
  EXPECT_NEAR(one.determinant, 1e-9, 1e-11);
  EXPECT_FLOAT_EQ(one.meanX, 11.0f);
  EXPECT_FLOAT_EQ(one.meanY, 21.0f);
  EXPECT_NEAR(one.stdX, std::sqrt(2.0f / 3.0f), 1e-3);
  EXPECT_NEAR(one.stdY, std::sqrt(2.0f / 3.0f), 1e-3);

  // A negative variance clears its row and column before the 0.001.
  Gaussian neg(3);
  // Sets the raw sums by hand to reach a state real samples would not give. With the mean at 0.5,
  // the other entries are 0.3 - 0.25 = 0.05, and the diagonal ends at 0.051.
  neg.sampleCount = 1;
  neg.sum[0] = neg.sum[1] = neg.sum[2] = 0.5f;
  for (int i = 0; i < 9; ++i) neg.sumProducts[i] = 0.3f;
  neg.sumProducts[0] = 0.2f;  // 0.2 - 0.25 < 0
  neg.Update();
  EXPECT_FLOAT_EQ(neg.covariance[0], 0.001f);
  EXPECT_FLOAT_EQ(neg.covariance[1], 0.0f);
  EXPECT_FLOAT_EQ(neg.covariance[3], 0.0f);
  EXPECT_NEAR(neg.covariance[4], 0.051f, 1e-6);

  // Without samples: weight 0, statistics 0, mean and covariance kept.
  one.CleanSum();
  EXPECT_EQ(one.Update(), 0.0f);
  EXPECT_EQ(one.weight, 0.0f);
  EXPECT_EQ(one.meanX, 0.0f);
  EXPECT_FLOAT_EQ(one.mean[2], 0.75f);
  // Still 0.001 and not 0.002: an update without samples does not add to the diagonal again.
  EXPECT_NEAR(one.covariance[0], 0.001f, 1e-6);
  Gaussian fresh(3);
  EXPECT_FALSE(fresh.DbgIsNoInfo());
  fresh.weight = 0.0f;
  EXPECT_TRUE(fresh.DbgIsNoInfo());
  float m2[4] = {2, 1, 1, 3};
  // 2 x 3 - 1 x 1 = 5; a dimension of 4 is answered with 0.
  EXPECT_EQ(Gaussian::GetDeterminant(m2, 2), 5.0f);
  EXPECT_EQ(Gaussian::GetDeterminant(m2, 4), 0.0f);
}

TEST(ColorModels, ModelAndTable) {
  GMM model(3, 3);
  // With no samples in the whole model the equal starting weights survive. Once any component has
  // samples, an empty one drops to weight 0, as component 2 does below.
  EXPECT_EQ(model.UpdateGmm(), 0.0f);
  for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(model.components[k]->weight, 1.0f / 3.0f);

  struct Case {
    float x, expect;
  } table[] = {{0.5f, 1.0f}, {0.0f, 1.0f}, {-20.0f, std::exp(-13.9975f)}, {-1.0f, std::exp(-1.0f)},
               {NAN, 1.0f}, {-1e30f, std::exp(-13.9975f)}};
  // The table is clamped at both ends: arguments from 0 up, and NaN, give 1, and those below its
  // range give its last value, exp(-13.9975).
  for (const Case& c : table) EXPECT_NEAR(model.expTable.Expf(c.x), c.expect, 1e-6 * c.expect + 1e-7) << c.x;

  const float a[3] = {0.2f, 0.2f, 0.2f}, b[3] = {0.8f, 0.8f, 0.8f};
  for (int i = 0; i < 3; ++i) model.components[0]->AddFeature(a);
  model.components[1]->AddFeature(b);
  const float first = model.UpdateGmm();
  EXPECT_FLOAT_EQ(model.components[0]->weight, 0.75f);
  EXPECT_FLOAT_EQ(model.components[2]->weight, 0.0f);
  // The update returns how far the means moved, weighted by the new weights. The means start at 0,
  // so component 0 moves sqrt(3 x 0.04) with weight 3/4 and component 1 moves sqrt(3 x 0.64) with
  // weight 1/4.
  EXPECT_NEAR(first, 0.75f * std::sqrt(0.12f) + 0.25f * std::sqrt(1.92f), 1e-5);
  EXPECT_EQ(model.UpdateGmm(), 0.0f);  // means unchanged

  EXPECT_EQ(kelto::BestComponent(model, b), 1);
  EXPECT_EQ(kelto::BestComponent(model, a), 0);
  // At the component's own mean the exponential is 1, which leaves the weight 0.75. GetPdf divides
  // by the root of the determinant as well and comes to about 31623, hence its wide tolerance of
  // 1.
  EXPECT_NEAR(kelto::ModelLikelihood(model, a), 0.75f, 1e-5);
  EXPECT_EQ(model.GetPdf(2, a), 0.0f);
  EXPECT_NEAR(model.GetPdf(0, a), 1.0f / model.components[0]->sqrtDeterminant, 1.0f);
}
