#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "BlendImage.h"
#include "layer/blend/BlendModes.h"
#include "layer/blend/BlendTool.h"

using namespace Dorvik;

namespace contrasttest {

using blendtest::Image;

using blendtest::HaveSSE4;
using blendtest::Param;

// Every (s, d): an opaque layer at 100 % over an opaque base leaves the mode
// colour itself. Row s, column d; 256 columns are 32 whole blocks.
std::vector<int> AllPairs(BLEND_MODE mode, bool sse) {
  Image layer(256, 256), base(256, 256);
  for (int s = 0; s < 256; ++s)
    for (int d = 0; d < 256; ++d) {
      layer.fill(d, s, s);
      base.fill(d, s, d);
    }
  CBlendTool tool(nullptr);
  tool.EnableSSE4(sse ? 1 : 0);
  EXPECT_EQ(tool.Process(layer.data, base.data, Param(mode)), S_OK);
  std::vector<int> f(65536);
  for (int i = 0; i < 65536; ++i) {
    const uint8_t* p = base.bytes.data() + 4 * i;
    EXPECT_TRUE(p[0] == p[1] && p[1] == p[2] && p[3] == 255) << mode << " " << i;
    f[i] = p[0];
  }
  return f;
}

// 64-bit FNV-1a, s outer, d inner, as blend_reference.table_hash.
uint64_t Hash(const std::vector<int>& f) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (int v : f) h = (h ^ uint64_t(v)) * 0x100000001B3ull;
  return h;
}

int At(const std::vector<int>& f, int s, int d) { return f[s * 256 + d]; }

// The hashes of the reference model's 65 536 values per mode and arithmetic
// (test_blend_reference.py checks the same numbers), with the value rows of
// the model's own test.
TEST(LayerContrastModes, AllPairsMatchTheReference) {
  struct Row {
    BLEND_MODE mode;
    uint64_t portable, block;
    std::vector<std::array<int, 4>> values;  // s, d, portable, block
  };
  const Row rows[] = {
      {BLEND_MODE_OVERLAY, 0x29DA04D4980537DBull, 0xB0A0F20927E0C7C9ull,
       {{1, 128, 2, 3}, {128, 127, 127, 126}, {200, 200, 232, 233}, {128, 128, 129, 129}, {100, 100, 78, 78}}},
      {BLEND_MODE_HARDLIGHT, 0xA55D98BAAAF87C0Bull, 0x684C873CF7DA6D79ull, {{128, 1, 2, 3}, {127, 255, 254, 254}}},
      {BLEND_MODE_SOFTLIGHT, 0x055135C559BCC0F6ull, 0xA704589024750119ull,
       {{0, 128, 64, 64}, {255, 63, 127, 131}, {255, 64, 128, 128}, {255, 15, 50, 60}, {255, 16, 53, 53},
        {221, 15, 40, 48}, {255, 128, 181, 181}, {128, 1, 1, 0}, {128, 254, 254, 253}}},
      {BLEND_MODE_LINEAR_LIGHT, 0xB5DAB6B793E66D25ull, 0xB5DAB6B793E66D25ull, {{128, 77, 78, 78}, {64, 64, 0, 0}}},
      {BLEND_MODE_PINLIGHT, 0x4A1D3317DE742A25ull, 0x4A1D3317DE742A25ull,
       {{127, 255, 254, 254}, {128, 0, 1, 1}, {50, 200, 100, 100}, {200, 100, 145, 145}}},
  };
  for (const Row& row : rows) {
    const std::vector<int> portable = AllPairs(row.mode, false);
    EXPECT_EQ(Hash(portable), row.portable) << row.mode;
    for (const auto& v : row.values) EXPECT_EQ(At(portable, v[0], v[1]), v[2]) << row.mode << " " << v[0] << " " << v[1];
    if (!HaveSSE4()) continue;
    const std::vector<int> block = AllPairs(row.mode, true);
    EXPECT_EQ(Hash(block), row.block) << row.mode;
    for (const auto& v : row.values) EXPECT_EQ(At(block, v[0], v[1]), v[3]) << row.mode << " " << v[0] << " " << v[1];
  }
}

