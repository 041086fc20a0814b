// The photographic operator on HLS lightness (bright pull, white point,
// black, greys, saturation bound, cancel, one share against the workers,
// also under ThreadSanitizer), its global parameters, the HDR pass by type
// and its promotion, the de-gamma table; the least-squares gains and the
// gained lightness.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "panorama/engine/PanoramaProcess.h"
#include "panorama/tests/TestImage.h"

namespace {

using engutil::QvImage;
using panorama::ImageInfo;
using panorama::ImageRenderingInfo;
using panorama::OverlapInfo;
using panorama::PanoramaProcess;

using Image = panoramatest::TestImage;

int Lightness(const unsigned char* q) { return (std::max({q[0], q[1], q[2]}) + std::min({q[0], q[1], q[2]})) / 2; }

// key = mean light = 0.5 gives a key scale of 1; a mean gamma gain of 1 puts
// the white point at sqrt(1.2): lightness 255 maps to 1 (1 + 1 / 1.2) / 2.
constexpr float kKey = 0.5f;
constexpr float kMeanLight = 0.5f;

TEST(PanoramaToneMapping, BrightPullWhitePointBlackAndGreys) {
  PanoramaProcess o;
  Image src(4, 1);
  src.Set(0, 0, 255, 255, 255);  // white, grey 255
  src.Set(1, 0, 0, 0, 0);        // black
  src.Set(2, 0, 100, 100, 100);  // grey
  src.Set(3, 0, 0, 0, 255);      // saturated red
  struct Case {
    float gain, imageGammaGain, brightTarget;
    int white;  // the white pixel's mapped lightness
  };
  const Case cases[] = {
      {1.0f, 1.0f, 1.0f, 234},  // 255 x 0.9167: no pull (image gain = target)
      {1.0f, 1.5f, 1.5f, 234},  // image brighter than the mean: no pull
      {1.0f, 0.5f, 1.5f, 255},  // pulled to 1.5, beyond the white point
      {4.0f, 1.0f, 1.0f, 255},  // a gain that passes the white point
  };
  for (const Case& c : cases) {
    Image dst(4, 1);
    o.PhotographicToneMappingWithParamOnL(src.p, dst.p, c.gain, kKey, kMeanLight, 1.0f, c.imageGammaGain,
                                          c.brightTarget);
    const unsigned char* white = dst.at(0, 0);
    EXPECT_EQ(white[0], c.white) << c.gain << " " << c.imageGammaGain;
    EXPECT_TRUE(white[0] == white[1] && white[1] == white[2]);
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(dst.at(1, 0)[ch], 0);
    const unsigned char* grey = dst.at(2, 0);
    EXPECT_TRUE(grey[0] == grey[1] && grey[1] == grey[2]) << int(grey[0]) << " " << int(grey[1]);
    // The red keeps its hue; its saturation stays within 255.
    const unsigned char* red = dst.at(3, 0);
    EXPECT_GE(red[2], red[1]);
    EXPECT_EQ(red[0], red[1]);
  }
  // In place, with grey levels of 191 and below never pulled.
  Image dark(1, 1);
  dark.Set(0, 0, 191, 191, 191);
  Image same(1, 1);
  same.Set(0, 0, 191, 191, 191);
  o.PhotographicToneMappingWithParamOnL(dark.p, dark.p, 1.0f, kKey, kMeanLight, 1.0f, 0.5f, 1.5f);
  o.PhotographicToneMappingWithParamOnL(same.p, same.p, 1.0f, kKey, kMeanLight, 1.0f, 1.5f, 1.5f);
  EXPECT_TRUE(dark.SameAs(same));
}

TEST(PanoramaToneMapping, SaturationIsCorrectedAndBounded) {
  PanoramaProcess o;
  Image src(3, 1);
  src.Set(0, 0, 20, 20, 60);    // dark, low saturation
  src.Set(1, 0, 0, 0, 250);     // bright, full saturation
  src.Set(2, 0, 120, 120, 130);  // a greyish colour below saturation 0.196
  Image dst(3, 1);
  o.PhotographicToneMappingWithParamOnL(src.p, dst.p, 8.0f, kKey, kMeanLight, 1.0f, 1.0f, 1.0f);
  std::vector<unsigned char> hls(9);
  ippiRGBToHLS_8u_C3R(dst.p->imageData, dst.p->rowStride, hls.data(), 9, IppiSize{3, 1});
  for (int x = 0; x < 3; ++x) EXPECT_LE(hls[3 * x + 2], 255);
  // The dark pixel brightened; its colour did not wash out to grey.
  EXPECT_GT(Lightness(dst.at(0, 0)), Lightness(src.at(0, 0)));
  EXPECT_GT(dst.at(0, 0)[2], dst.at(0, 0)[1]);
}

TEST(PanoramaToneMapping, OneShareTheWorkersAndTheCallingThreadAgreeAndCancelLeavesTheDestination) {
  PanoramaProcess o;
  Image src(37, 23);
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x)
      src.Set(x, y, static_cast<unsigned char>(7 * x + y), static_cast<unsigned char>(11 * y + x),
              static_cast<unsigned char>(3 * x * y));
  Image workers(37, 23), one(37, 23), direct(37, 23);
  o.PhotographicToneMappingWithParamOnL(src.p, workers.p, 1.3f, 0.4f, 0.45f, 0.9f, 0.8f, 0.9f);
  const int32_t threads = o.m_nThreadCount;
  o.m_nThreadCount = 0;  // the one share on the calling thread
  o.PhotographicToneMappingWithParamOnL(src.p, one.p, 1.3f, 0.4f, 0.45f, 0.9f, 0.8f, 0.9f);
  o.m_nThreadCount = threads;
  EXPECT_TRUE(workers.SameAs(one));

