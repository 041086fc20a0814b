// The denoise manager: settings and ISO ratios, the grid plan, whole and
// strip deliveries, requests outside the strip sequence, tuning values out
// of range, memory failures of one call, and pools of one and many workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <opencv2/core.hpp>

#include "FailingAlloc.h"
#include "NoisyPicture.h"
#include "TestPicture.h"
#include "photo/denoisemanager/DenoiseManagerV2.h"
#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"
#include "TestHarness.h"
#include "photo/base/AmbrelConfig.h"
#include "photo/base/AmbrelThreads.h"

namespace {

using photo::DenoiseManagerV2;
using Picture = TestPictureOf<0>;

// Largest difference of the colour samples over a rectangle of a and b,
// b's origin at (bx, by) of a.
int MaxColourDifference(const Picture& a, const Picture& b, int bx = 0, int by = 0) {
  int worst = 0;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int(a.at(bx + x, by + y)[k]) - int(b.at(x, y)[k])));
  return worst;
}

double MeanColourDifference(const Picture& a, const Picture& b, int bx = 0, int by = 0) {
  double sum = 0;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      for (int k = 0; k < 3; ++k) sum += std::abs(int(a.at(bx + x, by + y)[k]) - int(b.at(x, y)[k]));
  return sum / (3.0 * b.width * b.height);
}

class DenoiseManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FourThreads();
    engutil::g_memory_manager.bMemoryAllocationFailed = false;
    pool.CreateThread(4, 0);
  }
  std::unique_ptr<DenoiseManagerV2> Manager(int luma = 128, int chroma = 128) {
    auto m = std::make_unique<DenoiseManagerV2>();
    m->SetThreadPool(&pool);
    m->SetDenoiseLumaStrength(luma);
    m->SetDenoiseChromaStrength(chroma);
    m->SetDenoiseLumaDetail(128);
    m->SetDenoiseChromaDetail(128);
    return m;
  }
  // The rows [y, y + h) of the picture delivered by one call, full width.
  static bool Strip(DenoiseManagerV2& m, Picture& out, int y, int h, int x = 0, int w = -1) {
    DenoiseImage d = out.Image(x, y);
    d.width = w < 0 ? out.width : w;
    d.height = h;
    return m.GetDenoiseImage(d);
  }
  photo::PThreadPool pool;
};

// ---- settings ----

TEST_F(DenoiseManagerTest, ISORatios) {
  struct Case {
    int iso;
    float luma, chroma;
  } cases[] = {{0, 1.0f, 1.0f},
               {100, 0.18640047f, 0.69570106f},
               {400, 0.33552086f, 0.98386991f},
               {1600, 0.58405483f, 1.3914021f},
               {12800, 1.2550966f, 2.3400502f},
               {51200, 1.2550966f, 2.3400502f},
               {50, 0.18640047f, 0.69570106f}};
  for (const Case& c : cases) {
    float l = 0, ch = 0;
    DenoiseManagerV2::GetStrengthRatioByISOSpeed(c.iso, l, ch);
    EXPECT_NEAR(l, c.luma, 2e-6) << c.iso;
    EXPECT_NEAR(ch, c.chroma, 2e-6) << c.iso;
  }
}

TEST_F(DenoiseManagerTest, LightChromaModeFollowsISOAndStrengths) {
  struct Case {
    int iso, luma, chroma, detail;
    bool light;
  } cases[] = {{800, 0, 128, 127, true},  {1600, 0, 128, 127, false}, {0, 0, 128, 127, false},
               {800, 3, 128, 127, false}, {800, 0, 129, 127, false},  {800, 0, 128, 126, false},
               {1, 0, 0, 255, true}};
  Picture p = Noisy(32, 32, 1);
  for (const Case& c : cases) {
    auto m = Manager(c.luma, c.chroma);
    m->SetDenoiseChromaDetail(c.detail);
    DenoiseImage image = p.Image();
    image.raw_iso_speed = c.iso;
    ASSERT_TRUE(m->SetSourceImage(image));
    const DenoiseInternalParameter& ip = m->GetDenoiseParameter().internalParameter;
    EXPECT_EQ(ip.bLightChromaMode, c.light) << c.iso;
    EXPECT_EQ(ip.bPyramidChromaPass, !c.light) << c.iso;
    // Whatever a caller writes into the two fields is overwritten.
    DenoiseInternalParameter forced = ip;
    forced.bLightChromaMode = !c.light;
    forced.bPyramidChromaPass = c.light;
    m->SetDenoiseInternalParameter(forced);
    EXPECT_EQ(m->GetDenoiseParameter().internalParameter.bLightChromaMode, c.light);
  }
}

