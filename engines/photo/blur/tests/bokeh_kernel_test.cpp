// The four aperture tables against their stated shapes, counts and rows,
// and the kernel's sizes, resampling, taps and refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "photo/blur/BokehKernel.h"
#include "photo/base/QvImageUtil.h"

namespace {

using namespace photo;
// Checks the four base aperture tables, then the kernels built from them. The table tests turn the
// floats into whole 1/255 units and compare them with expected rows, nonzero counts, sums and
// mirror symmetries. The kernel tests go through SetKernelParameter and read back the size,
// stride, dense values and tap list, which must agree with each other and with the base table. The
// resampling helpers are also called directly on small inputs. The tests share no state, and index
// 40 is the middle row and column of a base table throughout.
constexpr int N = BokehKernel::kBaseSize;

float At(const float* t, int row, int col) { return t[row * N + col]; }

// The table in 1/255 units; fails when a value is not such a multiple.
std::vector<int> Units(const float* t, const char* name) {
  // The value is rounded before it is judged, so 0.5 would give 127.5, become 128 and fail the
  // tolerance. The checks are non-fatal, so the full vector is returned and the later row
  // comparisons still report their own differences.
  std::vector<int> u(N * N);
  for (int i = 0; i < N * N; ++i) {
    const float v = t[i] * 255.0f;
    u[i] = static_cast<int>(std::lround(v));
    EXPECT_NEAR(v, u[i], 1e-3) << name << " index " << i;
    EXPECT_TRUE(u[i] >= 0 && u[i] <= 255) << name << " index " << i;
  }
  return u;
}

// The sum adds the raw float weights, so a full entry counts as 1 and not as 255.
struct Stats {
  int nonzero = 0;
  double sum = 0;
};
Stats Measure(const float* t) {
  Stats s;
  for (int i = 0; i < N * N; ++i) {
    s.nonzero += t[i] != 0.0f;
    s.sum += t[i];
  }
  return s;
}

// Comparisons are exact, without tolerance, so mirrored entries must be the same float. The
// diagonal flag tests both reflections, across the main diagonal and across the other one: entry
// (8, 10) must equal (10, 8) and also (70, 72).
bool Symmetric(const float* t, bool lr, bool ud, bool diagonal) {
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < N; ++c) {
      const float v = At(t, r, c);
      if (lr && v != At(t, r, N - 1 - c)) return false;
      if (ud && v != At(t, N - 1 - r, c)) return false;
      if (diagonal && (v != At(t, c, r) || v != At(t, N - 1 - c, N - 1 - r))) return false;
    }
  return true;
}

// Expects row `row` to hold `values` from column `first` and 0 elsewhere.
void ExpectRow(const std::vector<int>& u, int row, int first, const std::vector<int>& values,
               const char* name) {
  for (int c = 0; c < N; ++c) {
    // The range test comes before the index, so columns outside the run never read the vector. An
    // empty run therefore demands a row of zeros, whatever its first column is.
    const int want = c >= first && c < first + int(values.size()) ? values[c - first] : 0;
    EXPECT_EQ(u[row * N + c], want) << name << " row " << row << " column " << c;
  }
}

// The parentheses matter: they ask for that many copies of the value, where braces would make a
// vector of just the two numbers.
std::vector<int> Repeat(int value, int times) { return std::vector<int>(times, value); }
// A braced part such as {68} is a vector holding the one value 68, not 68 zeros, so single edge
// values can stand between repeated runs.
std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(BokehTables, CircleIsTheDiscOfTheStatedHalfWidths) {
  // Half-widths by distance from row 40, used for the rows above and below alike. Distance 0 gives
  // 2 x 38 + 1 = 77 entries, columns 2 to 78; distance 38 gives 17 entries, columns 32 to 48. Rows
  // 39 or more away must be empty.
  const int widths[] = {38, 38, 38, 38, 38, 38, 38, 38, 38, 37, 37, 37, 36, 36, 36, 35, 35, 34, 34, 33,
                        33, 32, 32, 31, 30, 29, 28, 28, 27, 25, 24, 23, 22, 20, 18, 16, 14, 11, 8};
  const std::vector<int> u = Units(BokehKernel::base_circle_kernel, "circle");
  for (int r = 0; r < N; ++r) {
    const int d = std::abs(r - 40);
    const int w = d < 39 ? widths[d] : -1;
    ExpectRow(u, r, 40 - (w < 0 ? 0 : w), w < 0 ? std::vector<int>{} : Repeat(255, 2 * w + 1), "circle");
  }
  EXPECT_EQ(Measure(BokehKernel::base_circle_kernel).nonzero, 4733);
  EXPECT_TRUE(Symmetric(BokehKernel::base_circle_kernel, true, true, true));
}

