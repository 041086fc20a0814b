// The resizer: same-size copies, exact halving, the bilinear and
// super-resize tables and passes, nearest neighbour, mask down-scaling,
// the row slices, the edge cases that would read outside the source, and
// agreement with OpenCV's resize on photos.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Bounded.h"
#include "FakeHost.h"
#include "MatDifference.h"
#include "ResizeFixture.h"
#include "engutil/host/SimdFlags.h"
#include "engutil/resize/SizeConvert.h"

namespace {

using namespace engutil;
using namespace resizefix;

// The workers of every resize are the resizer's own threads: a hang fails
// the test in place of blocking the run.
void Bounded(const std::function<void()>& body) {
  // The label is the running test's own name, which gtest gives only while a test runs, so this
  // helper has to be called from inside a test body. An ASSERT that fails in the body leaves only
  // that lambda.
  bounded::Within(testing::UnitTest::GetInstance()->current_test_info()->name(), body);
}

// The byte that destinations are filled with before a call. A byte that must not be written, such
// as row padding or a refused destination, has to hold it afterwards.
constexpr uint8_t kUntouched = 0xA5;

// Source and destination have different row padding, 3 and 5 bytes, so a copy of the whole block
// in one piece would shift the rows and fail. The copy has to go row by row with each plane's own
// step.
TEST(SizeConvertCopy, EqualSizesCopyTheRowsForEveryAlgorithm) {
  Bounded([] {
    SizeConvert sc;
    for (int algorithm = 0; algorithm <= 4; ++algorithm) {
      for (int32_t channels : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "algorithm " << algorithm << ", " << channels << " channels");
        const Plane8 src = RandomPlane<uint8_t>(13, 7, channels, 3, 1);
        Plane8 dst(13, 7, channels, 5, kUntouched);
        SetSizes(sc, src, dst);
        sc.Resize(src.data.data(), dst.data.data(), Ambrel_Resize_Algorithm(algorithm), channels);
        for (int32_t y = 0; y < 7; ++y) {
          for (int32_t x = 0; x < 13; ++x)
            for (int32_t q = 0; q < channels; ++q) ASSERT_EQ(dst.at(x, y, q), src.at(x, y, q)) << x << ", " << y;
          // With three channels a row holds 13 * 3 = 39 samples, so the bytes from 39 up to the
          // step are padding and must keep the fill. The last row is left out of this check.
          if (y < 6) {
            for (int32_t p = 13 * channels; p < dst.step; ++p) ASSERT_EQ(dst.data[size_t(y * dst.step + p)], kUntouched);
          }
        }
        // 16-bit planes copy too, whatever the algorithm.
        const Plane16 src16 = RandomPlane<int16_t>(13, 7, channels, 2, 2, -32768, 32767);
        // The 16-bit source spans the full signed range, so a copy that narrowed or clamped its
        // samples would show up in the comparison.
        Plane16 dst16(13, 7, channels, 4, 0x1234);
        SetSizes(sc, src16, dst16);
        sc.Resize(src16.data.data(), dst16.data.data(), Ambrel_Resize_Algorithm(algorithm), channels);
        for (int32_t y = 0; y < 7; ++y)
          for (int32_t x = 0; x < 13; ++x)
            for (int32_t q = 0; q < channels; ++q)
              ASSERT_EQ(dst16.at(x, y, q), src16.at(x, y, q)) << x << ", " << y;
      }
    }
  });
}

// Averages each pair with halves rounded up, then averages the two results the same way. For 0, 0,
// 0, 1 the pairs give 0 and 1 and the result is 1, while the rounded mean of the four is (1 + 2)
// >> 2 = 0.
int Halve(int a, int b, int c, int d) { return (((a + b + 1) / 2) + ((c + d + 1) / 2) + 1) / 2; }

// One channel takes the halving formula; three take the two passes with
// weights (8192, 8192) both ways, the rounded mean of the four, which the
// halving formula's two roundings miss for some quadruples.
TEST(SizeConvertBilinear, ExactHalvingIsTheFastPathForOneChannelOnly) {
  Bounded([] {
    SizeConvert sc;
    for (int32_t channels : {1, 3}) {
      SCOPED_TRACE(testing::Message() << channels << " channels");
      const Plane8 src = RandomPlane<uint8_t>(1000, 800, channels, 8, uint32_t(3 + channels));
      Plane8 dst(500, 400, channels, 4, kUntouched);
      SetSizes(sc, src, dst);
      sc.Resize(src.data.data(), dst.data.data(), RESIZE_BILINEAR, channels);
      // Counts the samples on which the two formulas disagree. Only those can show which path the
      // resizer took.
      int formulasDiffer = 0;
      for (int32_t y = 0; y < 400; ++y) {
        for (int32_t x = 0; x < 500; ++x) {
          for (int32_t q = 0; q < channels; ++q) {
            const int a = src.at(2 * x, 2 * y, q), b = src.at(2 * x + 1, 2 * y, q);
            const int c = src.at(2 * x, 2 * y + 1, q), d = src.at(2 * x + 1, 2 * y + 1, q);
            const int mean = (a + b + c + d + 2) >> 2;
            ASSERT_EQ(dst.at(x, y, q), channels == 1 ? Halve(a, b, c, d) : mean) << x << ", " << y << ", " << q;
            formulasDiffer += Halve(a, b, c, d) != mean;
          }
        }
      }
      // Without a single disagreement the comparisons above would pass on either path, so the test
      // insists that the random source contained some.
      EXPECT_GT(formulasDiffer, 0);
    }
  });
}

