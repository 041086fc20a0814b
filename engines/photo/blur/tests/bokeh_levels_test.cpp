// The bokeh source levels: their sizes, the highlight-preserving reduction
// step and its plan, the highlight weights of level 0 and the smaller
// levels made from it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "photo/blur/BokehManager.h"
#include "photo/base/QvImageUtil.h"

namespace {

using namespace photo;

// A w x h 16-bit BGRA picture held by the test.
struct Picture {
  // px is packed without padding between rows. rows and header refer to that storage, so a header
  // from Rows() is usable only while the Picture lives.
  int32_t w, h, channels;
  std::vector<uint16_t> px;
  std::vector<uint8_t*> rows;
  ImageRowHeader header;
  Picture(int32_t width, int32_t height, int32_t ch = 4)
      : w(width), h(height), channels(ch), px(size_t(width) * height * ch), rows(height) {}
  uint16_t* at(int x, int y) { return px.data() + (size_t(y) * w + x) * channels; }
  ImageRowHeader& Rows() {
    for (int y = 0; y < h; ++y) rows[y] = reinterpret_cast<uint8_t*>(at(0, y));
    BokehImageChunk chunk;
    chunk.nWidth = w;
    chunk.nHeight = h;
    chunk.ppRows = rows.data();
    header.Attach(chunk);
    // The chunk record is filled without a channel count, so the header gets it here; the
    // 3-channel cases depend on this.
    header.nChannels = channels;
    return header;
  }
};

// A large picture of one repeated row: every row pointer is the same.
struct RepeatedRow {
  std::vector<uint16_t> row;
  ImageRowHeader header;
  // The fill puts colour in all four samples of a pixel, then the loop overwrites the fourth with
  // alpha.
  RepeatedRow(int32_t w, int32_t h, uint16_t colour, uint16_t alpha) : row(size_t(w) * 4, colour) {
    for (int32_t x = 0; x < w; ++x) row[x * 4 + 3] = alpha;
    BokehImage image;
    image.nWidth = w;
    image.nHeight = h;
    // With stride 0 each row starts at the same address, so a 4000 x 3000 picture needs 32,000
    // bytes of pixels instead of 96 million.
    image.nStride = 0;
    image.pData = reinterpret_cast<uint8_t*>(row.data());
    header.Attach(image);
  }
};

// rowStride counts bytes, so the row offset is added before the cast to float; x then moves in
// floats, one pixel being channels of them.
float* FloatPixel(engutil::QvImage* image, int x, int y) {
  return reinterpret_cast<float*>(image->imageData + ptrdiff_t(y) * image->rowStride) + x * image->channels;
}

// The long side is brought down to 1600, 1200 and 800, and the short side follows, rounded to
// nearest: 1000 x 800 / 3000 = 266.7 gives 267. A source already within 1600 keeps its own size as
// level 0. 2000 x 1500 starts at 1200, without a 1600 level.
TEST(BokehLevels, LevelSizesFollowTheCaps) {
  struct Case {
    int32_t w, h;
    std::vector<engutil::QvSize> levels;
  } cases[] = {{4000, 3000, {{1600, 1200}, {1200, 900}, {800, 600}}},
               {1000, 700, {{1000, 700}, {800, 560}}},
               {2000, 1500, {{1200, 900}, {800, 600}}},
               {1300, 1000, {{1300, 1000}, {1200, 923}, {800, 615}}},
               {3000, 1000, {{1600, 533}, {1200, 400}, {800, 267}}},
               {1000, 3000, {{533, 1600}, {400, 1200}, {267, 800}}},
               {800, 600, {{800, 600}}},
               {1, 801, {{1, 801}, {1, 800}}}};
  for (const Case& c : cases) {
    RepeatedRow source(c.w, c.h, 20000, 65535);
    BokehManager manager;
    manager.MakeScaledImages(source.header);
    // Fatal on a mismatch, because the loop below uses the manager's count to index c.levels.
    ASSERT_EQ(manager.GetLevelCount(), int(c.levels.size())) << c.w << " x " << c.h;
    for (int j = 0; j < manager.GetLevelCount(); ++j) {
      const engutil::QvSize s = manager.GetLevelSize(j);
      EXPECT_EQ(s.width, c.levels[j].width) << c.w << " x " << c.h << " level " << j;
      EXPECT_EQ(s.height, c.levels[j].height) << c.w << " x " << c.h << " level " << j;
      for (engutil::QvImage* image : {manager.GetLevelColor(j), manager.GetLevelWeight(j)}) {
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, s.width);
        EXPECT_EQ(image->height, s.height);
        EXPECT_EQ(image->depth, 32);
      }
      // A flat opaque source stays flat on every level, weight 1.
      const int32_t x = s.width / 2, y = s.height / 2;
      EXPECT_NEAR(FloatPixel(manager.GetLevelColor(j), x, y)[1], 20000.0f, 0.5f);
      EXPECT_NEAR(FloatPixel(manager.GetLevelWeight(j), x, y)[0], 1.0f, 1e-5f);
    }
  }
}

