// The refinement's level operations on small padded planes: border
// replication, resampling (copies, exact halves), mask regeneration, the
// working level built through the chain of levels, and offsets loaded from
// offset maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "photo/fill/MultiScaleRefinement.h"

namespace {

using photo::MultiScaleRefinement;

// Adds 15 and clears the low four bits, so 5 becomes 16 and 40 becomes 48, while a multiple of 16
// stays as it is.
int Align16(int v) { return (v + 15) & ~15; }

// A level buffer: align16(h) + 2 pad rows of align16(w) + 2 pad bytes.
struct Padded {
  int w, h, pad, stride;
  // Declared after stride on purpose: members are initialised in declaration order, and the size
  // of px is computed from stride.
  std::vector<uint8_t> px;
  Padded(int width, int height, int border, uint8_t fill = 0)
      : w(width), h(height), pad(border), stride(Align16(width) + 2 * border),
        px(size_t(Align16(height) + 2 * border) * size_t(stride), fill) {}
  uint8_t* origin() { return px.data() + pad * stride + pad; }
  // Coordinates count from the first picture pixel, so the border is reached with negative values
  // down to -pad. With pad 2 and stride 20, (-2, -2) is byte 0 and (0, 0) is byte 42.
  uint8_t& at(int x, int y) { return px[size_t((y + pad) * stride + x + pad)]; }
};

TEST(RefinementLevels, PadImageReplicatesTheEdgesAndNothingElse) {
  // The fill value 7 never occurs in the picture, whose rows hold 1 to 5, 11 to 15 and 21 to 25,
  // so a byte that still reads 7 was not written.
  Padded b(5, 3, 2, 7);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) b.at(x, y) = uint8_t(10 * y + x + 1);
  MultiScaleRefinement::PadImage(b.px.data(), 5, 3, b.stride, 2);
  for (int y = -2; y < 5; ++y)
    for (int x = -2; x < 7; ++x) {
      // Clamping gives the nearest picture pixel, corners included: (-2, 4) maps to (0, 2) and
      // must read 21.
      const int cy = std::clamp(y, 0, 2), cx = std::clamp(x, 0, 4);
      EXPECT_EQ(b.at(x, y), 10 * cy + cx + 1) << x << "," << y;
    }
  // Beyond w + 2 pad in the inner rows, and rows beyond h + 2 pad, stay.
  EXPECT_EQ(b.at(7, 1), 7);
  EXPECT_EQ(b.at(0, 5), 7);
}

TEST(RefinementLevels, ResizeCopiesEqualSizesAndAveragesExactHalves) {
  const int sw = 8, sh = 4, s = 16;
  // The rows are 16 bytes apart but only 8 are picture. The 99 in the target is no multiple of 8,
  // so it cannot be mistaken for a copied source value.
  std::vector<uint8_t> src(size_t(sh * s), 0), dst(size_t(sh * s), 99);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) src[size_t(y * s + x)] = uint8_t(8 * x + 40 * y);
  MultiScaleRefinement::ResizeImage(src.data(), sw, sh, s, dst.data(), sw, sh, s, 8);
  for (int y = 0; y < sh; ++y) {
    for (int x = 0; x < sw; ++x) EXPECT_EQ(dst[size_t(y * s + x)], src[size_t(y * s + x)]);
    EXPECT_EQ(dst[size_t(y * s + sw)], 99) << "a copy writes w bytes a row";
  }
  // An exact half by both interpolation codes the level chain uses: each
  // target pixel is the mean of its 2 x 2 sources (here a whole number).
  for (int code : {2, 8}) {
    // Cleared for each code, so that the second one cannot pass on the bytes the first one left.
    std::fill(dst.begin(), dst.end(), 0);
    MultiScaleRefinement::ResizeImage(src.data(), sw, sh, s, dst.data(), sw / 2, sh / 2, s, code);
    for (int y = 0; y < sh / 2; ++y)
      for (int x = 0; x < sw / 2; ++x) EXPECT_EQ(dst[size_t(y * s + x)], 8 * (2 * x) + 4 + 40 * (2 * y) + 20) << code;
  }
  std::vector<int16_t> s16(size_t(sh * s)), d16(size_t(sh * s), 0);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) s16[size_t(y * s + x)] = int16_t(-100 + 8 * x + 40 * y);
  MultiScaleRefinement::ResizeImage(s16.data(), sw, sh, s, d16.data(), sw / 2, sh / 2, s, 2);
  for (int y = 0; y < sh / 2; ++y)
    for (int x = 0; x < sw / 2; ++x) EXPECT_EQ(d16[size_t(y * s + x)], -100 + 16 * x + 4 + 80 * y + 20);
}

TEST(RefinementLevels, MaskRegenerateKeepsOnlyPixelsWhoseSourcesAreAllHole) {
  const int s = 16;
  std::vector<uint8_t> source(size_t(4 * s), 255), target(size_t(2 * s), 255);
  source[size_t(1 * s + 1)] = 0;  // one known pixel in the top-left 2 x 2
  MultiScaleRefinement::MaskRegenerate(source.data(), target.data(), 4, 4, s, 2, 2, s);
  // Only this target pixel covers source (1, 1). One known pixel among its four sources is enough
  // to make it known; the other three have nothing but hole beneath them.
  EXPECT_EQ(target[0], 0);
  EXPECT_EQ(target[1], 255);
  EXPECT_EQ(target[size_t(s)], 255);
  EXPECT_EQ(target[size_t(s + 1)], 255);
  // A target that already has a known pixel is left alone.
  std::vector<uint8_t> mixed(size_t(2 * s), 255);
  // The known pixel sits at (1, 1), where the sources are all hole, and (0, 0) is hole over a
  // known source. Regenerating would change (0, 0), so equality shows that the call did nothing.
  mixed[size_t(s + 1)] = 0;
  const std::vector<uint8_t> before = mixed;
  MultiScaleRefinement::MaskRegenerate(source.data(), mixed.data(), 4, 4, s, 2, 2, s);
  EXPECT_EQ(mixed, before);
}