// On a constant plane the result equals the input only if the weights of each sample add up to the
// full scale in both passes. Values 254 and 255 would show a sum that falls short or overflows,
// and 0 and 1 a rounding bias.
TEST(SizeConvertBilinear, AConstantPlaneStaysConstant) {
  struct Case {
    int32_t sw, sh, dw, dh, channels;
  };
  // The cases mix enlargement of both sides, reduction of both, and one side each way (3x7 to
  // 11x2). Only 640x480 and 5x5 shrink on both sides and so reach the super resize as well.
  const Case cases[] = {
      {37, 23, 100, 61, 3}, {640, 480, 123, 77, 4}, {5, 5, 2, 3, 1}, {3, 7, 11, 2, 2}, {2, 2, 9, 9, 1},
  };
  Bounded([&] {
    SizeConvert sc;
    for (const Case& c : cases) {
      for (int value : {0, 1, 128, 254, 255}) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " x "
                                        << c.channels << ", value " << value);
        const Plane8 src(c.sw, c.sh, c.channels, 1, uint8_t(value));
        Plane8 dst(c.dw, c.dh, c.channels, 0, kUntouched);
        SetSizes(sc, src, dst);
        EXPECT_TRUE(sc.Bilinear(src.data.data(), dst.data.data(), c.channels));
        // The destination has no row padding, so counting the value over the whole buffer checks
        // every sample at once.
        EXPECT_EQ(std::count(dst.data.begin(), dst.data.end(), uint8_t(value)), int64_t(dst.data.size()));
        // The super resize answers false unless both sides shrink, so the other cases are kept
        // from it.
        if (c.dw < c.sw && c.dh < c.sh) {
          Plane8 area(c.dw, c.dh, c.channels, 0, kUntouched);
          EXPECT_TRUE(sc.SuperResize(src.data.data(), area.data.data(), c.channels));
          EXPECT_EQ(std::count(area.data.begin(), area.data.end(), uint8_t(value)), int64_t(area.data.size()));
        }
      }
    }
  });
}

// A side of one sample has no neighbour to interpolate with: the result is
// that of a source whose side is that sample twice, and nothing outside the
// source is read (the address sanitizer watches the exactly sized buffer).
TEST(SizeConvertBilinear, OneSampleSidesReadOnlyThatSample) {
  struct Case {
    int32_t sw, sh, dw, dh, channels;
  };
  // The cases put the single sample on the width, on the height and on both, with the other side
  // growing in some and shrinking in others.
  const Case cases[] = {
      {1, 6, 4, 9, 1}, {1, 6, 4, 3, 3}, {5, 1, 3, 2, 1}, {5, 1, 9, 4, 4}, {1, 1, 3, 3, 1}, {1, 1, 2, 5, 3},
  };
  Bounded([&] {
    SizeConvert sc;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " x "
                                      << c.channels);
      const Plane8 src = RandomPlane<uint8_t>(c.sw, c.sh, c.channels, 0, 5);
      // The same source with each one-sample side doubled.
      const int32_t tw = std::max(c.sw, 2), th = std::max(c.sh, 2);
      // Both samples of a doubled side are equal, so interpolating between them gives that sample
      // whatever the weights. The plane is therefore a valid reference, although its scale along
      // that side differs. The clamped indices do the doubling: at width 1, columns 0 and 1 both
      // read column 0.
      Plane8 twice(tw, th, c.channels, 0, 0);
      for (int32_t y = 0; y < th; ++y)
        for (int32_t x = 0; x < tw; ++x)
          for (int32_t q = 0; q < c.channels; ++q)
            twice.at(x, y, q) = src.at(std::min(x, c.sw - 1), std::min(y, c.sh - 1), q);
      Plane8 dst(c.dw, c.dh, c.channels, 0, kUntouched), expected(c.dw, c.dh, c.channels, 0, kUntouched);
      // One resizer serves both planes, so the sizes have to be set again before each call. The
      // reference runs first, and nothing of its sizes may carry over to the one-sample source.
      SetSizes(sc, twice, expected);
      ASSERT_TRUE(sc.Bilinear(twice.data.data(), expected.data.data(), c.channels));
      SetSizes(sc, src, dst);
      ASSERT_TRUE(sc.Bilinear(src.data.data(), dst.data.data(), c.channels));
      EXPECT_EQ(Diff(dst, expected), "");
    }
  });
}

