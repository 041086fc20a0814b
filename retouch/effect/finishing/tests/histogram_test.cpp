// Histograms of working buffers with known counts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "retouch/effect/finishing/HistogramCounter.h"
#include "LogCapture.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

// A test image that owns its samples, four per pixel with blue first. The stride counts samples,
// not bytes, and buffer.pBuffer points into this object's vector, so a copied Picture would still
// refer to the first one's samples.
struct Picture {
  Picture(int w, int h, int boundary, int stride = 0) : samples(static_cast<size_t>(stride ? stride : 4 * w) * h) {
    buffer.pBuffer = samples.data();
    buffer.nWidth = w;
    buffer.nHeight = h;
    buffer.nStride = stride ? stride : 4 * w;
    buffer.nChannelBoundary = boundary;
    buffer.eColorSpace = sRGB_SPACE;
  }
  void Set(int x, int y, int b, int g, int r) {
    PIXEL* p = &samples[static_cast<size_t>(y) * buffer.nStride + 4 * x];
    p[0] = static_cast<PIXEL>(b), p[1] = static_cast<PIXEL>(g), p[2] = static_cast<PIXEL>(r);
  }
  void Fill(int b, int g, int r) {
    for (int y = 0; y < buffer.nHeight; ++y)
      for (int x = 0; x < buffer.nWidth; ++x) Set(x, y, b, g, r);
  }
  std::vector<PIXEL> samples;
  tagPixelBuffer buffer;
};

// The setting only borrows dist, which receives the counts and has to outlive the GetHistogram
// call.
CHistogramSetting Crop(tagHistogramDist* dist, int left, int top, int width, int height, float angle = 0) {
  CHistogramSetting setting;
  setting.eFunctionID = FUNCTION_GET_HISTOGRAM;
  setting.nLeft = left, setting.nTop = top, setting.nWidth = width, setting.nHeight = height;
  setting.fAngle = angle;
  setting.pHistogramDist = dist;
  return setting;
}

int Sum(const int (&bins)[256]) { return std::accumulate(bins, bins + 256, 0); }

TEST(Histogram, ConstantRampAndTwoColours) {
  CHistogram histogram;
  tagHistogramDist dist;
  Picture constant(8, 4, 255);
  constant.Fill(10, 20, 30);
  // All 8 * 4 = 32 pixels share one colour, so each channel fills one bin. The maximum is reported
  // for red, while the one for L stays 0.
  ASSERT_EQ(histogram.GetHistogram(constant.buffer, Crop(&dist, 0, 0, 8, 4)), S_OK);
  EXPECT_EQ(dist.HistogramB[10], 32);
  EXPECT_EQ(dist.HistogramG[20], 32);
  EXPECT_EQ(dist.HistogramR[30], 32);
  EXPECT_EQ(dist.HistogramL[30], 32);  // the brightest channel's bin
  EXPECT_EQ(dist.nMaxHistogramR, 32);
  EXPECT_EQ(dist.nMaxHistogramL, 0);

  // 16-bit values land in bin v >> 8.
  Picture ramp(256, 1, 65535);
  // Multiplying by 257 spreads 0..255 over the full 16 bits, and (x * 257) >> 8 is x again, so
  // each blue bin gets one pixel. Bin 10 held 32 before, so this also shows that a call starts
  // from empty bins.
  for (int x = 0; x < 256; ++x) ramp.Set(x, 0, x * 257, 0, 65535);
  ASSERT_EQ(histogram.GetHistogram(ramp.buffer, Crop(&dist, 0, 0, 256, 1)), S_OK);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(dist.HistogramB[i], 1) << i;
  EXPECT_EQ(dist.HistogramR[255], 256);

  // A small crop: its bins sum to the crop's area, the total stays the buffer's.
  Picture two(10, 10, 255);
  two.Fill(0, 0, 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 5; x < 10; ++x) two.Set(x, y, 200, 200, 200);
  // The crop spans columns 3 to 6 and rows 2 to 4. Columns 3 and 4 are black, 5 and 6 hold 200,
  // which gives 2 * 3 = 6 pixels each.
  ASSERT_EQ(histogram.GetHistogram(two.buffer, Crop(&dist, 3, 2, 4, 3)), S_OK);
  EXPECT_EQ(Sum(dist.HistogramR), 12);
  EXPECT_EQ(dist.HistogramR[0], 6);
  EXPECT_EQ(dist.HistogramR[200], 6);
  EXPECT_EQ(dist.nTotalCount, 100);
}

