#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "FailingAlloc.h"
#include "photo/denoise/FilterUtility.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/base/AmbrelThreads.h"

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

// ---- whole-plane filters, against models written from their definitions ----

// A plane of w x h samples at a stride with spare samples past the width,
// which no filter may touch; strides count samples.
template <class T>
struct Plane {
  int width, height, stride;
  std::vector<T> px;
  Plane(int w, int h, T fill = T(0), int spare = 3) : width(w), height(h), stride(w + spare), px(size_t(stride) * h + spare, fill) {}
  T& at(int x, int y) { return px[size_t(y) * stride + x]; }
  // Outside the plane: the nearest edge sample.
  T edge(int x, int y) const {
    return px[size_t(std::clamp(y, 0, height - 1)) * stride + std::clamp(x, 0, width - 1)];
  }
  T* data() { return px.data(); }
};

template <class T>
Plane<T> RandomPlane(int w, int h, T lo, T hi, unsigned seed) {
  std::mt19937 rng(seed);
  Plane<T> p(w, h, T(-3));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if constexpr (std::is_floating_point_v<T>)
        p.at(x, y) = std::uniform_real_distribution<T>(lo, hi)(rng);
      else
        p.at(x, y) = T(std::uniform_int_distribution<int>(lo, hi)(rng));
    }
  return p;
}

// Every sample within the width equals `want` at that place, and the spare
// samples past it still hold the fill.
template <class T, class Want>
void ExpectPlane(Plane<T>& out, Want want, T fill, const std::string& what) {
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.stride; ++x) {
      if (x < out.width)
        ASSERT_EQ(out.at(x, y), T(want(x, y))) << what << " at " << x << "," << y;
      else
        ASSERT_EQ(out.at(x, y), fill) << what << ": spare sample " << x << "," << y << " written";
    }
}

template <class T>
T ModelMedian(const Plane<T>& in, int x, int y, int r) {
  std::vector<T> window;
  for (int j = -r; j <= r; ++j)
    for (int i = -r; i <= r; ++i) window.push_back(in.edge(x + i, y + j));
  std::nth_element(window.begin(), window.begin() + window.size() / 2, window.end());
  return window[window.size() / 2];
}

int32_t ModelLaplacian3(const Plane<int16_t>& in, int x, int y) {
  int32_t v = 9 * int32_t(in.edge(x, y));
  for (int j = -1; j <= 1; ++j)
    for (int i = -1; i <= 1; ++i) v -= in.edge(x + i, y + j);
  return v;
}

int16_t Saturate(int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); }

struct Shape {
  int w, h, r;
};

// Random planes, every sample's window with the edge samples continued
// outward; a one-row or one-column plane, a radius past the plane, radius
// 0 (a copy) and below.
const Shape kMedianShapes[] = {{1, 1, 2}, {7, 1, 2}, {1, 6, 1}, {9, 7, 0},   {9, 7, -2},
                               {13, 11, 1}, {13, 11, 3}, {40, 23, 2}, {5, 3, 4}};

TEST(FilterUtility, MediansMatchASortOfTheReplicatedWindow) {
  FilterUtility filters;
  unsigned seed = 1;
  for (const Shape& c : kMedianShapes) {
    const std::string name = std::to_string(c.w) + "x" + std::to_string(c.h) + " r " + std::to_string(c.r);
    const int r = std::max(c.r, 0);
    Plane<int16_t> in16 = RandomPlane<int16_t>(c.w, c.h, -32768, 32767, seed++);
    Plane<int16_t> out16(c.w, c.h, int16_t(-9));
    FilterUtility::MedianFilter(in16.data(), out16.data(), c.w, c.h, in16.stride, out16.stride, c.r);
    ExpectPlane(out16, [&](int x, int y) { return ModelMedian(in16, x, y, r); }, int16_t(-9), "16-bit " + name);

    Plane<float> inF = RandomPlane<float>(c.w, c.h, -50.0f, 300.0f, seed++);
    for (int used : {1, 3, filters.GetThreadNumber()}) {
      filters.SetUsedThreadNumber(used);
      Plane<float> outF(c.w, c.h, -9.0f);
      filters.MedianFilter(inF.data(), outF.data(), c.w, c.h, inF.stride, outF.stride, c.r);
      ExpectPlane(outF, [&](int x, int y) { return ModelMedian(inF, x, y, r); }, -9.0f,
                  "float " + name + " on " + std::to_string(used) + " workers");
    }
  }
}