// The colour moves from the plain average towards the brightest of the four samples by 43000 /
// 65536 x f, where f rises from 0 at 21000 to 1 at 59000. One white sample averages 16384, and
// 16384 + 49151 x 43000 / 65536 = 48633. With t = 0, or a brightest sample of only 21000, the
// average stays: 21000 / 4 = 5250. Alpha is averaged without the mix.
TEST(BokehLevels, HalvingStepMixesInTheBrightestNeighbour) {
  struct Case {
    float t;
    uint16_t tl, tr, bl, br;
    uint16_t colour;  // B, G and R
    uint16_t alpha;   // the plain bilinear value
  } cases[] = {{1.0f, 60000, 60000, 60000, 60000, 60000, 60000},
               {1.0f, 65535, 0, 0, 0, 48633, 16384},
               {0.0f, 65535, 0, 0, 0, 16384, 16384},
               {1.0f, 21000, 0, 0, 0, 5250, 5250},
               {1.0f, 40000, 0, 0, 0, 0, 10000}};
  for (const Case& c : cases) {
    for (int channels : {4, 3}) {
      Picture src(2, 2, channels), dst(1, 1, channels);
      const uint16_t v[4] = {c.tl, c.tr, c.bl, c.br};
      // i runs tl, tr, bl, br: i % 2 is the column and i / 2 the row.
      for (int i = 0; i < 4; ++i)
        for (int k = 0; k < channels; ++k) src.at(i % 2, i / 2)[k] = v[i];
      BokehManager::HighlightPreservedResize(src.Rows(), dst.Rows(), c.t);
      // The 0 in the 40000 row of the table is not an expected value; that case is computed below
      // and comes to 19842.
      uint16_t want = c.colour;
      if (c.tl == 40000) {
        // f = (40000 - 21000) x 65536 / 38000 = 32768, mix 21500.
        want = static_cast<uint16_t>((40000u * 21500u + 10000u * (65536u - 21500u) + 32768u) >> 16);
      }
      for (int k = 0; k < 3; ++k) EXPECT_EQ(dst.at(0, 0)[k], want) << c.tl << " t " << c.t << " k " << k;
      if (channels == 4) {
        EXPECT_EQ(dst.at(0, 0)[3], c.alpha) << c.tl;
      }
    }
  }
}