TEST(Histogram, EdgesMergeAnglesAndThresholds) {
  CHistogram histogram;
  tagHistogramDist dist;
  Picture picture(4, 4, 255);
  for (int y = 0; y < 4; ++y) picture.Set(3, y, 0, 0, 99);
  // One column past the right edge counts the last column again; two fail.
  ASSERT_EQ(histogram.GetHistogram(picture.buffer, Crop(&dist, 1, 0, 4, 1)), S_OK);
  EXPECT_EQ(dist.HistogramR[99], 2);
  EXPECT_EQ(histogram.GetHistogram(picture.buffer, Crop(&dist, 1, 0, 5, 1)), E_FAIL);

  // Whole turns count unrotated; a NaN or infinite angle is refused.
  for (float angle : {360.0f, -360.0f, 720.0f, 0.05f}) {
    ASSERT_EQ(histogram.GetHistogram(picture.buffer, Crop(&dist, 0, 0, 4, 4, angle)), S_OK) << angle;
    EXPECT_EQ(dist.HistogramR[99], 4) << angle;
  }
  EXPECT_EQ(histogram.GetHistogram(picture.buffer, Crop(&dist, 0, 0, 4, 4, std::numeric_limits<float>::quiet_NaN())),
            E_INVALIDARG);
  EXPECT_EQ(histogram.GetHistogram(picture.buffer, Crop(&dist, 0, 0, 4, 4, std::numeric_limits<float>::infinity())),
            E_INVALIDARG);

  Picture mixed(1, 1, 255);
  mixed.Set(0, 0, 7, 9, 5);
  // The last argument merges the channels: bins 7, 9 and 5 hold one blue, green and red count, and
  // afterwards red has all three. Unmerged, the sum would be 1.
  ASSERT_EQ(histogram.GetHistogram(mixed.buffer, Crop(&dist, 0, 0, 1, 1), true), S_OK);
  EXPECT_EQ(dist.HistogramR[5] + dist.HistogramR[7] + dist.HistogramR[9], 3);  // every bin takes the largest
  EXPECT_EQ(dist.HistogramL[9], 1);

  // The threshold is a bin index, so values outside 0..255 are refused.
  dist.nOverThreshold = 256;
  EXPECT_EQ(histogram.GetHistogram(mixed.buffer, Crop(&dist, 0, 0, 1, 1)), E_INVALIDARG);
  dist.nOverThreshold = -1;
  EXPECT_EQ(histogram.GetHistogram(mixed.buffer, Crop(&dist, 0, 0, 1, 1)), E_INVALIDARG);
  // The same dist serves the calls below, which would be refused with -1 still in place.
  dist.nOverThreshold = 0;

  // The working space through its tone curve.
  Picture romm(2, 1, 65535);
  romm.buffer.eColorSpace = ROMMRGB_SPACE;
  romm.Set(0, 0, 128, 128, 128);
  romm.Set(1, 0, 32768, 32768, 32768);
  dist.bGammaEncode = true;
  // The ROMM curve has slope 16 near black and exponent 1/1.8 above. 128 becomes about 2048, bin
  // 8; 32768 becomes about 0.68 of full scale, bin 174. Unencoded they would land in bins 0 and
  // 128.
  ASSERT_EQ(histogram.GetHistogram(romm.buffer, Crop(&dist, 0, 0, 2, 1)), S_OK);
  EXPECT_EQ(dist.HistogramR[8], 1);
  EXPECT_EQ(dist.HistogramR[174], 1);

  // A view of a larger buffer reads its own rows.
  Picture wide(6, 2, 255, 6 * 4);
  wide.Set(2, 1, 0, 0, 42);
  tagPixelBuffer view = wide.buffer;
  // Moves the start two pixels right but keeps the stride of 24, so pixel (2, 1) of the large
  // buffer is (0, 1) in the view.
  view.pBuffer += 2 * 4;
  view.nWidth = 2;
  ASSERT_EQ(histogram.GetHistogram(view, Crop(&dist, 0, 0, 2, 2)), S_OK);
  EXPECT_EQ(dist.HistogramR[42], 1);
}

TEST(HistogramSetting, CopyCompareAndWriteBack) {
  tagHistogramDist dist;
  tagOutputHistogramSetting record;
  record.pHistogram = &dist;
  record.cropRotate.nWidth = 64;
  CSettingInfo info;
  info.eFunctionID = FUNCTION_GET_TONECURVE_HISTOGRAM;
  info.eEffectVersion = 8;
  CHistogramSetting setting(record, info);
  // The version passed in, 8, is not kept: the setting reports 3 for this function.
  EXPECT_EQ(setting.eEffectVersion, 3);
  EXPECT_EQ(setting.nSettingID, 72);
  std::unique_ptr<CBaseTaskInfo> copy(setting.DeepCopy());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(setting.IsEqual(copy.get()));
  // NaN is unequal to everything, itself included, so a setting holding one never matches.
  static_cast<CHistogramSetting&>(*copy).fAngle = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(setting.IsEqual(copy.get()));
  LogCapture log;
  // A default setting has no histogram function, so DeepCopy logs the warning and returns null.
  CHistogramSetting wrong;
  EXPECT_EQ(wrong.DeepCopy(), nullptr);
  EXPECT_TRUE(log.Contains("Warning - [CHistogramSetting] DeepCopy with wrong task!"));
  tagTaskInfo task;
  EXPECT_EQ(setting.GetTrTaskInfo(task), S_OK);
  EXPECT_EQ(task.functionId, FUNCTION_GET_TONECURVE_HISTOGRAM);
  // The pointer itself is handed back, so results still arrive in the caller's dist.
  EXPECT_EQ(task.tagOutputHistogramSetting.pHistogram, &dist);
  EXPECT_EQ(task.tagOutputHistogramSetting.cropRotate.nWidth, 64);
  EXPECT_TRUE(CHistogramSetting::IsCorrectTask(FUNCTION_GET_LEVEL_RGB_HISTOGRAM));
  EXPECT_FALSE(CHistogramSetting::IsCorrectTask(FUNCTION_GET_BUFFER));
}

}  // namespace