// An empty side on either plane: nothing is read or written.
TEST(SizeConvertBilinear, EmptySizesAreRefused) {
  Bounded([] {
    SizeConvert sc;
    const Plane8 src = RandomPlane<uint8_t>(4, 4, 1, 0, 6);
    const Plane16 src16 = RandomPlane<int16_t>(4, 4, 1, 0, 6);
    Plane8 dst(2, 2, 1, 0, kUntouched);
    Plane16 dst16(2, 2, 1, 0, 77);
    // Each round zeroes one of source width, source height, destination width and destination
    // height. The steps stay at 4 and 2, so the empty side is the only thing that can cause the
    // refusal.
    for (int side = 0; side < 4; ++side) {
      int32_t sizes[4] = {4, 4, 2, 2};
      sizes[side] = 0;
      sc.Initialize(sizes[0], sizes[1], 4, sizes[2], sizes[3], 2);
      EXPECT_FALSE(sc.Bilinear(src.data.data(), dst.data.data(), 1)) << side;
      // The table setup has to refuse by itself too, since it can be called without the resize
      // around it.
      EXPECT_FALSE(sc.BilinearInitialize(1)) << side;
      EXPECT_FALSE(sc.NearestNeighborResize(src.data.data(), dst.data.data(), 1)) << side;
      EXPECT_FALSE(sc.NearestNeighborResizeMultiThread(src16.data.data(), dst16.data.data(), 1)) << side;
      // No result is looked at for these calls. That they wrote nothing is seen from the two
      // counts after the loop, which cover all four rounds.
      for (Ambrel_Resize_Algorithm algorithm : {RESIZE_BILINEAR, RESIZE_SUPER_SAMPLING, RESIZE_NEAREST}) {
        sc.Resize(src.data.data(), dst.data.data(), algorithm, 1);
        sc.Resize(src16.data.data(), dst16.data.data(), algorithm, 1);
      }
    }
    EXPECT_EQ(std::count(dst.data.begin(), dst.data.end(), kUntouched), 4);
    EXPECT_EQ(std::count(dst16.data.begin(), dst16.data.end(), 77), 4);
  });
}

// ---- super resize ----

TEST(SizeConvertSuper, OnlyReductionsOfBothSidesRun) {
  struct Case {
    int32_t dw, dh;
  };
  // The source is 10x10, so 10x5 and 5x10 keep one side equal and the others enlarge at least one.
  // An equal side already counts as no reduction. 10x10 itself is absent because equal sizes are
  // copied.
  const Case cases[] = {{10, 5}, {12, 5}, {5, 10}, {5, 12}, {12, 12}};
  Bounded([&] {
    SizeConvert sc;
    const Plane8 src = RandomPlane<uint8_t>(10, 10, 3, 0, 7);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.dw << "x" << c.dh);
      Plane8 dst(c.dw, c.dh, 3, 0, kUntouched);
      SetSizes(sc, src, dst);
      EXPECT_FALSE(sc.SuperResize(src.data.data(), dst.data.data(), 3));
      // The dispatcher must not fall back to another algorithm when the super resize refuses: the
      // destination keeps its fill.
      sc.Resize(src.data.data(), dst.data.data(), RESIZE_SUPER_SAMPLING, 3);
      EXPECT_EQ(std::count(dst.data.begin(), dst.data.end(), kUntouched), int64_t(dst.data.size()));
    }
  });
}

// One destination sample's share of the source along one axis: the first source sample it touches,
// the number of samples between the first and the last, and the weights of those two ends. The
// last sample is at start + count + 1, and the samples in between share one weight for the whole
// axis.
struct SuperEntry {
  int16_t start, count;
  uint16_t first, last;
};