TEST_F(DenoiseManagerTest, SettersAndInternalParameterKeepEachOther) {
  auto m = Manager(10, 20);
  m->SetDenoiseLumaDetail(30);
  m->SetDenoiseChromaDetail(40);
  m->SetDenoiseLumaContrast(50);
  m->SetDenoiseMaxMemoryUsageMB(300);
  DenoiseInternalParameter ip;
  ip.nGridOverlap = 32;
  ip.fLumaWeight = 0.25f;
  m->SetDenoiseInternalParameter(ip);
  const DenoiseParameter& p = m->GetDenoiseParameter();
  EXPECT_EQ(p.nLumaStrength, 10);
  EXPECT_EQ(p.nChromaStrength, 20);
  EXPECT_EQ(p.nLumaDetail, 30);
  EXPECT_EQ(p.nChromaDetail, 40);
  EXPECT_EQ(p.nLumaContrast, 50);
  EXPECT_EQ(p.nMaxMemoryMB, 300);
  EXPECT_EQ(p.internalParameter.nGridOverlap, 32);
  EXPECT_FLOAT_EQ(p.internalParameter.fLumaWeight, 0.25f);
  EXPECT_EQ(engutil::g_memory_manager.GetMaxMemorySize(), 300ull * 1048576);
  engutil::g_memory_manager.SetMaxMemorySize(engutil::kDefaultMaxMemorySize);
}

// ---- the grid plan ----

TEST_F(DenoiseManagerTest, UnitLimitByMemory) {
  EXPECT_EQ(DenoiseManagerV2::ComputeUnitSizeByMaxMemoryUsage(0, 0), 2147483647);
  EXPECT_EQ(DenoiseManagerV2::ComputeUnitSizeByMaxMemoryUsage(200, 0), 5242880);
  EXPECT_EQ(DenoiseManagerV2::ComputeUnitSizeByMaxMemoryUsage(2047, 0), 53660876);
}

TEST_F(DenoiseManagerTest, GridPlanTable) {
  struct Case {
    int w, h, overlap;
    int gridW, gridH, columns, rows;
  } cases[] = {{100, 100, 64, 112, 112, 1, 1},     {3000, 2000, 64, 1024, 1024, 4, 3},
               {1024, 16, 64, 1024, 16, 1, 1},     {1025, 16, 64, 1024, 16, 2, 1},
               {1920, 1024, 64, 1024, 1024, 2, 1}, {1936, 1040, 64, 1024, 1024, 2, 2}};
  for (const Case& c : cases) {
    auto m = Manager();
    DenoiseInternalParameter ip;
    ip.nGridOverlap = c.overlap;
    m->SetDenoiseInternalParameter(ip);
    int gw = 0, gh = 0, main = 0, sub = 0;
    m->GetBestGridSizeAndThreadNumber(RECT{0, 0, c.w, c.h}, &gw, &gh, &main, &sub);
    EXPECT_EQ(gw, c.gridW) << c.w;
    EXPECT_EQ(gh, c.gridH) << c.w;
    int columns = 0, rows = 0;
    m->GetColumnsAndRows((c.w + 15) / 16 * 16, (c.h + 15) / 16 * 16, gw, gh, columns, rows);
    EXPECT_EQ(columns, c.columns) << c.w;
    EXPECT_EQ(rows, c.rows) << c.w;
    // No memory limit: the main threads are min(cores, units).
    const int n = std::min(engutil::g_cpu_count.GetSuggestedThreadNumber(), engutil::g_cpu_count.GetPhysicalCoreNumber());
    EXPECT_EQ(main, std::min(std::max(n, 1), columns * rows)) << c.w;
    EXPECT_EQ(sub, std::max(engutil::g_cpu_count.GetSuggestedThreadNumber() / main, 1));
  }
}

TEST_F(DenoiseManagerTest, GridInfoAndBandEnds) {
  auto m = Manager();
  int x, y, w, h;
  m->GetGridInfo(3, 2, 4, 3, 1024, 1024, 3000, 2000, x, y, w, h);
  EXPECT_EQ(x, 2880);
  EXPECT_EQ(y, 1920);
  EXPECT_EQ(w, 120);
  EXPECT_EQ(h, 80);
  struct Case {
    int position, limit, expected;
  } cases[] = {{0, 3000, 0}, {1, 3000, 1024}, {512, 3000, 1024}, {960, 3000, 1024}, {961, 3000, 1984},
               {1024, 3000, 1984}, {1920, 3000, 1984}, {1921, 3000, 2944}, {2500, 3000, 2944}, {2945, 3000, 3000}};
  for (const Case& c : cases)
    EXPECT_EQ(DenoiseManagerV2::AlignedEndToGridBoundary(c.position, c.limit, 1024, 64), c.expected) << c.position;
}

