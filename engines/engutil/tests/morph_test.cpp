// The morphology tool's window filters and sweeps against OpenCV and brute
// force, on both vector paths and both caller layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "MorphFixture.h"
#include "engutil/morphology/MorphologyTool.h"

namespace {

using namespace morphfix;
using engutil::MorphologyTool;

cv::Mat AsMat(const Plane& p) { return cv::Mat(p.h, p.w, CV_8U, const_cast<uint8_t*>(p.px.data())).clone(); }
Plane FromMat(const cv::Mat& m) {
  Plane p = Filled(m.cols, m.rows, 0);
  for (int y = 0; y < m.rows; ++y)
    for (int x = 0; x < m.cols; ++x) p.at(x, y) = m.at<uint8_t>(y, x);
  return p;
}

// Replicated borders give a clipped window's extremum.
Plane CvSquare(const Plane& in, int radius, bool dilate) {
  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * radius + 1, 2 * radius + 1));
  cv::Mat out;
  if (dilate)
    cv::dilate(AsMat(in), out, kernel, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
  else
    cv::erode(AsMat(in), out, kernel, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
  return FromMat(out);
}

// 255 except the 0 regions 4-connected to the border.
Plane CvFilledMask(const Plane& in) {
  cv::Mat framed;
  cv::copyMakeBorder(AsMat(in), framed, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
  cv::floodFill(framed, cv::Point(0, 0), cv::Scalar(128), nullptr, cv::Scalar(0), cv::Scalar(0), 4);
  Plane out = Filled(in.w, in.h, 255);
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x)
      if (framed.at<uint8_t>(y + 1, x + 1) == 128) out.at(x, y) = 0;
  return out;
}

// Each pixel: the smallest m such that a 4-connected path of pixels <= m
// joins it to the border (or to a pixel the marker, when given, holds 0 at).
Plane BruteReconstruction(const Plane& in, const Plane* marker = nullptr) {
  Plane out = Filled(in.w, in.h, 255);
  auto seed = [&](int x, int y) {
    return x == 0 || y == 0 || x == in.w - 1 || y == in.h - 1 || (marker && marker->at(x, y) == 0);
  };
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x)
      if (seed(x, y)) out.at(x, y) = in.at(x, y);
  for (bool changed = true; changed;) {
    changed = false;
    for (int y = 1; y + 1 < in.h; ++y)
      for (int x = 1; x + 1 < in.w; ++x) {
        if (seed(x, y)) continue;
        const uint8_t lowest =
            std::min({out.at(x - 1, y), out.at(x + 1, y), out.at(x, y - 1), out.at(x, y + 1)});
        const uint8_t v = std::max(in.at(x, y), lowest);
        if (v != out.at(x, y)) {
          out.at(x, y) = v;
          changed = true;
        }
      }
  }
  return out;
}

Plane BruteGradient(const Plane& in, int step) {
  step &= 255;
  Plane out = Filled(in.w, in.h, 0);
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x) {
      int best = 0;
      for (int qy = 0; qy < in.h; ++qy)
        for (int qx = 0; qx < in.w; ++qx)
          best = std::max(best, in.at(qx, qy) - step * (std::abs(x - qx) + std::abs(y - qy)));
      out.at(x, y) = uint8_t(best);
    }
  return out;
}

// Every combination of vector path and layout that the plane's height allows.
struct Path {
  bool simd;
  Layout layout;
};
std::vector<Path> PathsFor(const Plane& p) {
  std::vector<Path> paths;
  for (bool simd : {true, false}) {
    paths.push_back({simd, Layout::Copied});
    if (p.h % 16 == 0) paths.push_back({simd, Layout::InPlace});
  }
  return paths;
}
std::string Label(const Path& path, const Plane& p) {
  return std::string(path.simd ? "SSE2" : "scalar") + ", " + Name(path.layout) + ", " + std::to_string(p.w) + "x" +
         std::to_string(p.h);
}

std::vector<Plane> WindowInputs() {
  std::vector<Plane> inputs;
  uint32_t seed = 1;
  for (auto [w, h] : std::vector<std::pair<int, int>>{{37, 32}, {48, 16}, {2, 16}, {21, 48}, {2, 2}, {19, 7}, {23, 5}, {17, 3}}) {
    inputs.push_back(RandomMask(w, h, 0.2, seed++));
    inputs.push_back(RandomGrey(w, h, seed++));
  }
  return inputs;
}