// The weights are fractions of 65535. For 3 -> 2 each destination covers 1.5 samples: the first
// takes all of sample 0, 1 / 1.5 of 65535 = 43690, and half of sample 1, 21845. For 8 -> 4 an end
// is half, 32767.5, rounded to 32768; the other end gets 32767, as a second 32768 would make the
// sum 65536.
TEST(SizeConvertSuper, TablesOfWholeAndHalfRatios) {
  struct Case {
    int32_t src, dst;
    uint16_t middle;
    std::vector<SuperEntry> entries;
  };
  const Case cases[] = {
      {8, 4, 32768, {{0, 0, 32768, 32767}, {2, 0, 32768, 32767}, {4, 0, 32768, 32767}, {6, 0, 32768, 32767}}},
      {9, 3, 21845, {{0, 1, 21845, 21845}, {3, 1, 21845, 21845}, {6, 1, 21845, 21845}}},
      {3, 2, 43690, {{0, 0, 43690, 21845}, {1, 0, 21845, 43690}}},
  };
  SizeConvert sc;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.src << " -> " << c.dst);
    // Weights lie in pairs, first and last for each destination, so entry i is at 2 * i and 2 * i
    // + 1. The middle weight is a single number and is checked even where no sample lies between
    // the ends.
    const auto check = [&c](const int16_t* start, const int16_t* count, const uint16_t* weight, uint16_t middle) {
      EXPECT_EQ(middle, c.middle);
      for (int32_t i = 0; i < c.dst; ++i) {
        const SuperEntry& e = c.entries[size_t(i)];
        EXPECT_EQ(start[i], e.start) << i;
        EXPECT_EQ(count[i], e.count) << i;
        EXPECT_EQ(weight[2 * i], e.first) << i;
        EXPECT_EQ(weight[2 * i + 1], e.last) << i;
      }
    };
    // Columns take the case one way, rows the other way round, so each
    // axis is checked on its own.
    sc.Initialize(c.src, c.src + 3, c.src, c.dst, c.dst + 1, c.dst);
    // Only the tables are built here and no pixel is touched, so no image buffers are needed. The
    // other axis gets the case's source plus 3 and destination plus 1, for example 11 -> 5 beside
    // 8 -> 4, which is still a reduction and so is accepted.
    ASSERT_TRUE(sc.SuperResizeInitialize(1));
    check(sc.m_pSuperColStart.get(), sc.m_pSuperColCount.get(), sc.m_pSuperColWeight.get(), sc.m_nSuperColWeight);
    // The tables belong to the sizes they were built for, so they are released before the sizes
    // change.
    sc.SuperResizeUninitialize();
    sc.Initialize(c.src + 3, c.src, c.src + 3, c.dst + 1, c.dst, c.dst + 1);
    ASSERT_TRUE(sc.SuperResizeInitialize(1));
    check(sc.m_pSuperRowStart.get(), sc.m_pSuperRowCount.get(), sc.m_pSuperRowWeight.get(), sc.m_nSuperRowWeight);
    sc.SuperResizeUninitialize();
    // Releasing leaves null pointers rather than stale ones, for the row tables and the work
    // buffer alike.
    EXPECT_EQ(sc.m_pSuperRowStart, nullptr);
    EXPECT_EQ(sc.m_pSuperBuffer, nullptr);
  }
}

// A sum other than 65535 would darken or brighten flat areas, so it has to be exact for ratios
// that do not divide evenly. The generator's seed is fixed, so a failing pair comes up again on
// the next run.
TEST(SizeConvertSuper, EveryDestinationsWeightsAddUpTo65535) {
  std::mt19937 rng(8);
  SizeConvert sc;
  for (int pair = 0; pair < 200; ++pair) {
    // The source is at least 2 so that a smaller destination of at least 1 exists. Drawing the
    // destination from 1 to source - 1 makes each pair a reduction of both sides.
    const int32_t sw = std::uniform_int_distribution<int32_t>(2, 5000)(rng);
    const int32_t sh = std::uniform_int_distribution<int32_t>(2, 300)(rng);
    const int32_t dw = std::uniform_int_distribution<int32_t>(1, sw - 1)(rng);
    const int32_t dh = std::uniform_int_distribution<int32_t>(1, sh - 1)(rng);
    SCOPED_TRACE(testing::Message() << sw << "x" << sh << " -> " << dw << "x" << dh);
    sc.Initialize(sw, sh, sw, dw, dh, dw);
    ASSERT_TRUE(sc.SuperResizeInitialize(1));
    const auto check = [](int32_t src, int32_t dst, const int16_t* start, const int16_t* count,
                          const uint16_t* weight, uint16_t middle) {
      // The product is taken in 64 bits, so a wrong, very large count fails the comparison instead
      // of overflowing. The last check keeps the final sample inside the source: for 9 -> 3 the
      // last entry starts at 6 with one sample between, and 6 + 1 + 1 = 8 is the last index.
      for (int32_t i = 0; i < dst; ++i) {
        ASSERT_EQ(weight[2 * i] + weight[2 * i + 1] + int64_t{middle} * count[i], 65535) << i;
        ASSERT_GE(start[i], 0) << i;
        ASSERT_GE(count[i], 0) << i;
        ASSERT_LE(start[i] + count[i] + 1, src - 1) << i;
      }
    };
    check(sw, dw, sc.m_pSuperColStart.get(), sc.m_pSuperColCount.get(), sc.m_pSuperColWeight.get(),
          sc.m_nSuperColWeight);
    check(sh, dh, sc.m_pSuperRowStart.get(), sc.m_pSuperRowCount.get(), sc.m_pSuperRowWeight.get(),
          sc.m_nSuperRowWeight);
    sc.SuperResizeUninitialize();
  }
}

