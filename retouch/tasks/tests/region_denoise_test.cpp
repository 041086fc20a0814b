// The spot generator's regions under a render that denoises, against the
// fake version-5 engine: its denoiser answers each tile from the picture it
// was prepared with, the luma detail added to the colour channels, so a
// denoised region is the plain one raised by the detail.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FakeCloneEngine.h"
#include "LogCapture.h"
#include "kit/PipelineKit.h"
#include "kit/TileMatrix.h"
#include "retouch/effect/detail/NoiseSetting.h"
#include "retouch/effect/face/SpotGenerateSetting.h"
#include "retouch/interface/EffectHandler.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/tasks/SpotGenerator.h"
#include "retouch/tasks/SpotObjectCaches.h"

using namespace pipelinekit;

namespace {

CNoiseSetting Noise(int nDetail, int nLAmount = 20, int nCAmount = 0) {
  CNoiseSetting s;
  s.eEffectVersion = EFFECT_VERSION_5;
  s.nLAmount = nLAmount;
  s.nCAmount = nCAmount;
  s.nLDetail = nDetail;
  s.nCDetail = nDetail;
  return s;
}

// Colour values kept below the top so that the fake's raise never clips.
Image16 Picture(int w, int h) {
  Image16 img = MakeImage16(w, h, 3, 11);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) img.at(x, y)[c] = static_cast<uint16_t>(img.at(x, y)[c] / 2);
  return img;
}

tagSpotRemoveSetting Clone(int sx, int sy, int dx, int dy, int radius) {
  tagSpotRemoveSetting s;
  s.nSrcX = sx, s.nSrcY = sy, s.nDstX = dx, s.nDstY = dy;
  s.nRadius = radius, s.nStyle = SPOT_CLONE, s.nOpacity = 100, s.nFeather = 2;
  return s;
}

struct SpotRun {
  CSpotRemovalDataCache cache{nullptr};
  CSpotGenerator generator{&cache};
  HRESULT Render(const tagBufferData& source, const std::vector<tagSpotRemoveSetting>& spots,
                 const CNoiseSetting& noise) {
    for (size_t i = 0; i < spots.size(); ++i) {
      const HRESULT hr = generator.AddSpot(spots[i], static_cast<int>(i));
      if (hr != S_OK) return hr;
    }
    const HRESULT hr = generator.UpdateSpotCount(static_cast<int>(spots.size()));
    return hr != S_OK ? hr : generator.GenerateSpots(source, noise);
  }
  tagPixelBuffer Region(int n, tagVxRECT& rect) const {
    tagSpotRemoveSetting s;
    tagPixelBuffer patch;
    EXPECT_EQ(S_OK, cache.GetSpotPatch(n, s, patch, rect));
    return patch;
  }
};

// The picture rectangle the denoiser was prepared with, from its log line.
std::string Prepared(int64_t l, int64_t t, int64_t r, int64_t b) {
  return "W(" + std::to_string(r - l) + ") H(" + std::to_string(b - t) + ")";
}
std::string PreparedAt(int64_t l, int64_t t) { return "ROI(" + std::to_string(l) + ", " + std::to_string(t) + ")"; }

// `r` grown by m on every side within a W x H picture, as the two log texts.
bool LogsGrown(const LogCapture& log, const tagVxRECT& r, int64_t m, int64_t W, int64_t H) {
  const int64_t l = std::max<int64_t>(r.left - m, 0), t = std::max<int64_t>(r.top - m, 0);
  const int64_t rr = std::min<int64_t>(r.right + m, W), b = std::min<int64_t>(r.bottom + m, H);
  return log.Contains(Prepared(l, t, rr, b)) && log.Contains(PreparedAt(l, t));
}