TEST(BokehTables, HeartHasItsRowWidthsAndLobeGap) {
  // A width of -1 marks an empty row, which is what row 0 and rows 69 to 80 keep. A width of 0
  // still lights the middle column, as in row 1.
  std::vector<int> width(N, -1);
  for (int r = 1; r <= 14; ++r) width[r] = r - 1;
  const int rows15[] = {15, 16, 18, 20, 22, 24, 26, 28, 29, 31, 32, 33, 34, 35, 36, 36, 37, 37, 38, 38,
                        39, 39, 39};
  for (int i = 0; i < 23; ++i) width[15 + i] = rows15[i];
  for (int r = 38; r <= 51; ++r) width[r] = 40;
  const int rows52[] = {39, 39, 39, 38, 38, 37, 37, 36, 35, 34, 33, 32, 31, 30, 29, 27, 25};
  for (int i = 0; i < 17; ++i) width[52 + i] = rows52[i];
  const std::vector<int> u = Units(BokehKernel::base_heart_kernel, "heart");
  for (int r = 0; r < N; ++r) {
    for (int c = 0; c < N; ++c) {
      // Half-width of the gap between the lobes. Elsewhere it is -1, which excludes no column
      // because a distance is at least 0. Row 56 clears column 40 alone; row 68 clears distances
      // up to 14 and, with a width of 25, leaves 11 entries on each side.
      const int n = r < 56 || r > 68 ? -1 : (r <= 66 ? r - 56 : (r == 67 ? 12 : 14));
      const bool on = width[r] >= 0 && std::abs(c - 40) <= width[r] && std::abs(c - 40) > n;
      EXPECT_EQ(u[r * N + c], on ? 255 : 0) << "heart row " << r << " column " << c;
    }
  }
  EXPECT_EQ(Measure(BokehKernel::base_heart_kernel).nonzero, 3757);
  EXPECT_TRUE(Symmetric(BokehKernel::base_heart_kernel, true, false, false));
}

TEST(BokehTables, CrossAndStarHoldTheirCountsSumsAndTellingRows) {
  const std::vector<int> cross = Units(BokehKernel::base_cross_kernel, "cross");
  const Stats cs = Measure(BokehKernel::base_cross_kernel);
  EXPECT_EQ(cs.nonzero, 1129);
  EXPECT_NEAR(cs.sum, 954.02, 0.005);
  EXPECT_TRUE(Symmetric(BokehKernel::base_cross_kernel, true, true, true));
  // The run has 13 entries, columns 34 to 46, centred on column 40. These are also the entries
  // that the half-row tap count of the cross has to keep whole.
  ExpectRow(cross, 40, 34, Join({{48, 250}, Repeat(255, 9), {250, 48}}), "cross");
  ExpectRow(cross, 34, 29, Join({{68}, Repeat(255, 9), {202, 48, 202}, Repeat(255, 9), {68}}), "cross");
  ExpectRow(cross, 8, 8, Join({{122, 177, 167, 23}, Repeat(0, 57), {23, 167, 177, 122}}), "cross");

  const std::vector<int> star = Units(BokehKernel::base_star_kernel, "star");
  const Stats ss = Measure(BokehKernel::base_star_kernel);
  EXPECT_EQ(ss.nonzero, 2180);
  EXPECT_NEAR(ss.sum, 2050.95, 0.005);
  EXPECT_TRUE(Symmetric(BokehKernel::base_star_kernel, true, false, false));
  EXPECT_FALSE(Symmetric(BokehKernel::base_star_kernel, false, true, false));
  ExpectRow(star, 80, 39, {51, 255, 51}, "star");
  // This row fills the table's full width: 2 + 77 + 2 = 81 entries, so it has no zero margin.
  ExpectRow(star, 52, 0, Join({{107, 249}, Repeat(255, 77), {249, 107}}), "star");
  ExpectRow(star, 22, 20, Join({{9, 246}, Repeat(255, 16), {223, 77, 0, 77, 223}, Repeat(255, 16), {246, 9}}),
            "star");
}