TEST(MorphologyWindows, DilateErodeAndCloseMatchOpenCvSquares) {
  for (const Plane& in : WindowInputs()) {
    for (const Path& path : PathsFor(in)) {
      SimdFlag simd(path.simd);
      for (int r = 0; r <= 6; ++r) {
        const std::string what = Label(path, in) + ", radius " + std::to_string(r);
        bool untouched = false;
        Plane got = RunOn(in, path.layout, [r](MorphologyTool& t, uint8_t* d, int32_t s) { t.Dilate(d, s, r); },
                        &untouched);
        EXPECT_EQ(Diff(got, CvSquare(in, r, true)), "") << "dilate, " << what;
        EXPECT_TRUE(untouched) << "dilate, " << what;
        got = RunOn(in, path.layout, [r](MorphologyTool& t, uint8_t* d, int32_t s) { t.Erode(d, s, r); }, &untouched);
        EXPECT_EQ(Diff(got, CvSquare(in, r, false)), "") << "erode, " << what;
        EXPECT_TRUE(untouched) << "erode, " << what;
        got = RunOn(in, path.layout, [r](MorphologyTool& t, uint8_t* d, int32_t s) { t.Close(d, s, r); }, &untouched);
        EXPECT_EQ(Diff(got, CvSquare(CvSquare(in, r, true), r, false)), "") << "close, " << what;
        EXPECT_TRUE(untouched) << "close, " << what;
      }
    }
  }
}

TEST(MorphologyWindows, FiveByFiveFiltersIntoAnotherBufferOrInPlace) {
  const Plane in = RandomGrey(23, 9, 77);
  const int stride = 29;
  for (bool simd : {true, false}) {
    SimdFlag flag(simd);
    for (bool max : {true, false}) {
      for (bool sameBuffer : {true, false}) {
        std::vector<uint8_t> src(size_t(stride) * in.h, kSentinel), dst(src.size(), kSentinel),
            scratch(src.size(), 0);
        for (int y = 0; y < in.h; ++y)
          for (int x = 0; x < in.w; ++x) src[size_t(y) * stride + x] = in.at(x, y);
        uint8_t* out = sameBuffer ? src.data() : dst.data();
        MorphologyTool tool;
        if (max)
          tool.LocalMaxFilter5x5(src.data(), out, scratch.data(), in.h, in.w, stride);
        else
          tool.LocalMinFilter5x5(src.data(), out, scratch.data(), in.h, in.w, stride);
        Plane got = Filled(in.w, in.h, 0);
        for (int y = 0; y < in.h; ++y)
          for (int x = 0; x < in.w; ++x) got.at(x, y) = out[size_t(y) * stride + x];
        EXPECT_EQ(Diff(got, CvSquare(in, 2, max)), "")
            << (max ? "max" : "min") << (sameBuffer ? " in place" : " into another buffer") << (simd ? " SSE2" : "");
        for (int y = 0; y < in.h; ++y)
          for (int x = in.w; x < stride; ++x) EXPECT_EQ(out[size_t(y) * stride + x], kSentinel);
      }
    }
  }
}

