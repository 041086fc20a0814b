// Noise removal and the HDR look through the fake photo engines: the fake
// denoiser answers each tile from its prepared copy with the luma detail
// added to the colour channels, the fake HDR object answers from the
// picture it was given with the glow strength added. Both log their calls.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeEngineTree.h"
#include "LogCapture.h"
#include "retouch/effect/detail/HDRControl.h"
#include "retouch/effect/detail/VxNoiseRemove.h"
#include "retouch/exec/RetouchHolders.h"
#include "retouch/loaders/ModuleInfo.h"

namespace {

// A 16-bit BGRA picture with distinct values and a sentinel alpha.
struct Picture {
  // Each row carries nPad unused pixels, so a stride mistaken for the width shows up as shifted
  // values. A 40-pixel row spans (40 + 3) * 4 = 172 PIXEL elements.
  Picture(int w, int h, int nPad = 3) : nWidth(w), nHeight(h), nStride((w + nPad) * 4), pixels(nStride * h) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) pixels[y * nStride + 4 * x + c] = c == 3 ? 0xABCD : 1000 * c + 37 * x + 101 * y;
  }
  PIXEL At(int x, int y, int c) const { return pixels[y * nStride + 4 * x + c]; }
  // This view gives the stride in bytes (172 elements become 344), while Pixels() gives it in
  // PIXEL elements. Both point into the pixels vector, so writes through them land in this
  // Picture.
  tagBufferData Data() {
    tagBufferData d;
    d.pBuffer = reinterpret_cast<BYTE*>(pixels.data());
    d.nWidth = nWidth;
    d.nHeight = nHeight;
    d.nStride = nStride * 2;
    d.nColorDepth = 16;
    d.nChannelBoundary = 65535;
    d.ePixelFormat = PIXEL_ARGB64;
    return d;
  }
  tagPixelBuffer Pixels() {
    tagPixelBuffer p;
    p.pBuffer = pixels.data();
    p.nWidth = nWidth;
    p.nHeight = nHeight;
    p.nStride = nStride;
    p.nColorDepth = 16;
    p.nChannelBoundary = 65535;
    return p;
  }
  // Members are initialised in declaration order, so nStride has to stand before pixels, whose
  // size is computed from it.
  int nWidth, nHeight, nStride;
  std::vector<PIXEL> pixels;
};

// The fake engines add nLDetail to the colour channels, which makes results predictable; nLAmount
// 0 makes the setting inactive.
CNoiseSetting Noise(EFFECT_VERSION v, int nLDetail, int nLAmount = 20) {
  CNoiseSetting s;
  s.eFunctionID = FUNCTION_SET_NOISE;
  s.eEffectVersion = v;
  s.nLAmount = nLAmount;
  s.nLDetail = nLDetail;
  return s;
}

// Right and bottom are exclusive: Rect(5, 4, 25, 20) covers 20 by 16 pixels, the last one at (24,
// 19).
tagVxRECT Rect(int l, int t, int r, int b) { return tagVxRECT{l, t, r, b}; }

// A fresh loader over a tree holding the version-4 and version-5 fakes.
struct Engines {
  // The member initialisers run before this body, so the loaders and the scope already exist when
  // the libraries are placed. With false the tree stays empty and no engine can be found.
  explicit Engines(bool bWithEngines = true) {
    if (bWithEngines) {
      tree.Place(FAKE_AMBREL4, "Ambrel4.so");
      tree.Place(FAKE_AMBREL5, "Ambrel5.so");
    }
  }
  std::string Calls(const char* name) const { return tree.Text(name, "FakeAmbrel_Calls"); }
  void Clear() {
    tree.Call("Ambrel4.so", "FakeAmbrel_ClearCalls");
    tree.Call("Ambrel5.so", "FakeAmbrel_ClearCalls");
  }
  // The order matters: scope takes the two loaders and so comes after them, and on destruction it
  // ends first, then the loaders go, and the tree with the libraries last.
  FakeEngineTree tree;
  std::shared_ptr<AmbrelLoader> pLoader = std::make_shared<AmbrelLoader>();
  std::shared_ptr<GosmerLoaderImp> pGosmer = std::make_shared<GosmerLoaderImp>();
  vxretouch::EngineLoaderScope scope{pLoader, nullptr, pGosmer};
};

}  // namespace

