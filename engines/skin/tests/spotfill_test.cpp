// The spot fill's measures on small hand-made states (the skin colour of
// the band around a mark: skin-weighted, plain, outside the facial region;
// the elliptic structuring mask; the masked differences), the fill of one
// spot in a uniform area and at the border, and the manual removal on the
// drawn portrait with a dark dot on the cheek.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "FakeHost.h"
#include "Portrait.h"
#include "SpotPortrait.h"
#include "skin/engine/SkinBeautify.h"

namespace {

using engutil::QvImage;
using engutil::QvImagePtr;
using engutil::QvPoint;
using engutil::QvRect;
using skin::AutoFillSpotTask;
using skin::SkinBeautify;

std::unique_ptr<SkinBeautify> MakeEngine() {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 1}});
  return std::make_unique<SkinBeautify>();
}

void Paint(QvImage* image, int x, int y, uint8_t b, uint8_t g, uint8_t r) {
  uint8_t* p = image->imageData + image->rowStride * y + 4 * x;
  p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
}

// A 16 x 16 photo: (10, 20, 30) left of column 8, (200, 210, 220) from it
// on; the skin map marks the left half. The mark is the 2 x 2 square at
// (7, 7) of the rectangle (4, 4, 8, 8); with margin 2 its band spans
// columns and rows 5 ... 10, half of it on either colour.
class SpotColour : public ::testing::Test {
 protected:
  void SetUp() override {
    m_engine = MakeEngine();
    SkinBeautify& e = *m_engine;
    e.m_src_image = engutil::qvCreateImage({16, 16}, 8, 4);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) x < 8 ? Paint(e.m_src_image, x, y, 10, 20, 30) : Paint(e.m_src_image, x, y, 200, 210, 220);
    SetFace({0, 0, 16, 16}, true);
    m_mask.assign(8 * 8, 0);
    for (int y = 3; y < 5; ++y)
      for (int x = 3; x < 5; ++x) m_mask[size_t(y * 8 + x)] = 255;
  }
  void SetFace(QvRect face, bool leftIsSkin) {
    SkinBeautify& e = *m_engine;
    engutil::qvReleaseImage(&e.m_skin_binary_map);
    e.m_skin_map_rect = face;
    e.m_skin_binary_map = engutil::qvCreateImage({face.width, face.height}, 8, 1);
    for (int y = 0; y < face.height; ++y)
      for (int x = 0; x < face.width; ++x)
        e.m_skin_binary_map->imageData[e.m_skin_binary_map->rowStride * y + x] =
            leftIsSkin && face.x + x < 8 ? 255 : 0;
  }
  std::vector<int> Colour(bool* ok) {
    uint8_t c[3] = {1, 2, 3};
    *ok = m_engine->ComputeAverageSkinColor({4, 4, 8, 8}, 2, m_mask.data(), 8, c);
    return {c[0], c[1], c[2]};
  }
  std::unique_ptr<SkinBeautify> m_engine;
  std::vector<uint8_t> m_mask;
};

