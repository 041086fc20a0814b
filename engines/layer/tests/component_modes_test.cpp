#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "BlendImage.h"
#include "ComponentProbe.h"
#include "layer/blend/BlendModes.h"
#include "layer/blend/BlendTool.h"

using namespace Dorvik;

namespace componenttest {

using blendtest::Image;
using Bgr = std::array<int, 3>;

using blendtest::HaveSSE4;
using blendtest::Param;

Bgr At(const Image& image, int x) {
  const std::array<int, 4> p = image.get(x, 0);
  return {p[0], p[1], p[2]};
}

// A row of `width` opaque pixels of one colour.
Image Row(int width, const Bgr& c) {
  Image image(width, 1);
  for (int x = 0; x < width; ++x) image.set(x, 0, {c[0], c[1], c[2], 255});
  return image;
}

// Luminance, chroma and hue of one colour in the block arithmetic.
std::array<int, 3> BlockOperations(const Bgr& c) {
  uint8_t px[24];
  for (int p = 0; p < 8; ++p)
    for (int i = 0; i < 3; ++i) px[3 * p + i] = uint8_t(c[i]);
  int y[8], k[8], h[8];
  componentprobe::BlockOperations(px, y, k, h);
  return {y[0], k[0], h[0]};
}

}  // namespace componenttest

using namespace componenttest;

// Hue, chroma and luminance in both arithmetics.
TEST(LayerComponentModes, ColourOperations) {
  struct Case {
    Bgr c;
    int luminance, chroma, hue;  // portable
    int blockLuminance, blockHue;
  };
  const Case cases[] = {
      {{128, 0, 255}, -1, 255, 1408, -1, 175},
      {{0, 255, 255}, -1, 255, 256, -1, 32},
      {{77, 77, 77}, 76, 0, 0, 77, 0},
      {{255, 255, 255}, 254, 0, 0, 255, 0},
      {{0, 0, 0}, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.c[0] << " " << c.c[1] << " " << c.c[2]);
    if (c.luminance >= 0) {
      EXPECT_EQ(component::CalcLuminance(c.c.data()), c.luminance);
    }
    EXPECT_EQ(component::CalcChroma(c.c.data()), c.chroma);
    EXPECT_EQ(component::CalcHue(c.c.data()), c.hue);
    if (!HaveSSE4()) continue;
    const std::array<int, 3> block = BlockOperations(c.c);
    if (c.blockLuminance >= 0) {
      EXPECT_EQ(block[0], c.blockLuminance);
    }
    EXPECT_EQ(block[1], c.chroma);
    EXPECT_EQ(block[2], c.blockHue);
  }
  // The colour of a hue and chroma, smallest channel 0; the tapers keep k
  // at 60 and 180.
  int f[3];
  component::HueToColor(1408, 255, f);
  EXPECT_EQ((Bgr{f[0], f[1], f[2]}), (Bgr{127, 0, 255}));
  EXPECT_EQ(component::TaperChroma(100, 180), 100);
  EXPECT_EQ(component::TaperChroma(100, 60), 100);
  EXPECT_EQ(component::TaperChroma(100, 181), 98);
  EXPECT_EQ(component::TaperChroma(100, 59), 98);
}

