// Shape alignment, transforms, the shape-parameter bound and conformance to
// a small synthetic model.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "AsmFixture.h"
#include "engutil/shapemodel/AsmShape.h"

namespace engutil {
namespace {

using testshapes::FillModel;
using testshapes::Outline;
using testshapes::ShapeMat;
using testshapes::Similar;

// 30 degrees, so at scale 2 the matrix entries are about 1.732 and 1.
constexpr double kAngle = M_PI / 6;

// Takes ownership of a matrix and frees it at the end of the scope, also when a failing ASSERT
// returns early. Copying it would give the matrix two owners, so it is only built in place.
struct Freed {
  TqMat* m;
  explicit Freed(TqMat* mat) : m(mat) {}
  ~Freed() { tqmFree(&m); }
};

TEST(AsmShape, AlignmentRecoversTheSimilarity) {
  struct Case {
    const char* name;
    int zeroInShape;   // -1: none
    int zeroInAnchor;  // -1: none; that shape row is then moved off the fit
  };
  // A landmark at (0, 0) counts as unused, and a pair takes part in the fit only when it is used
  // in both shapes.
  const Case cases[] = {{"all used", -1, -1}, {"unused in shape", 5, -1}, {"unused in anchor", -1, 7}};
  for (const Case& c : cases) {
    std::vector<QvPoint2D64d> pts = Outline(68);
    std::vector<QvPoint2D64d> target(68);
    // The targets are computed before a landmark is zeroed, so the remaining pairs still fit the
    // similarity exactly and it can be recovered to 1e-9.
    for (int i = 0; i < 68; ++i) target[i] = Similar(pts[i], 2, kAngle, 5, -3);
    if (c.zeroInShape >= 0) pts[c.zeroInShape] = {0, 0};
    if (c.zeroInAnchor >= 0) {
      target[c.zeroInAnchor] = {0, 0};
      pts[c.zeroInAnchor] = {500, -400};  // would spoil the fit if it counted
    }
    Freed shape(ShapeMat(pts)), anchor(ShapeMat(target));
    double t[9];
    ASSERT_TRUE(AlignShape(t, shape.m, anchor.m)) << c.name;
    // Row-major 3 by 3 matrix: scaled rotation in the first two columns, the shift (5, -3) in the
    // third, and 0 0 1 as the last row.
    const double want[9] = {2 * std::cos(kAngle), -2 * std::sin(kAngle), 5, 2 * std::sin(kAngle),
                            2 * std::cos(kAngle), -3, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(t[i], want[i], 1e-9) << c.name << " T" << i;
    for (int i = 0; i < 68; ++i) {
      // AlignShape moves the shape in place. A landmark missing in the anchor has no target to
      // compare with, and one missing in the shape is not moved at all.
      if (i == c.zeroInAnchor || i == c.zeroInShape) continue;
      EXPECT_NEAR(shape.m->data[2 * i], target[i].x, 1e-9) << c.name << " " << i;
      EXPECT_NEAR(shape.m->data[2 * i + 1], target[i].y, 1e-9) << c.name << " " << i;
    }
    if (c.zeroInShape >= 0) {
      EXPECT_EQ(shape.m->data[2 * c.zeroInShape], 0) << c.name;
      EXPECT_EQ(shape.m->data[2 * c.zeroInShape + 1], 0) << c.name;
    }
  }
}

TEST(AsmShape, NoCommonLandmarkGivesTheZeroSimilarity) {
  std::vector<QvPoint2D64d> pts = Outline(68), target = Outline(68);
  // Even landmarks are cleared in the shape and odd ones in the anchor, so no index is used in
  // both. The call still succeeds, but its matrix maps every point to the origin.
  for (int i = 0; i < 68; ++i) (i % 2 == 0 ? pts : target)[i] = {0, 0};
  Freed shape(ShapeMat(pts)), anchor(ShapeMat(target));
  double t[9];
  ASSERT_TRUE(AlignShape(t, shape.m, anchor.m));
  const double want[9] = {0, 0, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(t[i], want[i]) << i;
  for (int i = 0; i < 2 * 68; ++i) EXPECT_EQ(shape.m->data[i], 0) << i;
}

// The row-count check once ended the process; the library answers failure
// and the process goes on.
TEST(AsmShape, DifferentRowCountsAreRefused) {
  Freed shape(ShapeMat(Outline(68))), anchor(ShapeMat(Outline(67))), before(ShapeMat(Outline(68)));
  // The sevens are a marker: if any changed, the refused call would have written its output before
  // checking the sizes.
  double t[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(AlignShape(t, shape.m, anchor.m));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "AlignShape matrices have different number of rows 68x2 67x2");
  for (int i = 0; i < 2 * 68; ++i) EXPECT_EQ(shape.m->data[i], before.m->data[i]) << i;
  for (double v : t) EXPECT_EQ(v, 7);
}

TEST(AsmShape, TransformsAndUsedPoints) {
  QvPoint2D32f pts[68];
  // Point i is (i + 1, 2i - 10), so no point is (0, 0) by itself; point 5 is (6, 0) and counts as
  // used. Only point 3, cleared below, is unused.
  for (int i = 0; i < 68; ++i) pts[i] = {static_cast<float>(i + 1), static_cast<float>(2 * i - 10)};
  pts[3] = {0, 0};
  // NaN differs from 0, so this point counts as used: 67 of 68 overall, and 3 among the first
  // four.
  pts[4] = {std::numeric_limits<float>::quiet_NaN(), 0};
  EXPECT_EQ(nGetNbrUsedPoints(pts, 68), 67);
  EXPECT_EQ(nGetNbrUsedPoints(pts, 4), 3);
  EXPECT_EQ(nGetNbrUsedPoints(pts, 0), 0);
  EXPECT_EQ(nGetNbrUsedPoints(pts, -3), 0);
  EXPECT_TRUE(fPointUsed(pts, 4));
  EXPECT_FALSE(fPointUsed(pts, 3));

  const double projective[9] = {2, 1, 3, -1, 1, 0, 0.01, 0, 1};
  // Point 3 stays at the origin although the matrix would shift it by 3. Point 10 is (11, 10), so
  // w is 1.11 and the result is 35 / 1.11 and -1 / 1.11, which shows the division by w.
  TransformShape(pts, projective);
  EXPECT_EQ(pts[3].x, 0);
  EXPECT_EQ(pts[3].y, 0);
  const double x = 11, y = 10;  // point 10 before
  const double w = 0.01 * x + 1;
  EXPECT_FLOAT_EQ(pts[10].x, static_cast<float>((2 * x + y + 3) / w));
  EXPECT_FLOAT_EQ(pts[10].y, static_cast<float>((-x + y) / w));
}

TEST(AsmShape, LimitB) {
  struct Case {
    const char* name;
    std::vector<double> b;
    int k;
    std::vector<double> want;
  };
  // With limit 1.8 the bounds are 1.8 times the square roots, so 3.6, 5.4 and 7.2. Entries from
  // index k on become 0 whatever their size, and a value exactly on its bound is kept.
  const std::vector<double> lambda = {4, 9, 16};
  const Case cases[] = {
      {"clamp, zero the rest", {5, 5, 5}, 1, {3.6, 0, 0}},
      {"negative clamp", {-5, 1, 5}, 2, {-3.6, 1, 0}},
      {"inside", {1, -5.4, 7.2}, 3, {1, -5.4, 7.2}},
      {"none kept", {1, 2, 3}, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    // LimitB works in place and these TqMat objects only wrap the vectors' storage, so every case
    // gets fresh copies and nothing here goes to tqmFree.
    std::vector<double> b = c.b, l = lambda;
    TqMat bm{b.data(), 3, 1}, lm{l.data(), 3, 1};
    LimitB(&bm, &lm, c.k, 1.8);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(b[i], c.want[i], 1e-12) << c.name << " " << i;
  }
  std::vector<double> b = {std::nan(""), 5}, l = {4, 9};
  TqMat bm{b.data(), 2, 1}, lm{l.data(), 2, 1};
  LimitB(&bm, &lm, 1, 1.8);
  // NaN compares false with both bounds, so it passes through the clamp, while the entry past k is
  // still zeroed.
  EXPECT_TRUE(std::isnan(b[0]));
  EXPECT_EQ(b[1], 0);
  // The table's own case: lambda (4, 9), limit 1.8, k 1, b (5, 5).
  std::vector<double> b2 = {5, 5};
  TqMat b2m{b2.data(), 2, 1};
  LimitB(&b2m, &lm, 1, 1.8);
  EXPECT_NEAR(b2[0], 3.6, 1e-12);
  EXPECT_EQ(b2[1], 0);
}

// Uses 10 landmarks instead of 68, which also shows that the sizes come from the model. The
// parameter vector b has one entry per coordinate, so 20.
class Conform : public testing::Test {
 protected:
  static constexpr int kN = 10;
  void SetUp() override {
    FillModel(model, kN);
    b = tqmAlloc(2 * kN, 1);
    tqZero(b);
  }
  void TearDown() override { tqmFree(&b); }
  // The mean moved by `amount` along eigenvector `e`, then scaled by 1.5,
  // turned by 20 degrees and moved by (10, 4).
  TqMat* Suggested(int e, double amount) const {
    std::vector<QvPoint2D64d> pts(kN);
    const TqMat* av = model.AsmLevs[0].AvShape;
    const TqMat* vecs = model.EigVecs;
    for (int i = 0; i < kN; ++i) {
      // An eigenvector is a column of the row-major 20 by 20 matrix, with x and y of a landmark in
      // neighbouring rows. For landmark 3 and eigenvector 0 the elements are 6 * 20 = 120 and 7 *
      // 20 = 140.
      QvPoint2D64d p{av->data[2 * i] + amount * vecs->data[(2 * i) * 2 * kN + e],
                     av->data[2 * i + 1] + amount * vecs->data[(2 * i + 1) * 2 * kN + e]};
      pts[i] = Similar(p, 1.5, M_PI / 9, 10, 4);
    }
    // The caller owns the returned matrix, and the tests hand it to Freed.
    return ShapeMat(pts);
  }
  tAsmModel model;
  TqMat* b = nullptr;
};

TEST_F(Conform, MeanShapeStaysTheMean) {
  Freed suggested(ShapeMat([&] {
    std::vector<QvPoint2D64d> pts(kN);
    for (int i = 0; i < kN; ++i) pts[i] = {model.AsmLevs[0].AvShape->data[2 * i], model.AsmLevs[0].AvShape->data[2 * i + 1]};
    return pts;
  }()));
  QvPoint2D32f result[68] = {};
  ASSERT_TRUE(ConformShapeToModel(result, b, suggested.m, model, 0, false));
  for (int i = 0; i < 2 * kN; ++i) EXPECT_NEAR(b->data[i], 0, 1e-9) << i;
  // The results are floats, hence the wider tolerance than for b, which is held in doubles.
  for (int i = 0; i < kN; ++i) {
    EXPECT_NEAR(result[i].x, suggested.m->data[2 * i], 1e-4) << i;
    EXPECT_NEAR(result[i].y, suggested.m->data[2 * i + 1], 1e-4) << i;
  }
}

TEST_F(Conform, ParameterClampedByIterationKind) {
  const double root = std::sqrt(model.AsmLevs[0].EigVals->data[0]);
  struct Case {
    bool last;
    double wantB0;
  };
  for (const Case& c : {Case{false, 1.8 * root}, Case{true, 3.0 * root}}) {
    // The suggested parameter is 3 root deviations. An ordinary iteration cuts it to 1.8, while
    // the last one allows 3.0 and keeps it. The expected shape is built with the clamped value and
    // the same similarity, so both the clamp and the way back to the image frame are checked.
    Freed suggested(Suggested(0, 3 * root));
    Freed expected(Suggested(0, c.wantB0));
    tqZero(b);
    QvPoint2D32f result[68] = {};
    ASSERT_TRUE(ConformShapeToModel(result, b, suggested.m, model, 0, c.last));
    EXPECT_NEAR(b->data[0], c.wantB0, 1e-6) << c.last;
    for (int i = 1; i < 2 * kN; ++i) EXPECT_NEAR(b->data[i], 0, 1e-6) << c.last << " b" << i;
    // Back in the suggested shape's frame.
    for (int i = 0; i < kN; ++i) {
      EXPECT_NEAR(result[i].x, expected.m->data[2 * i], 1e-3) << c.last << " " << i;
      EXPECT_NEAR(result[i].y, expected.m->data[2 * i + 1], 1e-3) << c.last << " " << i;
    }
    // The buffer has room for 68 points but the model has 10, and entries past the model's count
    // keep their zeros.
    for (int i = kN; i < 68; ++i) EXPECT_EQ(result[i].x, 0);
  }
}

TEST_F(Conform, SizesThatDisagreeAreRefused) {
  Freed wrongRows(ShapeMat(Outline(kN + 1)));
  Freed suggested(Suggested(0, 1));
  QvPoint2D32f result[68] = {};
  // Marker values: all the refused calls must leave the output point and the parameter vector as
  // they were.
  result[0] = {42, 42};
  b->data[0] = 9;
  EXPECT_FALSE(ConformShapeToModel(result, b, wrongRows.m, model, 0, false));
  EXPECT_FALSE(ConformShapeToModel(result, b, suggested.m, model, 1, false));  // level not filled
  EXPECT_FALSE(ConformShapeToModel(result, b, suggested.m, model, 4, false));
  // One entry less than the 20 the model needs, so the size of b is checked as well as that of the
  // shape.
  TqMat* shortB = tqmAlloc(2 * kN - 1, 1);
  EXPECT_FALSE(ConformShapeToModel(result, shortB, suggested.m, model, 0, false));
  tqmFree(&shortB);
  EXPECT_EQ(result[0].x, 42);
  EXPECT_EQ(b->data[0], 9);
}

}  // namespace
}  // namespace engutil