TEST_F(SpotColour, SkinWeightedThenPlainThenNothing) {
  bool ok = false;
  EXPECT_EQ(Colour(&ok), (std::vector<int>{10, 20, 30}));  // only the skin half counts
  EXPECT_TRUE(ok);
  SetFace({0, 0, 16, 16}, false);
  EXPECT_EQ(Colour(&ok), (std::vector<int>{105, 115, 125}));  // no skin: 16 pixels of each, rounded
  EXPECT_TRUE(ok);
  // The band clipped to columns and rows 5 ... 9: 13 pixels of the left
  // colour and 8 of the right.
  SetFace({4, 4, 6, 6}, false);
  EXPECT_EQ(Colour(&ok), (std::vector<int>{(13 * 10 + 8 * 200 + 10) / 21, (13 * 20 + 8 * 210 + 10) / 21,
                                           (13 * 30 + 8 * 220 + 10) / 21}));
  SetFace({12, 12, 4, 4}, true);  // the band never reaches the facial region
  EXPECT_EQ(Colour(&ok), (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(ok);
}

TEST(SpotEllipse, SquareAndStretchedMasks) {
  struct Case {
    int width, height;
  };
  for (const Case c : {Case{5, 5}, Case{9, 5}, Case{3, 7}}) {
    std::vector<uint8_t> m(size_t(c.width * c.height), 7);
    SkinBeautify::MakeEllipseMask(m.data(), c.width, c.height);
    auto at = [&](int x, int y) { return int(m[size_t(y * c.width + x)]); };
    EXPECT_EQ(at(c.width / 2, c.height / 2), 255) << c.width << "x" << c.height;
    for (const QvPoint p : {QvPoint{0, 0}, QvPoint{c.width - 1, 0}, QvPoint{0, c.height - 1},
                            QvPoint{c.width - 1, c.height - 1}})
      EXPECT_EQ(at(p.x, p.y), 0) << c.width << "x" << c.height;
    for (int y = 0; y < c.height; ++y) {
      EXPECT_EQ(at(c.width / 2, y), 255) << c.width << "x" << c.height << " row " << y;
      for (int x = 0; x < c.width; ++x) EXPECT_TRUE(at(x, y) == 0 || at(x, y) == 255);
    }
  }
}

TEST(SpotDifferences, MaskedSampledAndStopped) {
  // Two 3 x 2 windows of an 8 x 3 image, at (0, 0) and (4, 1).
  QvImagePtr image(engutil::qvCreateImage({8, 3}, 8, 4));
  std::memset(image->imageData, 0, size_t(image->rowStride) * 3);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) Paint(image.get(), x, y, 10, 10, 10), Paint(image.get(), 4 + x, 1 + y, 13, 8, 10);
  Paint(image.get(), 5, 2, 0, 0, 0);  // second window (1, 1): 10 + 10 + 10 from the first
  QvImagePtr mask(engutil::qvCreateImage({3, 2}, 8, 1));
  for (int y = 0; y < 2; ++y) std::memset(mask->imageData + mask->rowStride * y, 255, 3);
  mask->imageData[2] = 254;  // only exactly 255 counts
  const QvPoint a{0, 0}, b{4, 1};
  // Row 0: two pixels of 3 + 2; row 1: 5 + 30 + 5.
  EXPECT_EQ(SkinBeautify::ComputeSubsampleSADWithMask(image.get(), mask.get(), 1, 1, a, b, 1000), 10 + 40);
  EXPECT_EQ(SkinBeautify::ComputeSubsampleSADWithMask(image.get(), mask.get(), 1, 1, a, b, 9), 10);  // stopped
  EXPECT_EQ(SkinBeautify::ComputeSubsampleSADWithMask(image.get(), mask.get(), 2, 1, a, b, 1000), 5 + 10);
  EXPECT_EQ(SkinBeautify::ComputeSubsampleSADWithMask(image.get(), mask.get(), 1, 2, a, b, 1000), 10);
  EXPECT_FLOAT_EQ(SkinBeautify::ComputeAverageSADWithMask(image.get(), mask.get(), a, b), 50.0f / 5);
  EXPECT_EQ(SkinBeautify::ComputeSADWithMaskNeon(image.get(), mask.get(), a, b, 1000), 0);
  for (int y = 0; y < 2; ++y) std::memset(mask->imageData + mask->rowStride * y, 1, 3);
  EXPECT_FLOAT_EQ(SkinBeautify::ComputeAverageSADWithMask(image.get(), mask.get(), a, b), 0.0f);
}

// A uniform 40 x 40 photo with black spots: the membrane of the
// surrounding colour and any window pasted over it are that colour, in the
// middle and at the corner (where every rectangle is clipped).
TEST(SpotFill, UniformAreaFillsWithItsColour) {
  const std::unique_ptr<SkinBeautify> e = MakeEngine();
  e->m_src_image = engutil::qvCreateImage({40, 40}, 8, 4);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) Paint(e->m_src_image, x, y, 90, 100, 110);
  const uint8_t colour[3] = {90, 100, 110};
  for (const QvRect spot : {QvRect{15, 15, 10, 10}, QvRect{0, 0, 6, 6}}) {
    // The mark reaches two pixels past the black.
    for (int y = spot.y + 2; y < spot.y + spot.height - 2; ++y)
      for (int x = spot.x + 2; x < spot.x + spot.width - 2; ++x) Paint(e->m_src_image, x, y, 0, 0, 0);
    for (uint8_t mark : {uint8_t(255), uint8_t(1)}) {
      const std::vector<uint8_t> mask(size_t(spot.width * spot.height), mark);
      QvImagePtr patch(engutil::qvCreateImage({spot.width, spot.height}, 8, 4));
      ASSERT_TRUE(e->FillSpotRegionBySmartClone(spot, colour, mask.data(), spot.width, &e->m_clone, patch.get()));
      for (int y = 0; y < spot.height; ++y)
        for (int x = 0; x < spot.width; ++x) {
          const uint8_t* p = patch->imageData + patch->rowStride * y + 4 * x;
          ASSERT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{90, 100, 110}))
              << spot.x << " " << int(mark) << " " << x << "," << y;
        }
    }
    for (int y = spot.y; y < spot.y + spot.height; ++y)
      for (int x = spot.x; x < spot.x + spot.width; ++x) Paint(e->m_src_image, x, y, 90, 100, 110);
  }
}