// The start and count tables are 16-bit: a longer source side is refused,
// not wrapped.
TEST(SizeConvertSuper, SourceSidesAbove32767AreRefused) {
  Bounded([] {
    SizeConvert sc;
    struct Case {
      int32_t sw, sh, dw, dh;
      bool runs;
    };
    // 32767 is the largest value a signed 16-bit entry holds. At 40000 -> 20000 the last
    // destination would start at sample 39998, which would wrap to -25538. Each side is put over
    // the limit on its own, and the third case sits exactly on it and runs.
    const Case cases[] = {{40000, 2, 20000, 1, false}, {3, 40000, 1, 20000, false}, {32767, 2, 16000, 1, true}};
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh);
      const Plane8 src = RandomPlane<uint8_t>(c.sw, c.sh, 1, 0, 9);
      Plane8 dst(c.dw, c.dh, 1, 0, kUntouched);
      SetSizes(sc, src, dst);
      sc.Resize(src.data.data(), dst.data.data(), RESIZE_SUPER_SAMPLING, 1);
      // A refused call leaves all of the fill, and one that ran must have changed at least one
      // byte. This is checked before the direct call below, which writes to the same buffer.
      EXPECT_EQ(std::count(dst.data.begin(), dst.data.end(), kUntouched) == int64_t(dst.data.size()), !c.runs);
      EXPECT_EQ(sc.SuperResize(src.data.data(), dst.data.data(), 1), c.runs);
    }
  });
}

// ---- nearest neighbour ----

// Source values name their column and row. Positions halfway between two
// samples take the lower one, except where the 16-bit form's single
// precision sum rounds up: 4 -> 2 puts its second sample at 2.5, and
// 1 + 1.99999988 rounds to 3 in single precision.
TEST(SizeConvertNearest, BothFormsPickTheNearestSamples) {
  struct Case {
    int32_t src, dst;
    std::vector<int32_t> picks, picks16;
  };
  // Sample x of the destination sits at (x + 0.5) * src / dst - 0.5. For 5 -> 2 that is 0.75 and
  // 3.25, so samples 1 and 3. For 2 -> 4 the first position is -0.25, which stays at sample 0.
  const Case cases[] = {
      {4, 2, {0, 2}, {0, 3}},
      {2, 4, {0, 0, 1, 1}, {0, 0, 1, 1}},
      {3, 2, {0, 2}, {0, 2}},
      {5, 2, {1, 3}, {1, 3}},
      {3, 5, {0, 0, 1, 2, 2}, {0, 0, 1, 2, 2}},
  };
  Bounded([&] {
    SizeConvert sc;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.src << " -> " << c.dst);
      // Columns by the case, rows by the same case turned, so that both
      // mappings show.
      Plane8 src(c.src, c.src, 1, 2, 0);
      Plane16 src16(c.src, c.src, 1, 1, 0);
      for (int32_t y = 0; y < c.src; ++y)
        for (int32_t x = 0; x < c.src; ++x) {
          // No side here is longer than 5, so 16 * y + x gives each sample its own value and stays
          // within a byte, at most 68.
          src.at(x, y) = uint8_t(16 * y + x);
          // Negative values show that the 16-bit form keeps the sign. The factor 1000 keeps row
          // and column apart in the value.
          src16.at(x, y) = int16_t(-1000 * y - x);
        }
      Plane8 dst(c.dst, c.dst, 1, 3, kUntouched);
      Plane16 dst16(c.dst, c.dst, 1, 2, 0x5555);
      SetSizes(sc, src, dst);
      sc.Resize(src.data.data(), dst.data.data(), RESIZE_NEAREST, 1);
      // The 16-bit planes have other paddings than the 8-bit ones, so the sizes and steps must be
      // set again between the two calls.
      SetSizes(sc, src16, dst16);
      sc.Resize(src16.data.data(), dst16.data.data(), RESIZE_NEAREST, 1);
      for (int32_t y = 0; y < c.dst; ++y)
        for (int32_t x = 0; x < c.dst; ++x) {
          // For 4 -> 2 at (1, 1) the 8-bit form picks row 2 and column 2, value 34, and the 16-bit
          // form picks row 3 and column 3, value -3003.
          EXPECT_EQ(dst.at(x, y), 16 * c.picks[size_t(y)] + c.picks[size_t(x)]) << x << ", " << y;
          EXPECT_EQ(dst16.at(x, y), -1000 * c.picks16[size_t(y)] - c.picks16[size_t(x)]) << x << ", " << y;
        }
    }
  });
}