TEST(MorphologyWindows, ClippingAndThinImages) {
  auto topLeft = Filled(8, 8, 0);
  topLeft.at(0, 0) = 255;
  auto block = [](int w, int h, uint8_t background, int x0, int y0, int x1, int y1, uint8_t value) {
    Plane p = Filled(w, h, background);
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) p.at(x, y) = value;
    return p;
  };
  Plane hole = Filled(8, 8, 255);
  hole.at(3, 3) = 0;
  Plane cornerHole = Filled(8, 8, 255);
  cornerHole.at(0, 0) = 0;
  Plane gapped = block(12, 7, 0, 2, 3, 9, 3, 255);
  gapped.at(5, 3) = 0;
  Plane tall = Filled(1, 9, 0), wide = Filled(9, 1, 0);
  tall.at(0, 4) = 255;
  wide.at(4, 0) = 255;
  enum Kind { kDilate, kErode, kClose };
  struct Case {
    const char* name;
    Plane in;
    Kind kind;
    int radius;
    Plane want;
  } cases[] = {
      {"top-left pixel, radius 1", topLeft, kDilate, 1, block(8, 8, 0, 0, 0, 1, 1, 255)},
      {"top-left pixel, radius 2", topLeft, kDilate, 2, block(8, 8, 0, 0, 0, 2, 2, 255)},
      {"single 0 removed", hole, kDilate, 1, Filled(8, 8, 255)},
      {"single 0 grown", hole, kErode, 1, block(8, 8, 255, 2, 2, 4, 4, 0)},
      {"corner 0 grown", cornerHole, kErode, 1, block(8, 8, 255, 0, 0, 1, 1, 0)},
      {"gap in a line", gapped, kClose, 1, block(12, 7, 0, 2, 3, 9, 3, 255)},
      // A 5 x 5 pass on an image one pixel wide or high is a 3 x 3 pass.
      {"one pixel wide", tall, kDilate, 2, block(1, 9, 0, 0, 3, 0, 5, 255)},
      {"one pixel high", wide, kDilate, 2, block(9, 1, 0, 3, 0, 5, 0, 255)},
      {"one pixel wide, erode", block(1, 9, 255, 0, 4, 0, 4, 0), kErode, 2, block(1, 9, 255, 0, 3, 0, 5, 0)},
  };
  for (const Case& c : cases) {
    for (bool simd : {true, false}) {
      SimdFlag flag(simd);
      const Plane got = RunOn(c.in, Layout::Copied, [&c](MorphologyTool& t, uint8_t* d, int32_t s) {
        if (c.kind == kDilate) t.Dilate(d, s, c.radius);
        if (c.kind == kErode) t.Erode(d, s, c.radius);
        if (c.kind == kClose) t.Close(d, s, c.radius);
      });
      EXPECT_EQ(Diff(got, c.want), "") << c.name << (simd ? " (SSE2)" : " (scalar)");
    }
  }
}

// ---- sweeps ----

std::vector<Plane> SweepMasks(double p255) {
  std::vector<Plane> masks;
  uint32_t seed = 100;
  for (auto [w, h] : std::vector<std::pair<int, int>>{{37, 32}, {48, 16}, {300, 290}, {21, 5}, {2, 2}})
    masks.push_back(RandomMask(w, h, p255, seed++));
  return masks;
}

TEST(MorphologySweeps, GradientOfAMaskIsTheCityBlockRamp) {
  for (Plane in : SweepMasks(0.004)) {
    in.at(in.w / 2, in.h / 2) = 255;
    cv::Mat distance;
    cv::distanceTransform(AsMat(in) == 0, distance, cv::DIST_L1, 3, CV_32F);
    Plane want = Filled(in.w, in.h, 0);
    for (int y = 0; y < in.h; ++y)
      for (int x = 0; x < in.w; ++x) want.at(x, y) = uint8_t(255 - std::min(255.0f, distance.at<float>(y, x)));
    for (const Path& path : PathsFor(in)) {
      SimdFlag simd(path.simd);
      const Plane got =
          RunOn(in, path.layout, [](MorphologyTool& t, uint8_t* d, int32_t s) { t.BoundGradient(d, s, 1); });
      EXPECT_EQ(Diff(got, want), "") << Label(path, in);
    }
  }
}

TEST(MorphologySweeps, GradientMatchesBruteForceForEveryStep) {
  Plane dot = Filled(35, 32, 0);
  dot.at(17, 15) = 255;
  const std::vector<Plane> inputs = {RandomGrey(40, 37, 5), RandomMask(33, 32, 0.01, 6), dot};
  for (const Plane& in : inputs) {
    // 0 spreads the maximum everywhere; 256 and 257 count as 0 and 1.
    for (int step : {1, 3, 40, 255, 0, 256, 257}) {
      const Plane want = BruteGradient(in, step);
      for (const Path& path : PathsFor(in)) {
        SimdFlag simd(path.simd);
        const Plane got = RunOn(in, path.layout,
                              [step](MorphologyTool& t, uint8_t* d, int32_t s) { t.BoundGradient(d, s, step); });
        EXPECT_EQ(Diff(got, want), "") << Label(path, in) << ", step " << step;
      }
    }
  }
}

TEST(MorphologySweeps, FilledMasksMatchFloodFill) {
  for (double p : {0.4, 0.55}) {
    for (const Plane& in : SweepMasks(p)) {
      const Plane want = CvFilledMask(in);
      for (const Path& path : PathsFor(in)) {
        SimdFlag simd(path.simd);
        const Plane grey =
            RunOn(in, path.layout, [](MorphologyTool& t, uint8_t* d, int32_t s) { t.FillHole(d, s, INT_MAX); });
        EXPECT_EQ(Diff(grey, want), "") << "grey, " << Label(path, in) << ", p " << p;
        const Plane binary =
            RunOn(in, path.layout, [](MorphologyTool& t, uint8_t* d, int32_t s) { t.FillHoleBinary(d, s, INT_MAX); });
        EXPECT_EQ(Diff(binary, want), "") << "binary, " << Label(path, in) << ", p " << p;
      }
    }
  }
}