// 20 x 12 to 6 x 3 runs 20 x 12 -> 10 x 6 (t = 1), then 10 x 6 -> 6 x 3
// (m = 5 / 3, t = 1); 20 x 12 to 15 x 9 is one step of factor 1.33.
TEST(BokehLevels, ReductionPlanRunsHalvingsFirst) {
  // The random values themselves don't matter, since each block compares two results made from the
  // same src.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> any(0, 65535);
  Picture src(20, 12);
  for (uint16_t& v : src.px) v = static_cast<uint16_t>(any(rng));
  {
    Picture direct(6, 3), half(10, 6), manual(6, 3);
    BokehManager manager;
    manager.BokehResizeImage(src.Rows(), direct.Rows());
    // The same two steps by hand. The samples must match exactly, so a different order,
    // intermediate size or t in the plan would show up here.
    BokehManager::HighlightPreservedResize(src.Rows(), half.Rows(), 1.0f);
    BokehManager::HighlightPreservedResize(half.Rows(), manual.Rows(), 1.0f);
    EXPECT_EQ(direct.px, manual.px);
  }
  {
    Picture direct(15, 9), manual(15, 9);
    BokehManager manager;
    manager.BokehResizeImage(src.Rows(), direct.Rows());
    // t grows from 0 at a factor of 1.2 to 1 at about 1.6, so 20 / 15 gives about 0.33. It is
    // worked out in float because the comparison is exact and a slightly different t could change
    // a rounded sample.
    BokehManager::HighlightPreservedResize(src.Rows(), manual.Rows(), (20.0f / 15.0f - 1.2f) / 0.39999998f);
    EXPECT_EQ(direct.px, manual.px);
  }
  {
    // Equal sizes mean a plain copy. The target starts as zeros, so a match proves that it was
    // written.
    Picture copy(20, 12);
    BokehManager manager;
    manager.BokehResizeImage(src.Rows(), copy.Rows());
    EXPECT_EQ(copy.px, src.px);
  }
}

TEST(BokehLevels, SmallSourceIsLevelZeroWithHighlightWeights) {
  std::mt19937 rng(3);
  // Colours stop at 30000, too dark to be weighted, and alpha starts at 1, so the only highlights
  // and the only transparent pixel are those placed below.
  std::uniform_int_distribution<int> dim(0, 30000), opaque(1, 65535);
  Picture src(31, 17);
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < src.w; ++x) {
      uint16_t* p = src.at(x, y);
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint16_t>(dim(rng));
      p[3] = static_cast<uint16_t>(opaque(rng));
    }
  const auto white = [&](int x, int y) {
    uint16_t* p = src.at(x, y);
    p[0] = p[1] = p[2] = p[3] = 65535;
  };
  white(5, 5);
  // This one must keep weight 1 and its plain colour, so the general branch of the loop below
  // covers it.
  white(0, 3);  // on the border
  src.at(7, 7)[3] = 0;
  BokehManager manager;
  manager.MakeScaledImages(src.Rows());
  ASSERT_EQ(manager.GetLevelCount(), 1);
  engutil::QvImage* colour = manager.GetLevelColor(0);
  engutil::QvImage* weight = manager.GetLevelWeight(0);
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < src.w; ++x) {
      const float* c = FloatPixel(colour, x, y);
      const float w = *FloatPixel(weight, x, y);
      const uint16_t* p = src.at(x, y);
      EXPECT_EQ(c[3], p[3]) << x << "," << y;
      if (x == 5 && y == 5) {
        EXPECT_NEAR(w, 10.0f, 2e-6f);
        // Colour is stored already multiplied by its weight: 65535 x boost 2.2 x weight 10 =
        // 1441770, with a tolerance of about 144.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(c[k], 65535.0f * 2.2f * 10.0f, 65535.0f * 22.0f * 1e-4f);
      } else if (x == 7 && y == 7) {
        EXPECT_EQ(w, 0.0f);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(c[k], 0.0f);
      } else {
        EXPECT_EQ(w, 1.0f) << x << "," << y;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(c[k], p[k]) << x << "," << y;
      }
    }
}

