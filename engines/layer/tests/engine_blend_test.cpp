// The engine's blend operations: every mode through slot 9 of the staged
// plug-in against the blend tool driven directly on the same processor
// path; the dissolve copies, the single-colour checks, the failure lines
// and the timing through the engine object.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "BlendImage.h"
#include "StagedDorvik.h"
#include "layer/base/LayerWorkerPool.h"
#include "layer/blend/BlendTool.h"
#include "layer/engine/DorvikEngine.h"
#include "layer/include/DorvikInterfaces.h"
#include "SlotCall.h"

namespace dorvik_blend_test {

using namespace Dorvik;
using blendtest::Image;

// A layer of every colour and alpha, a base of every colour, opaque.
void Noise(Image& image, uint32_t seed, bool opaque) {
  std::mt19937 random(seed);
  for (uint8_t& b : image.bytes) b = uint8_t(random());
  if (opaque)
    for (int y = 0; y < image.h; ++y)
      for (int x = 0; x < image.w; ++x) image.at(x, y)[3] = 255;
}

// What the engine's Blend does, spelled with the blend tool itself.
void BlendDirectly(CBlendTool& tool, const Image& layer, Image& base, const BlendParam& p) {
  if (p.enBlendMode != BLEND_MODE_DISSOLVE) {
    ASSERT_EQ(tool.Process(layer.data, base.data, p), S_OK);
    return;
  }
  Image copy(layer);
  ASSERT_EQ(tool.ApplyDissolve(copy.data, p.nOpacity, p.dissolve_param, true), S_OK);
  BlendParam placed;
  placed.enBlendMode = BLEND_MODE_NORMAL;
  placed.nOpacity = 100;
  placed.bOpaqueBackground = false;
  placed.dissolve_param = p.dissolve_param;
  ASSERT_EQ(tool.Process(copy.data, base.data, placed), S_OK);
}

TEST(DorvikBlendSlot, EveryModeOfTheStagedPluginGivesTheBlendToolsBytes) {
  std::unique_ptr<MacUtil::Soloader> loader;
  IDorvik2* engine = nullptr;
  dorvik_staged::LoadStagedDorvik(loader, engine);
  if (!engine) return;

  LayerWorkerPool pool;
  ASSERT_EQ(pool.Initialize(4), S_OK);
  CBlendTool tool(&pool);
  tool.EnableSSE4(blendtest::HaveSSE4() ? 1 : 0);

  // Wide enough for strips on the pool and blocks of eight with ends.
  Image layer(157, 41), base(157, 41);
  Noise(layer, 7, false);
  Noise(base, 11, true);
  layer.data.rectROI = {3, 2, 150, 39};
  for (int mode = 0; mode < BLEND_MODE_TOTAL; ++mode) {
    for (int opacity : {100, 63}) {
      BlendParam p;
      p.enBlendMode = static_cast<BLEND_MODE>(mode);
      p.nOpacity = opacity;
      p.bOpaqueBackground = mode != BLEND_MODE_CLEAR;
      p.dissolve_param.dissolve_key = 5;
      p.dissolve_param.dissolve_ori_w = 157;
      p.dissolve_param.dissolve_ori_h = 41;
      Image viaSlot(base), direct(base);
      const Image layerBefore(layer);
      EXPECT_EQ(CallSlot(engine, 9, &layer.data, &viaSlot.data, &p), S_OK) << "mode " << mode;
      BlendDirectly(tool, layer, direct, p);
      EXPECT_EQ(viaSlot.bytes, direct.bytes) << "mode " << mode << " at " << opacity << " %";
      EXPECT_EQ(layer.bytes, layerBefore.bytes) << "mode " << mode;
    }
  }
}

// ---- through the engine object ----

class DorvikBlendOps : public ::testing::Test {
 protected:
  CDorvik engine;
};

TEST_F(DorvikBlendOps, DissolveKeepsTheCallersLayerAndPastesWholePixels) {
  Image layer(64, 64), base(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      layer.set(x, y, {200, 40, 10, 200});
      base.set(x, y, {5, 90, 250, 255});
    }
  const Image before(layer);
  BlendParam p;
  p.enBlendMode = BLEND_MODE_DISSOLVE;
  p.nOpacity = 60;
  p.dissolve_param.dissolve_ori_w = 64;
  p.dissolve_param.dissolve_ori_h = 64;
  Image out(base);
  ASSERT_EQ(engine.Blend(&layer.data, &out.data, &p), S_OK);
  EXPECT_EQ(layer.bytes, before.bytes);
  int kept = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const auto v = out.get(x, y);
      const bool isLayer = v == std::array<int, 4>{200, 40, 10, 255};
      const bool isBase = v == base.get(x, y);
      ASSERT_TRUE(isLayer || isBase) << x << "," << y;
      kept += isLayer;
    }
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, 64 * 64);

  // At 100 % an opaque layer keeps every pixel.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) layer.at(x, y)[3] = 255;
  p.nOpacity = 100;
  Image whole(base);
  ASSERT_EQ(engine.Blend(&layer.data, &whole.data, &p), S_OK);
  EXPECT_EQ(whole.bytes, layer.bytes);
}