// A memory limit below what the cores would hold at once cuts the workers.
TEST_F(DenoiseManagerTest, MemoryLimitCutsMainThreads) {
  auto m = Manager();
  m->SetDenoiseMaxMemoryUsageMB(50);  // 1,310,720 pixels: one 1024 x 1024 unit
  int gw, gh, main, sub;
  m->GetBestGridSizeAndThreadNumber(RECT{0, 0, 3000, 2000}, &gw, &gh, &main, &sub);
  if (std::min(engutil::g_cpu_count.GetSuggestedThreadNumber(), engutil::g_cpu_count.GetPhysicalCoreNumber()) > 1) {
    EXPECT_EQ(main, 1);
  }
  EXPECT_EQ(sub, engutil::g_cpu_count.GetSuggestedThreadNumber() / main);
  engutil::g_memory_manager.SetMaxMemorySize(engutil::kDefaultMaxMemorySize);
}

// ---- blending ----

TEST_F(DenoiseManagerTest, BlendWeightTableFor64) {
  auto m = Manager();
  m->InitializeBlendWeightTable(64);
  const int16_t* t = m->GetBlendWeightTable();
  for (int k = 0; k <= 3; ++k) EXPECT_EQ(t[k], 0) << k;
  for (int k = 60; k <= 63; ++k) EXPECT_EQ(t[k], 16384) << k;
  EXPECT_EQ(t[4], 0);
  EXPECT_EQ(t[5], 16384 / 56);
  EXPECT_EQ(t[32], 28 * 16384 / 56);
  for (int k = 1; k < 64; ++k) EXPECT_GE(t[k], t[k - 1]);
}

TEST_F(DenoiseManagerTest, BlendSampleTable) {
  struct Case {
    uint16_t a, b;
    int32_t w;
    uint16_t expected;
  } cases[] = {{65535, 0, 16384, 65535}, {65535, 0, 0, 0},         {40000, 20000, 8192, 30000},
               {0, 65535, 8192, 32768},  {1000, 1000, 5000, 1000}, {32768, 32768, 16384, 32768}};
  for (const Case& c : cases) EXPECT_EQ(DenoiseManagerV2::BlendSample(c.a, c.b, c.w), c.expected);
}

TEST_F(DenoiseManagerTest, FillBlackClearsOnlyTheWidth) {
  std::vector<uint8_t> rows(3 * 40, 0xAB);
  DenoiseManagerV2::FillBlack(rows.data(), 4, 3, 40);
  for (int y = 0; y < 3; ++y)
    for (int b = 0; b < 40; ++b) EXPECT_EQ(rows[y * 40 + b], b < 32 ? 0 : 0xAB);
  DenoiseManagerV2::FillBlack(nullptr, 4, 3, 40);
}

// ---- whole deliveries ----

TEST_F(DenoiseManagerTest, SmallWholePictureIsOneUnitWithSourceAlpha) {
  Picture src = Noisy(100, 100, 2);
  auto m = Manager();
  ASSERT_TRUE(m->SetSourceImage(src.Image()));
  Picture out(100, 100, 0x5555);
  ASSERT_TRUE(Strip(*m, out, 0, 100));
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) ASSERT_EQ(out.at(x, y)[3], src.at(x, y)[3]);
  // Denoised: closer to the smooth picture than the source.
  Picture clean = Noisy(100, 100, 2, 0.0);
  EXPECT_LT(MeanColourDifference(clean, out), 0.8 * MeanColourDifference(clean, src));
}

TEST_F(DenoiseManagerTest, RefusalsAreBlackAndFalse) {
  Picture src = Noisy(64, 48, 3);
  struct Case {
    int luma, chroma, x, y, w, h;
    photo::GetDenoiseImageMode mode;
  } cases[] = {{0, 0, 0, 0, 64, 48, photo::DENOISE_IMAGE_MODE_NORMAL},
               {128, 128, 0, 0, 64, 48, photo::DENOISE_IMAGE_MODE_BLACK},
               {128, 128, -1, 0, 64, 48, photo::DENOISE_IMAGE_MODE_NORMAL},
               {128, 128, 1, 0, 64, 48, photo::DENOISE_IMAGE_MODE_NORMAL},
               {128, 128, 0, 40, 64, 16, photo::DENOISE_IMAGE_MODE_NORMAL}};
  for (const Case& c : cases) {
    auto m = Manager(c.luma, c.chroma);
    ASSERT_TRUE(m->SetSourceImage(src.Image()));
    Picture out(c.w, c.h, 0x7777);
    DenoiseImage d = out.Image(c.x, c.y);
    EXPECT_FALSE(m->GetDenoiseImage(d, c.mode));
    for (uint16_t v : out.px) ASSERT_EQ(v, 0);
  }
  auto fresh = Manager();
  Picture out(8, 8, 0x7777);
  DenoiseImage d = out.Image();
  EXPECT_FALSE(fresh->GetDenoiseImage(d));  // no source yet
  DenoiseImage none;
  EXPECT_FALSE(fresh->SetSourceImage(none));
}