// Seven spots of a uniform 60 x 60 photo filled from one queue by one
// worker and by an engine of eight (a worker for each three spots): every
// patch is the surrounding colour, the same both ways.
TEST(SpotFill, AutomaticTasksOnOneAndEightWorkers) {
  std::vector<std::vector<uint8_t>> results;
  for (int threads : {1, 8}) {
    fakehost::FakeHost host({{"machdep.cpu.thread_count", threads}});
    SkinBeautify e;
    e.m_src_image = engutil::qvCreateImage({60, 60}, 8, 4);
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 60; ++x) Paint(e.m_src_image, x, y, 90, 100, 110);
    e.m_skin_map_rect = {0, 0, 60, 60};
    e.m_skin_binary_map = engutil::qvCreateImage({60, 60}, 8, 1);
    std::memset(e.m_skin_binary_map->imageData, 255, size_t(e.m_skin_binary_map->rowStride) * 60);
    std::vector<AutoFillSpotTask> tasks;
    std::vector<QvImagePtr> images;
    for (int i = 0; i < 7; ++i) {
      const QvRect spot{2 + 8 * i, 4 + 7 * i, 7, 6};
      for (int y = spot.y + 2; y < spot.y + spot.height - 2; ++y)
        for (int x = spot.x + 2; x < spot.x + spot.width - 2; ++x) Paint(e.m_src_image, x, y, 0, 0, 0);
      const QvRect work = engutil::qvEnlargeROI(spot, {60, 60}, 2, 2, 2, 2, false);
      images.emplace_back(engutil::qvCreateImage({work.width, work.height}, 8, 1));
      QvImage* mask = images.back().get();
      images.emplace_back(engutil::qvCreateImage({spot.width, spot.height}, 8, 4));
      tasks.push_back(AutoFillSpotTask{spot, work, mask, images.back().get()});
    }
    e.MultiThreadAutoFillSpot(tasks.data(), int(tasks.size()), 2);
    std::vector<uint8_t> all;
    for (const AutoFillSpotTask& t : tasks)
      for (int y = 0; y < t.spotRect.height; ++y)
        for (int x = 0; x < t.spotRect.width; ++x) {
          const uint8_t* p = t.patch->imageData + t.patch->rowStride * y + 4 * x;
          ASSERT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{90, 100, 110})) << threads;
          all.insert(all.end(), p, p + 3);
        }
    results.push_back(all);
  }
  EXPECT_EQ(results[0], results[1]);
}

// ---- manual removal on the drawn portrait ----