TEST(NoiseRemove, TilesComeFromTheirPlaceInThePreparedRegion) {
  Engines engines;
  Picture source(40, 30);
  CVxNoiseRemove noise;
  const CNoiseSetting s = Noise(EFFECT_VERSION_5, 9);
  tagBufferData data = source.Data();
  ASSERT_EQ(S_OK, noise.PreProcessNoiseInfo(data, Rect(5, 4, 25, 20), s));
  EXPECT_FALSE(noise.IsNeedUpdate(Rect(5, 4, 25, 20), s));
  // One row more than the prepared region is enough to ask for a new preparation.
  EXPECT_TRUE(noise.IsNeedUpdate(Rect(5, 4, 25, 21), s));

  // The whole region starts at (0, 0); a tile inside it at its offset.
  engines.Clear();
  Picture whole(20, 16);
  tagPixelBuffer out = whole.Pixels();
  ASSERT_EQ(S_OK, noise.NoiseRemove(out, Rect(5, 4, 25, 20), s));
  EXPECT_EQ(source.At(5, 4, 0) + 9, whole.At(0, 0, 0));
  EXPECT_EQ(source.At(24, 19, 2) + 9, whole.At(19, 15, 2));
  EXPECT_EQ(0xABCD, whole.At(3, 3, 3));
  Picture tile(6, 5);
  out = tile.Pixels();
  // The engine is asked relative to the prepared region: (10, 8) minus its corner (5, 4) gives the
  // offset (5, 4) in the log. No SetDenoiseImage appears there, as both tiles are read from the
  // one prepared copy.
  ASSERT_EQ(S_OK, noise.NoiseRemove(out, Rect(10, 8, 16, 13), s));
  EXPECT_EQ(source.At(10, 8, 1) + 9, tile.At(0, 0, 1));
  EXPECT_EQ("SetDenoiseImageOverlapSize(0) GetDenoiseImage(0,0) SetDenoiseImageOverlapSize(0) GetDenoiseImage(5,4)",
            engines.Calls("Ambrel5.so"));

  // One pixel beyond the region, or a target of another size: refused, untouched.
  Picture beyond(21, 16);
  const std::vector<PIXEL> before = beyond.pixels;
  out = beyond.Pixels();
  EXPECT_EQ(E_INVALIDARG, noise.NoiseRemove(out, Rect(5, 4, 26, 20), s));
  out.nWidth = 19;
  EXPECT_EQ(E_INVALIDARG, noise.NoiseRemove(out, Rect(5, 4, 25, 20), s));
  EXPECT_EQ(before, beyond.pixels);
}