  // The same rows by MappingByRadiance over the HLS and grey forms.
  Image hls(37, 23), grey(37, 23, 1);
  const float weights[3] = {0.114f, 0.587f, 0.299f};
  const IppiSize roi{37, 23};
  ippiColorToGray_8u_C3C1R(src.p->imageData, src.p->rowStride, grey.p->imageData, grey.p->rowStride, roi, weights);
  ippiRGBToHLS_8u_C3R(src.p->imageData, src.p->rowStride, hls.p->imageData, hls.p->rowStride, roi);
  const float keyScale = 0.4f / (1e-7f + 0.45f);
  const float whiteInverse = 1.0f / (1.2f * 0.81f * keyScale * keyScale);
  o.MappingByRadiance(src.p, grey.p, hls.p, 1.3f, panorama::kGammaExponent, keyScale, whiteInverse,
                      panorama::kBrightSlope, 0.8f, 0.9f);
  ippiHLSToRGB_8u_C3R(hls.p->imageData, hls.p->rowStride, direct.p->imageData, direct.p->rowStride, roi);
  EXPECT_TRUE(workers.SameAs(direct));

  Image untouched(37, 23);
  o.SetCancel(true);
  o.PhotographicToneMappingWithParamOnL(src.p, untouched.p, 1.3f, 0.4f, 0.45f, 0.9f, 0.8f, 0.9f);
  EXPECT_TRUE(untouched.SameAs(Image(37, 23)));
}

TEST(PanoramaToneMapping, FourPixelsAtOnceEqualOneByOneOnEveryColour) {
  // 4096 colours of 16 levels a sample, in a row of 4098 so that a tail of
  // two follows the groups of four.
  constexpr int kWidth = 4098;
  Image src(kWidth, 1), grey(kWidth, 1, 1), four(kWidth, 1), single(kWidth, 1);
  for (int i = 0; i < kWidth; ++i)
    src.Set(i, 0, static_cast<unsigned char>(17 * (i % 16)), static_cast<unsigned char>(17 * (i / 16 % 16)),
            static_cast<unsigned char>(17 * (i / 256 % 16)));
  const float weights[3] = {0.114f, 0.587f, 0.299f};
  const IppiSize roi{kWidth, 1};
  ippiColorToGray_8u_C3C1R(src.p->imageData, src.p->rowStride, grey.p->imageData, grey.p->rowStride, roi, weights);
  struct Parameters {
    float gain, keyScale, whiteInverse, imageGammaGain, meanGammaGain;
  };
  // Pulled and not, below and past the white point, a key scale of 2 with
  // no white term (lightness 255 x 2 / 3: ties at many levels).
  const Parameters sets[] = {{1.0f, 1.0f, 1.0f / 1.2f, 1.0f, 1.0f},
                             {0.6f, 1.7f, 0.3f, 0.7f, 1.1f},
                             {3.0f, 0.9f, 0.05f, 1.2f, 1.0f},
                             {1.0f, 2.0f, 0.0f, 0.5f, 1.5f}};
  for (const Parameters& set : sets) {
    ippiRGBToHLS_8u_C3R(src.p->imageData, src.p->rowStride, four.p->imageData, four.p->rowStride, roi);
    ippiRGBToHLS_8u_C3R(src.p->imageData, src.p->rowStride, single.p->imageData, single.p->rowStride, roi);
    panorama::ToneMappingThreadParameter p;
    p.pSource = src.p;
    p.pGray = grey.p;
    p.fGain = set.gain;
    p.fKeyScale = set.keyScale;
    p.fWhiteInverse = set.whiteInverse;
    p.fImageGammaGain = set.imageGammaGain;
    p.fMeanGammaGain = set.meanGammaGain;
    p.pHLS = four.p;
    PanoramaProcess::MappingByRadianceRow(p, 0, true);
    p.pHLS = single.p;
    PanoramaProcess::MappingByRadianceRow(p, 0, false);
    for (int i = 0; i < kWidth; ++i)
      ASSERT_TRUE(four.at(i, 0)[1] == single.at(i, 0)[1] && four.at(i, 0)[2] == single.at(i, 0)[2])
          << i << " gain " << set.gain;
  }
}

