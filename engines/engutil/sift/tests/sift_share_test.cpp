// The feature extractors' shared pieces: the Gaussian kernels against their
// formula, the descriptor cells against a Python model, the window table,
// the gradient map's storage rule, its interpolated gradient and its
// corner reads, and the one-line rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "engutil/sift/SIFTShare.h"

namespace {

using namespace engutil;

// Each expected kernel is built in double over the 7 by 7 offsets from -3 to 3 and divided by its
// own sum, so the test checks normalisation and shape together.
TEST(GaussianTables, EachKernelSumsToOneAndFollowsTheFormula) {
  const GaussianTableGenerator tables(6, 0.65f, 1.2599207f);
  ASSERT_EQ(tables.GetTableCount(), 6);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE("kernel " + std::to_string(i));
    const float* k = tables.GetTable(i);
    ASSERT_NE(k, nullptr);
    const double sigma = 0.65 * std::pow(1.2599207, i);
    // The ratio 1.2599207 is close to the cube root of 2, so sigma doubles every three kernels:
    // kernel 0 has 0.65 and kernel 3 has 1.3.
    double expected[49], sum = 0, got = 0;
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 7; ++c)
        sum += expected[r * 7 + c] = std::exp(-((r - 3) * (r - 3) + (c - 3) * (c - 3)) / (2 * sigma * sigma));
    for (int e = 0; e < 49; ++e) {
      EXPECT_NEAR(k[e], expected[e] / sum, 1e-6) << "entry " << e;
      got += k[e];
    }
    EXPECT_NEAR(got, 1.0, 1e-6);
    // Symmetric under both flips and the transpose.
    EXPECT_EQ(k[1 * 7 + 2], k[2 * 7 + 1]);
    // Entries 0 and 48 are opposite corners, both at squared distance 18 from the centre. The
    // comparison is exact, so equal distances must give the same float.
    EXPECT_EQ(k[0], k[48]);
  }
  // One index below the range and one just past it must both give null.
  EXPECT_EQ(tables.GetTable(-1), nullptr);
  EXPECT_EQ(tables.GetTable(6), nullptr);
}

TEST(DescriptorCells, BoxesAndWeightsMatchTheModel) {
  SIFTLocalBlockStructure structure;
  structure.SetupBlockStructure();
  // A second set-up gives the same cells (old tables released first).
  structure.SetupBlockStructure();

  // The pclose deleter closes the pipe and waits for the child process even when a fatal assertion
  // returns early.
  std::unique_ptr<FILE, int (*)(FILE*)> model(
      popen((std::string("/usr/bin/python3 ") + VX_SIFT_CELLS_MODEL).c_str(), "r"), pclose);
  ASSERT_TRUE(model);
  std::string text;
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, model.get())) > 0;) text.append(chunk, n);
  std::istringstream lines(text);
  int cells = 0;
  for (std::string line; std::getline(lines, line); ++cells) {
    std::istringstream in(line);
    int k, sb, se, fb, fe;
    // Each line of the model holds the cell number, the second index's range, the first index's
    // range and then the weights.
    ASSERT_TRUE(in >> k >> sb >> se >> fb >> fe) << line;
    // This check is fatal because k indexes m_Blocks next: lines must arrive in cell order from 0.
    ASSERT_EQ(k, cells);
    const SIFTLocalBlock& block = structure.m_Blocks[k];
    SCOPED_TRACE("cell " + std::to_string(k));
    EXPECT_EQ(block.nSecondBegin, sb);
    EXPECT_EQ(block.nSecondEnd, se);
    EXPECT_EQ(block.nFirstBegin, fb);
    EXPECT_EQ(block.nFirstEnd, fe);
    // Both ranges are half-open, and the weights follow with the first index outermost. A box of
    // [0, 6) by [2, 10) therefore takes 48 numbers.
    for (int a = fb; a < fe; ++a)
      for (int b = sb; b < se; ++b) {
        double w = 0;
        ASSERT_TRUE(in >> w);
        EXPECT_FLOAT_EQ(block.Weight(a, b), float(w)) << "(" << a << ", " << b << ")";
      }
    // Another successful read would mean that the model's box is smaller than its list of weights.
    EXPECT_FALSE(in >> k) << "more weights than the box holds";
  }
  // This also catches a model that could not run or printed nothing, since the loop above would
  // then check no cell.
  EXPECT_EQ(cells, 16);
  // Cell 5 (p = 1, q = 1): both ranges [2, 10), and its record leads with
  // the second index.
  const SIFTLocalBlock& five = structure.m_Blocks[5];
  EXPECT_EQ(five.nFirstBegin, 2);
  EXPECT_EQ(five.nFirstEnd, 10);
  EXPECT_EQ(five.nSecondBegin, 2);
  EXPECT_EQ(five.nSecondEnd, 10);
  // Cell 1 (p = 0, q = 1): first [0, 6), second [2, 10).
  EXPECT_EQ(structure.m_Blocks[1].nFirstEnd, 6);
  // Cell 5 is the same in both directions, so only an uneven cell such as this one shows the two
  // indices swapped.
  EXPECT_EQ(structure.m_Blocks[1].nSecondBegin, 2);
}