TEST(NoiseRemove, PreparationRefusesBadStrengthsRegionsAndFormats) {
  Engines engines;
  Picture source(16, 12);
  tagBufferData data = source.Data();
  CVxNoiseRemove noise;
  const CNoiseSetting good = Noise(EFFECT_VERSION_5, 3);
  ASSERT_EQ(S_OK, noise.PreProcessNoiseInfo(data, Rect(0, 0, 16, 12), good));
  // One value above and one below the accepted range. These calls also name another region, 8 by
  // 8, so the check after the loop would fail if a refused call had stored its region or
  // strengths.
  for (int contrast : {101, -1}) {
    CNoiseSetting bad = good;
    bad.nLContrast = contrast;
    EXPECT_EQ(E_INVALIDARG, noise.PreProcessNoiseInfo(data, Rect(0, 0, 8, 8), bad)) << contrast;
  }
  // The stored strengths and region are those of the good preparation.
  EXPECT_FALSE(noise.IsNeedUpdate(Rect(0, 0, 16, 12), good));
  EXPECT_EQ(E_INVALIDARG, noise.PreProcessNoiseInfo(data, Rect(4, 4, 4, 9), good));    // empty
  EXPECT_EQ(E_INVALIDARG, noise.PreProcessNoiseInfo(data, Rect(4, 4, 17, 9), good));   // beyond the source
  EXPECT_EQ(E_INVALIDARG, noise.PreProcessNoiseInfo(data, Rect(-1, 0, 4, 9), good));
  // The rectangle is valid here, so the refusal comes from the 8-bit format alone.
  data.ePixelFormat = PIXEL_ARGB32;
  EXPECT_EQ(E_INVALIDARG, noise.PreProcessNoiseInfo(data, Rect(0, 0, 4, 4), good));
  EXPECT_EQ(50, noise.GetNeighborSize(1, 1));
  EXPECT_EQ(50, noise.GetNeighborSize(10000, 7000));
}

TEST(NoiseRemove, AVersionChangeRecreatesTheDenoiserWithTheOtherSequence) {
  Engines engines;
  Picture source(12, 10);
  tagBufferData data = source.Data();
  CVxNoiseRemove noise;
  ASSERT_EQ(S_OK, noise.PreProcessNoiseInfo(data, Rect(0, 0, 12, 10), Noise(EFFECT_VERSION_4, 2)));
  EXPECT_EQ(EFFECT_VERSION_4, noise.DenoiserVersion());
  // Version 4 does its work during preparation, ending in DoDenoise. The version 5 sequence below
  // has an added contrast call and no DoDenoise.
  EXPECT_EQ(
      "SetDenoiseImage SetDenoiseLumaStrength SetDenoiseLumaDetail SetDenoiseChromaStrength SetDenoiseChromaDetail "
      "SetDenoiseMaxMemoryUsageMB DoDenoise",
      engines.Calls("Ambrel4.so"));
  engines.Clear();
  ASSERT_EQ(S_OK, noise.PreProcessNoiseInfo(data, Rect(0, 0, 12, 10), Noise(EFFECT_VERSION_5, 2)));
  EXPECT_EQ(EFFECT_VERSION_5, noise.DenoiserVersion());
  EXPECT_EQ("ReleaseBuffer", engines.Calls("Ambrel4.so"));
  EXPECT_EQ(
      "SetDenoiseImage SetDenoiseLumaStrength SetDenoiseLumaDetail SetDenoiseLumaContrast SetDenoiseChromaStrength "
      "SetDenoiseChromaDetail SetDenoiseMaxMemoryUsageMB",
      engines.Calls("Ambrel5.so"));
  // The denoiser stays counted as busy between calls, since the object keeps it for later tiles;
  // the count drops with ReleaseDenoise or a change of version.
  EXPECT_EQ(1u, engines.pLoader->GetBusyCount(AMBREL_DENOISE, 5));
  EXPECT_EQ(0u, engines.pLoader->GetBusyCount(AMBREL_DENOISE, 4));
  ASSERT_EQ(S_OK, noise.ReleaseDenoise());
  EXPECT_FALSE(noise.HasDenoiser());
  EXPECT_EQ(0u, engines.pLoader->GetBusyCount(AMBREL_DENOISE, 5));
}

