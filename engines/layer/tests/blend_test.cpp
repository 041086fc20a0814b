/*
 * Tests the machinery around the blend modes: the frame that mixes layer, base or style, and
 * output by alpha and opacity, the table of slice functions, the split into strips, dissolve, and
 * blending onto a single colour. Pixel tests run on the portable path and, where allowed, on the
 * SSE4.1 path, with the probed pixels placed both inside an 8-pixel block and after it. Dispatch
 * reads back the slice records and the pool's task count once Process has returned. The dissolve
 * tests share one tool across several calls on purpose of its state: the noise generator carries
 * on between calls unless a reseed is asked for.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "FailingNew.h"
#include "BlendImage.h"
#include "platform/HostInfo.h"
#include "layer/blend/BlendModes.h"
#include "layer/blend/BlendTool.h"

using namespace Dorvik;

namespace {

using blendtest::Image;

using blendtest::HaveSSE4;

BlendParam Param(BLEND_MODE mode, int percent) {
  BlendParam p;
  p.enBlendMode = mode;
  p.nOpacity = percent;
  return p;
}

using Px = std::array<int, 4>;

// One pixel through the frame inside an 8-pixel block (column 3) and among
// the row's last pixels (column 12 of 15), on both paths; every other pixel
// is transparent and must stay as it was.
struct FrameRow {
  // Goes into the failure trace only. The second pixel is the base without style and the style
  // pixel with it; the output pixel is used only when withStyle is set.
  const char* what;
  BLEND_MODE mode;
  int percent;
  bool withStyle;
  Px layer, second, output;
  // The tail value also holds for column 3 on the portable path; the block value applies to column
  // 3 on the SSE4.1 path alone.
  Px tail, block;  // expected output at each position
};

TEST(LayerBlendFrame, PixelsOnBothPaths) {
  const Px s1{10, 20, 30, 128};
  // Half layer over opaque base: (10 * 128 + 200 * 127) / 255 = 104.6, cut to 104. At 50 % the
  // opacity is 128, and 128 * 1 is below 256, so a layer alpha of 1 leaves the base as it was.
  // Clear at 50 % takes alpha 200 to 100.
  const FrameRow rows[] = {
      {"full opacity, opaque layer", BLEND_MODE_NORMAL, 100, false, {10, 20, 30, 255}, {200, 100, 50, 77}, {}, {10, 20, 30, 255}, {10, 20, 30, 255}},
      {"op x sA below 256", BLEND_MODE_NORMAL, 50, false, {10, 20, 30, 1}, {200, 100, 50, 77}, {}, {200, 100, 50, 77}, {200, 100, 50, 77}},
      {"transparent base", BLEND_MODE_NORMAL, 100, false, s1, {1, 2, 3, 0}, {}, {10, 20, 30, 128}, {10, 20, 30, 128}},
      {"half layer over opaque base", BLEND_MODE_NORMAL, 100, false, s1, {200, 100, 50, 255}, {}, {104, 59, 39, 255}, {104, 59, 39, 255}},
      {"dissolve blends as normal", BLEND_MODE_DISSOLVE, 100, false, s1, {200, 100, 50, 255}, {}, {104, 59, 39, 255}, {104, 59, 39, 255}},
      {"style alone over opaque output", BLEND_MODE_NORMAL, 100, true, {9, 9, 9, 0}, {5, 6, 7, 255}, {90, 80, 70, 255}, {5, 6, 7, 255}, {5, 6, 7, 255}},
      {"style path, H = I = 0", BLEND_MODE_NORMAL, 100, true, {100, 100, 100, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {100, 100, 100, 1}, {0, 0, 0, 1}},
      {"clear, full", BLEND_MODE_CLEAR, 100, false, {1, 2, 3, 255}, {10, 20, 30, 200}, {}, {10, 20, 30, 0}, {10, 20, 30, 0}},
      {"clear, half", BLEND_MODE_CLEAR, 50, false, {1, 2, 3, 255}, {10, 20, 30, 200}, {}, {10, 20, 30, 100}, {10, 20, 30, 100}},
      {"clear with style", BLEND_MODE_CLEAR, 50, true, {1, 2, 3, 255}, {7, 7, 7, 7}, {10, 20, 30, 200}, {10, 20, 30, 100}, {10, 20, 30, 100}},
  };
  for (int sse = 0; sse < 2; ++sse) {
    if (sse && !HaveSSE4()) continue;
    CBlendTool tool(nullptr);
    tool.EnableSSE4(sse ? 1 : 0);
    for (const FrameRow& row : rows) {
      SCOPED_TRACE(testing::Message() << row.what << (sse ? " (SSE4.1)" : " (portable)"));
      Image layer(15, 1), second(15, 1, 33), output(15, 1, 44);
      for (int x : {3, 12}) {
        layer.set(x, 0, row.layer);
        second.set(x, 0, row.second);
        if (row.withStyle) output.set(x, 0, row.output);
      }
      // The other columns keep colour 33 but get alpha 0, so a stray write to a neighbour still
      // shows up in the byte comparison.
      for (int x = 0; x < 15; ++x) second.at(x, 0)[3] = x == 3 || x == 12 ? row.second[3] : 0;
      const Image secondBefore(second), outputBefore(output);
      const BlendParam param = Param(row.mode, row.percent);
      if (row.withStyle) {
        ASSERT_EQ(tool.Process(layer.data, second.data, output.data, Rect{0, 0, 15, 1}, param, true), S_OK);
        EXPECT_EQ(output.get(12, 0), row.tail);
        EXPECT_EQ(output.get(3, 0), sse ? row.block : row.tail);
      } else {
        ASSERT_EQ(tool.Process(layer.data, second.data, output.data, Rect{0, 0, 15, 1}, param, false), S_OK);
        // The same inputs go through the two-buffer call, where the base is also the output, to
        // show that both forms agree on the pixel.
        Image inPlace(second);
        ASSERT_EQ(tool.Process(layer.data, inPlace.data, param), S_OK);
        // Clear writes only alpha: the three-buffer output keeps its colours.
        Px tail = row.tail, block = sse ? row.block : row.tail;
        Px tailOut = tail, blockOut = block;
        // The output starts as 44 in its four channels. After clear its colours are still 44 and
        // only the alpha is new, whereas in place the base's own colours remain.
        if (row.mode == BLEND_MODE_CLEAR && row.tail != row.second) {
          tailOut = {44, 44, 44, row.tail[3]};
          blockOut = {44, 44, 44, block[3]};
        } else if (row.tail == row.second) {
          // When the layer adds nothing, the frame skips the pixel: the output keeps its 44s and
          // does not receive a copy of the base.
          tailOut = blockOut = {44, 44, 44, 44};
        }
        EXPECT_EQ(inPlace.get(12, 0), tail);
        EXPECT_EQ(inPlace.get(3, 0), block);
        EXPECT_EQ(output.get(12, 0), tailOut);
        EXPECT_EQ(output.get(3, 0), blockOut);
        for (int x = 0; x < 15; ++x) {
          if (x == 3 || x == 12) continue;
          EXPECT_EQ(inPlace.get(x, 0), secondBefore.get(x, 0)) << x;
        }
      }
      for (int x = 0; x < 15; ++x) {
        if (x == 3 || x == 12) continue;
        EXPECT_EQ(output.get(x, 0), outputBefore.get(x, 0)) << x;
      }
    }
  }
}

// Random pixels: the SSE4.1 blocks give the portable bytes, except where the
// with-style block mixes with H = I = 0 (output alpha 0, layer alpha 0 or 1).
TEST(LayerBlendFrame, PathsAgreeOnRandomPixels) {
  if (!HaveSSE4()) GTEST_SKIP() << "no SSE4.1";
  std::mt19937 random(7);
  for (BLEND_MODE mode : {BLEND_MODE_NORMAL, BLEND_MODE_CLEAR, BLEND_MODE_DISSOLVE}) {
    for (bool withStyle : {false, true}) {
      for (int percent : {1, 37, 99, 100}) {
        // A width of 61 is seven blocks and five single pixels, so each row mixes block code with
        // the code after it.
        Image layer(61, 5), second(61, 5), output(61, 5);
        for (Image* image : {&layer, &second, &output})
          for (uint8_t& b : image->bytes) b = uint8_t(random() % 4 == 0 ? (random() % 2) * 255 : random() % 256);
        // Raises a layer alpha of 0 or 1 to 2 where the output alpha is 0. The frame row "style
        // path, H = I = 0" shows what would happen otherwise: {100, 100, 100, 1} on one path and
        // {0, 0, 0, 1} in a block.
        for (int i = 0; i < 61 * 5; ++i)
          if (withStyle && output.bytes[4 * i + 3] == 0 && layer.bytes[4 * i + 3] < 2) layer.bytes[4 * i + 3] = 2;
        Image portable(output), sse(output);
        CBlendTool a(nullptr), b(nullptr);
        b.EnableSSE4(1);
        const Rect limit{0, 0, 61, 5};
        a.Process(layer.data, second.data, portable.data, limit, Param(mode, percent), withStyle);
        b.Process(layer.data, second.data, sse.data, limit, Param(mode, percent), withStyle);
        EXPECT_EQ(portable.bytes, sse.bytes) << mode << " " << withStyle << " " << percent;
      }
    }
  }
}

TEST(LayerBlendTool, ModeTable) {
  CBlendTool tool(nullptr);
  // Dissolve uses normal's slice functions.
  EXPECT_EQ(tool.SliceFunctionForTest(false, BLEND_MODE_DISSOLVE), tool.SliceFunctionForTest(false, BLEND_MODE_NORMAL));
  EXPECT_EQ(tool.SliceFunctionForTest(true, BLEND_MODE_DISSOLVE), tool.SliceFunctionForTest(true, BLEND_MODE_NORMAL));
  // Both tables must be filled for each mode, whether or not the processor can run the SSE4.1
  // entries; this only looks at the pointers and calls none.
  for (int n = 0; n < BLEND_MODE_TOTAL; ++n) {
    EXPECT_NE(tool.SliceFunctionForTest(false, n), nullptr);
    EXPECT_NE(tool.SliceFunctionForTest(true, n), nullptr);
  }
  // The modes that still blend as normal: each blend-mode change takes its
  // modes off this list.
  const bool own[] = {CBlendMode<0>::kOwnFunction,  CBlendMode<1>::kOwnFunction,  CBlendMode<2>::kOwnFunction,
                      CBlendMode<3>::kOwnFunction,  CBlendMode<4>::kOwnFunction,  CBlendMode<5>::kOwnFunction,
                      CBlendMode<6>::kOwnFunction,  CBlendMode<7>::kOwnFunction,  CBlendMode<8>::kOwnFunction,
                      CBlendMode<9>::kOwnFunction,  CBlendMode<10>::kOwnFunction, CBlendMode<11>::kOwnFunction,
                      CBlendMode<12>::kOwnFunction, CBlendMode<13>::kOwnFunction, CBlendMode<14>::kOwnFunction,
                      CBlendMode<15>::kOwnFunction, CBlendMode<16>::kOwnFunction, CBlendMode<17>::kOwnFunction,
                      CBlendMode<18>::kOwnFunction, CBlendMode<19>::kOwnFunction, CBlendMode<20>::kOwnFunction,
                      CBlendMode<21>::kOwnFunction, CBlendMode<22>::kOwnFunction, CBlendMode<23>::kOwnFunction,
                      CBlendMode<24>::kOwnFunction, CBlendMode<25>::kOwnFunction, CBlendMode<26>::kOwnFunction,
                      CBlendMode<27>::kOwnFunction};
  std::vector<int> asNormal;
  // The array above has 28 entries, for modes 0 to 27. If BLEND_MODE_TOTAL grows, the array must
  // grow with it, or this loop reads past its end.
  for (int n = 0; n < BLEND_MODE_TOTAL; ++n)
    if (!own[n]) asNormal.push_back(n);
  // Comparing with an empty list, not counting, makes a failure print the numbers of the modes
  // concerned.
  EXPECT_EQ(asNormal, std::vector<int>{});

  // The switch: exactly 1, and only where the processor allows SSE4.1.
  for (signed char c : {0, 2, -1, 1}) {
    tool.EnableSSE4(c);
    EXPECT_EQ(tool.SSE4EnabledForTest(), c == 1 && HaveSSE4()) << int(c);
  }
}

TEST(LayerBlendTool, ModeOutsideTheTableWritesNothing) {
  CBlendTool tool(nullptr);
  Image layer(4, 4, 255), base(4, 4, 9);
  // One below the table, the first number past its last mode 27, and one far beyond. Both forms of
  // Process must refuse them before touching the 64 bytes of the base.
  for (int mode : {-1, 28, 1000}) {
    BlendParam param = Param(BLEND_MODE_NORMAL, 100);
    param.enBlendMode = static_cast<BLEND_MODE>(mode);
    EXPECT_EQ(tool.Process(layer.data, base.data, param), E_INVALIDARG);
    EXPECT_EQ(tool.Process(layer.data, base.data, base.data, Rect{0, 0, 4, 4}, param, true), E_INVALIDARG);
  }
  EXPECT_EQ(base.bytes, std::vector<uint8_t>(64, 9));
}

// Strip layout, opacity and sizes as the slice records carry them.
TEST(LayerBlendTool, Dispatch) {
  LayerWorkerPool pool;
  ASSERT_EQ(pool.Initialize(4), S_OK);
  CBlendTool tool(&pool);
  const BlendParam param = Param(BLEND_MODE_NORMAL, 100);

  // At 60 x 80 the work stays on the calling thread and the pool gets no task; one column more,
  // below, makes four. An opaque layer at 100 % replaces the base, hence the byte equality.
  Image small(60, 80, 255), smallBase(60, 80, 10);
  tool.Process(small.data, smallBase.data, param);
  EXPECT_EQ(pool.AssignedTaskCountForTest(), 0);
  EXPECT_EQ(smallBase.bytes, small.bytes);

  Image layer(61, 80, 255), base(61, 80, 10);
  tool.Process(layer.data, base.data, param);
  EXPECT_EQ(pool.AssignedTaskCountForTest(), 4);
  // End columns are exclusive. 61 / 4 = 15, and the last strip takes the remainder, so it runs
  // from 45 to 61 and is 16 wide.
  const int64_t ends[] = {15, 30, 45, 61};
  for (int k = 0; k < 4; ++k) {
    const BlendSliceTask& r = tool.SliceRecordForTest(k);
    EXPECT_EQ(r.nFirstColumn, k * 15);
    EXPECT_EQ(r.nEndColumn, ends[k]);
    EXPECT_EQ(r.nFirstRow, 0);
    EXPECT_EQ(r.nEndRow, 80);
    EXPECT_EQ(r.nOpacity, 256);
    // For an in-place blend the second and output pointers are the same. They are compared as
    // addresses: the record refers to the caller's BufferData and not to a copy.
    EXPECT_EQ(r.pSecond, &base.data);
    EXPECT_EQ(r.pOutput, &base.data);
  }
  EXPECT_EQ(base.bytes, layer.bytes);

  // Opacity is percent * 256 / 100, cut: 99 gives 253.4, so 253, and 1 gives 2. An undivided
  // region uses record 0.
  for (auto [percent, op] : {std::pair{1, 2}, {99, 253}, {50, 128}, {0, 0}}) {
    tool.Process(small.data, smallBase.data, Param(BLEND_MODE_NORMAL, percent));
    EXPECT_EQ(tool.SliceRecordForTest(0).nOpacity, op) << percent;
  }

  // Three buffers: the limit's size from each region's origin.
  Image big(200, 200, 255), second(200, 200), out(200, 200, 1);
  // The three regions start at different points, and the limit's own position of 100, 100 must not
  // matter. Only its size of 50 x 30 counts, so the writing starts at the output's corner and
  // covers 1500 pixels.
  big.data.rectROI = {10, 20, 200, 200};
  second.data.rectROI = {5, 5, 200, 200};
  tool.Process(big.data, second.data, out.data, Rect{100, 100, 150, 130}, param, false);
  int written = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) {
      const bool inside = x < 50 && y < 30;
      EXPECT_EQ(out.get(x, y), (inside ? Px{255, 255, 255, 255} : Px{1, 1, 1, 1}));
      written += inside;
    }
  EXPECT_EQ(written, 1500);

  // In place: the destination's nWidth limits the width.
  Image wide(100, 10, 255), dest(100, 10, 0);
  // Only nWidth is narrowed and the stride stays, so rows still begin where they did and columns
  // 30 to 99 must keep alpha 0.
  dest.data.nWidth = 30;
  tool.Process(wide.data, dest.data, param);
  for (int x = 0; x < 100; ++x) EXPECT_EQ(dest.get(x, 5)[3], x < 30 ? 255 : 0) << x;
}

// A stopped pool still blends a large region, on the calling thread.
TEST(LayerBlendTool, StoppedPoolBlendsHere) {
  LayerWorkerPool pool;
  CBlendTool tool(&pool);
  Image layer(100, 100, 255), base(100, 100, 10);
  // The region is larger than the 61 x 80 one that Dispatch sees divided, but Initialize was not
  // called on this pool. The blend must be finished when Process returns.
  EXPECT_EQ(tool.Process(layer.data, base.data, Param(BLEND_MODE_NORMAL, 100)), S_OK);
  EXPECT_EQ(base.bytes, layer.bytes);
}

// Reads row 0 only, which is enough for the one-row images it is given.
std::vector<int> Alphas(Image& image) {
  std::vector<int> a;
  for (int x = 0; x < image.w; ++x) a.push_back(image.at(x, 0)[3]);
  return a;
}

// The key seeds the noise; the width and height are those of the noise map, which may be smaller
// or larger than the image.
DissolveParam Dissolve(int key, int w, int h) {
  DissolveParam p;
  p.dissolve_key = key;
  p.dissolve_ori_w = w;
  p.dissolve_ori_h = h;
  return p;
}

TEST(LayerBlendDissolve, Pattern) {
  CBlendTool tool(nullptr);
  // Map bytes 167, 241, 217, 42, 130, 200, 216, 254 for key 1.
  Image half(8, 1, 128);
  // A pixel is kept, with alpha 255, where its map byte lies under its alpha of 128, and dropped
  // to 0 otherwise. Only 42 does, in column 3; 130 in column 4 just misses.
  ASSERT_EQ(tool.ApplyDissolve(half.data, 100, Dissolve(1, 8, 1), true), S_OK);
  EXPECT_EQ(Alphas(half), (std::vector<int>{0, 0, 0, 255, 0, 0, 0, 0}));
  for (int x = 0; x < 8; ++x) EXPECT_EQ(half.at(x, 0)[0], 128);  // colours untouched

  // Alpha 255 at 100 % keeps even the pixel whose map byte is 254, and 0 % drops even opaque
  // pixels.
  Image opaque(8, 1, 255);
  tool.ApplyDissolve(opaque.data, 100, Dissolve(1, 8, 1), true);
  EXPECT_EQ(Alphas(opaque), std::vector<int>(8, 255));
  Image dropped(8, 1, 255);
  tool.ApplyDissolve(dropped.data, 0, Dissolve(1, 8, 1), true);
  EXPECT_EQ(Alphas(dropped), std::vector<int>(8, 0));

  // Same key with reseed: same pattern; without: the noise goes on.
  auto run = [&](bool reseed) {
    // Each run starts from a fresh image but uses the one captured tool, so any difference between
    // runs comes from the generator's position.
    Image image(64, 1, 128);
    tool.ApplyDissolve(image.data, 100, Dissolve(12345, 64, 1), reseed);
    return Alphas(image);
  };
  const std::vector<int> first = run(true);
  EXPECT_EQ(run(true), first);
  EXPECT_NE(run(false), first);

  // A key of 0 (and one that is 0 modulo 2^31 - 1) seeds as 1.
  Image zero(8, 1, 128), modulus(8, 1, 128);
  tool.ApplyDissolve(zero.data, 100, Dissolve(0, 8, 1), true);
  tool.ApplyDissolve(modulus.data, 100, Dissolve(2147483647, 8, 1), true);
  EXPECT_EQ(Alphas(zero), (std::vector<int>{0, 0, 0, 255, 0, 0, 0, 0}));
  EXPECT_EQ(Alphas(modulus), Alphas(zero));
}

TEST(LayerBlendDissolve, OutsideTheMapAndFailures) {
  CBlendTool tool(nullptr);
  Image image(8, 1, 128);
  // The map is half as wide as the image. Columns 0 to 3 follow the first four map bytes, and
  // columns 4 to 7 keep their alpha of 128.
  ASSERT_EQ(tool.ApplyDissolve(image.data, 100, Dissolve(1, 4, 1), true), S_OK);
  EXPECT_EQ(Alphas(image), (std::vector<int>{0, 0, 0, 255, 128, 128, 128, 128}));

  // A zero or negative map size is not an error: the call succeeds and changes no pixel.
  for (auto [w, h] : {std::pair{-5, 1}, {8, 0}, {0, -3}}) {
    Image untouched(8, 1, 128);
    EXPECT_EQ(tool.ApplyDissolve(untouched.data, 100, Dissolve(1, w, h), true), S_OK);
    EXPECT_EQ(Alphas(untouched), std::vector<int>(8, 128));
  }

  // The map is read where the buffer covers it, never made: one at the
  // 32-bit limit gives a small map's first row, and the noise goes on past
  // the whole map (row 125 of an 8-wide map holds entries 1000 to 1007).
  Image huge(8, 1, 128), small(8, 1, 128);
  ASSERT_EQ(tool.ApplyDissolve(huge.data, 100, Dissolve(1, INT32_MAX, INT32_MAX), true), S_OK);
  ASSERT_EQ(tool.ApplyDissolve(small.data, 100, Dissolve(1, 8, 1), true), S_OK);
  EXPECT_EQ(Alphas(huge), Alphas(small));
  Image before(8, 1, 128), after(8, 1, 128), tall(8, 126, 128);
  // The 1000 x 1 map uses up 1000 entries although only eight are visible. The next call does not
  // reseed, so it starts at entry 1000, which is also where row 125 of the tall map begins, 125 *
  // 8.
  ASSERT_EQ(tool.ApplyDissolve(before.data, 100, Dissolve(1, 1000, 1), true), S_OK);
  ASSERT_EQ(tool.ApplyDissolve(after.data, 100, Dissolve(1, 8, 1), false), S_OK);
  ASSERT_EQ(tool.ApplyDissolve(tall.data, 100, Dissolve(1, 8, 126), true), S_OK);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(after.at(x, 0)[3], tall.at(x, 125)[3]) << x;
  Image failing(8, 1, 128);
  // The generator's allocation failing.
  failnew::FailAfter(0);
  // A failed reseed must leave the image alone. Allocation is switched back on right after the
  // call, before the checks below build their vectors.
  EXPECT_EQ(tool.ApplyDissolve(failing.data, 100, Dissolve(1, 8, 1), true), E_OUTOFMEMORY);
  failnew::FailNone();
  EXPECT_EQ(Alphas(failing), std::vector<int>(8, 128));
  // No reseed is asked for, yet the result is the first pattern of key 1: after the failure there
  // is no sequence to go on with, so the noise starts from the key.
  EXPECT_EQ(tool.ApplyDissolve(failing.data, 100, Dissolve(1, 8, 1), false), S_OK);
  EXPECT_EQ(Alphas(failing), (std::vector<int>{0, 0, 0, 255, 0, 0, 0, 0}));
}

TEST(LayerBlendSingleColor, BothPathsAndDepths) {
  Color colour;
  colour.B = 10;
  colour.G = 20;
  colour.R = 255;
  for (int sse = 0; sse < 2; ++sse) {
    if (sse && !HaveSSE4()) continue;
    CBlendTool tool(nullptr);
    tool.EnableSSE4(sse ? 1 : 0);
    // Six pixels: four in a step of the SSE4.1 path, two after it.
    const Px pixels[6] = {{0, 0, 0, 0}, {255, 255, 255, 255}, {100, 50, 0, 128}, {7, 7, 7, 0},
                          {255, 255, 255, 255}, {0, 0, 0, 0}};
    // On the SSE4.1 path the divisor 256 applies to the two pixels after the step as well, so the
    // result does not depend on the column.
    const int div = sse ? 256 : 255;
    Image input(6, 1);
    std::vector<uint16_t> wide(24);
    for (int x = 0; x < 6; ++x) {
      input.set(x, 0, pixels[x]);
      // Puts the 8-bit value in the high byte with 0x7F below it. 100 becomes 25727, which is
      // 100.5 less a little in units of 256, so it comes back as 100 whether the low byte is cut
      // or rounded.
      for (int k = 0; k < 4; ++k) wide[4 * x + k] = uint16_t(pixels[x][k] * 256 + 0x7F);
    }
    BufferData in16 = input.data;
    in16.pBuffer = reinterpret_cast<uint8_t*>(wide.data());
    in16.nColorDepth = COLOR_16BIT;
    in16.nStride = 6 * 8 + 1;  // rounded down to even
    for (BufferData* in : {&input.data, &in16}) {
      // Six pixels of three bytes; the output has no alpha. The 0xEE filling makes a byte that was
      // not written stand out.
      std::vector<uint8_t> outBytes(18, 0xEE);
      BufferData out;
      out.pBuffer = outBytes.data();
      out.nStride = 18;
      ASSERT_EQ(tool.BlendWithSingleColor(*in, out, colour), S_OK);
      for (int x = 0; x < 6; ++x) {
        const int a = pixels[x][3];
        const int c[3] = {colour.B, colour.G, colour.R};
        // Pixel 2, blue: 100 * 128 + 10 * 127 = 14070, which gives 55 when divided by 255 and 54
        // by 256.
        for (int k = 0; k < 3; ++k)
          EXPECT_EQ(outBytes[3 * x + k], (pixels[x][k] * a + c[k] * (255 - a)) / div)
              << "sse " << sse << " depth " << in->nColorDepth << " pixel " << x << " channel " << k;
      }
    }
    // 255 over 255 gives 255 portable, 254 with the shift; colour 10 over a
    // transparent pixel 10 and 9.
    std::vector<uint8_t> outBytes(18);
    BufferData out;
    out.pBuffer = outBytes.data();
    out.nStride = 18;
    tool.BlendWithSingleColor(input.data, out, colour);
    // Byte 3 is the blue of pixel 1: 255 * 255 / 256 = 254.004, cut to 254. Byte 0 belongs to
    // transparent pixel 0: 10 * 255 / 256 = 9.96, cut to 9.
    EXPECT_EQ(outBytes[3], sse ? 254 : 255);
    EXPECT_EQ(outBytes[0], sse ? 9 : 10);
  }
}

// Strips divide the width only: 61 / 4 = 15, so strip 3 starts at 10 + 45 = 55 and ends at the
// rectangle's right edge of 71, not at 70. Top and bottom are passed through.
TEST(LayerBlendTool, BlockRect) {
  const Rect r{10, 5, 71, 9};
  const Rect first = CBlendTool::GetBlockRect(r, 0, 4);
  const Rect last = CBlendTool::GetBlockRect(r, 3, 4);
  EXPECT_EQ(first.left, 10);
  EXPECT_EQ(first.right, 25);
  EXPECT_EQ(last.left, 55);
  EXPECT_EQ(last.right, 71);
  EXPECT_EQ(last.top, 5);
  EXPECT_EQ(last.bottom, 9);
}

}  // namespace