TEST(MorphologySweeps, GreyFillIsTheReconstructionAndBinaryFillsBitPlanes) {
  // Random bytes with a blurred copy: basins at every scale.
  Plane noise = RandomGrey(64, 64, 9);
  cv::Mat smooth;
  cv::GaussianBlur(AsMat(noise), smooth, cv::Size(9, 9), 3);
  for (const Plane& in : {noise, FromMat(smooth)}) {
    Plane planes = Filled(in.w, in.h, 0);
    for (int bit = 0; bit < 8; ++bit) {
      Plane mask = Filled(in.w, in.h, 0);
      for (size_t i = 0; i < in.px.size(); ++i) mask.px[i] = (in.px[i] >> bit & 1) ? 255 : 0;
      const Plane filled = CvFilledMask(mask);
      for (size_t i = 0; i < in.px.size(); ++i) planes.px[i] |= filled.px[i] & (1 << bit);
    }
    const Plane reconstruction = BruteReconstruction(in);
    for (const Path& path : PathsFor(in)) {
      SimdFlag simd(path.simd);
      const Plane grey =
          RunOn(in, path.layout, [](MorphologyTool& t, uint8_t* d, int32_t s) { t.FillHole(d, s, INT_MAX); });
      EXPECT_EQ(Diff(grey, reconstruction), "") << Label(path, in);
      const Plane binary =
          RunOn(in, path.layout, [](MorphologyTool& t, uint8_t* d, int32_t s) { t.FillHoleBinary(d, s, INT_MAX); });
      EXPECT_EQ(Diff(binary, planes), "") << "bit planes, " << Label(path, in);
    }
  }
}

// A winding corridor of rising floor between walls of 200, open to the
// border at one end only, needs a dozen forward and backward sweeps: the
// unlimited fill (which finishes by visiting only the pixels still going
// down) gives the reconstruction and the bytes of a large but finite limit
// (sweeps alone), on a size that is no multiple of 16 and on both paths.
TEST(MorphologySweeps, UnlimitedGreyFillOfAWindingCorridorMatchesTheSweeps) {
  const int w = 45, h = 51;
  Plane in = Filled(w, h, 200);
  for (int y = 1; y + 1 < h; y += 2) {
    for (int x = 1; x + 1 < w; ++x) in.at(x, y) = uint8_t(20 + (x + y) % 90);
    // The gap to the next leg, on alternate ends.
    if (y + 2 < h - 1) in.at(((y / 2) % 2 == 0) ? w - 2 : 1, y + 1) = uint8_t(30 + y);
  }
  in.at(0, 1) = 10;  // the corridor's one opening
  Plane basin = in;  // a closed pocket off the corridor stays a hole
  basin.at(20, 24) = 200;
  const Plane want = BruteReconstruction(basin);
  ASSERT_NE(Diff(want, basin), "");
  for (const Path& path : PathsFor(basin)) {
    SimdFlag simd(path.simd);
    const Plane unlimited =
        RunOn(basin, path.layout, [](MorphologyTool& t, uint8_t* d, int32_t s) { t.FillHole(d, s, INT_MAX); });
    const Plane swept =
        RunOn(basin, path.layout, [](MorphologyTool& t, uint8_t* d, int32_t s) { t.FillHole(d, s, 1000000); });
    const Plane four =
        RunOn(basin, path.layout, [](MorphologyTool& t, uint8_t* d, int32_t s) { t.FillHole(d, s, 4); });
    EXPECT_EQ(Diff(unlimited, want), "") << Label(path, basin);
    EXPECT_EQ(Diff(swept, want), "") << Label(path, basin);
    EXPECT_NE(Diff(four, want), "") << "four sweeps settle the corridor, " << Label(path, basin);
  }
}