TEST(BokehKernel, ShapesAndSymmetry) {
  struct Case {
    int shape;
    bool x, y;
    const float* table;
  } cases[] = {{0, true, true, BokehKernel::base_circle_kernel},
               {1, true, false, BokehKernel::base_heart_kernel},
               {2, true, true, BokehKernel::base_cross_kernel},
               {3, true, false, BokehKernel::base_star_kernel},
               {4, false, false, nullptr},
               {-1, false, false, nullptr}};
  for (const Case& c : cases) {
    const BokehShape s = static_cast<BokehShape>(c.shape);
    EXPECT_EQ(BokehKernel::IsShapeSymmetricX(s), c.x) << c.shape;
    EXPECT_EQ(BokehKernel::IsShapeSymmetricY(s), c.y) << c.shape;
    EXPECT_EQ(BokehKernel::GetBaseKernelArray(s), c.table) << c.shape;
  }
  // A kernel that was never set must report zeros and null pointers, so callers can test for it.
  BokehKernel fresh;
  EXPECT_EQ(fresh.GetSize(), 0);
  EXPECT_EQ(fresh.GetStride(), 0);
  EXPECT_EQ(fresh.GetTapCount(), 0);
  EXPECT_EQ(fresh.GetKernel(), nullptr);
  EXPECT_EQ(fresh.GetTaps(), nullptr);
}

TEST(BokehKernel, SizeFromScale) {
  struct Case {
    float scale;
    int size, stride;
  } cases[] = {{1.0f, 81, 84}, {2.5f, 81, 84}, {1e10f, 81, 84}, {0.98f, 81, 84}, {0.5f, 41, 44}, {0.1f, 9, 12}, {0.4938f, 41, 44},
               {0.001f, 1, 4}, {0.0247f, 3, 4}};
  for (const Case& c : cases) {
    BokehKernel k;
    ASSERT_TRUE(k.SetKernelParameter(kBokehCircle, c.scale, false, false));
    EXPECT_EQ(k.GetSize(), c.size) << c.scale;
    EXPECT_EQ(k.GetStride(), c.stride) << c.scale;
    // Both arrays must start on a 32-byte boundary at every size.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(k.GetKernel()) % 32, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(k.GetTaps()) % 32, 0u);
  }
}

