// The plain-region fill after a foreground stroke: the region around the
// update, and which holes are taken (size, background strokes, soft alpha,
// a colour confined to the hole, the region's size and selected share);
// the working colour image is left as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "selection/magicselect/MagicSelection.h"
#include "selection/tests/Planes.h"

namespace {

using engutil::QvImagePtr;
using kelto::MagicSelection;
using kelto::QvImage;
using kelto::QvRect;
using kelto::QvSize;
using kelto_test::Filled;
using kelto_test::Paint;

SelectionStroke Stroke(int x, int y, int r, bool foreground = true) {
  SelectionStroke s;
  s.nX = x, s.nY = y, s.nRadius = r, s.bForeground = foreground;
  return s;
}

constexpr int kSide = 100;

// An unscaled 100 x 100 binding: a plain picture, no stroke labels, the
// alpha selected but for a 6 x 6 hole at (50, 50).
struct Plain {
  Plain() {
    m.m_nWidth = m.m_nHeight = kSide;
    m.m_nScaleWidth = m.m_nScaleHeight = kSide;
    m.m_pScaleImage = Filled(kSide, kSide, 3, 120);
    m.m_pStrokeMap = Filled(kSide, kSide, 1, 3);
    alpha.reset(Filled(kSide, kSide, 1, 255));
    Paint(alpha.get(), kHole, 0);
  }
  int HoleSelected() const {
    int n = 0;
    for (int y = kHole.y; y < kHole.y + kHole.height; ++y)
      for (int x = kHole.x; x < kHole.x + kHole.width; ++x) n += alpha->imageData[y * alpha->rowStride + x] == 255;
    return n;
  }
  static constexpr QvRect kHole{50, 50, 6, 6};
  MagicSelection m;
  QvImagePtr alpha;
};

}  // namespace

TEST(MagicSelectionPlainFill, RegionReachesTowardsTheNearerSide) {
  MagicSelection m;
  m.m_nWidth = 1000;
  m.m_nHeight = 1000;
  struct Case {
    int sx, sy;
    QvRect expected;
  } cases[] = {
      {100, 500, {0, 460, 150, 180}},    // left band: 8r to the left
      {399, 500, {0, 460, 150, 180}},
      {400, 500, {10, 460, 180, 180}},   // middle: 4r each side
      {599, 500, {10, 460, 180, 180}},
      {600, 500, {50, 460, 180, 180}},   // right band: 8r to the right
      {500, 100, {10, 420, 180, 180}},   // top band: 8r upwards
      {500, 900, {10, 500, 180, 180}},   // bottom band: 8r downwards
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sx << ", " << c.sy);
    // roi from (50, 500), 100 x 100; radius 10.
    const QvRect r = m.DetermineFillPlainRegionROI(QvRect{50, 500, 100, 100}, Stroke(c.sx, c.sy, 10));
    EXPECT_EQ(r.x, c.expected.x);
    EXPECT_EQ(r.width, c.expected.width);
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.height, c.expected.height);
  }
}

