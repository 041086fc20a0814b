// The broadcast-safe plane conversions (values, saturation, the four-pixel
// path against the scalar tail, row pointers, slices on the workers) and
// the anti-shine: its threshold and correction on hand-made planes, and the
// operation on the drawn portrait with a specular blob on the cheek
// (refusals, failed planes, round trip, alpha, worker counts, row pointers,
// the blob darkened with the strength).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "FailingAlloc.h"
#include "FakeHost.h"
#include "Portrait.h"
#include "skin/engine/SkinBeautify.h"

namespace {

using engutil::QvImage;
using engutil::QvRect;
using skin::SkinBeautify;

// The thread count is faked while the constructor runs; the tests use it to compare slicings of
// the same work.
std::unique_ptr<SkinBeautify> MakeEngine(int threads) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", threads}});
  return std::make_unique<SkinBeautify>();
}

// Three planes with rows padded to a multiple of 16 samples: width 9 gives step 16, 23 gives 32,
// 252 gives 256. The step counts int16_t samples, not bytes. The members must stay in this order,
// because y is sized from step, and cb and cr from y.
struct Planes {
  explicit Planes(int w, int h) : step((w + 15) & ~15), y(size_t(step) * h), cb(y.size()), cr(y.size()) {}
  int step;
  std::vector<int16_t> y, cb, cr;
  // Padding is compared too. It starts at zero in every Planes, so a conversion that writes past
  // the row's width makes two results differ.
  bool operator==(const Planes& o) const { return y == o.y && cb == o.cb && cr == o.cr; }
};

// One pixel through the plain forms, on the scalar path (width 1).
std::vector<int> Forward(uint16_t b, uint16_t g, uint16_t r) {
  // The fourth sample has no plane to go to, so the result has three values. Strides are 8 bytes
  // for the pixel and one sample for the planes.
  const uint16_t px[4] = {b, g, r, 777};
  int16_t y, cb, cr;
  SkinBeautify::ConvertProPhotoBGRA64ToBroadcastSafeYCbCr(reinterpret_cast<const unsigned char*>(px), &y, &cb, &cr, 1,
                                                          1, 8, 1, 0, 0, 0);
  return {y, cb, cr};
}

std::vector<int> Back(int16_t y, int16_t cb, int16_t cr) {
  // The four starting values are distinct and none is expected back, so a sample left unwritten
  // shows; the fourth must come out as 65535.
  uint16_t px[4] = {1, 2, 3, 4};
  SkinBeautify::ConvertBroadcastSafeYCbCrToProPhotoBGRA64(&y, &cb, &cr, reinterpret_cast<unsigned char*>(px), 1, 1, 1,
                                                          8, 0, 0, 0);
  return {px[0], px[1], px[2], px[3]};
}

// ---- the conversions ----

TEST(SkinBroadcastSafe, KnownValuesAndSaturation) {
  // The static conversions read tables that are otherwise filled by an engine, and this test makes
  // none.
  skin::FillSRGBTransferTables();
  EXPECT_EQ(Forward(0, 0, 0), (std::vector<int>{2112, 16448, 16448}));
  EXPECT_EQ(Forward(65535, 65535, 65535), (std::vector<int>{30150, 16448, 16444}));
  EXPECT_EQ(Forward(20000, 20000, 20000), (std::vector<int>{18610, 16448, 16445}));
  // The way back is not exact: grey 20000 returns as 20559, 20202 and 20411, and black as 36, 12
  // and 27. That is why the portrait tests below compare with a round trip and not with the photo.
  EXPECT_EQ(Back(18610, 16448, 16445), (std::vector<int>{20559, 20202, 20411, 65535}));
  EXPECT_EQ(Back(2112, 16448, 16448), (std::vector<int>{36, 12, 27, 65535}));
  const std::vector<int> white = Back(30150, 16448, 16444);
  for (int c = 0; c < 3; ++c) EXPECT_GE(white[c], 65530) << c;
  // Extreme plane values saturate before the tables and at the end.
  EXPECT_EQ(Back(-32768, 16384, 16384), (std::vector<int>{0, 0, 0, 65535}));
  // These planes lie far outside what a photo produces; a result that wrapped instead of
  // saturating would land at the opposite end.
  EXPECT_EQ(Back(32767, 16384, 16384), (std::vector<int>{65535, 65535, 65535, 65535}));
  EXPECT_EQ(Back(-32768, -32768, -32768), (std::vector<int>{0, 0, 0, 65535}));
  EXPECT_EQ(Back(16384, 32767, -32768)[0], 65535);
}