// Pictures smaller than a 16-sample block, odd sizes, and a chunked source
// of each: measured, denoised whole and in two strips, source alpha kept.
TEST_F(DenoiseManagerTest, TinyPictures) {
  const int sizes[][2] = {{1, 1}, {3, 5}, {17, 2}, {2, 33}};
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    Picture src = Noisy(w, h, 15);
    auto m = Manager();
    ASSERT_TRUE(m->SetSourceImage(src.Image())) << w << "x" << h;
    Picture out(w, h, 0x2222);
    ASSERT_TRUE(Strip(*m, out, 0, h)) << w << "x" << h;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(out.at(x, y)[3], src.at(x, y)[3]);
    if (h < 2) continue;
    std::vector<uint8_t*> rows(h);
    for (int y = 0; y < h; ++y) rows[y] = reinterpret_cast<uint8_t*>(src.at(0, y));
    DenoiseImageChunk chunk;
    chunk.width = w;
    chunk.height = h;
    chunk.rows = rows.data();
    ASSERT_TRUE(m->SetSourceImageChunk(chunk));
    Picture top(w, h / 2), bottom(w, h - h / 2);
    ASSERT_TRUE(Strip(*m, top, 0, h / 2));
    ASSERT_TRUE(Strip(*m, bottom, h / 2, h - h / 2));
    EXPECT_EQ(MaxColourDifference(out, top), 0) << w << "x" << h;
    EXPECT_EQ(MaxColourDifference(out, bottom, 0, h / 2), 0) << w << "x" << h;
  }
}

// The resize helpers that the delivery does not use: equal sizes copy, a
// flat plane halves to itself and leaves no difference.
TEST_F(DenoiseManagerTest, ResizeHelpers) {
  auto m = Manager();
  std::vector<int16_t> plane(32 * 16, 1234), half(16 * 8, 0), difference(32 * 16, 99), copy(40 * 16, -1);
  EXPECT_EQ(m->ResizeImage(plane.data(), 32, 16, 32, copy.data(), 32, 16, 40, 1), 0);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) ASSERT_EQ(copy[y * 40 + x], 1234);
    for (int x = 32; x < 40; ++x) ASSERT_EQ(copy[y * 40 + x], -1);
  }
  EXPECT_EQ(m->ResizeImage(plane.data(), 32, 16, 32, half.data(), 16, 8, 16, 1), 0);
  for (int16_t v : half) ASSERT_EQ(v, 1234);
  for (int method : {1, 3}) {
    DenoiseInternalParameter ip;
    ip.nResizeDiffRestoreMethod = method;
    m->SetDenoiseInternalParameter(ip);
    std::fill(half.begin(), half.end(), 0);
    m->CalculateResizeDifference(plane.data(), half.data(), difference.data(), 32, 16);
    for (int16_t v : half) ASSERT_EQ(v, 1234);
    for (int16_t v : difference) ASSERT_EQ(v, 0) << method;
  }
}

// 3000 x 2000 whole: 4 x 3 units whose seams are cross-faded; a chunked
// source gives the same picture.
TEST_F(DenoiseManagerTest, LargeWholePictureBlendsSeams) {
  VX_SKIP_UNDER_TSAN();
  Picture src = Noisy(3000, 2000, 4);
  auto m = Manager();
  ASSERT_TRUE(m->SetSourceImage(src.Image()));
  Picture out(3000, 2000);
  ASSERT_TRUE(Strip(*m, out, 0, 2000));
  Picture clean = Noisy(3000, 2000, 4, 0.0);
  EXPECT_LT(MeanColourDifference(clean, out), 0.8 * MeanColourDifference(clean, src));
  // No seam: across the overlap columns and rows, neighbouring pixels
  // differ no more than elsewhere in the picture.
  const auto columnStep = [&](int x) {
    double s = 0;
    for (int y = 0; y < 2000; ++y) s += std::abs(int(out.at(x, y)[1]) - int(out.at(x - 1, y)[1]));
    return s / 2000;
  };
  double typical = 0;
  for (int x = 200; x < 210; ++x) typical += columnStep(x) / 10;
  for (int x : {960, 1000, 1023, 1920, 1983, 2880, 2943}) EXPECT_LT(columnStep(x), 2.0 * typical + 10) << x;

  std::vector<uint8_t*> rows(2000);
  for (int y = 0; y < 2000; ++y) rows[y] = reinterpret_cast<uint8_t*>(src.at(0, y));
  DenoiseImageChunk chunk;
  chunk.width = 3000;
  chunk.height = 2000;
  chunk.rows = rows.data();
  ASSERT_TRUE(m->SetSourceImageChunk(chunk));
  Picture again(3000, 2000);
  ASSERT_TRUE(Strip(*m, again, 0, 2000));
  EXPECT_EQ(MaxColourDifference(out, again), 0);
}