TEST_F(DorvikBlendOps, StyleDissolvesWithTheLayersPattern) {
  Image layer(40, 30), style(40, 30), base(40, 30);
  Noise(layer, 3, false);
  Noise(style, 4, false);
  Noise(base, 5, true);
  // The style's alphas are the layer's, so one pattern drops the same pixels.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) style.at(x, y)[3] = layer.at(x, y)[3];
  LayerWorkerPool pool;
  ASSERT_EQ(pool.Initialize(4), S_OK);
  CBlendTool tool(&pool);
  tool.EnableSSE4(blendtest::HaveSSE4() ? 1 : 0);
  const Rect r{0, 0, 40, 30};
  for (int opacity : {100, 50}) {
    BlendParam p;
    p.enBlendMode = BLEND_MODE_DISSOLVE;
    p.nOpacity = opacity;
    p.dissolve_param.dissolve_key = 9;
    p.dissolve_param.dissolve_ori_w = 40;
    p.dissolve_param.dissolve_ori_h = 30;
    const Image layerBefore(layer), styleBefore(style);
    Image viaEngine(base);
    ASSERT_EQ(engine.BlendWithStyle(&layer.data, &viaEngine.data, &style.data, &p), S_OK);
    EXPECT_EQ(layer.bytes, layerBefore.bytes);
    EXPECT_EQ(style.bytes, styleBefore.bytes);

    // The same steps by hand: the style keeps its alphas at 100 % and
    // loses exactly the layer's pixels otherwise.
    Image layerCopy(layer), styleCopy(style), direct(base);
    ASSERT_EQ(tool.ApplyDissolve(layerCopy.data, opacity, p.dissolve_param, true), S_OK);
    if (opacity != 100) {
      ASSERT_EQ(tool.ApplyDissolve(styleCopy.data, opacity, p.dissolve_param, true), S_OK);
      for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
          ASSERT_EQ(styleCopy.get(x, y)[3], layerCopy.get(x, y)[3]) << x << "," << y;
        }
      }
    }
    BlendParam placed;
    placed.nOpacity = 100;
    placed.bOpaqueBackground = false;
    placed.dissolve_param = p.dissolve_param;
    ASSERT_EQ(tool.Process(layerCopy.data, styleCopy.data, direct.data, r, placed, true), S_OK);
    EXPECT_EQ(viaEngine.bytes, direct.bytes) << opacity << " %";
  }
}

TEST_F(DorvikBlendOps, SingleColourChecksFormatsSizesAndPointers) {
  std::vector<uint8_t> wide(100 * 50 * 8, 128), rgb(100 * 51 * 3, 0);
  BufferData in, out;
  in.pBuffer = wide.data();
  in.nWidth = 100;
  in.nHeight = 50;
  in.nStride = 800;
  in.ePixelFormat = PIXEL_BGRA64;
  in.nColorDepth = COLOR_16BIT;
  in.rectROI = {0, 0, 100, 50};
  out.pBuffer = rgb.data();
  out.nWidth = 100;
  out.nHeight = 50;
  out.nStride = 300;
  out.nChannelNumber = 3;
  out.ePixelFormat = PIXEL_RGB24;
  out.rectROI = {0, 0, 100, 50};
  Color white;
  white.B = white.G = white.R = 255;
  EXPECT_EQ(engine.BlendWithSingleColor(&in, &out, white), S_OK);
  BufferData bgra = out;
  bgra.ePixelFormat = PIXEL_BGRA32;
  EXPECT_EQ(engine.BlendWithSingleColor(&in, &bgra, white), E_NOTIMPL);
  BufferData taller = out;
  taller.nHeight = 51;
  EXPECT_EQ(engine.BlendWithSingleColor(&in, &taller, white), E_INVALIDARG);
  BufferData empty = in;
  empty.pBuffer = nullptr;
  EXPECT_EQ(engine.BlendWithSingleColor(&empty, &out, white), E_POINTER);
  EXPECT_EQ(engine.BlendWithSingleColor(nullptr, &out, white), E_POINTER);
}