// A row of 4 k + 3 pixels takes the four-pixel path and the scalar tail;
// each pixel alone takes the scalar path: the results agree both ways,
// extremes included.
TEST(SkinBroadcastSafe, FourPixelPathEqualsScalarPath) {
  skin::FillSRGBTransferTables();
  std::mt19937 random(7);
  // 23 = 5 x 4 + 3: pixels 0 to 19 go through the four-pixel path and 20 to 22 through the tail.
  constexpr int kW = 23;
  std::vector<uint16_t> row(kW * 4);
  for (uint16_t& v : row) v = uint16_t(random());
  // Black, white and pure blue are put in pixels 0 to 2, inside the first group of four, so the
  // extremes meet the four-pixel path.
  row[0] = row[1] = row[2] = 0, row[4] = row[5] = row[6] = 65535, row[8] = 65535, row[9] = row[10] = 0;
  Planes whole(kW, 1);
  SkinBeautify::ConvertProPhotoBGRA64ToBroadcastSafeYCbCr(reinterpret_cast<unsigned char*>(row.data()), whole.y.data(),
                                                          whole.cb.data(), whole.cr.data(), kW, 1, kW * 8, whole.step,
                                                          0, 0, 0);
  for (int c = 0; c < kW; ++c)
    EXPECT_EQ((std::vector<int>{whole.y[c], whole.cb[c], whole.cr[c]}),
              Forward(row[4 * c], row[4 * c + 1], row[4 * c + 2]))
        << c;

  Planes in(kW, 1);
  for (int c = 0; c < kW; ++c)
    in.y[c] = int16_t(random()), in.cb[c] = int16_t(random()), in.cr[c] = int16_t(random());
  // Again within the first two groups of four; the remaining samples are random over the whole
  // 16-bit range, negative values included.
  in.y[1] = -32768, in.cb[2] = 32767, in.cr[3] = -32768, in.y[5] = 32767;
  // Filled with 1 so that an alpha the four-pixel path fails to write differs from the 65535 of
  // the scalar path.
  std::vector<uint16_t> out(kW * 4, 1);
  SkinBeautify::ConvertBroadcastSafeYCbCrToProPhotoBGRA64(in.y.data(), in.cb.data(), in.cr.data(),
                                                          reinterpret_cast<unsigned char*>(out.data()), kW, 1, in.step,
                                                          kW * 8, 0, 0, 0);
  for (int c = 0; c < kW; ++c)
    EXPECT_EQ(std::vector<int>(out.begin() + 4 * c, out.begin() + 4 * c + 4), Back(in.y[c], in.cb[c], in.cr[c])) << c;
}