// Nearest neighbour handles a single channel only. The direct calls report the refusal with false,
// and the counts show that the calls through the dispatcher wrote nothing either.
TEST(SizeConvertNearest, MoreThanOneChannelWritesNothing) {
  Bounded([] {
    SizeConvert sc;
    const Plane8 src = RandomPlane<uint8_t>(6, 6, 2, 0, 10);
    Plane8 dst(3, 3, 2, 0, kUntouched);
    SetSizes(sc, src, dst);
    sc.Resize(src.data.data(), dst.data.data(), RESIZE_NEAREST, 2);
    EXPECT_FALSE(sc.NearestNeighborResize(src.data.data(), dst.data.data(), 2));
    EXPECT_EQ(std::count(dst.data.begin(), dst.data.end(), kUntouched), int64_t(dst.data.size()));
    const Plane16 src16 = RandomPlane<int16_t>(6, 6, 3, 0, 11);
    Plane16 dst16(3, 3, 3, 0, 77);
    SetSizes(sc, src16, dst16);
    sc.Resize(src16.data.data(), dst16.data.data(), RESIZE_NEAREST, 3);
    EXPECT_FALSE(sc.NearestNeighborResizeMultiThread(src16.data.data(), dst16.data.data(), 3));
    // 16-bit planes offer no other algorithm.
    sc.Resize(src16.data.data(), dst16.data.data(), RESIZE_BILINEAR, 1);
    // One count covers the three-channel calls and the bilinear one, as none of them may write.
    EXPECT_EQ(std::count(dst16.data.begin(), dst16.data.end(), 77), int64_t(dst16.data.size()));
  });
}

// ---- mask down-scaling ----

std::string MaskName(int32_t x, int32_t y) { return std::to_string(x) + ", " + std::to_string(y); }

// Each destination pixel ORs a 2x2 block, so four of them take eight of the nine columns, and
// likewise eight of the nine rows. One set pixel is walked over the whole source to show which
// positions count.
TEST(SizeConvertMask, NineToFourKeepsEveryPixelButTheMiddleColumnAndRow) {
  Bounded([] {
    SizeConvert sc;
    sc.Initialize(9, 9, 9, 4, 4, 5);
    for (int32_t y = 0; y < 9; ++y) {
      for (int32_t x = 0; x < 9; ++x) {
        Plane8 src(9, 9, 1, 0, 0);
        src.at(x, y) = 0x40;
        Plane8 dst(4, 4, 1, 1, kUntouched);
        sc.DownScaleMaskExtended(src.data.data(), dst.data.data());
        int set = 0;
        for (int32_t v = 0; v < 4; ++v)
          for (int32_t u = 0; u < 4; ++u) set += dst.at(u, v) == 0x40;
        // The count must be exactly one: zero means that the mask lost a pixel it should keep, and
        // two means that neighbouring blocks overlap.
        EXPECT_EQ(set, (x != 4 && y != 4) ? 1 : 0) << MaskName(x, y);
        EXPECT_EQ(dst.at(4, 0), kUntouched);  // the row padding
      }
    }
  });
}

TEST(SizeConvertMask, HalvingOrsEachBlockAndEqualSizesCopy) {
  Bounded([] {
    SizeConvert sc;
    // Few set bits, so that the OR of a block shows which bits it saw.
    Plane8 src = RandomPlane<uint8_t>(10, 6, 1, 2, 12);
    // Keeps a value only above 200 and turns it into one bit chosen by its remainder: 201 % 8 = 1
    // gives 2. The other pixels become 0.
    for (uint8_t& v : src.data) v = v > 200 ? uint8_t(1u << (v % 8)) : uint8_t(0);
    Plane8 dst(5, 3, 1, 3, kUntouched);
    SetSizes(sc, src, dst);
    sc.DownScaleMaskExtended(src.data.data(), dst.data.data());
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 5; ++x)
        EXPECT_EQ(dst.at(x, y), src.at(2 * x, 2 * y) | src.at(2 * x + 1, 2 * y) | src.at(2 * x, 2 * y + 1) |
                                    src.at(2 * x + 1, 2 * y + 1))
            << MaskName(x, y);
    Plane8 same(10, 6, 1, 1, kUntouched);
    SetSizes(sc, src, same);
    sc.DownScaleMaskExtended(src.data.data(), same.data.data());
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(same.at(x, y), src.at(x, y)) << MaskName(x, y);
    // No destination rows or columns: nothing to write.
    sc.Initialize(10, 6, 12, 0, 3, 5);
    // The destination still holds the halved mask from above, so only its row padding carries the
    // fill. The first padding byte is the one looked at.
    sc.DownScaleMaskExtended(src.data.data(), dst.data.data());
    EXPECT_EQ(dst.at(5, 0), kUntouched);
  });
}

