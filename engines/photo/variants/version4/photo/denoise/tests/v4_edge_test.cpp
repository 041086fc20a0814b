// The version-4 edge operations: the SSSE3 float mask against the plain one,
// the 16-bit absolute value of a saturated component, the SSSE3 edge-weight
// row and the plain 8-bit gradient.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "photo/denoise/EdgeDetector.h"

namespace {

using photo::EdgeDetector;

struct Size {
  int32_t width, height;
};

// The source stride is free, but the mask is packed, with the width as its own stride. The 0x5A
// fill is neither 0 nor 255, so a sample that only one form writes makes the two results differ.
std::vector<uint8_t> FloatEdge(bool ssse3, const std::vector<float>& plane, Size s, int32_t stride,
                               int32_t threshold) {
  std::vector<uint8_t> out(size_t(s.width) * s.height, 0x5A);
  EdgeDetector e;
  if (ssse3) {
    e.GetEdgeSSSE3(plane.data(), out.data(), stride, s.width, s.width, s.height, threshold);
  } else {
    e.GetEdge(plane.data(), out.data(), stride, s.width, s.width, s.height, threshold);
  }
  return out;
}

// Both forms get the same plane and threshold, and the masks must agree byte for byte, border
// samples included.
TEST(V4EdgeDetector, VectorFloatMaskEqualsPlainOnRandomPlanes) {
  std::mt19937 rng(7);
  // Values up to 20000 make components run past the 16-bit range both ways.
  std::uniform_real_distribution<float> wide(-20000.0f, 20000.0f), narrow(-4.0f, 4.0f);
  const Size sizes[] = {{3, 3}, {4, 3}, {5, 4}, {6, 6}, {7, 5}, {13, 9}, {64, 8}, {101, 7}};
  // 0x10005 does not fit in 16 bits and its low half is 5, so the two forms must treat an
  // oversized threshold alike. 32767 and -32768 are the ends of the 16-bit range.
  const int32_t thresholds[] = {0, 3, 200, 32767, -1, -32768, 0x10005};
  for (const Size s : sizes) {
    for (int pass = 0; pass < 2; ++pass) {
      // Three extra columns per row hold random values too, so a form that takes padding for a
      // neighbour is likely to give another mask.
      const int32_t stride = s.width + 3;
      std::vector<float> plane(size_t(stride) * s.height);
      // Pass 0 uses multiples of 1/8 from -2 to 2, for example 0.8 * 4 = 3.2, rounded to 3, gives
      // 0.375. Their small sums are exact in float, so many land right on a rounding or threshold
      // boundary. Pass 1 uses the wide range.
      for (float& v : plane) v = pass ? wide(rng) : std::nearbyint(narrow(rng) * 4.0f) / 8.0f;
      for (const int32_t t : thresholds) {
        SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height << " pass " << pass << " threshold " << t);
        EXPECT_EQ(FloatEdge(true, plane, s, stride, t), FloatEdge(false, plane, s, stride, t));
      }
    }
  }
}

TEST(V4EdgeDetector, SaturatedNegativeComponentKeepsItsSign) {
  // A column step: Gx = 4 (right - left), Gy = 0. Falling by 10000 saturates
  // Gx to -32768, whose 16-bit absolute value is still -32768; rising gives
  // 32767. Against a threshold of -100 only the rising step marks.
  struct Case {
    float left, right;
    uint8_t expected;
  } cases[] = {{10000.0f, 0.0f, 0}, {0.0f, 10000.0f, 255}, {0.0f, -10000.0f, 0}, {0.0f, 1.0f, 255}};
  const Size s{8, 4};
  for (const Case& c : cases) {
    std::vector<float> plane(size_t(s.width) * s.height);
    for (int32_t y = 0; y < s.height; ++y) {
      for (int32_t x = 0; x < s.width; ++x) plane[size_t(y) * s.width + x] = x < 4 ? c.left : c.right;
    }
    for (const bool ssse3 : {false, true}) {
      // A negative threshold is what separates the cases: -32768 > -100 is false, while 32767, 4
      // and 0 all exceed it.
      const std::vector<uint8_t> out = FloatEdge(ssse3, plane, s, s.width, -100);
      // Rows 0 and 3 are checked with the inner ones, so a border row must give the same sums as
      // if the plane went on beyond it.
      for (int32_t y = 0; y < s.height; ++y) {
        // Columns 3 and 4 straddle the step; the others are flat (sum 0 > -100).
        EXPECT_EQ(out[size_t(y) * s.width + 3], c.expected) << c.left << " " << c.right << " " << ssse3;
        EXPECT_EQ(out[size_t(y) * s.width + 4], c.expected) << c.left << " " << c.right << " " << ssse3;
        EXPECT_EQ(out[size_t(y) * s.width + 1], 255);
      }
    }
  }
}