// The bitwise fill of the same corridor, a 0 floor between walls of 255 and
// the grey corridor bit plane by bit plane: the unlimited fill (a few pairs
// of sweeps, then the queue) gives each plane's flood fill from the border
// and the bytes of sweeps alone, which four pairs do not settle.
TEST(MorphologySweeps, UnlimitedBinaryFillOfAWindingCorridorMatchesTheSweeps) {
  const int w = 45, h = 51;
  Plane grey = Filled(w, h, 200), mask = Filled(w, h, 255);
  for (int y = 1; y + 1 < h; y += 2) {
    for (int x = 1; x + 1 < w; ++x) grey.at(x, y) = uint8_t(20 + (x + y) % 90), mask.at(x, y) = 0;
    const int gap = ((y / 2) % 2 == 0) ? w - 2 : 1;
    if (y + 2 < h - 1) grey.at(gap, y + 1) = uint8_t(30 + y), mask.at(gap, y + 1) = 0;
  }
  grey.at(0, 1) = 10, mask.at(0, 1) = 0;
  grey.at(20, 25) = 200, mask.at(20, 25) = 255;  // a wall across the 13th leg closes off the rest
  for (const Plane& in : {mask, grey}) {
    Plane want = Filled(w, h, 0);
    for (int bit = 0; bit < 8; ++bit) {
      Plane plane = Filled(w, h, 0);
      for (size_t i = 0; i < in.px.size(); ++i) plane.px[i] = (in.px[i] >> bit & 1) ? 255 : 0;
      const Plane filled = CvFilledMask(plane);
      for (size_t i = 0; i < in.px.size(); ++i) want.px[i] |= filled.px[i] & (1 << bit);
    }
    ASSERT_NE(Diff(want, in), "");
    for (const Path& path : PathsFor(in)) {
      SimdFlag simd(path.simd);
      const auto fill = [&](int32_t limit) {
        return RunOn(in, path.layout, [limit](MorphologyTool& t, uint8_t* d, int32_t s) { t.FillHoleBinary(d, s, limit); });
      };
      EXPECT_EQ(Diff(fill(INT_MAX), want), "") << Label(path, in);
      EXPECT_EQ(Diff(fill(1000000), want), "") << Label(path, in);
      EXPECT_NE(Diff(fill(4), want), "") << "four pairs of sweeps settle the corridor, " << Label(path, in);
    }
  }
}

// Masks of 0 and 255 fill without a limit by a flood of the 0 pixels that
// reach the edge (or the marker's 0 pixels): the bytes of sweeps alone (a
// large finite limit) and of the reconstruction, for both fills, with and
// without a marker, on runs that wind (the corridor), meet at corners only
// and touch the edge, at sizes that are and are not multiples of 16; a mask
// with one other byte fills the general way and still gives the
// reconstruction.
TEST(MorphologySweeps, UnlimitedFillOfATwoLevelMaskGivesTheSweepsBytes) {
  Plane corridor = Filled(45, 51, 255);
  for (int y = 1; y + 1 < corridor.h; y += 2) {
    for (int x = 1; x + 1 < corridor.w; ++x) corridor.at(x, y) = 0;
    if (y + 2 < corridor.h - 1) corridor.at(((y / 2) % 2 == 0) ? corridor.w - 2 : 1, y + 1) = 0;
  }
  corridor.at(0, 1) = 0;
  corridor.at(20, 25) = 255;
  std::vector<Plane> masks = {corridor, RandomMask(37, 32, 0.45, 21), RandomMask(80, 48, 0.55, 22),
                              RandomMask(300, 290, 0.5, 23), RandomMask(21, 5, 0.4, 24), Filled(19, 7, 0)};
  Plane rings = Filled(64, 32, 0);  // nested rings, one broken, beside a diagonal pair
  for (int y = 0; y < rings.h; ++y)
    for (int x = 0; x < rings.w; ++x) {
      const int d = std::max(std::abs(x - 20), std::abs(y - 16));
      if (d == 4 || d == 9 || (d == 13 && x != 33)) rings.at(x, y) = 255;
    }
  rings.at(50, 10) = rings.at(51, 11) = rings.at(50, 12) = rings.at(49, 11) = 255;
  masks.push_back(rings);
  for (const Plane& in : masks) {
    Plane marker = Filled(in.w, in.h, 255);
    for (int y = in.h / 3; y < in.h / 2; ++y)
      for (int x = in.w / 3; x < in.w / 2; ++x) marker.at(x, y) = 0;
    const Plane plain = BruteReconstruction(in), marked = BruteReconstruction(in, &marker);
    EXPECT_EQ(Diff(plain, CvFilledMask(in)), "");
    for (const Path& path : PathsFor(in)) {
      SimdFlag simd(path.simd);
      for (int32_t limit : {INT_MAX, 1000000}) {
        const std::string label = Label(path, in) + ", limit " + std::to_string(limit);
        const Plane grey =
            RunOn(in, path.layout, [limit](MorphologyTool& t, uint8_t* d, int32_t s) { t.FillHole(d, s, limit); });
        EXPECT_EQ(Diff(grey, plain), "") << "grey, " << label;
        const Plane binary = RunOn(
            in, path.layout, [limit](MorphologyTool& t, uint8_t* d, int32_t s) { t.FillHoleBinary(d, s, limit); });
        EXPECT_EQ(Diff(binary, plain), "") << "binary, " << label;
        const Plane withMarker = RunOn(in, path.layout, [&](MorphologyTool& t, uint8_t* d, int32_t s) {
          t.InitializeFillHole(in.w, in.h, marker.px.data(), in.w);
          t.FillHole(d, s, limit);
        });
        EXPECT_EQ(Diff(withMarker, marked), "") << "marked, " << label;
      }
    }
  }
  Plane almost = RandomMask(37, 32, 0.45, 21);
  almost.at(3, 3) = 254;
  for (const Path& path : PathsFor(almost)) {
    SimdFlag simd(path.simd);
    const Plane grey =
        RunOn(almost, path.layout, [](MorphologyTool& t, uint8_t* d, int32_t s) { t.FillHole(d, s, INT_MAX); });
    EXPECT_EQ(Diff(grey, BruteReconstruction(almost)), "") << Label(path, almost);
  }
}

