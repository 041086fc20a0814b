/*
 * Recomputes the results of ChromaRestore sample by sample in plain integer arithmetic and demands
 * exact equality. Random planes from fixed seeds go through Restore, which calls
 * ProcessResizeDifference on a marked output, and BruteMedian serves as the slow reference
 * wherever a median is involved. The strength reaches most formulas as the factor k from
 * StrengthFactor, so that mapping is pinned by its own table. Further tests cover in-place use,
 * saturation, the two forms of BlendImage and the border filling of DualPadImage.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "TestPlane.h"
#include "photo/denoise/ChromaRestore.h"

namespace {

using photo::ChromaRestore;
using photo::ResizeDiffRestoreMethod;

// Rows lie three samples further apart than the width, so code that confuses width with stride
// reads or writes the wrong samples. RandomPlane fills this padding too, so a filter that runs
// past the row end meets random values instead of the repeated edge.
struct Plane : TestPlane<int16_t> {
  Plane(int w, int h, int16_t fill = 0) : TestPlane(w, h, w + 3, fill) {}
};

Plane RandomPlane(int w, int h, unsigned seed, int lo, int hi) {
  Plane p(w, h);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(lo, hi);
  for (auto& v : p.px) v = int16_t(d(rng));
  return p;
}

// The 3 x 3 median with the edge samples standing in beyond the plane.
int16_t BruteMedian(const Plane& p, int x, int y) {
  // Clamping keeps the count at nine everywhere: at a corner the corner sample enters four times,
  // its two direct neighbours twice each and the diagonal one once. Index 4 is therefore the
  // middle.
  std::vector<int16_t> w;
  for (int j = -1; j <= 1; ++j)
    for (int i = -1; i <= 1; ++i)
      w.push_back(p.at(std::clamp(x + i, 0, p.width - 1), std::clamp(y + j, 0, p.height - 1)));
  std::nth_element(w.begin(), w.begin() + 4, w.end());
  return w[4];
}

// The fill of -7777 makes samples that were not written recognisable. A null `edges` is passed on
// as null; method 4 gets a map in these tests.
Plane Restore(const Plane& d, int method, int strength, const std::vector<uint8_t>* edges = nullptr) {
  Plane out(d.width, d.height, int16_t(-7777));
  ChromaRestore::ProcessResizeDifference(d.px.data(), out.px.data(), d.width, d.height, d.stride,
                                         ResizeDiffRestoreMethod(method), strength, edges ? edges->data() : nullptr);
  return out;
}

// One byte for each sample of `d`, padding included, because the map is indexed with the plane's
// own stride.
std::vector<uint8_t> EdgeMap(const Plane& d, unsigned seed) {
  std::vector<uint8_t> e(d.px.size());
  std::mt19937 rng(seed);
  for (auto& v : e) v = uint8_t(rng() & 255);
  return e;
}

TEST(ChromaRestore, StrengthFactor) {
  struct Case {
    int s, k;
  };
  // k is the distance from 128, stretched slightly so that 255 reaches a full 128: 160 lies 32
  // above and stays 32, 192 lies 64 above and becomes 65.
  for (const Case c : {Case{128, 0}, Case{255, 128}, Case{1, -128}, Case{0, -129}, Case{192, 65}, Case{160, 32}})
    EXPECT_EQ(ChromaRestore::StrengthFactor(c.s), c.k) << c.s;
}

// Every method against its formula, for strengths below, at and above 128,
// in place and into another plane.
TEST(ChromaRestore, MethodsFollowTheirFormulas) {
  const Plane d = RandomPlane(23, 9, 4, -2000, 2000);
  const std::vector<uint8_t> e = EdgeMap(d, 5);
  for (const int s : {0, 1, 40, 127, 128, 129, 200, 255}) {
    const int k = ChromaRestore::StrengthFactor(s);
    // Holding the strength at 128 or more keeps this factor from going negative, so method 1
    // yields 0 for the lower strengths.
    const int k1 = ChromaRestore::StrengthFactor(std::max(s, 128));
    for (int method = 1; method <= 4; ++method) {
      const std::string name = "method " + std::to_string(method) + " s " + std::to_string(s);
      const Plane out = Restore(d, method, s, &e);
      for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
          const int v = d.at(x, y);
          const int m = BruteMedian(d, x, y);
          const int edge = e[size_t(y) * d.stride + x];
          int want = 0;
          switch (method) {
            case 1: want = (k1 * v) >> 7; break;
            // Below 128 the median is scaled by s itself, not by k: s = 40 and m = 100 give 4000
            // >> 7 = 31. Above, k moves the result from the median to the difference.
            case 2: want = s == 128 ? m : s < 128 ? (s * m) >> 7 : ((128 - k) * m + k * v + 64) >> 7; break;
            // The weight is half of |v|, at most 256, so small differences shrink and those from
            // 512 up pass whole: v = 100 has weight 50 and becomes 5000 >> 8 = 19 before k
            // applies.
            case 3: want = (k * ((v * (std::min(std::abs(v), 512) * 256 / 512)) >> 8) + 64) >> 7; break;
            case 4: want = (k * ((v * edge) >> 8) + 64) >> 7; break;
          }
          ASSERT_EQ(out.at(x, y), want) << name << " at " << x << "," << y;
        }
      // Method 2 needs the neighbours' original values, so a result stored before they are read
      // would show up here.
      Plane inPlace = d;
      ChromaRestore::ProcessResizeDifference(inPlace.px.data(), inPlace.px.data(), d.width, d.height, d.stride,
                                             ResizeDiffRestoreMethod(method), s, e.data());
      for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) ASSERT_EQ(inPlace.at(x, y), out.at(x, y)) << name << " in place";
    }
  }
}

// The stated answers: 128 gives nothing back (method 2 the median), 255 the
// difference (method 4 scaled by the edge), methods 3 and 4 below 128 the
// difference with its sign turned, method 1 below 128 nothing.
TEST(ChromaRestore, StatedStrengths) {
  const Plane d = RandomPlane(16, 6, 8, -900, 900);
  const std::vector<uint8_t> e = EdgeMap(d, 9);
  const Plane none1 = Restore(d, 1, 128), none3 = Restore(d, 3, 128), none4 = Restore(d, 4, 128, &e);
  const Plane median = Restore(d, 2, 128), all1 = Restore(d, 1, 255), all2 = Restore(d, 2, 255);
  // Strength 1 rather than 0 is used for the turned sign, because its k is exactly -128.
  const Plane all4 = Restore(d, 4, 255, &e), low1 = Restore(d, 1, 60), turned4 = Restore(d, 4, 1, &e);
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) {
      const int v = d.at(x, y);
      const int edge = e[size_t(y) * d.stride + x];
      EXPECT_EQ(none1.at(x, y), 0);
      EXPECT_EQ(none3.at(x, y), 0);
      EXPECT_EQ(none4.at(x, y), 0);
      EXPECT_EQ(median.at(x, y), BruteMedian(d, x, y));
      EXPECT_EQ(all1.at(x, y), v);
      EXPECT_EQ(all2.at(x, y), v);
      // An edge of 255 is 255/256, not one: v = 100 comes back as 99.
      EXPECT_EQ(all4.at(x, y), (v * edge) >> 8);
      EXPECT_EQ(low1.at(x, y), 0);
      EXPECT_EQ(turned4.at(x, y), -((v * edge) >> 8));
    }
  Plane big(4, 1);
  big.at(0, 0) = 600;
  big.at(1, 0) = -512;
  big.at(2, 0) = 512;
  // The weight of -1 is 1 * 256 / 512 = 0 in integers. Without that, the shift by 8 would round a
  // small negative product down to -1.
  big.at(3, 0) = -1;
  const Plane back = Restore(big, 3, 1);
  EXPECT_EQ(back.at(0, 0), -600);
  EXPECT_EQ(back.at(1, 0), 512);
  const Plane full = Restore(big, 3, 255);
  EXPECT_EQ(full.at(1, 0), -512);
  EXPECT_EQ(full.at(2, 0), 512);
  for (const int s : {0, 1, 100, 128, 200, 255}) EXPECT_EQ(Restore(big, 3, s).at(3, 0), 0) << "-1 at " << s;
}

// Method 0 and methods past 4 write nothing.
TEST(ChromaRestore, UnknownMethodsWriteNothing) {
  const Plane d = RandomPlane(9, 4, 3, -500, 500);
  for (const int method : {0, 5, 9, -1}) {
    const Plane out = Restore(d, method, 200);
    // The loop covers the padding as well as the visible samples.
    for (const int16_t v : out.px) ASSERT_EQ(v, -7777) << method;
  }
}

// Strength 0 gives k = -129, the one factor past 128: a full-scale
// difference then scales past the 16-bit range and is saturated, where the
// low 16 bits would have turned its sign.
TEST(ChromaRestore, ResultsPastTheRangeSaturate) {
  Plane d(2, 1);
  d.at(0, 0) = 32767;
  d.at(1, 0) = -32768;
  const std::vector<uint8_t> e(d.px.size(), 255);
  const Plane three = Restore(d, 3, 0);
  EXPECT_EQ(three.at(0, 0), -32768) << "(-129 x 32767 + 64) >> 7 = -33023";
  EXPECT_EQ(three.at(1, 0), 32767);
  const Plane four = Restore(d, 4, 0, &e);
  EXPECT_EQ(four.at(0, 0), -32768);
  EXPECT_EQ(four.at(1, 0), 32767) << "(-129 x -32640 + 64) >> 7 = 32895";
  Plane out(2, 1);
  // Weight 2 gives b = 256, which doubles the samples: 65534 and -65536 both need clamping.
  ChromaRestore::BlendImage(d.px.data(), out.px.data(), 2, 1, d.stride, 2.0f);
  EXPECT_EQ(out.at(0, 0), 32767);
  EXPECT_EQ(out.at(1, 0), -32768);
}

TEST(ChromaRestore, MedianFilterImage) {
  struct Size {
    int w, h;
  };
  // In the sizes of one or two samples a side, windows reach past opposite borders or touch one at
  // every sample.
  for (const Size s : {Size{1, 1}, Size{1, 7}, Size{7, 1}, Size{2, 2}, Size{13, 6}}) {
    const Plane src = RandomPlane(s.w, s.h, unsigned(s.w * 31 + s.h), -32768, 32767);
    Plane out(s.w, s.h, 0);
    ChromaRestore::MedianFilterImage(src.px.data(), out.px.data(), s.w, s.h, src.stride);
    Plane inPlace = src;
    ChromaRestore::MedianFilterImage(inPlace.px.data(), inPlace.px.data(), s.w, s.h, src.stride);
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) {
        ASSERT_EQ(out.at(x, y), BruteMedian(src, x, y)) << s.w << "x" << s.h << " at " << x << "," << y;
        ASSERT_EQ(inPlace.at(x, y), out.at(x, y)) << "in place";
      }
    if (s.w == 1 && s.h == 1) {
      EXPECT_EQ(out.at(0, 0), src.at(0, 0));
    }
  }
}

TEST(ChromaRestore, BlendsAndPadding) {
  struct Case {
    int16_t first, second;
    float weight;
    // `both` is expected from the two-plane call and `one` from the call without a second plane,
    // which does not round: -3 at weight 0.5 gives -192 >> 7 = -2.
    int16_t both, one;
  };
  // b = k(128 weight); ((128 - b) f + b s + 64) >> 7 and (b f) >> 7.
  const Case cases[] = {{1000, 2000, 0.5f, 1500, 500},
                        {100, -300, 0.25f, 0, 25},
                        {-3, 7, 0.5f, 2, -2},
                        {-3, 7, 0.0f, -3, 0},
                        {-3, 7, 1.0f, 7, -3},
                        {99, 1, 0.50390625f, 50, 49}};  // 64.5 rounds to the even 64
  Plane first(int(std::size(cases)), 1), second(first.width, 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    first.at(int(i), 0) = cases[i].first;
    second.at(int(i), 0) = cases[i].second;
  }
  // The weight belongs to a whole call, so each case is blended alone as a 1 x 1 image. In the
  // last case b = 65 would give 49 and 50 instead of 50 and 49.
  for (size_t i = 0; i < std::size(cases); ++i) {
    Plane both(1, 1), one(1, 1);
    ChromaRestore::BlendImage(&first.at(int(i), 0), &second.at(int(i), 0), both.px.data(), 1, 1, 1,
                              cases[i].weight);
    ChromaRestore::BlendImage(&first.at(int(i), 0), one.px.data(), 1, 1, 1, cases[i].weight);
    EXPECT_EQ(both.at(0, 0), cases[i].both) << "case " << i;
    EXPECT_EQ(one.at(0, 0), cases[i].one) << "case " << i;
  }

  // A 2 x 2 interior inside a border of 2, rows of 7 samples.
  std::vector<int16_t> buffer(7 * 6, 0);
  auto at = [&](int x, int y) -> int16_t& { return buffer[size_t(y) * 7 + x]; };
  at(2, 2) = 1;
  at(3, 2) = 2;
  at(2, 3) = 3;
  at(3, 3) = 4;
  // The pointer is the start of the bordered buffer, not of the interior. Border and interior span
  // 2 + 2 + 2 = 6 columns, so the seventh must keep its 0.
  ChromaRestore::DualPadImage(buffer.data(), 2, 2, 7, 2);
  const int16_t want[6][7] = {{1, 1, 1, 2, 2, 2, 0}, {1, 1, 1, 2, 2, 2, 0}, {1, 1, 1, 2, 2, 2, 0},
                              {3, 3, 3, 4, 4, 4, 0}, {3, 3, 3, 4, 4, 4, 0}, {3, 3, 3, 4, 4, 4, 0}};
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(at(x, y), want[y][x]) << x << "," << y;
}

}  // namespace
