/*
 * Checks the detector's set-up and its first phase, which turns a colour picture into planes for
 * structure strength, line input and orientation. The tests go from small parts (tables, row
 * bands, single rows and single pixels) to whole pictures, mostly through BuildStructure, which
 * leaves the planes in place for inspection. A full ProcessImage run, in contrast, releases its
 * buffers at the end. Rows are shared out in bands among workers, so several tests repeat the work
 * with other worker counts and expect the same answer. WithWorkers has to be set before a detector
 * is constructed, because the count is taken over then.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "HoughFixture.h"
#include "NoteDefaults.h"
#include "WithWorkers.h"

namespace {

using photo::HoughCornerDetector;
using photo::ManagerBlock;

TEST(HoughCornerDetector, ConstructionSetsDefaultsAndWorkers) {
  WithWorkers workers(3);
  HoughCornerDetector d;
  ExpectDefaults(d.param);
  ASSERT_EQ(d.nThreadCount, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(d.pThreadParam[i].nIndex, i);
    // Workers reach the detector through this pointer, so it must name this very object.
    EXPECT_EQ(d.pThreadParam[i].pOwner, &d);
    EXPECT_EQ(d.pThreadParam[i].fBestScore, 0.0f);
  }
  EXPECT_TRUE(d.lines.empty());
  EXPECT_EQ(d.pPlaneBlue, nullptr);
  EXPECT_EQ(d.ppLineWeight, nullptr);
}

// The index is the angle in degrees. 0 and 90 are compared exactly, the other entries up to float
// rounding.
TEST(HoughCornerDetector, AngleTablesHoldWholeDegrees) {
  const float* c = photo::AngleCosTable();
  const float* s = photo::AngleSinTable();
  EXPECT_EQ(c[0], 1.0f);
  EXPECT_EQ(s[0], 0.0f);
  EXPECT_EQ(s[90], 1.0f);
  EXPECT_NEAR(c[180], -1.0f, 1e-7);
  EXPECT_NEAR(c[60], 0.5f, 1e-7);
  EXPECT_NEAR(s[30], 0.5f, 1e-7);
}

TEST(HoughCornerDetector, BandsCoverEveryRowInOrder) {
  for (int workers : {1, 3, 15})
    for (int height : {1, 2, 14, 15, 16, 101}) {
      int expectedFirst = 0;
      for (int k = 0; k < workers; ++k) {
        // Starting at -1 shows an output that was never set.
        int first = -1, end = -1;
        HoughCornerDetector::GetBand(height, workers, k, first, end);
        EXPECT_EQ(first, expectedFirst) << workers << " workers, " << height << " rows, band " << k;
        const int size = end - first;
        // The remainder goes to the first bands, one row each. For 101 rows and 15 workers, 101 =
        // 15 * 6 + 11, so eleven bands get 7 rows and four get 6. With fewer rows than workers the
        // later bands are empty.
        EXPECT_TRUE(size == height / workers || size == height / workers + 1);
        EXPECT_EQ(size == height / workers + 1, k < height % workers);
        expectedFirst = end;
      }
      EXPECT_EQ(expectedFirst, height) << workers << " workers, " << height << " rows";
    }
}

TEST(HoughCornerDetector, LineWeightTables) {
  std::vector<ManagerBlock<uint8_t>> tables(9);
  HoughCornerDetector::PrepareLineWeight(tables.data(), 9);
  // Length 0 has no table.
  EXPECT_EQ(tables[0], nullptr);
  // Table i has i + 1 entries that fall linearly from 255 at the ends to 64 at a quarter of the
  // length and stay there. In table 7, entry 1 has t = 1/7, which gives 255 - 191 * 4/7, rounded
  // to 146.
  const std::vector<std::vector<int>> expected = {
      {},
      {255, 255},
      {255, 64, 255},            // t = 1/2 at the middle
      {255, 64, 64, 255},        // t = 1/3 lies past the quarter
      {255, 64, 64, 64, 255},    // t = 1/4 reaches the floor
      {},
      {},
      {255, 146, 64, 64, 64, 64, 146, 255},  // eight entries: 64 over the middle half
  };
  for (int i = 1; i < int(expected.size()); ++i) {
    // Lengths 5 and 6 are not spelled out here; the loop below still checks their ends.
    if (expected[i].empty()) continue;
    for (int k = 0; k <= i; ++k) EXPECT_EQ(tables[i][k], expected[i][k]) << "table " << i << " entry " << k;
  }
  for (int i = 1; i < 9; ++i) {
    EXPECT_EQ(tables[i][0], 255);
    EXPECT_EQ(tables[i][i], 255);
  }
}

TEST(HoughCornerDetector, RunAnswersWholePictureAndReleasesEverything) {
  struct Case {
    int width, height;
    float scaleX, scaleY;
    int planeStride;
    int64_t right, bottom;
  };
  // The stride is the width rounded up to a multiple of 16, so 33 becomes 48. The right and bottom
  // values are the last pixel divided by the scale: 39 / 0.5 = 78 and 29 / 0.25 = 116.
  const Case cases[] = {
      {5, 4, 1.0f, 1.0f, 16, 4, 3},
      {32, 20, 1.0f, 1.0f, 32, 31, 19},
      {40, 30, 0.5f, 0.25f, 48, 78, 116},
      {33, 9, 0.4f, 1.0f, 48, 80, 8},  // 32 / 0.4 = 80
  };
  // One detector serves all the cases, so sizes left over from an earlier run would show in a
  // later one.
  HoughCornerDetector d;
  for (const Case& c : cases) {
    BgraPicture picture(c.width, c.height);
    picture.Paint([](int, int) { return uint8_t(90); });
    AutoNotePoint points[4];
    d.ProcessImage(picture.bytes.data(), c.width, c.height, picture.stride, c.scaleX, c.scaleY, points);
    EXPECT_EQ(d.nPlaneStride, c.planeStride) << c.width;
    EXPECT_EQ(d.nDistanceCount, c.width + c.height);
    const int64_t expected[4][2] = {{0, 0}, {c.right, 0}, {c.right, c.bottom}, {0, c.bottom}};
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(points[k].x, expected[k][0]) << c.width << " point " << k;
      EXPECT_EQ(points[k].y, expected[k][1]) << c.width << " point " << k;
    }
    // Buffers and lines are gone after the run, while the plain numbers such as the stride remain
    // readable.
    EXPECT_EQ(d.pPlaneBlue, nullptr);
    EXPECT_EQ(d.pGray, nullptr);
    EXPECT_EQ(d.pLineProfile, nullptr);
    EXPECT_EQ(d.pLineLength, nullptr);
    EXPECT_EQ(d.pIntersection, nullptr);
    EXPECT_EQ(d.ppLineWeight, nullptr);
    EXPECT_TRUE(d.lines.empty());
  }
}

TEST(HoughCornerDetector, BuffersSplitTheChannelsAndMakeGrey) {
  BgraPicture picture(7, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) {
      uint8_t* p = picture.at(x, y);
      // Bytes are blue, green, red and a fourth that has no effect on the planes. Every channel
      // gets its own pattern, so swapped channels cannot go unnoticed.
      p[0] = uint8_t(10 * x), p[1] = uint8_t(100 + y), p[2] = 200, p[3] = 7;
    }
  HoughCornerDetector d;
  BuildStructure(d, picture);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) {
      EXPECT_EQ(PlaneAt(d.pPlaneBlue, d, x, y), 10 * x);
      EXPECT_EQ(PlaneAt(d.pPlaneGreen, d, x, y), 100 + y);
      EXPECT_EQ(PlaneAt(d.pPlaneRed, d, x, y), 200);
      const double grey = 0.114 * 10 * x + 0.587 * (100 + y) + 0.299 * 200;
      // Half a level is allowed for rounding, plus a little for the kernel's arithmetic.
      EXPECT_NEAR(PlaneAt(d.pGray, d, x, y), grey, 0.51) << x << "," << y;
    }
}

// ---- the row kernels: vector forms against plain ones ----

TEST(HoughCornerKernels, StructureRowVectorEqualsPlain) {
  std::mt19937 random(7);
  for (float scale : {1.325f, 0.25f, 400.0f}) {  // the last saturates 16 bits
    // A width of 37 leaves pixels over after full vectors, so the remainder path is compared too.
    const int width = 37, stride = 48, rows = 3;
    std::vector<uint8_t> planes[3];
    for (auto& p : planes) {
      p.resize(size_t(stride) * rows);
      for (auto& v : p) v = uint8_t(random() & 0xFF);
    }
    std::vector<int16_t> plain[3], vector[3];
    // Different starting values make an element that neither form writes count as a difference.
    for (int k = 0; k < 3; ++k) plain[k].assign(size_t(width), 1), vector[k].assign(size_t(width), 2);
    // The kernel also reads the rows above and below, so it is given the middle one of three.
    const size_t row = size_t(stride);
    photo::hough_kernels::StructureRow(planes[2].data() + row, planes[1].data() + row, planes[0].data() + row, stride,
                                       width, scale, plain[0].data(), plain[1].data(), plain[2].data(), false);
    photo::hough_kernels::StructureRow(planes[2].data() + row, planes[1].data() + row, planes[0].data() + row, stride,
                                       width, scale, vector[0].data(), vector[1].data(), vector[2].data(), true);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(plain[k], vector[k]) << "output " << k << ", scale " << scale;
    // The first and last pixel lack a neighbour on one side, and their magnitude has to be 0.
    EXPECT_EQ(plain[2][0], 0);
    EXPECT_EQ(plain[2][width - 1], 0);
  }
}

TEST(HoughCornerKernels, HoughInputRowVectorEqualsPlain) {
  std::mt19937 random(3);
  const int width = 45;
  std::vector<int16_t> magnitude(static_cast<size_t>(width)), average(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) {
    // The ranges include negative values and values above 255, so both ends of the clamping are
    // exercised.
    magnitude[size_t(x)] = int16_t(int(random() % 700) - 50);
    average[size_t(x)] = int16_t(int(random() % 400) - 50);
  }
  // Around the floor of 20 and the cap of 255.
  magnitude[0] = 20, average[0] = 0;
  magnitude[1] = 21, average[1] = 0;
  magnitude[2] = 300, average[2] = 299;
  magnitude[3] = 300, average[3] = 300;
  std::vector<uint8_t> plain(size_t(width), 1), vector(size_t(width), 2);
  photo::hough_kernels::HoughInputRow(magnitude.data(), average.data(), plain.data(), width, false);
  photo::hough_kernels::HoughInputRow(magnitude.data(), average.data(), vector.data(), width, true);
  EXPECT_EQ(plain, vector);
  // A pixel keeps its magnitude only if that is above 20 and above the local average, and the
  // result is capped at 255. Hence 20 gives 0, 21 stays 21, 300 over 299 gives 255, and 300 over
  // an equal average gives 0.
  EXPECT_EQ(plain[0], 0);
  EXPECT_EQ(plain[1], 21);
  EXPECT_EQ(plain[2], 255);
  EXPECT_EQ(plain[3], 0);
}

// ---- structure reduction on single pixels ----

TEST(HoughCornerDetector, ReductionCases) {
  struct Case {
    const char* name;
    int16_t magnitude, average, gradY, gradXNeg;
    float power;
    int structure, reduced, orientation;
  };
  // Coherence is the length of the mean gradient over the average magnitude, at most 1, and its
  // power scales the magnitude. In the one half case it is 50 / 100, and 200 * 0.5 cubed = 25;
  // with power 2 the result is 50. Only the structure byte is capped at 255; the magnitude stays
  // 400. The angle is atan2(gradY, -gradXNeg), with 180 added when negative. No magnitude means
  // angle 0 whatever the gradients are.
  const Case cases[] = {
      {"no magnitude", 0, 50, 30, -40, 3.0f, 0, 0, 0},
      {"mean below 1", 40, 0, 30, 0, 3.0f, 0, 0, 90},
      {"straight edge keeps its magnitude", 100, 50, 0, -80, 3.0f, 100, 100, 0},
      {"coherence capped at 1, structure at 255", 400, 100, 300, -400, 3.0f, 255, 400, 37},
      {"incoherent: cubed away", 100, 100, 0, 5, 3.0f, 0, 0, 180},
      {"coherence one half cubed", 200, 100, 50, 0, 3.0f, 25, 25, 90},
      {"another power", 200, 100, 50, 0, 2.0f, 50, 50, 90},
      {"brighter up and left", 100, 10, -60, 60, 3.0f, 100, 100, 45},  // atan2 -135 deg + 180
  };
  HoughCornerDetector d;
  for (const Case& c : cases) {
    d.param.fCoherencePower = c.power;
    // The method rewrites the magnitude in place, so it gets copies and the table stays as it is.
    int16_t gradY = c.gradY, gradXNeg = c.gradXNeg, magnitude = c.magnitude, average = c.average;
    uint8_t structure = 99, orientation = 99;
    // A picture of one pixel with stride 1, worked on as the band of rows 0 to 1.
    d.ReduceComplexStructure(&gradY, &gradXNeg, &magnitude, &average, &structure, &orientation, 1, 1, 1, 0, 1);
    EXPECT_EQ(structure, c.structure) << c.name;
    EXPECT_EQ(magnitude, c.reduced) << c.name;
    EXPECT_EQ(orientation, c.orientation) << c.name;
  }
}

// ---- the structure phase on whole pictures ----

TEST(HoughCornerDetector, UniformPictureHasNoStructure) {
  BgraPicture picture(40, 30);
  picture.Paint([](int, int) { return uint8_t(128); });
  HoughCornerDetector d;
  BuildLines(d, picture);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      ASSERT_EQ(PlaneAt(d.pStructure, d, x, y), 0);
      ASSERT_EQ(PlaneAt(d.pHoughInput, d, x, y), 0);
    }
  ASSERT_EQ(d.lines.size(), 4u);  // the borders only
}

TEST(HoughCornerDetector, GradientSignAndOrientation) {
  struct Case {
    const char* name;
    bool rightward;
    int orientation;
  };
  for (const Case& c : {Case{"brighter to the right", true, 0}, Case{"brighter downward", false, 90}}) {
    BgraPicture picture(24, 24);
    // The ramp ends at 40 + 6 * 23 = 178, so it never wraps, and its slope is the same all over.
    picture.Paint([&](int x, int y) { return uint8_t(40 + 6 * (c.rightward ? x : y)); });
    HoughCornerDetector d;
    BuildStructure(d, picture);
    // Stage 2 alone on the smoothed planes' source: the raw ramp.
    const int stride = d.nPlaneStride;
    std::vector<int16_t> gradY(size_t(stride) * 24), gradXNeg(gradY.size()), magnitude(gradY.size());
    // One band from 0 to 24 covers the whole picture without workers.
    d.GetStructureMap(d.pPlaneRed.get(), d.pPlaneGreen.get(), d.pPlaneBlue.get(), gradY.data(), gradXNeg.data(),
                      magnitude.data(), 24, 24, stride, 0, 24);
    const size_t centre = size_t(12 * stride + 12);
    if (c.rightward) {
      // The horizontal gradient is stored negated: brighter to the right makes it negative. The
      // vertical one has its natural sign, positive when it gets brighter downwards.
      EXPECT_LT(gradXNeg[centre], 0) << c.name;
      EXPECT_EQ(gradY[centre], 0) << c.name;
    } else {
      EXPECT_GT(gradY[centre], 0) << c.name;
      EXPECT_EQ(gradXNeg[centre], 0) << c.name;
    }
    // Four pixels are left out on every side, where the picture's border disturbs the averages.
    for (int y = 4; y < 20; ++y)
      for (int x = 4; x < 20; ++x) ASSERT_EQ(PlaneAt(d.pOrientation, d, x, y), c.orientation) << c.name;
  }
}

TEST(HoughCornerDetector, StructureMapBorderIsZero) {
  std::mt19937 random(11);
  // 6 rows on 15 workers leaves nine bands empty at the last row, which
  // only its own band may write.
  for (const auto& [workers, height] : {std::pair{1, 17}, {3, 17}, {15, 17}, {15, 6}}) {
    WithWorkers with(workers);
    BgraPicture picture(29, height);
    // Noise puts gradients next to the border as well, so zeros there come from the border rule
    // and not from a flat picture.
    for (auto& v : picture.bytes) v = uint8_t(random() & 0xFF);
    HoughCornerDetector d;
    BuildStructure(d, picture);
    int nonZero = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < 29; ++x) {
        const uint8_t s = PlaneAt(d.pStructure, d, x, y);
        if (x == 0 || y == 0 || x == 28 || y == height - 1)
          ASSERT_EQ(s, 0) << workers << " workers at " << x << "," << y;
        else
          nonZero += s != 0;
      }
    // Without this, a plane full of zeros would pass.
    EXPECT_GT(nonZero, 0);
  }
}

// In the checkerboard, gradients of opposite direction cancel in the local mean while their
// average magnitude stays high, so coherence is low. Along a straight edge they agree and the
// strength survives.
TEST(HoughCornerDetector, CheckerboardFadesAndStraightEdgeStays) {
  // Left half: one vertical edge; right half: a checkerboard of 2-pixel cells.
  BgraPicture picture(80, 40);
  picture.Paint([](int x, int y) -> uint8_t {
    if (x < 40) return x < 20 ? 50 : 200;
    return ((x / 2 + y / 2) & 1) ? 50 : 200;
  });
  HoughCornerDetector d;
  BuildStructure(d, picture);
  int edgePeak = 0, checkerPeak = 0;
  for (int y = 8; y < 32; ++y) {
    for (int x = 15; x < 25; ++x) edgePeak = std::max<int>(edgePeak, PlaneAt(d.pStructure, d, x, y));
    // Columns 50 to 71 keep away from the seam at 40 and from the picture's right border.
    for (int x = 50; x < 72; ++x) checkerPeak = std::max<int>(checkerPeak, PlaneAt(d.pStructure, d, x, y));
  }
  EXPECT_EQ(edgePeak, 255);
  EXPECT_LT(checkerPeak, 20);
}

TEST(HoughCornerDetector, SameResultForAnyWorkerCount) {
  BgraPicture picture(61, 47);
  picture.Paint([](int x, int y) -> uint8_t {
    const bool inside = y > 8 + x / 6 && y < 40 && x > 10 && x < 52;
    // The small ripple of 0 to 10 gives flat areas some gradient, so differences between bands
    // would show there too.
    return uint8_t((inside ? 210 : 60) + (x * 7 + y * 13) % 11);
  });
  std::vector<uint8_t> reference[3];
  for (int workers : {1, 8}) {
    WithWorkers with(workers);
    HoughCornerDetector d;
    BuildStructure(d, picture);
    // Whole strides are compared, 64 bytes a row for 61 pixels, so the padding must also be the
    // same for any worker count.
    const size_t size = size_t(d.nPlaneStride) * 47;
    const std::vector<uint8_t> planes[3] = {
        std::vector<uint8_t>(d.pStructure.get(), d.pStructure.get() + size),
        std::vector<uint8_t>(d.pHoughInput.get(), d.pHoughInput.get() + size),
        std::vector<uint8_t>(d.pOrientation.get(), d.pOrientation.get() + size)};
    for (int k = 0; k < 3; ++k) {
      if (workers == 1)
        reference[k] = planes[k];
      else
        EXPECT_EQ(planes[k], reference[k]) << "plane " << k;
    }
  }
}

// The angle tables are shared by all detectors, so constructing new ones must not disturb a run on
// another thread.
TEST(HoughCornerDetector, ConstructionWhileAnotherRuns) {
  BgraPicture picture(120, 90);
  picture.Paint([](int x, int y) { return uint8_t(x > 30 && x < 90 && y > 20 && y < 70 ? 220 : 40); });
  HoughCornerDetector running;
  AutoNotePoint alone[4], points[4];
  // The reference result is taken before any other thread starts.
  running.ProcessImage(picture.bytes.data(), 120, 90, picture.stride, 1.0f, 1.0f, alone);
  std::thread runner([&] {
    for (int i = 0; i < 3; ++i)
      running.ProcessImage(picture.bytes.data(), 120, 90, picture.stride, 1.0f, 1.0f, points);
  });
  auto construct = [] {
    for (int i = 0; i < 5; ++i) {
      HoughCornerDetector d;
      EXPECT_EQ(photo::AngleSinTable()[90], 1.0f);
    }
  };
  std::thread first(construct), second(construct);
  first.join();
  second.join();
  runner.join();
  // `points` is written by the runner thread, so it may be read only after the join.
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(points[k].x, alone[k].x) << k;
    EXPECT_EQ(points[k].y, alone[k].y) << k;
  }
  // The bright rectangle's bottom-right corner.
  EXPECT_NEAR(double(points[2].x), 89.5, 1.5);
  EXPECT_NEAR(double(points[2].y), 69.5, 1.5);
}

}  // namespace