// A slice's last pixels that do not fill a block take the portable value.
TEST(LayerContrastModes, SliceTailsArePortable) {
  for (int width : {9, 7}) {
    for (bool sse : {false, true}) {
      if (sse && !HaveSSE4()) continue;
      Image layer(width, 1), base(width, 1);
      for (int x = 0; x < width; ++x) {
        layer.fill(x, 0, 1);
        base.fill(x, 0, 128);
      }
      CBlendTool tool(nullptr);
      tool.EnableSSE4(sse ? 1 : 0);
      ASSERT_EQ(tool.Process(layer.data, base.data, Param(BLEND_MODE_OVERLAY)), S_OK);
      for (int x = 0; x < width; ++x)
        EXPECT_EQ(base.at(x, 0)[0], sse && x < width / 8 * 8 ? 3 : 2)
            << width << " " << sse << " " << x;
    }
  }
}

// With style at 100 %: an opaque layer over an opaque output gives the mode
// colour whatever the style pixel holds; in blocks, the block arithmetic.
TEST(LayerContrastModes, WithStyleGivesTheModeColour) {
  struct Case {
    BLEND_MODE mode;
    int s, o, portable, block;
  };
  const Case cases[] = {{BLEND_MODE_PINLIGHT, 50, 200, 100, 100},
                        {BLEND_MODE_SOFTLIGHT, 255, 15, 50, 60},
                        {BLEND_MODE_SOFTLIGHT, 128, 77, 77, 76}};
  for (const Case& c : cases) {
    for (bool sse : {false, true}) {
      if (sse && !HaveSSE4()) continue;
      Image layer(11, 1), style(11, 1), output(11, 1);
      for (int x = 0; x < 11; ++x) {
        layer.fill(x, 0, c.s);
        style.fill(x, 0, 37 * x, 25 * x);
        output.fill(x, 0, c.o);
      }
      CBlendTool tool(nullptr);
      tool.EnableSSE4(sse ? 1 : 0);
      ASSERT_EQ(tool.Process(layer.data, style.data, output.data, Rect{0, 0, 11, 1}, Param(c.mode), true), S_OK);
      for (int x = 0; x < 11; ++x) {
        const int want = sse && x < 8 ? c.block : c.portable;
        const uint8_t* p = output.at(x, 0);
        EXPECT_TRUE(p[0] == want && p[1] == want && p[2] == want && p[3] == 255)
            << c.mode << " " << sse << " " << x << ": " << int(p[0]);
      }
    }
  }
}

// Pixels the layer does not reach keep their bytes inside a with-style block
// (layer and style alpha both too low for the opacity).
TEST(LayerContrastModes, SkippedLanesKeepTheirBytes) {
  if (!HaveSSE4()) GTEST_SKIP() << "no SSE4.1";
  Image layer(8, 1), style(8, 1), output(8, 1);
  for (int x = 0; x < 8; ++x) {
    layer.fill(x, 0, 200, x % 2 ? 0 : 255);
    style.fill(x, 0, 90, 0);
    output.fill(x, 0, 30 + x, 100 + x);
  }
  const std::vector<uint8_t> before = output.bytes;
  CBlendTool tool(nullptr);
  tool.EnableSSE4(1);
  ASSERT_EQ(tool.Process(layer.data, style.data, output.data, Rect{0, 0, 8, 1}, Param(BLEND_MODE_SOFTLIGHT), true),
            S_OK);
  for (int x = 0; x < 8; ++x) {
    const bool skipped = x % 2 == 1;
    EXPECT_EQ(std::vector<uint8_t>(output.at(x, 0), output.at(x, 0) + 4) ==
                  std::vector<uint8_t>(before.begin() + 4 * x, before.begin() + 4 * x + 4),
              skipped)
        << x;
  }
}

}  // namespace contrasttest