// The centre lies between samples, at 7.5 on both axes, and the divisor 128 is 2 x 8 x 8. For (7,
// 15) the squared distances are 0.25 and 56.25. The peak is not scaled to make the window sum to
// one.
TEST(DescriptorCells, WindowIsAGaussianOfSigmaEightAboutTheCentre) {
  SIFTLocalBlockStructure structure;
  structure.SetupBlockStructure();
  const struct {
    int a, b;
    double expected;
  } cases[] = {{7, 7, std::exp(-0.5 / 128)},
               {8, 8, std::exp(-0.5 / 128)},
               {0, 0, std::exp(-2 * 7.5 * 7.5 / 128)},
               {15, 0, std::exp(-2 * 7.5 * 7.5 / 128)},
               {7, 15, std::exp(-(0.25 + 56.25) / 128)}};
  for (const auto& c : cases)
    EXPECT_NEAR(structure.m_fWindow[c.a][c.b], c.expected, 1e-6) << "(" << c.a << ", " << c.b << ")";
}

TEST(GradientMap, StorageGrowsZeroedAndIsReusedWhenSmaller) {
  GradientMap2D map;
  map.SetSize(4, 3);
  ASSERT_TRUE(map.m_pGradient);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(map.m_pGradient[i], 0.0f);
  // The last of the 12 entries gets a marker. Entries are pairs of floats in row order, so it
  // lands at float 2 x (2 x 4 + 3) + 1 = 23.
  map.Entry(3, 2)[1] = 7.0f;
  const float* storage = map.m_pGradient.get();

  map.SetSize(2, 5);  // 10 entries fit the 12 allocated: same storage, contents kept
  EXPECT_EQ(map.m_pGradient.get(), storage);
  EXPECT_EQ(map.m_nWidth, 2);
  EXPECT_EQ(map.m_nHeight, 5);
  EXPECT_EQ(map.m_nAllocWidth, 4);
  // Float 23 lies beyond the 20 floats that the 2 by 5 map uses, so the marker shows that
  // shrinking neither clears nor moves the storage.
  EXPECT_EQ(map.m_pGradient[23], 7.0f);

  map.SetSize(5, 3);  // 15 entries: new zeroed storage
  EXPECT_EQ(map.m_nAllocWidth, 5);
  EXPECT_EQ(map.m_nAllocHeight, 3);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(map.m_pGradient[i], 0.0f);

  map.Release();
  EXPECT_FALSE(map.m_pGradient);
  EXPECT_EQ(map.m_nWidth + map.m_nHeight + map.m_nAllocWidth + map.m_nAllocHeight, 0);
}

