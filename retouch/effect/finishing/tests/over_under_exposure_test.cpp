// The over- and under-exposure marks on greys and ramps.
#include <gtest/gtest.h>

#include <vector>

#include "retouch/effect/finishing/OverUnderExposure.h"

namespace {

struct Greys {
  explicit Greys(std::vector<int> values, int boundary) : samples(values.size() * 4) {
    for (size_t i = 0; i < values.size(); ++i) {
      samples[4 * i] = samples[4 * i + 1] = samples[4 * i + 2] = static_cast<PIXEL>(values[i]);
      samples[4 * i + 3] = 77;
    }
    buffer.pBuffer = samples.data();
    buffer.nWidth = static_cast<int>(values.size());
    buffer.nHeight = 1;
    buffer.nStride = 4 * buffer.nWidth;
    buffer.nChannelBoundary = boundary;
  }
  int R(int x) const { return samples[4 * x + 2]; }
  std::vector<PIXEL> samples;
  tagPixelBuffer buffer;
};

tagtOvUdExposureSetting Setting(int over, int under) {
  tagtOvUdExposureSetting s;
  s.nOverThreshold = over;
  s.nUnderThreshold = under;
  s.overColor.nR = 1;
  s.underColor.nR = 2;
  return s;
}

TEST(OverUnderExposure, ThresholdsOnGreys) {
  COverUnderExposure preview;
  // Equal thresholds mark only pure black and pure white.
  Greys eight({0, 1, 254, 255}, 255);
  ASSERT_EQ(preview.GetOvUdExpsrImage(eight.buffer, eight.buffer, Setting(100, 100)), S_OK);
  EXPECT_EQ(eight.R(0), 2);
  EXPECT_EQ(eight.R(1), 1);  // copied unchanged
  EXPECT_EQ(eight.R(2), 254);
  EXPECT_EQ(eight.R(3), 1);
  EXPECT_EQ(eight.samples[3], 77);  // alpha passes through

  // 10 gives L just below 10; 245 just below 245; 246 exactly 246.
  Greys edges({10, 245, 246}, 255);
  ASSERT_EQ(preview.GetOvUdExpsrImage(edges.buffer, edges.buffer, Setting(245, 10)), S_OK);
  EXPECT_EQ(edges.R(0), 2);
  EXPECT_EQ(edges.R(1), 245);
  EXPECT_EQ(edges.R(2), 1);

  // With boundary 4095 pure white falls just short of the boundary.
  Greys twelve({4095}, 4095);
  ASSERT_EQ(preview.GetOvUdExpsrImage(twelve.buffer, twelve.buffer, Setting(7, 7)), S_OK);
  EXPECT_EQ(twelve.R(0), 4095);

  tagtOvUdExposureSetting bad = Setting(200, 10);
  bad.overColor.nG = 256;
  EXPECT_EQ(preview.GetOvUdExpsrImage(eight.buffer, eight.buffer, bad), E_INVALIDARG);
  tagPixelBuffer none;
  EXPECT_EQ(preview.GetOvUdExpsrImage(none, eight.buffer, Setting(1, 1)), E_POINTER);
}

// A ramp in one channel at a time: the marks follow that channel's weight in
// the luminance (R 0.3, G 0.59, B 0.11), with thresholds away from the
// rounding of the products.
TEST(OverUnderExposure, MarksOnSingleChannelRamps) {
  struct Case {
    int channel;          // sample index: 0 B, 1 G, 2 R
    int lastUnder, firstOver;  // with under 31, over 61
  };
  for (const Case& c : {Case{2, 103, 204}, Case{1, 52, 104}, Case{0, 255, 256}}) {
    SCOPED_TRACE(c.channel);
    std::vector<PIXEL> px(256 * 4, 0);
    for (int v = 0; v < 256; ++v) px[4 * v + c.channel] = static_cast<PIXEL>(v), px[4 * v + 3] = 9;
    tagPixelBuffer ramp;
    ramp.pBuffer = px.data(), ramp.nWidth = 256, ramp.nHeight = 1, ramp.nStride = 4 * 256, ramp.nChannelBoundary = 255;
    std::vector<PIXEL> outPx(px.size(), 0xEEEE);
    tagPixelBuffer out = ramp;
    out.pBuffer = outPx.data();
    tagtOvUdExposureSetting s = Setting(61, 31);
    s.underColor = {};
    s.underColor.nG = 200;
    s.overColor = {};
    s.overColor.nB = 100;
    COverUnderExposure preview;
    ASSERT_EQ(preview.GetOvUdExpsrImage(ramp, out, s), S_OK);
    for (int v = 0; v < 256; ++v) {
      const PIXEL* o = &outPx[4 * v];
      if (v <= c.lastUnder) {
        EXPECT_TRUE(o[0] == 0 && o[1] == 200 && o[2] == 0) << v;
      } else if (v >= c.firstOver) {
        EXPECT_TRUE(o[0] == 100 && o[1] == 0 && o[2] == 0) << v;
      } else {
        EXPECT_TRUE(o[0] == px[4 * v] && o[1] == px[4 * v + 1] && o[2] == px[4 * v + 2]) << v;
      }
      EXPECT_EQ(o[3], 9) << v;
    }
  }
}

}  // namespace