// Cases repeat every three columns, so columns 1 to 3 meet each case once, while columns 0 and 2
// of the top row show a highlight and a transparent pixel on the border. A NaN alpha is not 0, so
// it counts as opaque.
TEST(BokehLevels, HighlightWeightsAndAlpha) {
  // 5 x 3 floats, border 1 before any level: only the middle row's
  // columns 1 ... 3 are weighted.
  engutil::QvImage* colour = photo::qvCreateImage({5, 3}, 32, 4);
  engutil::QvImage* weight = photo::qvCreateImage({5, 3}, 32, 1);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float b, g, r, a;
    float weight, colour;  // colour: expected B (all three equal)
  } cases[] = {{65535, 65535, 65535, nan, 9.999999f, 65535.0f * 2.2f * 10.0f},
               {30000, 30000, 30000, 1, 1.0f, 30000.0f},
               {1, 2, 3, 0, 0.0f, 0.0f}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const Case& c = cases[x % 3];
      float* p = FloatPixel(colour, x, y);
      p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = c.a;
    }
  BokehManager manager;
  manager.ApplyHighlight(colour, weight);
  for (int x = 1; x <= 3; ++x) {
    const Case& c = cases[x % 3];
    EXPECT_NEAR(*FloatPixel(weight, x, 1), c.weight, 2e-6f) << x;
    // For the transparent case the tolerance is 0 as well, so its colour must be exactly 0.
    EXPECT_NEAR(FloatPixel(colour, x, 1)[0], c.colour, c.colour * 1e-4f) << x;
  }
  // The border: weight 1 and the colour kept, unless alpha is 0.
  EXPECT_EQ(*FloatPixel(weight, 0, 0), 1.0f);
  EXPECT_EQ(FloatPixel(colour, 0, 0)[0], 65535.0f);
  EXPECT_EQ(*FloatPixel(weight, 2, 0), 0.0f);
  EXPECT_EQ(FloatPixel(colour, 2, 0)[2], 0.0f);
  // NaN never equals itself, so an equality check could not show that alpha was left alone.
  EXPECT_TRUE(std::isnan(FloatPixel(colour, 0, 0)[3]));
  photo::qvReleaseImage(&colour);
  photo::qvReleaseImage(&weight);
}

// The colour is full white, so this also shows that alpha 0 wins over the highlight weight, on
// level 0 and on the 800 x 560 level alike.
TEST(BokehLevels, TransparentSourceGivesZeroLevels) {
  RepeatedRow source(1000, 700, 65535, 0);
  BokehManager manager;
  manager.MakeScaledImages(source.header);
  ASSERT_EQ(manager.GetLevelCount(), 2);
  for (int j = 0; j < 2; ++j) {
    const engutil::QvSize s = manager.GetLevelSize(j);
    for (int y = 0; y < s.height; y += 7)
      for (int x = 0; x < s.width; x += 5) {
        ASSERT_EQ(*FloatPixel(manager.GetLevelWeight(j), x, y), 0.0f) << j;
        for (int k = 0; k < 4; ++k) ASSERT_EQ(FloatPixel(manager.GetLevelColor(j), x, y)[k], 0.0f) << j;
      }
  }
}

// A smaller count leaves the pictures of the levels beyond it until
// ReleaseBuffer.
TEST(BokehLevels, ExtraLevelsStayUntilReleased) {
  BokehManager manager;
  {
    RepeatedRow big(1300, 1000, 100, 65535);
    manager.MakeScaledImages(big.header);
  }
  ASSERT_EQ(manager.GetLevelCount(), 3);
  // Kept to show later that the very same picture is still held, not one made again.
  engutil::QvImage* third = manager.GetLevelColor(2);
  {
    RepeatedRow small(300, 200, 100, 65535);
    manager.MakeScaledImages(small.header);
  }
  // 300 x 200 needs one level only. The count drops to 1, yet the getters still answer for indexes
  // past it, so a non-null picture does not mean that the level is in use.
  EXPECT_EQ(manager.GetLevelCount(), 1);
  EXPECT_EQ(manager.GetLevelColor(2), third);
  EXPECT_NE(manager.GetLevelWeight(1), nullptr);
  EXPECT_EQ(manager.ReleaseBuffer(), 0);
  // Release covers the pictures beyond the current count too, not just level 0.
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(manager.GetLevelColor(j), nullptr);
    EXPECT_EQ(manager.GetLevelWeight(j), nullptr);
  }
  EXPECT_TRUE(BokehManager::InitStaticMembers());
  // The caps are static, shared by all managers, and run from largest to smallest.
  EXPECT_EQ(BokehManager::m_max_scale_length[0], 1600);
  EXPECT_EQ(BokehManager::m_max_scale_length[1], 1200);
  EXPECT_EQ(BokehManager::m_max_scale_length[2], 800);
}

}  // namespace