// The marker form: a constraint of random discs (any value above 0 marks)
// limits the fill to them, the pixels outside fill from as the border does;
// also on a constraint of longer rows, and on images whose size is not a
// multiple of 16, whose padding the marker leaves at 255.
TEST(MorphologySweeps, MarkedFillReconstructsFromThePixelsOutsideTheConstraint) {
  Plane noise = RandomGrey(64, 48, 5);
  cv::Mat smooth;
  cv::GaussianBlur(AsMat(noise), smooth, cv::Size(9, 9), 3);
  const Plane odd = FromMat(smooth(cv::Rect(3, 2, 45, 37)).clone());
  for (const Plane& in : {noise, FromMat(smooth), odd}) {
    cv::Mat discs = cv::Mat::zeros(in.h, in.w, CV_8U);
    std::mt19937 rng(7);
    for (int i = 0; i < 6; ++i)
      cv::circle(discs, cv::Point(int(rng() % unsigned(in.w)), int(rng() % unsigned(in.h))), 4 + int(rng() % 9),
                 cv::Scalar(1 + rng() % 255), cv::FILLED);
    const Plane constraint = FromMat(discs);
    Plane marker = constraint;
    for (uint8_t& v : marker.px) v = v > 0 ? 255 : 0;
    const Plane want = BruteReconstruction(in, &marker);
    ASSERT_NE(Diff(want, in), "");  // the discs hold basins to fill
    // The constraint's rows 5 bytes longer than the image.
    std::vector<uint8_t> rows(size_t(in.w + 5) * size_t(in.h), 0);
    for (int y = 0; y < in.h; ++y)
      for (int x = 0; x < in.w; ++x) rows[size_t(y) * size_t(in.w + 5) + size_t(x)] = constraint.at(x, y);
    for (const Path& path : PathsFor(in)) {
      SimdFlag simd(path.simd);
      const Plane got = RunOn(in, path.layout, [&](MorphologyTool& t, uint8_t* d, int32_t s) {
        t.InitializeFillHole(in.w, in.h, rows.data(), in.w + 5);
        t.FillHole(d, s, INT_MAX);
      });
      EXPECT_EQ(Diff(got, want), "") << Label(path, in);
    }
  }
}