// Toward a larger side the first pixel's pair would start one before the
// source: the pairs stay inside it (the buffers are sized exactly).
TEST(SizeConvertMask, LargerDestinationsSampleInsideTheSource) {
  Bounded([] {
    SizeConvert sc;
    sc.Initialize(2, 2, 2, 3, 3, 3);
    Plane8 src(2, 2, 1, 0, 0);
    // The two pixels use different bits, so each result tells which of them it covered. The
    // centre, pair (0, 1) both ways, covers both and gives 1 | 2 = 3.
    src.at(0, 0) = 1;
    src.at(1, 1) = 2;
    Plane8 dst(3, 3, 1, 0, kUntouched);
    sc.DownScaleMaskExtended(src.data.data(), dst.data.data());
    // Pairs (0, 0), (0, 1), (1, 1) both ways.
    const uint8_t expected[3][3] = {{1, 1, 0}, {1, 3, 2}, {0, 2, 2}};
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(dst.at(x, y), expected[y][x]) << MaskName(x, y);
    // A one-row source under a three-row, narrower destination.
    sc.Initialize(6, 1, 6, 3, 3, 3);
    Plane8 row(6, 1, 1, 0, 0);
    // The set pixel is the last of the row, so it belongs to the third pair of columns. All three
    // destination rows have only source row 0 to read, so each must show it in column 2.
    row.at(5, 0) = 4;
    Plane8 out(3, 3, 1, 0, kUntouched);
    sc.DownScaleMaskExtended(row.data.data(), out.data.data());
    for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(out.at(2, y), 4) << y;
  });
}

// ---- row slices ----

TEST(SizeConvertSlices, EightWorkersOverFiveRows) {
  // With fewer rows than workers the even rule gives the first seven nothing and the last one all
  // five rows.
  for (int32_t i = 0; i < 8; ++i) {
    const RowSlice even = EvenRowSlice(i, 8, 5);
    if (i < 7) {
      EXPECT_EQ(even.end - even.first, 0) << i;
    } else {
      EXPECT_EQ(even.first, 0);
      EXPECT_EQ(even.end, 5);
    }
  }
  // A row that no worker took would keep -1 and fail the comparison.
  std::vector<int32_t> owner(5, -1);
  for (int32_t i = 0; i < 8; ++i) {
    const RowSlice ceiling = CeilingRowSlice(i, 8, 5);
    for (int32_t r = ceiling.first; r < ceiling.end; ++r) owner[size_t(r)] = i;
  }
  // The owners fit slices that begin at i * 5 / 8 rounded up: worker 1 has row 1, worker 2 would
  // run from 2 to 2 and gets nothing, worker 3 has row 2. The empty slices fall between the busy
  // ones here, not all at the front.
  EXPECT_EQ(owner, (std::vector<int32_t>{0, 1, 3, 4, 6}));
}

// Both rules hand out every row once, in worker order; even slices come in
// pairs except for the last worker's.
TEST(SizeConvertSlices, EverySliceRuleCoversTheRowsOnce) {
  for (int32_t threads = 1; threads <= 16; ++threads) {
    for (int32_t height = 0; height <= 300; ++height) {
      SCOPED_TRACE(testing::Message() << threads << " workers, " << height << " rows");
      // Each slice must begin where the previous one ended, and the last must end at the height.
      // Together these rule out both gaps and rows handed out twice. Height 0 is included, where
      // every slice is empty.
      int32_t evenNext = 0, ceilingNext = 0;
      for (int32_t i = 0; i < threads; ++i) {
        const RowSlice even = EvenRowSlice(i, threads, height);
        const RowSlice ceiling = CeilingRowSlice(i, threads, height);
        ASSERT_EQ(even.first, evenNext);
        ASSERT_GE(even.end, even.first);
        if (i + 1 < threads) {
          ASSERT_EQ((even.end - even.first) % 2, 0);
        }
        ASSERT_EQ(ceiling.first, ceilingNext);
        ASSERT_GE(ceiling.end, ceiling.first);
        evenNext = even.end;
        ceilingNext = ceiling.end;
      }
      ASSERT_EQ(evenNext, height);
      ASSERT_EQ(ceilingNext, height);
    }
  }
}

// ---- the workers ----

TEST(SizeConvertWorkers, OnePerHardwareThreadAndOneBelowTwo) {
  for (int32_t count : {8, 3, 1, 0}) {
    // The faked thread count has to be in place before the resizer is constructed, because the
    // worker count is already fixed when the constructor returns.
    fakehost::FakeHost host({{"machdep.cpu.thread_count", count}});
    SizeConvert sc;
    EXPECT_EQ(sc.m_nThreadCount, count < 2 ? 1 : count) << count;
    for (int32_t i = 0; i < sc.m_nThreadCount; ++i) {
      // Each record points back at the resizer it belongs to, so the resizer has to stay at its
      // address while its workers use the records.
      EXPECT_EQ(sc.m_pThreadParam[i].pOwner, &sc);
      EXPECT_EQ(sc.m_pThreadParam[i].nIndex, i);
    }
    // A second call keeps the workers it has.
    SizeConvertThreadParam* records = sc.m_pThreadParam.get();
    sc.InitialThread();
    EXPECT_EQ(sc.m_pThreadParam.get(), records);
  }
}

// ---- vector forms ----

