// The HDR adjusters: strategy choice, tables into the strategies, the
// RGB-detail operations, the hue-preserving pass on the pool, and where
// the shared adjuster in this engine's form answers otherwise than in the
// retouch core's.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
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

template <class Adjuster>
std::unique_ptr<::CBasicAdjuster> Make(int eMapping) {
  return std::make_unique<Adjuster>(CARDINAL_STRATEGY, eMapping);
}
template <class Adjuster>
std::unique_ptr<::CBasicAdjuster> Borrow(int* pnTable, int nCount) {
  return std::make_unique<Adjuster>(pnTable, nCount, CARDINAL_STRATEGY, RGB_STRATEGY);
}

// One adjuster's source, two forms: each family keeps its own answer.
TEST(PanoramaToneAdjusters, EachFamilysFormOfTheSharedAdjuster) {
  struct Family {
    const char* name;
    std::unique_ptr<::CBasicAdjuster> (*make)(int eMapping);
    std::unique_ptr<::CBasicAdjuster> (*borrow)(int* pnTable, int nCount);
    bool bHsvStrategy;        // mode 2 gives the HSV strategy
    bool bTableAsSaturation;  // InitMappingStrategy fills the saturation tables
    HRESULT hrNoTable;        // SetPivotPoint over a caller's table of 0 entries
    bool bStridedWeights;     // the weighted pass follows the source's stride
  };
  const Family families[] = {
      {"retouch core", &Make<::CBasicAdjuster>, &Borrow<::CBasicAdjuster>, true, false, E_FAIL, false},
      {"HDR", &Make<CBasicAdjuster>, &Borrow<CBasicAdjuster>, false, true, E_POINTER, true},
  };
  const int x[] = {0, 20000, 65535}, y[] = {0, 36000, 65535};
  for (const Family& f : families) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(dynamic_cast<const ::CHSVMappingStrategy*>(f.make(HSV_STRATEGY)->MappingStrategy()) != nullptr,
              f.bHsvStrategy);

    auto detail = f.make(RGB_DETAIL_STRATEGY);
    ASSERT_EQ(detail->SetPivotPoint(x, y, 3), S_OK);
    detail->InitMappingStrategy();
    const auto* pDetail = dynamic_cast<const ::CRGBDetailMappingStrategy*>(detail->MappingStrategy());
    ASSERT_NE(pDetail, nullptr);
    EXPECT_EQ(pDetail->m_pnSatWeightingTable[40000], f.bTableAsSaturation ? detail->GetTable()[40000] : 0);

    // Without a table: the HDR form says so before the curve refuses the
    // boundary of 0.
    int none[1] = {};
    EXPECT_EQ(f.borrow(none, 0)->SetPivotPoint(x, y, 3), f.hrNoTable);

    // The weighted pass over rows padded by 8 samples: the HDR form reads
    // row 1 after the padding, the retouch core's packed rows right after
    // row 0's last pixel.
    auto rgb = f.make(RGB_STRATEGY);
    ASSERT_EQ(rgb->SetPivotPoint(x, y, 3), S_OK);
    rgb->InitMappingStrategy();
    OwnedBuffer src(3, 2, 20), ref(3, 2, 20), dst(3, 2, 20);
    ASSERT_EQ(rgb->ApplyMappingWeight(src.b, ref.b, dst.b), S_OK);
    const int64_t k = f.bStridedWeights ? 20 : 12;  // row 1, pixel 0
    const PIXEL* s = src.b.pBuffer + k;
    const PIXEL* r = ref.b.pBuffer + k;
    double w[3];
    for (int c = 0; c < 3; ++c) w[c] = 1.0 - std::abs(s[c] - r[c]) / 65535.0;
    PIXEL expected[4] = {};
    ASSERT_EQ(rgb->MappingStrategy()->DoMappingWeight(s, expected, w), S_OK);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(dst.b.pBuffer[k + c], expected[c]);
  }
}

// The saturation step's table entries are shares of the boundary in the
// retouch core's strategy and of 65535 in the HDR one: the same for 16-bit
// work, apart below it.
TEST(PanoramaToneAdjusters, SaturationSharesAgreeOnlyAtSixteenBits) {
  ::CRGBDetailMappingStrategy retouch;
  CRGBDetailMappingStrategy hdr;
  ASSERT_EQ(retouch.InitMappingStrategy(), S_OK);
  ASSERT_EQ(hdr.InitMappingStrategy(), S_OK);
  for (int n : {65535, 4095}) {
    // A lift of a quarter of the range; every saturation entry the full
    // boundary, at full weight.
    std::vector<int> T(65536), full(65536, n);
    for (int v = 0; v < 65536; ++v) T[v] = std::min(n, v + (n + 1) / 4);
    for (::CRGBDetailMappingStrategy* p : {&retouch, static_cast<::CRGBDetailMappingStrategy*>(&hdr)}) {
      p->SetMappingTable(T.data(), 65536, n);
      p->SetSatTable(full.data(), 65536);
    }
    const PIXEL pixel[4] = {static_cast<PIXEL>(n / 2), static_cast<PIXEL>(n / 3), static_cast<PIXEL>(n / 4), 0};
    PIXEL a[4] = {}, b[4] = {};
    ASSERT_EQ(retouch.DoMappingWeightAndSaturationEx(pixel, a, 0.0), S_OK);
    ASSERT_EQ(hdr.DoMappingWeightAndSaturationEx(pixel, b, 0.0), S_OK);
    EXPECT_EQ(a[0], b[0]) << n;  // the largest channel takes no saturation
    if (n == 65535) {
      for (int c = 1; c < 3; ++c) EXPECT_EQ(a[c], b[c]);
    } else {
      // A full share of 4095 saturates the retouch core's pixel; 4095 of
      // 65535 pulls the HDR one's towards grey.
      EXPECT_LT(a[2], b[2]);
    }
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
