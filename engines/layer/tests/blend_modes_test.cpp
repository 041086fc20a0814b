/*
 * Checks the blend modes from the single channel up to whole images. PortableTable() works out the
 * portable results once for modes 0 to 24 and keeps them, while BlockTable() gets the block
 * results anew on each call; hashes, edge values and a closed form are checked against these
 * tables. The later tests go through CBlendTool::Process, in place and with a style buffer, and
 * partly take their expected colours from the same tables. Exclusion and the two whole-pixel modes
 * may answer differently inside an 8-pixel block, so their expectations depend on the column. The
 * SSE4.1 parts are skipped where the processor does not allow them.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/HostInfo.h"
#include "layer/base/LayerWorkerPool.h"
#include "layer/blend/BlendModes.h"
#include "layer/blend/BlendTool.h"

namespace modeprobe {
// out must have room for 65536 bytes. The wrapper of the same name below treats a false return as
// a test failure.
bool BlockTable(int mode, uint8_t* out);
}

using namespace Dorvik;

namespace {

bool HaveSSE4() { return vxsys::CpuAllows(vxsys::CpuFeature::kSSE41); }

using Px = std::array<int, 4>;

// A BGRA image filled with one pixel.
struct Image {
  int w, h;
  std::vector<uint8_t> bytes;
  BufferData data;
  Image(int width, int height, Px fill) : w(width), h(height), bytes(size_t(width) * height * 4) {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(fill[i % 4]);
    Bind();
  }
  // Tests copy a base image once per path. Each copy needs its own view, or both blends would
  // write into the first image's bytes.
  Image(const Image& other) : w(other.w), h(other.h), bytes(other.bytes) { Bind(); }
  void Bind() {
    data.pBuffer = bytes.data();
    data.nWidth = w;
    data.nHeight = h;
    data.nStride = w * 4;
    data.rectROI = {0, 0, w, h};
  }
  Px get(int x, int y) const {
    const uint8_t* p = bytes.data() + (size_t(y) * w + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
};

BlendParam Param(BLEND_MODE mode) {
  BlendParam p;
  p.enBlendMode = mode;
  p.nOpacity = 100;
  return p;
}

// 64-bit FNV-1a over a 256 x 256 table, as blend_reference.table_hash.
uint64_t Hash(const uint8_t* table) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (int i = 0; i < 65536; ++i) h = (h ^ table[i]) * 0x100000001B3ull;
  return h;
}

// Empty for a mode that is not worked out channel by channel.
template <int N>
std::vector<uint8_t> MakeTable() {
  // The return is not followed by an else, so the statements below are still compiled for such a
  // mode: CBlendMode<N>::F must accept these arguments for each N from 0 to 24, even where it is
  // not run.
  if constexpr (!std::is_base_of_v<CChannelMode<CBlendMode<N>>, CBlendMode<N>>) return {};
  std::vector<uint8_t> out(65536);
  for (int s = 0; s < 256; ++s)
    for (int d = 0; d < 256; ++d) {
      const uint8_t sp[3] = {uint8_t(s), uint8_t(s), uint8_t(s)}, dp[3] = {uint8_t(d), uint8_t(d), uint8_t(d)};
      int f[3];
      CBlendMode<N>::F(sp, dp, f);
      EXPECT_TRUE(f[0] == f[1] && f[1] == f[2]);
      out[s * 256 + d] = uint8_t(f[0]);
    }
  return out;
}

// Expands to one MakeTable call per index, in order, so a table's position in the outer vector is
// its mode number.
template <size_t... N>
std::vector<std::vector<uint8_t>> MakeTables(std::index_sequence<N...>) {
  return {MakeTable<int(N)>()...};
}

// The portable channel function of each mode over all pairs, s outer.
const std::vector<uint8_t>& PortableTable(int mode) {
  // Built on the first call and shared by the tests after it, so a channel mismatch found while
  // building is reported in whichever test asked first. The mode must be 0 to 24, and a mode
  // without a channel function has an empty vector that must not be indexed.
  static const std::vector<std::vector<uint8_t>> tables = MakeTables(std::make_index_sequence<25>());
  return tables[mode];
}

// The block form (after the caller's processor check).
std::vector<uint8_t> BlockTable(int mode) {
  // Starts zeroed and is computed again on each call, so callers that need many entries of one
  // mode should keep the result, as ChannelModesOnAllPairs does.
  std::vector<uint8_t> out(65536);
  EXPECT_TRUE(modeprobe::BlockTable(mode, out.data())) << mode;
  return out;
}

// Hashes of the reference tables (test_blend_reference.py checks the same
// numbers against the Python model): one pixel at a time, in a block.
struct TableHashes {
  int mode;
  uint64_t one, block;
};

}  // namespace

TEST(LayerBlendModes, ChannelModesOnAllPairs) {
  // The two hashes are equal in each row but mode 10's. A mode whose block form is meant to differ
  // needs its own hash here and an exemption in the byte comparison below.
  const TableHashes modes[] = {
      {1, 0x0ED7C3BAF1E36D25ull, 0x0ED7C3BAF1E36D25ull},
      {2, 0x0203082D484E5377ull, 0x0203082D484E5377ull},
      {3, 0xCC1AE8655C6498A5ull, 0xCC1AE8655C6498A5ull},
      {4, 0xE169E63A8F900C25ull, 0xE169E63A8F900C25ull},
      {5, 0xE65FF6E714740667ull, 0xE65FF6E714740667ull},
      {6, 0x542729FC66B23FA5ull, 0x542729FC66B23FA5ull},
      {17, 0x092BFC659FB885F0ull, 0x092BFC659FB885F0ull},
      {18, 0x57A761FF19197D2Aull, 0x57A761FF19197D2Aull},
      {19, 0xC06459E7F13C7877ull, 0xC06459E7F13C7877ull},
      {21, 0x39F6D57FA3E912A5ull, 0x39F6D57FA3E912A5ull},
      {9, 0x805BD5E03662C225ull, 0x805BD5E03662C225ull},
      {10, 0xF0F6D824478C0BA3ull, 0x445CC81CD36E36CDull},
      {23, 0x30D412AD9EFFE9A5ull, 0x30D412AD9EFFE9A5ull},
      {24, 0x13F7C986893A60B2ull, 0x13F7C986893A60B2ull},
  };
  for (const TableHashes& m : modes) {
    const std::vector<uint8_t>& portable = PortableTable(m.mode);
    EXPECT_EQ(Hash(portable.data()), m.one) << m.mode;
    if (!HaveSSE4()) continue;
    const std::vector<uint8_t> block = BlockTable(m.mode);
    EXPECT_EQ(Hash(block.data()), m.block) << m.mode;
    // Counts the pairs where the block result is one higher; only mode 10 may make it more than
    // zero.
    int larger = 0;
    for (int i = 0; i < 65536; ++i) {
      const int extra = block[i] - portable[i];
      if (m.mode != 10) {
        ASSERT_EQ(extra, 0) << m.mode << " s " << i / 256 << " d " << i % 256;
      }
      ASSERT_TRUE(extra == 0 || extra == 1) << i;
      larger += extra;
    }
    if (m.mode == 10) {
      EXPECT_EQ(larger, 31770);
    }
  }
  // Hard mix in closed form.
  for (int s = 0; s < 256; ++s)
    for (int d = 0; d < 256; ++d) {
      // The threshold moves by one in the middle of the range: s = 127 with d = 128 sums to 255
      // and is white, while s = 128 with d = 127 has the same sum and is black.
      const bool white = s <= 127 ? s + d >= 255 : s + d >= 256;
      ASSERT_EQ(PortableTable(BLEND_MODE_HARDMIX)[s * 256 + d], white ? 255 : 0) << s << " " << d;
    }
}

// Table of the Parts' edge values: mode, s, d, one pixel at a time, in a block.
TEST(LayerBlendModes, Values) {
  struct Row {
    int mode, s, d, one, block;
  };
  // Some rows can be followed by hand, with quotients cut. Mode 5 at 100, 100 is 200 - 10000 / 255
  // = 200 - 39 = 161. Mode 17 at s 10, d 250 is 255 - 5 * 255 / 10 = 255 - 127 = 128. Mode 18 at s
  // 128, d 100 is 100 * 255 / 127 = 200. Rows with s or d at 0 or 255 pin the places where such a
  // divisor would be zero or the result is clamped.
  const Row rows[] = {
      {9, 200, 50, 150, 150},  {9, 50, 200, 150, 150},  {10, 128, 128, 128, 128}, {10, 12, 12, 23, 24},
      {10, 255, 100, 155, 155}, {10, 0, 77, 77, 77},    {23, 100, 30, 0, 0},      {23, 30, 100, 70, 70},
      {24, 0, 0, 0, 0},         {24, 0, 1, 255, 255},   {24, 128, 64, 127, 127},  {24, 64, 128, 255, 255},
      {24, 255, 77, 77, 77},    {2, 128, 128, 64, 64},  {2, 1, 1, 0, 0},          {2, 255, 77, 77, 77},
      {3, 100, 155, 0, 0},      {3, 255, 77, 77, 77},   {17, 0, 255, 255, 255},   {17, 0, 254, 0, 0},
      {17, 128, 128, 2, 2},     {17, 10, 250, 128, 128}, {17, 1, 254, 0, 0},      {17, 255, 77, 77, 77},
      {19, 0, 255, 0, 0},       {19, 255, 0, 255, 255}, {19, 127, 0, 0, 0},       {19, 127, 255, 255, 255},
      {19, 128, 128, 128, 128}, {19, 64, 128, 2, 2},    {19, 192, 128, 255, 255}, {19, 1, 254, 128, 128},
      {19, 254, 1, 127, 127},   {4, 10, 200, 200, 200}, {5, 128, 128, 192, 192},  {5, 100, 100, 161, 161},
      {5, 0, 77, 77, 77},       {5, 255, 77, 255, 255}, {6, 200, 100, 255, 255},  {6, 0, 77, 77, 77},
      {18, 255, 0, 0, 0},       {18, 255, 1, 255, 255}, {18, 254, 1, 255, 255},   {18, 0, 77, 77, 77},
      {18, 128, 100, 200, 200}, {18, 200, 100, 255, 255}, {21, 0, 255, 255, 255}, {21, 0, 254, 0, 0},
      {21, 255, 0, 0, 0},       {21, 255, 1, 255, 255}, {21, 127, 128, 255, 255}, {21, 128, 127, 0, 0},
      {21, 127, 127, 0, 0},     {21, 128, 128, 255, 255}, {21, 1, 254, 255, 255}, {21, 64, 128, 0, 0},
  };
  for (const Row& r : rows) {
    // Puts the mode and the pair into the message of any failure below, since the table lookups
    // alone would show just two bytes.
    SCOPED_TRACE(testing::Message() << "mode " << r.mode << " s " << r.s << " d " << r.d);
    EXPECT_EQ(PortableTable(r.mode)[r.s * 256 + r.d], r.one);
    if (HaveSSE4()) {
      EXPECT_EQ(BlockTable(r.mode)[r.s * 256 + r.d], r.block);
    }
  }
}

// Through the frame: opaque over opaque at 100 % gives the mode colour; a
// 9-pixel exclusion slice shows where the blocks end.
TEST(LayerBlendModes, Frame) {
  for (int sse = 0; sse < 2; ++sse) {
    if (sse && !HaveSSE4()) continue;
    CBlendTool tool(nullptr);
    tool.EnableSSE4(sse ? 1 : 0);
    const Px layer{200, 30, 0, 255}, base{50, 17, 1, 255};
    const std::pair<BLEND_MODE, Px> plain[] = {
        {BLEND_MODE_DIFFERENCE, {150, 13, 1, 255}},
        {BLEND_MODE_EXCLUSION, {172, 43, 1, 255}},
        {BLEND_MODE_SUBTRACT, {0, 0, 1, 255}},
        {BLEND_MODE_DIVIDE, {63, 144, 255, 255}},
    };
    for (const auto& [mode, want] : plain) {
      // Nine pixels are one full block and one left over, so a single row exercises both kinds of
      // code on the SSE4.1 path.
      Image l(9, 1, layer), b(9, 1, base);
      ASSERT_EQ(tool.Process(l.data, b.data, Param(mode)), S_OK);
      for (int x = 0; x < 9; ++x) EXPECT_EQ(b.get(x, 0), want) << mode << " " << x << " sse " << sse;
    }
    for (int mode : {1, 2, 3, 4, 5, 6, 17, 18, 19, 21}) {
      const std::vector<uint8_t>& f = PortableTable(mode);
      // The expected colour is looked up channel by channel, B at 200 * 256 + 50 and so on, so
      // this checks that the frame passes the channel results through unchanged. The block and
      // portable tables are equal for these modes, so the same colour holds on both paths.
      const Px want{f[200 * 256 + 50], f[30 * 256 + 17], f[0 * 256 + 1], 255};
      Image l(9, 1, layer), b(9, 1, base);
      ASSERT_EQ(tool.Process(l.data, b.data, Param(BLEND_MODE(mode))), S_OK);
      for (int x = 0; x < 9; ++x) EXPECT_EQ(b.get(x, 0), want) << mode << " " << x << " sse " << sse;
    }
    // With style the base is the output; the style pixel does not enter.
    const std::pair<BLEND_MODE, Px> styled[] = {
        {BLEND_MODE_DIFFERENCE, {150, 13, 1, 255}},
        {BLEND_MODE_DARKEN, {50, 17, 0, 255}},
        {BLEND_MODE_LIGHTEN, {200, 30, 1, 255}},
    };
    for (const auto& [mode, want] : styled)
      for (const Px style : {Px{0, 0, 0, 0}, Px{9, 99, 199, 255}}) {
        // The layer is blended onto o with t as the style. A transparent and an opaque style must
        // give the same bytes, and o is new each time because Process writes into it.
        Image l(9, 1, layer), t(9, 1, style), o(9, 1, base);
        ASSERT_EQ(tool.Process(l.data, t.data, o.data, Rect{0, 0, 9, 1}, Param(mode), true), S_OK);
        for (int x = 0; x < 9; ++x) EXPECT_EQ(o.get(x, 0), want) << mode << " " << x << " sse " << sse;
      }
    Image l(9, 1, {12, 12, 12, 255}), b(9, 1, {12, 12, 12, 255});
    ASSERT_EQ(tool.Process(l.data, b.data, Param(BLEND_MODE_EXCLUSION)), S_OK);
    for (int x = 0; x < 9; ++x) {
      const int v = sse && x < 8 ? 24 : 23;
      EXPECT_EQ(b.get(x, 0), (Px{v, v, v, 255})) << x << " sse " << sse;
    }
  }
}

TEST(LayerBlendModes, PathsAgreeOnRandomPixels) {
  if (!HaveSSE4()) GTEST_SKIP() << "no SSE4.1";
  std::mt19937 random(11);
  Image layer(97, 13, {0, 0, 0, 0}), base(97, 13, {0, 0, 0, 0});
  for (Image* image : {&layer, &base})
    for (uint8_t& b : image->bytes) b = uint8_t(random() % 4 == 0 ? (random() % 2) * 255 : random() % 256);
  // Mode 10 is missing from this list because its block results are allowed to differ.
  for (int m : {1, 2, 3, 4, 5, 6, 9, 17, 18, 19, 21, 23, 24}) {
    const BLEND_MODE mode = BLEND_MODE(m);
    // Both paths start from the same untouched base, which also stays available for the check that
    // something was written.
    Image portable(base), sse(base);
    CBlendTool a(nullptr), b(nullptr);
    b.EnableSSE4(1);
    ASSERT_EQ(a.Process(layer.data, portable.data, Param(mode)), S_OK);
    ASSERT_EQ(b.Process(layer.data, sse.data, Param(mode)), S_OK);
    EXPECT_EQ(portable.bytes, sse.bytes) << mode;
    EXPECT_NE(portable.bytes, base.bytes) << mode;
  }
}

// Four strips of 15, 15, 15 and 16 columns: on the SSE4.1 path columns 8-14
// of each 15-wide strip fall outside the blocks.
TEST(LayerBlendModes, ExclusionDependsOnTheSplit) {
  // Declared outside the loop, so the pool outlives the tools that are given its address.
  LayerWorkerPool pool;
  ASSERT_EQ(pool.Initialize(4), S_OK);
  for (int sse = 0; sse < 2; ++sse) {
    if (sse && !HaveSSE4()) continue;
    CBlendTool tool(&pool);
    tool.EnableSSE4(sse ? 1 : 0);
    Image layer(61, 80, {12, 12, 12, 255}), base(61, 80, {12, 12, 12, 255});
    ASSERT_EQ(tool.Process(layer.data, base.data, Param(BLEND_MODE_EXCLUSION)), S_OK);
    for (int y = 0; y < 80; y += 79)
      for (int x = 0; x < 61; ++x) {
        // Columns 45 to 60 form the last strip, two full blocks. In the others only the first
        // eight columns are in a block: column 22 is 7 within its strip and gives 24, column 23 is
        // 8 and gives 23.
        const int v = sse && (x >= 45 || x % 15 < 8) ? 24 : 23;
        ASSERT_EQ(base.get(x, y), (Px{v, v, v, 255})) << x << " " << y << " sse " << sse;
      }
  }
}

// Darker and lighter colour take the whole pixel by luminance, with other
// weights inside a block: a 9-pixel slice decides pixels 0-7 one way on the
// SSE4.1 path and pixel 8 the other.
TEST(LayerBlendModes, WholePixelModes) {
  struct Case {
    BLEND_MODE mode;
    Px layer, base;
  };
  // In both pairs the one-pixel weights choose the layer and the block weights choose the base.
  // Changing a colour here by a little can make the two agree and empty the test of its point.
  const Case cases[] = {
      {BLEND_MODE_DARKERCOLOR, {29, 29, 29, 255}, {255, 0, 0, 255}},
      {BLEND_MODE_LIGHTERCOLOR, {20, 0, 0, 255}, {0, 0, 10, 255}},
  };
  for (int sse = 0; sse < 2; ++sse) {
    if (sse && !HaveSSE4()) continue;
    CBlendTool tool(nullptr);
    tool.EnableSSE4(sse ? 1 : 0);
    for (const Case& c : cases) {
      Image l(9, 1, c.layer), b(9, 1, c.base);
      ASSERT_EQ(tool.Process(l.data, b.data, Param(c.mode)), S_OK);
      for (int x = 0; x < 9; ++x) EXPECT_EQ(b.get(x, 0), sse && x < 8 ? c.base : c.layer) << c.mode << " " << x;
    }
    // All three channels from one pixel; a tie keeps the layer.
    const Case whole[] = {
        {BLEND_MODE_DARKERCOLOR, {10, 10, 200, 255}, {0, 200, 0, 255}},   // the layer, though B, R are lower below
        {BLEND_MODE_LIGHTERCOLOR, {10, 10, 200, 255}, {0, 200, 0, 255}},  // the base, though the layer's R is higher
    };
    for (const Case& c : whole) {
      // The image named same starts out equal to the layer, so both candidates are one colour, and
      // the check is that its bytes come through unaltered.
      Image l(9, 1, c.layer), b(9, 1, c.base), same(9, 1, c.layer);
      ASSERT_EQ(tool.Process(l.data, b.data, Param(c.mode)), S_OK);
      ASSERT_EQ(tool.Process(l.data, same.data, Param(c.mode)), S_OK);
      for (int x = 0; x < 9; ++x) {
        EXPECT_EQ(b.get(x, 0), c.mode == BLEND_MODE_DARKERCOLOR ? c.layer : c.base) << c.mode << " " << x;
        EXPECT_EQ(same.get(x, 0), c.layer) << x;
      }
    }
  }
}