TEST(BokehKernel, FullScaleCopiesTheTableAndHalvesSampleTheDisc) {
  // One object takes all four shapes in turn, so values or taps left over from the previous shape
  // would show.
  BokehKernel k;
  for (int shape = 0; shape < 4; ++shape) {
    const BokehShape s = static_cast<BokehShape>(shape);
    ASSERT_TRUE(k.SetKernelParameter(s, 1.0f, false, false));
    const float* base = BokehKernel::GetBaseKernelArray(s);
    int taps = 0;
    for (int r = 0; r < N; ++r) {
      for (int c = 0; c < N; ++c) {
        ASSERT_EQ(k.GetKernel()[r * 84 + c], At(base, r, c)) << shape << " " << r << " " << c;
        // Counts the entries above the tap threshold of 0.0001. The smallest nonzero table step,
        // 1/255, is well above it, so at full scale each nonzero entry is a tap.
        taps += At(base, r, c) > 0.0001f;
      }
      // Columns 81 to 83 pad the row to the stride and must be zero.
      for (int c = N; c < 84; ++c) EXPECT_EQ(k.GetKernel()[r * 84 + c], 0.0f);
    }
    EXPECT_EQ(k.GetTapCount(), taps) << shape;
    EXPECT_EQ(k.GetShape(), s);
  }
  ASSERT_TRUE(k.SetKernelParameter(kBokehCircle, 0.5f, false, false));
  ASSERT_EQ(k.GetSize(), 41);
  const float* d = k.GetKernel();
  EXPECT_FLOAT_EQ(d[20 * 44 + 20], 1.0f);
  double sum = 0;
  for (int r = 0; r < 41; ++r)
    for (int c = 0; c < 41; ++c) {
      EXPECT_GE(d[r * 44 + c], 0.0f);
      EXPECT_LE(d[r * 44 + c], 1.0f + 1e-6f);
      sum += d[r * 44 + c];
    }
  // Halving both sides quarters the area: 4733 x 0.25 = 1183.25, with 2 percent, about 23.7,
  // allowed for the resampled rim.
  EXPECT_NEAR(sum, 4733 * 0.25, 4733 * 0.25 * 0.02);
}

TEST(BokehKernel, HalfTapsOfTheMirroredShapes) {
  struct Case {
    BokehShape shape;
    bool halfColumns, halfRows;
    int taps;
  } cases[] = {{kBokehHeart, true, false, 1906},
               {kBokehStar, true, false, 1119},
               {kBokehCross, false, true, 571}};
  for (const Case& c : cases) {
    BokehKernel k;
    ASSERT_TRUE(k.SetKernelParameter(c.shape, 1.0f, c.halfColumns, c.halfRows));
    EXPECT_EQ(k.GetTapCount(), c.taps) << c.shape;
    EXPECT_EQ(k.IsHalfColumns(), c.halfColumns);
    EXPECT_EQ(k.IsHalfRows(), c.halfRows);
    for (int i = 0; i < k.GetTapCount(); ++i) {
      const BokehKernelTap& t = k.GetTaps()[i];
      EXPECT_LE(c.halfColumns ? t.column : t.row, 40) << c.shape << " tap " << i;
      // A tap on the middle line carries the dense weight unchanged; it is not halved for the
      // mirroring.
      EXPECT_EQ(t.weight, k.GetKernel()[t.row * k.GetStride() + t.column]);
      if (i > 0) {  // scan order: rows, then columns
        const BokehKernelTap& p = k.GetTaps()[i - 1];
        EXPECT_TRUE(p.row < t.row || (p.row == t.row && p.column < t.column));
      }
    }
  }
}

TEST(BokehKernel, NotAShapeLeavesTheKernel) {
  BokehKernel k;
  ASSERT_TRUE(k.SetKernelParameter(kBokehStar, 0.5f, true, false));
  // A copy is needed because GetKernel returns a pointer into the kernel, so comparing through it
  // later would compare the memory with itself. 41 x 44 covers the padding too.
  const std::vector<float> dense(k.GetKernel(), k.GetKernel() + 41 * 44);
  const BokehKernelTap* taps = k.GetTaps();
  const int count = k.GetTapCount();
  // The refused call also asks for another scale and swapped half flags, so a partial update of
  // any of these would show below. The unchanged tap pointer shows that the list was not
  // reallocated either.
  EXPECT_FALSE(k.SetKernelParameter(static_cast<BokehShape>(4), 1.0f, false, true));
  EXPECT_EQ(k.GetSize(), 41);
  EXPECT_EQ(k.GetShape(), kBokehStar);
  EXPECT_TRUE(k.IsHalfColumns());
  EXPECT_FALSE(k.IsHalfRows());
  EXPECT_EQ(k.GetTaps(), taps);
  EXPECT_EQ(k.GetTapCount(), count);
  EXPECT_EQ(std::vector<float>(k.GetKernel(), k.GetKernel() + 41 * 44), dense);
}