// The vector passes against the plain loops, with odd row lengths (the
// plain loops finish the rows), enlargements (negative bilinear weights) and
// heavy reductions (many fully covered rows).
TEST(SizeConvertVector, VectorPassesEqualThePlainLoops) {
  struct Case {
    int32_t sw, sh, dw, dh, channels;
  };
  const Case cases[] = {
      {301, 203, 117, 57, 3}, {41, 9, 130, 97, 4}, {1000, 700, 33, 19, 1}, {17, 260, 5, 3, 2}, {64, 64, 200, 3, 4},
  };
  // The flag is global to the process, so its value is kept here and put back after the runs for
  // the tests that follow.
  const bool saved = g_is_support_SSE2;
  Bounded([&] {
    SizeConvert sc;
    uint32_t seed = 60;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " x "
                                      << c.channels);
      const Plane8 src = RandomPlane<uint8_t>(c.sw, c.sh, c.channels, 5, seed++);
      for (Ambrel_Resize_Algorithm algorithm : {RESIZE_BILINEAR, RESIZE_SUPER_SAMPLING}) {
        // The super resize refuses these cases and would leave both destinations with the same
        // fill, so comparing them would prove nothing.
        if (algorithm == RESIZE_SUPER_SAMPLING && (c.dw >= c.sw || c.dh >= c.sh)) continue;
        Plane8 vector(c.dw, c.dh, c.channels, 1, kUntouched), plain(c.dw, c.dh, c.channels, 1, kUntouched);
        // Both destinations have the same shape and padding, so setting the sizes once serves both
        // calls.
        SetSizes(sc, src, vector);
        // The flag is switched right before each call, so the two runs differ in nothing but the
        // choice between vector passes and plain loops.
        g_is_support_SSE2 = true;
        sc.Resize(src.data.data(), vector.data.data(), algorithm, c.channels);
        g_is_support_SSE2 = false;
        sc.Resize(src.data.data(), plain.data.data(), algorithm, c.channels);
        EXPECT_EQ(Diff(vector, plain), "") << "algorithm " << algorithm;
      }
    }
  });
  g_is_support_SSE2 = saved;
}

// ---- against OpenCV on photos ----

// A photo with a fourth channel, as the engines hold their pictures.
cv::Mat Photo(const char* name) {
  // An unreadable file gives an empty picture and no exception. It is returned as it is, since the
  // colour conversion would throw on it, and the test then fails with the file's name.
  const cv::Mat bgr = cv::imread(std::string("/usr/share/backgrounds/mate/nature/") + name, cv::IMREAD_COLOR);
  if (bgr.empty()) return bgr;
  cv::Mat bgra;
  // The added fourth channel is 255 throughout, so the comparison also checks that a constant
  // channel passes through unchanged.
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  return bgra;
}

using matdiff::MaxDifference;

// OpenCV's weights are 11-bit for bilinear and exact areas in floating
// point for INTER_AREA: the measured largest differences are 1 on these
// photos and sizes, bilinear and area alike.
TEST(SizeConvertPeers, ReductionsAgreeWithOpenCVWithinOne) {
  struct Size2 {
    int w, h;
  };
  // The super resize runs only if both sides shrink, so the photos must be larger than 1707x1067,
  // the largest of these sizes.
  const Size2 sizes[] = {{1000, 625}, {1707, 1067}, {640, 400}, {853, 533}, {331, 207}};
  Bounded([&] {
    SizeConvert sc;
    for (const char* name : {"LadyBird.jpg", "Storm.jpg"}) {
      const cv::Mat photo = Photo(name);
      ASSERT_FALSE(photo.empty()) << name;
      for (const Size2& s : sizes) {
        SCOPED_TRACE(testing::Message() << name << " -> " << s.w << "x" << s.h);
        // The resizer writes through a bare pointer, so its picture is allocated at full size
        // beforehand. OpenCV allocates its own result.
        cv::Mat ours(s.h, s.w, CV_8UC4), theirs;
        sc.Initialize(photo.cols, photo.rows, int32_t(photo.step), s.w, s.h, int32_t(ours.step));
        ASSERT_TRUE(sc.Bilinear(photo.data, ours.data, 4));
        // With both factors at 0, OpenCV derives the scale from the two sizes, as the resizer does
        // from the sizes it was given.
        cv::resize(photo, theirs, ours.size(), 0, 0, cv::INTER_LINEAR);
        EXPECT_LE(MaxDifference(ours, theirs), 1) << "bilinear";
        // The area result overwrites the bilinear one in the same picture, so the bilinear
        // comparison has to come before this call.
        ASSERT_TRUE(sc.SuperResize(photo.data, ours.data, 4));
        cv::resize(photo, theirs, ours.size(), 0, 0, cv::INTER_AREA);
        EXPECT_LE(MaxDifference(ours, theirs), 1) << "area";
      }
    }
  });
}

}  // namespace
