// The magic selection's clean-up of a stroke's update: spots and holes at
// working scale (sizes, the brush square, the border, the colour boundary,
// the changed box and the spot map), the stroke's region of the cut and the
// restore of changes unrelated to the stroke; failed scratch from
// FailingAlloc.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FailingAlloc.h"
#include "selection/magicselect/MagicSelection.h"
#include "selection/tests/Planes.h"

namespace {

using engutil::QvImagePtr;
using kelto::MagicSelection;
using kelto::QvImage;
using kelto::QvRect;
using kelto::QvSize;
using kelto_test::At;
using kelto_test::Filled;
using kelto_test::Paint;

int Count(QvImage* image, unsigned char value) {
  int n = 0;
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) n += At(image, x, y) == value;
  return n;
}

constexpr int kSide = 80;

// An object with working images of kSide x kSide: alpha 0, a grey colour
// image, the brush square at the top-left corner's inside, the spot map.
struct Working {
  Working() {
    m.m_nScaleWidth = m.m_nScaleHeight = kSide;
    m.m_pScaleAlpha = Filled(kSide, kSide, 1, 0);
    m.m_pScaleWorkMask = Filled(kSide, kSide, 1, 0);
    m.m_pScaleImage = Filled(kSide, kSide, 3, 100);
    m.m_pLocalScaleBuffer = kelto::AllocateBytes(size_t(kSide) * kSide);
    m.m_brushRoi = QvRect{5, 5, 9, 9};
  }
  // A colour block of the picture under r.
  void Colour(const QvRect& r, unsigned char value) { Paint(m.m_pScaleImage, r, value); }
  unsigned char Spot(int x, int y) const { return m.m_pLocalScaleBuffer[y * kSide + x]; }
  MagicSelection m;
};

}  // namespace