TEST(MorphologySweeps, FillShapes) {
  auto ring = Filled(20, 20, 0);
  for (int y = 5; y <= 14; ++y)
    for (int x = 5; x <= 14; ++x)
      if (y == 5 || y == 14 || x == 5 || x == 14) ring.at(x, y) = 255;
  Plane ringFilled = ring;
  for (int y = 6; y <= 13; ++y)
    for (int x = 6; x <= 13; ++x) ringFilled.at(x, y) = 255;
  // A 0 pixel touching the border's 0 pixel only at a corner is a hole.
  Plane diagonal = Filled(10, 10, 255);
  diagonal.at(0, 0) = 0;
  diagonal.at(1, 1) = 0;
  Plane diagonalFilled = Filled(10, 10, 255);
  diagonalFilled.at(0, 0) = 0;
  Plane straight = diagonal;
  straight.at(1, 0) = 0;
  // A corridor from the top border going down, right, up, left and down
  // again: one iteration (down, right, up, left) drains all but the last leg.
  Plane corridor = Filled(32, 32, 255);
  auto dig = [&](int x0, int y0, int x1, int y1) {
    for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
      for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) corridor.at(x, y) = 0;
  };
  dig(2, 0, 2, 10);
  dig(2, 10, 20, 10);
  dig(20, 10, 20, 4);
  dig(20, 4, 8, 4);
  dig(8, 4, 8, 8);
  Plane corridorAfterOne = corridor;
  for (int y = 5; y <= 8; ++y) corridorAfterOne.at(8, y) = 255;

  struct Case {
    const char* name;
    Plane in;
    int32_t maxIterations;
    Plane want;
  } cases[] = {
      {"all 255", Filled(40, 33, 255), INT_MAX, Filled(40, 33, 255)},
      {"all 0", Filled(40, 33, 0), INT_MAX, Filled(40, 33, 0)},
      {"ring", ring, INT_MAX, ringFilled},
      {"diagonal hole", diagonal, INT_MAX, diagonalFilled},
      {"straight step", straight, INT_MAX, straight},
      {"corridor, one iteration", corridor, 1, corridorAfterOne},
      {"corridor", corridor, INT_MAX, corridor},
  };
  for (const Case& c : cases) {
    for (bool simd : {true, false}) {
      SimdFlag flag(simd);
      const Plane grey = RunOn(c.in, Layout::Copied,
                             [&c](MorphologyTool& t, uint8_t* d, int32_t s) { t.FillHole(d, s, c.maxIterations); });
      EXPECT_EQ(Diff(grey, c.want), "") << c.name << (simd ? " (SSE2)" : " (scalar)");
      const Plane binary = RunOn(c.in, Layout::Copied, [&c](MorphologyTool& t, uint8_t* d, int32_t s) {
        t.FillHoleBinary(d, s, c.maxIterations);
      });
      EXPECT_EQ(Diff(binary, c.want), "") << "binary, " << c.name << (simd ? " (SSE2)" : " (scalar)");
    }
  }
}

// No iteration runs: every fill, the closing's too, gives its untouched
// start, 255 everywhere (the closing's erosion keeps it). A copy is written
// back over the image's columns only.
TEST(MorphologySweeps, ANonPositiveLimitGivesTheUntouchedStart) {
  const Plane in = RandomMask(37, 32, 0.5, 3);
  const Plane full = Filled(in.w, in.h, 255);
  for (int32_t limit : {0, -1, INT_MIN}) {
    for (Layout layout : {Layout::Copied, Layout::InPlace}) {
      bool untouched = false;
      Plane got =
          RunOn(in, layout, [limit](MorphologyTool& t, uint8_t* d, int32_t s) { t.FillHole(d, s, limit); }, &untouched);
      EXPECT_EQ(Diff(got, full), "") << "grey, limit " << limit << ", " << Name(layout);
      if (layout == Layout::Copied) {
        EXPECT_TRUE(untouched);
      }
      got = RunOn(in, layout, [limit](MorphologyTool& t, uint8_t* d, int32_t s) { t.FillHoleBinary(d, s, limit); });
      EXPECT_EQ(Diff(got, full), "") << "binary, limit " << limit << ", " << Name(layout);
      for (bool binary : {true, false}) {
        got = RunOn(in, layout, [limit, binary](MorphologyTool& t, uint8_t* d, int32_t s) {
          t.CloseFillHole(d, s, 2, limit, binary);
        });
        EXPECT_EQ(Diff(got, full), "") << "close, limit " << limit << ", " << Name(layout);
      }
    }
  }
}

TEST(MorphologySweeps, CloseFillHoleDilatesFillsAndErodes) {
  for (const Plane& in : SweepMasks(0.3)) {
    for (int r : {1, 2, 3}) {
      const Plane want = CvSquare(CvFilledMask(CvSquare(in, r, true)), r, false);
      for (const Path& path : PathsFor(in)) {
        SimdFlag simd(path.simd);
        for (bool binary : {true, false}) {
          const Plane got = RunOn(in, path.layout, [r, binary](MorphologyTool& t, uint8_t* d, int32_t s) {
            t.CloseFillHole(d, s, r, INT_MAX, binary);
          });
          EXPECT_EQ(Diff(got, want), "") << Label(path, in) << ", radius " << r << (binary ? ", binary" : ", grey");
        }
      }
    }
  }
}