TEST(GradientMap, InterpolatedGradientIsZeroNearTheBorderAndBlendsInside) {
  GradientMap2D map;
  // Starting from -1 shows that the call writes both outputs even when it has no gradient to give.
  float magnitude = -1, orientation = -1;
  map.GetGradientMagnitudeAndOrientation(5, 5, magnitude, orientation);
  EXPECT_EQ(magnitude, 0.0f) << "empty map";
  EXPECT_EQ(orientation, 0.0f);

  // dx = the entry's column, dy = minus its row: blending gives the
  // position less a half on each axis.
  const int w = 12, h = 10;
  map.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Both components are linear in the position, so a bilinear blend reproduces them without
      // error and the expected value has a closed form.
      map.Entry(x, y)[0] = float(x);
      map.Entry(x, y)[1] = -float(y);
    }
  // Positions count as inside from 3.5 to the size less 3.5, both ends included: 3.5 ... 8.5
  // across and 3.5 ... 6.5 down. NaN must land outside.
  const struct {
    float x, y;
    bool inside;
  } cases[] = {{3.5f, 3.5f, true},   {3.49f, 5.0f, false}, {5.0f, 3.4f, false}, {8.5f, 6.5f, true},
               {8.51f, 5.0f, false}, {5.0f, 6.6f, false},  {5.25f, 4.75f, true}, {0.0f, 0.0f, false},
               {NAN, 5.0f, false},   {5.0f, 6.5f, true},   {8.5f, 3.5f, true}};
  for (const auto& c : cases) {
    map.GetGradientMagnitudeAndOrientation(c.x, c.y, magnitude, orientation);
    SCOPED_TRACE("(" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")");
    if (!c.inside) {
      EXPECT_EQ(magnitude, 0.0f);
      EXPECT_EQ(orientation, 0.0f);
      continue;
    }
    // At (5.25, 4.75) the blend is dx = 4.75 and dy = -4.25, which gives a magnitude of about
    // 6.374.
    const double dx = c.x - 0.5, dy = -(c.y - 0.5);
    EXPECT_NEAR(magnitude, std::hypot(dx, dy), 1e-5);
    // With dx positive and dy negative in each inside case, atan2 is negative, and the added turn
    // brings the angle into 0 ... 2 pi.
    EXPECT_NEAR(orientation, std::atan2(dy, dx) + 2 * M_PI, 1e-5);
  }

  // A zero gradient has orientation 0.
  map.SetSize(20, 20);
  // The position (10, 10) is well inside a 20 by 20 map, so the zeros below come from the gradient
  // itself and not from the border rule.
  for (int i = 0; i < 2 * 20 * 20; ++i) map.m_pGradient[i] = 0.0f;
  map.GetGradientMagnitudeAndOrientation(10, 10, magnitude, orientation);
  EXPECT_EQ(magnitude, 0.0f);
  EXPECT_EQ(orientation, 0.0f);
}

TEST(GradientMap, CornerValuesAndTheOneLineRules) {
  GradientMap2D map;
  map.SetSize(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      // The value 10x + y spells out its column and row, so a wrong corner is easy to name from
      // the failure. The second component is the negative, which tells the two apart.
      map.Entry(x, y)[0] = float(10 * x + y);
      map.Entry(x, y)[1] = -float(10 * x + y);
    }
  float a, b, c, d;
  map.GetGradientValue(QvPoint{1, 0}, QvPoint{3, 2}, a, b, c, d, true);
  EXPECT_EQ(a, 10.0f);  // (p1.x, p1.y)
  EXPECT_EQ(b, 12.0f);  // (p1.x, p2.y)
  EXPECT_EQ(c, 30.0f);  // (p2.x, p1.y)
  EXPECT_EQ(d, 32.0f);  // (p2.x, p2.y)
  // The last argument picks the component: true reads the first, false the second.
  map.GetGradientValue(QvPoint{1, 0}, QvPoint{3, 2}, a, b, c, d, false);
  EXPECT_EQ(b, -12.0f);

  float rx, ry;
  // A quarter turn takes (x, y) to (-y, x), so (2, 1) becomes (-1, 2).
  RotateByAngle(2, 1, float(M_PI / 2), rx, ry);
  EXPECT_NEAR(rx, -1, 1e-6);
  EXPECT_NEAR(ry, 2, 1e-6);

  float plane[3][5] = {};
  const float* rows[3];
  // The step is in bytes, not floats: 20 bytes lead from one row of five to the next, in the same
  // column.
  RetrieveNeighboringData(&plane[0][1], int32_t(5 * sizeof(float)), rows);
  EXPECT_EQ(rows[1], &plane[1][1]);
  EXPECT_EQ(rows[2], &plane[2][1]);

  // Cells of a 300-wide octave at factor 2: 201 full-resolution pixels.
  int column = -1, row = -1;
  // The two coordinates sit on either side of a cell edge: 200 is the last pixel of cell 0 and 201
  // the first of cell 1.
  PixelPositionToBlockIndex(200, 201, 2, 300, 300, &column, &row);
  EXPECT_EQ(column, 0);
  EXPECT_EQ(row, 1);
}

}  // namespace
