/*
 * Checks the tables a camera curve solver prepares before it solves: 256 level weights, a shuffled
 * table of level pairs and a 256 x 256 smoothing matrix, then the life of its buffers. Expected
 * values come from closed formulas, the C library's rand() and an OpenCV solve, so they don't
 * depend on the solver's own arithmetic. The weights feed the matrix, so the matrix tests build
 * weights first. Parameters are set before Initialize; exposure times are written after it and
 * before the curve is calculated.
 */
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engutil/random/RandCompatible.h"
#include "photo/hdr/multiframe/CameraCurveSolver.h"

namespace {

using photo::CameraCurveSolver;
using Pair = CameraCurveSolver::IndexPair;
constexpr int kPairs = CameraCurveSolver::kPairCount;

std::vector<float> Weights(int method, MultiFrameHDRInternalParameter parameter = {}) {
  CameraCurveSolver solver;
  solver.SetInternalParameter(parameter);
  // The filler -7 matches none of the expected weights, so a level that ConstructWeightSum leaves
  // unwritten shows up in the comparisons.
  std::vector<float> table(256, -7.0f);
  solver.ConstructWeightSum(table.data(), method);
  return table;
}

TEST(CameraCurveWeights, TrimmedHatByDefault) {
  const std::vector<float> w = Weights(MultiFrameHDRInternalParameter{}.curveWeightType);
  for (int z = 0; z <= 12; ++z) EXPECT_EQ(w[z], 0.0f) << z;
  for (int z = 248; z <= 255; ++z) EXPECT_EQ(w[z], 0.0f) << z;
  EXPECT_FLOAT_EQ(w[127], 128.0f);
  EXPECT_FLOAT_EQ(w[128], 128.0f * 119.0f / 120.0f);
  // The rising side is 128 * (z - 13) / 114, so level 70 gives 64. The falling side is 128 * (247
  // - z) / 120; the two sides differ in length because the peak sits at 127.
  EXPECT_FLOAT_EQ(w[70], 128.0f * 57.0f / 114.0f);
  EXPECT_FLOAT_EQ(w[247], 0.0f);
  for (int z = 13; z < 127; ++z) EXPECT_LT(w[z], w[z + 1]) << z;
  for (int z = 127; z < 247; ++z) EXPECT_GT(w[z], w[z + 1]) << z;
}

TEST(CameraCurveWeights, OtherMethods) {
  std::vector<float> hat = Weights(photo::WeightSumHat);
  EXPECT_EQ(hat[128], 128.0f);
  // Rising levels weigh z and falling ones 255 - z, so the step from 128 to 129 drops by 2, not 1.
  EXPECT_EQ(hat[129], 126.0f);
  EXPECT_EQ(hat[40], 40.0f);
  EXPECT_EQ(hat[255], 0.0f);
  // The slope is 128 / M: with M = 64 the hat reaches M at level 64 and is
  // clamped there.
  MultiFrameHDRInternalParameter low;
  low.weightMaximum = 64;
  hat = Weights(photo::WeightSumHat, low);
  EXPECT_EQ(hat[16], 32.0f);
  // Unclamped, level 100 would give 100 * 2 = 200.
  EXPECT_EQ(hat[100], 64.0f);

  for (float w : Weights(photo::WeightSumConstant)) EXPECT_EQ(w, 128.0f);

  const std::vector<float> gauss = Weights(photo::WeightSumGaussian);
  EXPECT_NEAR(gauss[127], 128.0f * std::exp(-std::pow(127.0f / 255 - 0.5f, 2.0f) / 0.08f), 1e-3);
  EXPECT_NEAR(gauss[0], 128.0f * std::exp(-0.25f / 0.08f), 1e-3);
  // Levels 10 and 245 lie equally far from the centre, 127.5.
  EXPECT_FLOAT_EQ(gauss[10], gauss[245]);
}

TEST(CameraCurveWeights, PlateauShoulder) {
  struct Case {
    float shoulder;
    int b;
  } cases[] = {{0.1f, 26}, {0.6f, 128}, {0.001f, 1}};
  for (const Case& c : cases) {
    MultiFrameHDRInternalParameter parameter;
    parameter.weightShoulder = c.shoulder;
    const std::vector<float> w = Weights(photo::WeightSumPlateau, parameter);
    // With b = 128 this range is empty; the checks after the loop cover that case.
    for (int z = c.b; z < 256 - c.b; ++z) EXPECT_EQ(w[z], 128.0f) << c.shoulder << " level " << z;
    if (c.b > 1) {
      EXPECT_LT(w[c.b - 1], 128.0f) << c.shoulder;
    }
    // The bell's width u is a third of the shoulder v, so level 0 is three widths from the plateau
    // and weighs 128 * exp(-4.5), about 1.42, whatever b is.
    const float v = float(c.b) / 256, u = v / 3;
    const float d = 0.0f - v;
    EXPECT_NEAR(w[0], 128.0f * std::exp(-d * d / (2 * u * u)), 1e-3) << c.shoulder;
    EXPECT_LT(w[255], 128.0f) << c.shoulder;
  }
  // Shoulder 0.6: the two bells meet without a plateau between them.
  MultiFrameHDRInternalParameter wide;
  wide.weightShoulder = 0.6f;
  const std::vector<float> w = Weights(photo::WeightSumPlateau, wide);
  EXPECT_LT(w[127], 128.0f);
  EXPECT_LT(w[128], 128.0f);
}

TEST(CameraCurveWeights, UnknownMethodIsTheTrimmedHat) {
  for (int method : {7, -1, 5})
    EXPECT_EQ(Weights(method), Weights(photo::WeightSumTrimmedHat)) << method;
  // Initialize with such a type builds a written table and a finite matrix.
  CameraCurveSolver solver;
  MultiFrameHDRInternalParameter parameter;
  parameter.curveWeightType = 7;
  solver.SetInternalParameter(parameter);
  solver.Initialize(8, 8, 3, 2);
  EXPECT_EQ(std::vector<float>(solver.weights, solver.weights + 256), Weights(photo::WeightSumTrimmedHat));
  for (int i = 0; i < 256 * 256; ++i) ASSERT_TRUE(std::isfinite(solver.smoothingMatrix[i])) << i;
}

// The table srand(0) and rand() give, made in a child process so that
// nothing in this one touches the C library's generator.
std::vector<Pair> TableFromCLibrary() {
  std::vector<Pair> table;
  // The shuffle permutes this starting order, (0,1), (0,2) up to (254,255), so another order would
  // give another table from the same draws.
  for (int a = 0; a < 256; ++a)
    for (int b = a + 1; b < 256; ++b) table.push_back({a, b});
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    srand(0);
    // The index runs downwards and rand() % i stays below i, so an entry is never swapped with
    // itself. Drawing modulo i + 1, or running upwards, would give a different table.
    for (int i = kPairs - 1; i >= 1; --i) std::swap(table[size_t(i)], table[size_t(rand() % i)]);
    const char* bytes = reinterpret_cast<const char*>(table.data());
    size_t left = table.size() * sizeof(Pair);
    while (left > 0) {
      const ssize_t n = write(fds[1], bytes, left);
      if (n <= 0) _exit(1);
      bytes += n;
      left -= size_t(n);
    }
    // _exit skips the exit handlers and stream flushing that the child inherited from the test
    // process.
    _exit(0);
  }
  // Until the parent closes its own write end, read() could not report end of file if the child
  // stopped early.
  close(fds[1]);
  char* bytes = reinterpret_cast<char*>(table.data());
  size_t left = table.size() * sizeof(Pair);
  // Reading must come before waitpid: a child that fills the pipe blocks in write() until the
  // parent drains it, so waiting first could hang.
  while (left > 0) {
    const ssize_t n = read(fds[0], bytes, left);
    if (n <= 0) break;
    bytes += n;
    left -= size_t(n);
  }
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A short transfer or a failed child gives an empty table, which the caller's size check
  // catches.
  if (left != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return table;
}

// The expected table must hold at least kPairs entries; the caller asserts its size first.
bool SameTable(const std::vector<Pair>& expected, const Pair* table) {
  for (int i = 0; i < kPairs; ++i)
    if (table[i].low != expected[size_t(i)].low || table[i].high != expected[size_t(i)].high) return false;
  return true;
}

TEST(CameraCurvePairs, TableMatchesTheCLibraryShuffleWhateverOthersDraw) {
  const std::vector<Pair> expected = TableFromCLibrary();
  ASSERT_EQ(expected.size(), size_t(kPairs));
  CameraCurveSolver solver;
  std::vector<Pair> table(kPairs);
  // A cursor other than 0 makes the reset visible.
  solver.pairCursor = 17;
  solver.InitialRandomPairTable(table.data());
  EXPECT_EQ(solver.pairCursor, 0);
  EXPECT_TRUE(SameTable(expected, table.data()));

  // Another thread drawing from rand() (and reseeding it) all the while.
  std::atomic<bool> stop{false};
  std::thread other([&stop] {
    srand(12345);
    while (!stop.load()) (void)rand();
  });
  for (int round = 0; round < 5; ++round) {
    std::vector<Pair> again(kPairs);
    solver.InitialRandomPairTable(again.data());
    // EXPECT rather than ASSERT: an early return would destroy a thread not yet joined, which
    // terminates the process.
    EXPECT_TRUE(SameTable(expected, again.data())) << round;
  }
  stop = true;
  other.join();

  // Every pair of distinct levels once, low below high.
  std::vector<int> seen(256 * 256, 0);
  for (const Pair& p : table) {
    ASSERT_LT(p.low, p.high);
    // The pair (3, 7) counts in slot 3 * 256 + 7 = 775.
    ++seen[size_t(p.low) * 256 + size_t(p.high)];
  }
  for (int a = 0; a < 256; ++a)
    for (int b = a + 1; b < 256; ++b) ASSERT_EQ(seen[size_t(a) * 256 + size_t(b)], 1);
}

TEST(RandCompatibleTest, FollowsTheCLibraryForAnySeed) {
  for (unsigned seed : {0u, 1u, 2u, 12345u, 4294967295u}) {
    srand(seed);
    engutil::RandCompatible generator(seed);
    // Both generators advance one draw per round, so a single skipped draw would shift all later
    // comparisons.
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(generator.Next(), rand()) << "seed " << seed << " draw " << i;
  }
}

TEST(CameraCurveSmoothing, MatrixIsThePseudoInverseOfTheSmoothingSystem) {
  for (int method : {photo::WeightSumTrimmedHat, photo::WeightSumGaussian}) {
    const std::vector<float> w = Weights(method);
    cv::Mat a = cv::Mat::zeros(510, 256, CV_64F);
    for (int z = 0; z < 256; ++z) a.at<double>(z, z) = double(w[size_t(z)]) / 64.0;
    // Each of these 254 rows is a scaled second difference, zero for a straight line: -20 * 5 + 40
    // * 6 - 20 * 7 = 0. They tie down the levels whose weight is 0.
    for (int k = 0; k < 254; ++k) {
      a.at<double>(256 + k, k) = -20.0;
      a.at<double>(256 + k, k + 1) = 40.0;
      a.at<double>(256 + k, k + 2) = -20.0;
    }
    // A has full column rank: its pseudo-inverse is (A'A)^-1 A'.
    cv::Mat pinv;
    cv::solve(a.t() * a, a.t(), pinv, cv::DECOMP_CHOLESKY);

    CameraCurveSolver solver;
    std::vector<float> matrix(256 * 256, 0.0f);
    solver.InitialSmoothMatrix(matrix.data(), w.data());
    double worst = 0.0;
    // Only the first 256 of the 510 columns are compared, those belonging to the weight rows.
    for (int l = 0; l < 256; ++l)
      for (int m = 0; m < 256; ++m)
        worst = std::max(worst, std::fabs(double(matrix[size_t(l) * 256 + size_t(m)]) - pinv.at<double>(l, m)));
    EXPECT_LT(worst, 1e-5) << "method " << method;
  }
}

// Every series' smoothing matrix is the one its own weights give, whatever
// the series before it used: the same weights twice, then others, then the
// first again, on one solver and on two.
TEST(CameraCurveSmoothing, EachSeriesGetsTheMatrixOfItsWeights) {
  const auto expected = [](int method) {
    CameraCurveSolver maker;
    MultiFrameHDRInternalParameter parameter;
    parameter.curveWeightType = method;
    maker.SetInternalParameter(parameter);
    std::vector<float> w(256), matrix(256 * 256);
    maker.ConstructWeightSum(w.data(), method);
    maker.InitialSmoothMatrix(matrix.data(), w.data());
    return matrix;
  };
  const std::vector<float> hat = expected(photo::WeightSumHat), trimmed = expected(photo::WeightSumTrimmedHat);
  // If the two matrices were equal, the comparisons below could not tell a stale matrix from the
  // right one.
  ASSERT_NE(hat, trimmed);
  CameraCurveSolver first, second;
  for (int method : {photo::WeightSumHat, photo::WeightSumHat, photo::WeightSumTrimmedHat, photo::WeightSumHat}) {
    // Alternating two solvers would also reveal a matrix wrongly carried over from one to the
    // other.
    for (CameraCurveSolver* solver : {&first, &second}) {
      MultiFrameHDRInternalParameter parameter;
      parameter.curveWeightType = method;
      solver->SetInternalParameter(parameter);
      solver->Initialize(8, 8, 3, 2);
      EXPECT_EQ(std::vector<float>(solver->smoothingMatrix, solver->smoothingMatrix + 256 * 256),
                method == photo::WeightSumHat ? hat : trimmed)
          << method;
    }
  }
}

TEST(CameraCurveLifeCycle, InitializeReleaseAndReuse) {
  CameraCurveSolver solver;
  EXPECT_FALSE(solver.initialized);
  // Starts as true so that the false below must have been written by the call.
  bool ghost = true;
  solver.GetSuggestedGhostMode(&ghost);
  EXPECT_FALSE(ghost);

  // A second series with other counts frees the first with its own counts
  // (AddressSanitizer sees a mismatch).
  solver.Initialize(16, 8, 3, 5);
  // These stale values stand in for what a finished series leaves behind; Initialize has to clear
  // them.
  solver.maxReversalCount = 99;
  solver.pairCursor = 99;
  solver.Initialize(32, 4, 2, 2);
  EXPECT_TRUE(solver.initialized);
  EXPECT_FALSE(solver.curveReady);
  EXPECT_EQ(solver.maxReversalCount, 0);
  EXPECT_EQ(solver.pairCursor, 0);
  EXPECT_EQ(solver.width, 32);
  EXPECT_EQ(solver.channelCount, 2);
  for (int c = 0; c < 2; ++c)
    for (int z = 0; z < 256; ++z) ASSERT_EQ(solver.responseCurves[c][z], 0.0f);

  // The curves outlive the temporary buffers.
  solver.Initialize(8, 8, 3, 1);
  solver.exposureTimes[0] = 1.0f;
  solver.CalculateCameraCurve();
  solver.ReleaseTempBuffer();
  EXPECT_EQ(solver.exposureTimes, nullptr);
  EXPECT_EQ(solver.pairTable, nullptr);
  EXPECT_EQ(solver.smoothingMatrix, nullptr);
  EXPECT_TRUE(solver.initialized);
  EXPECT_TRUE(solver.curveReady);
  std::vector<float> curves[3];
  float* out[3];
  // Each output pointer is taken after its vector has its final storage, and -99 marks levels that
  // were not copied.
  for (int c = 0; c < 3; ++c) out[c] = (curves[c] = std::vector<float>(256, -99.0f)).data();
  solver.GetInverseCameraCurve(out);
  for (int c = 0; c < 3; ++c)
    for (int z = 0; z < 256; ++z) ASSERT_EQ(curves[c][z], solver.responseCurves[c][z]);
  EXPECT_LT(curves[0][10], curves[0][200]);

  solver.Uninitialize();
  EXPECT_FALSE(solver.initialized);
  EXPECT_EQ(solver.responseCurves, nullptr);
  // A second Uninitialize has to be harmless once the buffers are gone.
  solver.Uninitialize();
}

}  // namespace