TEST(MagicSelectionPlainFill, WhichHolesAreTaken) {
  const QvRect update{40, 40, 20, 20};
  struct Case {
    const char* name;
    std::function<void(Plain&)> setUp;
    SelectionStroke stroke;
    QvRect roi;
    bool filled;
  } cases[] = {
      {"a flat hole continuing into its surroundings", [](Plain&) {}, Stroke(50, 50, 5), update, true},
      {"a background stroke", [](Plain&) {}, Stroke(50, 50, 5, false), update, false},
      {"a colour confined to the hole", [](Plain& p) { Paint(p.m.m_pScaleImage, Plain::kHole, 30); },
       Stroke(50, 50, 5), update, false},
      {"a background label on the hole", [](Plain& p) { Paint(p.m.m_pStrokeMap, QvRect{52, 52, 1, 1}, 2); },
       Stroke(50, 50, 5), update, false},
      {"soft alpha next to the hole", [](Plain& p) { Paint(p.alpha.get(), QvRect{56, 53, 1, 1}, 128); },
       Stroke(50, 50, 5), update, false},
      {"a working rectangle 19 wide", [](Plain&) {}, Stroke(50, 50, 0), QvRect{40, 40, 19, 40}, false},
      {"under 40 % selected",
       [](Plain& p) {
         Paint(p.alpha.get(), QvRect{20, 20, 60, 37}, 0);
         Paint(p.alpha.get(), QvRect{20, 57, 60, 1}, 0);
         Paint(p.alpha.get(), Plain::kHole, 0);
       },
       Stroke(50, 50, 5), update, false},
      {"a hole of a quarter of the region", [](Plain& p) { Paint(p.alpha.get(), QvRect{50, 50, 30, 30}, 0); },
       Stroke(50, 50, 5), update, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plain p;
    c.setUp(p);
    const std::vector<unsigned char> picture(p.m.m_pScaleImage->imageData,
                                             p.m.m_pScaleImage->imageData + p.m.m_pScaleImage->rowStride * kSide);
    std::vector<unsigned char> before(p.alpha->imageData, p.alpha->imageData + p.alpha->rowStride * kSide);
    p.m.FillPlainRegion(p.alpha.get(), c.roi, c.stroke);
    const std::vector<unsigned char> after(p.alpha->imageData, p.alpha->imageData + p.alpha->rowStride * kSide);
    if (c.filled) {
      EXPECT_EQ(p.HoleSelected(), 36);
      // Nothing but the hole changed: the fill only sets 255.
      for (size_t i = 0; i < after.size(); ++i)
        if (before[i] != after[i]) {
          ASSERT_EQ(after[i], 255) << i;
        }
    } else {
      EXPECT_EQ(after, before);
    }
    const std::vector<unsigned char> pictureAfter(p.m.m_pScaleImage->imageData,
                                                  p.m.m_pScaleImage->imageData + p.m.m_pScaleImage->rowStride * kSide);
    EXPECT_EQ(pictureAfter, picture);
  }
}

TEST(MagicSelectionPlainFill, StepHelpers) {
  MagicSelection m;
  m.m_pStrokeMap = Filled(20, 20, 1, 3);
  Paint(m.m_pStrokeMap, QvRect{12, 12, 1, 1}, 2);
  std::vector<unsigned char> mask(100, 0);
  mask[2 * 10 + 2] = 1;
  // rect (0, 0, 5, 5) relative to a work roi at (10, 10).
  const IppiRect rect{0, 0, 5, 5};
  EXPECT_TRUE(m.IsHaveStrokeLabel(2, QvRect{10, 10, 10, 10}, nullptr, 10, rect, 1));
  EXPECT_TRUE(m.IsHaveStrokeLabel(2, QvRect{10, 10, 10, 10}, mask.data(), 10, rect, 1));
  EXPECT_FALSE(m.IsHaveStrokeLabel(2, QvRect{10, 10, 10, 10}, mask.data(), 10, rect, 7));
  EXPECT_FALSE(m.IsHaveStrokeLabel(2, QvRect{0, 0, 10, 10}, nullptr, 10, rect, 1));

  std::vector<unsigned char> soft(100, 0);
  soft[2 * 10 + 3] = 255;
  EXPECT_FALSE(m.IsOverlapWithMask(soft.data(), 10, mask.data(), 10, rect, 1));
  soft[2 * 10 + 2] = 255;
  EXPECT_TRUE(m.IsOverlapWithMask(soft.data(), 10, mask.data(), 10, rect, 1));
  EXPECT_FALSE(m.IsOverlapWithMask(nullptr, 10, mask.data(), 10, rect, 1));

  // Two labelled pixels, one of the seed colour: 0.5.
  std::vector<unsigned char> colour(300, 9);
  mask[3] = 1;
  colour[3 * 3 + 1] = 10;
  const unsigned char seed[3] = {9, 9, 9};
  IppiConnectedComp comp{};
  comp.rect = IppiRect{0, 0, 5, 5};
  EXPECT_FLOAT_EQ(m.ComputeFillCoverRatio(mask.data(), 10, colour.data(), 30, comp, 1, seed), 0.5f);
  EXPECT_EQ(m.ComputeFillCoverRatio(mask.data(), 10, colour.data(), 30, comp, 4, seed), 0.0f);
}

// At half scale the hole is examined at working size and its fill, grown by
// one working pixel, is upsampled over the full-resolution hole.
TEST(MagicSelectionPlainFill, HalfScaleHoleIsFilledAtFullResolution) {
  MagicSelection m;
  m.m_nWidth = m.m_nHeight = 200;
  m.m_nScaleWidth = m.m_nScaleHeight = 100;
  m.m_fScaleX = m.m_fScaleY = 0.5f;
  m.m_pScaleImage = Filled(100, 100, 3, 120);
  m.m_pStrokeMap = Filled(100, 100, 1, 3);
  QvImagePtr alpha(Filled(200, 200, 1, 255));
  Paint(alpha.get(), QvRect{100, 100, 12, 12}, 0);
  m.FillPlainRegion(alpha.get(), QvRect{80, 80, 40, 40}, Stroke(100, 100, 10));
  int hole = 0;
  for (int y = 100; y < 112; ++y)
    for (int x = 100; x < 112; ++x) hole += alpha->imageData[y * alpha->rowStride + x] == 255;
  EXPECT_EQ(hole, 144);
}
