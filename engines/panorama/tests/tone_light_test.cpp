// The HDR caller's light analysis: flat colours against the valley rules,
// the black-level threshold, a buffer of no pixels, and the radius rule.
#include <gtest/gtest.h>

#include <vector>

#include "panorama/hdr/HDRCaller.h"

namespace {

using panorama::HDRCaller;
using panorama::tagLightInfo;

// A w x h buffer whose brightest channel is `level` everywhere.
struct Flat {
  Flat(int w, int h, int level) : samples(static_cast<size_t>(w) * h * 4) {
    for (size_t i = 0; i < samples.size(); i += 4) {
      samples[i] = static_cast<PIXEL>(level / 2);
      samples[i + 1] = static_cast<PIXEL>(level);
      samples[i + 2] = static_cast<PIXEL>(level / 3);
      samples[i + 3] = 65535;
    }
    b.pBuffer = samples.data();
    b.nWidth = w;
    b.nHeight = h;
    b.nStride = 4 * w;
    b.nChannelBoundary = 65535;
  }
  std::vector<PIXEL> samples;
  tagPixelBuffer b;
};

TEST(PanoramaToneLight, FlatColoursAgainstTheValleyRules) {
  HDRCaller caller;
  {
    // Bin 20: the run from bin 9 holds every pixel before its turn: no
    // valley.
    Flat flat(100, 100, 20 * 256 + 100);
    tagLightInfo info;
    ASSERT_EQ(caller.FindValley(flat.b, info), S_OK);
    EXPECT_TRUE(info.valleys.empty());
    EXPECT_EQ(info.nBlackLevel[0], 20 * 256 + 100);
    EXPECT_EQ(info.nWhiteLevel[2], 20 * 256 + 100);
    EXPECT_EQ(info.HistogramGrey8BitCU[19], 0);
    EXPECT_EQ(info.HistogramGrey8BitCU[20], 10000);
    EXPECT_EQ(info.HistogramGrey8BitCU[255], 10000);
    EXPECT_EQ(info.fMinGradient, -10.0f);
    EXPECT_EQ(info.fMaxGradient, 0.0f);
    EXPECT_FALSE(info.bAnalyzed);
  }
  {
    // Bin 5: the run starts at bin 0, a valley by the bin-0 rule: all
    // pixels between start and turn (bin 6), the end at bin 20.
    Flat flat(100, 100, 5 * 256);
    tagLightInfo info;
    ASSERT_EQ(caller.FindValley(flat.b, info), S_OK);
    ASSERT_EQ(info.valleys.size(), 1u);
    const auto& v = info.valleys[0];
    EXPECT_EQ(v.nValleyStart, 0);
    EXPECT_EQ(v.nValley, 6 * 256);
    EXPECT_EQ(v.nValleyEnd, 20 * 256);
    EXPECT_EQ(v.dStartRatio, 0.0);
    EXPECT_EQ(v.dValleyRatio, 1.0);
    EXPECT_EQ(v.dEndRatio, 1.0);
  }
  {
    // Bin 0: no rising run at all. 2500 pixels: the black threshold is 0.
    Flat flat(50, 50, 100);
    tagLightInfo info;
    info.valleys.resize(3);
    ASSERT_EQ(caller.FindValley(flat.b, info), S_OK);
    EXPECT_TRUE(info.valleys.empty()) << "earlier valleys are replaced";
    EXPECT_EQ(info.nBlackLevel[1], 0);
    EXPECT_EQ(info.nWhiteLevel[1], 100);
  }
  {
    // Pixels but no rows: nothing counted, nothing divided by 0.
    Flat flat(4, 4, 30000);
    flat.b.nHeight = 0;
    tagLightInfo info;
    ASSERT_EQ(caller.FindValley(flat.b, info), S_OK);
    EXPECT_TRUE(info.valleys.empty());
    EXPECT_EQ(info.nBlackLevel[0], 0);
    EXPECT_EQ(info.nWhiteLevel[0], 0);
    EXPECT_EQ(info.HistogramGrey8BitCU[255], 0);
  }
  tagPixelBuffer none;
  tagLightInfo info;
  EXPECT_EQ(caller.FindValley(none, info), E_POINTER);
}

TEST(PanoramaToneLight, HelpersOfTheAnalysis) {
  HDRCaller caller;
  EXPECT_EQ(caller.GetGradientRadiusSize(3000, 2000, 1.0f, 3), 18);
  EXPECT_EQ(caller.GetGradientRadiusSize(300, 200, 1.0f, 1), 1);
  const int table[] = {0, 2, 2, 5, 9};
  EXPECT_EQ(caller.GetIndexFromInvFunction(2, table, 5), 1);
  EXPECT_EQ(caller.GetIndexFromInvFunction(6, table, 5), 4);
  EXPECT_EQ(caller.GetIndexFromInvFunction(10, table, 5), 5);
  EXPECT_EQ(caller.GetIndexFromInvFunction(1, nullptr, 5), 0);

  // A run falling over bins 0 ... 2, rising over 3 ... 5, with 60 % of 100
  // pixels before the turn and 30 % after it.
  const double response[] = {-1, -1, -1, 1, 1, 1, -1, -1};
  const int cumulative[] = {0, 20, 40, 60, 70, 80, 90, 100};
  int turn = -1, last = -1;
  EXPECT_EQ(caller.FindValleyFromDiffFunction(0, response, cumulative, 100, 8, turn, last), 1);
  EXPECT_EQ(turn, 3);
  EXPECT_EQ(last, 6);
  turn = last = -1;
  EXPECT_EQ(caller.FindValleyFromDiffFunction(1, response, cumulative, 100, 3, turn, last), 0);
  EXPECT_EQ(turn, -1);
  EXPECT_EQ(last, 2);
  EXPECT_EQ(caller.FindValleyFromDiffFunction(0, nullptr, cumulative, 100, 8, turn, last), 0);
}

}  // namespace