// ---- strip deliveries ----

TEST_F(DenoiseManagerTest, StripsOf512FollowTheBands) {
  VX_SKIP_UNDER_TSAN();
  Picture src = Noisy(400, 3000, 5);
  auto m = Manager();
  ASSERT_TRUE(m->SetSourceImage(src.Image()));
  Picture whole(400, 3000);
  ASSERT_TRUE(Strip(*m, whole, 0, 3000));
  Picture strips(400, 3000);
  struct Step {
    int y, h, overflowFirst, overflowEnd;
  } steps[] = {{0, 512, 512, 960},     {512, 512, 1024, 1920}, {1024, 512, 1024, 1920}, {1536, 512, 2048, 2880},
               {2048, 512, 2048, 2880}, {2560, 440, 0, 0}};
  for (const Step& s : steps) {
    Picture out(400, s.h);
    DenoiseImage d = out.Image(0, s.y);
    ASSERT_TRUE(m->GetDenoiseImage(d)) << s.y;
    std::memcpy(strips.at(0, s.y), out.px.data(), out.px.size() * 2);
    const DenoiseManagerV2::StripState st = m->GetStripState();
    if (s.y + s.h < 3000) {
      EXPECT_EQ(st.nOverflowFirst, s.overflowFirst) << s.y;
      EXPECT_EQ(st.nOverflowEnd, s.overflowEnd) << s.y;
      EXPECT_EQ(st.nRowsDone, s.y + s.h);
      EXPECT_TRUE(st.bOverflowBuffer);
    } else {
      EXPECT_FALSE(st.bOverflowBuffer);
      EXPECT_EQ(st.nCarriedColumns, 0);
      EXPECT_EQ(st.nRowsDone, 0);
    }
  }
  // The strips join without seams: equal to the whole-picture result
  // (measured; the bands start where the whole picture's grid rows do).
  EXPECT_EQ(MaxColourDifference(whole, strips), 0);
  for (int y = 0; y < 3000; ++y) ASSERT_EQ(strips.at(7, y)[3], src.at(7, y)[3]);
}

TEST_F(DenoiseManagerTest, StripOverlapRepeatsThePreviousRows) {
  Picture src = Noisy(300, 1200, 6);
  auto m = Manager();
  ASSERT_TRUE(m->SetSourceImage(src.Image()));
  m->SetDenoiseImageOverlapSize(50);
  std::vector<Picture> outs;
  int y = 0, previousEnd = 0;
  for (int i = 0; previousEnd < 1200; ++i) {
    y = i == 0 ? 0 : previousEnd - 50;
    const int h = std::min(300, 1200 - y);
    outs.emplace_back(300, h);
    DenoiseImage d = outs.back().Image(0, y);
    ASSERT_TRUE(m->GetDenoiseImage(d)) << y;
    if (i > 0) {
      const Picture& before = outs[outs.size() - 2];
      for (int r = 0; r < 50; ++r)
        ASSERT_EQ(std::memcmp(outs.back().at(0, r), before.at(0, before.height - 50 + r), 300 * 8), 0) << y << r;
    }
    previousEnd = y + h;
  }
}

// A first strip not taller than the overlap is kept whole, and the next
// strip (from row 0 again) repeats it.
TEST_F(DenoiseManagerTest, ShortFirstStripContinues) {
  Picture src = Noisy(200, 600, 7);
  auto m = Manager();
  ASSERT_TRUE(m->SetSourceImage(src.Image()));
  m->SetDenoiseImageOverlapSize(50);
  Picture a(200, 30), b(200, 300), c(200, 350);
  ASSERT_TRUE(Strip(*m, a, 0, 30));
  EXPECT_TRUE(m->GetStripState().bStripContinues);
  ASSERT_TRUE(Strip(*m, b, 0, 300));
  EXPECT_EQ(std::memcmp(a.px.data(), b.px.data(), a.px.size() * 2), 0);
  ASSERT_TRUE(Strip(*m, c, 250, 350));
  EXPECT_EQ(m->GetStripState().nRowsDone, 0);  // the sequence ended
  // A new sequence starts at row 0 as a first strip.
  Picture d(200, 100);
  ASSERT_TRUE(Strip(*m, d, 0, 100));
  EXPECT_EQ(m->GetStripState().nRowsDone, 100);
}