// A 40 x 40 photo of (90, 120, 160) with a dark 5 x 5 dot at (16, 16) and
// the spot mask three pixels past it (the clone's contour reads a pixel to
// either side of the eroded mask's edge); the skin map covers the photo.
class SimpleFills : public ::testing::Test {
 protected:
  void SetUp() override {
    m_engine = MakeEngine();
    SkinBeautify& e = *m_engine;
    e.m_src_image = engutil::qvCreateImage({40, 40}, 8, 4);
    // The engine holds its spot mask as a header over the caller's pixels.
    m_marks.assign(40 * 40, 0);
    e.m_spot_mask_image = engutil::qvCreateImageHeader({40, 40}, 8, 1);
    engutil::qvSetImageData(e.m_spot_mask_image, m_marks.data(), 40);
    e.m_skin_map_rect = QvRect{0, 0, 40, 40};
    e.m_skin_binary_map = engutil::qvCreateImage({40, 40}, 8, 1);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        const bool dot = x >= 16 && x < 21 && y >= 16 && y < 21;
        dot ? Paint(e.m_src_image, x, y, 10, 10, 10) : Paint(e.m_src_image, x, y, 90, 120, 160);
        const bool marked = x >= 13 && x < 24 && y >= 13 && y < 24;
        e.m_spot_mask_image->imageData[e.m_spot_mask_image->rowStride * y + x] = marked ? 255 : 0;
        e.m_skin_binary_map->imageData[e.m_skin_binary_map->rowStride * y + x] = 255;
      }
  }
  const uint8_t* At(int x, int y) { return m_engine->m_src_image->imageData + m_engine->m_src_image->rowStride * y + 4 * x; }
  std::vector<uint8_t> m_marks;
  std::unique_ptr<SkinBeautify> m_engine;
};

TEST_F(SimpleFills, SmoothAndCloneGrowTheColourIntoTheSpotOnly) {
  const uint8_t colour[3] = {90, 120, 160};
  for (bool byClone : {false, true}) {
    SetUp();
    ASSERT_TRUE(byClone ? m_engine->FillSpotRegionByClone({13, 13, 11, 11}, colour)
                        : m_engine->FillSpotRegionBySmooth({13, 13, 11, 11}, 2, colour));
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x)
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(At(x, y)[c], colour[c], 2) << byClone << " " << x << "," << y;
    EXPECT_EQ(At(18, 18)[3], 255);
  }
  // Rectangles outside the photo are refused before any write.
  EXPECT_FALSE(m_engine->FillSpotRegionBySmooth({36, 36, 5, 5}, 2, colour));
  EXPECT_FALSE(m_engine->FillSpotRegionByClone({-1, 0, 5, 5}, colour));
}

TEST(SpotBoundaryFill, OnlyWhatTouchesTheBorderIsFilled) {
  // 10 x 10 of 0; a ring of 255 about (5, 5) inside the rectangle (1, 1,
  // 8, 8) keeps its hole from the border.
  engutil::QvImagePtr image(engutil::qvCreateImage({10, 10}, 8, 1));
  auto px = [&](int x, int y) -> uint8_t& { return image->imageData[image->rowStride * y + x]; };
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) px(x, y) = (std::abs(x - 5) <= 1 && std::abs(y - 5) <= 1 && !(x == 5 && y == 5)) ? 255 : 0;
  std::vector<uint8_t> buffer(4096);
  SkinBeautify::FloodFillFromBoundary(image.get(), {1, 1, 8, 8}, 0, 7, nullptr);  // no buffer: nothing
  SkinBeautify::FloodFillFromBoundary(image.get(), {5, 5, 8, 8}, 0, 7, buffer.data());  // leaves the image
  EXPECT_EQ(px(2, 2), 0);
  SkinBeautify::FloodFillFromBoundary(image.get(), {1, 1, 8, 8}, 0, 7, buffer.data());
  EXPECT_EQ(px(1, 1), 7);
  EXPECT_EQ(px(8, 8), 7);
  EXPECT_EQ(px(5, 5), 0);    // enclosed
  EXPECT_EQ(px(4, 4), 255);  // the ring
  EXPECT_EQ(px(0, 0), 0);    // outside the rectangle
  EXPECT_EQ(px(9, 5), 0);
}

constexpr int kDotX = 150, kDotY = 212, kDotRadius = 4;

class SpotPortrait : public SpotPortraitFixture {
 protected:
  void SetUp() override {
    SpotPortraitFixture::SetUp();
    m_skin = m_photo.Pixel(kDotX, kDotY)[1];
    Dot(kDotX, kDotY, kDotRadius);
  }
  int m_skin = 0;
};