TEST(NoiseRemove, ChunkedSourcesAreReadThroughTheirRows) {
  Engines engines;
  Picture source(20, 14);
  std::vector<BYTE*> rows(14);
  // The rows still lie in one vector here, each entry being y * nStride elements in, so the result
  // can be compared with source.At at the same coordinates.
  for (int y = 0; y < 14; ++y) rows[y] = reinterpret_cast<BYTE*>(&source.pixels[y * source.nStride]);
  tagBufferDataChunk chunk;
  chunk.ppBuffer = rows.data();
  chunk.nWidth = 20;
  chunk.nHeight = 14;
  chunk.nStride = source.nStride * 2;
  chunk.ePixelFormat = PIXEL_ARGB64;
  CVxNoiseRemove noise;
  const CNoiseSetting s = Noise(EFFECT_VERSION_4, 4);
  ASSERT_EQ(S_OK, noise.PreProcessNoiseInfo(chunk, Rect(3, 2, 13, 9), s));
  Picture tile(10, 7);
  tagPixelBuffer out = tile.Pixels();
  ASSERT_EQ(S_OK, noise.NoiseRemove(out, Rect(3, 2, 13, 9), s));
  EXPECT_EQ(source.At(3, 2, 0) + 4, tile.At(0, 0, 0));
  EXPECT_EQ(source.At(12, 8, 2) + 4, tile.At(9, 6, 2));
}

TEST(NoiseRemove, AutomaticStrengthsComeOnlyFromTheVersionFiveEngine) {
  Engines engines;
  Picture source(8, 8);
  tagBufferData data = source.Data();
  CVxNoiseRemove noise;
  tagDeNoiseSetting result;
  // -7 marks the five strengths so that a failed call can be seen to leave them alone; nISO and
  // fResizeRatio get values of their own because a successful call must not touch them.
  result.nLAmount = result.nLDetail = result.nLContrast = result.nCAmount = result.nCDetail = -7;
  result.nISO = 99;
  result.fResizeRatio = 0.25f;
  EXPECT_EQ(E_FAIL, noise.GetAutoDenoise(data, result, EFFECT_VERSION_4, false));
  EXPECT_EQ(-7, result.nLAmount);
  ASSERT_EQ(S_OK, noise.GetAutoDenoise(data, result, EFFECT_VERSION_5, false));
  EXPECT_EQ(11, result.nLAmount);
  EXPECT_EQ(22, result.nLDetail);
  EXPECT_EQ(33, result.nLContrast);
  EXPECT_EQ(44, result.nCAmount);
  EXPECT_EQ(55, result.nCDetail);
  EXPECT_EQ(99, result.nISO);
  EXPECT_EQ(0.25f, result.fResizeRatio);
  // Video content has no engine here.
  EXPECT_EQ(E_POINTER, noise.GetAutoDenoise(data, result, EFFECT_VERSION_5, true));
}