TEST_F(DenoiseManagerTest, StripStartingTooFarUpIsBlack) {
  Picture src = Noisy(200, 900, 8);
  auto m = Manager();
  ASSERT_TRUE(m->SetSourceImage(src.Image()));
  m->SetDenoiseImageOverlapSize(50);
  Picture a(200, 300), b(200, 300, 0x3333);
  ASSERT_TRUE(Strip(*m, a, 0, 300));
  EXPECT_FALSE(Strip(*m, b, 249, 300));  // 51 rows repeated
  for (uint16_t v : b.px) ASSERT_EQ(v, 0);
}

// Requests outside the sequence are denoised on their own: close to the
// in-order walk over their rows and columns, nothing written outside the
// output, the sequence's state unchanged.
TEST_F(DenoiseManagerTest, RequestsOutsideTheSequence) {
  VX_SKIP_UNDER_TSAN();
  const int W = 240, H = 700;
  Picture src = Noisy(W, H, 9);
  auto reference = Manager();
  ASSERT_TRUE(reference->SetSourceImage(src.Image()));
  Picture walk(W, H);
  ASSERT_TRUE(Strip(*reference, walk, 0, H));

  struct Case {
    const char* name;
    int overlap;
    int firstH;  // the strip before the request (0: none)
    int x, y, w, h;
    int laterOverlap = -1;  // the overlap set after the first strip
    bool release = false;   // ReleaseBuffer after the first strip
  } cases[] = {{"gap", 0, 200, 0, 260, W, 100},
               {"middle strip of 20 rows with V = 50", 50, 200, 0, 150, W, 20},
               {"first strip at row 50", 0, 0, 0, 50, W, 200},
               {"whole height 100 wide at x 40", 0, 200, 40, 0, 100, H},
               {"more rows repeated than it has", 50, 200, 0, 160, W, 30},
               {"overlap raised after the first strip", 0, 200, 0, 150, W, 200, 50},
               {"buffers released after the first strip", 0, 200, 0, 200, W, 200, -1, true}};
  for (const Case& c : cases) {
    auto m = Manager();
    ASSERT_TRUE(m->SetSourceImage(src.Image()));
    m->SetDenoiseImageOverlapSize(c.overlap);
    if (c.firstH > 0) {
      Picture first(W, c.firstH);
      ASSERT_TRUE(Strip(*m, first, 0, c.firstH)) << c.name;
    }
    if (c.laterOverlap >= 0) m->SetDenoiseImageOverlapSize(c.laterOverlap);
    if (c.release) m->ReleaseBuffer();
    const DenoiseManagerV2::StripState before = m->GetStripState();
    // The output sits inside a wider picture whose other pixels must stay.
    Picture frame(c.w + 8, c.h, 0x4242);
    DenoiseImage d = frame.Image(c.x, c.y);
    d.buffer = frame.bytes() + 4 * 8;
    d.width = c.w;
    ASSERT_TRUE(m->GetDenoiseImage(d)) << c.name;
    Picture got(c.w, c.h);
    for (int y = 0; y < c.h; ++y) {
      std::memcpy(got.at(0, y), frame.at(4, y), size_t(c.w) * 8);
      for (int x : {0, 1, 2, 3, c.w + 4, c.w + 5, c.w + 6, c.w + 7})
        for (int k = 0; k < 4; ++k) ASSERT_EQ(frame.at(x, y)[k], 0x4242) << c.name;
      for (int x = 0; x < c.w; ++x) ASSERT_EQ(got.at(x, y)[3], src.at(c.x + x, c.y + y)[3]) << c.name;
    }
    // Units and band borders sit elsewhere than in the walk: a small bound
    // on average, a loose one on the worst pixel.
    EXPECT_LT(MeanColourDifference(walk, got, c.x, c.y), 40.0) << c.name;
    EXPECT_LT(MaxColourDifference(walk, got, c.x, c.y), 3000) << c.name;
    const DenoiseManagerV2::StripState after = m->GetStripState();
    EXPECT_EQ(after.nRowsDone, before.nRowsDone) << c.name;
    EXPECT_EQ(after.nOverflowEnd, before.nOverflowEnd) << c.name;
    EXPECT_EQ(after.nOverflowFirst, before.nOverflowFirst) << c.name;
    EXPECT_EQ(after.bStripContinues, before.bStripContinues) << c.name;
    EXPECT_EQ(after.bOverflowBuffer, before.bOverflowBuffer) << c.name;
  }
}