// The rectangle (3, 2, 9, 5) of a 14 x 9 image: the plain form, the
// row-pointer form and the slices of 1 and 8 workers (more workers than
// rows) give the same planes, and write back only the rectangle.
TEST(SkinBroadcastSafe, ChunkAndSlicedFormsEqualThePlainForm) {
  // The plain forms run before any engine, which fills the tables.
  skin::FillSRGBTransferTables();
  constexpr int kW = 14, kH = 9;
  // Nine columns make two groups of four and one tail pixel, and the odd offset 3 starts the row
  // away from a group boundary of the image.
  const QvRect r{3, 2, 9, 5};
  std::mt19937 random(3);
  // One spare pixel per row, so a step worked out from the width instead of the stride goes wrong
  // from the second row on.
  const int stride = (kW + 1) * 8;
  std::vector<uint16_t> image(size_t(stride / 2) * kH);
  for (uint16_t& v : image) v = uint16_t(random());
  auto* bytes = reinterpret_cast<unsigned char*>(image.data());
  std::vector<unsigned char*> rows(kH);
  // The row pointers lead into the same pixels and are indexed by image row; the conversion itself
  // applies r.x and r.y, while the planes begin at the rectangle's corner.
  for (int i = 0; i < kH; ++i) rows[size_t(i)] = bytes + int64_t(stride) * i;

  Planes plain(r.width, r.height), chunk(r.width, r.height);
  SkinBeautify::ConvertProPhotoBGRA64ToBroadcastSafeYCbCr(bytes, plain.y.data(), plain.cb.data(), plain.cr.data(),
                                                          r.width, r.height, stride, plain.step, 0, r.x, r.y);
  SkinBeautify::ConvertProPhotoBGRA64ChunkToBroadcastSafeYCbCr(rows.data(), chunk.y.data(), chunk.cb.data(),
                                                               chunk.cr.data(), r.width, r.height, chunk.step, 0, r.x,
                                                               r.y);
  EXPECT_TRUE(plain == chunk);

  // With 8 workers for 5 rows, some slices have no row to do; the result must not depend on that.
  for (int threads : {1, 8}) {
    const std::unique_ptr<SkinBeautify> e = MakeEngine(threads);
    Planes sliced(r.width, r.height), slicedChunk(r.width, r.height);
    e->MultiThreadProPhotoBGRAToYCbCr(bytes, stride, sliced.y.data(), sliced.cb.data(), sliced.cr.data(), sliced.step,
                                      r);
    e->MultiThreadProPhotoBGRAChunkToYCbCr(rows.data(), slicedChunk.y.data(), slicedChunk.cb.data(),
                                           slicedChunk.cr.data(), slicedChunk.step, r);
    EXPECT_TRUE(sliced == plain) << threads;
    EXPECT_TRUE(slicedChunk == plain) << threads;

    // expected, back and backChunk all start as copies of the image, so comparing them whole also
    // catches a write outside the rectangle.
    std::vector<uint16_t> expected = image;
    SkinBeautify::ConvertBroadcastSafeYCbCrToProPhotoBGRA64(plain.y.data(), plain.cb.data(), plain.cr.data(),
                                                            reinterpret_cast<unsigned char*>(expected.data()), r.width,
                                                            r.height, plain.step, stride, 0, r.x, r.y);
    std::vector<uint16_t> back = image, backChunk = image;
    std::vector<unsigned char*> backRows(kH);
    for (int i = 0; i < kH; ++i)
      backRows[size_t(i)] = reinterpret_cast<unsigned char*>(backChunk.data()) + int64_t(stride) * i;
    e->MultiThreadYCbCrToProPhotoBGRA(reinterpret_cast<unsigned char*>(back.data()), stride, plain.y.data(),
                                      plain.cb.data(), plain.cr.data(), plain.step, r);
    e->MultiThreadYCbCrToProPhotoBGRAChunk(backRows.data(), plain.y.data(), plain.cb.data(), plain.cr.data(),
                                           plain.step, r);
    EXPECT_EQ(back, expected) << threads;
    EXPECT_EQ(backChunk, expected) << threads;
    // Guards against an empty comparison: if no form wrote anything, the equalities above would
    // hold as well.
    EXPECT_NE(expected, image);
    // Outside the rectangle nothing moved.
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if (x < r.x || x >= r.x + r.width || y < r.y || y >= r.y + r.height) {
          // Checking expected is enough, since the other two results were just found equal to it.
          ASSERT_EQ(std::memcmp(&expected[size_t(stride / 2) * y + 4 * x], &image[size_t(stride / 2) * y + 4 * x], 8), 0);
        }
  }
}

// ---- threshold and correction on hand-made planes ----

