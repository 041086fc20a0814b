// The version-5 single-image HDR against version 6, both source sets in one
// program (V5HdrEntry.h), and the effect through the built Ambrel5 file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "EngineModule.h"
#include "HdrPictures.h"
#include "V5HdrEntry.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "photo/include/IAmbrelInternal.h"
#include "photo/include/IHdr.h"

namespace {

using hdrtest::Picture;

TEST(V5HdrRows, WorkersTakeInterleavedRowsWhereVersionSixTakesBands) {
  struct Case {
    int32_t first, rows, workers;
  };
  const Case cases[] = {{0, 10, 3}, {4, 7, 2}, {2, 3, 8}, {0, 1, 1}, {5, 0, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows from " << c.first << ", " << c.workers << " workers");
    const auto v5 = v5hdr_entry::ambrel5::WorkerRows(c.first, c.rows, c.workers);
    const auto v6 = v5hdr_entry::ambrel6::WorkerRows(c.first, c.rows, c.workers);
    std::vector<int32_t> all6;
    for (int32_t k = 0; k < c.workers; ++k) {
      std::vector<int32_t> expected;
      for (int32_t y = c.first + k; y < c.first + c.rows; y += c.workers) expected.push_back(y);
      EXPECT_EQ(v5[size_t(k)], expected) << "worker " << k;
      // Version 6: the band ceil(k n / N) .. ceil((k + 1) n / N).
      const int32_t lo = (k * c.rows + c.workers - 1) / c.workers, hi = ((k + 1) * c.rows + c.workers - 1) / c.workers;
      std::vector<int32_t> band;
      for (int32_t y = lo; y < hi; ++y) band.push_back(c.first + y);
      EXPECT_EQ(v6[size_t(k)], band) << "worker " << k;
    }
  }
}

// A random ProPhoto picture (linear words), alpha random too.
Picture RandomPicture(int w, int h, unsigned seed) {
  Picture p(w, h, 2);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> word(0, 65535);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) p.At(x, y)[c] = uint16_t(word(rng));
  return p;
}

// Glow and edge with compression; `filter` false leaves out the guided
// filter, the one step whose numbers differ (version 5 sums its source at
// scale 1000, version 6 at 10).
HDRInternalParameter Look(bool filter) {
  HDRInternalParameter look;
  look.edgeFilterSwitch = filter ? 1 : 0;
  look.glowStrength = 40;
  look.glowRadius = 4;
  look.glowBalance = 20;
  look.edgeStrength = 1.5f;
  look.edgeRadius = 5;
  look.edgeBalance = -30;
  look.highlightRange = 20;
  look.shadowRange = 10;
  return look;
}

// Version 5 gives version 6's bytes but for the guided filter, and its own
// bytes whatever its worker count.
TEST(V5HdrEquality, ManagersOfBothVersionsGiveEqualBytes) {
  struct Case {
    const char* name;
    int w, h, imageWidth, imageHeight;
    int tileX, tileY, tileW, tileH;  // tileW 0: the whole picture
    int workers5, workers6;
  };
  const Case cases[] = {
      {"width not a multiple of 16, no whole size", 203, 97, 0, 0, 0, 0, 0, 0, 3, 4},
      {"whole width alone", 203, 97, 203, 0, 0, 0, 0, 0, 4, 2},
      {"whole height alone", 203, 97, 0, 97, 0, 0, 0, 0, 2, 3},
      {"a tile at an offset", 203, 97, 203, 97, 41, 23, 90, 50, 3, 3},
      {"more workers than rows", 37, 5, 0, 0, 0, 0, 0, 0, 8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture source = RandomPicture(c.w, c.h, unsigned(c.w * 7 + c.imageHeight));
    const bool whole = c.tileW == 0;
    const Picture tileSource = whole ? source : source.Crop(c.tileX, c.tileY, c.tileW, c.tileH);
    std::vector<Picture> renders;
    for (int form = 0; form < 4; ++form) {
      Picture set = source, tile = tileSource;
      HDRImage wholeImage = set.Image();
      wholeImage.nImageWidth = c.imageWidth;
      wholeImage.nImageHeight = c.imageHeight;
      HDRImage tileImage = tile.Image();
      tileImage.nOffsetX = c.tileX;
      tileImage.nOffsetY = c.tileY;
      const bool filter = form >= 2;
      const bool ok = form == 1 ? v5hdr_entry::ambrel6::Render(Look(filter), wholeImage, tileImage, c.workers6)
                                : v5hdr_entry::ambrel5::Render(Look(filter), wholeImage, tileImage,
                                                               form == 3 ? 1 : c.workers5);
      ASSERT_TRUE(ok) << "form " << form;
      renders.push_back(tile);
    }
    EXPECT_NE(renders[0].data, tileSource.data) << "the look changes the picture";
    EXPECT_EQ(renders[0].data, renders[1].data) << "version 5 and version 6, no guided filter";
    EXPECT_NE(renders[2].data, renders[0].data) << "the guided filter works";
    EXPECT_EQ(renders[2].data, renders[3].data) << "version 5 with one worker";
  }
}

TEST(V5HdrLog, RefusedPicturesAreLoggedInVersionFiveOnly) {
  const std::vector<std::string> lines = {"HDRManager::SetImage invalid!", "HDRManager::GetImage invalid!"};
  EXPECT_EQ(v5hdr_entry::ambrel5::RefusalLines(true), lines);
  EXPECT_TRUE(v5hdr_entry::ambrel5::RefusalLines(false).empty());
  EXPECT_TRUE(v5hdr_entry::ambrel6::RefusalLines(true).empty());
}

// The built Ambrel5 file, opened as a loader does.
class V5HdrEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(module_.Error(), "");
    hdr_ = module_.Query<IHdr>(IID_IHDR);
    internal_ = module_.Query<IAmbrelInternalV5>(IID_IAMBRELINTERNAL_V5);
    ASSERT_TRUE(hdr_ && internal_);
  }
  // Glow off, edge strength 2 (or both steps off: the colour round trip
  // alone): SetHDRImage then GetHDRImage on the whole.
  Picture Render(const Picture& source, bool edge = true) {
    HDRInternalParameter record;
    record.glowEnabled = false;
    record.edgeEnabled = edge;
    EXPECT_EQ(internal_->SetHDRInternalParameter(record), S_OK);
    EXPECT_EQ(hdr_->SetHDREdgeStrength(2.0f), S_OK);
    Picture out = source;
    EXPECT_EQ(hdr_->SetHDRImage(out.Image()), S_OK);
    HDRImage tile = out.Image();
    EXPECT_EQ(hdr_->GetHDRImage(tile), S_OK);
    return out;
  }