// The float median in bands over a shared pool, a used number past the
// workers kept to them, and a pool that has stopped: the bands it hands
// back unrun are made up for on the calling thread.
TEST(FilterUtility, FloatMedianBandsOnAPool) {
  photo::PThreadPool pool;
  pool.CreateThread(4, 0);
  FilterUtility filters;
  filters.SetThreadPool(&pool);
  const int T = filters.GetThreadNumber();
  filters.SetUsedThreadNumber(0);
  EXPECT_EQ(filters.GetUsedThreadNumber(), 1);
  filters.SetUsedThreadNumber(T + 5);
  EXPECT_EQ(filters.GetUsedThreadNumber(), T);

  Plane<float> in = RandomPlane<float>(64, 37, 0.0f, 255.0f, 77);
  const auto model = [&](int x, int y) { return ModelMedian(in, x, y, 2); };
  for (int used : {1, 2, 3, 7, T}) {
    filters.SetUsedThreadNumber(used);
    for (int round = 0; round < 3; ++round) {
      Plane<float> out(64, 37, -1.0f);
      filters.MedianFilter(in.data(), out.data(), 64, 37, in.stride, out.stride, 2);
      ExpectPlane(out, model, -1.0f, "pool, " + std::to_string(used) + " workers");
    }
  }
  pool.FreeThread();
  Plane<float> out(64, 37, -1.0f);
  filters.MedianFilter(in.data(), out.data(), 64, 37, in.stride, out.stride, 2);
  ExpectPlane(out, model, -1.0f, "stopped pool");
}

// An impulse on a zero plane shows each mask: 3 x 3 with 8 at the centre
// and -1 around for every radius but 2 (0 and below act as 1), a
// symmetric 5 x 5 mask summing to 0 for radius 2. The 16-bit form
// saturates; at a corner the replicated border makes the centre 8v - 3v.
TEST(FilterUtility, LaplacianMasksBordersAndSaturation) {
  const int N = 11, c = 5;
  for (int radius : {-1, 0, 1, 2, 3}) {
    for (int16_t v : {int16_t(100), int16_t(30000), int16_t(-30000)}) {
      Plane<int16_t> in(N, N);
      in.at(c, c) = v;
      Plane<float> outF(N, N, -7.0f);
      Plane<int16_t> out16(N, N, int16_t(-7));
      FilterUtility::LaplacianFilter(in.data(), outF.data(), N, N, in.stride, outF.stride, radius);
      FilterUtility::LaplacianFilter(in.data(), out16.data(), N, N, in.stride, out16.stride, radius);
      const std::string name = "radius " + std::to_string(radius) + " impulse " + std::to_string(v);
      if (radius != 2) {
        const auto want = [&](int x, int y) {
          const int dx = std::abs(x - c), dy = std::abs(y - c);
          return dx == 0 && dy == 0 ? 8.0 * v : dx <= 1 && dy <= 1 ? -double(v) : 0.0;
        };
        ExpectPlane(outF, want, -7.0f, "float " + name);
        ExpectPlane(out16, [&](int x, int y) { return Saturate(int32_t(want(x, y))); }, int16_t(-7), "16-bit " + name);
        continue;
      }
      double sum = 0;
      bool reachesTwo = false;
      for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
          const float m = outF.at(x, y);
          sum += m;
          const int dx = std::abs(x - c), dy = std::abs(y - c);
          if (dx > 2 || dy > 2) {
            EXPECT_EQ(m, 0.0f) << name << " at " << x << "," << y;
          }
          if (m != 0.0f && (dx == 2 || dy == 2)) reachesTwo = true;
          EXPECT_EQ(m, outF.at(2 * c - x, y)) << name << " mirrored at " << x << "," << y;
          EXPECT_EQ(m, outF.at(y, x)) << name << " transposed at " << x << "," << y;
          EXPECT_EQ(out16.at(x, y), Saturate(int32_t(m))) << name << " at " << x << "," << y;
        }
      EXPECT_EQ(sum, 0.0) << name;
      EXPECT_TRUE(reachesTwo) << name;
    }
  }
  // The border: an impulse in the corner is seen four times by the corner,
  // twice by its edge neighbours.
  Plane<int16_t> corner(6, 6);
  corner.at(0, 0) = 10;
  Plane<float> out(6, 6, -7.0f);
  FilterUtility::LaplacianFilter(corner.data(), out.data(), 6, 6, corner.stride, out.stride, 1);
  EXPECT_EQ(out.at(0, 0), 50.0f);
  EXPECT_EQ(out.at(1, 0), -20.0f);
  EXPECT_EQ(out.at(0, 1), -20.0f);
  EXPECT_EQ(out.at(1, 1), -10.0f);
  EXPECT_EQ(out.at(2, 2), 0.0f);
}