// An 8 x 2 prepared state: every map value chosen by the test.
class ShineSteps : public ::testing::Test {
 protected:
  static constexpr int kW = 8, kH = 2;
  void SetUp() override {
    m_engine = MakeEngine(1);
    SkinBeautify& e = *m_engine;
    e.m_skin_map_rect = {0, 0, kW, kH};
    // The starting state has no skin in the mask but a full feather: a test marks the pixels that
    // shape the threshold, while every pixel is open to correction.
    e.m_skin_region_mask = Map(0);
    e.m_face_feather_map = Map(255);
    e.m_skin_y = 160, e.m_skin_cb = 110, e.m_skin_cr = 150;
  }
  static QvImage* Map(uint8_t value) {
    QvImage* map = engutil::qvCreateImage({kW, kH}, 8, 1);
    // The fill covers whole rows, padding included, so the map's row stride need not equal kW.
    std::memset(map->imageData, value, size_t(map->rowStride) * kH);
    return map;
  }
  static void Set(QvImage* map, int x, int y, uint8_t v) { map->imageData[map->rowStride * y + x] = v; }
  float Threshold() { return m_engine->ComputeShineThreshold(m_planes.y.data(), m_planes.step); }
  void Remove(int strength) {
    m_engine->RemoveShine(m_planes.y.data(), m_planes.cb.data(), m_planes.cr.data(), m_planes.step, strength);
  }
  // Returns a reference, so tests both set and read a luma value through it.
  int16_t& Y(int x, int y) { return m_planes.y[size_t(m_planes.step) * y + x]; }
  std::unique_ptr<SkinBeautify> m_engine;
  Planes m_planes{kW, kH};
};

TEST_F(ShineSteps, ThresholdIsMeanPlusDeviationOfTheSkin) {
  for (int x = 0; x < kW; ++x) Y(x, 0) = 20000, Y(x, 1) = 24000;
  // With no skin to measure, the threshold is this constant, whatever the planes hold.
  EXPECT_EQ(Threshold(), 16394.0f);  // no value of the mask above 128
  // 129 is the lowest value that counts as skin, and 129 and 255 count alike: the plain mean is
  // 22000. Weighted by the mask it would be about 22656, and the next check would fail.
  for (int x = 0; x < kW; ++x) Set(m_engine->m_skin_region_mask, x, 0, 129), Set(m_engine->m_skin_region_mask, x, 1, 255);
  EXPECT_FLOAT_EQ(Threshold(), 22000.0f + 2000.0f);
  // 128 is just outside. The mean becomes 328000 / 15 = 21866.7 and the deviation about 1995.6, so
  // the threshold is near 23862.
  Set(m_engine->m_skin_region_mask, 7, 1, 128);  // not skin: 8 of 20000 and 7 of 24000 are left
  const float mean = (8 * 20000.0f + 7 * 24000.0f) / 15;
  EXPECT_NEAR(Threshold(), mean + std::sqrt((8 * 20000.0f * 20000.0f + 7 * 24000.0f * 24000.0f) / 15 - mean * mean),
              0.5f);
}

// Flat skin: the deviation is 0, never NaN; a pixel at the threshold and a
// bright one of feather 0 keep their values, a bright skin pixel darkens
// and a pixel just above the empty-mask threshold is still corrected.
TEST_F(ShineSteps, WhatIsCorrected) {
  for (int x = 0; x < kW; ++x) Y(x, 0) = 18611, Y(x, 1) = 18611;
  // Columns 6 and 7 stay out of the mask, so the bright pixels there do not raise the threshold.
  // They can still be corrected, because the feather and not this mask decides where the
  // correction acts.
  for (int x = 0; x < 6; ++x) Set(m_engine->m_skin_region_mask, x, 0, 255), Set(m_engine->m_skin_region_mask, x, 1, 255);
  Y(6, 0) = 30000, Y(7, 0) = 30000;
  Set(m_engine->m_face_feather_map, 7, 0, 0);
  const Planes before = m_planes;
  // Equal values can leave a tiny negative variance after rounding, whose root would be NaN; an
  // exact 18611 rules that out.
  EXPECT_EQ(Threshold(), 18611.0f);
  Remove(100);
  EXPECT_LT(Y(6, 0), 30000);
  // Even at strength 100 the pixel stays above the threshold: the highlight is lowered, not cut
  // flat.
  EXPECT_GT(Y(6, 0), 18611);
  EXPECT_NE(m_planes.cb[6], before.cb[6]);
  // Putting back the one pixel that may change lets a single comparison cover all the others, in
  // all three planes.
  m_planes.y[6] = before.y[6], m_planes.cb[6] = before.cb[6], m_planes.cr[6] = before.cr[6];
  EXPECT_TRUE(m_planes == before);  // only the bright skin pixel changed

  // Without skin in the mask: 16394 stays, 16396 comes down to it.
  for (int x = 0; x < kW; ++x) Set(m_engine->m_skin_region_mask, x, 0, 0), Set(m_engine->m_skin_region_mask, x, 1, 0);
  // The two values lie on either side of the comparison: one equal to the threshold is left alone,
  // one just 2 above it is corrected.
  Y(0, 0) = 16394, Y(1, 0) = 16396;
  Remove(100);
  EXPECT_EQ(Y(0, 0), 16394);
  EXPECT_LT(Y(1, 0), 16396);
}

