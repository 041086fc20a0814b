/*
 * Checks photo::EdgeDetector in two ways: small planes whose results can be worked out by hand,
 * and random data on which the SSSE3 forms must equal the plain ones. The 8-bit plane operations
 * are wrapped in one call shape, listed as table rows and run by a single checker that compares
 * pixel by pixel. Float, 16-bit and row calls have tests of their own, since their sample types
 * and arguments differ. Planes are packed, so a width is passed wherever a stride is wanted. Many
 * outputs start from a value no case expects, which makes an unwritten sample show up.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "photo/denoise/EdgeDetector.h"

namespace {

using photo::EdgeDetector;

// A plane whose rows are exactly its width apart and whose buffer ends with
// its last sample, so that a read past the plane is a sanitizer error.
template <class T>
struct Plane {
  int w, h;
  std::vector<T> px;
  Plane(int width, int height, T fill = T(0)) : w(width), h(height), px(size_t(width) * height, fill) {}
  // Delegating first gives px its full size before at() writes to it. f is called row by row, x
  // fastest, which fixes the order in which a random source draws its numbers.
  Plane(int width, int height, const std::function<T(int, int)>& f) : Plane(width, height) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) at(x, y) = f(x, y);
  }
  // There is no range check: x == w lands on the first sample of the next row, which a sanitizer
  // would not report except on the last row. y is widened before the multiplication so that the
  // index is not computed in int.
  T& at(int x, int y) { return px[size_t(y) * w + x]; }
  T* data() { return px.data(); }
};

using Op8 = std::function<void(EdgeDetector&, Plane<uint8_t>&, Plane<uint8_t>&)>;
// This wrapper and the three below give calls with different arguments the one Op8 shape. The size
// comes from the source plane, so the destination must be at least as large.
Op8 Gradient() {
  return [](EdgeDetector& e, Plane<uint8_t>& s, Plane<uint8_t>& d) { e.GetGradient(s.data(), d.data(), s.w, d.w, s.w, s.h); };
}
Op8 Weight() {
  return [](EdgeDetector& e, Plane<uint8_t>& s, Plane<uint8_t>& d) { e.GetEdgeWeight(s.data(), d.data(), s.w, d.w, s.w, s.h); };
}
Op8 Edge(int threshold) {
  // The threshold is captured by value because the returned function outlives this call.
  return [threshold](EdgeDetector& e, Plane<uint8_t>& s, Plane<uint8_t>& d) {
    e.GetEdge(s.data(), d.data(), s.w, d.w, s.w, s.h, threshold);
  };
}
Op8 NonAligned() {
  return [](EdgeDetector& e, Plane<uint8_t>& s, Plane<uint8_t>& d) {
    e.GetNonAlignedEdge(s.data(), d.data(), s.w, d.w, s.w, s.h);
  };
}

// One operation on one 8-bit plane against the value each pixel must have.
struct Case8 {
  std::string name;
  int w, h;
  std::function<uint8_t(int, int)> source;
  Op8 op;
  std::function<int(int, int)> want;
};

// A failed ASSERT_EQ returns from this function only, so the caller's loop still runs the
// remaining cases. Samples are compared as int so that a failure prints numbers and not
// characters.
void RunCase(const Case8& c) {
  EdgeDetector detector;
  // 0xAA is 170, a result no case in the table expects, so a pixel the operation leaves unwritten
  // fails the comparison.
  Plane<uint8_t> src(c.w, c.h, c.source), dst(c.w, c.h, uint8_t(0xAA));
  c.op(detector, src, dst);
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) ASSERT_EQ(int(dst.at(x, y)), c.want(x, y)) << c.name << " at " << x << "," << y;
}

TEST(EdgeDetector, FlatPlanesStepsAndTheSmallestComputedPlane) {
  std::vector<Case8> cases;
  for (int v : {0, 100, 128, 129, 200, 255}) {
    const auto flat = [v](int, int) { return uint8_t(v); };
    const std::string n = "flat " + std::to_string(v);
    // Only brightness above 128 adds weight, two per level: 129 gives 2, 200 gives 144 and 255
    // gives 254. A flat plane has no gradient, so this term is the whole result.
    const int weight = v > 128 ? std::min(255, 2 * (v - 128)) : 0;
    cases.push_back({n + " gradient", 12, 5, flat, Gradient(), [](int, int) { return 0; }});
    cases.push_back({n + " edge 0", 12, 5, flat, Edge(0), [](int, int) { return 0; }});
    // The comparison with the threshold is strict: a magnitude of 0 does not pass 0 in the case
    // above, but it passes -1 here.
    cases.push_back({n + " edge -1", 12, 5, flat, Edge(-1), [](int, int) { return 255; }});
    cases.push_back({n + " weight", 21, 4, flat, Weight(), [weight](int, int) { return weight; }});
  }
  // Steps between columns 9 and 10: magnitude 4 x the step on both sides.
  const auto step = [](int height) { return [height](int x, int) { return uint8_t(x >= 10 ? height : 0); }; };
  // Only columns 9 and 10 have the step between their left and right neighbours. The side weights
  // 1, 2, 1 add up to 4, so a step of 20 gives 80, and 255 gives 1020, which is capped at 255.
  const auto atStep = [](int inside) { return [inside](int x, int) { return x == 9 || x == 10 ? inside : 0; }; };
  cases.push_back({"step 255 gradient", 20, 6, step(255), Gradient(), atStep(255)});
  // The non-aligned form expects a quarter of the magnitude: 1020 / 4 = 255 here, and 80 / 4 = 20
  // for the step of 20 below.
  cases.push_back({"step 255 non-aligned", 20, 6, step(255), NonAligned(), atStep(255)});
  cases.push_back({"step 20 gradient", 20, 6, step(20), Gradient(), atStep(80)});
  cases.push_back({"step 20 edge 80", 20, 6, step(20), Edge(80), atStep(0)});
  cases.push_back({"step 20 edge 79", 20, 6, step(20), Edge(79), atStep(255)});
  // The threshold 65615 has to act like 79, its low bits. Compared as a full int it would exceed
  // the magnitude 80 and the columns would come out 0.
  cases.push_back({"step 20 edge 79 + 65536", 20, 6, step(20), Edge(65536 + 79), atStep(255)});
  cases.push_back({"step 20 non-aligned", 20, 6, step(20), NonAligned(), atStep(20)});
  // A 3 x 3 plane: the centre is the only computed pixel and all nine copy
  // it. Gx = (2 + 2 x 5 + 6) - (0 + 2 x 1 + 2) = 14, Gy = (2 + 2 x 5 + 6) -
  // (0 + 2 x 1 + 2) = 14; the centre 200 adds 144 to the weight.
  const auto small = [](int x, int y) { return uint8_t(std::vector<int>{0, 1, 2, 1, 200, 5, 2, 5, 6}[y * 3 + x]); };
  // The expected 28 is |Gx| + |Gy| = 14 + 14; a Euclidean length would be about 19.8.
  cases.push_back({"3x3 gradient", 3, 3, small, Gradient(), [](int, int) { return 28; }});
  cases.push_back({"3x3 weight", 3, 3, small, Weight(), [](int, int) { return 28 + 144; }});
  cases.push_back({"3x3 non-aligned", 3, 3, small, NonAligned(), [](int, int) { return 7; }});
  cases.push_back({"3x3 edge 27", 3, 3, small, Edge(27), [](int, int) { return 255; }});
  for (const Case8& c : cases) RunCase(c);
}

// A float ramp v = k x has Gx = 8k and Gy = 0. With thresholds 0 and 255 the
// linear map gives the rounded magnitude itself.
TEST(EdgeDetector, FloatMagnitudesRoundHalvesToEvenAndRampBetweenThresholds) {
  EdgeDetector detector;
  struct Case {
    float magnitude;
    float low, high;
    photo::EdgeMapMethod method;
    int want;
  };
  // The magnitude is rounded first and the mapped value is then truncated. For 60 between 10 and
  // 110 the position is 0.5: linear gives 127.5, so 127, and square gives 0.25 x 255 = 63.75, so
  // 63. A magnitude at the high threshold already gives 255.
  const Case cases[] = {
      {60, 10, 110, photo::EDGE_MAP_LINEAR, 127}, {60, 10, 110, photo::EDGE_MAP_SQUARE, 63},
      {110, 10, 110, photo::EDGE_MAP_LINEAR, 255}, {110, 10, 110, photo::EDGE_MAP_SQUARE, 255},
      {10, 10, 110, photo::EDGE_MAP_LINEAR, 0},    {10, 10, 110, photo::EDGE_MAP_SQUARE, 0},
      {2.5f, 0, 255, photo::EDGE_MAP_LINEAR, 2},   {3.5f, 0, 255, photo::EDGE_MAP_LINEAR, 4},
      {1e9f, 0, 40000, photo::EDGE_MAP_LINEAR, 208},  // 32767 x 255 / 40000
      // Thresholds that are not numbers reach the ramp, which gives 0.
      {60, std::numeric_limits<float>::quiet_NaN(), 110, photo::EDGE_MAP_SQUARE, 0},
  };
  for (const Case& c : cases) {
    // Dividing by 8 is exact in binary, so 2.5 and 3.5 come back from the ramp as true halves and
    // the rounding is really put to the test.
    const float k = c.magnitude / 8;
    Plane<float> src(9, 4, [k](int x, int) { return k * float(x); });
    Plane<uint8_t> dst(9, 4);
    // This call takes the plane's size before the two strides, while GetEdge and GetGradient take
    // the strides first. With packed planes a mix-up of width and stride would not show.
    detector.GetEdgeMap(src.data(), dst.data(), src.w, src.h, src.w, dst.w, c.low, c.high, c.method);
    for (int y = 0; y < dst.h; ++y)
      for (int x = 0; x < dst.w; ++x)
        ASSERT_EQ(int(dst.at(x, y)), c.want) << "magnitude " << c.magnitude << " method " << c.method;
  }
  // The threshold masks see 2.5 as 2 and 3.5 as 4.
  using Rounding = std::tuple<float, int, int>;
  // Unrounded, 2.5 would pass threshold 2, and truncated, 3.5 would not pass 3, so these rows tell
  // half-to-even from both. 4 against 4 fails because the comparison is strict.
  for (const auto& [magnitude, threshold, want] :
       std::vector<Rounding>{{2.5f, 2, 0}, {2.5f, 1, 255}, {3.5f, 3, 255}, {3.5f, 4, 0}}) {
    const float k = magnitude / 8;
    Plane<float> src(11, 5, [k](int x, int) { return k * float(x); });
    Plane<uint8_t> plain(11, 5), vector(11, 5);
    detector.GetEdge(src.data(), plain.data(), src.w, plain.w, src.w, src.h, threshold);
    detector.GetEdgeSSSE3(src.data(), vector.data(), src.w, vector.w, src.w, src.h, threshold);
    for (size_t i = 0; i < plain.px.size(); ++i) {
      ASSERT_EQ(int(plain.px[i]), want) << magnitude << " against " << threshold;
      ASSERT_EQ(int(vector.px[i]), want) << magnitude << " against " << threshold;
    }
  }
}

TEST(EdgeDetector, SixteenBitSamplesAreUnsigned) {
  EdgeDetector detector;
  // 40000 next to 0 saturates; 33000 next to 32000 is a step of 1000, not
  // one across the sign.
  for (const auto& [left, right, want] : std::vector<std::tuple<int, int, int>>{{40000, 0, 32767}, {33000, 32000, 4000}}) {
    // The init-captures are needed because C++17 does not let a lambda capture structured bindings
    // directly. The cast through uint16_t keeps the bit pattern: 33000 is stored as -32536, and
    // reading it as signed would turn the step of 1000 into one of 64536.
    Plane<int16_t> src(16, 5, [&, left = left, right = right](int x, int) { return int16_t(uint16_t(x < 8 ? left : right)); });
    Plane<int16_t> dst(16, 5, int16_t(-1));
    detector.GetGradient(src.data(), dst.data(), src.w, dst.w, src.w, src.h);
    for (int y = 0; y < src.h; ++y)
      for (int x = 0; x < src.w; ++x)
        ASSERT_EQ(dst.at(x, y), x == 7 || x == 8 ? want : 0) << left << "|" << right << " at " << x << "," << y;
  }
}

// The vector rows against the plain ones on random rows of every width up
// to 70, each row in a buffer of exactly its width: the same samples, and
// nothing read or written outside the row (sanitizer builds).
TEST(EdgeDetector, VectorRowsEqualPlainRows) {
  EdgeDetector detector;
  // The fixed seed repeats the same data on every run with a given standard library, so a failing
  // width can be reproduced.
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> byte(0, 255), word(0, 65535), pick(0, 19);
  std::uniform_real_distribution<float> real(-3000.0f, 3000.0f);
  for (int width = 1; width <= 70; ++width) {
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<uint8_t> r8[3], plain8(static_cast<size_t>(width)), vector8(static_cast<size_t>(width));
      std::vector<int16_t> r16[3], plain16(static_cast<size_t>(width)), vector16(static_cast<size_t>(width));
      for (int k = 0; k < 3; ++k) {
        r8[k].resize(size_t(width));
        r16[k].resize(size_t(width));
        // Every fourth trial sets the 8-bit rows to 250, where the gradient is 0 and the edge
        // weight is the brightness term alone, 2 x (250 - 128) = 244.
        for (int x = 0; x < width; ++x) {
          // Mostly full-range noise, sometimes flat bright runs.
          r8[k][size_t(x)] = uint8_t(trial % 4 == 3 ? 250 : byte(rng));
          // Shifting by 4 limits samples to 4095, so |Gx| + |Gy| is at most 8 x 4095 = 32760,
          // below the cap of 32767. Those trials compare exact sums, where full-range noise often
          // saturates.
          r16[k][size_t(x)] = int16_t(uint16_t(word(rng) >> (trial % 3 == 0 ? 4 : 0)));
        }
      }
      detector.GetGradientRow(r8[0].data(), r8[1].data(), r8[2].data(), plain8.data(), width, width, width);
      detector.GetGradientRowSSSE3(r8[0].data(), r8[1].data(), r8[2].data(), vector8.data(), width, width, width);
      ASSERT_EQ(plain8, vector8) << "8-bit gradient, width " << width;
      EdgeDetector::GetEdgeWeightRow(r8[0].data(), r8[1].data(), r8[2].data(), plain8.data(), width, width, width);
      EdgeDetector::GetEdgeWeightRowSSSE3(r8[0].data(), r8[1].data(), r8[2].data(), vector8.data(), width, width,
                                          width);
      ASSERT_EQ(plain8, vector8) << "edge weight, width " << width;
      detector.GetGradientRow(r16[0].data(), r16[1].data(), r16[2].data(), plain16.data(), width, width, width);
      detector.GetGradientRowSSSE3(r16[0].data(), r16[1].data(), r16[2].data(), vector16.data(), width, width,
                                   width);
      ASSERT_EQ(plain16, vector16) << "16-bit gradient, width " << width;
    }
    // Float planes of 3 rows (one computed), with halves, huge values,
    // infinities and NaN among them.
    const float odd[] = {0.5f, 1.5f, -2.5f, 1e12f, -1e12f, std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()};
    for (int trial = 0; trial < 20; ++trial) {
      // On odd trials about 7 samples in 20 come from the odd list; even trials hold ordinary
      // values only. p is drawn either way.
      Plane<float> src(width, 3, [&](int, int) {
        const int p = pick(rng);
        return p < 7 && trial % 2 ? odd[p] : real(rng);
      });
      Plane<uint8_t> plain(width, 3), vector(width, 3);
      // Thresholds run from 200 to 3800, within reach of gradients of samples up to 3000 in size;
      // every fifth trial uses -1, which even a zero magnitude passes.
      const int threshold = trial % 5 == 0 ? -1 : trial * 200;
      detector.GetEdge(src.data(), plain.data(), width, width, width, 3, threshold);
      detector.GetEdgeSSSE3(src.data(), vector.data(), width, width, width, 3, threshold);
      ASSERT_EQ(plain.px, vector.px) << "float edge, width " << width << " threshold " << threshold;
    }
  }
}

// Planes and rows narrower or lower than 3 have no computed pixel: every
// output sample is 0, and nothing outside the plane is read.
TEST(EdgeDetector, PlanesBelowThreeSamplesComeOutZero) {
  EdgeDetector detector;
  for (int w = 1; w <= 5; ++w)
    for (int h = 1; h <= 5; ++h) {
      // Sizes with both sides at least 3 have a computed pixel and are covered by the other tests.
      if (w >= 3 && h >= 3) continue;
      Plane<uint8_t> s8(w, h, uint8_t(200));
      Plane<int16_t> s16(w, h, int16_t(30000));
      Plane<float> sf(w, h, 5000.0f);
      // The lambdas refer to this iteration's planes and sizes, so they must run before the loop
      // body ends. Each returns a bool, so one failure does not stop the others, and the message
      // gives the operation's position in this list.
      std::vector<std::function<bool()>> ops = {
          [&] {
            Plane<uint8_t> d(w, h, uint8_t(0xAA));
            detector.GetGradient(s8.data(), d.data(), w, w, w, h);
            return d.px == std::vector<uint8_t>(d.px.size(), 0);
          },
          [&] {
            Plane<uint8_t> d(w, h, uint8_t(0xAA));
            detector.GetEdgeWeight(s8.data(), d.data(), w, w, w, h);
            return d.px == std::vector<uint8_t>(d.px.size(), 0);
          },
          [&] {
            Plane<uint8_t> d(w, h, uint8_t(0xAA));
            // With threshold -1 any pixel that was computed would come out 255 even on this flat
            // plane, so 0 shows that none was.
            detector.GetEdge(s8.data(), d.data(), w, w, w, h, -1);
            return d.px == std::vector<uint8_t>(d.px.size(), 0);
          },
          [&] {
            Plane<uint8_t> d(w, h, uint8_t(0xAA));
            detector.GetNonAlignedEdge(s8.data(), d.data(), w, w, w, h);
            return d.px == std::vector<uint8_t>(d.px.size(), 0);
          },
          [&] {
            Plane<int16_t> d(w, h, int16_t(-1));
            detector.GetGradient(s16.data(), d.data(), w, w, w, h);
            return d.px == std::vector<int16_t>(d.px.size(), 0);
          },
          [&] {
            Plane<uint8_t> a(w, h, uint8_t(0xAA)), b(w, h, uint8_t(0xAA));
            detector.GetEdge(sf.data(), a.data(), w, w, w, h, -1);
            detector.GetEdgeSSSE3(sf.data(), b.data(), w, w, w, h, -1);
            return a.px == std::vector<uint8_t>(a.px.size(), 0) && b.px == a.px;
          },
          [&] {
            Plane<uint8_t> d(w, h, uint8_t(0xAA));
            // A high threshold of 0 serves the same end: a computed magnitude of 0 would reach it
            // and map to 255.
            detector.GetEdgeMap(sf.data(), d.data(), w, h, w, w, -1.0f, 0.0f, photo::EDGE_MAP_LINEAR);
            return d.px == std::vector<uint8_t>(d.px.size(), 0);
          },
      };
      for (size_t i = 0; i < ops.size(); ++i) EXPECT_TRUE(ops[i]()) << "operation " << i << " on " << w << "x" << h;
    }
  // A row of width 1 or 2, whatever the rows around it hold.
  for (int w : {1, 2}) {
    // With 255 everywhere, a computed edge weight would be 254, so the expected 0 cannot come from
    // the formula.
    const std::vector<uint8_t> r(size_t(w), 255);
    std::vector<uint8_t> out(size_t(w), 0xAA), outVector(size_t(w), 0xAA);
    detector.GetGradientRow(r.data(), r.data(), r.data(), out.data(), w, w, w);
    EdgeDetector::GetEdgeWeightRowSSSE3(r.data(), r.data(), r.data(), outVector.data(), w, w, w);
    EXPECT_EQ(out, std::vector<uint8_t>(size_t(w), 0));
    EXPECT_EQ(outVector, std::vector<uint8_t>(size_t(w), 0));
  }
}

}  // namespace
