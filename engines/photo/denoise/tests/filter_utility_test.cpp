#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "photo/denoise/FilterUtility.h"

namespace {

using photo::FilterUtility;

// Interior samples 1, 2, 3, ... row by row; the stride has room past the
// padded width, and the buffer ends with the last padded row.
template <class T>
struct Padded {
  int width, height, pad, stride;
  std::vector<T> px;
  Padded(int w, int h, int p, int spare)
      : width(w), height(h), pad(p), stride(w + 2 * p + spare), px(size_t(stride) * (h + 2 * p), T(-7)) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) at(x + p, y + p) = T(1 + y * w + x);
  }
  T& at(int x, int y) { return px[size_t(y) * stride + x]; }
  T interior(int x, int y) const { return T(1 + y * width + x); }
};

template <class T, class Pad>
void CheckPadding(Pad pad, const char* type) {
  struct Case {
    int w, h, p, spare;
  };
  for (const Case& c : {Case{5, 4, 2, 3}, Case{1, 1, 3, 0}, Case{6, 1, 1, 2}, Case{1, 5, 2, 1}}) {
    Padded<T> plane(c.w, c.h, c.p, c.spare);
    pad(plane.px.data(), c.w, c.h, plane.stride, c.p);
    for (int y = 0; y < c.h + 2 * c.p; ++y)
      for (int x = 0; x < plane.stride; ++x) {
        const bool borderRow = y < c.p || y >= c.h + c.p;
        const bool spare = x >= c.w + 2 * c.p;
        // Interior rows keep their spare samples; border rows copy all of them.
        const T want = spare && !borderRow
                           ? T(-7)
                           : spare ? plane.at(x, std::clamp(y, c.p, c.h + c.p - 1))
                                   : plane.interior(std::clamp(x - c.p, 0, c.w - 1), std::clamp(y - c.p, 0, c.h - 1));
        ASSERT_EQ(plane.at(x, y), want) << type << " " << c.w << "x" << c.h << " pad " << c.p << " at " << x << "," << y;
      }
  }
  // Nothing to pad, or no room for the border: the buffer stays as it was.
  for (const Case& c : {Case{5, 4, 0, 0}, Case{0, 4, 2, 0}, Case{5, 4, 2, -1}}) {
    Padded<T> plane(std::max(c.w, 1), c.h, c.p, std::max(c.spare, 0));
    const std::vector<T> before = plane.px;
    pad(plane.px.data(), c.w, c.h, c.w + 2 * c.p + c.spare, c.p);
    EXPECT_EQ(plane.px, before) << type << " " << c.w << "x" << c.h << " pad " << c.p << " spare " << c.spare;
  }
}

TEST(FilterUtility, PaddingReplicatesTheEdgesOverTheWholeStride) {
  CheckPadding<float>(FilterUtility::DualPadImageFloat, "float");
  CheckPadding<int16_t>(FilterUtility::DualPadImageShort, "short");
}