// Random planes, narrow ones included: the 3 x 3 Laplacian and the
// Laplacian-then-median against the model, each step with replicated edges.
TEST(FilterUtility, LaplacianAndLaplacianMedianOnRandomPlanes) {
  unsigned seed = 40;
  for (const Shape& c : {Shape{1, 1, 1}, Shape{2, 5, 1}, Shape{7, 1, 1}, Shape{17, 9, 1}, Shape{33, 20, 3}}) {
    const std::string name = std::to_string(c.w) + "x" + std::to_string(c.h);
    Plane<int16_t> in = RandomPlane<int16_t>(c.w, c.h, -8000, 8000, seed++);
    Plane<float> outF(c.w, c.h, -7.0f);
    Plane<int16_t> out16(c.w, c.h, int16_t(-7));
    FilterUtility::LaplacianFilter(in.data(), outF.data(), c.w, c.h, in.stride, outF.stride, c.r);
    FilterUtility::LaplacianFilter(in.data(), out16.data(), c.w, c.h, in.stride, out16.stride, c.r);
    ExpectPlane(outF, [&](int x, int y) { return float(ModelLaplacian3(in, x, y)); }, -7.0f, "float " + name);
    ExpectPlane(out16, [&](int x, int y) { return Saturate(ModelLaplacian3(in, x, y)); }, int16_t(-7),
                "16-bit " + name);

    Plane<int16_t> laplacian(c.w, c.h);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) laplacian.at(x, y) = Saturate(ModelLaplacian3(in, x, y));
    Plane<int16_t> out(c.w, c.h, int16_t(-7));
    FilterUtility::LaplacianMedianFilter(in.data(), out.data(), c.w, c.h, in.stride, out.stride);
    ExpectPlane(out, [&](int x, int y) { return ModelMedian(laplacian, x, y, 1); }, int16_t(-7),
                "Laplacian median " + name);
  }
}

TEST(FilterUtility, ShockFilter) {
  FilterUtility filters;
  // No rounds, or a plane too small for the 5 x 5 Gaussian: a copy.
  for (const Shape& c : {Shape{12, 10, 0}, Shape{12, 10, -1}, Shape{4, 9, 3}, Shape{9, 4, 3}, Shape{1, 1, 2}}) {
    Plane<float> in = RandomPlane<float>(c.w, c.h, 0.0f, 255.0f, 5);
    Plane<float> out(c.w, c.h, -1.0f);
    filters.ShockFilter(in.data(), out.data(), c.w, c.h, in.stride, out.stride, 3.0f, c.r);
    ExpectPlane(out, [&](int x, int y) { return in.at(x, y); }, -1.0f,
                std::to_string(c.w) + "x" + std::to_string(c.h) + " rounds " + std::to_string(c.r));
  }
  // A flat plane has no gradient and stays as it is.
  Plane<float> flat(12, 10, 77.0f), flatOut(12, 10, -1.0f);
  filters.ShockFilter(flat.data(), flatOut.data(), 12, 10, flat.stride, flatOut.stride, 5.0f, 4);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_FLOAT_EQ(flatOut.at(x, y), 77.0f) << x << "," << y;

  // Noise at a high strength stays within 0 ... 255, and every worker
  // count gives the same bits.
  Plane<float> noise = RandomPlane<float>(45, 31, 0.0f, 255.0f, 9);
  std::vector<float> first;
  for (int used : {1, 3, filters.GetThreadNumber()}) {
    filters.SetUsedThreadNumber(used);
    Plane<float> out(45, 31, -1.0f);
    filters.ShockFilter(noise.data(), out.data(), 45, 31, noise.stride, out.stride, 50.0f, 3);
    for (int y = 0; y < 31; ++y)
      for (int x = 0; x < 45; ++x) {
        ASSERT_GE(out.at(x, y), 0.0f);
        ASSERT_LE(out.at(x, y), 255.0f);
      }
    if (first.empty()) {
      first = out.px;
    } else {
      EXPECT_EQ(std::memcmp(first.data(), out.px.data(), first.size() * sizeof(float)), 0) << used << " workers";
    }
  }

  // In place (source and destination one plane) as into another plane.
  Plane<float> inPlace = noise;
  Plane<float> apart(45, 31, -1.0f);
  filters.ShockFilter(noise.data(), apart.data(), 45, 31, noise.stride, apart.stride, 5.0f, 2);
  filters.ShockFilter(inPlace.data(), inPlace.data(), 45, 31, inPlace.stride, inPlace.stride, 5.0f, 2);
  for (int y = 0; y < 31; ++y)
    for (int x = 0; x < 45; ++x) ASSERT_EQ(inPlace.at(x, y), apart.at(x, y)) << "in place at " << x << "," << y;

  // A soft vertical edge comes out steeper: samples below the middle move
  // down, those above it up.
  const int W = 32, H = 9;
  Plane<float> ramp(W, H), sharp(W, H, -1.0f);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) ramp.at(x, y) = float(40.0 + 160.0 / (1.0 + std::exp(-(x - 15.5) / 2.0)));
  filters.ShockFilter(ramp.data(), sharp.data(), W, H, ramp.stride, sharp.stride, 1.0f, 2);
  for (int x : {12, 13, 14}) EXPECT_LT(sharp.at(x, 4), ramp.at(x, 4)) << x;
  for (int x : {17, 18, 19}) EXPECT_GT(sharp.at(x, 4), ramp.at(x, 4)) << x;
  EXPECT_GT(sharp.at(18, 4) - sharp.at(13, 4), ramp.at(18, 4) - ramp.at(13, 4));
}