TEST(RegionDenoise, SpotRegionsAreTheDenoisedOnesProcessed) {
  FakeCloneEngine engine;
  Image16 picture = Picture(200, 160);
  const tagBufferData source = picture.AsBuffer();
  // Spot 1 takes its source from spot 0's result: it must see the denoised
  // result, not the plain one.
  const std::vector<tagSpotRemoveSetting> spots = {Clone(40, 40, 100, 60, 6), Clone(100, 64, 150, 120, 5)};
  SpotRun plain, denoised;
  ASSERT_EQ(S_OK, plain.Render(source, spots, CNoiseSetting()));
  constexpr int kDetail = 40;
  LogCapture log;
  ASSERT_EQ(S_OK, denoised.Render(source, spots, Noise(kDetail)));
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    tagVxRECT rp, rd;
    const tagPixelBuffer a = plain.Region(n, rp), b = denoised.Region(n, rd);
    ASSERT_NE(nullptr, b.pBuffer);
    ASSERT_EQ(rp.left, rd.left);
    ASSERT_EQ(rp.bottom, rd.bottom);
    EXPECT_FALSE(denoised.cache.IsSpotUpdate(n));
    // The feathered edge rounds once more: within 1.
    for (int y = 0; y < a.nHeight; ++y)
      for (int x = 0; x < a.nWidth; ++x)
        for (int c = 0; c < 4; ++c) {
          const int want = a.pBuffer[y * a.nStride + 4 * x + c] + (c == 3 ? 0 : kDetail);
          ASSERT_NEAR(want, b.pBuffer[y * b.nStride + 4 * x + c], 1) << x << "," << y << "," << c;
        }
  }
  // Each region denoised in its own rectangle grown by the detail's margin
  // (70 at detail 40), clamped to the picture.
  tagVxRECT src, dst;
  CSpotRemove effect;
  ASSERT_EQ(S_OK, effect.SpotSettingToVxRECT(spots[0], src, dst));
  EXPECT_TRUE(LogsGrown(log, src, 70, 200, 160));
  EXPECT_TRUE(LogsGrown(log, dst, 70, 200, 160));
  // A picture held in rows is denoised alike.
  std::vector<BYTE*> rows(160);
  for (int y = 0; y < 160; ++y) rows[y] = reinterpret_cast<BYTE*>(picture.at(0, y));
  tagBufferDataChunk chunk;
  chunk.ppBuffer = rows.data();
  chunk.nWidth = source.nWidth;
  chunk.nHeight = source.nHeight;
  chunk.nStride = source.nStride / 2;
  chunk.nColorDepth = 16;
  chunk.nChannelBoundary = 65535;
  chunk.ePixelFormat = source.ePixelFormat;
  chunk.eColorSpace = source.eColorSpace;
  SpotRun chunked;
  ASSERT_EQ(S_OK, chunked.generator.AddSpot(spots[0], 0));
  ASSERT_EQ(S_OK, chunked.generator.AddSpot(spots[1], 1));
  ASSERT_EQ(S_OK, chunked.generator.GenerateSpots(chunk, Noise(kDetail)));
  for (int n = 0; n < 2; ++n) {
    tagVxRECT rc, rd;
    const tagPixelBuffer c = chunked.Region(n, rc), d = denoised.Region(n, rd);
    ASSERT_NE(nullptr, c.pBuffer);
    for (int y = 0; y < d.nHeight; ++y)
      for (int x = 0; x < 4 * d.nWidth; ++x)
        ASSERT_EQ(d.pBuffer[y * d.nStride + x], c.pBuffer[y * c.nStride + x]) << n << ": " << x << "," << y;
  }
  // The same noise again: every spot from the cache.
  LogCapture again;
  ASSERT_EQ(S_OK, denoised.Render(source, spots, Noise(kDetail)));
  EXPECT_TRUE(again.Contains("[CSpotGenerator] spot cache hit!: (1)"));
  EXPECT_FALSE(again.Contains("PreProcessNoiseInfo"));
}

TEST(RegionDenoise, TheMarginNarrowsWithTheDetail) {
  FakeCloneEngine engine;
  Image16 picture = Picture(400, 400);
  const tagBufferData source = picture.AsBuffer();
  const tagSpotRemoveSetting spot = Clone(200, 200, 200, 200, 4);
  tagVxRECT src, dst;
  CSpotRemove effect;
  ASSERT_EQ(S_OK, effect.SpotSettingToVxRECT(spot, src, dst));
  // The smaller of the luma and chroma detail counts.
  const struct {
    int nLDetail, nCDetail, margin;
  } cases[] = {{0, 0, 150}, {25, 60, 100}, {70, 49, 52}, {50, 80, 50}, {100, 100, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.margin);
    CNoiseSetting noise = Noise(0);
    noise.nLDetail = c.nLDetail;
    noise.nCDetail = c.nCDetail;
    SpotRun run;
    LogCapture log;
    ASSERT_EQ(S_OK, run.Render(source, {spot}, noise));
    EXPECT_TRUE(LogsGrown(log, src, c.margin, 400, 400));
  }
  // Chroma removal alone denoises too.
  SpotRun chroma;
  LogCapture log;
  ASSERT_EQ(S_OK, chroma.Render(source, {spot}, Noise(10, 0, 30)));
  EXPECT_TRUE(log.Contains("PreProcessNoiseInfo"));
}

