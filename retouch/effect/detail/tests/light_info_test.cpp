// The light analysis the tone family uses: quantile points, the folded or
// 8-bit histogram of the largest channel, and its valleys.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "retouch/effect/detail/LightInfo.h"

namespace {

// The buffer only points into px, so px must keep its size once the constructor is done, and a
// Picture has to outlive each analysis of it.
struct Picture {
  std::vector<PIXEL> px;
  tagPixelBuffer buffer;
  // One pixel per entry, grey, in one row.
  explicit Picture(const std::vector<PIXEL>& values, COLOR_SPACE space = ROMMRGB_SPACE) {
    for (PIXEL v : values) px.insert(px.end(), {v, v, v, 65535});
    buffer.pBuffer = px.data();
    buffer.nWidth = static_cast<int>(values.size());
    buffer.nHeight = 1;
    buffer.nStride = 4 * buffer.nWidth;
    buffer.nChannelNumber = 4;
    buffer.nChannelBoundary = 65535;
    buffer.eColorSpace = space;
  }
};

TEST(LightInfo, UniformGreyHasOneBinAndNoValley) {
  // With 12000 pixels the 0.01 % target is trunc(1.2) = 1 pixel, so even the lowest point lands on
  // the one grey level instead of 0.
  Picture grey(std::vector<PIXEL>(12000, 32768));
  CLightInfo info;
  CLightInfoSetting setting;
  tagLightInfo out;
  ASSERT_EQ(info.FindValley(grey.buffer, &setting, out), S_OK);
  EXPECT_TRUE(out.valleys.empty());
  EXPECT_EQ(out.nFnv00[0], 32768);
  EXPECT_EQ(out.nFnv100[2], 32768);
  // The histogram is cumulative: nothing is counted up to bin 127, all 12000 pixels are in from
  // bin 128, and the count stays there to bin 255.
  EXPECT_EQ(out.HistogramGrey8BitCU[127], 0);
  EXPECT_EQ(out.HistogramGrey8BitCU[128], 12000);
  EXPECT_EQ(out.HistogramGrey8BitCU[255], 12000);
  EXPECT_EQ(out.fMinGradient, -10.0f);
  // Below 10000 pixels the 0.01 % target is 0.
  Picture few(std::vector<PIXEL>(500, 32768));
  ASSERT_EQ(info.FindValley(few.buffer, &setting, out), S_OK);
  EXPECT_EQ(out.nFnv00[1], 0);
  // Another content type: fixed points and no search.
  CLightInfoSetting video(CONTENT_TYPE_VIDEO);
  tagLightInfo v;
  // The entry put in beforehand shows that this path leaves the valley list as it was, neither
  // searched nor emptied.
  v.valleys.push_back({});
  ASSERT_EQ(info.FindValley(grey.buffer, &video, v), S_OK);
  EXPECT_EQ(v.nFnv00[0], 0);
  EXPECT_EQ(v.nFnv100[0], 65535);
  EXPECT_EQ(v.valleys.size(), 1u);
}

TEST(LightInfo, DarkPictureHasABottomRunOnlyInVersion4) {
  Picture dark(std::vector<PIXEL>(2000, 1000), sRGB_SPACE);  // bin 3
  CLightInfoSetting setting;
  tagLightInfo out4, out8;
  ASSERT_EQ(CLightInfo().FindValley(dark.buffer, &setting, out4), S_OK);
  ASSERT_EQ(out4.valleys.size(), 1u);
  EXPECT_EQ(out4.valleys[0].nValleyStart, 0);
  // Level 1000 falls in bin 1000 >> 8 = 3, reported on the 16-bit scale as 3 * 256 = 768. All 2000
  // pixels lie between the run's ends, hence the ratios 0 and 1.
  EXPECT_EQ(out4.valleys[0].nValley, 3 * 256);
  EXPECT_EQ(out4.valleys[0].nValleyEnd, 17 * 256);
  EXPECT_DOUBLE_EQ(out4.valleys[0].dStartRatio, 0.0);
  EXPECT_DOUBLE_EQ(out4.valleys[0].dEndRatio, 1.0);
  ASSERT_EQ(CLightInfo8().FindValley(dark.buffer, &setting, out8), S_OK);
  EXPECT_TRUE(out8.valleys.empty());
}

TEST(LightInfo, TwoHillsGiveTwoValleysInBothVersions) {
  std::vector<PIXEL> values;
  for (int i = 0; i < 256; ++i) {
    // Two bell curves of equal height centred on bins 70 and 180. The cast cuts counts below 1 to
    // 0, so the first fills bins 31 to 109 and the second 141 to 219, with empty bins between
    // them.
    const int count = static_cast<int>(1000 * std::exp(-std::pow((i - 70) / 15.0, 2)) +
                                       1000 * std::exp(-std::pow((i - 180) / 15.0, 2)));
    values.insert(values.end(), count, static_cast<PIXEL>(i * 256 + 100));
  }
  Picture hills(values, sRGB_SPACE);  // 8-bit bins are v >> 8 outside the working space
  CLightInfoSetting setting;
  tagLightInfo out4, out8;
  ASSERT_EQ(CLightInfo().FindValley(hills.buffer, &setting, out4), S_OK);
  ASSERT_EQ(CLightInfo8().FindValley(hills.buffer, &setting, out8), S_OK);
  ASSERT_EQ(out4.valleys.size(), 2u);
  ASSERT_EQ(out8.valleys.size(), 2u);
  // Start, valley and end in bins. The second row is the first moved by 110, the distance between
  // the hills. CLightInfo8 reports bins as they are, CLightInfo multiplies them by 256, so 69
  // becomes 17664.
  const int runs[2][3] = {{20, 69, 123}, {130, 179, 233}};
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(out4.valleys[k].nValleyStart, runs[k][0] * 256) << k;
    EXPECT_EQ(out4.valleys[k].nValley, runs[k][1] * 256) << k;
    EXPECT_EQ(out4.valleys[k].nValleyEnd, runs[k][2] * 256) << k;
    EXPECT_EQ(out8.valleys[k].nValleyStart, runs[k][0]) << k;
    EXPECT_EQ(out8.valleys[k].nValley, runs[k][1]) << k;
    EXPECT_EQ(out8.valleys[k].nValleyEnd, runs[k][2]) << k;
  }
}