// A flat picture plus noise, whole and in strips of several heights and
// overlaps: the strips stay within a bound of the whole picture. Measured
// largest difference 0: the bands start where the whole picture's grid
// rows do, and the blends are the same integer steps in the same order.
TEST_F(DenoiseManagerTest, FlatPictureStripsMatchTheWholePicture) {
  VX_SKIP_UNDER_TSAN();
  const int W = 1100, H = 2300;
  Picture src(W, H);
  std::mt19937 rng(13);
  std::normal_distribution<double> noise(0.0, 1200.0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const double c[3] = {18000, 26000, 31000};
      for (int k = 0; k < 3; ++k) src.at(x, y)[k] = uint16_t(std::clamp(c[k] + noise(rng), 0.0, 65535.0));
      src.at(x, y)[3] = 65535;
    }
  auto m = Manager();
  ASSERT_TRUE(m->SetSourceImage(src.Image()));
  Picture whole(W, H);
  ASSERT_TRUE(Strip(*m, whole, 0, H));
  struct Case {
    int height, overlap;
  } cases[] = {{512, 0}, {300, 0}, {700, 40}, {1000, 64}};
  for (const Case& c : cases) {
    m->SetDenoiseImageOverlapSize(c.overlap);
    Picture strips(W, H);
    for (int y = 0, i = 0; y < H; ++i) {
      const int start = i == 0 ? 0 : y - c.overlap;
      const int h = std::min(c.height, H - start);
      Picture part(W, h);
      ASSERT_TRUE(Strip(*m, part, start, h)) << c.height << " " << start;
      std::memcpy(strips.at(0, start), part.px.data(), part.px.size() * 2);
      y = start + h;
    }
    EXPECT_EQ(MaxColourDifference(whole, strips), 0) << c.height;
  }
}

// Tuning values the internal interface passes unchecked: overlaps of 1024
// and more (held at half a grid unit, so that a seam is shared by two units
// only), negative ones, and one unit across a wide picture in strips.
TEST_F(DenoiseManagerTest, TuningValuesOutOfRange) {
  VX_SKIP_UNDER_TSAN();
  struct Case {
    const char* name;
    int overlap;
    bool grid;
    int W, H, strip;
  } cases[] = {{"overlap 1024", 1024, true, 1040, 48, 0},
               {"overlap 700 in strips", 700, true, 1100, 1300, 400},
               {"overlap -5", -5, true, 1100, 1100, 0},
               {"no grid, strips", 64, false, 2000, 1200, 400}};
  for (const Case& c : cases) {
    Picture src = Noisy(c.W, c.H, 10);
    Picture clean = Noisy(c.W, c.H, 10, 0.0);
    auto m = Manager();
    DenoiseInternalParameter ip;
    ip.nGridOverlap = c.overlap;
    ip.bUseGrid = c.grid;
    m->SetDenoiseInternalParameter(ip);
    EXPECT_EQ(m->GridOverlap(), std::clamp(c.overlap, 0, 512));
    ASSERT_TRUE(m->SetSourceImage(src.Image()));
    Picture out(c.W, c.H, 0x6161);
    if (c.strip == 0) {
      ASSERT_TRUE(Strip(*m, out, 0, c.H)) << c.name;
    } else {
      for (int y = 0; y < c.H; y += c.strip) {
        Picture part(c.W, std::min(c.strip, c.H - y));
        ASSERT_TRUE(Strip(*m, part, y, part.height)) << c.name << y;
        std::memcpy(out.at(0, y), part.px.data(), part.px.size() * 2);
      }
    }
    // Every pixel written and denoised.
    for (int y = 0; y < c.H; ++y)
      for (int x = 0; x < c.W; ++x) ASSERT_EQ(out.at(x, y)[3], src.at(x, y)[3]) << c.name << x << "," << y;
    EXPECT_LT(MeanColourDifference(clean, out), 0.8 * MeanColourDifference(clean, src)) << c.name;
  }
}

// ---- memory ----