// Islands of selection: by size, colour boundary, brush square and border.
TEST(MagicSelectionSpots, IslandsBySizeColourBrushAndBorder) {
  struct Case {
    const char* name;
    QvRect island;
    int extra;             // pixels added in the row below the island's box
    unsigned char colour;  // of the island in the picture (background 100)
    bool removed;
  } cases[] = {
      {"39 pixels", {40, 40, 13, 3}, 0, 250, true},
      {"251 pixels", {30, 30, 19, 13}, 4, 100, false},
      {"100 pixels, flat colour", {40, 40, 10, 10}, 0, 100, true},
      {"100 pixels, strong colour step", {40, 40, 10, 10}, 0, 250, false},
      {"4 pixels in the brush square", {12, 12, 2, 2}, 0, 100, false},
      {"4 pixels sharing only an edge with the brush square", {14, 8, 2, 2}, 0, 100, true},
      {"4 pixels on the roi's border", {0, 40, 2, 2}, 0, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Working w;
    Paint(w.m.m_pScaleAlpha, c.island, 255);
    Paint(w.m.m_pScaleAlpha, QvRect{c.island.x, c.island.y + c.island.height, c.extra, 1}, 255);
    w.Colour(c.island, c.colour);
    const int selected = Count(w.m.m_pScaleAlpha, 255);
    QvRect changed{60, 60, 5, 5};
    w.m.RemoveSpotRegions(QvRect{0, 0, kSide, kSide}, changed);
    EXPECT_EQ(Count(w.m.m_pScaleAlpha, 255), c.removed ? 0 : selected);
    const QvRect& i = c.island;
    if (c.removed) {
      // The box grows to hold the spot; the spot map holds it dilated 3 x 3.
      EXPECT_EQ(changed.x, i.x);
      EXPECT_EQ(changed.y, i.y);
      EXPECT_EQ(changed.x + changed.width, 65);
      EXPECT_EQ(changed.y + changed.height, 65);
      EXPECT_EQ(w.Spot(i.x, i.y), 255);
      EXPECT_EQ(w.Spot(i.x - 1, i.y - 1), 255);
      EXPECT_EQ(w.Spot(i.x + i.width, i.y + i.height), 255);
      EXPECT_EQ(w.Spot(i.x - 2, i.y), 0);
    } else {
      EXPECT_EQ(changed.x, 60);
      EXPECT_EQ(changed.y, 60);
      EXPECT_EQ(changed.width, 5);
      EXPECT_EQ(changed.height, 5);
      EXPECT_EQ(w.Spot(i.x, i.y), 0);
    }
  }
}

// Holes in the fully selected area: partly selected pixels count as hole;
// small ones are filled to 255, large ones and background reaching the
// roi's border stay.
TEST(MagicSelectionSpots, HolesAreFilledByTheSameRules) {
  Working w;
  Paint(w.m.m_pScaleAlpha, QvRect{20, 20, 50, 50}, 255);
  Paint(w.m.m_pScaleAlpha, QvRect{30, 30, 3, 3}, 100);   // soft, small
  Paint(w.m.m_pScaleAlpha, QvRect{40, 40, 20, 20}, 0);   // 400 pixels
  QvRect changed{50, 25, 2, 2};
  w.m.RemoveSpotRegions(QvRect{0, 0, kSide, kSide}, changed);
  EXPECT_EQ(At(w.m.m_pScaleAlpha, 31, 31), 255);
  EXPECT_EQ(At(w.m.m_pScaleAlpha, 50, 50), 0);
  EXPECT_EQ(At(w.m.m_pScaleAlpha, 5, 70), 0);
  EXPECT_EQ(changed.x, 30);
  EXPECT_EQ(changed.y, 25);
  EXPECT_EQ(changed.x + changed.width, 52);
  EXPECT_EQ(changed.y + changed.height, 33);
  // Filled holes are not spots.
  EXPECT_EQ(w.Spot(31, 31), 0);

  // An invalid roi changes nothing, the box included.
  QvRect untouched{1, 2, 3, 4};
  w.m.RemoveSpotRegions(QvRect{70, 70, 20, 20}, untouched);
  EXPECT_EQ(untouched.x, 1);
  EXPECT_EQ(untouched.height, 4);
}

TEST(MagicSelectionSpots, BoundaryDifferenceAndSpotRecord) {
  Working w;
  QvImagePtr labels(Filled(10, 10, 1, 0));
  Paint(labels.get(), QvRect{0, 0, 3, 10}, 2);
  Paint(labels.get(), QvRect{6, 0, 4, 10}, 255);
  // Labels 2 and 255 never touch.
  EXPECT_EQ(w.m.ComputeBoundaryDifference(labels.get(), QvRect{0, 0, 10, 10}, 2, 255), 0.0f);
  // 2 next to 0 across a colour step of 10 a channel: 300 per pair.
  w.Colour(QvRect{3, 0, 3, 10}, 110);
  EXPECT_FLOAT_EQ(w.m.ComputeBoundaryDifference(labels.get(), QvRect{0, 0, 10, 10}, 2, 0), 300.0f);
  EXPECT_EQ(w.m.ComputeBoundaryDifference(nullptr, QvRect{0, 0, 10, 10}, 2, 0), 0.0f);

  // Every pixel of the label in the box is marked, another component's too.
  std::vector<unsigned char> spots(100, 0);
  IppiConnectedComp component{};
  component.rect = IppiRect{0, 0, 8, 2};
  MagicSelection::RecordSpotRegion(spots.data(), 10, labels->imageData, labels->rowStride, component, 255);
  EXPECT_EQ(spots[6], 255);
  EXPECT_EQ(spots[17], 255);
  EXPECT_EQ(spots[8], 0);
  EXPECT_EQ(spots[0], 0);
}

// The stroke's 4-connected region of the cut stays; a diagonal neighbour
// goes; an unselected centre changes nothing.
TEST(MagicSelectionSpots, IsolatedRegionsOfTheCut) {
  Working w;
  w.m.m_pSegmentImage = Filled(kSide, kSide, 1, 0);
  w.m.m_segmentRoi = QvRect{10, 10, 40, 40};
  Paint(w.m.m_pSegmentImage, QvRect{15, 15, 10, 10}, 255);
  Paint(w.m.m_pSegmentImage, QvRect{25, 25, 5, 5}, 255);  // diagonal
  Paint(w.m.m_pSegmentImage, QvRect{55, 55, 5, 5}, 255);  // outside the roi
  w.m.m_strokeCenterX = 12;
  w.m.m_strokeCenterY = 12;
  w.m.RemoveIsolatedRegions();
  EXPECT_EQ(Count(w.m.m_pSegmentImage, 255), 100 + 25 + 25);
  w.m.m_strokeCenterX = 20;
  w.m.m_strokeCenterY = 20;
  w.m.RemoveIsolatedRegions();
  EXPECT_EQ(At(w.m.m_pSegmentImage, 20, 20), 255);
  EXPECT_EQ(At(w.m.m_pSegmentImage, 27, 27), 0);
  EXPECT_EQ(At(w.m.m_pSegmentImage, 57, 57), 255);
  EXPECT_EQ(Count(w.m.m_pSegmentImage, 255), 100 + 25);
}

// A change 8-connected to a change in the stroke square stays; one cut off
// by an unchanged pixel is undone.
TEST(MagicSelectionSpots, UnrelatedChangesAreRestored) {
  MagicSelection m;
  QvImagePtr alpha(Filled(60, 40, 1, 0));
  const QvRect roi{10, 5, 40, 30};
  m.m_pOriginalAlphaRoi = Filled(roi.width, roi.height, 1, 0);
  Paint(alpha.get(), QvRect{20, 15, 3, 3}, 255);  // under the stroke
  Paint(alpha.get(), QvRect{23, 18, 2, 2}, 255);  // diagonal contact
  Paint(alpha.get(), QvRect{27, 15, 2, 2}, 255);  // a gap of two columns
  SelectionStroke stroke{};
  stroke.nX = 21;
  stroke.nY = 16;
  stroke.nRadius = 1;
  m.RestoreUnrelatedAlphaChange(alpha.get(), roi, stroke);
  EXPECT_EQ(At(alpha.get(), 21, 16), 255);
  EXPECT_EQ(At(alpha.get(), 24, 19), 255);
  EXPECT_EQ(At(alpha.get(), 27, 15), 0);
  // A stroke centre outside the roi changes nothing.
  Paint(alpha.get(), QvRect{27, 15, 2, 2}, 255);
  stroke.nX = 5;
  m.RestoreUnrelatedAlphaChange(alpha.get(), roi, stroke);
  EXPECT_EQ(At(alpha.get(), 27, 15), 255);
}

// A scratch request that fails raises LocalBufferBadAlloc.
TEST(MagicSelectionSpots, FailedScratchThrows) {
  Working w;
  Paint(w.m.m_pScaleAlpha, QvRect{40, 40, 3, 3}, 255);
  int thrown = 0;
  for (int k = 0; k < 20; ++k) {
    w.m.m_scatterBuffer.Release();
    failalloc::FailAfter(k);
    QvRect changed{0, 0, 1, 1};
    try {
      w.m.RemoveSpotRegions(QvRect{0, 0, kSide, kSide}, changed);
    } catch (const kelto::LocalBufferBadAlloc& e) {
      EXPECT_STREQ(e.message, "Bad Allocation for Local Buffer");
      ++thrown;
    }
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    if (!failed) break;
  }
  EXPECT_GT(thrown, 0);
}
