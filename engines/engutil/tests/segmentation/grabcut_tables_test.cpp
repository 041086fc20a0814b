/*
 * Checks the grab-cut's combined colour tables against the two separate models they are built
 * from, foreground and background. A table holds four lanes per component, each lane taken from
 * one of the two models, so that a group of four pixels with mixed labels can be scored together.
 * The tests fit models from seeded random colours, fill the sixteen tables with
 * FillCombinedGmmTables, then compare either the table entries or the row assignment made from
 * them with what each model gives by itself. The tables copy the models' values, so a model has to
 * be complete before they are filled.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "engutil/segmentation/GMM.h"
#include "engutil/segmentation/GrabcutModelTables.h"

namespace {

using engutil::GMM;
using engutil::GMMTable;

constexpr int K = engutil::kGrabcutComponentCount;

// A model fitted to K clouds around `centre`, one per component; component
// `emptied` (if any) left without samples (weight 0).
void FitClouds(GMM& model, float centre, unsigned seed, int emptied = -1) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 0.04f);
  for (int k = 0; k < K; ++k) {
    engutil::Gaussian& g = *model.m_ppGaussian[k];
    g.CleanSum();
    // Leaves before any sample is drawn, so the component's sums stay as CleanSum left them when
    // UpdateGmm derives the weights.
    if (k == emptied) continue;
    for (int n = 0; n < 30; ++n) {
      // The clouds drift apart with k: for centre 0.2, component 2 lies around (0.4, 0.1, 0.2).
      const float x[3] = {centre + 0.1f * k + noise(rng), centre - 0.05f * k + noise(rng), centre + noise(rng)};
      g.AddFeature(x);
    }
  }
  model.UpdateGmm();
}

// Sixteen tables in one array, as the grab-cut holds them.
struct TableArray {
  // Raw storage first, then each table built in place with K, as the constructor takes an
  // argument. The destructor mirrors this: every table is destroyed by hand before the block is
  // released.
  TableArray() : raw(static_cast<GMMTable*>(::operator new(sizeof(GMMTable) * engutil::kGrabcutTableCount))) {
    for (int t = 0; t < engutil::kGrabcutTableCount; ++t) new (&raw[t]) GMMTable(K);
  }
  ~TableArray() {
    for (int t = 0; t < engutil::kGrabcutTableCount; ++t) raw[t].~GMMTable();
    ::operator delete(raw);
  }
  GMMTable* raw;
};

TEST(GrabcutTablesTest, LaneSelectorsAndCombinedParameters) {
  EXPECT_EQ((std::array<int16_t, 4>{engutil::gmm_index[0][0], engutil::gmm_index[0][1], engutil::gmm_index[0][2],
                                    engutil::gmm_index[0][3]}),
            (std::array<int16_t, 4>{0, 0, 0, 0}));
  // The table number read as four bits, lane 0 the highest, 1 meaning background: 1 is 0001, so
  // only lane 3 is background, and 8 is 1000, only lane 0.
  const int16_t* one = engutil::gmm_index[1];
  const int16_t* eight = engutil::gmm_index[8];
  const int16_t* last = engutil::gmm_index[15];
  EXPECT_EQ((std::array<int16_t, 4>{one[0], one[1], one[2], one[3]}), (std::array<int16_t, 4>{0, 0, 0, 1}));
  EXPECT_EQ((std::array<int16_t, 4>{eight[0], eight[1], eight[2], eight[3]}), (std::array<int16_t, 4>{1, 0, 0, 0}));
  EXPECT_EQ((std::array<int16_t, 4>{last[0], last[1], last[2], last[3]}), (std::array<int16_t, 4>{1, 1, 1, 1}));

  GMM fg(K, 3), bg(K, 3);
  FitClouds(fg, 0.2f, 1);
  FitClouds(bg, 0.6f, 2, 3);
  TableArray tables;
  engutil::FillCombinedGmmTables(tables.raw, fg, bg);
  // Table 6 = (0, 1, 1, 0): lanes 1 and 2 background.
  const GMMTable& t = tables.raw[6];
  for (int k = 0; k < K; ++k)
    for (int lane = 0; lane < 4; ++lane) {
      const engutil::Gaussian& g = *((lane == 1 || lane == 2) ? bg : fg).m_ppGaussian[k];
      // Lanes of one component are adjacent: component 3, lane 1 is entry 13.
      const int i = 4 * k + lane;
      EXPECT_EQ(t.m_pfMean0[i], g.m_pfMean[0]);
      EXPECT_EQ(t.m_pfMean2[i], g.m_pfMean[2]);
      EXPECT_EQ(t.m_pfInverse00[i], g.m_pfInverse[0]);
      // The inverse is a symmetric 3 x 3 matrix stored by rows, so an off-diagonal term counts
      // twice in the quadratic form. Doubling a float is exact, which allows the strict
      // comparison.
      EXPECT_EQ(t.m_pfInverse01x2[i], 2.0f * g.m_pfInverse[1]);
      EXPECT_EQ(t.m_pfInverse12x2[i], 2.0f * g.m_pfInverse[5]);
      EXPECT_EQ(t.m_pfInverse22[i], g.m_pfInverse[8]);
      EXPECT_EQ(t.m_pfLogRootDeterminant[i], g.m_fLogRootDeterminant);
      EXPECT_EQ(t.m_pfWeight[i], g.m_fWeight);
      EXPECT_EQ(t.m_pfDeterminant[i], g.m_fDeterminant);
    }
  EXPECT_EQ(tables.raw[6].m_pfWeight[4 * 3 + 1], 0.0f);  // background's empty component
}

// Each pixel against its own label's model alone, one pixel at a time.
int SingleModelChoice(GMM& model, float b, float g, float r) {
  float sum[K][3] = {}, product[K][9] = {};
  int count[K] = {};
  float* sums[K];
  float* products[K];
  for (int k = 0; k < K; ++k) sums[k] = sum[k], products[k] = product[k];
  // A row of one pixel on zeroed sums: the component whose count becomes 1 is the one chosen.
  model.LearnColorModelRow(&b, &g, &r, 1, sums, products, count);
  for (int k = 0; k < K; ++k)
    if (count[k] == 1) return k;
  return -1;
}

TEST(GrabcutTablesTest, RowAssignmentScoresEachPixelAgainstItsLabelsModel) {
  GMM fg(K, 3), bg(K, 3);
  FitClouds(fg, 0.2f, 3, 0);
  FitClouds(bg, 0.3f, 4, 2);
  TableArray tables;
  engutil::FillCombinedGmmTables(tables.raw, fg, bg);
  const int width = 23;  // five groups and a tail of three
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> colour(0.0f, 1.0f);
  std::vector<float> blue(width), green(width), red(width);
  std::vector<uint8_t> labels(width);
  for (int x = 0; x < width; ++x) {
    blue[x] = colour(rng), green[x] = colour(rng), red[x] = colour(rng);
    // Mixes labels within the groups and uses both 1 and 255, since any non-zero label means
    // background: x = 0 gives 0, x = 1 gives 1, x = 10 gives 255.
    labels[x] = static_cast<uint8_t>((x * 7 + x / 3) % 3 == 0 ? 0 : (x % 5 == 0 ? 255 : 1));
  }
  // Starts at -1, which is no component, so an entry left unwritten shows up.
  std::vector<int16_t> components(width, -1);
  GMM fgSums(K, 3), bgSums(K, 3);
  engutil::AssignModelRowByTables(tables.raw, width, blue.data(), green.data(), red.data(), labels.data(),
                                components.data(), &fgSums, &bgSums);
  GMM fgExpected(K, 3), bgExpected(K, 3);
  for (int x = 0; x < width; ++x) {
    GMM& model = labels[x] == 0 ? fg : bg;
    const int k = SingleModelChoice(model, blue[x], green[x], red[x]);
    EXPECT_EQ(components[x], k) << x;
    const float pixel[3] = {blue[x], green[x], red[x]};
    (labels[x] == 0 ? fgExpected : bgExpected).m_ppGaussian[k]->AddFeature(pixel);
  }
  for (int k = 0; k < K; ++k) {
    EXPECT_EQ(fgSums.m_ppGaussian[k]->m_nCount, fgExpected.m_ppGaussian[k]->m_nCount) << k;
    EXPECT_EQ(bgSums.m_ppGaussian[k]->m_nCount, bgExpected.m_ppGaussian[k]->m_nCount) << k;
    for (int i = 0; i < 9; ++i) {
      // Exact equality of float sums holds only if both sides add the pixels in the same order,
      // here left to right.
      EXPECT_EQ(fgSums.m_ppGaussian[k]->m_pfProductSum[i], fgExpected.m_ppGaussian[k]->m_pfProductSum[i]);
      EXPECT_EQ(bgSums.m_ppGaussian[k]->m_pfProductSum[i], bgExpected.m_ppGaussian[k]->m_pfProductSum[i]);
    }
  }
  // The empty components (weight 0) are never chosen.
  EXPECT_EQ(fgSums.m_ppGaussian[0]->m_nCount, 0);
  EXPECT_EQ(bgSums.m_ppGaussian[2]->m_nCount, 0);
}

TEST(GrabcutTablesTest, TiesAndModelsWithoutEligibleComponents) {
  // Foreground: components 1 and 2 identical, the rest empty; background:
  // no component of positive weight.
  GMM fg(K, 3), bg(K, 3);
  for (int k = 1; k <= 2; ++k)
    for (float v : {0.4f, 0.5f}) {
      const float x[3] = {v, v, 0.5f};
      fg.m_ppGaussian[k]->AddFeature(x);
    }
  fg.UpdateGmm();
  for (int k = 0; k < K; ++k) bg.m_ppGaussian[k]->m_fWeight = 0.0f;
  TableArray tables;
  engutil::FillCombinedGmmTables(tables.raw, fg, bg);
  const int width = 7;
  const std::vector<float> plane(width, 0.45f);
  // Both labels occur in the first four pixels and in the tail of three.
  const std::vector<uint8_t> labels = {0, 1, 0, 1, 0, 0, 1};
  std::vector<int16_t> components(width, -1);
  GMM fgSums(K, 3), bgSums(K, 3);
  engutil::AssignModelRowByTables(tables.raw, width, plane.data(), plane.data(), plane.data(), labels.data(),
                                components.data(), &fgSums, &bgSums);
  // A tie goes to the lower index, 1. With no eligible component the pixel falls to component 0,
  // and its colour is still added to the sums there.
  EXPECT_EQ(components, (std::vector<int16_t>{1, 0, 1, 0, 1, 1, 0}));
  EXPECT_EQ(fgSums.m_ppGaussian[1]->m_nCount, 4);
  EXPECT_EQ(bgSums.m_ppGaussian[0]->m_nCount, 3);
  EXPECT_FLOAT_EQ(bgSums.m_ppGaussian[0]->m_pfSum[0], 3 * 0.45f);
}

}  // namespace
