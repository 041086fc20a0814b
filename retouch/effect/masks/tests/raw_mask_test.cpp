// Bitmap masks: the private copy, the cut at a tile with and without the
// ratio, inversion, feathering of the grown region and its edges.
#include <gtest/gtest.h>

#include <vector>

#include "LogCapture.h"
#include "MaskTestTiles.h"
#include "retouch/effect/masks/RawMaskAdjustment.h"

namespace {

// A raw mask of the caller's pixels.
tRawMaskSetting Raw(int id, TestMask& pixels, int nFeather = 0, bool bInverse = false) {
  tRawMaskSetting s;
  s.nMaskID = id;
  s.mask = pixels.Buffer(pixels.bytes == 1 ? 255 : 65535);
  s.nFeather = nFeather;
  s.bInverse = bInverse;
  return s;
}

TestMask Pattern(int w, int h) {
  TestMask m = FilledMask(w, h, 1, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.Set(x, y, (x + 10 * y) % 200);
  return m;
}

TEST(RawMask, CopiesAndCutsTheRegion) {
  CRawMaskAdjustment store;
  TestMask pixels = Pattern(10, 8);
  ASSERT_EQ(store.AddRawMaskSetting(Raw(1, pixels)), S_OK);
  pixels.Set(3, 4, 199);  // the store keeps its own copy
  TestMask tile = FilledMask(4, 3, 1, 77);
  tagBufferData mask = tile.Buffer(255);
  ASSERT_EQ(store.GetMask(1, 10, 8, 2, 3, mask), S_OK);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(MaskAt(tile, x, y), (x + 2 + 10 * (y + 3)) % 200) << x << "," << y;

  // A block past the bitmap's corner takes what it covers, the rest keeps
  // the caller's fill.
  TestMask corner = FilledMask(4, 4, 1, 77);
  tagBufferData cmask = corner.Buffer(255);
  ASSERT_EQ(store.GetMask(1, 12, 10, 8, 6, cmask), S_OK);
  EXPECT_EQ(MaskAt(corner, 1, 1), 9 + 70);
  EXPECT_EQ(MaskAt(corner, 2, 1), 77);
  EXPECT_EQ(MaskAt(corner, 1, 2), 77);

  // Inverted: 0 becomes 255 and 200 becomes 55.
  TestMask two = FilledMask(2, 1, 1, 0);
  two.Set(1, 0, 200);
  ASSERT_EQ(store.AddRawMaskSetting(Raw(2, two, 0, true)), S_OK);
  TestMask itile = FilledMask(2, 1, 1, 7);
  tagBufferData imask = itile.Buffer(255);
  ASSERT_EQ(store.GetMask(2, 2, 1, 0, 0, imask), S_OK);
  EXPECT_EQ(MaskAt(itile, 0, 0), 255);
  EXPECT_EQ(MaskAt(itile, 1, 0), 55);

  // A tile at half the bitmap's resolution resamples it.
  TestMask flat = FilledMask(8, 8, 1, 100);
  ASSERT_EQ(store.AddRawMaskSetting(Raw(3, flat)), S_OK);
  store.SetRatio(0.5f);
  TestMask half = FilledMask(4, 4, 1, 0);
  tagBufferData hmask = half.Buffer(255);
  ASSERT_EQ(store.GetMask(3, 4, 4, 0, 0, hmask), S_OK);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(MaskAt(half, x, y), 100);

  store.SetRatio(0.0f);
  EXPECT_EQ(store.GetMask(3, 4, 4, 0, 0, hmask), E_FAIL);
  EXPECT_EQ(store.GetMask(9, 4, 4, 0, 0, hmask), E_INVALIDARG);
  tRawMaskSetting out;
  EXPECT_EQ(store.GetRawMaskSetting(9, out), E_INVALIDARG);
  EXPECT_EQ(store.RemoveRawMaskSetting(9), E_INVALIDARG);
  EXPECT_EQ(store.RemoveRawMaskSetting(3), S_OK);
  EXPECT_EQ(store.RemoveRawMaskSetting(3), E_INVALIDARG);
  EXPECT_EQ(store.Count(), 2u);
}

TEST(RawMask, FeatherBlursTheGrownRegion) {
  CRawMaskAdjustment store;
  // Feather 40 on a 4000 x 3000 image is 40 pixels: an edge at column 1025
  // reaches 40 columns to its right and no further.
  TestMask big = FilledMask(4000, 3000, 1, 0);
  for (int y = 900; y < 1100; ++y)
    for (int x = 0; x < 1025; ++x) big.Set(x, y, 255);
  ASSERT_EQ(store.AddRawMaskSetting(Raw(1, big, 40)), S_OK);
  TestMask tile = FilledMask(80, 20, 1, 7);
  tagBufferData mask = tile.Buffer(255);
  ASSERT_EQ(store.GetMask(1, 4000, 3000, 1000, 990, mask), S_OK);
  EXPECT_EQ(MaskAt(tile, 10, 5), 255 * 55 / 81);  // 55 of the 81 columns are full
  EXPECT_EQ(MaskAt(tile, 64, 5), 255 / 81);
  EXPECT_EQ(MaskAt(tile, 65, 5), 0);

  // A feathered 16-bit bitmap is refused.
  TestMask deep = FilledMask(4, 4, 2, 4095);
  ASSERT_EQ(store.AddRawMaskSetting(Raw(2, deep, 50)), S_OK);
  TestMask dtile = FilledMask(4, 4, 2, 0);
  tagBufferData dmask = dtile.Buffer(4095);
  EXPECT_EQ(store.GetMask(2, 4000, 3000, 0, 0, dmask), E_NOTIMPL);
}

TEST(RawMask, FeatheredTileAtANarrowBitmapsEdge) {
  // The bitmap is 36 columns wide on a 40-column image; feather 100 there is
  // one pixel. A tile over columns 30 .. 39 takes the right-most columns of
  // the grown region (29 .. 35) and leaves the three it cannot fill.
  CRawMaskAdjustment store;
  TestMask narrow = FilledMask(36, 40, 1, 90);
  ASSERT_EQ(store.AddRawMaskSetting(Raw(1, narrow, 100)), S_OK);
  LogCapture log;
  TestMask tile = FilledMask(10, 5, 1, 7);
  tagBufferData mask = tile.Buffer(255);
  ASSERT_EQ(store.GetMask(1, 40, 40, 30, 10, mask), S_OK);
  EXPECT_TRUE(log.Contains("[RawMask][warning!!] mask X out of bound: (30, 10, 36)"));
  for (int x = 0; x < 3; ++x) EXPECT_EQ(MaskAt(tile, x, 2), 7) << x;
  for (int x = 3; x < 10; ++x) EXPECT_EQ(MaskAt(tile, x, 2), 90) << x;
}

}  // namespace