TEST(RegionDenoise, WithoutADenoiserNothingIsStored) {
  Image16 picture = Picture(80, 60);
  const tagBufferData source = picture.AsBuffer();
  {
    FakeCloneEngine none(false);
    SpotRun run;
    LogCapture log;
    EXPECT_LT(run.Render(source, {Clone(10, 10, 40, 30, 4)}, Noise(20)), 0);
    EXPECT_TRUE(log.Contains("[Assert] (*g_AmbrelLoaderPtr.Get()).CreateDenoise( &pDenoise, eEffectVersion ) , Error!"));
    tagPixelBuffer patch;
    ASSERT_EQ(S_OK, run.cache.GetSpotBuffer(0, patch));
    EXPECT_EQ(nullptr, patch.pBuffer);
    EXPECT_TRUE(run.cache.IsSpotUpdate(0));
  }
  {
    // The denoiser takes 16-bit pictures only: an 8-bit one is refused, not
    // passed on undenoised.
    FakeCloneEngine engine;
    std::vector<BYTE> bytes(size_t(80) * 60 * 4, 90);
    tagBufferData eight = source;
    eight.pBuffer = bytes.data();
    eight.nStride = 80 * 4;
    eight.nColorDepth = 8;
    eight.nChannelBoundary = 255;
    eight.ePixelFormat = PIXEL_ARGB32;
    eight.eColorSpace = sRGB_SPACE;
    SpotRun run;
    EXPECT_LT(run.Render(eight, {Clone(10, 10, 40, 30, 4)}, Noise(20)), 0);
    EXPECT_TRUE(run.cache.IsSpotUpdate(0));
  }
}

// The render's noise setting is the noise-information task's: the front step
// hands it to the spot generator, whose pasted disc is then the denoised one
// (the render here has no noise task of its own, so the rest stays as it was).
TEST(RegionDenoise, ARenderDenoisesItsSpotsWithItsNoiseSetting) {
  CTaskProcessorTable::RegisterBuiltIn();
  FakeCloneEngine engine;
  CEffectHandler handler;
  ScopedSwitches restore;
  RenderOptions options;
  options.pHandler = &handler;
  const Image16 source = Picture(48, 36);
  const auto spot = [] { return std::make_shared<CSpotGenerateSetting>(Clone(10, 10, 30, 22, 5)); };
  const TaskInfoList plainTasks = {spot(), std::make_shared<CNoSettingTask>(FUNCTION_SET_APPLY_SPOT)};
  tagDeNoiseSetting record;
  record.nLAmount = 20;
  record.nLDetail = 9;
  record.nCDetail = 9;
  const TaskInfoList noiseTasks = {
      std::make_shared<CNoiseSetting>(record, CSettingInfo{FUNCTION_INTERNAL_NOISE_INFO, EFFECT_VERSION_5, CONTENT_TYPE_PICTURE}),
      spot(), std::make_shared<CNoSettingTask>(FUNCTION_SET_APPLY_SPOT)};
  HRESULT hr = E_FAIL;
  const Image16 plain = RenderConfig(source, plainTasks, Config{1, false, 1, false}, hr, options);
  ASSERT_EQ(S_OK, hr);
  const Image16 denoised = RenderConfig(source, noiseTasks, Config{1, false, 1, false}, hr, options);
  ASSERT_EQ(S_OK, hr);
  // Each pixel is the plain render's or, where the stored region is pasted
  // (inside the spot's square, over every pixel the spot changed), that
  // raised by the detail.
  tagVxRECT src, dst;
  CSpotRemove effect;
  ASSERT_EQ(S_OK, effect.SpotSettingToVxRECT(Clone(10, 10, 30, 22, 5), src, dst));
  int nChanged = 0;
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < source.width; ++x) {
      const int raise = denoised.at(x, y)[0] - plain.at(x, y)[0];
      const bool bPasted = raise != 0;
      nChanged += bPasted;
      const bool bChangedBySpot = plain.at(x, y)[0] != source.at(x, y)[0];
      const bool bInSquare = x >= dst.left && x < dst.right && y >= dst.top && y < dst.bottom;
      ASSERT_TRUE(!bChangedBySpot || bPasted) << x << "," << y;
      ASSERT_TRUE(!bPasted || bInSquare) << x << "," << y;
      for (int c = 0; c < 4; ++c)
        ASSERT_NEAR(plain.at(x, y)[c] + (bPasted && c < 3 ? 9 : 0), denoised.at(x, y)[c], bPasted && c < 3 ? 1 : 0)
            << x << "," << y << "," << c;
    }
  EXPECT_GT(nChanged, 0);
}

}  // namespace
