/*
 * Tests the colour model from the bottom up: the table of exponentials, one Gaussian component,
 * then the mixture of components. Samples go into a component's count, sum and product sum; an
 * update turns these into weight, mean, covariance, determinant and inverse, from which the
 * mixture computes densities and assigns pixels. The row operations are run on full groups of four
 * and on shorter tails, which must agree. The last test repeats assignment, merge and update until
 * the means settle, on one thread and on four.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "engutil/segmentation/ExpTableLookup.h"
#include "engutil/segmentation/GMM.h"
#include "engutil/segmentation/Gaussian.h"

namespace {

using engutil::ExpTableLookup;
using engutil::Gaussian;
using engutil::GMM;

// Comparing bit patterns asks for the identical float, with no tolerance, so any difference in the
// order of arithmetic between two paths shows.
uint32_t Bits(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// Three float planes of one run of pixels, 16-byte aligned at pixel 0.
struct Planes {
  // The four extra floats keep a group of four that starts at any pixel below n inside the
  // vectors; the last possible one ends at n + 3.
  explicit Planes(size_t n) : c{std::vector<float>(n + 4), std::vector<float>(n + 4), std::vector<float>(n + 4)} {}
  void Set(size_t i, float a, float b, float d) {
    c[0][i] = a;
    c[1][i] = b;
    c[2][i] = d;
  }
  std::vector<float> c[3];
};

// Accumulators of a K-component model as the row operations take them.
struct Accumulators {
  // The pointer lists refer to this object's own vectors, component k at offset k * 3 in the sums
  // and k * 9 in the products. A copy would still point into the source object, and resizing sum
  // or product would leave the pointers dangling. All values start at zero.
  explicit Accumulators(int k) : sum(k * 3), product(k * 9), count(k), sums(k), products(k) {
    for (int i = 0; i < k; ++i) {
      sums[i] = &sum[i * 3];
      products[i] = &product[i * 9];
    }
  }
  std::vector<float> sum, product;
  std::vector<int> count;
  std::vector<float*> sums, products;
};

// Every component re-estimated from the given samples, one list per
// component.
void Fit(GMM& model, const std::vector<std::vector<std::array<float, 3>>>& samples) {
  for (int k = 0; k < model.m_nComponentCount; ++k) {
    // The accumulators outlive an update, so without the cleaning the samples of an earlier fit
    // would count again. An empty list leaves the count at 0, which gives the component weight 0
    // once another has samples.
    model.m_ppGaussian[k]->CleanSum();
    for (const auto& x : samples[k]) model.m_ppGaussian[k]->AddFeature(x.data());
  }
  model.UpdateGmm();
}

TEST(ExpTableLookupTest, EntriesAndArgumentsOutsideTheRange) {
  ExpTableLookup table;
  for (int j = 0; j < ExpTableLookup::kEntryCount; ++j)
    ASSERT_EQ(Bits(table.m_pfTable[j]), Bits(expf(static_cast<float>(-j) * 0.0025f))) << j;
  const float last = table.m_pfTable[ExpTableLookup::kEntryCount - 1];
  // The last entry is exp(-5599 * 0.0025) = exp(-13.9975), about 8.3e-7. It is above zero, so a
  // pixel far from every component still gets a positive density.
  EXPECT_NEAR(last, 8.3e-7f, 0.05e-7f);
  struct Case {
    float x;
    float expected;
  };
  // Entries are 0.0025 apart, so x = 1 reads entry 1 * 400. Arguments past the end take the last
  // entry; negative ones and NAN take entry 0, which is 1.
  const Case cases[] = {{14.0f, last},  {13.9975f, last}, {1e9f, last},        {FLT_MAX, last}, {-1.0f, 1.0f},
                        {-1e30f, 1.0f}, {NAN, 1.0f},      {0.0f, 1.0f}, {1.0f, table.m_pfTable[400]}};
  for (const Case& c : cases) EXPECT_EQ(table.Lookup(c.x), c.expected) << c.x;
  EXPECT_GT(table.Lookup(INFINITY), 0.0f);
}

TEST(GaussianTest, FreshComponentAndIdenticalSamples) {
  Gaussian g(3);
  EXPECT_FLOAT_EQ(g.m_fWeight, 1.0f / 3.0f);
  EXPECT_EQ(g.m_fDeterminant, 1.0f);
  EXPECT_EQ(g.m_fLogRootDeterminant, 0.0f);
  // In a 3 x 3 matrix stored by rows the diagonal sits at 0, 4 and 8, hence i % 4 == 0.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(g.m_pfInverse[i], i % 4 == 0 ? 1.0f : 0.0f);

  const float x[3] = {0.25f, 0.5f, 0.75f};
  for (int n = 0; n < 10; ++n) g.AddFeature(x);
  const float shift = g.Update();
  // The shift is the distance the mean moved. It starts at the origin, so here it is the length of
  // x, sqrt(0.875) or about 0.935.
  EXPECT_NEAR(shift, std::sqrt(0.25f * 0.25f + 0.5f * 0.5f + 0.75f * 0.75f), 1e-6f);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(g.m_pfMean[i], x[i], 1e-6f);
  // Ten equal samples have no variance; the 0.001 added to the diagonal is all that remains and
  // keeps the matrix invertible. The determinant is then 0.001 cubed = 1e-9, and the inverse
  // diagonal 1 / 0.001 = 1000.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(g.m_pfCovariance[i], i % 4 == 0 ? 0.001f : 0.0f, 2e-7f) << i;
  EXPECT_NEAR(g.m_fDeterminant, 1e-9f, 1e-11f);
  EXPECT_NEAR(g.m_fRootDeterminant, 3.16e-5f, 0.01e-5f);
  EXPECT_NEAR(g.m_pfInverse[0], 1000.0f, 20.0f);
}

TEST(GaussianTest, EmptyOneDimensionalAndReplacedDeterminant) {
  // No samples: weight 0, everything else kept.
  Gaussian empty(3);
  empty.m_pfMean[1] = 0.5f;
  EXPECT_EQ(empty.Update(), 0.0f);
  EXPECT_EQ(empty.m_fWeight, 0.0f);
  EXPECT_EQ(empty.m_pfMean[1], 0.5f);
  EXPECT_EQ(empty.m_pfCovariance[0], 1.0f);

  // One dimension: the inverse is the reciprocal of the variance, and the
  // shift is taken over the one channel there is.
  Gaussian line(1);
  for (float v : {1.0f, 2.0f, 3.0f}) line.AddFeature(&v);
  EXPECT_FLOAT_EQ(line.Update(), 2.0f);
  // The mean square 14 / 3 less the squared mean 4 leaves 2 / 3, plus the 0.001 of the diagonal.
  EXPECT_NEAR(line.m_pfCovariance[0], 2.0f / 3.0f + 0.001f, 1e-6f);
  EXPECT_FLOAT_EQ(line.m_pfInverse[0], 1.0f / line.m_pfCovariance[0]);

  // Sums that give a covariance with negative determinant.
  Gaussian bad(3);
  bad.m_nCount = 1;
  // With one sample and zero sums the first variance becomes -1 + 0.001 = -0.999, which no real
  // samples can give, and the determinant is negative. Update puts FLT_MAX in its place, so the
  // root stays real and the inverse shrinks to almost nothing.
  bad.m_pfProductSum[0] = -1.0f;
  bad.Update();
  EXPECT_EQ(bad.m_fDeterminant, FLT_MAX);
  EXPECT_FLOAT_EQ(bad.m_fRootDeterminant, 1.8446743e19f);
  EXPECT_NEAR(bad.m_fLogRootDeterminant, 44.36142f, 1e-4f);
  for (int i = 0; i < 9; ++i) EXPECT_LT(std::fabs(bad.m_pfInverse[i]), 1e-30f);
}

TEST(GaussianTest, DeterminantsAndInverses) {
  const float m1[1] = {4.0f};
  const float m2[4] = {2.0f, 1.0f, 1.0f, 3.0f};
  const float m3[9] = {4.0f, 1.0f, 0.5f, 1.0f, 3.0f, 0.25f, 0.5f, 0.25f, 2.0f};
  const float m4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(Gaussian::GetDeterminant(m1, 1), 4.0f);
  EXPECT_EQ(Gaussian::GetDeterminant(m2, 2), 5.0f);
  // Expansion along the first row: 23.75 - 1.875 - 0.625 = 21.25.
  const double det3 = 4.0 * (6.0 - 0.0625) - 1.0 * (2.0 - 0.125) + 0.5 * (0.25 - 1.5);
  EXPECT_NEAR(Gaussian::GetDeterminant(m3, 3), det3, 1e-5);
  EXPECT_EQ(Gaussian::GetDeterminant3D(m3), Gaussian::GetDeterminant(m3, 3));
  // The identity has determinant 1, but sizes above 3 are not computed and the answer is 0.
  EXPECT_EQ(Gaussian::GetDeterminant(m4, 4), 0.0f);

  for (int n = 2; n <= 3; ++n) {
    const float* m = n == 2 ? m2 : m3;
    Gaussian g(n);
    // GetInverse divides by the stored determinant, so it has to be set before the call.
    g.m_fDeterminant = Gaussian::GetDeterminant(m, n);
    float inv[9] = {};
    g.GetInverse(m, inv, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        float product = 0.0f;
        for (int l = 0; l < n; ++l) product += m[i * n + l] * inv[l * n + j];
        EXPECT_NEAR(product, i == j ? 1.0f : 0.0f, 1e-5f) << n << " " << i << j;
      }
  }
  // The stored determinant scales, not the matrix's own; n = 4 writes nothing.
  Gaussian g(1);
  g.m_fDeterminant = 8.0f;
  // The 7 marks the output as untouched. The first call replaces it with 1 / 8 from the stored 8,
  // not 1 / 4 from the matrix; the call with n = 4 must leave it.
  float inv[16] = {7.0f};
  g.GetInverse(m1, inv, 1);
  EXPECT_EQ(inv[0], 0.125f);
  inv[0] = 7.0f;
  g.GetInverse(m4, inv, 4);
  EXPECT_EQ(inv[0], 7.0f);
}

TEST(GmmTest, WeightsAfterUpdate) {
  GMM model(3, 3);
  model.m_ppGaussian[1]->m_pfMean[0] = 0.5f;
  // Every component empty: weights 1/K and no shift.
  EXPECT_EQ(model.UpdateGmm(), 0.0f);
  for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(model.m_ppGaussian[k]->m_fWeight, 1.0f / 3.0f);

  // Component 1 empty: weight 0, mean and covariance kept.
  const std::array<float, 3> a{0.0f, 0.0f, 0.0f}, b{0.3f, 0.0f, 0.4f};
  Fit(model, {{a, a, a}, {}, {b}});
  // Weights are shares of the sample count: 3, 0 and 1 of 4 samples.
  EXPECT_FLOAT_EQ(model.m_ppGaussian[0]->m_fWeight, 0.75f);
  EXPECT_EQ(model.m_ppGaussian[1]->m_fWeight, 0.0f);
  EXPECT_FLOAT_EQ(model.m_ppGaussian[2]->m_fWeight, 0.25f);
  EXPECT_EQ(model.m_ppGaussian[1]->m_pfMean[0], 0.5f);
  EXPECT_EQ(model.m_ppGaussian[1]->m_pfCovariance[0], 1.0f);
  EXPECT_EQ(model.m_pfMeanShift[1], 0.0f);
  // An update changes the parameters the lookup data was made from, so it must leave the table
  // marked as not ready.
  EXPECT_FALSE(model.m_bTableReady);
  // Second round: component 2 moves by 0.5, weighted 0.25.
  const std::array<float, 3> c{0.0f, 0.0f, 0.0f};
  Fit(model, {{a, a, a}, {}, {c}});
  // The mean goes from (0.3, 0, 0.4) back to the origin, a distance of sqrt(0.09 + 0.16) = 0.5.
  EXPECT_NEAR(model.m_pfMeanShift[2], 0.5f, 1e-6f);
  // Only component 2 gets new samples. Component 0 still holds its three, so the weight stays 1 /
  // 4 and the returned shift is 0.75 * 0 + 0.25 * 0.5 = 0.125.
  model.m_ppGaussian[2]->CleanSum();
  model.m_ppGaussian[2]->AddFeature(b.data());
  EXPECT_NEAR(model.UpdateGmm(), 0.25f * 0.5f, 1e-6f);
}

// A model fitted to three sample clouds, component 1 given weight 0.
void ThreeComponentModel(GMM& model) {
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 0.05f);
  std::vector<std::vector<std::array<float, 3>>> samples(3);
  const float centres[3][3] = {{0.2f, 0.3f, 0.4f}, {0.5f, 0.5f, 0.5f}, {0.8f, 0.6f, 0.1f}};
  for (int k = 0; k < 3; ++k)
    for (int n = 0; n < 50; ++n)
      samples[k].push_back({centres[k][0] + noise(rng), centres[k][1] + noise(rng), centres[k][2] + noise(rng)});
  // Clearing after all clouds are drawn leaves the random sequence for component 2 unchanged.
  // Component 1 keeps its starting mean and covariance, and the other two get weight 0.5 each.
  samples[1].clear();
  Fit(model, samples);
}

TEST(GmmTest, RowDensityTailsMatchTheFourLanePath) {
  GMM model(3, 3);
  ThreeComponentModel(model);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> colour(0.0f, 1.0f);
  // Eleven pixels make two groups of four and a tail of three.
  const int n = 11;
  Planes planes(n);
  for (int i = 0; i < n; ++i) planes.Set(i, colour(rng), colour(rng), colour(rng));
  // No density is negative, so -1 marks an entry that was not written; out[n] shows that the tail
  // stops at the end of the run.
  std::vector<float> out(n + 4, -1.0f);
  model.GetDifferenceRow(planes.c[0].data(), planes.c[1].data(), planes.c[2].data(), out.data(), 0, n);
  // Nothing here calls InitialGmmTable, so the row operation has to build the table itself after
  // the fit.
  EXPECT_TRUE(model.m_bTableReady);
  EXPECT_EQ(out[n], -1.0f);
  // The tail pixels 8 ... 10 again, now inside a group of four.
  Planes moved(4);
  for (int i = 0; i < 3; ++i) moved.Set(i, planes.c[0][8 + i], planes.c[1][8 + i], planes.c[2][8 + i]);
  std::vector<float> grouped(8, -1.0f);
  model.GetDifferenceRow(moved.c[0].data(), moved.c[1].data(), moved.c[2].data(), grouped.data(), 0, 4);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Bits(out[8 + i]), Bits(grouped[i])) << i;
  // And every pixel as a tail of its own (a run starting at its group).
  for (int i = 0; i < n; ++i) {
    std::vector<float> single(n + 4, -1.0f);
    // The run starts at the pixel's group and ends just after the pixel: i = 6 runs from 4 to 7, a
    // tail of three. For i = 3 the run is the full group 0 to 4.
    const int first = i / 4 * 4;
    Planes one(n);
    for (int j = 0; j < n; ++j) one.Set(j, planes.c[0][j], planes.c[1][j], planes.c[2][j]);
    model.GetDifferenceRow(one.c[0].data(), one.c[1].data(), one.c[2].data(), single.data(), first, first + (i % 4) + 1);
    EXPECT_EQ(Bits(single[i]), Bits(out[i])) << i;
  }
  // first >= end writes nothing.
  std::vector<float> none(8, -1.0f);
  model.GetDifferenceRow(planes.c[0].data(), planes.c[1].data(), planes.c[2].data(), none.data(), 4, 4);
  model.GetDifferenceRow(planes.c[0].data(), planes.c[1].data(), planes.c[2].data(), none.data(), 4, 2);
  for (float v : none) EXPECT_EQ(v, -1.0f);
}

// The mixture density in double precision through the same table.
double ReferenceDensity(const GMM& model, const float* x, bool* nearEdge) {
  double density = 0.0;
  for (int k = 0; k < model.m_nComponentCount; ++k) {
    const Gaussian& g = *model.m_ppGaussian[k];
    if (g.m_fWeight <= 0.0f) continue;
    double d[3], q = 0.0;
    for (int i = 0; i < 3; ++i) d[i] = static_cast<double>(x[i]) - g.m_pfMean[i];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) q += static_cast<double>(g.m_pfInverse[i * 3 + j]) * d[i] * d[j];
    // Half the squared distance is the exponent, and 400 entries cover one unit: q = 2 gives index
    // 400, which is exp(-1).
    const double scaled = q * 0.5 * 400.0;
    // Close to a whole number, rounding in float may fall on the other side of the truncation and
    // read the next entry, an error of about 0.25 percent, far above the tolerance of the
    // comparison.
    if (std::fabs(scaled - std::round(scaled)) < 1e-2 && scaled < 5599.0) *nearEdge = true;
    const int index = scaled <= 0.0 ? 0 : scaled >= 5599.0 ? 5599 : static_cast<int>(scaled);
    density += static_cast<double>(g.m_fWeight) * model.m_expTable.m_pfTable[index] / g.m_fRootDeterminant;
  }
  return density;
}

TEST(GmmTest, DensitiesAgainstADoublePrecisionModel) {
  GMM model(3, 3);
  ThreeComponentModel(model);
  std::mt19937 rng(11);
  std::normal_distribution<float> near(0.0f, 0.08f);
  const int n = 64;
  Planes planes(n);
  for (int i = 0; i < n; ++i) planes.Set(i, 0.2f + near(rng), 0.3f + near(rng), 0.4f + near(rng));
  std::vector<float> out(n);
  model.GetDifferenceRow(planes.c[0].data(), planes.c[1].data(), planes.c[2].data(), out.data(), 0, n);
  int compared = 0;
  for (int i = 0; i < n; ++i) {
    const float x[3] = {planes.c[0][i], planes.c[1][i], planes.c[2][i]};
    bool nearEdge = false;
    const double expected = ReferenceDensity(model, x, &nearEdge);
    if (nearEdge) continue;  // float and double may pick neighbouring entries
    ++compared;
    ASSERT_GT(expected, 0.0);
    EXPECT_NEAR(out[i], expected, 1e-6 * expected) << i;
    EXPECT_NEAR(model.GetDifference(x[0], x[1], x[2]), expected, 1e-6 * expected) << i;
    // The one-component densities, weighted and summed, give the mixture.
    double summed = 0.0;
    for (int k = 0; k < model.m_nComponentCount; ++k)
      summed += static_cast<double>(model.m_ppGaussian[k]->m_fWeight) * model.GetDifference(k, x);
    EXPECT_NEAR(summed, expected, 1e-6 * expected) << i;
  }
  // Skipped pixels prove nothing, so more than half must really have been compared.
  EXPECT_GT(compared, n / 2);
  const float far[3] = {0.5f, 0.5f, 0.5f};
  EXPECT_EQ(model.GetDifference(1, far), 0.0f);  // weight 0
}

TEST(GmmTest, FarPixelsTakeTheLastEntry) {
  // A tight component (covariance 0.001 I) and pixels so far away that the
  // scaled argument is past the range of an int.
  GMM model(1, 3);
  const std::array<float, 3> origin{0.0f, 0.0f, 0.0f};
  Fit(model, {{origin, origin}});
  const Gaussian& g = *model.m_ppGaussian[0];
  const float last = model.m_expTable.m_pfTable[ExpTableLookup::kEntryCount - 1];
  const float expected = last / g.m_fRootDeterminant * g.m_fWeight;
  Planes planes(5);
  // The squared distance is (40000 + 40000 + 22500) / 0.001, about 1.0e8; times 200 this gives
  // 2.05e10, past the int limit of about 2.1e9. The index must therefore be limited before it is
  // converted. Five pixels cover a group and a tail.
  for (int i = 0; i < 5; ++i) planes.Set(i, 200.0f, -200.0f, 150.0f);
  std::vector<float> out(5);
  model.GetDifferenceRow(planes.c[0].data(), planes.c[1].data(), planes.c[2].data(), out.data(), 0, 5);
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(out[i], expected) << i;
  EXPECT_FLOAT_EQ(model.GetDifference(200.0f, -200.0f, 150.0f), expected);
  const float x[3] = {200.0f, -200.0f, 150.0f};
  // The one-component form leaves out the weight, unlike the mixture form.
  EXPECT_FLOAT_EQ(model.GetDifference(0, x), last / g.m_fRootDeterminant);
}

// Assignment of each pixel by the row operation (through the accumulators).
std::vector<int> Assign(GMM& model, const Planes& planes, int n) {
  std::vector<int> chosen;
  for (int i = 0; i < n; ++i) {
    // Fresh accumulators for each pixel make the single count of 1 name the component that took
    // it.
    Accumulators acc(model.m_nComponentCount);
    model.LearnColorModelRow(&planes.c[0][i], &planes.c[1][i], &planes.c[2][i], 1, acc.sums.data(),
                             acc.products.data(), acc.count.data());
    for (int k = 0; k < model.m_nComponentCount; ++k)
      if (acc.count[k] == 1) chosen.push_back(k);
  }
  return chosen;
}

TEST(GmmTest, HardAssignmentTiesAndIneligibleComponents) {
  // Components 1 and 2 identical: ties go to 1; component 0 (weight 0) is
  // never chosen, however close.
  GMM model(3, 3);
  const std::array<float, 3> b{0.9f, 0.9f, 0.9f}, c{0.85f, 0.9f, 0.95f};
  Fit(model, {{}, {b, c}, {b, c}});
  const int n = 7;
  Planes planes(n);
  // These pixels lie nearer to the origin, the untouched mean of component 0, than to the others,
  // so distance alone would choose the component without weight.
  for (int i = 0; i < n; ++i) planes.Set(i, 0.1f, 0.1f + 0.1f * i, 0.1f);
  Accumulators acc(3);
  model.LearnColorModelRow(planes.c[0].data(), planes.c[1].data(), planes.c[2].data(), n, acc.sums.data(),
                           acc.products.data(), acc.count.data());
  EXPECT_EQ(acc.count, (std::vector<int>{0, n, 0}));
  float sum1 = 0.0f;
  for (int i = 0; i < n; ++i) sum1 += planes.c[1][i];
  EXPECT_NEAR(acc.sum[3 + 1], sum1, 1e-5f);
  // Entry 9 + 4 is component 1, row 1, column 1: the sum of (0.1 + 0.1 i) squared for i = 0 to 6,
  // which is 0.07 + 0.42 + 0.91 = 1.4.
  EXPECT_NEAR(acc.product[9 + 4], 0.01f * 7 + 0.02f * 21 + 0.01f * 91, 1e-4f);

  // No component with positive weight: everything to component 0.
  for (int k = 0; k < 3; ++k) model.m_ppGaussian[k]->m_fWeight = 0.0f;
  // The weights were written by hand, without UpdateGmm, so the model's prepared data is made
  // again before the row operation uses them.
  model.InitialGmmTable();
  Accumulators zero(3);
  model.LearnColorModelRow(planes.c[0].data(), planes.c[1].data(), planes.c[2].data(), n, zero.sums.data(),
                           zero.products.data(), zero.count.data());
  EXPECT_EQ(zero.count, (std::vector<int>{n, 0, 0}));
}

TEST(GmmTest, GroupAndSinglePixelAssignmentsAgree) {
  GMM model(3, 3);
  ThreeComponentModel(model);
  model.m_ppGaussian[1]->m_fWeight = 0.2f;  // back in play
  model.InitialGmmTable();
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> colour(0.0f, 1.0f);
  const int n = 40;
  Planes planes(n);
  for (int i = 0; i < n; ++i) planes.Set(i, colour(rng), colour(rng), colour(rng));
  const std::vector<int> single = Assign(model, planes, n);
  std::vector<int> grouped;
  for (int g = 0; g < n; g += 4) {
    Accumulators acc(3);
    for (int lane = 0; lane < 4; ++lane) {
      Accumulators one(3);
      Planes four(4);
      four.Set(0, planes.c[0][g + lane], planes.c[1][g + lane], planes.c[2][g + lane]);
      // The same pixel fills all four places, so a full group must give one component a count of
      // 4. If the places disagreed, nothing would be pushed and the lists would differ in length.
      for (int j = 1; j < 4; ++j) four.Set(j, planes.c[0][g + lane], planes.c[1][g + lane], planes.c[2][g + lane]);
      model.LearnColorModelRow(four.c[0].data(), four.c[1].data(), four.c[2].data(), 4, one.sums.data(),
                               one.products.data(), one.count.data());
      for (int k = 0; k < 3; ++k)
        if (one.count[k] == 4) grouped.push_back(k);
    }
  }
  EXPECT_EQ(grouped, single);
  int used = 0;
  for (int k = 0; k < 3; ++k) used += std::count(single.begin(), single.end(), k) > 0;
  // Agreement would mean little if a single component took every pixel.
  EXPECT_GE(used, 2);
}

// Samples of three well-separated colour Gaussians, learnt by hard
// assignment; optionally accumulated on `threads` threads, each with a model
// of its own, and merged.
void Learn(GMM& model, const Planes& planes, int n, int threads) {
  // Each seed is 0.1 away from its true colour in every channel, near enough for the first
  // assignment to separate the clouds.
  const float seeds[3][3] = {{0.2f, 0.3f, 0.7f}, {0.4f, 0.8f, 0.4f}, {0.8f, 0.5f, 0.6f}};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i) model.m_ppGaussian[k]->m_pfMean[i] = seeds[k][i];
  for (int round = 0; round < 50; ++round) {
    // The model is prepared before the threads start, because they all use it at once; each thread
    // then writes only to its own accumulators and its own part.
    model.InitialGmmTable();
    std::vector<std::unique_ptr<GMM>> parts;
    for (int t = 0; t < threads; ++t) parts.push_back(std::make_unique<GMM>(3, 3));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        // The share is rounded up to a multiple of four, so only the last run can have a tail.
        // 6003 pixels on 4 threads give 1501, then 1504, and the last thread takes 1491.
        const int chunk = ((n + threads - 1) / threads + 3) / 4 * 4;
        const int first = t * chunk, end = std::min(n, first + chunk);
        Accumulators acc(3);
        // Rounding up can leave later threads without pixels: 5 pixels on 4 threads give chunks of
        // 4, and the third would start at 8. Its part then merges as zeros.
        if (end > first)
          model.LearnColorModelRow(&planes.c[0][first], &planes.c[1][first], &planes.c[2][first], end - first,
                                   acc.sums.data(), acc.products.data(), acc.count.data());
        for (int k = 0; k < 3; ++k) {
          Gaussian& g = *parts[t]->m_ppGaussian[k];
          g.m_nCount = acc.count[k];
          std::memcpy(g.m_pfSum, &acc.sum[k * 3], sizeof(float) * 3);
          std::memcpy(g.m_pfProductSum, &acc.product[k * 9], sizeof(float) * 9);
        }
      });
    }
    for (auto& w : workers) w.join();
    // Merging adds to what is there, so the sums of the previous round must go first. They are not
    // cleared after the update, which lets the caller compare the sums of the final round.
    for (int k = 0; k < 3; ++k) model.m_ppGaussian[k]->CleanSum();
    for (const auto& part : parts) model.MergeFeature(part.get());
    if (model.UpdateGmm() <= 0.001f) return;
  }
  // FAIL returns from this function only, which must therefore return void; the calling test goes
  // on.
  FAIL() << "no convergence";
}

TEST(GmmTest, LearnsThreeSeparatedColoursOnOneAndSeveralThreads) {
  const float truth[3][3] = {{0.1f, 0.2f, 0.8f}, {0.5f, 0.9f, 0.3f}, {0.9f, 0.4f, 0.5f}};
  std::mt19937 rng(2024);
  std::normal_distribution<float> noise(0.0f, 0.03f);
  // 6003 is not a multiple of four, so the run on one thread also ends in a tail.
  const int n = 3 * 2001;
  Planes planes(n);
  for (int i = 0; i < n; ++i) {
    // The colours alternate pixel by pixel, so every thread's share holds all three.
    const float* m = truth[i % 3];
    planes.Set(i, m[0] + noise(rng), m[1] + noise(rng), m[2] + noise(rng));
  }
  GMM one(3, 3), many(3, 3);
  Learn(one, planes, n, 1);
  Learn(many, planes, n, 4);
  for (const float* m : truth) {
    float best = FLT_MAX;
    for (int k = 0; k < 3; ++k) {
      const float* mean = one.m_ppGaussian[k]->m_pfMean;
      // The error is the largest channel difference, and the closest component counts, so the
      // order of the components does not matter.
      best = std::min(best, std::max({std::fabs(mean[0] - m[0]), std::fabs(mean[1] - m[1]), std::fabs(mean[2] - m[2])}));
    }
    EXPECT_LE(best, 0.01f);
  }
  // Merged accumulators equal one thread's up to the order of float sums.
  for (int k = 0; k < 3; ++k) {
    const Gaussian &a = *one.m_ppGaussian[k], &b = *many.m_ppGaussian[k];
    // Counts are integers and must match exactly: the number of threads may not change how many
    // pixels a component gets.
    EXPECT_EQ(a.m_nCount, b.m_nCount) << k;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a.m_pfSum[i], b.m_pfSum[i], 1e-3f * std::fabs(a.m_pfSum[i]) + 1e-3f);
    for (int i = 0; i < 9; ++i)
      EXPECT_NEAR(a.m_pfProductSum[i], b.m_pfProductSum[i], 1e-3f * std::fabs(a.m_pfProductSum[i]) + 1e-3f);
    EXPECT_NEAR(a.m_fWeight, 1.0f / 3.0f, 1e-3f);
  }
}

}  // namespace
