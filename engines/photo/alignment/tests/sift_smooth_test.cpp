// The six Gaussian levels: the valid convolution in both forms against the
// kernel formula, the levels and differences of an octave, the bands of
// the workers.
#include <cmath>
#include <random>
#include <string>

#include "SiftFixture.h"

namespace sift_test {
namespace {

// The kernel formula, in double, without the table.
double Kernel(int level, int j, int k) {
  // Three levels double sigma: 0.65 at level 0, about 0.82, 1.03 and then 1.30 at level 3.
  const double sigma = 0.65 * std::pow(1.2599207, level);
  double sum = 0;
  // Dividing by the sum over all 49 cells makes the weights add up to one, so a flat area keeps
  // its value.
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 7; ++c) sum += std::exp(-((r - 3) * (r - 3) + (c - 3) * (c - 3)) / (2 * sigma * sigma));
  return std::exp(-((j - 3) * (j - 3) + (k - 3) * (k - 3)) / (2 * sigma * sigma)) / sum;
}

// The caller must keep x and y at least 3 pixels away from each border, or the index leaves the
// window's row or the image; both tests check the border before they call it.
double Smoothed(const std::vector<float>& image, int width, int level, int x, int y) {
  double sum = 0;
  for (int j = 0; j < 7; ++j)
    for (int k = 0; k < 7; ++k) sum += Kernel(level, j, k) * image[size_t(y - 3 + j) * width + size_t(x - 3 + k)];
  return sum;
}

// The values are whole numbers from 0 to 255, so the octave test can store them as bytes without
// loss. The fixed seed makes a failure repeatable.
std::vector<float> Noise(int count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<float> values(static_cast<size_t>(count));
  for (float& v : values) v = float(random() % 256);
  return values;
}

TEST(SiftSmoothing, VectorAndPlainConvolutionsGiveTheSameBitsAndTheFormula) {
  const photo::GaussianTableGenerator tables(6, 0.65f, 1.2599207f);
  // These widths leave 1, 4 and 31 output columns, since the 7 x 7 kernel takes 3 from each side.
  for (int width : {7, 10, 37}) {
    const int height = 12;
    const std::vector<float> source = Noise(width * height, unsigned(width));
    for (int level : {0, 5}) {
      SCOPED_TRACE("width " + std::to_string(width) + ", level " + std::to_string(level));
      // Positive weights on values of zero or more cannot give -1, so a pixel that still holds it
      // was not written.
      std::vector<float> plain(source.size(), -1.0f), vector(source.size(), -1.0f);
      ImageAlignmentSIFT::ConvolveValidRows(source.data(), plain.data(), width, width, 3, height - 3,
                                            tables.GetTable(level), false);
      ImageAlignmentSIFT::ConvolveValidRows(source.data(), vector.data(), width, width, 3, height - 3,
                                            tables.GetTable(level), true);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const size_t i = size_t(y) * width + x;
          ASSERT_EQ(plain[i], vector[i]) << "(" << x << ", " << y << ")";
          const bool inside = x >= 3 && x <= width - 4 && y >= 3 && y <= height - 4;
          if (inside)
            ASSERT_NEAR(plain[i], Smoothed(source, width, level, x, y), 2e-4) << "(" << x << ", " << y << ")";
          else
            ASSERT_EQ(plain[i], -1.0f) << "outside the valid area (" << x << ", " << y << ")";
        }
    }
  }
}

// Bands are half open and begin at row 3, hence 0 + 3, 29 + 3 and 58 + 3. The last one runs on to
// 100 - 3 = 97 and so has 36 rows where the others have 29.
TEST(SiftSmoothing, BandsCoverTheOutputRowsOnceInOrder) {
  // 100 rows, 3 workers: the split of 86 gives starts 0, 29 and 58.
  const int expected[3][2] = {{3, 32}, {32, 61}, {61, 97}};
  for (int t = 0; t < 3; ++t) {
    int first = 0, end = 0;
    ImageAlignmentSIFT::GetSmoothBand(100, t, 3, first, end);
    EXPECT_EQ(first, expected[t][0]) << "worker " << t;
    EXPECT_EQ(end, expected[t][1]) << "worker " << t;
  }
  for (int height : {15, 16, 23, 100, 481})
    for (int count : {1, 2, 3, 8, 16}) {
      // Each band must start where the one before ended; with the first start at 3 and the last
      // end at height - 3, no row is missed or done twice.
      int next = 3;
      for (int t = 0; t < count; ++t) {
        int first = 0, end = 0;
        ImageAlignmentSIFT::GetSmoothBand(height, t, count, first, end);
        EXPECT_EQ(first, next) << height << " rows, worker " << t << " of " << count;
        // Empty bands are allowed: 15 rows leave 9 output rows, too few for 16 workers.
        EXPECT_LE(first, end);
        next = end;
      }
      EXPECT_EQ(next, height - 3) << height << " rows, " << count << " workers";
    }
}

TEST(SiftSmoothing, OctaveLevelsAndDifferencesFollowTheFormulaForAnyWorkerCount) {
  // 12 rows are smoothed on the calling thread, 30 on the workers.
  for (int height : {12, 30}) {
    const int width = 41;
    const std::vector<float> values = Noise(width * height, unsigned(height));
    GreyImage image(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) image.At(x, y) = uint8_t(values[size_t(y) * width + x]);
    std::vector<std::vector<float>> levelsByCount;
    for (int threads : {1, 3, 8}) {
      SCOPED_TRACE(std::to_string(height) + " rows, " + std::to_string(threads) + " workers");
      Extractor sift(width, height, threads);
      Features out;
      // Only the pyramid left in the extractor is checked below, not the points or descriptors.
      sift->ExtractSIFTFeaturesOneScale(image.get(), 1, out.points, out.descriptors);
      std::vector<float> levels;
      for (int i = 0; i < 6; ++i) {
        const float* g = sift->m_ppGaussian[i].get();
        levels.insert(levels.end(), g, g + width * height);
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x) {
            const float v = g[y * width + x];
            // Here the border must be zero, whereas the bare convolution above leaves it
            // untouched.
            if (x < 3 || x > width - 4 || y < 3 || y > height - 4)
              ASSERT_EQ(v, 0.0f) << "border of level " << i << " at (" << x << ", " << y << ")";
            else
              ASSERT_NEAR(v, Smoothed(values, width, i, x, y), 2e-4) << "level " << i;
          }
      }
      // Six levels give five differences, finer minus coarser, compared exactly because each is a
      // single float subtraction.
      for (int i = 0; i < 5; ++i)
        for (int k = 0; k < width * height; ++k)
          ASSERT_EQ(sift->m_ppDoG[i][k], sift->m_ppGaussian[i][k] - sift->m_ppGaussian[i + 1][k]);
      levelsByCount.push_back(levels);
    }
    // Exact equality with the one-worker run: the split into bands must not change a single value.
    EXPECT_EQ(levelsByCount[0], levelsByCount[1]);
    EXPECT_EQ(levelsByCount[0], levelsByCount[2]);
  }
}

}  // namespace
}  // namespace sift_test