  EngineModule module_{VX_AMBREL5_MODULE};
  IHdr* hdr_ = nullptr;
  IAmbrelInternalV5* internal_ = nullptr;
};

// Left half `dark`, right half `light` (grey), alpha a pattern.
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

TEST_F(V5HdrEngine, FlatGreyStaysAndAStepEdgeGainsContrast) {
  // Flat grey: the edge step finds no detail. Its base is kept to 0.1 L
  // (the offset image at scale 10), so strength 2 moves the lightness by at
  // most 0.05 from the colour round trip alone: for grey, that many
  // ProPhoto codes (words are linear, lightness the encoded value x 100).
  const Picture flat = Grey(64, 48, 30000, 30000);
  const Picture flatOut = Render(flat), roundTrip = Render(flat, false);
  const double l = std::pow(30000.0 / 65535.0, 1 / 1.8);
  const int limit = int(std::ceil(65535.0 * (std::pow(l + 0.0005, 1.8) - std::pow(l, 1.8)))) + 1;
  int worst = 0;
  for (size_t i = 0; i < flat.data.size(); ++i) {
    if (i % 4 == 3) {
      EXPECT_EQ(flatOut.data[i], flat.data[i]) << "alpha is never written";
    } else {
      worst = std::max(worst, std::abs(int(roundTrip.data[i]) - int(flatOut.data[i])));
    }
  }
  EXPECT_LE(worst, limit);

  const Picture step = Grey(64, 48, 12000, 40000);
  const Picture stepOut = Render(step);
  for (int y : {0, 20, 47}) {
    const int before = int(step.At(32, y)[1]) - int(step.At(31, y)[1]);
    const int after = int(stepOut.At(32, y)[1]) - int(stepOut.At(31, y)[1]);
    EXPECT_GT(after, before) << "row " << y;
    EXPECT_EQ(stepOut.At(31, y)[0], stepOut.At(31, y)[2]) << "grey stays grey";
  }
}

}  // namespace
