// Whole mean-value fills, driven as the fill manager drives them (size,
// process, release), checked against what the ring of known pixels
// prescribes: an offset on the ring carries into every region, samples on
// the picture's border count for nothing, a cancel gives the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "meanvalue_fixture.h"
#include "photo/fill/MeanValueFill.h"
#include "photo/base/AmbrelThreads.h"

namespace {

using meanvalue_test::Contours;
using meanvalue_test::Mask;
using meanvalue_test::Picture;
using photo::MeanValueFill;

struct Pool {
  engutil::PThreadPool pool;
  Pool() { pool.CreateThread(3, 0); }
};

// The fill manager's call: the whole picture's size, one process call,
// then the buffers released.
void FillAsTheManagerDoes(MeanValueFill& fill, Picture& source, Picture& target, Mask& mask, float ratio) {
  fill.SetImageSize(target.w, target.h);
  fill.ProcessMeanValueFillBGRA(source.Whole(), target.Whole(), mask.Record(), ratio);
  fill.ReleaseBuffer();
}

// A textured source; the target is source + offset on known pixels (and on
// the picture's outermost rows and columns source + border), and noise on
// masked ones.
struct Scene {
  Picture source, target;
  Mask mask;
  Scene(int w, int h, int format, uint32_t seed) : source(w, h, format), target(w, h, format), mask(w, h) {
    std::mt19937 rng(seed);
    const int scale = format == PIXEL_FORMAT_16U ? 257 : 1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) {
          source.Set(x, y, c, int(20 + rng() % 100) * scale);
          target.Set(x, y, c, int(rng() % 256) * scale);
        }
  }
  void Ring(int offset, int border) {
    for (int y = 0; y < mask.h; ++y)
      for (int x = 0; x < mask.w; ++x) {
        if (mask.at(x, y)) continue;
        const bool edge = x == 0 || y == 0 || x + 1 == mask.w || y + 1 == mask.h;
        for (int c = 0; c < 3; ++c) target.Set(x, y, c, source.Get(x, y, c) + (edge ? border : offset));
      }
  }
  // Every masked pixel is source + offset (the fourth channel the target's
  // own), every known pixel as it was.
  void ExpectFilled(const Picture& before, int offset) const {
    int wrong = 0;
    for (int y = 0; y < mask.h; ++y)
      for (int x = 0; x < mask.w; ++x) {
        const bool masked = mask.bytes[size_t(y) * size_t(mask.w) + size_t(x)] != 0;
        for (int c = 0; c < 4; ++c) {
          const int want = masked && c < 3 ? source.Get(x, y, c) + offset : before.Get(x, y, c);
          if (target.Get(x, y, c) != want && ++wrong <= 5)
            ADD_FAILURE() << x << "," << y << " ch " << c << ": " << target.Get(x, y, c) << " not " << want;
        }
      }
    EXPECT_EQ(wrong, 0);
  }
};

struct OffsetCase {
  const char* name;
  int format;
  int offset;
  float ratio;
};

// An inner box deep enough for strides of 8, one against the picture's
// left edge, one spanning it top to bottom and an L shape; the picture's
// outermost rows and columns carry a far larger difference, which must
// not reach any region.
TEST(MeanValueFillProcess, AnOffsetOnTheRingFillsEveryRegion) {
  const std::vector<OffsetCase> cases = {
      {"8-bit, +7", PIXEL_FORMAT_8U, 7, 0.0f},
      {"8-bit, -5, thinned contour sums", PIXEL_FORMAT_8U, -5, 0.75f},
      {"16-bit, +300", PIXEL_FORMAT_16U, 300, 0.2f},
      {"16-bit, -1, thinned", PIXEL_FORMAT_16U, -1, 0.51f},
  };
  Pool pool;
  for (const OffsetCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s(96, 72, c.format, 11);
    s.mask.Box(10, 8, 60, 50);
    s.mask.Box(0, 55, 12, 64);
    s.mask.Box(80, 0, 84, 71);
    s.mask.Box(66, 56, 75, 58);
    s.mask.Box(66, 59, 68, 68);
    s.Ring(c.offset, c.format == PIXEL_FORMAT_16U ? 9000 : 100);
    const Picture before = s.target;
    MeanValueFill fill;
    fill.SetThreadPool(&pool.pool);
    FillAsTheManagerDoes(fill, s.source, s.target, s.mask, c.ratio);
    s.ExpectFilled(before, c.offset);
  }
}

// Same pictures: every difference is 0 and the target keeps its pixels.
TEST(MeanValueFillProcess, SourceEqualToTargetLeavesTheTarget) {
  Pool pool;
  for (const int format : {int(PIXEL_FORMAT_8U), int(PIXEL_FORMAT_16U)}) {
    SCOPED_TRACE(format);
    Scene s(64, 40, format, 3);
    s.mask.Box(5, 5, 40, 30);
    s.mask.Box(50, 0, 63, 10);
    const Picture before = s.target;
    MeanValueFill fill;
    fill.SetThreadPool(&pool.pool);
    fill.SetImageSize(64, 40);
    fill.ProcessMeanValueFillBGRA(s.target.Whole(), s.target.Whole(), s.mask.Record(), 0.1f);
    EXPECT_EQ(s.target.bytes, before.bytes);
  }
}

