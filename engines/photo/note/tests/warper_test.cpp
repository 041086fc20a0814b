/*
 * Drives the warper through its normal order of use: set the corners, ask for a result size, then
 * warp into a caller-supplied picture. Corners may yield an aspect ratio; when it is -1 the size
 * comes from the edge lengths instead. A warp reaching outside the source clears and pads the
 * destination and raises a flag that the next warp resets. Other cases check refusals, which must
 * leave outputs untouched, and that the number of workers does not change the pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "NoteDefaults.h"
#include "WithWorkers.h"
#include "photo/note/PerspectiveWarper.h"

namespace {

using photo::PerspectiveWarper;

// The order is top left, top right, bottom left, bottom right, row by row and not around the
// outline.
AutoNoteCorners Corners(int64_t tlx, int64_t tly, int64_t trx, int64_t try_, int64_t blx, int64_t bly, int64_t brx,
                        int64_t bry) {
  AutoNoteCorners c;
  c.ptTopLeft = {tlx, tly};
  c.ptTopRight = {trx, try_};
  c.ptBottomLeft = {blx, bly};
  c.ptBottomRight = {brx, bry};
  return c;
}

// Owns the pixels, while image merely points into them. Returning a Buffer by value keeps that
// pointer good because a moved vector hands over its block; a copy would still point at the
// original's pixels.
struct Buffer {
  Buffer(int w, int h, int extra = 0, uint8_t fill = 0) : bytes(size_t(w * 4 + extra) * size_t(h), fill) {
    image.nWidth = w;
    image.nHeight = h;
    image.nStride = w * 4 + extra;
    image.nFormat = 0;
    image.pData = bytes.data();
  }
  uint8_t* at(int x, int y) { return bytes.data() + size_t(y) * image.nStride + size_t(x) * 4; }
  std::vector<uint8_t> bytes;
  AutoNoteImage image;
};

// Colour from the position, alpha 255.
Buffer Gradient(int w, int h) {
  Buffer b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b.at(x, y);
      p[0] = uint8_t(2 * x), p[1] = uint8_t(3 * y), p[2] = 50, p[3] = 255;
    }
  return b;
}

TEST(PerspectiveWarper, ConstructionHoldsTheDefaults) {
  // The worker count has to be in force before the warper is built, since the constructed object
  // is expected to hold one parameter block per worker.
  WithWorkers workers(3);
  PerspectiveWarper warper;
  ExpectDefaults(warper.param);
  EXPECT_EQ(warper.fAspectRatio, -1.0f);
  EXPECT_FALSE(warper.NeedFillBlackByAlphaChannel());
  EXPECT_EQ(warper.nStage, 0);
  // A wrong count must stop the test here, before the loop indexes the blocks.
  ASSERT_EQ(warper.nThreadCount, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(warper.pThreadParam[i].nIndex, i);
    EXPECT_EQ(warper.pThreadParam[i].pOwner, &warper);
    EXPECT_EQ(warper.pThreadParam[i].nInterpolation, 1);
  }
  AutoNoteInternalParameter other;
  other.nMaxHoughLines = 7;
  warper.SetInternalParameter(other);
  EXPECT_EQ(warper.param.nMaxHoughLines, 7);
}

TEST(PerspectiveWarper, HeadOnRectangleFallsBackToEdgeLengths) {
  PerspectiveWarper warper;
  // Opposite edges are parallel, so there is no perspective to derive a ratio from and it stays
  // -1. The edges measure 400 by 300, whose product is just the requested area.
  warper.SetCorners(Corners(100, 100, 500, 100, 100, 400, 500, 400), 640, 480);
  EXPECT_EQ(warper.fAspectRatio, -1.0f);
  int32_t w = 0, h = 0;
  ASSERT_TRUE(warper.QueryAutoNoteResultSize(120000, w, h));
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 300);
}

// A 4 x 3 sheet tilted 30 degrees about the horizontal axis and 15 about
// the vertical one, seen by a pinhole camera centred on the picture.
TEST(PerspectiveWarper, TiltedSheetRecoversItsRatio) {
  const double fx = 1000, cx = 600, cy = 450, depth = 10;
  const double a = 30 * M_PI / 180, b = 15 * M_PI / 180;
  // The corner (-2, -1.5) ends up at depth 9.79 and lands on pixel (383, 317). Rounding to whole
  // pixels disturbs the estimate a little, hence the 2 percent tolerance below.
  auto project = [&](double X, double Y) {
    // About x by a, then about y by b.
    const double y1 = Y * std::cos(a), z1 = Y * std::sin(a);
    const double x2 = X * std::cos(b) + z1 * std::sin(b), z2 = -X * std::sin(b) + z1 * std::cos(b) + depth;
    return AutoNotePoint{int64_t(std::lround(cx + fx * x2 / z2)), int64_t(std::lround(cy + fx * y1 / z2))};
  };
  AutoNoteCorners c;
  c.ptTopLeft = project(-2, -1.5);
  c.ptTopRight = project(2, -1.5);
  c.ptBottomLeft = project(-2, 1.5);
  c.ptBottomRight = project(2, 1.5);
  PerspectiveWarper warper;
  warper.SetCorners(c, 1200, 900);
  EXPECT_NEAR(warper.fAspectRatio, 4.0 / 3.0, 0.02 * 4.0 / 3.0);
  std::printf("tilted 4:3 sheet: estimated ratio %.4f\n", warper.fAspectRatio);
  int32_t w = 0, h = 0;
  // An area of 90000 at 4:3 is about 346 by 260; whole-pixel sizes shift the quotient slightly.
  ASSERT_TRUE(warper.QueryAutoNoteResultSize(90000, w, h));
  EXPECT_NEAR(double(w) / h, 4.0 / 3.0, 0.03);
}

TEST(PerspectiveWarper, ResultSizeRefusesWhatCannotBeSized) {
  PerspectiveWarper warper;
  // Sound corners with edges of 400 and 300, so a refusal in the loop comes from the area or the
  // ratio and not from the geometry.
  warper.SetCorners(Corners(0, 0, 400, 0, 0, 300, 400, 300), 640, 480);
  struct Case {
    const char* name;
    float ratio;
    int32_t area;
  };
  for (const Case& k : {Case{"zero area, ratio known", 1.5f, 0}, Case{"zero area, no ratio", -1.0f, 0},
                        Case{"negative area", -1.0f, -1}, Case{"negative area, ratio known", 1.5f, -1},
                        Case{"ratio 0", 0.0f, 1000}, Case{"ratio not finite", NAN, 1000}}) {
    // Written after SetCorners, which would otherwise supply a ratio of its own.
    warper.fAspectRatio = k.ratio;
    // Unusual starting values reveal any write to the outputs on a refused call.
    int32_t w = 11, h = 13;
    EXPECT_FALSE(warper.QueryAutoNoteResultSize(k.area, w, h)) << k.name;
    EXPECT_EQ(w, 11) << k.name;
    EXPECT_EQ(h, 13) << k.name;
  }
  // Degenerate corners: edges shorter than a pixel.
  warper.SetCorners(Corners(5, 5, 5, 5, 5, 5, 5, 5), 640, 480);
  int32_t w = 11, h = 13;
  EXPECT_FALSE(warper.QueryAutoNoteResultSize(100, w, h));
  EXPECT_EQ(w, 11);
}

TEST(PerspectiveWarper, FewerRowsThanWorkersAndAnyWorkerCountWarpAlike) {
  Buffer src = Gradient(40, 30);
  const AutoNoteCorners c = Corners(3, 2, 37, 4, 1, 27, 36, 28);
  std::vector<uint8_t> reference;
  for (int count : {1, 8}) {
    WithWorkers workers(count);
    PerspectiveWarper warper;
    // Three rows are fewer than eight workers, so some workers have no row to do.
    for (int rows : {3, 25}) {
      warper.SetCorners(c, 40, 30);
      Buffer dst(17, rows, 0, 0x77);
      ASSERT_TRUE(warper.GetWarpPerspective(src.image, dst.image)) << count << " workers";
      EXPECT_FALSE(warper.NeedFillBlackByAlphaChannel());
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < 17; ++x) ASSERT_EQ(dst.at(x, y)[3], 255) << x << "," << y;
      // The single-worker run comes first and supplies the reference; the run with eight workers
      // must match it byte for byte.
      if (rows != 25) continue;
      if (reference.empty())
        reference = dst.bytes;
      else
        EXPECT_EQ(dst.bytes, reference);
    }
  }
}

TEST(PerspectiveWarper, CornerOutsideClearsPadsAndReports) {
  Buffer src = Gradient(100, 80);
  PerspectiveWarper warper;
  // The left edge runs from x = -50 at the top to 0 at the bottom, so the upper rows begin with
  // pixels that have no source.
  warper.SetCorners(Corners(-50, 0, 99, 0, 0, 79, 99, 79), 100, 80);
  Buffer dst(60, 40, 8, 0x77);
  ASSERT_TRUE(warper.GetWarpPerspective(src.image, dst.image));
  EXPECT_TRUE(warper.NeedFillBlackByAlphaChannel());
  int paddedRows = 0;
  for (int y = 0; y < 40; ++y) {
    // Column 60 is one past the picture, so this addresses the 8 spare bytes of the row. They held
    // 0x77 and must be cleared along with the pixels.
    for (int i = 0; i < 8; ++i) ASSERT_EQ(dst.at(60, y)[i], 0) << "stride tail of row " << y;
    // Finds the first covered column. With alpha 0, 0, 255 the loop stops at 1 and the increment
    // makes it 2; a row covered from the start gives 0.
    int first = -1;
    while (first + 1 < 60 && dst.at(first + 1, y)[3] == 0) ++first;
    ++first;
    ASSERT_LT(first, 60) << "row " << y << " has source";
    if (first == 0) continue;
    ++paddedRows;
    for (int x = 0; x < first; ++x) {
      // The padding takes the three colour bytes of the first covered pixel but keeps alpha 0, so
      // padded pixels can still be recognised.
      EXPECT_EQ(std::memcmp(dst.at(x, y), dst.at(first, y), 3), 0) << x << "," << y;
      EXPECT_EQ(dst.at(x, y)[3], 0);
    }
  }
  // Guards against the loop above passing without having met enough padded rows.
  EXPECT_GT(paddedRows, 10);
  // The report lasts until the next warp.
  EXPECT_TRUE(warper.NeedFillBlackByAlphaChannel());
  warper.SetCorners(Corners(0, 0, 99, 0, 0, 79, 99, 79), 100, 80);
  ASSERT_TRUE(warper.GetWarpPerspective(src.image, dst.image));
  EXPECT_FALSE(warper.NeedFillBlackByAlphaChannel());
}

TEST(PerspectiveWarper, PaddingFollowsTheCoveredRun) {
  // Rows as alpha patterns; colour = 10 * column + row in all three bytes.
  const char* rows[] = {"00000", "00110", "11000", "01111", "10101"};
  Buffer b(5, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) {
      uint8_t* p = b.at(x, y);
      const bool covered = rows[y][x] == '1';
      p[0] = p[1] = p[2] = covered ? uint8_t(10 * x + y) : 0;
      p[3] = covered ? 255 : 0;
    }
  // In row 1, 00110, the left side copies column 2 and the right side column 3, giving 21, 21, 21,
  // 31, 31. In 10101 the run is column 0 alone, so even the covered columns 2 and 4 are
  // overwritten with 4, though their alpha stays 255.
  PerspectiveWarper::PadBoundary(b.image);
  // The column whose colour each pixel holds afterwards (-1: stays black);
  // the last row's run ends at its first gap.
  const int source[5][5] = {{-1, -1, -1, -1, -1}, {2, 2, 2, 3, 3}, {0, 1, 1, 1, 1}, {1, 1, 2, 3, 4}, {0, 0, 0, 0, 0}};
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) {
      const int from = source[y][x];
      const uint8_t colour = from < 0 ? 0 : uint8_t(10 * from + y);
      EXPECT_EQ(b.at(x, y)[0], colour) << x << "," << y;
      EXPECT_EQ(b.at(x, y)[3], rows[y][x] == '1' ? 255 : 0) << x << "," << y;
    }
}

TEST(PerspectiveWarper, ValidRatiosAreKept) {
  PerspectiveWarper warper;
  struct Case {
    float ratio, expected;
  };
  // A ratio of 2.0 is rejected by resetting it to -1, the value that sends sizing back to the edge
  // lengths.
  for (const Case& k : {Case{1.34f, 1.34f}, Case{0.57f, 0.57f}, Case{2.0f, -1.0f}, Case{1.0f, 1.0f}}) {
    warper.fAspectRatio = k.ratio;
    warper.CheckValidAspectRatio();
    EXPECT_EQ(warper.fAspectRatio, k.expected) << k.ratio;
  }
}

TEST(PerspectiveWarper, UnusablePicturesAreRefusedUntouched) {
  Buffer src = Gradient(20, 20);
  PerspectiveWarper warper;
  // One corner lies outside, the case in which a warp clears its destination, so clearing before
  // the checks would show up against the 0x55 fill.
  warper.SetCorners(Corners(-5, 0, 19, 0, 0, 19, 19, 19), 20, 20);
  struct Case {
    const char* name;
    bool onSource;
    int width, height, strideDelta, format;
    bool null;
  };
  const Case cases[] = {
      {"width 0", false, 0, 10, 0, 0, false},       {"height 0", false, 10, 0, 0, 0, false},
      {"stride short", false, 10, 10, -1, 0, false}, {"format 1", false, 10, 10, 0, 1, false},
      {"no pixels", false, 10, 10, 0, 0, true},      {"source width 0", true, 0, 20, 0, 0, false},
      {"source stride short", true, 20, 20, -1, 0, false}, {"source format 1", true, 20, 20, 0, 1, false},
      {"source negative height", true, 20, -3, 0, 0, false},
  };
  for (const Case& k : cases) {
    Buffer dst(10, 10, 0, 0x55);
    // These copies share the pixel blocks of the buffers. Only the header fields are altered, and
    // a stray write through d would land in dst.bytes.
    AutoNoteImage s = src.image, d = dst.image;
    AutoNoteImage& changed = k.onSource ? s : d;
    changed.nWidth = k.width;
    changed.nHeight = k.height;
    // The delta is relative to a tightly packed row, so -1 makes the stride one byte too short for
    // its width.
    changed.nStride = k.width * 4 + k.strideDelta;
    changed.nFormat = k.format;
    if (k.null) changed.pData = nullptr;
    EXPECT_FALSE(warper.GetWarpPerspective(s, d)) << k.name;
    for (uint8_t v : dst.bytes) ASSERT_EQ(v, 0x55) << k.name;
  }
}

}  // namespace