// The result step on planes of one repeated sample per row, each row a
// case; widths 1 to 9 so that four-sample steps and single samples both
// serve. Expected values from the formula: g = sqrt(gv^2 + gh^2),
// E = max(g / 8, 0.001), G + sign(L) s g min(|L|, E) / E, clamped.
TEST(FilterUtility, ShockResultStep) {
  struct Case {
    float G, L, gv, gh, strength, want;
  };
  const Case cases[] = {
      {100, 0.3f, 3, 4, 1, 102.4f},  // g 5, E 0.625: 5 x 0.3 / 0.625
      {100, -2, 3, 4, 1, 95},        // |L| above E: the whole g
      {100, 0, 3, 4, 1, 100},        // L = 0 keeps G
      {100, 7, 0, 0, 3, 100},        // flat: g = 0
      {254, 2, 3, 4, 10, 255},       // clamped above
      {1, -2, 3, 4, 10, 0},          // and below
      {100, 5e-4f, 0, 4e-4f, 100, 100.02f},  // E at its floor 0.001: 100 x 4e-4 x 5e-4 / 0.001
      {100, 2, std::numeric_limits<float>::quiet_NaN(), 0, 1, 0},   // NaN comes out clamped
  };
  const int rows = int(std::size(cases));
  for (int width = 1; width <= 9; ++width) {
    std::vector<float> G, L, gv, gh;
    for (const Case& c : cases)
      for (int x = 0; x < width; ++x) {
        G.push_back(c.G);
        L.push_back(c.L);
        gv.push_back(c.gv);
        gh.push_back(c.gh);
      }
    for (int r = 0; r < rows; ++r) {
      std::vector<float> out(size_t(width) * rows + 1, -1.0f);
      FilterUtility::ShockFilterGenerateResult(G.data(), L.data(), gv.data(), gh.data(), out.data(), width, rows,
                                               width, width, cases[r].strength, r, rows);
      for (int x = 0; x < width; ++x) {
        const float v = out[size_t(r) * width + x];
        EXPECT_NEAR(v, cases[r].want, 1e-4f) << "row " << r << " width " << width;
        // Every column of a row of like samples gives the same bits.
        EXPECT_EQ(std::memcmp(&v, &out[size_t(r) * width], sizeof v), 0) << "row " << r << " width " << width;
      }
      // Only the asked row is written.
      EXPECT_EQ(std::count(out.begin(), out.end(), -1.0f), std::ptrdiff_t(out.size()) - width) << "row " << r;
    }
  }
  // Rows firstRow, firstRow + step, ... inside the plane; a step below 1
  // writes firstRow alone, and rows above the plane are passed over.
  struct Rows {
    int first, step;
    std::vector<int> written;
  };
  const Rows sequences[] = {{1, 3, {1, 4, 7}}, {2, 0, {2}}, {2, -1, {2}}, {-2, 3, {1, 4, 7}}, {-1, 0, {}}, {9, 1, {}}};
  const int W = 3, H = 9;
  const std::vector<float> flat(size_t(W) * H, 50.0f), none(size_t(W) * H, 0.0f);
  for (const Rows& s : sequences) {
    std::vector<float> out(size_t(W) * H, -1.0f);
    FilterUtility::ShockFilterGenerateResult(flat.data(), none.data(), none.data(), none.data(), out.data(), W, H, W,
                                             W, 1.0f, s.first, s.step);
    for (int y = 0; y < H; ++y) {
      const bool want = std::find(s.written.begin(), s.written.end(), y) != s.written.end();
      EXPECT_EQ(out[size_t(y) * W], want ? 50.0f : -1.0f) << "first " << s.first << " step " << s.step << " row " << y;
    }
  }
}

// A 3 x 3 window: guide samples equal to the centre weigh 1, one unit away
// exp(-0.5 / sigma^2).
TEST(FilterUtility, RangeWeightedMeanOfOneSample) {
  const int stride = 5;
  std::vector<float> guide(size_t(stride) * 3, 10.0f), values(size_t(stride) * 3, 0.0f);
  guide[0] = 11.0f;             // one unit off
  guide[size_t(stride) + 2] = 1e6f;  // too far to count
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) values[size_t(j) * stride + i] = float(j * 3 + i);
  const double w = std::exp(-0.5 / 4.0);  // sigma 2
  // Weights: 1 for the seven equal samples (values 1, 2, 3, 4, 6, 7, 8), w
  // for value 0, none for value 5.
  const double want = (1 + 2 + 3 + 4 + 6 + 7 + 8 + 0 * w) / (7 + w);
  EXPECT_NEAR(FilterUtility::NonLocalMeanProcessPixel(values.data(), guide.data(), 10.0f, 3, stride, 2.0f), want, 1e-5);
  // With every guide sample alike it is the plain mean.
  std::fill(guide.begin(), guide.end(), 3.0f);
  EXPECT_NEAR(FilterUtility::NonLocalMeanProcessPixel(values.data(), guide.data(), 3.0f, 3, stride, 0.5f), 4.0, 1e-5);
  // No weight at all: the centre's value.
  for (float sigma : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
    EXPECT_EQ(FilterUtility::NonLocalMeanProcessPixel(values.data(), guide.data(), 3.0f, 3, stride, sigma), 4.0f)
        << sigma;
  EXPECT_EQ(FilterUtility::NonLocalMeanProcessPixel(values.data(), guide.data(), 1e30f, 3, stride, 1.0f), 4.0f);
}

}  // namespace