TEST(RefinementLevels, WorkingLevelThroughTheChain) {
  const int pad = 16, w = 40, h = 24;
  Padded plane[3] = {Padded(w, h, pad), Padded(w, h, pad), Padded(w, h, pad)};
  Padded mask(w, h, pad), excluded(w, h, pad);
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) plane[k].at(x, y) = uint8_t(40 * k + 2 * x);
  for (int y = 8; y < 16; ++y)
    for (int x = 16; x < 24; ++x) mask.at(x, y) = 255;
  excluded.at(0, 0) = 255;
  // Scale 0.25: levels 40 x 24, 20 x 12, then the working 10 x 6.
  Padded outPlane[3] = {Padded(10, 6, pad), Padded(10, 6, pad), Padded(10, 6, pad)};
  Padded outMask(10, 6, pad), outExcluded(10, 6, pad);
  uint8_t* in[3] = {plane[0].px.data(), plane[1].px.data(), plane[2].px.data()};
  uint8_t* out[3] = {outPlane[0].px.data(), outPlane[1].px.data(), outPlane[2].px.data()};
  MultiScaleRefinement r;
  r.HierarchicalDownscaleToLow(in, w, h, plane[0].stride, mask.px.data(), excluded.px.data(), out, 10, 6, 0,
                               outMask.px.data(), outExcluded.px.data(), pad, 8, 0.25,
                               MultiScaleRefinement::kNoLevelLimit);
  // Two exact halves of a ramp of 2 a pixel: 8 x + 3 at the working level,
  // the border replicating the edge columns.
  for (int k = 0; k < 3; ++k)
    for (int y = -pad; y < 6 + pad; ++y)
      for (int x = -pad; x < 10 + pad; ++x)
        ASSERT_EQ(outPlane[k].at(x, y), 40 * k + 8 * std::clamp(x, 0, 9) + 3) << k << " " << x << "," << y;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) {
      EXPECT_EQ(outMask.at(x, y), (x >= 4 && x < 6 && y >= 2 && y < 4) ? 255 : 0) << x << "," << y;
      // A single excluded pixel out of the 4 x 4 that make up a working pixel must still exclude
      // it, at the full 255 and not an average.
      EXPECT_EQ(outExcluded.at(x, y), (x == 0 && y == 0) ? 255 : 0) << x << "," << y;
    }
  // The border of the excluded map is replicated too: its corner repeats pixel (0, 0).
  EXPECT_EQ(outExcluded.at(-3, -3), 255);
}

TEST(RefinementLevels, WorkingLevelOfAnAlmostWholeHoleKeepsItsKnownPixel) {
  const int pad = 16, w = 8, h = 8;
  Padded plane(w, h, pad, 50), mask(w, h, pad, 0), excluded(w, h, pad, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) mask.at(x, y) = 255;
  // Halving maps (5, 6) to (2, 3), which must be the one known pixel of the working mask. Without
  // it the level would have no source at all.
  mask.at(5, 6) = 0;
  Padded outPlane[3] = {Padded(4, 4, pad), Padded(4, 4, pad), Padded(4, 4, pad)};
  Padded outMask(4, 4, pad), outExcluded(4, 4, pad);
  uint8_t* in[3] = {plane.px.data(), plane.px.data(), plane.px.data()};
  uint8_t* out[3] = {outPlane[0].px.data(), outPlane[1].px.data(), outPlane[2].px.data()};
  MultiScaleRefinement r;
  r.HierarchicalDownscaleToLow(in, w, h, plane.stride, mask.px.data(), excluded.px.data(), out, 4, 4, 0,
                               outMask.px.data(), outExcluded.px.data(), pad, 8, 0.5,
                               MultiScaleRefinement::kNoLevelLimit);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(outMask.at(x, y), (x == 2 && y == 3) ? 0 : 255) << x << "," << y;
  EXPECT_EQ(outPlane[1].at(3, 3), 50);
}

TEST(RefinementLevels, SetBlockSetMVLoadsEveryBlockFromItsMapEntry) {
  const int w = 12, h = 10, s = 16;
  std::vector<uint8_t> mask(size_t(h * s), 0);
  // The blocks cover the hole dilated by 2 pixels, so this one pixel gives columns 4 to 8 and rows
  // 3 to 7, the 25 blocks counted at the end.
  mask[size_t(5 * s + 6)] = 255;
  uint8_t dummy[3];
  uint8_t* planes[3] = {&dummy[0], &dummy[1], &dummy[2]};
  photo::BlockSet set;
  set.CreateBlockSet(planes, w, h, s, mask.data(), s);
  std::vector<int16_t> mvx(size_t(h * s)), mvy(size_t(h * s));
  // Each entry holds its own index, negated in the y map, so a wrong stride or swapped maps would
  // show. Block (4, 3) must load 52 and -52.
  for (int i = 0; i < h * s; ++i) mvx[size_t(i)] = int16_t(i), mvy[size_t(i)] = int16_t(-i);
  MultiScaleRefinement::SetBlockSetMV(mvx.data(), mvy.data(), &set, w, h, s);
  int blocks = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (const photo::Block* b = set.GetBlock(x, y)) {
        ++blocks;
        EXPECT_EQ(b->nOffsetX(), y * s + x);
        EXPECT_EQ(b->nOffsetY(), -(y * s + x));
      }
  EXPECT_EQ(blocks, 25);
  set.ReleaseBlockSet();
}

}  // namespace