// Strengths far outside 0 ... 100 drive the blend beyond 16 bits: the
// values saturate, so the correction keeps its direction (a wrapped value
// would jump to the other end).
TEST_F(ShineSteps, FarStrengthsSaturate) {
  // Row 0 is flat and is the only row marked as skin, so the threshold is 20000. Row 1 climbs from
  // 20000 to 30500 in steps of 1500; its column 0 sits on the threshold, which is why the loops
  // below start at 1.
  for (int x = 0; x < kW; ++x) Y(x, 0) = 20000, Y(x, 1) = 20000 + 1500 * (x % 8);
  for (int x = 0; x < kW; ++x) Set(m_engine->m_skin_region_mask, x, 0, 255);
  for (int i = 0; i < kW * kH; ++i) m_planes.cb[size_t(i % kW + (i / kW) * m_planes.step)] = 16448;
  const Planes original = m_planes;
  for (int strength : {10000, 1000000}) {
    // Remove works in place, so every strength needs the untouched planes again.
    m_planes = original;
    Remove(strength);
    for (int x = 1; x < kW; ++x) EXPECT_LE(Y(x, 1), original.y[size_t(m_planes.step + x)]) << strength << " " << x;
  }
  for (int strength : {-10000, -1000000}) {
    m_planes = original;
    Remove(strength);
    // A negative strength turns the correction round and brightens, so no value may fall.
    for (int x = 1; x < kW; ++x) EXPECT_GE(Y(x, 1), original.y[size_t(m_planes.step + x)]) << strength << " " << x;
    // The brightest pixel, 30500, must stop at the largest int16_t; a wrapped sum would not end
    // there.
    EXPECT_EQ(Y(7, 1), 32767) << strength;
  }
}

// ---- the operation on the drawn portrait ----

constexpr int kBlobX = 152, kBlobY = 210, kBlobRadius = 8;

// The disc spans x 144 to 160 and y 202 to 218, all on the drawing's skin and clear of its eyes
// and mouth.
bool InBlob(int x, int y) {
  return (x - kBlobX) * (x - kBlobX) + (y - kBlobY) * (y - kBlobY) <= kBlobRadius * kBlobRadius;
}