TEST(MorphologyVectorPath, GivesTheScalarBytes) {
  for (const Plane& in : {RandomGrey(300, 290, 11), RandomGrey(37, 32, 12)}) {
    for (const auto& [name, op, onWorkers] : EveryOperation()) {
      Plane vector, scalar;
      {
        SimdFlag flag(true);
        vector = RunOn(in, Layout::Copied, op);
      }
      {
        SimdFlag flag(false);
        scalar = RunOn(in, Layout::Copied, op);
      }
      EXPECT_EQ(Diff(vector, scalar), "") << name << ", " << in.w << "x" << in.h;
    }
  }
}

// ---- the working image ----

TEST(MorphologyWorkingImage, TheWorkingCopyPassedBackIsWorkedOnDirectly) {
  const Plane in = RandomMask(21, 5, 0.1, 4);
  CallerImage image(in, Layout::Copied);
  MorphologyTool tool;
  tool.Initialize(in.w, in.h);
  uint8_t* work = tool.GetAlignBuffer(image.data(), image.stride());
  ASSERT_NE(work, nullptr);
  ASSERT_NE(work, image.data());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(work) % 16, 0u);
  tool.Dilate(work, tool.m_nAlignWidth, 1);
  EXPECT_EQ(tool.m_pAlignBuffer.get(), work);  // kept for the caller
  EXPECT_EQ(Diff(image.Read(), in), "");       // nothing copied back yet
  tool.FreeAndCopyResult(image.data(), image.stride());
  EXPECT_EQ(tool.m_pAlignBuffer.get(), nullptr);
  EXPECT_EQ(Diff(image.Read(), CvSquare(in, 1, true)), "");
  EXPECT_TRUE(image.OutsideUntouched());
}

TEST(MorphologyWorkingImage, AToolReinitialisedForAnotherSizeServesIt) {
  MorphologyTool tool;
  const Plane big = RandomMask(300, 290, 0.01, 8);
  const Plane small = RandomMask(37, 20, 0.05, 9);
  Plane want = small;
  {
    CallerImage image(small, Layout::Copied);
    MorphologyTool fresh;
    fresh.Initialize(small.w, small.h);
    fresh.Dilate(image.data(), image.stride(), 1);
    fresh.BoundGradient(image.data(), image.stride(), 9);
    want = image.Read();
  }
  for (const Plane* p : {&big, &small}) {
    CallerImage image(*p, Layout::Copied);
    tool.Initialize(p->w, p->h);
    tool.Dilate(image.data(), image.stride(), 1);
    tool.BoundGradient(image.data(), image.stride(), 9);
    EXPECT_EQ(tool.m_nBlockRows, (tool.m_nAlignHeight + 255) / 256);
    EXPECT_EQ(tool.m_nBlockCols, (tool.m_nAlignWidth + 255) / 256);
    if (p == &small) {
      EXPECT_EQ(Diff(image.Read(), want), "");
    }
  }
}

}  // namespace

// The fill-hole preparation: the padded sizes, the carries and a working
// plane of 255 (the mask's holes are marked into it later).
TEST(MorphologySweeps, InitializeFillHolePreparesAPaddedPlaneOf255) {
  engutil::MorphologyTool tool;
  tool.InitializeFillHole(17, 5);
  EXPECT_EQ(tool.m_nWidth, 17);
  EXPECT_EQ(tool.m_nHeight, 5);
  EXPECT_EQ(tool.m_nAlignWidth, 32);
  EXPECT_EQ(tool.m_nAlignHeight, 16);
  ASSERT_TRUE(tool.m_pAlignBuffer);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(tool.m_pAlignBuffer.get()) % 16, 0u);
  const uint8_t* plane = tool.m_pAlignBuffer.get();
  for (int i = 0; i < 32 * 16; ++i) ASSERT_EQ(plane[i], 255) << i;
  EXPECT_TRUE(tool.m_pLeftColumn && tool.m_pRightColumn && tool.m_pTopRow && tool.m_pBottomRow);
  // A second preparation replaces the plane; a size without pixels leaves none.
  tool.InitializeFillHole(3, 40);
  EXPECT_EQ(tool.m_nAlignWidth, 16);
  EXPECT_EQ(tool.m_nAlignHeight, 48);
  ASSERT_TRUE(tool.m_pAlignBuffer);
  EXPECT_EQ(tool.m_pAlignBuffer.get()[16 * 48 - 1], 255);
  tool.InitializeFillHole(0, 4);
  EXPECT_FALSE(tool.m_pAlignBuffer);
}