TEST(FilterUtility, RangeWeightedMeanFilter) {
  // No radius or no sigma: the destination stays as it was.
  Plane<float> guide = RandomPlane<float>(9, 7, 0.0f, 10.0f, 21), values = RandomPlane<float>(9, 7, 0.0f, 255.0f, 22);
  for (auto [sigma, radius] : {std::pair{3, 0}, std::pair{3, -1}, std::pair{0, 2}, std::pair{-2, 2}}) {
    Plane<float> out(9, 7, -1.0f);
    FilterUtility::NonLocalMeanFilter(guide.data(), out.data(), values.data(), 9, 7, guide.stride, out.stride,
                                      values.stride, sigma, radius);
    EXPECT_EQ(std::count(out.px.begin(), out.px.end(), -1.0f), std::ptrdiff_t(out.px.size()))
        << "sigma " << sigma << " radius " << radius;
  }
  // The weighted mean over windows with the edges continued outward.
  unsigned seed = 30;
  for (const Shape& c : {Shape{9, 7, 1}, Shape{9, 7, 2}, Shape{1, 1, 2}, Shape{3, 1, 1}, Shape{2, 6, 3}}) {
    Plane<float> g = RandomPlane<float>(c.w, c.h, 0.0f, 10.0f, seed++), v = RandomPlane<float>(c.w, c.h, 0.0f, 255.0f, seed++);
    Plane<float> out(c.w, c.h, -1.0f);
    const int sigma = 3;
    FilterUtility::NonLocalMeanFilter(g.data(), out.data(), v.data(), c.w, c.h, g.stride, out.stride, v.stride, sigma,
                                      c.r);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        double weights = 0, sum = 0;
        for (int j = -c.r; j <= c.r; ++j)
          for (int i = -c.r; i <= c.r; ++i) {
            const double d = double(g.at(x, y)) - g.edge(x + i, y + j);
            const double w = std::exp(-0.5 * d * d / (sigma * sigma));
            weights += w;
            sum += w * v.edge(x + i, y + j);
          }
        EXPECT_NEAR(out.at(x, y), sum / weights, 1e-3) << c.w << "x" << c.h << " r " << c.r << " at " << x << "," << y;
      }
    for (int y = 0; y < c.h; ++y)
      for (int x = c.w; x < out.stride; ++x) EXPECT_EQ(out.at(x, y), -1.0f);
  }
}

// Working buffers that cannot be had, each in turn: std::bad_alloc on the
// calling thread, and the next call works.
TEST(FilterUtility, FailedBuffersThrowAndTheNextCallWorks) {
  FilterUtility filters;
  Plane<float> in = RandomPlane<float>(60, 50, 0.0f, 255.0f, 3);
  Plane<int16_t> in16 = RandomPlane<int16_t>(60, 50, 0, 255, 4);
  const auto large = [](size_t size) { return size > 4096; };
  struct Call {
    const char* name;
    int buffers;  // large buffers it takes
    std::function<void()> run;
  };
  Plane<float> outF(60, 50);
  Plane<int16_t> out16(60, 50);
  const Call calls[] = {
      {"float median", 1, [&] { filters.MedianFilter(in.data(), outF.data(), 60, 50, in.stride, outF.stride, 2); }},
      {"16-bit median", 1, [&] { FilterUtility::MedianFilter(in16.data(), out16.data(), 60, 50, in16.stride, out16.stride, 2); }},
      {"shock", 4, [&] { filters.ShockFilter(in.data(), outF.data(), 60, 50, in.stride, outF.stride, 1.0f, 2); }},
      {"Laplacian median", 2, [&] { FilterUtility::LaplacianMedianFilter(in16.data(), out16.data(), 60, 50, in16.stride, out16.stride); }},
      {"range mean", 2, [&] { FilterUtility::NonLocalMeanFilter(in.data(), outF.data(), in.data(), 60, 50, in.stride, outF.stride, in.stride, 3, 1); }},
  };
  for (const Call& call : calls)
    for (int fail = 0; fail < call.buffers; ++fail) {
      engutil::g_memory_manager.FreeUnused();  // no spare block to take again
      failalloc::FailAfter(fail, large);
      EXPECT_THROW(call.run(), std::bad_alloc) << call.name << ", buffer " << fail;
      failalloc::FailNone();
      EXPECT_NO_THROW(call.run()) << call.name;
    }
}

}  // namespace