TEST(PanoramaToneMapping, GlobalParameters) {
  PanoramaProcess o;
  std::vector<ImageRenderingInfo> records(2);
  float light = -1.0f, gamma = -1.0f;
  o.ComputeToneMappingParameter(records, &light, &gamma);  // first record without size
  EXPECT_EQ(light, 0.0f);
  EXPECT_EQ(gamma, 0.0f);
  for (ImageRenderingInfo& r : records) r.nWidth = r.nHeight = 10;
  records[0].fGain = 1.0f;
  records[0].fGammaGain = 1.0f;
  records[0].fAverageLightness = 100.0f;
  records[1].fGain = 2.0f;
  records[1].fGammaGain = 0.5f;
  records[1].fAverageLightness = 50.0f;
  o.ComputeToneMappingParameter(records, &light, &gamma);
  EXPECT_NEAR(light, (100.0f + std::pow(2.0f, 1 / 2.2f) * 50.0f) / 2.0f / 255.0f, 1e-5f);
  EXPECT_FLOAT_EQ(gamma, 0.75f);
  std::vector<ImageRenderingInfo> none;
  o.ComputeToneMappingParameter(none, &light, &gamma);
  EXPECT_EQ(light, 0.0f);
  light = gamma = 7.0f;
  o.SetCancel(true);
  o.ComputeToneMappingParameter(records, &light, &gamma);
  EXPECT_EQ(light, 7.0f);
  EXPECT_EQ(gamma, 7.0f);
}

struct HDRCall {
  int count = 0;
  double exposure = 0, fill = 0;
} g_hdr;

void RecordHDR(PanoramaProcess&, QvImage*, double exposure, double fill, panorama::tagLightInfo*) {
  ++g_hdr.count;
  g_hdr.exposure = exposure;
  g_hdr.fill = fill;
}

TEST(PanoramaToneMapping, HDRPassByTypePromotionAndDegammaTable) {
  PanoramaProcess o;
  o.m_pfnHDRPass = &RecordHDR;
  Image image(2, 2);
  struct Pass {
    int type;
    double exposure, fill;
  };
  const Pass passes[] = {{1, 0.32, 40.0}, {2, -0.1, 20.0}, {3, 0.0, 40.0}, {7, 0.0, 0.0}};
  for (const Pass& p : passes) {
    o.AdjustGlobalEffect(image.p, image.p, p.type, nullptr);
    EXPECT_EQ(g_hdr.exposure, p.exposure) << p.type;
    EXPECT_EQ(g_hdr.fill, p.fill) << p.type;
  }
  EXPECT_EQ(g_hdr.count, 4);

  o.m_vImages.push_back(new ImageInfo(0, 4, 4, false, 0));
  o.m_vImages.push_back(new ImageInfo(1, 4, 4, false, 0));
  o.m_vImages[0]->fBrightRatio = 0.2f;
  o.m_vImages[0]->fDarkRatio = 0.05f;
  o.m_vImages[1]->fBrightRatio = 0.1f;  // not above 0.1
  o.m_vImages[1]->fDarkRatio = 0.3f;
  struct Promotion {
    int image, set, proposed, expected;
  };
  const Promotion promotions[] = {
      {0, 0, 1, 3}, {1, 0, 1, 1}, {0, 0, 2, 2}, {1, 0, 2, 3}, {0, 0, 3, 3}, {0, 2, 1, 2}, {9, 0, 1, 1},
  };
  for (const Promotion& p : promotions) {
    o.m_vecRenderInfo.assign(1, ImageRenderingInfo{});
    o.m_vecRenderInfo[0].nImageIndex = p.image;
    o.m_vecRenderInfo[0].nHDRType = p.set;
    o.DoModifyHDRType(0, p.proposed);
    EXPECT_EQ(o.m_vecRenderInfo[0].nHDRType, p.expected) << p.image << " " << p.proposed;
  }
  o.DoModifyHDRType(5, 1);  // no such record

  float table[256];
  PanoramaProcess::ComputeDegammaTable(table);
  EXPECT_EQ(table[0], 0.0f);
  EXPECT_NEAR(table[128], std::pow(128 / 255.0, 2.2) * 255.0, 1e-4);
  EXPECT_NEAR(table[255], 255.0f, 1e-3f);
}