struct SourceCase {
  const char* name;
  int w, h;
  int x0, y0, x1, y1;  // the masked box
  bool cancel;
};

// No sample: a region whose ring lies wholly on the picture's border, or a
// cancel before the call (no contour traced, no weight summed). Each
// masked pixel becomes the source exactly, and the call returns normally.
TEST(MeanValueFillProcess, WithoutSamplesTheRegionsCopyTheSource) {
  const std::vector<SourceCase> cases = {
      {"the whole picture masked", 20, 14, 0, 0, 19, 13, false},
      {"the middle row of a 3-row picture", 30, 3, 0, 1, 29, 1, false},
      {"a cancel before the call", 40, 30, 5, 5, 30, 24, true},
  };
  Pool pool;
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const int format : {int(PIXEL_FORMAT_8U), int(PIXEL_FORMAT_16U)}) {
      Scene s(c.w, c.h, format, 5);
      s.mask.Box(c.x0, c.y0, c.x1, c.y1);
      s.Ring(9, 9);
      const Picture before = s.target;
      MeanValueFill fill;
      fill.SetThreadPool(&pool.pool);
      fill.SetCancelState(c.cancel);
      FillAsTheManagerDoes(fill, s.source, s.target, s.mask, 0.0f);
      s.ExpectFilled(before, 0);
    }
  }
}

// More regions than one labelling holds: 300 one-pixel holes, all filled.
TEST(MeanValueFillProcess, ThreeHundredHolesAreAllFilled) {
  Pool pool;
  Scene s(61, 46, PIXEL_FORMAT_8U, 8);
  for (int j = 0; j < 15; ++j)
    for (int i = 0; i < 20; ++i) s.mask.at(1 + 3 * i, 1 + 3 * j) = 255;
  s.Ring(4, 4);
  const Picture before = s.target;
  MeanValueFill fill;
  fill.SetThreadPool(&pool.pool);
  fill.SetImageSize(61, 46);
  fill.ProcessMeanValueFillBGRA(s.source.Whole(), s.target.Whole(), s.mask.Record(), 0.0f);
  EXPECT_EQ(fill.regions.size(), 300u - 254u) << "the last pass labelled the rest";
  s.ExpectFilled(before, 4);
}

// An area inside a larger picture: the region's own pixels on the area's
// edge are ring samples of the target's own values, and keep them.
TEST(MeanValueFillProcess, SamplesOnTheAreasEdgeKeepTheTarget) {
  Pool pool;
  Scene s(30, 20, PIXEL_FORMAT_8U, 9);
  s.Ring(6, 6);
  // The area is columns 5 to 24, rows 3 to 16; its mask covers area
  // columns 0 to 6 of rows 4 to 9, touching the area's left edge.
  Mask areaMask(20, 14);
  areaMask.Box(0, 4, 6, 9);
  for (int y = 4; y <= 9; ++y)
    for (int x = 0; x <= 6; ++x)
      for (int c = 0; c < 3; ++c) s.target.Set(5 + x, 3 + y, c, 30 + 10 * c + x);  // the unknown pixels
  const Picture before = s.target;
  MeanValueFill fill;
  fill.SetThreadPool(&pool.pool);
  fill.SetImageSize(30, 20);
  const RECT area{5, 3, 25, 17};
  fill.ProcessMeanValueFillBGRA(s.source.Record(area, area), s.target.Record(area, area), areaMask.Record(), 0.0f);
  int changed = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      const bool masked = x >= 5 && x <= 11 && y >= 7 && y <= 12;
      for (int c = 0; c < 4; ++c) {
        if (!masked || x == 5 || c == 3) {
          ASSERT_EQ(s.target.Get(x, y, c), before.Get(x, y, c)) << x << "," << y << " ch " << c;
        } else {
          changed += s.target.Get(x, y, c) != before.Get(x, y, c);
        }
      }
    }
  EXPECT_GT(changed, 0) << "the rest of the region was filled";
}

TEST(MeanValueFillProcess, PicturesOfTwoFormatsAreNotWritten) {
  Scene s(24, 16, PIXEL_FORMAT_8U, 2);
  Picture wide(24, 16, PIXEL_FORMAT_16U);
  s.mask.Box(4, 4, 12, 10);
  const Picture before = s.target;
  MeanValueFill fill;
  fill.SetImageSize(24, 16);
  fill.ProcessMeanValueFillBGRA(wide.Whole(), s.target.Whole(), s.mask.Record(), 0.0f);
  EXPECT_EQ(s.target.bytes, before.bytes);
  ::CloneImage unknown = s.source.Whole();
  unknown.ePixelFormat = ClonePixelFormat(2);
  ::CloneImage target = s.target.Whole();
  target.ePixelFormat = ClonePixelFormat(2);
  fill.ProcessMeanValueFillBGRA(unknown, target, s.mask.Record(), 0.0f);
  EXPECT_EQ(s.target.bytes, before.bytes);
}