// Right and bottom are exclusive, as in the rectangles the engine reports.
bool InRect(const FY_Rect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

class ShinePortrait : public ::testing::Test {
 protected:
  void SetUp() override {
    m_engine = MakeEngine(8);
    m_photo = portrait::MakePhoto();
    ASSERT_EQ(m_engine->InitBeautify(m_photo.Image(), portrait::kFace, portrait::Landmarks()), S_OK);
    // The shine is painted after the set-up: the maps see the plain face.
    uint16_t shine[4];
    engutil::ColorConverter::SRGBToProPhotoPixel(235, 245, 255, shine);
    for (int y = kBlobY - kBlobRadius; y <= kBlobY + kBlobRadius; ++y)
      for (int x = kBlobX - kBlobRadius; x <= kBlobX + kBlobRadius; ++x)
        if (InBlob(x, y)) std::memcpy(m_photo.Pixel(x, y), shine, 6);
  }
  // Mean G of the blob.
  static double BlobMean(portrait::Photo& p) {
    double sum = 0;
    int n = 0;
    for (int y = kBlobY - kBlobRadius; y <= kBlobY + kBlobRadius; ++y)
      for (int x = kBlobX - kBlobRadius; x <= kBlobX + kBlobRadius; ++x)
        if (InBlob(x, y)) sum += p.Pixel(x, y)[1], ++n;
    return sum / n;
  }
  // The rectangle of the photo through both conversions, its alpha kept.
  portrait::Photo RoundTrip() {
    const QvRect r = m_engine->m_skin_map_rect;
    Planes planes(r.width, r.height);
    portrait::Photo out = m_photo;
    SkinBeautify::ConvertProPhotoBGRA64ToBroadcastSafeYCbCr(m_photo.Image().p_data, planes.y.data(), planes.cb.data(),
                                                            planes.cr.data(), r.width, r.height, m_photo.stride,
                                                            planes.step, 0, r.x, r.y);
    SkinBeautify::ConvertBroadcastSafeYCbCrToProPhotoBGRA64(planes.y.data(), planes.cb.data(), planes.cr.data(),
                                                            out.Image().p_data, r.width, r.height, planes.step,
                                                            out.stride, 0, r.x, r.y);
    // The way back writes 65535 as alpha, so the photo's own values are put back afterwards.
    for (int y = r.y; y < r.y + r.height; ++y)
      for (int x = r.x; x < r.x + r.width; ++x) out.Pixel(x, y)[3] = m_photo.Pixel(x, y)[3];
    return out;
  }
  std::unique_ptr<SkinBeautify> m_engine;
  portrait::Photo m_photo;
};

TEST_F(ShinePortrait, TheBlobDarkensWithTheStrengthAndNothingElseMoves) {
  // The edges come to 74, 11, 326 and 400, so the work rectangle reaches the photo's last row.
  const FY_Rect work{portrait::kWorkX, portrait::kWorkY, portrait::kWorkX + portrait::kWorkWidth,
                     portrait::kWorkY + portrait::kWorkHeight};
  portrait::Photo trip = RoundTrip();
  portrait::Photo out = m_photo;
  FY_Rect modified{-1, -1, -1, -1};
  ASSERT_EQ(m_engine->AntiShine(m_photo.Image(), out.Image(), modified, 0), S_OK);
  EXPECT_EQ((std::vector<int>{modified.left, modified.top, modified.right, modified.bottom}),
            (std::vector<int>{work.left, work.top, work.right, work.bottom}));
  // Strength 0 is not a plain copy: every pixel of the work rectangle still passes through both
  // conversions.
  EXPECT_EQ(out.pixels, trip.pixels);  // strength 0: the round trip, the source's alpha

  // The comparison starts from the round trip, so the fall measured at strength 20 holds no
  // conversion error.
  double previous = BlobMean(trip);
  for (int strength : {20, 40, 60}) {
    out = m_photo;
    ASSERT_EQ(m_engine->AntiShine(m_photo.Image(), out.Image(), modified, strength), S_OK);
    const double mean = BlobMean(out);
    // A margin of 200 levels for each step of 20 keeps a mere rounding difference from passing as
    // an effect.
    EXPECT_LT(mean, previous - 200) << strength;
    previous = mean;
    for (int y = 0; y < portrait::kHeight; ++y)
      for (int x = 0; x < portrait::kWidth; ++x) {
        if (InBlob(x, y)) continue;
        // Outside the rectangle the photo, inside it the round trip.
        portrait::Photo& expected = InRect(work, x, y) ? trip : m_photo;
        // All 8 bytes are compared, so lost alpha fails here as well.
        ASSERT_EQ(std::memcmp(out.Pixel(x, y), expected.Pixel(x, y), 8), 0)
            << strength << " " << x << "," << y;
      }
  }
}

TEST_F(ShinePortrait, WorkersRowPointersAndInPlaceAgree) {
  // The patch covers the whole blob with an alpha far from the drawing's 60000 and up, so a
  // corrected pixel that takes its alpha from anywhere but the source shows.
  for (int y = 200; y < 220; ++y)
    for (int x = 140; x < 170; ++x) m_photo.Pixel(x, y)[3] = 1000;
  portrait::Photo eight = m_photo;
  FY_Rect modified{};
  ASSERT_EQ(m_engine->AntiShine(m_photo.Image(), eight.Image(), modified, 60), S_OK);
  EXPECT_EQ(eight.Pixel(150, 210)[3], 1000);
  EXPECT_LT(eight.Pixel(kBlobX, kBlobY)[1], m_photo.Pixel(kBlobX, kBlobY)[1]);

  const std::unique_ptr<SkinBeautify> single = MakeEngine(1);
  // The second engine is prepared on a fresh portrait because m_photo already carries the shine,
  // and both engines must hold maps of the same plain face.
  portrait::Photo plain = portrait::MakePhoto();
  ASSERT_EQ(single->InitBeautify(plain.Image(), portrait::kFace, portrait::Landmarks()), S_OK);
  portrait::Photo one = m_photo;
  ASSERT_EQ(single->AntiShine(m_photo.Image(), one.Image(), modified, 60), S_OK);
  EXPECT_EQ(one.pixels, eight.pixels);

  // Source and destination the same pixels: the alpha survives as well.
  portrait::Photo inPlace = m_photo;
  // In place, the source's alpha lies in the very pixels being written, so it would be lost if it
  // were read after the conversion back.
  ASSERT_EQ(m_engine->AntiShine(inPlace.Image(), inPlace.Image(), modified, 60), S_OK);
  EXPECT_EQ(inPlace.pixels, eight.pixels);

  // Row pointers, in reverse memory order, of the same rows.
  const int rowSamples = m_photo.stride / 2;
  std::vector<uint16_t> source(m_photo.pixels.size()), target(m_photo.pixels.size());
  std::vector<unsigned char*> sourceRows(portrait::kHeight), targetRows(portrait::kHeight);
  for (int y = 0; y < portrait::kHeight; ++y) {
    // Row 0 is stored last, at index 399, and each following row lies at a lower address. Code
    // that steps from one row to the next by a fixed positive stride reads the wrong rows.
    const size_t at = size_t(rowSamples) * size_t(portrait::kHeight - 1 - y);
    std::memcpy(&source[at], m_photo.Pixel(0, y), size_t(m_photo.stride));
    // The target starts as the photo too, so the rows outside the work rectangle can be compared
    // as well.
    std::memcpy(&target[at], m_photo.Pixel(0, y), size_t(m_photo.stride));
    sourceRows[size_t(y)] = reinterpret_cast<unsigned char*>(&source[at]);
    targetRows[size_t(y)] = reinterpret_cast<unsigned char*>(&target[at]);
  }
  // The chunks carry a stride of 0, so the row pointers are the only way to the pixels.
  FY_ImageChunk src{portrait::kWidth, portrait::kHeight, 0, 0, sourceRows.data()};
  FY_ImageChunk dst{portrait::kWidth, portrait::kHeight, 0, 0, targetRows.data()};
  FY_Rect chunkModified{};
  ASSERT_EQ(m_engine->AntiShineImageChunk(src, dst, chunkModified, 60), S_OK);
  EXPECT_EQ(std::memcmp(&chunkModified, &modified, sizeof modified), 0);
  // The width of 400 pixels is compared without the two spare pixels that end each row.
  for (int y = 0; y < portrait::kHeight; ++y)
    ASSERT_EQ(std::memcmp(targetRows[size_t(y)], eight.Pixel(0, y), size_t(portrait::kWidth) * 8), 0) << y;
}

TEST_F(ShinePortrait, Refusals) {
  portrait::Photo out = m_photo;
  FY_Image image = m_photo.Image();
  FY_Image shorter = image, shorterOut = out.Image(), narrowStride = image, noPixels = image;
  // The two heights agree with each other, so this case can be refused only by comparison with the
  // prepared photo.
  shorter.height -= 1, shorterOut.height -= 1;  // both a row short of the prepared photo
  // 3198 bytes, one sample short of the 3200 that a row of 400 pixels takes.
  narrowStride.stride = 8 * image.width - 2;
  noPixels.p_data = nullptr;
  FY_Image otherHeight = out.Image();
  otherHeight.height -= 1;
  struct Case {
    const char* what;
    FY_Image source, destination;
  };
  for (const Case& c : {Case{"different heights", image, otherHeight}, Case{"both a row short", shorter, shorterOut},
                        Case{"stride below a row", narrowStride, out.Image()},
                        Case{"destination stride", image, narrowStride}, Case{"no source pixels", noPixels, out.Image()},
                        Case{"no destination pixels", image, noPixels}}) {
    // The -1 edges show that a refusal leaves the reported rectangle alone; comparing out
    // afterwards shows the same for the pixels.
    FY_Rect modified{-1, -1, -1, -1};
    EXPECT_EQ(m_engine->AntiShine(c.source, c.destination, modified, 50), HRESULT(0x80000008)) << c.what;
    EXPECT_EQ(modified.left, -1) << c.what;
    EXPECT_EQ(out.pixels, m_photo.pixels) << c.what;
  }

  std::vector<unsigned char*> rows(portrait::kHeight);
  for (int y = 0; y < portrait::kHeight; ++y) rows[size_t(y)] = reinterpret_cast<unsigned char*>(out.Pixel(0, y));
  std::vector<unsigned char*> holed = rows;
  // The hole is at row 14, inside the work rectangle and past its first row, so testing the first
  // pointer alone does not find it.
  holed[size_t(portrait::kWorkY + 3)] = nullptr;
  FY_ImageChunk chunk{portrait::kWidth, portrait::kHeight, 0, 0, rows.data()};
  FY_ImageChunk none = chunk, withHole = chunk, shortChunk = chunk;
  none.p_rows = nullptr, withHole.p_rows = holed.data(), shortChunk.height -= 1;
  for (const auto& c : {std::make_pair(none, chunk), std::make_pair(chunk, none), std::make_pair(withHole, chunk),
                        std::make_pair(shortChunk, shortChunk)}) {
    FY_Rect modified{-1, -1, -1, -1};
    EXPECT_EQ(m_engine->AntiShineImageChunk(c.first, c.second, modified, 50), HRESULT(0x80000008));
    EXPECT_EQ(modified.left, -1);
  }
  EXPECT_EQ(out.pixels, m_photo.pixels);

  // A plane that cannot be had: refused, nothing written.
  static constexpr size_t kPlaneBytes = size_t((portrait::kWorkWidth + 15) & ~15) * portrait::kWorkHeight * 2;
  // Two positions in the run of matching allocations are tried, so that a failure is also met when
  // earlier ones have already succeeded.
  for (int call : {0, 3}) {
    failalloc::FailAfter(call, [](size_t size) { return size == kPlaneBytes; });
    FY_Rect modified{-1, -1, -1, -1};
    EXPECT_EQ(m_engine->AntiShine(image, out.Image(), modified, 50), HRESULT(0x80000008)) << call;
    // Proves that the failure really struck; without it a refusal for another reason would pass.
    EXPECT_TRUE(failalloc::Failed()) << call;
    failalloc::FailNone();
    EXPECT_EQ(modified.left, -1);
    EXPECT_EQ(out.pixels, m_photo.pixels);
  }

  // Releasing the prepared state brings back the refusal for both forms, with images that were of
  // the right size a moment ago.
  ASSERT_EQ(m_engine->UnInitBeautify(), S_OK);
  FY_Rect modified{-1, -1, -1, -1};
  EXPECT_EQ(m_engine->AntiShine(image, out.Image(), modified, 50), HRESULT(0x80000008));
  EXPECT_EQ(m_engine->AntiShineImageChunk(chunk, chunk, modified, 50), HRESULT(0x80000008));
  EXPECT_EQ(modified.left, -1);
  EXPECT_EQ(out.pixels, m_photo.pixels);
}

// The engine is built but InitBeautify has not run, so there is neither a work rectangle nor maps;
// a valid photo must still be refused.
TEST(SkinAntiShine, RefusedBeforeAnySetUp) {
  const std::unique_ptr<SkinBeautify> e = MakeEngine(1);
  portrait::Photo photo = portrait::MakePhoto();
  FY_Rect modified{-1, -1, -1, -1};
  EXPECT_EQ(e->AntiShine(photo.Image(), photo.Image(), modified, 50), HRESULT(0x80000008));
  EXPECT_EQ(modified.left, -1);
}

}  // namespace