TEST(BokehKernel, DistributePixels) {
  struct Case {
    float start, end;
    int first, last;
    std::vector<int> indices;
    // Each weight is the overlap of [start, end] with a pixel reaching half a unit either side of
    // its index. For 0.8 to 1.6, pixel 1 spans 0.5 to 1.5 and gets 0.7, pixel 2 gets 0.1, and
    // together they make the length 0.8. A last index below the first gives no entries.
    std::vector<float> weights;
  } cases[] = {{1.2f, 1.45f, 1, 1, {1}, {0.25f}},
               {-1.25f, 1.75f, -1, 2, {-1, 0, 1, 2}, {0.75f, 1.0f, 1.0f, 0.25f}},
               {0.8f, 1.6f, 1, 2, {1, 2}, {0.7f, 0.1f}},
               {3.0f, 2.0f, 3, 2, {}, {}}};
  for (const Case& c : cases) {
    int indices[8];
    float weights[8];
    // The sentinels let the test see a write past the returned count, including a write at index 0
    // when the count is 0.
    std::fill(indices, indices + 8, -99);
    std::fill(weights, weights + 8, -99.0f);
    const int n = BokehKernel::DistributePixels(c.start, c.end, c.first, c.last, indices, weights);
    ASSERT_EQ(n, int(c.indices.size())) << c.first << ".." << c.last;
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(indices[i], c.indices[i]);
      EXPECT_NEAR(weights[i], c.weights[i], 1e-6f);
    }
    EXPECT_EQ(indices[n], -99);
    EXPECT_EQ(weights[n], -99.0f);
  }
}

// A 3 x 3 source resampled to 3 x 3 at scale 1 is copied, and a point at
// scale 1/3 becomes its mean over the footprint.
TEST(BokehKernel, Resize2DKernelAveragesTheFootprint) {
  const float src[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  float dst[3 * 4] = {};
  // The destination stride of 4 differs from its width of 3, so confusing the two would misplace
  // rows 1 and 2.
  BokehKernel::Resize2DKernel(src, 3, 3, 3, dst, 3, 3, 4, 1.0f, 1.0f);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(dst[r * 4 + c], src[r * 3 + c]);
  float one = 0;
  BokehKernel::Resize2DKernel(src, 3, 3, 3, &one, 1, 1, 1, 1.0f / 3, 1.0f / 3);
  EXPECT_NEAR(one, 5.0f, 1e-5f);
}

// The dump holds every dense value x 255, rounded; an empty kernel writes
// nothing.
TEST(BokehKernel, SaveKernelImageWritesTheDenseValues) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp && *tmp ? tmp : "/tmp";
  // The process id keeps parallel runs apart. The format strings passed below have no extension,
  // while the file is looked for with .png.
  const std::string path = dir + "/bokeh_kernel_" + std::to_string(getpid()) + "_41.png";
  BokehKernel empty;
  empty.SaveKernelImage("%s/bokeh_kernel_%d_41", dir.c_str(), int(getpid()));
  EXPECT_NE(access(path.c_str(), F_OK), 0);

  BokehKernel k;
  ASSERT_TRUE(k.SetKernelParameter(kBokehHeart, 0.5f, false, false));
  k.SaveKernelImage("%s/bokeh_kernel_%d_%d", dir.c_str(), int(getpid()), k.GetSize());
  engutil::QvImage* back = photo::qvLoadImageByCGImage(path.c_str(), 0, nullptr);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->width, 41);
  EXPECT_EQ(back->height, 41);
  for (int r = 0; r < 41; ++r)
    for (int c = 0; c < 41; ++c)
      EXPECT_EQ(back->imageData[r * back->rowStride + c],
                std::lround(k.GetKernel()[r * k.GetStride() + c] * 255.0f))
          << r << "," << c;
  photo::qvReleaseImage(&back);
  unlink(path.c_str());
}

}  // namespace
