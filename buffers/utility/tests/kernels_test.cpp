/*
 * Checks the pixel kernels against known bytes and against slow loops written out here that state
 * the expected mapping pixel by pixel. Many cases build seeded Image objects, run a kernel on
 * their views and compare memory, so a failure repeats with the same bytes. The larger sizes set
 * kernels that may divide their work against a plain serial walk. Tests share no state; each
 * builds its own buffers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "buffers/PixelCompose.h"
#include "buffers/UtilityPixelConvert.h"
#include "buffers/UtilityPixelGeometry.h"
#include "buffers/PixelProbe.h"

namespace vxbu {
namespace {

// Pixel memory together with a view into it. The view holds a pointer into `bytes`, so a copied
// Image still looks at the memory of the one it was copied from; a test that draws on a copy first
// sets view.data to the copy's own bytes.
struct Image {
  std::vector<uint8_t> bytes;
  PixelView view;
  Image(int64_t w, int64_t h, int bpp, uint32_t seed = 0) : bytes(size_t(w * h * bpp)) {
    std::mt19937 rng(seed);
    if (seed)
      for (auto& b : bytes) b = uint8_t(rng());
    view = PixelView::Packed(bytes.data(), w, h, bpp);
  }
  uint8_t* At(int64_t x, int64_t y) { return view.Row(y) + x * view.bpp; }
};

std::vector<uint8_t> Convert1(std::vector<uint8_t> pixel, int from, int to) {
  // None of the known results below contains 0xEE, so a byte the conversion leaves unwritten shows
  // up in the comparison.
  std::vector<uint8_t> out(size_t(to), 0xEE);
  EXPECT_TRUE(ConvertPixels(PixelView::Packed(pixel.data(), 1, 1, from),
                            PixelView::Packed(out.data(), 1, 1, to)));
  return out;
}

TEST(ConvertPixels, KnownPixelsAcrossLayouts) {
  struct Case {
    int from, to;
    std::vector<uint8_t> in, out;
  };
  // 16-bit samples are stored low byte first. Widening shifts by 8, so 10 becomes 0x0A00 and an
  // alpha of 255 becomes 0xFF00, but an alpha the source lacks is filled as 0xFFFF. Narrowing
  // keeps the high byte: 0x12FF gives 0x12. A single channel of 255 becomes 255 * 16 = 4080 =
  // 0x0FF0 in two bytes. Going from colour to one channel takes the first.
  const Case cases[] = {
      {4, 8, {10, 20, 30, 255}, {0, 10, 0, 20, 0, 30, 0, 255}},
      {8, 4, {0xFF, 0x12, 0x80, 0x00, 0xFF, 0xFF, 0x01, 0x00}, {0x12, 0x00, 0xFF, 0x00}},
      {1, 2, {255}, {0xF0, 0x0F}},  // 4080
      {2, 1, {0xF0, 0x0F}, {255}},
      {1, 4, {255}, {0, 0, 0, 255}},
      {1, 3, {77}, {77, 77, 77}},
      {3, 4, {1, 2, 3}, {1, 2, 3, 255}},
      {3, 8, {1, 2, 3}, {0, 1, 0, 2, 0, 3, 0xFF, 0xFF}},
      {4, 3, {1, 2, 3, 4}, {1, 2, 3}},
      {8, 6, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6}},
      {4, 1, {7, 8, 9, 10}, {7}},
      {6, 2, {0x00, 0x12, 0, 0, 0, 0}, {0x20, 0x01}},  // 0x1200 >> 4
      {4, 4, {1, 2, 3, 4}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Convert1(c.in, c.from, c.to), c.out) << c.from << " -> " << c.to;
}

TEST(ConvertPixels, RefusesUnknownSizesAndMismatchedDimensions) {
  Image a(2, 2, 4), b(2, 2, 5), c(3, 2, 4);
  EXPECT_FALSE(ConvertPixels(a.view, b.view));
  EXPECT_FALSE(ConvertPixels(b.view, a.view));
  EXPECT_FALSE(ConvertPixels(a.view, c.view));
}

TEST(ConvertPixels, LargeImagesMatchPixelByPixel) {
  // Large enough to be split across threads; strided source rows.
  for (auto [from, to] : {std::pair{3, 4}, {4, 8}, {8, 4}, {4, 3}, {1, 8}}) {
    const int64_t w = 1037, h = 611;
    // The source is three columns wider than the view used, so a kernel that took its rows as
    // contiguous would drift by three pixels a row.
    Image src(w + 3, h, from, 7), dst(w, h, to);
    PixelView sv = src.view;
    sv.width = w;
    ASSERT_TRUE(ConvertPixels(sv, dst.view));
    for (int64_t y = 0; y < h; y += 97)
      for (int64_t x = 0; x < w; x += 31) {
        std::vector<uint8_t> px(src.At(x, y), src.At(x, y) + from);
        ASSERT_EQ(Convert1(px, from, to), std::vector<uint8_t>(dst.At(x, y), dst.At(x, y) + to));
      }
  }
}

TEST(SwapRedBlue, ExchangesWholeChannels) {
  // In the 8-byte pixel a channel is a byte pair, so 1,2 trades places with 5,6 while the order
  // within each pair stays. The fourth channel does not move.
  std::vector<uint8_t> p4 = {1, 2, 3, 4}, p3 = {1, 2, 3}, p8 = {1, 2, 3, 4, 5, 6, 7, 8}, p1 = {9};
  EXPECT_TRUE(SwapRedBlue(PixelView::Packed(p4.data(), 1, 1, 4)));
  EXPECT_TRUE(SwapRedBlue(PixelView::Packed(p3.data(), 1, 1, 3)));
  EXPECT_TRUE(SwapRedBlue(PixelView::Packed(p8.data(), 1, 1, 8)));
  EXPECT_FALSE(SwapRedBlue(PixelView::Packed(p1.data(), 1, 1, 1)));
  EXPECT_EQ(p4, (std::vector<uint8_t>{3, 2, 1, 4}));
  EXPECT_EQ(p3, (std::vector<uint8_t>{3, 2, 1}));
  EXPECT_EQ(p8, (std::vector<uint8_t>{5, 6, 3, 4, 1, 2, 7, 8}));
}

TEST(Planes, SplitThenJoinRestoresThePicture) {
  for (int bpp : {3, 4, 6, 8}) {
    Image src(5, 3, bpp, 3), back(5, 3, bpp);
    const int sample = bpp >= 6 ? 2 : 1, n = bpp / sample;
    std::vector<std::vector<uint8_t>> planes(size_t(n), std::vector<uint8_t>(15 * size_t(sample)));
    std::vector<uint8_t*> ptrs;
    for (auto& p : planes) ptrs.push_back(p.data());
    ASSERT_TRUE(SplitPlanes(src.view, ptrs.data()));
    // Pixel (2, 1) is number 1 * 5 + 2 = 7 in its plane. This pins the plane layout itself, which
    // the round trip below would not notice if both directions shared a mistake.
    EXPECT_EQ(std::memcmp(planes[1].data() + 7 * sample, src.At(2, 1) + sample, size_t(sample)), 0);
    ASSERT_TRUE(JoinPlanes(ptrs.data(), back.view));
    EXPECT_EQ(back.bytes, src.bytes);
  }
}

TEST(QuarterTurn, MatchesTheDefinitionAtEverySizeAndRefusesWrongTargets) {
  for (auto [w, h] : {std::pair<int64_t, int64_t>{4, 2}, {1, 1}, {130, 67}, {700, 900}}) {
    for (int bpp : {1, 3, 4, 8}) {
      Image src(w, h, bpp, 11);
      for (int q = 1; q <= 3; ++q) {
        const bool swapped = q != 2;
        const int64_t W = swapped ? h : w, H = swapped ? w : h;
        Image dst(W, H, bpp);
        ASSERT_TRUE(QuarterTurn(src.view, dst.view, q));
        for (int64_t y = 0; y < h; y += 1 + h / 13)
          for (int64_t x = 0; x < w; x += 1 + w / 11) {
            // One turn sends the source's top-left pixel to the bottom-left corner: a 4 x 2 source
            // gives a 2 x 4 target and (0, 0) lands at (0, 3). Three turns send it to the top
            // right, (1, 0); two turns mirror both axes.
            int64_t tx = y, ty = H - 1 - x;
            if (q == 2) tx = W - 1 - x, ty = H - 1 - y;
            if (q == 3) tx = W - 1 - y, ty = x;
            ASSERT_EQ(std::memcmp(dst.At(tx, ty), src.At(x, y), size_t(bpp)), 0)
                << w << "x" << h << " q" << q << " bpp" << bpp;
          }
      }
    }
  }
  // One turn of a 4 x 2 picture needs a 2 x 4 target: `wrong` has the old shape, `deeper` the
  // right shape but another pixel size. Turn count 4 is refused although `wrong` would fit an
  // unturned copy.
  Image a(4, 2, 4), wrong(4, 2, 4), deeper(2, 4, 8);
  EXPECT_FALSE(QuarterTurn(a.view, wrong.view, 1));
  EXPECT_FALSE(QuarterTurn(a.view, deeper.view, 1));
  EXPECT_FALSE(QuarterTurn(a.view, wrong.view, 4));
}

TEST(MirrorPixels, EveryStateThroughARowTable) {
  Image src(5, 3, 3, 5), dst(5, 3, 3);
  std::vector<uint8_t*> rows;
  for (int y = 0; y < 3; ++y) rows.push_back(dst.At(0, y));
  PixelView tabled = dst.view;
  tabled.rows = rows.data();
  for (int state = 1; state <= 3; ++state) {
    ASSERT_TRUE(MirrorPixels(src.view, tabled, state));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        // State 1 mirrors left to right, state 2 top to bottom, state 3 both: there target (0, 0)
        // takes source (4, 2).
        const int sx = state == 2 ? x : 4 - x, sy = state == 1 ? y : 2 - y;
        ASSERT_EQ(std::memcmp(dst.At(x, y), src.At(sx, sy), 3), 0);
      }
  }
  EXPECT_FALSE(MirrorPixels(src.view, dst.view, 0));
  EXPECT_FALSE(MirrorPixels(src.view, dst.view, 4));
}

TEST(Regions, InsideAndPlacementWithoutOverflow) {
  // The rectangle comes first as x, y, width and height, then the size it must fit in; an exact
  // fit is inside. In the last two cases x + width would overflow 32 and 64 bits, so a plain sum
  // cannot decide them.
  EXPECT_TRUE(RectInside(0, 0, 10, 5, 10, 5));
  EXPECT_FALSE(RectInside(1, 0, 10, 5, 10, 5));
  EXPECT_FALSE(RectInside(-1, 0, 1, 1, 10, 5));
  EXPECT_FALSE(RectInside(0, 0, -1, 1, 10, 5));
  EXPECT_FALSE(RectInside(INT32_MAX, 0, INT32_MAX, 1, 10, 5));
  EXPECT_FALSE(RectInside(5, 0, INT64_MAX, 1, 10, 5));

  struct Case {
    int64_t offset, src, dst, limit, start, target, count;
  };
  // The count is bounded by the source, the target and the limit: the last case has 10 source
  // columns, 4 target columns and a limit of 3, so 3 are copied. At offset -15 the target start
  // lies past the 10 target columns and the count is 0, so the count has to be looked at before
  // the starts are used.
  const Case cases[] = {
      {2, 10, 10, 100, 2, 0, 8},    // source column 2 onto target column 0
      {-2, 10, 10, 100, 0, 2, 8},   // source column 0 onto target column 2
      {15, 10, 10, 100, 9, 0, 1},   // a start beyond the source clamps to its last column
      {-15, 10, 10, 100, 0, 15, 0},
      {0, 10, 4, 3, 0, 0, 3},
  };
  for (const Case& c : cases) {
    const AxisOverlap o = PlaceAxis(c.offset, c.src, c.dst, c.limit);
    EXPECT_EQ(o.sourceStart, c.start) << c.offset;
    EXPECT_EQ(o.targetStart, c.target) << c.offset;
    EXPECT_EQ(o.count, c.count) << c.offset;
  }
}

TEST(Regions, CopyWithinOneBufferReadsTheRegionAsItWas) {
  // A buffer copied onto itself (scrolling by a few pixels): large enough
  // for the copy to be split between threads.
  const int64_t W = 700, H = 600;
  const Image original(W, H, 4, 5);
  struct Case {
    int64_t sx, sy, dx, dy;
  } cases[] = {{0, 1, 0, 0}, {0, 0, 0, 1}, {3, 2, 0, 0}, {0, 0, 3, 2}, {2, 0, 0, 0}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    Image image(W, H, 4, 5);
    // Keeps both regions inside the picture: a move by (3, 2) covers 697 columns and 598 rows.
    const int64_t cols = W - std::max(c.sx, c.dx), rows = H - std::max(c.sy, c.dy);
    CopyPixels(image.view, c.sx, c.sy, image.view, c.dx, c.dy, cols, rows);
    int64_t wrong = 0;
    for (int64_t y = 0; y < rows; ++y)
      wrong += std::memcmp(image.view.Row(c.dy + y) + c.dx * 4,
                           original.view.Row(c.sy + y) + c.sx * 4, size_t(cols) * 4) != 0;
    EXPECT_EQ(wrong, 0) << c.sx << "," << c.sy << " -> " << c.dx << "," << c.dy;
  }
}

// Whole rows are filled and copied a band at a time where they are one run
// of memory; row tables whose rows are not (here in reverse order) must
// still get every row right. Large enough to be split between threads.
TEST(Regions, WholeRowFillsAndCopiesThroughEveryRowLayout) {
  const int64_t W = 300, H = 900;
  const Image source(W, H, 4, 9), before(W, H, 4, 3);
  enum Layout { kPacked, kTableInOrder, kTableReversed };
  for (Layout layout : {kPacked, kTableInOrder, kTableReversed}) {
    Image image(W, H, 4, 3);
    // Memory row of view row y.
    const auto memoryRow = [&](int64_t y) { return layout == kTableReversed ? H - 1 - y : y; };
    std::vector<uint8_t*> rows(static_cast<size_t>(H));
    PixelView view = image.view;
    if (layout != kPacked) {
      for (int64_t y = 0; y < H; ++y) rows[size_t(y)] = image.bytes.data() + memoryRow(y) * W * 4;
      view.rows = rows.data();
    }
    FillBytes(view, 0, 5, W, H - 10, 0x5A);
    int64_t wrong = 0;
    for (int64_t y = 0; y < H; ++y) {
      // The fill covers H - 10 rows from row 5, so rows 5 to 894 change and five rows at each end
      // keep their seeded bytes.
      const bool inside = y >= 5 && y < H - 5;
      for (int64_t i = 0; i < W * 4; ++i)
        wrong += view.Row(y)[i] != (inside ? 0x5A : before.view.Row(memoryRow(y))[i]);
    }
    EXPECT_EQ(wrong, 0) << "layout " << layout << ": fill";

    // Source row 3 lands on view row 1, so view row y holds source row y + 2.
    CopyPixels(source.view, 0, 3, view, 0, 1, W, H - 6);
    wrong = 0;
    for (int64_t y = 1; y < H - 5; ++y)
      wrong += std::memcmp(view.Row(y), source.view.Row(y + 2), size_t(W) * 4) != 0;
    EXPECT_EQ(wrong, 0) << "layout " << layout << ": copy";
    EXPECT_EQ(std::memcmp(view.Row(0), before.view.Row(memoryRow(0)), size_t(W) * 4), 0)
        << "layout " << layout << ": the row above the copy is left alone";
  }
}

TEST(Blend, PinnedArithmetic) {
  struct Case {
    std::vector<uint8_t> target;
    std::vector<uint8_t> colour;
    double opacity;
    std::vector<uint8_t> expected;
  };
  // Full opacity still falls one short: 255 * 255 >> 8 is 254, and white over white loses a step
  // in the same way. A colour with zero alpha leaves the target as it was, alpha included. In the
  // fifth case the target's alpha rises from 100 to the colour's 200. Opacities outside 0 to 1
  // give the result of the nearer end.
  const Case cases[] = {
      {{0, 0, 255, 255}, {255, 0, 0, 255}, 1.0, {254, 0, 0, 255}},
      {{0, 0, 255, 255}, {255, 0, 0, 255}, 0.5, {125, 0, 128, 255}},
      {{255, 255, 255, 255}, {255, 255, 255, 255}, 0.01, {254, 254, 254, 255}},
      {{9, 9, 9, 100}, {50, 60, 70, 0}, 1.0, {9, 9, 9, 100}},
      {{0, 0, 0, 100}, {0, 0, 0, 200}, 1.0, {0, 0, 0, 200}},
      {{0, 0, 255, 255}, {255, 0, 0, 255}, 7.0, {254, 0, 0, 255}},
      // Opacity 0 still passes through the shift by 8.
      {{0, 0, 255, 255}, {255, 0, 0, 255}, -1.0, {0, 0, 254, 255}},
      // Infinities are held to the range; NaN blends as 0.
      {{0, 0, 255, 255}, {255, 0, 0, 255}, HUGE_VAL, {254, 0, 0, 255}},
      {{0, 0, 255, 255}, {255, 0, 0, 255}, -HUGE_VAL, {0, 0, 254, 255}},
      {{0, 0, 255, 255}, {255, 0, 0, 255}, std::nan(""), {0, 0, 254, 255}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> t = c.target;
    BlendPixel(t.data(), PackColour(c.colour.data(), 4, 4), c.opacity, 4);
    EXPECT_EQ(t, c.expected) << c.opacity;
  }
  // 8-bit source into a 16-bit target widens first: 0x80 -> 0x8000.
  const uint8_t src[4] = {0x80, 0, 0, 255};
  // The first channel sits in the lowest 16 bits and alpha in the highest, hence 0xFF00 at the top
  // for an alpha of 255.
  EXPECT_EQ(PackColour(src, 8, 4), 0xFF00000000008000ull);
  uint16_t t16[4] = {0, 0, 0, 65535};
  BlendPixel(reinterpret_cast<uint8_t*>(t16), PackColour(src, 8, 4), 1.0, 8);
  // This is 0x7F80: the widened alpha is 0xFF00 and not 0xFFFF, so the result stays below 0x8000.
  EXPECT_EQ(t16[0], uint16_t((0x8000u * 0xFF00u) >> 16));
  EXPECT_EQ(t16[3], 65535);
}

TEST(Compose, EveryOrientationMatchesTheMapping) {
  for (auto [sw, sh, W, H] : {std::array<int64_t, 4>{3, 2, 5, 4}, {700, 500, 600, 800}}) {
    Image src(sw, sh, 4, 21);
    for (size_t i = 3; i < src.bytes.size(); i += 4) src.bytes[i] |= 1;  // no zero alpha
    for (int code = 0; code <= 9; ++code) {
      for (int64_t x : {int64_t(-1), int64_t(2)}) {
        // The copy's view still points at got's bytes; without the next line the reference loop
        // would draw into the picture under test.
        Image got(W, H, 4, 5), want = got;
        want.view.data = want.bytes.data();
        ComposePicture(got.view, src.view, x, 1, 0.75, code);
        for (int64_t i = 0; i < sh; ++i)
          for (int64_t j = 0; j < sw; ++j) {
            // At x = -1 the source hangs over an edge, and which edge depends on the code, so the
            // clip has to follow the mapping.
            int64_t tx = x + j, ty = 1 + i;
            MapOrientation(tx, ty, W, H, code);
            if (tx >= 0 && ty >= 0 && tx < W && ty < H)
              BlendPixel(want.At(tx, ty), PackColour(src.At(j, i), 4, 4), 0.75, 4);
          }
        ASSERT_EQ(got.bytes, want.bytes) << "code " << code << " size " << sw;
      }
    }
  }
  // Code 2 mirrors onto W - x: the source's left column falls outside.
  Image src(2, 2, 4), dst(2, 2, 4);
  for (int64_t i = 0; i < 4; ++i) std::memcpy(src.bytes.data() + 4 * i, "\x10\x10\x10\xFF", 4);
  // Source column 0 maps to x = 2, outside, and column 1 to x = 1, so target column 0 receives
  // nothing. Column 1 becomes 16 * 255 >> 8 = 15.
  ComposePicture(dst.view, src.view, 0, 0, 1.0, 2);
  EXPECT_EQ(dst.At(0, 0)[0], 0);
  EXPECT_EQ(dst.At(1, 0)[0], 0x0F);
}

TEST(Compose, OntoItsOwnPictureFollowsTheSourceOrderOfOnePass) {
  // A picture laid over itself: every source pixel is read when its turn
  // in the row-by-row walk comes, as one pass over the source gives, and
  // the result does not depend on how the work was split.
  const int64_t W = 640, H = 480;
  for (int code : {1, 3, 6}) {
    for (auto [x, y] : {std::array<int64_t, 2>{0, 1}, {0, -1}, {2, 3}}) {
      Image got(W, H, 4, 33);
      for (size_t i = 3; i < got.bytes.size(); i += 4) got.bytes[i] |= 1;
      Image want = got;
      want.view.data = want.bytes.data();
      ComposePicture(got.view, got.view, x, y, 0.5, code);
      // The colour is read from `want` as it stands at each step, so a pixel blended earlier in
      // the walk goes in with its new value.
      for (int64_t i = 0; i < H; ++i)
        for (int64_t j = 0; j < W; ++j) {
          int64_t tx = x + j, ty = y + i;
          MapOrientation(tx, ty, W, H, code);
          if (tx >= 0 && ty >= 0 && tx < W && ty < H)
            BlendPixel(want.At(tx, ty), PackColour(want.At(j, i), 4, 4), 0.5, 4);
        }
      int64_t wrong = 0;
      for (int64_t r = 0; r < H; ++r)
        wrong += std::memcmp(got.view.Row(r), want.view.Row(r), size_t(W) * 4) != 0;
      EXPECT_EQ(wrong, 0) << "code " << code << " at " << x << "," << y;
    }
  }
}

TEST(Compose, BlendRectCoversExactlyTheMappedRectangle) {
  for (int code : {1, 2, 6, 7}) {
    Image got(30, 20, 8, 9), want = got;
    want.view.data = want.bytes.data();
    const uint64_t colour = 0xFF00123456789ABCull;
    // The rectangle spans columns 3 to 42 and rows -2 to 4 of a 30 x 20 picture, so it sticks out
    // on two sides before the mapping.
    BlendRect(got.view, 3, -2, 40, 7, colour, 0.6, code);
    for (int64_t r = 0; r < 7; ++r)
      for (int64_t k = 0; k < 40; ++k) {
        int64_t tx = 3 + k, ty = -2 + r;
        MapOrientation(tx, ty, 30, 20, code);
        if (tx >= 0 && ty >= 0 && tx < 30 && ty < 20) BlendPixel(want.At(tx, ty), colour, 0.6, 8);
      }
    EXPECT_EQ(got.bytes, want.bytes) << code;
  }
}

TEST(Probe, AlphaByMaskBoundsGridAndHitTest) {
  uint8_t pic[8] = {1, 2, 3, 200, 1, 2, 3, 0};
  uint8_t mask[2] = {128, 0};
  const PixelView pv = PixelView::Packed(pic, 2, 1, 4), mv = PixelView::Packed(mask, 2, 1, 1);
  // 200 scaled by 128 of 256 is 100. With the last argument set the mask counts the other way
  // round, as 255 - 128 = 127, and the product is cut down to 99. The colour bytes stay as they
  // are.
  ScaleAlphaByMask(pv, 0, 0, mv, 0, 0, 2, 1, false);
  EXPECT_EQ(pic[3], 100);
  EXPECT_EQ(pic[7], 0);
  pic[3] = 200;
  ScaleAlphaByMask(pv, 0, 0, mv, 0, 0, 2, 1, true);
  EXPECT_EQ(pic[3], 99);
  EXPECT_EQ(pic[2], 3);

  Image m(200, 100, 1);
  Bounds b;
  EXPECT_FALSE(MaskBounds(m.view, b));
  for (int x = 150; x <= 160; ++x) *m.At(x, 40) = 1;
  ASSERT_TRUE(MaskBounds(m.view, b));
  EXPECT_EQ((std::array<int64_t, 4>{b.left, b.top, b.width, b.height}),
            (std::array<int64_t, 4>{150, 40, 11, 1}));

  Image uv(4, 3, 4);
  std::memset(uv.bytes.data(), 0xFF, uv.bytes.size());
  EXPECT_FALSE(UVMapBounds(uv.view, b));
  // An entry of all 0xFF bytes counts as unset. Clearing one byte makes the entry at (2, 1) count,
  // and the bounds become that single pixel.
  uv.At(2, 1)[0] = 0;
  ASSERT_TRUE(UVMapBounds(uv.view, b));
  EXPECT_EQ(b.left + b.top * 10 + b.width * 100 + b.height * 1000, 2 + 10 + 100 + 1000);
  EXPECT_FALSE(UVMapBounds(m.view, b));  // too narrow to hold 32-bit values

  Image px(2, 2, 4);
  std::memcpy(px.At(0, 0), "\x01\x02\x03\x81", 4);
  std::memcpy(px.At(1, 0), "\x01\x02\x03\x80", 4);
  // A 3 x 3 grid centred on (0, 0), row by row, so cell 4 is the pixel itself. Cells 0, 1, 2, 3
  // and 6 lie above or left of the picture. A cell lists alpha first and then the stored channels
  // from third to first: bytes 1, 2, 3, 0x81 read as 0x81, 3, 2, 1.
  const auto grid = PixelGrid(px.view, 0, 0, 3);
  ASSERT_EQ(grid.size(), 9u);
  for (int i : {0, 1, 2, 3, 6}) EXPECT_EQ(grid[size_t(i)], (std::array<int, 4>{255, 128, 128, 128}));
  EXPECT_EQ(grid[4], (std::array<int, 4>{0x81, 3, 2, 1}));
  // Alpha 0x81 is a hit and 0x80 is not, so 128 itself lies below the limit; a point off the
  // picture is no hit.
  EXPECT_TRUE(HitTestAlpha(px.view, 0, 0));
  EXPECT_FALSE(HitTestAlpha(px.view, 1, 0));
  EXPECT_FALSE(HitTestAlpha(px.view, 2, 0));
  EXPECT_FALSE(HitTestAlpha(px.view, -1, 0));
}

}  // namespace
}  // namespace vxbu
