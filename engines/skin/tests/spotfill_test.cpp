// The spot fill's measures on small hand-made states: the skin colour of
// the band around a mark (skin-weighted, plain, outside the facial
// region), the elliptic structuring mask and the masked differences.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "FakeHost.h"
#include "skin/SkinBeautify.h"

namespace {

using engutil::QvImage;
using engutil::QvImagePtr;
using engutil::QvPoint;
using engutil::QvRect;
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

}  // namespace