// With three equal rows there is no gradient, and the expected weights fit 2 * (value - 128) held
// at 0: 200 gives 144, 255 gives 254, and 100 and 128 give 0.
TEST(V4EdgeDetector, EdgeWeightRowFlatRowsAndPlainEquality) {
  struct Case {
    uint8_t value, expected;
  } flats[] = {{200, 144}, {100, 0}, {128, 0}, {255, 254}};
  // The widths lie below, at and just past multiples of eight, so both full vector steps and
  // leftover columns are reached.
  for (const int32_t width : {3, 8, 9, 10, 33}) {
    for (const Case& c : flats) {
      const std::vector<uint8_t> row(size_t(width), c.value);
      // One guard byte after the row keeps 0x77 unless a vector store runs past the width.
      std::vector<uint8_t> out(size_t(width) + 1, 0x77);
      EdgeDetector::GetEdgeWeightRowSSSE3(row.data(), row.data(), row.data(), out.data(), 0, 0, width);
      for (int32_t x = 0; x < width; ++x) EXPECT_EQ(out[size_t(x)], c.expected) << width << " " << int(c.value);
      EXPECT_EQ(out[size_t(width)], 0x77) << "written past the row";
    }
    std::mt19937 rng{uint32_t(width)};
    std::vector<uint8_t> rows(size_t(width) * 3);
    for (uint8_t& v : rows) v = uint8_t(rng());
    // The static_cast matters: with size_t(width) in its place, each of these would declare a
    // function taking a size_t parameter named width, not a vector.
    std::vector<uint8_t> vec(static_cast<size_t>(width)), plain(static_cast<size_t>(width));
    // The three rows lie back to back and are passed in the order above, centre, below.
    const uint8_t *a = rows.data(), *c = a + width, *b = c + width;
    EdgeDetector::GetEdgeWeightRowSSSE3(a, c, b, vec.data(), 0, 0, width);
    EdgeDetector::GetEdgeWeightRow(a, c, b, plain.data(), 0, 0, width);
    EXPECT_EQ(vec, plain) << width;
  }
}

TEST(V4EdgeDetector, GradientFlatStepAndBorders) {
  EdgeDetector e;
  const Size s{11, 6};
  // The output starts at 0x33, so a border sample left unwritten fails the comparison with 0.
  std::vector<uint8_t> flat(size_t(s.width) * s.height, 90), out(flat.size(), 0x33);
  e.GetGradient(flat.data(), out.data(), s.width, s.width, s.width, s.height);
  EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0));

  // A step of 30 between columns 4 and 5: |Gx| = 4 * 30 at both, Gy = 0; a
  // step of 100 saturates at 255.
  for (const int step : {30, 100}) {
    std::vector<uint8_t> src(flat.size());
    for (int32_t y = 0; y < s.height; ++y) {
      for (int32_t x = 0; x < s.width; ++x) src[size_t(y) * s.width + x] = uint8_t(x < 5 ? 0 : step);
    }
    e.GetGradient(src.data(), out.data(), s.width, s.width, s.width, s.height);
    // A step of 30 gives 4 * 30 = 120; a step of 100 gives 400, held at 255 where a plain cast to
    // 8 bits would leave 144.
    const uint8_t edge = uint8_t(std::min(255, 4 * step));
    for (int32_t y = 0; y < s.height; ++y) {
      for (int32_t x = 0; x < s.width; ++x) {
        // Columns 4 and 5 must show the edge in rows 0 and 5 as well, so the border rows are
        // computed and not simply cleared.
        EXPECT_EQ(out[size_t(y) * s.width + x], (x == 4 || x == 5) ? edge : 0) << x << "," << y << " " << step;
      }
    }
  }
}

// A plane with a side shorter than three gives all zeros in each of the three operations, whatever
// its samples are.
TEST(V4EdgeDetector, PlanesBelowThreeSamplesReadAndWriteOnlyThePlane) {
  EdgeDetector e;
  for (const Size s : {Size{2, 5}, Size{5, 2}, Size{1, 1}}) {
    // The sources hold exactly the plane, with no spare samples, so a read beyond it leaves the
    // allocation and shows under a memory checker.
    const std::vector<float> fsrc(size_t(s.width) * s.height, 1000.0f);
    const std::vector<uint8_t> bsrc(fsrc.size(), 200);
    for (int form = 0; form < 3; ++form) {
      std::vector<uint8_t> out(fsrc.size() + 4, 0x77);
      // On a larger flat plane a threshold of -5 would mark each sample, since 0 > -5. The zeros
      // expected below therefore come from the size and not from the comparison.
      if (form == 0) e.GetEdgeSSSE3(fsrc.data(), out.data(), s.width, s.width, s.width, s.height, -5);
      if (form == 1) e.GetEdge(fsrc.data(), out.data(), s.width, s.width, s.width, s.height, -5);
      if (form == 2) e.GetGradient(bsrc.data(), out.data(), s.width, s.width, s.width, s.height);
      for (size_t i = 0; i < fsrc.size(); ++i) EXPECT_EQ(out[i], 0) << form << " " << s.width << "x" << s.height;
      for (size_t i = fsrc.size(); i < out.size(); ++i) EXPECT_EQ(out[i], 0x77);
    }
  }
}

}  // namespace