TEST_F(SpotPortrait, TheMarkedDotBecomesSkinAndNothingElseMoves) {
  for (uint8_t value : {uint8_t(255), uint8_t(1)}) {
    // The mark reaches three pixels past the dot: the clone's contour
    // reads a pixel to either side of the mark's edge.
    Mark(kDotX - 7, kDotY - 7, kDotX + 8, kDotY + 8, value);
    portrait::Photo out = m_photo;
    FY_Rect modified{-1, -1, -1, -1};
    ASSERT_EQ(m_engine->SpotRemovalManual(m_photo.Image(), Mask(), out.Image(), modified), S_OK) << int(value);
    EXPECT_EQ((std::vector<int>{modified.left, modified.top, modified.right, modified.bottom}),
              (std::vector<int>{kDotX - 7, kDotY - 7, kDotX + 8, kDotY + 8}));
    for (int y = 0; y < portrait::kHeight; ++y)
      for (int x = 0; x < portrait::kWidth; ++x) {
        const bool inside = x >= modified.left && x < modified.right && y >= modified.top && y < modified.bottom;
        EXPECT_EQ(out.Pixel(x, y)[3], m_photo.Pixel(x, y)[3]);
        if (!inside) {
          ASSERT_EQ(std::memcmp(out.Pixel(x, y), m_photo.Pixel(x, y), 8), 0) << x << "," << y;
        }
      }
    // The dot's centre is skin again, within the 8-bit working copy's steps.
    EXPECT_NEAR(out.Pixel(kDotX, kDotY)[1], m_skin, 600) << int(value);
  }
}

TEST_F(SpotPortrait, NothingMarkedNearTheFaceAndRefusals) {
  portrait::Photo out = m_photo;
  FY_Rect modified{-1, -1, -1, -1};
  EXPECT_EQ(m_engine->SpotRemovalManual(m_photo.Image(), Mask(), out.Image(), modified), S_FALSE);  // empty
  EXPECT_EQ((std::vector<int>{modified.left, modified.top, modified.right, modified.bottom}),
            (std::vector<int>{0, 0, 0, 0}));
  // Half a face width left of the face rectangle and beyond: ignored.
  Mark(2, 200, 58, 210, 255);
  modified = FY_Rect{-1, -1, -1, -1};
  EXPECT_EQ(m_engine->SpotRemovalManual(m_photo.Image(), Mask(), out.Image(), modified), S_FALSE);
  EXPECT_EQ(modified.right, 0);
  EXPECT_EQ(out.pixels, m_photo.pixels);

  Mark(kDotX - 5, kDotY - 5, kDotX + 6, kDotY + 6, 255);
  FY_MaskImage narrow = Mask(), small = Mask(), none = Mask();
  narrow.stride = portrait::kWidth - 1, small.height -= 1, none.p_data = nullptr;
  FY_Image noOut = out.Image(), thin = out.Image();
  noOut.p_data = nullptr, thin.stride = 8 * portrait::kWidth - 2;
  struct Case {
    const char* what;
    FY_MaskImage mask;
    FY_Image out;
  };
  for (const Case& c : {Case{"mask stride", narrow, out.Image()}, Case{"mask size", small, out.Image()},
                        Case{"no mask pixels", none, out.Image()}, Case{"no output pixels", Mask(), noOut},
                        Case{"output stride", Mask(), thin}}) {
    modified = FY_Rect{-1, -1, -1, -1};
    EXPECT_EQ(m_engine->SpotRemovalManual(m_photo.Image(), c.mask, c.out, modified), E_FAIL) << c.what;
    EXPECT_EQ(modified.left, -1) << c.what;
  }
  EXPECT_EQ(out.pixels, m_photo.pixels);
  ASSERT_EQ(m_engine->UnInitBeautify(), S_OK);
  EXPECT_EQ(m_engine->SpotRemovalManual(m_photo.Image(), Mask(), out.Image(), modified), E_FAIL);
  EXPECT_EQ(out.pixels, m_photo.pixels);
}

}  // namespace
