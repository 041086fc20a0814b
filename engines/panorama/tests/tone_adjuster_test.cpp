// The HDR adjusters: strategy choice, tables into the strategies, the
// RGB-detail operations, and the hue-preserving pass on the pool.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "FakeHost.h"
#include "panorama/hdr/effect/BasicAdjuster.h"
#include "panorama/hdr/HdrWorkBuffers.h"

namespace {

using panorama::CBasicAdjuster;
using panorama::CRGBColorAdjuster;
using panorama::CRGBDetailColorAdjuster;
using panorama::CRGBDetailMappingStrategy;
using panorama::CRGBMappingStrategy;

struct OwnedBuffer {
  OwnedBuffer(int w, int h, int stride) {
    EXPECT_EQ(panorama::CreatePixelBuffer(w, h, stride, 16, 65535, b), S_OK);
    b.nChannelNumber = 4;
    for (int y = 0; y < h; ++y)
      for (int i = 0; i < stride; ++i)
        b.pBuffer[y * stride + i] = static_cast<PIXEL>((y * 7919 + i * 3571 + (i % 4) * 20011) % 65536);
  }
  ~OwnedBuffer() { panorama::ReleasePixelBuffer(b); }
  tagPixelBuffer b;
};

// A rising curve that lifts the shadows: cardinal through three points.
void Brighten(CBasicAdjuster& adjuster) {
  const int x[] = {0, 20000, 65535}, y[] = {0, 36000, 65535};
  ASSERT_EQ(adjuster.SetPivotPoint(x, y, 3), S_OK);
  adjuster.InitMappingStrategy();
}

TEST(PanoramaToneAdjusters, MappingModesAndCallerTables) {
  CBasicAdjuster adjuster(CARDINAL_STRATEGY, HSV_STRATEGY);
  const auto* pStrategy = adjuster.MappingStrategy();
  EXPECT_NE(dynamic_cast<const CRGBMappingStrategy*>(pStrategy), nullptr);
  EXPECT_EQ(dynamic_cast<const CRGBDetailMappingStrategy*>(pStrategy), nullptr);
  ASSERT_EQ(adjuster.SetMappingStrategy(RGB_DETAIL_STRATEGY), S_OK);
  EXPECT_NE(dynamic_cast<const CRGBDetailMappingStrategy*>(adjuster.MappingStrategy()), nullptr);

  // A caller's table of 0 entries: no table for the curve to fill.
  int none[1] = {};
  CBasicAdjuster empty(none, 0, CARDINAL_STRATEGY, RGB_STRATEGY);
  const int x[] = {0, 0}, y[] = {0, 0};
  EXPECT_EQ(empty.SetPivotPoint(x, y, 2), E_POINTER);

  // A caller's table of 256 entries: identity at boundary 255, still the
  // caller's after the adjuster ends.
  std::vector<int> table(256, -1);
  {
    CBasicAdjuster borrowed(table.data(), 256, CARDINAL_STRATEGY, RGB_STRATEGY);
    EXPECT_EQ(borrowed.GetBoundary(), 255);
  }
  for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i);
}

TEST(PanoramaToneAdjusters, PlainPassAndMeasuringPassLeaveTheirBuffersAsStated) {
  CRGBColorAdjuster adjuster(CARDINAL_STRATEGY);
  Brighten(adjuster);
  OwnedBuffer src(6, 3, 28), dst(6, 3, 28);
  const std::vector<PIXEL> before(src.b.pBuffer, src.b.pBuffer + 3 * 28);
  EXPECT_EQ(adjuster.ApplyMappingAvoidHueShift_PSNR(src.b), S_OK);
  EXPECT_EQ(std::vector<PIXEL>(src.b.pBuffer, src.b.pBuffer + 3 * 28), before);

  ASSERT_EQ(adjuster.ApplyMapping(src.b, dst.b), S_OK);
  const int* T = adjuster.GetTable();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) {
      const PIXEL* s = src.b.pBuffer + y * 28 + 4 * x;
      const PIXEL* d = dst.b.pBuffer + y * 28 + 4 * x;
      for (int c = 0; c < 3; ++c) EXPECT_EQ(d[c], T[s[c]]);
    }
  tagPixelBuffer missing;
  EXPECT_EQ(adjuster.ApplyMapping(missing, dst.b), E_POINTER);
  EXPECT_EQ(adjuster.ApplyMappingAvoidHueShift(src.b, missing), E_POINTER);
}

