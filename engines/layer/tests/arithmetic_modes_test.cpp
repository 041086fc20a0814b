/*
 * Checks blend modes 9, 10, 23 and 24 at two levels: the portable channel function over the 256 x
 * 256 pairs of layer byte s and base byte d, and CBlendTool::Process on small images. Results are
 * held against hashes, picked values and, where the processor allows it, the SSE4.1 block code.
 * Tables from both forms share the index s * 256 + d, so they can be compared byte for byte. Mode
 * 10 alone may come out one higher in a block, so two tests also pin which columns fall into
 * 8-pixel blocks.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "HostInfo.h"
#include "layer/base/ThreadPool.h"
#include "layer/blend/BlendModes.h"
#include "layer/blend/BlendTool.h"

namespace modeprobe {
// Fills 65536 bytes at out, s outer and d inner, with the block form's results. It is called here
// only after HaveSSE4() has returned true.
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
  // A default copy would leave data.pBuffer pointing into the other image's bytes, so Bind() aims
  // it at this object's own vector.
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
  // The multiplication wraps modulo 2^64. The hash depends on byte order, so a table filled with d
  // outer would not match.
  uint64_t h = 0xCBF29CE484222325ull;
  for (int i = 0; i < 65536; ++i) h = (h ^ table[i]) * 0x100000001B3ull;
  return h;
}

// Feeds the same pair to the three channels and requires equal results, so that one byte per pair
// can stand for the whole pixel.
template <int N>
std::vector<uint8_t> PortableTable() {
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

// Hashes of the reference tables (test_blend_reference.py checks the same
// numbers against the Python model): one pixel at a time, in a block.
struct TableHashes {
  int mode;
  std::vector<uint8_t> portable;
  uint64_t one, block;
};

}  // namespace

TEST(LayerArithmeticModes, AllPairsMatchTheReference) {
  // N must be a compile-time constant, so the tables are built in this list, and the number in
  // front has to be kept equal to the template argument. Only mode 10 carries two different
  // hashes.
  const TableHashes modes[] = {
      {9, PortableTable<9>(), 0x805BD5E03662C225ull, 0x805BD5E03662C225ull},
      {10, PortableTable<10>(), 0xF0F6D824478C0BA3ull, 0x445CC81CD36E36CDull},
      {23, PortableTable<23>(), 0x30D412AD9EFFE9A5ull, 0x30D412AD9EFFE9A5ull},
      {24, PortableTable<24>(), 0x13F7C986893A60B2ull, 0x13F7C986893A60B2ull},
  };
  for (const TableHashes& m : modes) {
    EXPECT_EQ(Hash(m.portable.data()), m.one) << m.mode;
    if (!HaveSSE4()) continue;
    std::vector<uint8_t> block(65536);
    ASSERT_TRUE(modeprobe::BlockTable(m.mode, block.data()));
    EXPECT_EQ(Hash(block.data()), m.block) << m.mode;
    int larger = 0;
    for (int i = 0; i < 65536; ++i) {
      // Both bytes are promoted to int, so a block result below the portable one gives a negative
      // number and fails the checks below.
      const int extra = block[i] - m.portable[i];
      if (m.mode != 10) {
        ASSERT_EQ(extra, 0) << m.mode << " s " << i / 256 << " d " << i % 256;
      }
      ASSERT_TRUE(extra == 0 || extra == 1) << i;
      larger += extra;
    }
    // Pins how many of the 65536 pairs round up in a block; s = d = 12 is one of them, 23 alone
    // and 24 in a block.
    if (m.mode == 10) {
      EXPECT_EQ(larger, 31770);
    }
  }
}

TEST(LayerArithmeticModes, Values) {
  struct Row {
    int mode, s, d, one, block;
  };
  // For mode 24 the rows fit d * 255 / s, cut and clamped: 64 over s = 128 is 127.5, so 127, and
  // 128 over s = 64 is 510, so 255. With s = 0 the result is 0 for d = 0 and 255 for d = 1.
  const Row rows[] = {
      {9, 200, 50, 150, 150},  {9, 50, 200, 150, 150},  {10, 128, 128, 128, 128}, {10, 12, 12, 23, 24},
      {10, 255, 100, 155, 155}, {10, 0, 77, 77, 77},    {23, 100, 30, 0, 0},      {23, 30, 100, 70, 70},
      {24, 0, 0, 0, 0},         {24, 0, 1, 255, 255},   {24, 128, 64, 127, 127},  {24, 64, 128, 255, 255},
      {24, 255, 77, 77, 77},
  };
  // Indexed by mode number, so 25 slots are needed to reach 24; the slots of untested modes stay
  // empty.
  std::vector<uint8_t> tables[25];
  for (int mode : {9, 10, 23, 24}) {
    tables[mode].resize(65536);
    if (HaveSSE4()) modeprobe::BlockTable(mode, tables[mode].data());
  }
  for (const Row& r : rows) {
    int f[3];
    const uint8_t s[3] = {uint8_t(r.s), 0, 0}, d[3] = {uint8_t(r.d), 0, 0};
    switch (r.mode) {
      case 9: CBlendMode<9>::F(s, d, f); break;
      case 10: CBlendMode<10>::F(s, d, f); break;
      case 23: CBlendMode<23>::F(s, d, f); break;
      default: CBlendMode<24>::F(s, d, f); break;
    }
    EXPECT_EQ(f[0], r.one) << r.mode << " " << r.s << " " << r.d;
    if (HaveSSE4()) {
      EXPECT_EQ(tables[r.mode][r.s * 256 + r.d], r.block) << r.mode << " " << r.s << " " << r.d;
    }
  }
}

// Through the frame: opaque over opaque at 100 % gives the mode colour; a
// 9-pixel exclusion slice shows where the blocks end.
TEST(LayerArithmeticModes, Frame) {
  for (int sse = 0; sse < 2; ++sse) {
    if (sse && !HaveSSE4()) continue;
    CBlendTool tool(nullptr);
    tool.EnableSSE4(sse ? 1 : 0);
    const Px layer{200, 30, 0, 255}, base{50, 17, 1, 255};
    // Exclusion gives 200 + 50 - 2 * 200 * 50 / 255 = 171.6, so 172. Divide gives 50 * 255 / 200 =
    // 63 and 17 * 255 / 30 = 144, and its zero layer byte over 1 gives 255. These hold in and
    // outside a block, so one value serves the nine pixels.
    const std::pair<BLEND_MODE, Px> plain[] = {
        {BLEND_MODE_DIFFERENCE, {150, 13, 1, 255}},
        {BLEND_MODE_EXCLUSION, {172, 43, 1, 255}},
        {BLEND_MODE_SUBTRACT, {0, 0, 1, 255}},
        {BLEND_MODE_DIVIDE, {63, 144, 255, 255}},
    };
    for (const auto& [mode, want] : plain) {
      Image l(9, 1, layer), b(9, 1, base);
      ASSERT_EQ(tool.Process(l.data, b.data, Param(mode)), S_OK);
      for (int x = 0; x < 9; ++x) EXPECT_EQ(b.get(x, 0), want) << mode << " " << x << " sse " << sse;
    }
    // With style the base is the output; the style pixel does not enter.
    for (const Px style : {Px{0, 0, 0, 0}, Px{9, 99, 199, 255}}) {
      Image l(9, 1, layer), t(9, 1, style), o(9, 1, base);
      ASSERT_EQ(tool.Process(l.data, t.data, o.data, Rect{0, 0, 9, 1}, Param(BLEND_MODE_DIFFERENCE), true), S_OK);
      for (int x = 0; x < 9; ++x) EXPECT_EQ(o.get(x, 0), (Px{150, 13, 1, 255})) << x << " sse " << sse;
    }
    Image l(9, 1, {12, 12, 12, 255}), b(9, 1, {12, 12, 12, 255});
    ASSERT_EQ(tool.Process(l.data, b.data, Param(BLEND_MODE_EXCLUSION)), S_OK);
    for (int x = 0; x < 9; ++x) {
      const int v = sse && x < 8 ? 24 : 23;
      EXPECT_EQ(b.get(x, 0), (Px{v, v, v, 255})) << x << " sse " << sse;
    }
  }
}

TEST(LayerArithmeticModes, PathsAgreeOnRandomPixels) {
  if (!HaveSSE4()) GTEST_SKIP() << "no SSE4.1";
  // The fixed seed makes a failure repeatable. A width of 97 is twelve blocks and one pixel left
  // over, so both kinds of code run in a row.
  std::mt19937 random(11);
  Image layer(97, 13, {0, 0, 0, 0}), base(97, 13, {0, 0, 0, 0});
  for (Image* image : {&layer, &base})
    for (uint8_t& b : image->bytes) b = uint8_t(random() % 4 == 0 ? (random() % 2) * 255 : random() % 256);
  // Exclusion is left out because its two forms differ by one on many pairs.
  for (BLEND_MODE mode : {BLEND_MODE_DIFFERENCE, BLEND_MODE_SUBTRACT, BLEND_MODE_DIVIDE}) {
    Image portable(base), sse(base);
    CBlendTool a(nullptr), b(nullptr);
    b.EnableSSE4(1);
    ASSERT_EQ(a.Process(layer.data, portable.data, Param(mode)), S_OK);
    ASSERT_EQ(b.Process(layer.data, sse.data, Param(mode)), S_OK);
    EXPECT_EQ(portable.bytes, sse.bytes) << mode;
    // Without this, two paths that both wrote nothing would pass as equal.
    EXPECT_NE(portable.bytes, base.bytes) << mode;
  }
}

// Four strips of 15, 15, 15 and 16 columns: on the SSE4.1 path columns 8-14
// of each 15-wide strip fall outside the blocks.
TEST(LayerArithmeticModes, ExclusionDependsOnTheSplit) {
  CThreadPool pool;
  ASSERT_EQ(pool.Initialize(4), S_OK);
  for (int sse = 0; sse < 2; ++sse) {
    if (sse && !HaveSSE4()) continue;
    CBlendTool tool(&pool);
    tool.EnableSSE4(sse ? 1 : 0);
    Image layer(61, 80, {12, 12, 12, 255}), base(61, 80, {12, 12, 12, 255});
    ASSERT_EQ(tool.Process(layer.data, base.data, Param(BLEND_MODE_EXCLUSION)), S_OK);
    // Steps from row 0 straight to row 79, the first and last rows of the strips.
    for (int y = 0; y < 80; y += 79)
      for (int x = 0; x < 61; ++x) {
        // The last strip starts at 45 and its 16 columns make two full blocks. Column 23 is 8
        // within its strip, so it gives 23; column 30 starts a new strip and gives 24 on the
        // SSE4.1 path.
        const int v = sse && (x >= 45 || x % 15 < 8) ? 24 : 23;
        ASSERT_EQ(base.get(x, y), (Px{v, v, v, 255})) << x << " " << y << " sse " << sse;
      }
  }
}
