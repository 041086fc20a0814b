// The version-4 engine file's single-image HDR as the retouch core drives
// it: opened with dlopen, the setters and the tuning record through the
// engine's interfaces, the whole picture to SetHDRImage, tiles to
// GetHDRImage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "EngineModule.h"
#include "HdrPictures.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "photo/include/IAmbrelInternal.h"
#include "photo/include/IHdr.h"
#include "photo/variants/version4/photo/hdr/HDRInternalParameterV4.h"

namespace {

using hdrtest::Picture;

// The HSL lightness (0 ... 100) of a grey word: the ProPhoto curve's
// encoded value (a linear toe of slope 16 below 1/512).
double GreyLightness(uint16_t word) {
  const double v = word / 65535.0;
  return 100.0 * (v < 0.001953 ? 16.0 * v : std::pow(v, 1 / 1.8));
}

Picture Grey(int w, int h, uint16_t dark, uint16_t light) {
  Picture p(w, h, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint16_t* px = p.At(x, y);
      px[0] = px[1] = px[2] = x < w / 2 ? dark : light;
      px[3] = uint16_t(x * 31 + y);
    }
  return p;
}

class Ambrel4Hdr : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ("", module_.Error());
    hdr_ = module_.Query<IHdr>(IID_IHDR);
    internal_ = module_.Query<IAmbrelInternalV4>(IID_IAMBRELINTERNAL_V4);
    ASSERT_TRUE(hdr_ && internal_);
  }
  // Both steps as the record says, the whole picture as one tile.
  Picture Render(const Picture& source, const HDRInternalParameterV4& record) {
    EXPECT_EQ(S_OK, internal_->SetHDRInternalParameter(record));
    Picture out = source;
    EXPECT_EQ(S_OK, hdr_->SetHDRImage(out.Image()));
    HDRImage tile = out.Image();
    EXPECT_EQ(S_OK, hdr_->GetHDRImage(tile));
    return out;
  }

  EngineModule module_{VX_AMBREL4_MODULE};
  IHdr* hdr_ = nullptr;
  IAmbrelInternalV4* internal_ = nullptr;
};

// Glow strength 0 (the default) makes every curve entry (k + 1) / 20.47: a
// flat grey's lightness L comes back as (nearest(20.47 L) + 1) / 20.47.
TEST_F(Ambrel4Hdr, GlowStrengthZeroLiftsAFlatGreyOneBin) {
  HDRInternalParameterV4 record;
  record.edgeEnabled = false;
  for (uint16_t grey : {uint16_t(6000), uint16_t(30000), uint16_t(52000)}) {
    const Picture out = Render(Grey(48, 40, grey, grey), record);
    const double expected = (std::nearbyint(20.47 * GreyLightness(grey)) + 1) / 20.47;
    for (int y : {0, 17, 39})
      for (int x : {0, 23, 47}) {
        const uint16_t* px = out.At(x, y);
        EXPECT_NEAR(GreyLightness(px[1]), expected, 0.005) << grey << " at " << x << "," << y;
        EXPECT_EQ(px[0], px[2]) << "grey stays grey";
      }
  }
}

// The edge step alone (glow off, strength 2): a flat grey stays within the
// colour round trip's reach (base kept at 0.1 L, so at most 0.05 L), and
// across a step edge the contrast rises.
TEST_F(Ambrel4Hdr, EdgeStepKeepsAFlatGreyAndSharpensAStep) {
  HDRInternalParameterV4 record;
  record.glowEnabled = false;
  record.edgeStrength = 2.0f;
  const Picture flat = Grey(64, 48, 30000, 30000);
  const Picture flatOut = Render(flat, record);
  const double l = GreyLightness(30000) / 100;
  const int limit = int(std::ceil(65535.0 * (std::pow(l + 0.0005, 1.8) - std::pow(l, 1.8)))) + 1;
  for (size_t i = 0; i < flat.data.size(); ++i) {
    if (i % 4 == 3)
      ASSERT_EQ(flatOut.data[i], flat.data[i]) << "alpha is never written";
    else
      ASSERT_LE(std::abs(int(flatOut.data[i]) - int(flat.data[i])), limit) << i;
  }

  const Picture step = Grey(64, 48, 12000, 40000);
  const Picture stepOut = Render(step, record);
  for (int y : {0, 20, 47}) {
    const int before = int(step.At(32, y)[1]) - int(step.At(31, y)[1]);
    const int after = int(stepOut.At(32, y)[1]) - int(stepOut.At(31, y)[1]);
    EXPECT_GT(after, before) << "row " << y;
  }
}