// 16-bit contour points: an area wider than 32767 pixels is not filled.
TEST(MeanValueFillProcess, AnAreaPastTheContourPointsIsNotWritten) {
  for (const int w : {32767, 32768}) {
    SCOPED_TRACE(w);
    Scene s(w, 3, PIXEL_FORMAT_8U, 4);
    s.mask.bytes[s.mask.bytes.size() - size_t(w) - 2] = 255;  // (w - 2, 1)
    s.Ring(2, 2);
    const Picture before = s.target;
    MeanValueFill fill;
    fill.SetImageSize(w, 3);
    fill.ProcessMeanValueFillBGRA(s.source.Whole(), s.target.Whole(), s.mask.Record(), 0.0f);
    EXPECT_EQ(s.target.Get(w - 2, 1, 0), w == 32767 ? s.source.Get(w - 2, 1, 0) + 2 : before.Get(w - 2, 1, 0));
  }
}

// A region one pixel larger than 2^20 pixels is filled in four blocks that
// share a grid column and row; the bytes are those of one block over the
// whole rectangle.
TEST(MeanValueFillProcess, FourBlocksGiveTheBytesOfOne) {
  Pool pool;
  const int w = 1029, h = 1028;
  Scene s(w, h, PIXEL_FORMAT_8U, 13);
  s.mask.Box(2, 2, 1026, 1025);  // 1025 x 1024, its ring off the picture's border
  // A difference that varies along the ring, so that the membrane does.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (!s.mask.at(x, y))
        for (int c = 0; c < 3; ++c) s.target.Set(x, y, c, s.source.Get(x, y, c) + (x * 31 + y * 17 + c * 40) % 90);
  const Picture before = s.target;

  MeanValueFill split;
  split.SetThreadPool(&pool.pool);
  split.SetImageSize(w, h);
  split.ProcessMeanValueFillBGRA(s.source.Whole(), s.target.Whole(), s.mask.Record(), 0.0f);
  ASSERT_EQ(split.regionRects.size(), 1u);
  const RECT rect = split.regionRects[0];
  EXPECT_EQ(split.SplitBlocks(rect).size(), 4u);
  const std::vector<uint8_t> fourBlocks = s.target.bytes;

  s.target = before;
  MeanValueFill whole;
  whole.SetThreadPool(&pool.pool);
  ASSERT_TRUE(meanvalue_test::Prepare(whole, s.source, s.target, s.mask));
  Contours infos = meanvalue_test::RegionContours(whole, 0, s.source, s.target);
  whole.ProcessSummandBGRA(whole.regions[0], infos.infos.data(), rect, s.source.bytes.data(), s.target.bytes.data(), 0,
                           0);
  EXPECT_TRUE(s.target.bytes == fourBlocks);
  EXPECT_FALSE(s.target.bytes == before.bytes);
}

// The area inside a larger picture and a region of more than 2^20 pixels
// against the area's left edge: its own pixels there are samples, one of
// them on the row the two left blocks share, and every one keeps the
// target's value in both blocks.
TEST(MeanValueFillProcess, SamplesOnASharedRowKeepTheTarget) {
  Pool pool;
  const int w = 1040, h = 1030;
  Scene s(w, h, PIXEL_FORMAT_8U, 17);
  s.Ring(3, 3);
  const RECT area{4, 2, 1036, 1028};  // 1032 x 1026
  Mask areaMask(1032, 1026);
  areaMask.Box(0, 1, 1024, 1024);  // 1025 x 1024, against the area's left edge
  for (int y = 1; y <= 1024; ++y)
    for (int c = 0; c < 3; ++c) s.target.Set(4, 2 + y, c, 40 + (y + 7 * c) % 50);
  const Picture before = s.target;
  MeanValueFill fill;
  fill.SetThreadPool(&pool.pool);
  fill.SetImageSize(w, h);
  fill.ProcessMeanValueFillBGRA(s.source.Record(area, area), s.target.Record(area, area), areaMask.Record(), 0.0f);
  ASSERT_EQ(fill.regionRects.size(), 1u);
  ASSERT_EQ(fill.SplitBlocks(fill.regionRects[0]).size(), 4u);
  int wrong = 0;
  for (int y = 1; y <= 1024; ++y)
    for (int c = 0; c < 4; ++c) wrong += s.target.Get(4, 2 + y, c) != before.Get(4, 2 + y, c);
  EXPECT_EQ(wrong, 0);
}

}  // namespace