TEST_F(DorvikBlendOps, RefusalsAndFailureLines) {
  Image layer(8, 8), base(8, 8);
  BlendParam p;
  EXPECT_EQ(engine.Blend(nullptr, &base.data, &p), E_POINTER);
  EXPECT_EQ(engine.Blend(&layer.data, &base.data, nullptr), E_POINTER);
  EXPECT_EQ(engine.BlendWithStyle(&layer.data, &base.data, nullptr, &p), E_POINTER);
  // A dissolve copy of a negative stride is refused before any copy.
  p.enBlendMode = BLEND_MODE_DISSOLVE;
  BufferData odd = layer.data;
  odd.nStride = -32;
  EXPECT_EQ(engine.Blend(&odd, &base.data, &p), E_INVALIDARG);
  odd = layer.data;
  odd.nHeight = -1;
  EXPECT_EQ(engine.BlendWithStyle(&odd, &base.data, &layer.data, &p), E_INVALIDARG);
  odd = layer.data;
  odd.rectROI = {-1, 0, 8, 8};
  EXPECT_EQ(engine.Blend(&odd, &base.data, &p), E_INVALIDARG);
  // A stride below the row is refused (the dissolve's own check); a region
  // below the rows the height gives blends the rows there are. The base
  // keeps its bytes (the address sanitizer watches the copy's end).
  const Image baseBefore(base);
  for (const auto& [stride, height, expected] :
       {std::tuple{0, 8, E_INVALIDARG}, std::tuple{4, 8, E_INVALIDARG}, std::tuple{32, 2, S_OK}}) {
    odd = layer.data;
    odd.nStride = stride;
    odd.nHeight = height;
    EXPECT_EQ(engine.Blend(&odd, &base.data, &p), expected) << stride << " " << height;
  }
  p.nOpacity = 50;
  odd = layer.data;
  odd.nStride = 0;
  EXPECT_EQ(engine.BlendWithStyle(&odd, &base.data, &odd, &p), E_INVALIDARG);
  EXPECT_EQ(base.bytes, baseBefore.bytes);  // transparent or refused layers change nothing
  // A mode outside the table: the tool's code after the step's line.
  p.enBlendMode = static_cast<BLEND_MODE>(BLEND_MODE_TOTAL);
  testing::internal::CaptureStdout();
  EXPECT_EQ(engine.Blend(&layer.data, &base.data, &p), E_INVALIDARG);
  EXPECT_EQ(engine.BlendWithStyle(&layer.data, &base.data, &layer.data, &p), E_INVALIDARG);
  const std::string lines = testing::internal::GetCapturedStdout();
  char expected[2][160];
  std::snprintf(expected[0], sizeof expected[0],
                "[Assert] m_BlendTool.Process(pBufIn, pBufOut, pBlendParam) , Error! hr=%x", unsigned(E_INVALIDARG));
  std::snprintf(expected[1], sizeof expected[1],
                "[Assert] m_BlendTool.Process(pBufIn, pBufStyle, pBufOut, r, pBlendParam, true) , Error! hr=%x",
                unsigned(E_INVALIDARG));
  EXPECT_NE(lines.find(expected[0]), std::string::npos) << lines;
  EXPECT_NE(lines.find(expected[1]), std::string::npos) << lines;
}

TEST_F(DorvikBlendOps, TimingKeepsTheLastBlendOfTheEffect) {
  Image layer(16, 16), base(16, 16);
  Noise(layer, 1, false);
  Noise(base, 2, true);
  BlendParam p;
  engine.SetEnablePerf(true);
  testing::internal::CaptureStdout();
  ASSERT_EQ(engine.Blend(&layer.data, &base.data, &p), S_OK);
  ASSERT_EQ(engine.BlendWithStyle(&layer.data, &base.data, &layer.data, &p), S_OK);
  const std::string lines = testing::internal::GetCapturedStdout();
  EXPECT_NE(lines.find("Blend: "), std::string::npos);
  EXPECT_NE(lines.find("BlendWithStyle: "), std::string::npos);
  unsigned count = 0;
  ASSERT_EQ(engine.QueryPerfData(EFFECT_ID_BLEND, count, nullptr), S_OK);
  ASSERT_EQ(count, 1u);
  PerfResult result{};
  ASSERT_EQ(engine.QueryPerfData(EFFECT_ID_BLEND, count, &result), S_OK);
  EXPECT_STREQ(result.pPerfName, "BlendWithStyle");
  // A failed blend pushes no record and clears the effect's.
  p.enBlendMode = static_cast<BLEND_MODE>(BLEND_MODE_TOTAL);
  testing::internal::CaptureStdout();
  EXPECT_EQ(engine.Blend(&layer.data, &base.data, &p), E_INVALIDARG);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(engine.QueryPerfData(EFFECT_ID_BLEND, count, nullptr), S_OK);
  EXPECT_EQ(count, 0u);
}

}  // namespace dorvik_blend_test