TEST(LightInfo, DistributionPointsPerChannelAndEmptyPictures) {
  std::vector<PIXEL> px;
  for (int i = 0; i < 100; ++i) px.insert(px.end(), {static_cast<PIXEL>(100 + i), static_cast<PIXEL>(2000 + i),
                                                     static_cast<PIXEL>(30000 + i), 0});
  tagPixelBuffer b;
  b.pBuffer = px.data(), b.nWidth = 100, b.nHeight = 1, b.nStride = 400, b.nChannelNumber = 4;
  CLightInfo info;
  tagLightInfo out;
  ASSERT_EQ(info.FindDistribution(b, nullptr, out), S_OK);
  EXPECT_EQ(out.nFnv00[0], 0);  // trunc(100 * 0.0001) = 0 pixels: the first level
  EXPECT_EQ(out.nFnv02[0], 100);
  EXPECT_EQ(out.nFnv02[1], 2000);
  EXPECT_EQ(out.nFnv02[2], 30000);
  EXPECT_EQ(out.nFnv50[0], 149);
  EXPECT_EQ(out.nFnv100[2], 30099);
  EXPECT_TRUE(out.valleys.empty());
  // No pixels: every point 0, no valley, no division by zero.
  b.nWidth = 0;
  ASSERT_EQ(info.FindDistribution(b, nullptr, out), S_OK);
  // out still comes from the call with 100 pixels, so the zero has to be written by this one.
  EXPECT_EQ(out.nFnv100[1], 0);
  CLightInfoSetting setting;
  EXPECT_EQ(info.FindValley(b, &setting, out), S_OK);
  EXPECT_TRUE(out.valleys.empty());
  // A buffer without a pointer is an error, unlike one of zero width that has its pointer.
  tagPixelBuffer none;
  EXPECT_EQ(info.FindValley(none, &setting, out), E_POINTER);
  EXPECT_EQ(info.GetIndexFromInvFunction(5, nullptr, 3), 0);
}

}  // namespace