TEST_F(DenoiseManagerTest, FailedAllocationBlacksOnlyItsOwnCall) {
  Picture src = Noisy(200, 200, 11);
  auto a = Manager();
  auto b = Manager();
  ASSERT_TRUE(a->SetSourceImage(src.Image()));
  ASSERT_TRUE(b->SetSourceImage(src.Image()));
  Picture out(200, 200, 0x1111);
  {
    engutil::g_memory_manager.FreeUnused();
    failalloc::FailAfter(3, [](size_t size) { return size >= 65536; });
    DenoiseImage d = out.Image();
    EXPECT_FALSE(a->GetDenoiseImage(d));
    EXPECT_TRUE(failalloc::Failed());
    failalloc::FailNone();
  }
  for (uint16_t v : out.px) ASSERT_EQ(v, 0);
  // The process-wide flag is set, yet the next call of another object runs.
  Picture good(200, 200);
  EXPECT_TRUE(Strip(*b, good, 0, 200));
  EXPECT_TRUE(Strip(*a, good, 0, 200));
  // A strip that runs out of memory ends its sequence: the next strip is
  // denoised on its own, not from rows the failed one kept.
  Picture tall = Noisy(200, 1500, 14), walk(200, 1500), strip(200, 500);
  ASSERT_TRUE(b->SetSourceImage(tall.Image()));
  ASSERT_TRUE(Strip(*b, walk, 0, 1500));
  ASSERT_TRUE(Strip(*b, strip, 0, 500));
  engutil::g_memory_manager.FreeUnused();  // no spare block serves the next band
  failalloc::FailAfter(0, [](size_t size) { return size >= 65536; });
  EXPECT_FALSE(Strip(*b, strip, 500, 500));
  failalloc::FailNone();
  EXPECT_EQ(b->GetStripState().nRowsDone, 0);
  EXPECT_FALSE(b->GetStripState().bOverflowBuffer);
  ASSERT_TRUE(Strip(*b, strip, 1000, 500));
  EXPECT_LT(MeanColourDifference(walk, strip, 0, 1000), 40.0);
  // A source whose noise measurement runs out of memory is refused.
  engutil::g_memory_manager.FreeUnused();
  failalloc::FailAfter(0, [](size_t size) { return size >= 65536; });
  EXPECT_FALSE(b->SetSourceImage(src.Image()));
  failalloc::FailNone();
  EXPECT_TRUE(b->SetSourceImage(src.Image()));
  engutil::g_memory_manager.bMemoryAllocationFailed = false;
}

// ---- threads ----

TEST_F(DenoiseManagerTest, PoolsOfOneAndManyGiveEqualResults) {
  Picture src = Noisy(1500, 1100, 12);
  Picture results[2] = {Picture(1500, 1100), Picture(1500, 1100)};
  Picture strips[2] = {Picture(1500, 1100), Picture(1500, 1100)};
  for (int k = 0; k < 2; ++k) {
    photo::PThreadPool own;
    own.CreateThread(k == 0 ? 1 : 8, 0);
    auto m = Manager();
    m->SetThreadPool(&own);
    ASSERT_TRUE(m->SetSourceImage(src.Image()));
    ASSERT_TRUE(Strip(*m, results[k], 0, 1100));
    for (int y = 0; y < 1100; y += 300) {
      Picture part(1500, std::min(300, 1100 - y));
      ASSERT_TRUE(Strip(*m, part, y, part.height));
      std::memcpy(strips[k].at(0, y), part.px.data(), part.px.size() * 2);
    }
  }
  EXPECT_EQ(MaxColourDifference(results[0], results[1]), 0);
  EXPECT_EQ(MaxColourDifference(strips[0], strips[1]), 0);
}

// The suggested thread number sets the workers, the units run at once and
// each unit's sub-threads; stages of small planes run on fewer shares. None
// of it may change a byte: one unit (all sub-threads), several units, and
// strips, on 1, 3 and 4 threads.
TEST_F(DenoiseManagerTest, ThreadNumbersGiveIdenticalBytes) {
  struct Case {
    int w, h;
  } cases[] = {{600, 400}, {1500, 1100}};
#if defined(__SANITIZE_THREAD__)
  // Under the thread checker the uneven split adds time, not threads.
  const char* counts[] = {"1", "4"};
#else
  const char* counts[] = {"1", "3", "4"};
#endif
  for (const Case& c : cases) {
    Picture src = Noisy(c.w, c.h, 21);
    std::vector<Picture> whole, strips;
    for (const char* n : counts) {
      setenv("ThreadNumber", n, 1);
      engutil::g_cpu_count.detect();
      auto m = Manager();
      ASSERT_EQ(m->GetWorkerCount(), std::atoi(n));
      ASSERT_TRUE(m->SetSourceImage(src.Image()));
      whole.emplace_back(c.w, c.h);
      ASSERT_TRUE(Strip(*m, whole.back(), 0, c.h));
      strips.emplace_back(c.w, c.h);
      for (int y = 0; y < c.h; y += 256) {
        Picture part(c.w, std::min(256, c.h - y));
        ASSERT_TRUE(Strip(*m, part, y, part.height));
        std::memcpy(strips.back().at(0, y), part.px.data(), part.px.size() * 2);
      }
    }
    setenv("ThreadNumber", "4", 1);
    engutil::g_cpu_count.detect();
    for (size_t k = 1; k < whole.size(); ++k) {
      EXPECT_EQ(whole[k].px, whole[0].px) << c.w << " x " << c.h << ", " << counts[k] << " threads";
      EXPECT_EQ(strips[k].px, strips[0].px) << c.w << " x " << c.h << ", " << counts[k] << " threads";
    }
  }
}

}  // namespace