TEST(NoiseRemove, MaskedPassesBlendThroughTheirMasks) {
  Engines engines;
  const int w = 9, h = 6;
  // Mask columns: 0 (none), 32768 of 65535 (about half), full.
  std::vector<uint16_t> maskValues(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) maskValues[y * w + x] = x < 2 ? 0 : x < 4 ? 32768 : 65535;
  tagBufferData mask;
  mask.pBuffer = reinterpret_cast<BYTE*>(maskValues.data());
  mask.nWidth = w;
  mask.nHeight = h;
  mask.nStride = w * 2;
  mask.nChannelBoundary = 65535;
  mask.ePixelFormat = PIXEL_GRAY16;

  CVxNoiseRemove noise;
  Picture target(w, h), original(w, h);
  tagPixelBuffer out = target.Pixels();
  ASSERT_EQ(S_OK, noise.MaskNoiseRemove(out, 3, &mask, {Noise(EFFECT_VERSION_5, 100)}));
  for (int y = 0; y < h; ++y) {
    EXPECT_EQ(original.At(1, y, 0), target.At(1, y, 0));
    // The blend truncates in integers: at y = 0 the original 1074 and the denoised 1174 give
    // (32767 * 1074 + 32768 * 1174) / 65535 = 1124.
    EXPECT_EQ((32767 * original.At(2, y, 1) + 32768 * (original.At(2, y, 1) + 100)) / 65535, target.At(2, y, 1));
    EXPECT_EQ(original.At(5, y, 2) + 100, target.At(5, y, 2));
    EXPECT_EQ(0xABCD, target.At(5, y, 3));
  }

  // A weight above the mask's full value counts as full.
  std::vector<uint16_t> overValues(w * h, 5000);
  tagBufferData over = mask;
  over.pBuffer = reinterpret_cast<BYTE*>(overValues.data());
  over.nChannelBoundary = 4096;
  Picture overTarget(w, h);
  tagPixelBuffer overOut = overTarget.Pixels();
  ASSERT_EQ(S_OK, noise.MaskNoiseRemove(overOut, 5, &over, {Noise(EFFECT_VERSION_4, 50)}));
  // Unclamped, a weight of 5000 against 4096 would add 50 * 5000 / 4096 = 61 rather than 50.
  EXPECT_EQ(original.At(3, 2, 1) + 50, overTarget.At(3, 2, 1));

  // What leaves the target alone.
  const std::vector<PIXEL> before = target.pixels;
  CNoiseSetting inactive = Noise(EFFECT_VERSION_5, 100, 0);
  EXPECT_EQ(S_OK, noise.MaskNoiseRemove(out, 3, &mask, {inactive}));
  EXPECT_EQ(S_OK, noise.MaskNoiseRemove(out, 3, &mask, {}));
  EXPECT_TRUE(CVxNoiseRemove::IsMaskNoiseNoEffect({}));
  EXPECT_TRUE(CVxNoiseRemove::IsMaskNoiseNoEffect({inactive}));
  EXPECT_EQ(E_INVALIDARG, noise.MaskNoiseRemove(out, 16, &mask, {Noise(EFFECT_VERSION_5, 100)}));
  EXPECT_EQ(E_INVALIDARG, noise.MaskNoiseRemove(out, -1, &mask, {Noise(EFFECT_VERSION_5, 100)}));
  tagBufferData noBoundary = mask;
  noBoundary.nChannelBoundary = 0;
  EXPECT_EQ(E_INVALIDARG, noise.MaskNoiseRemove(out, 3, &noBoundary, {Noise(EFFECT_VERSION_5, 100)}));
  tagBufferData small = mask;
  small.nWidth = w - 1;
  EXPECT_EQ(E_INVALIDARG, noise.MaskNoiseRemove(out, 3, &small, {Noise(EFFECT_VERSION_5, 100)}));
  CNoiseSetting video = Noise(EFFECT_VERSION_5, 100);
  video.eContentType = CONTENT_TYPE_VIDEO;
  // The arguments themselves are valid, so the answer is E_FAIL, for video content without an
  // engine, and not E_INVALIDARG.
  EXPECT_EQ(E_FAIL, noise.MaskNoiseRemove(out, 4, &mask, {video}));
  EXPECT_EQ(before, target.pixels);
}

TEST(NoiseRemove, WithoutAnEngineThePictureStaysAsItIs) {
  Engines engines(false);
  // The capture has to exist before the call whose message it is meant to hold.
  LogCapture log;
  Picture source(8, 8);
  tagBufferData data = source.Data();
  CVxNoiseRemove noise;
  EXPECT_EQ(E_POINTER, noise.PreProcessNoiseInfo(data, Rect(0, 0, 8, 8), Noise(EFFECT_VERSION_5, 1)));
  EXPECT_TRUE(log.Contains("CreateDenoise( &pDenoise, eEffectVersion ) , Error! (No return)"));
  Picture tile(8, 8);
  const std::vector<PIXEL> before = tile.pixels;
  tagPixelBuffer out = tile.Pixels();
  EXPECT_EQ(E_POINTER, noise.NoiseRemove(out, Rect(0, 0, 8, 8), Noise(EFFECT_VERSION_5, 1)));
  EXPECT_EQ(before, tile.pixels);
  CNoiseRemove info;
  tagPixelBuffer whole = source.Pixels();
  EXPECT_EQ(E_FAIL, info.PreProcessNoiseInfo(whole, Noise(EFFECT_VERSION_5, 1)));
  // Another mode, or no amount, does nothing.
  CNoiseSetting other = Noise(EFFECT_VERSION_5, 1);
  other.eLMode = 2;
  // S_OK in spite of the missing engine shows that these cases return without needing one.
  EXPECT_EQ(S_OK, info.PreProcessNoiseInfo(whole, other));
  EXPECT_EQ(S_OK, info.PreProcessNoiseInfo(whole, Noise(EFFECT_VERSION_5, 1, 0)));
  EXPECT_EQ(S_OK, info.NoiseRemove(whole, whole, other));
}