// Opaque over opaque at 100 % in a slice of 19: the SSE4.1 instance gives
// the block colour on pixels 0-15 and the portable one on 16-18; the
// portable instance the portable colour on all 19.
TEST(LayerComponentModes, ModeColoursInAndOutOfBlocks) {
  struct Case {
    BLEND_MODE mode;
    Bgr s, d, portable, block;
  };
  const Bgr red{0, 0, 255}, grey128{128, 128, 128}, white{255, 255, 255};
  const Case cases[] = {
      {BLEND_MODE_HUE, red, {64, 128, 192}, {102, 102, 230}, {102, 102, 230}},
      {BLEND_MODE_HUE, grey128, {64, 128, 192}, {140, 140, 140}, {140, 140, 140}},
      {BLEND_MODE_HUE, {10, 200, 30}, white, {254, 254, 254}, {255, 255, 255}},
      {BLEND_MODE_HUE, {255, 0, 0}, {0, 128, 255}, {255, 124, 124}, {255, 125, 125}},
      {BLEND_MODE_SATURATION, red, grey128, {127, 127, 127}, {128, 128, 128}},
      {BLEND_MODE_SATURATION, red, {126, 128, 130}, {7, 109, 211}, {7, 109, 211}},
      {BLEND_MODE_SATURATION, {0, 255, 0}, {200, 220, 250}, {174, 213, 255}, {176, 212, 255}},
      {BLEND_MODE_COLOR, red, grey128, {127, 127, 127}, {128, 128, 128}},
      {BLEND_MODE_COLOR, red, {100, 120, 140}, {47, 47, 255}, {47, 47, 255}},
      {BLEND_MODE_LIGHTNESS, white, {0, 128, 255}, {254, 254, 254}, {255, 255, 255}},
      {BLEND_MODE_LIGHTNESS, {247, 247, 247}, grey128, {245, 245, 249}, {246, 246, 250}},
      {BLEND_MODE_LIGHTNESS, {100, 100, 100}, red, {23, 23, 255}, {24, 24, 255}},
  };
  for (const Case& c : cases)
    for (bool sse : {false, true}) {
      if (sse && !HaveSSE4()) continue;
      CBlendTool tool(nullptr);
      tool.EnableSSE4(sse ? 1 : 0);
      Image layer = Row(19, c.s), base = Row(19, c.d);
      ASSERT_EQ(tool.Process(layer.data, base.data, Param(c.mode)), S_OK);
      for (int x = 0; x < 19; ++x) {
        EXPECT_EQ(At(base, x), sse && x < 16 ? c.block : c.portable) << c.mode << " sse " << sse << " x " << x;
        EXPECT_EQ(base.get(x, 0)[3], 255);
      }
    }
}

// With style at 100 %: a transparent style pixel of any colour; the output
// becomes the mode colour of layer and output, also inside the with-style
// blocks.
TEST(LayerComponentModes, WithStyleGivesTheModeColour) {
  for (bool sse : {false, true}) {
    if (sse && !HaveSSE4()) continue;
    for (const Bgr& styleColour : {Bgr{0, 0, 0}, Bgr{250, 20, 90}}) {
      CBlendTool tool(nullptr);
      tool.EnableSSE4(sse ? 1 : 0);
      Image layer = Row(11, {0, 0, 255}), output = Row(11, {64, 128, 192}), style(11, 1);
      for (int x = 0; x < 11; ++x) style.set(x, 0, {styleColour[0], styleColour[1], styleColour[2], 0});
      ASSERT_EQ(tool.Process(layer.data, style.data, output.data, Rect{0, 0, 11, 1}, Param(BLEND_MODE_HUE), true),
                S_OK);
      for (int x = 0; x < 11; ++x) {
        EXPECT_EQ(output.get(x, 0), (std::array<int, 4>{102, 102, 230, 255})) << sse << " " << x;
      }
    }
  }
}

// The block functions leave the pixels the layer does not reach as they
// were, in both paths; the others get the frame's weights of the block
// colour (a half-transparent layer over an opaque base).
TEST(LayerComponentModes, BlockFunctionsKeepSkippedPixels) {
  if (!HaveSSE4()) GTEST_SKIP() << "no SSE4.1";
  for (BLEND_MODE mode : {BLEND_MODE_HUE, BLEND_MODE_SATURATION, BLEND_MODE_LIGHTNESS, BLEND_MODE_COLOR})
    for (bool withStyle : {false, true}) {
      Image layer(8, 1), second(8, 1), output(8, 1);
      for (int x = 0; x < 8; ++x) {
        layer.set(x, 0, {0, 0, 255, x % 2 ? 0 : 255});
        // The style pixel (transparent) or, in the plain path, the base.
        second.set(x, 0, {90, 60, 30, 0});
        output.set(x, 0, {30 + x, 60, 90, 100 + x});
      }
      const std::vector<uint8_t> before = output.bytes;
      CBlendTool tool(nullptr);
      tool.EnableSSE4(1);
      const HRESULT hr = withStyle ? tool.Process(layer.data, second.data, output.data, Rect{0, 0, 8, 1},
                                                  Param(mode), true)
                                   : tool.Process(layer.data, output.data, Param(mode));
      ASSERT_EQ(hr, S_OK);
      for (int x = 0; x < 8; ++x) {
        const bool same = std::equal(before.begin() + 4 * x, before.begin() + 4 * x + 4, output.at(x, 0));
        EXPECT_EQ(same, x % 2 == 1) << mode << " style " << withStyle << " x " << x;
      }
    }
}