TEST(PanoramaToneAdjusters, DetailStrategyTablesAndPixels) {
  CRGBDetailColorAdjuster adjuster(CARDINAL_STRATEGY);
  Brighten(adjuster);
  auto* pDetail = dynamic_cast<CRGBDetailMappingStrategy*>(adjuster.UseMappingStrategy());
  ASSERT_NE(pDetail, nullptr);
  const int* T = adjuster.GetTable();
  EXPECT_EQ(std::vector<int>(pDetail->SatMappingTable(), pDetail->SatMappingTable() + 65536),
            std::vector<int>(T, T + 65536));
  EXPECT_EQ(std::vector<int>(pDetail->SatWeightingTable(), pDetail->SatWeightingTable() + 65536),
            std::vector<int>(T, T + 65536));

  // Grey stays grey, brightened or darkened.
  for (double w : {0.7, -0.4})
    for (int v : {0, 1, 9000, 40000, 65535}) {
      const PIXEL grey[4] = {static_cast<PIXEL>(v), static_cast<PIXEL>(v), static_cast<PIXEL>(v), 5};
      PIXEL out[4] = {0, 0, 0, 77};
      ASSERT_EQ(pDetail->DoMappingWeightAndSaturationEx(grey, out, w), S_OK);
      EXPECT_EQ(out[0], out[1]) << v << " w " << w;
      EXPECT_EQ(out[1], out[2]) << v << " w " << w;
      EXPECT_EQ(out[3], 77);
    }

  // The middle's share of a full span: (32768 - 0) * 65536 does not fit 32
  // bits. New maximum 65536 (shown as 65535), minimum 0, middle
  // (32768 * 65536 + 32767) / 65535 = 32769.
  const PIXEL saturated[4] = {65535, 32768, 0, 0};
  PIXEL out[4] = {};
  ASSERT_EQ(pDetail->DoMappingWeightAndSaturationEx(saturated, out, 0.5), S_OK);
  EXPECT_EQ(out[0], 65535);
  EXPECT_EQ(out[1], 32769);
  EXPECT_EQ(out[2], 0);

  // The input-range form divides by hi - lo and by T[n] - T[ref].
  const PIXEL pixel[4] = {30000, 20000, 10000, 0};
  PIXEL kept[4] = {1, 2, 3, 4};
  pDetail->SetMinMaxBoundary(500, 500, 0, 65535);
  EXPECT_EQ(pDetail->DoMappingWeightAndSaturation(pixel, kept, 0.3), E_INVALIDARG);
  pDetail->SetMinMaxBoundary(0, 65535, 65535, 65535);
  EXPECT_EQ(pDetail->DoMappingWeightAndSaturation(pixel, kept, 0.3), E_INVALIDARG);
  EXPECT_EQ(kept[0] + kept[1] + kept[2] + kept[3], 10);
  pDetail->SetMinMaxBoundary(0, 65535, 0, 65535);
  ASSERT_EQ(pDetail->DoMappingWeightAndSaturation(pixel, kept, 0.3), S_OK);
  EXPECT_GE(kept[0], kept[1]);
  EXPECT_GE(kept[1], kept[2]);
  EXPECT_GE(kept[0], 30000) << "a brightening curve never darkens the maximum";

  // The weighted pass: gain mask / n * 0.125 * amount per pixel.
  OwnedBuffer src(5, 2, 20), dst(5, 2, 20), mask(5, 2, 5);
  ASSERT_EQ(adjuster.ApplyMapping(src.b, dst.b, 40.0, 0.0, mask.b), S_OK);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) {
      PIXEL expected[4] = {};
      const PIXEL* s = src.b.pBuffer + y * 20 + 4 * x;
      const double w = mask.b.pBuffer[y * 5 + x] / 65535.0 * 0.125 * 40.0;
      ASSERT_EQ(pDetail->DoMappingWeightAndSaturationEx(s, expected, w), S_OK);
      for (int c = 0; c < 3; ++c) EXPECT_EQ(dst.b.pBuffer[y * 20 + 4 * x + c], expected[c]) << x << "," << y;
    }
}

// Records which source pixels it was given, as offsets from the first.
struct RecordingStrategy : CRGBMappingStrategy {
  HRESULT DoMappingAvoidHueShift_Fast(const PIXEL* pSrc, PIXEL* pDst) const override {
    seen.push_back(pSrc - pBase);
    pDst[0] = 1;
    return S_OK;
  }
  const PIXEL* pBase = nullptr;
  mutable std::vector<int64_t> seen;
};

TEST(PanoramaToneAdjusters, HuePassCopiesInterleavePixelsAcrossRowEnds) {
  OwnedBuffer src(5, 3, 24), dst(5, 3, 24);
  RecordingStrategy strategy;
  strategy.pBase = src.b.pBuffer;
  panorama::Accelerator_DoMappingAvoidHueShift_Fast pass(&strategy, src.b, dst.b);
  std::unique_ptr<panorama::ThreadProc> copy(pass.m_fnDuplicate(1, 4));
  ASSERT_EQ(copy->Exec(), S_OK);
  std::vector<int64_t> expected;
  for (int p = 1; p < 15; p += 4) expected.push_back((p / 5) * 24 + (p % 5) * 4);
  EXPECT_EQ(strategy.seen, expected);  // pixels 1, 5, 9, 13: (1,0) (0,1) (4,1) (3,2)
}

TEST(PanoramaToneAdjusters, HuePassOnFourThreadsEqualsTheCallingThreadsPass) {
  fakehost::FakeHost host({{"hw.ncpu", 8}});
  CRGBColorAdjuster adjuster(CARDINAL_STRATEGY);
  Brighten(adjuster);
  ASSERT_EQ(adjuster.ThreadPool().GetThreadCount(), 4);
  OwnedBuffer src(37, 23, 37 * 4 + 8), threaded(37, 23, 37 * 4 + 8), single(37, 23, 37 * 4 + 8);
  ASSERT_EQ(adjuster.ApplyMappingAvoidHueShift(src.b, threaded.b), S_OK);
  adjuster.ThreadPool().SetEnable(0);
  ASSERT_EQ(adjuster.ApplyMappingAvoidHueShift(src.b, single.b), S_OK);
  const size_t n = static_cast<size_t>(23) * (37 * 4 + 8);
  EXPECT_EQ(std::vector<PIXEL>(threaded.b.pBuffer, threaded.b.pBuffer + n),
            std::vector<PIXEL>(single.b.pBuffer, single.b.pBuffer + n));
  // And both are the strategy's own pixel operation.
  PIXEL expected[4] = {};
  const PIXEL* s = src.b.pBuffer + 5 * (37 * 4 + 8) + 4 * 11;
  ASSERT_EQ(adjuster.MappingStrategy()->DoMappingAvoidHueShift_Fast(s, expected), S_OK);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(threaded.b.pBuffer[5 * (37 * 4 + 8) + 4 * 11 + c], expected[c]);
}

}  // namespace
