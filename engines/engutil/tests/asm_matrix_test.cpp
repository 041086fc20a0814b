// The model's matrix routines and scalar helpers, case by case from their
// formulas; mismatched sizes must leave the output as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engutil/shapemodel/AsmMatrix.h"

namespace engutil {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A matrix held by the test, its elements in a vector.
struct Mat {
  std::vector<double> v;
  TqMat m;
  // The view m points into v's buffer, so v must not be resized, and a copied Mat would still
  // point at the source's elements. Without values the matrix starts as r * c zeros; given values
  // must number r * c.
  Mat(int r, int c, std::vector<double> values = {}) : v(values.empty() ? std::vector<double>(r * c, 0) : values) {
    m = TqMat{v.data(), r, c};
  }
  TqMat* p() { return &m; }
};

TEST(AsmMatrix, MismatchedSizesLeaveTheOutput) {
  // The inner sizes 136 and 130 differ, and the fill of 7 makes any write to c visible.
  Mat a(136, 136), b(130, 1), c(136, 1, std::vector<double>(136, 7.0));
  tqmMul(a.p(), b.p(), c.p());
  EXPECT_EQ(c.v, std::vector<double>(136, 7.0));
  Mat d(2, 2, {1, 2, 3, 4}), e(2, 3), out(2, 2, {9, 9, 9, 9});
  tqmSub(d.p(), e.p(), out.p());
  tqmCopy(e.p(), out.p());
  tqmScale(e.p(), out.p(), 2);
  // Here the inner sizes agree, but the 2x3 product does not fit the 2x2 output.
  tqmMul(d.p(), e.p(), out.p());
  EXPECT_EQ(out.v, std::vector<double>({9, 9, 9, 9}));
  // The sizes fit this time, so only the shared output can cause the refusal; a product written
  // here would start with 1 * 9 + 2 * 9 = 27.
  tqmMul(d.p(), out.p(), out.p());  // the output may not be an input
  EXPECT_EQ(out.v, std::vector<double>({9, 9, 9, 9}));
  tqmMul(nullptr, d.p(), out.p());
  tqmCopy(d.p(), nullptr);
  // With no matrix, setting still returns the value passed in and reading gives 0.
  EXPECT_EQ(tqmSet(nullptr, 0, 0, 5), 5);
  EXPECT_EQ(tqmGet(nullptr, 1, 1), 0.0);
}

TEST(AsmMatrix, ElementsAreReadAndWrittenRowMajor) {
  Mat m(2, 3, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(tqmGet(m.p(), 1, 0), 4.0);
  EXPECT_EQ(tqmGet(m.p(), 0, 2), 3.0);
  EXPECT_EQ(tqmSet(m.p(), 1, 2, -7), -7.0);
  EXPECT_EQ(m.v, std::vector<double>({1, 2, 3, 4, 5, -7}));
  EXPECT_EQ(tqmGet(m.p(), 1, 2), -7.0);
}

TEST(AsmMatrix, ProductsCopiesAndTranspose) {
  Mat a(2, 3, {1, 2, 3, 4, 5, 6}), b(3, 1, {1, 0, -1}), c(2, 1);
  // Both rows give -2: 1 * 1 + 3 * -1 and 4 * 1 + 6 * -1.
  tqmMul(a.p(), b.p(), c.p());
  EXPECT_EQ(c.v, std::vector<double>({-2, -2}));
  // Unlike the product, subtraction and scaling accept an output that is also an input.
  tqmSub(a.p(), a.p(), a.p());
  EXPECT_EQ(a.v, std::vector<double>(6, 0));
  Mat s(1, 3, {1, -2, 3});
  tqmScale(s.p(), s.p(), -2);
  EXPECT_EQ(s.v, std::vector<double>({-2, 4, -6}));
  // The target starts as 6x1 with room for six elements; transposing also rewrites its dimensions
  // to 3x2.
  Mat t(6, 1), src(2, 3, {1, 2, 3, 4, 5, 6});
  tqmTranspose(src.p(), t.p());
  EXPECT_EQ(t.m.nrows, 3);
  EXPECT_EQ(t.m.ncols, 2);
  EXPECT_EQ(t.v, std::vector<double>({1, 4, 2, 5, 3, 6}));
  // Transposing a matrix onto itself is refused, so it keeps its two rows.
  tqmTranspose(src.p(), src.p());
  EXPECT_EQ(src.m.nrows, 2);
  tqZero(src.p());
  EXPECT_EQ(src.v, std::vector<double>(6, 0));
}

TEST(AsmMatrix, SolveAndInverse) {
  // Two equal rows: singular, x all zeros even where b is not.
  Mat sing(4, 4, {1, 2, 3, 4, 1, 2, 3, 4, 0, 1, 0, 0, 0, 0, 1, 1}), rhs(4, 1, {1, 2, 3, 4}),
      x(4, 1, {5, 5, 5, 5});
  // x starts at 5, so the zeros expected below must have been written by the solver.
  tqSolve(sing.p(), rhs.p(), x.p(), 0);
  EXPECT_EQ(x.v, std::vector<double>(4, 0));
  Mat id(4, 4, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  tqSolve(id.p(), rhs.p(), x.p(), 0);
  EXPECT_EQ(x.v, rhs.v);
  // Pivoting: the first row has a zero pivot.
  Mat a(3, 3, {0, 2, 1, 1, 1, 1, 2, 1, 3}), want(3, 1, {1, -2, 3}), b(3, 1), y(3, 1);
  Mat copy(3, 3, a.v);
  // Builds the right side from the known answer, b = (-1, 2, 9), so solving must lead back to (1,
  // -2, 3).
  tqmMul(copy.p(), want.p(), b.p());
  tqSolve(a.p(), b.p(), y.p(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(y.v[i], want.v[i], 1e-12) << i;
  // A determinant below 1e-10 with pivots above it: zeros.
  Mat tiny(2, 2, {1e-6, 0, 0, 1e-6}), r2(2, 1, {1, 1}), z(2, 1, {3, 3});
  // The determinant is 1e-12 although each pivot is 1e-6; an ordinary solution would have been 1e6
  // in both places.
  tqSolve(tiny.p(), r2.p(), z.p(), 0);
  EXPECT_EQ(z.v, std::vector<double>(2, 0));

  struct Case {
    const char* name;
    double src[9];
    double want[9];
  };
  // In the similarity case, scale 2 with offset (4, -6) inverts to scale 0.5 with offset (-2, 3).
  // A zero determinant gives nine zeros.
  const Case cases[] = {
      {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"zero row", {1, 2, 3, 0, 0, 0, 4, 5, 6}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"similarity", {2, 0, 4, 0, 2, -6, 0, 0, 1}, {0.5, 0, -2, 0, 0.5, 3, 0, 0, 1}},
      {"general", {2, 0, 0, 1, 1, 0, 0, 0, 4}, {0.5, 0, 0, -0.5, 1, 0, 0, 0, 0.25}},
  };
  for (const Case& c : cases) {
    double d[9], e[9];
    MatrixInverse(d, c.src, 99);
    MatrixInverse3x3(e, c.src);
    for (int i = 0; i < 9; ++i) {
      EXPECT_NEAR(d[i], c.want[i], 1e-15) << c.name << " " << i;
      // The two inverse routines must agree exactly, while the expected values allow a small
      // tolerance.
      EXPECT_EQ(d[i], e[i]) << c.name << " " << i;
    }
  }
}

TEST(AsmMatrix, QuadraticForms) {
  Mat a(2, 2, {2, 1, 1, 3});
  const double x[2] = {1, 2};
  // 2 * 1 + 2 * (1 * 1 * 2) + 3 * 4 = 18, the off-diagonal term counting twice.
  EXPECT_EQ(xAx(x, 2, a.p()), 18);
  // Only the upper triangle is read.
  Mat upper(2, 2, {2, 1, 1000, 3});
  EXPECT_EQ(xAx(x, 2, upper.p()), 18);
  EXPECT_EQ(xAx(x, 0, a.p()), 0);
  EXPECT_EQ(xAx(x, 2, nullptr), 0);

  const double d[3] = {1, -2, 0.5};
  // Marker, diagonal (4, 9, 16) and nothing else.
  const tSparseMat diag = {{0, 2, -9999}, {0, 0, 4}, {1, 1, 9}, {2, 2, 16}};
  EXPECT_EQ(Sparse_xAx(d, 3, diag), 4 * 1 + 9 * 4 + 16 * 0.25);
  // One off-diagonal pair, equal to the dense form.
  tSparseMat pair = diag;
  // An off-diagonal element is stored once but counts for both halves: 2 * 1.5 * 1 * 0.5 adds 1.5
  // to the diagonal's 44.
  pair.push_back({0, 2, 1.5f});
  Mat dense(3, 3, {4, 0, 1.5, 0, 9, 0, 1.5, 0, 16});
  EXPECT_DOUBLE_EQ(Sparse_xAx(d, 3, pair), xAx(d, 3, dense.p()));
  // A truncated sparse form and an element outside the vector read nothing
  // beyond them.
  const tSparseMat shortForm = {{0, 2, -9999}, {0, 0, 4}};
  EXPECT_EQ(Sparse_xAx(d, 3, shortForm), 4);
  tSparseMat outside = diag;
  // Column 7 lies past the three-element vector, so this element must add nothing to the sum.
  outside.push_back({0, 7, 100});
  EXPECT_EQ(Sparse_xAx(d, 3, outside), Sparse_xAx(d, 3, diag));
}

TEST(AsmMatrix, Scalars) {
  struct RoundCase {
    double v;
    int want;
  };
  // Halves round away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
  for (const RoundCase& c : {RoundCase{2.5, 3}, {-2.5, -3}, {-0.4, 0}, {0.49, 0}, {-1.5, -2}, {7.0, 7}}) {
    EXPECT_EQ(iRound(c.v), c.want) << c.v;
  }
  EXPECT_FALSE(fEqual(kNaN, kNaN, 1));
  EXPECT_FALSE(fEqual(1, kNaN, 1e9));
  EXPECT_TRUE(fEqual(1.0, 1.05, 0.1));
  // In doubles 1.1 - 1.0 comes out slightly above 0.1, so this pair falls outside the tolerance.
  EXPECT_FALSE(fEqual(1.0, 1.1, 0.1));

  QvPoint2D64d p{3, 4};
  PointNormalize(p);
  EXPECT_DOUBLE_EQ(p.x, 0.6);
  EXPECT_DOUBLE_EQ(p.y, 0.8);
  QvPoint2D64d zero{0, 0};
  // A vector of length 0 has no direction and must stay (0, 0) instead of turning into NaN.
  PointNormalize(zero);
  EXPECT_EQ(zero.x, 0);
  EXPECT_EQ(zero.y, 0);
}

TEST(AsmMatrix, RowCheckWritesAndAnswers) {
  Mat a(3, 2), b(4, 2);
  // Reading the captured text ends the capture, so each call to the check needs its own.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(CheckSameNbrRows(a.p(), b.p(), "Probe"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Probe matrices have different number of rows 3x2 4x2");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(CheckSameNbrRows(a.p(), a.p(), "Probe"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace engutil
