// The spot and object generators' regions under a render that denoises,
// against the fake version-5 engine: its denoiser answers each tile from the
// picture it was prepared with, the luma detail added to the colour
// channels, so a denoised region is the plain one raised by the detail.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FakeCloneEngine.h"
#include "LogCapture.h"
#include "kit/PipelineKit.h"
#include "retouch/Effect/detail/NoiseSetting.h"
#include "retouch/Effect/masks/SelectionTool.h"
#include "retouch/pipeline/ObjectGenerator.h"
#include "retouch/pipeline/SpotGenerator.h"
#include "retouch/pipeline/SpotObjectCaches.h"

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

// Selection outlines as runs of whole rows.
struct Selections {
  void Add(int nMaskID, int x, int y0, int y1, int length) {
    auto& lines = runs[nMaskID];
    for (int y = y0; y < y1; ++y) lines.push_back(tagSelectionLine{short(x), short(y), short(length)});
    tagSelectionLineSet set;
    set.nMaskID = nMaskID;
    set.nLength = int(lines.size());
    set.selectionLine = lines.data();
    data.m_selectionLineSet[nMaskID] = set;
  }
  std::map<int, std::vector<tagSelectionLine>> runs;
  SelectionData data;
};

tagObjectCloneSetting Object(int nMaskID, ROI src, int dstLeft, int dstTop, int nMode) {
  tagObjectCloneSetting s;
  s.nMaskType = FUNCTION_SET_SELECTION_LINE;
  s.nMaskID = nMaskID;
  s.rectSrc = src;
  s.rectDst = ROI{dstLeft, dstTop, src.nWidth, src.nHeight, 0.0f};
  s.nMode = nMode;
  s.fScale = 1.0f;
  s.nBlendType = PREVIEW;
  return s;
}

struct ObjectRun {
  explicit ObjectRun(Selections& s) : generator(&s.data, &cache) {}
  CObjectCloneDataCache cache{nullptr};
  CObjectGenerator generator;
  std::set<int> processed;
  HRESULT Render(const tagBufferData& source, const std::vector<tagObjectCloneSetting>& objects,
                 const CNoiseSetting& noise) {
    for (size_t i = 0; i < objects.size(); ++i) {
      const HRESULT hr = generator.AddObject(objects[i], int(i), source.nWidth, source.nHeight);
      if (hr != S_OK) return hr;
    }
    const HRESULT hr = generator.UpdateObjectCount(int(objects.size()));
    return hr != S_OK ? hr : generator.GenerateObjects(source, noise, 3, processed);
  }
};

TEST(RegionDenoise, ObjectResultsAreTheEnginesCopiesOfTheDenoisedRegions) {
  FakeCloneEngine engine;
  Selections selections;
  selections.Add(7, 6, 5, 13, 8);
  selections.Add(9, 5, 25, 31, 6);
  Image16 picture = Picture(60, 40);
  const tagBufferData source = picture.AsBuffer(sRGB64_SPACE);
  // A clone and a removal.
  const std::vector<tagObjectCloneSetting> objects = {Object(7, ROI{5, 5, 10, 8, 0.0f}, 30, 6, 0),
                                                      Object(9, ROI{5, 25, 8, 6, 0.0f}, 20, 28, 1)};
  ObjectRun plain(selections), denoised(selections);
  ASSERT_EQ(S_OK, plain.Render(source, objects, CNoiseSetting()));
  constexpr int kDetail = 30;
  ASSERT_EQ(S_OK, denoised.Render(source, objects, Noise(kDetail)));
  EXPECT_EQ((std::set<int>{0, 1}), denoised.processed);
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    tagPixelBuffer a[3], b[3];
    ASSERT_EQ(S_OK, plain.cache.GetObjectBuffer(n, a));
    ASSERT_EQ(S_OK, denoised.cache.GetObjectBuffer(n, b));
    EXPECT_FALSE(denoised.cache.IsObjectUpdate(n));
    for (int k = 0; k < 3; ++k) {
      ASSERT_NE(nullptr, b[k].pBuffer);
      ASSERT_EQ(a[k].nWidth, b[k].nWidth);
      EXPECT_EQ(sRGB64_SPACE, b[k].eColorSpace);
      for (int y = 0; y < a[k].nHeight; ++y)
        for (int x = 0; x < a[k].nWidth; ++x)
          ASSERT_EQ(a[k].pBuffer[y * a[k].nStride + x] + kDetail, b[k].pBuffer[y * b[k].nStride + x])
              << k << ": " << x << "," << y;
    }
  }
  // Without a denoiser: the loader's failure and nothing stored.
  FakeCloneEngine none(false);
  ObjectRun orphan(selections);
  LogCapture log;
  EXPECT_LT(orphan.Render(source, objects, Noise(kDetail)), 0);
  EXPECT_TRUE(log.Contains("[Assert] (*g_AmbrelLoaderPtr.Get()).CreateDenoise( &pDenoise, eEffectVersion ) , Error!"));
  tagPixelBuffer planes[3];
  ASSERT_EQ(S_OK, orphan.cache.GetObjectBuffer(0, planes));
  EXPECT_EQ(nullptr, planes[0].pBuffer);
  EXPECT_TRUE(orphan.cache.IsObjectUpdate(0));
}

}  // namespace