TEST(HDRControl, TilesArePassedAtTheirPlaceAndEveryObjectGoesBack) {
  Engines engines;
  // Without row padding the vector holds exactly 300 * 530 * 4 = 636000 values, which the copy
  // below can move in one run.
  Picture picture(300, 530, 0);
  CHDRInfoData info(300, 530);
  std::copy(picture.pixels.begin(), picture.pixels.end(), info.pixelBuf.pBuffer);
  CHDRSetting s;
  s.nGlow_strength = 6;
  s.nGlow_radius = 12;
  CHDRControl hdr;
  // 12 is the glow radius of the setting. The log is cleared afterwards so that this query leaves
  // no trace in the comparison below.
  EXPECT_EQ(12, hdr.GetNeighborSize(s, 300, 530));
  engines.Clear();
  Picture first(20, 10), second(30, 12);
  // in stays empty: the picture comes from info.pixelBuf, which each call hands to the engine
  // whole, at (0, 0), before fetching the tile at its own corner.
  tagPixelBuffer in;
  tagPixelBuffer out = first.Pixels();
  ASSERT_EQ(S_OK, hdr.SetHDREffect(in, out, s, 300, 530, Rect(0, 0, 20, 10), info.pixelBuf));
  out = second.Pixels();
  ASSERT_EQ(S_OK, hdr.SetHDREffect(in, out, s, 300, 530, Rect(256, 512, 286, 524), info.pixelBuf));
  EXPECT_EQ("SetHDRImage(0,0) GetHDRImage(0,0) SetHDRImage(0,0) GetHDRImage(256,512)", engines.Calls("Ambrel4.so"));
  EXPECT_EQ(picture.At(0, 0, 0) + 6, first.At(0, 0, 0));
  // The last pixel of the tile is (285, 523) in the picture: 2000 + 37 * 285 + 101 * 523 = 65368,
  // so adding 6 stays within 16 bits.
  EXPECT_EQ(picture.At(256 + 29, 512 + 11, 2) + 6, second.At(29, 11, 2));
  EXPECT_EQ(0u, engines.pLoader->GetBusyCount(AMBREL_HDR, 4));

  // A tile the engine cannot place fails with the engine's code.
  out = second.Pixels();
  // The rectangle is 30 by 12 like the target, but ends at (310, 532), outside 300 by 530.
  EXPECT_EQ(E_INVALIDARG, hdr.SetHDREffect(in, out, s, 300, 530, Rect(280, 520, 310, 532), info.pixelBuf));
  // Video content has no engine: nothing is written.
  s.eContentType = CONTENT_TYPE_VIDEO;
  const std::vector<PIXEL> before = second.pixels;
  EXPECT_EQ(E_POINTER, hdr.SetHDREffect(in, out, s, 300, 530, Rect(0, 0, 30, 12), info.pixelBuf));
  EXPECT_EQ(0, hdr.GetNeighborSize(s, 300, 530));
  EXPECT_EQ(before, second.pixels);
}

TEST(HDRControl, WithoutAnEngineTheNeighbourhoodIsZero) {
  Engines engines(false);
  CHDRSetting s;
  s.nGlow_strength = 6;
  s.nGlow_radius = 12;
  // The same glow values give 12 when an engine is present, so the zero is due to its absence.
  EXPECT_EQ(0, CHDRControl().GetNeighborSize(s, 100, 100));
}