std::vector<ImageRenderingInfo> Records(int n) {
  std::vector<ImageRenderingInfo> records(static_cast<size_t>(n));
  for (ImageRenderingInfo& r : records) r.fGain = 5.0f;  // overwritten by every solve
  return records;
}

TEST(PanoramaGainCompensation, LeastSquaresGainsAndTheirFallbacks) {
  PanoramaProcess o;
  auto records = Records(3);
  o.ComputeGainCompensationLeastSquare(records);  // the prior rows alone
  for (const ImageRenderingInfo& r : records) {
    EXPECT_NEAR(r.fGain, 1.0f, 1e-5f);
    EXPECT_NEAR(r.fGammaGain, 1.0f, 1e-5f);
  }
  records = Records(1);
  o.ComputeGainCompensationLeastSquare(records);
  EXPECT_NEAR(records[0].fGain, 1.0f, 1e-5f);

  // One shared area, 100 in the first image and 50 in the second.
  records = Records(2);
  records[0].vecOverlaps = {OverlapInfo{1, 100.0f, 50.0f, 500}};
  records[1].vecOverlaps = {OverlapInfo{0, 50.0f, 100.0f, 500}};
  o.ComputeGainCompensationLeastSquare(records);
  EXPECT_NEAR(records[0].fGain, 0.6032f, 1e-4f);
  EXPECT_NEAR(records[1].fGain, 1.1984f, 1e-4f);
  EXPECT_NEAR(records[0].fGammaGain, 0.7947f, 1e-4f);
  EXPECT_NEAR(records[1].fGammaGain, 1.0858f, 1e-4f);

  // Entries naming no record make no row; a list that is not symmetric (two
  // areas listed once) still gets a row for each.
  for (const bool strangers : {false, true}) {
    records = Records(3);
    records[0].vecOverlaps = {OverlapInfo{1, 100.0f, 50.0f, 500}, OverlapInfo{2, 100.0f, 50.0f, 500}};
    if (strangers) records[0].vecOverlaps.insert(records[0].vecOverlaps.end(), {{9, 1, 1, 1}, {-4, 1, 1, 1}});
    o.ComputeGainCompensationLeastSquare(records);
    EXPECT_LT(records[0].fGain, records[1].fGain) << strangers;
    EXPECT_NEAR(records[1].fGain, records[2].fGain, 1e-5f) << strangers;
    EXPECT_NEAR(records[1].fGain / records[0].fGain, 1.8f, 0.2f) << strangers;
  }

  // A lightness that is not finite fails the solve: every gain 1.
  records = Records(2);
  records[0].vecOverlaps = {OverlapInfo{1, std::numeric_limits<float>::quiet_NaN(), 50.0f, 500}};
  o.ComputeGainCompensationLeastSquare(records);
  for (const ImageRenderingInfo& r : records) {
    EXPECT_EQ(r.fGain, 1.0f);
    EXPECT_EQ(r.fGammaGain, 1.0f);
  }

  // Nothing to solve: the progress still advances; so does every solve.
  const int32_t before = o.m_nProgressCount.load();
  std::vector<ImageRenderingInfo> none;
  o.ComputeGainCompensationLeastSquare(none);
  EXPECT_EQ(o.m_nProgressCount.load(), before + 1);
}

TEST(PanoramaGainCompensation, GainedLightness) {
  PanoramaProcess o;
  Image src(3, 2);
  src.Set(0, 0, 10, 200, 31);
  src.Set(1, 0, 255, 255, 255);
  src.Set(2, 1, 0, 0, 7);
  Image dst(3, 2, 1, 32);
  for (float gain : {1.0f, 2.0f}) {
    o.DoGainCompensationL(src.p, gain, dst.p);
    const float g = std::pow(gain, 0.45454544f);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        const float v = reinterpret_cast<float*>(dst.p->imageData + y * dst.p->rowStride)[x];
        EXPECT_FLOAT_EQ(v, Lightness(src.at(x, y)) * g / 255.0f) << x << " " << y;
      }
  }
  Image wrong(2, 2, 1, 32);
  o.DoGainCompensationL(src.p, 1.0f, wrong.p);  // another size: nothing written
  EXPECT_EQ(reinterpret_cast<float*>(wrong.p->imageData)[0], 0.0f);
}

}  // namespace