// The retouch road: the six setters, the whole picture to SetHDRImage, then
// the whole render and a 512 x 512 region at (256, 512) rendered with the
// margin the engine asks for, and with one pixel more.
//
// The glow step maps each pixel by its own value and place in the whole
// picture, so it needs no margin; the edge step's guided filter of radius r
// needs 2r. The tile's row r and column r hold full windows that the filter
// computes with its boundary kernel where the whole render uses its centre
// kernel; the two must agree to the bit, or a quantised slope or offset
// moves by a step there and the region's first row and column show a seam.
TEST_F(Ambrel4Hdr, ARegionWithItsMarginEqualsTheWholeRender) {
  ASSERT_EQ(S_OK, hdr_->SetHDRGlowStrength(40));
  ASSERT_EQ(S_OK, hdr_->SetHDRGlowRadius(4));
  ASSERT_EQ(S_OK, hdr_->SetHDRGlowBalance(10));
  ASSERT_EQ(S_OK, hdr_->SetHDREdgeStrength(1.5f));
  ASSERT_EQ(S_OK, hdr_->SetHDREdgeRadius(2));
  ASSERT_EQ(S_OK, hdr_->SetHDREdgeBalance(-20));
  const int W = 2000, H = 1500, x0 = 256, y0 = 512, side = 512;
  const Picture source = hdrtest::PhotoPicture(W, H, 11);
  Picture whole = source;
  ASSERT_EQ(S_OK, hdr_->SetHDRImage(whole.Image()));
  int32_t padding = -1;
  ASSERT_EQ(S_OK, hdr_->QueryHDRNecessaryPaddingSize(&padding));
  EXPECT_EQ(padding, 2);  // twice round(1500 / 2400 x 2) = 1
  int32_t forSize = -1;
  ASSERT_EQ(S_OK, hdr_->QueryHDRNecessaryPaddingSize(&forSize, W, H));
  EXPECT_EQ(forSize, padding);

  HDRImage wholeTile = whole.Image();
  ASSERT_EQ(S_OK, hdr_->GetHDRImage(wholeTile));
  EXPECT_NE(whole.data, source.data);

  for (int margin : {padding, padding + 1}) {
    Picture region = source.Crop(x0 - margin, y0 - margin, side + 2 * margin, side + 2 * margin);
    HDRImage regionTile = region.Image();
    regionTile.nImageWidth = W;
    regionTile.nImageHeight = H;
    regionTile.nOffsetX = x0 - margin;
    regionTile.nOffsetY = y0 - margin;
    ASSERT_EQ(S_OK, hdr_->GetHDRImage(regionTile));
    int worst = 0;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        for (int c = 0; c < 4; ++c)
          worst = std::max(worst, std::abs(int(region.At(x + margin, y + margin)[c]) - int(whole.At(x0 + x, y0 + y)[c])));
    EXPECT_EQ(worst, 0) << "margin " << margin;
  }
}

// A record laid out by the caller: the edge balance is read at byte 40,
// past the reserved bytes at 36 and 37, whatever those hold. Two records
// that differ only in their reserved bytes render alike; one with another
// edge balance at byte 40 does not.
TEST_F(Ambrel4Hdr, TheRecordCrossesAsSixtyBytes) {
  static_assert(sizeof(HDRInternalParameterV4) == 60);
  const Picture source = hdrtest::PhotoPicture(96, 64, 3);
  auto laidOut = [](int32_t balance, unsigned char reserved) {
    HDRInternalParameterV4 defaults;
    defaults.glowEnabled = false;
    defaults.edgeStrength = 2.0f;
    unsigned char bytes[sizeof(HDRInternalParameterV4)];
    std::memcpy(bytes, &defaults, sizeof(bytes));
    std::memcpy(bytes + 40, &balance, 4);
    bytes[36] = bytes[37] = reserved;
    HDRInternalParameterV4 record;
    std::memcpy(&record, bytes, sizeof(bytes));
    return record;
  };
  const Picture plain = Render(source, laidOut(0, 0));
  EXPECT_EQ(Render(source, laidOut(0, 1)).data, plain.data);
  EXPECT_NE(Render(source, laidOut(80, 0)).data, plain.data);
}

// Before a picture, and for a missing buffer, the image calls fail and
// leave the tile alone.
TEST_F(Ambrel4Hdr, ImageCallsFailWithoutAPicture) {
  Picture p = Grey(16, 16, 20000, 20000);
  const Picture before = p;
  HDRImage tile = p.Image();
  EXPECT_EQ(E_FAIL, hdr_->GetHDRImage(tile));
  EXPECT_EQ(before.data, p.data);
  HDRImage empty;
  EXPECT_EQ(E_FAIL, hdr_->SetHDRImage(empty));
  EXPECT_EQ(E_POINTER, hdr_->QueryHDRNecessaryPaddingSize(nullptr));
  EXPECT_EQ(S_OK, hdr_->ReleaseHDRBuffers());
}

}  // namespace
