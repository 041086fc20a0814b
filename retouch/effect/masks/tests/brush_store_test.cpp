// The brush store: stamp spacing, key pairs, the new-points region and the
// reference colour of each stamp.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "LogCapture.h"
#include "imaging/brush/BrushInfoContainer.h"
#include "imaging/common/FastHSV.h"
#include "retouch/exec/ColorTransform.h"

namespace {

// Feeds stamps into CBrushInfoContainer and checks what it stores for them. A test queues points
// with PushTmpPoint, and AddPoints then turns the queue into stamps of the brush named by nMaskID,
// spacing them out and sampling a reference colour from the image or the spot cache; GetBrushInfo
// gives access to the result. The region tests look at queued points before AddPoints has run, or
// call the rectangle helper directly. Expected colours are worked out separately with the same
// conversion functions and compared through ExpectColour.
BrushPointFSetting Point(float x, float y, float ri, float ro, bool bNew, int id = 1) {
  BrushPointFSetting p;
  p.nMaskID = id;
  p.fPosX = x, p.fPosY = y;
  p.fInnerRadius = ri, p.fOuterRadius = ro;
  p.nFlow = 100;
  p.bNewStroke = bNew;
  return p;
}

// A spot cache with one retouched pixel.
struct OneSpot : CSpotPixelSource {
  bool GetSpotPixel(int x, int y, unsigned short* RGB) const override {
    // On a miss RGB is left unwritten, so the caller has to go by the return value.
    if (x != sx || y != sy) return false;
    RGB[0] = rgb[0], RGB[1] = rgb[1], RGB[2] = rgb[2];
    return true;
  }
  // The default position lies outside an image, so a fresh OneSpot covers none of its pixels.
  int sx = -1, sy = -1;
  unsigned short rgb[3] = {};
};

// A 4 x 4 image of one colour, 8-bit BGRA or 16-bit BGRA.
struct Image {
  Image(PIXEL_FORMAT format, COLOR_SPACE space, int r, int g, int b) {
    // A format other than PIXEL_ARGB32 is laid out as 16-bit, 8 bytes a pixel. Alpha keeps its 0
    // in both layouts.
    const int bytes = format == PIXEL_ARGB32 ? 4 : 8;
    pixels.assign(4 * 4 * bytes, 0);
    for (int i = 0; i < 16; ++i) {
      if (bytes == 4) {
        pixels[i * 4 + 0] = BYTE(b), pixels[i * 4 + 1] = BYTE(g), pixels[i * 4 + 2] = BYTE(r);
      } else {
        auto* p = reinterpret_cast<PIXEL*>(&pixels[i * 8]);
        p[0] = PIXEL(b), p[1] = PIXEL(g), p[2] = PIXEL(r);
      }
    }
    // The descriptor points into this object's own vector, so a copied Image would still refer to
    // the pixels of the one it was copied from.
    data.pBuffer = pixels.data();
    data.nWidth = data.nHeight = 4;
    data.nStride = 4 * bytes;
    data.ePixelFormat = format;
    data.eColorSpace = space;
  }
  std::vector<BYTE> pixels;
  tagBufferData data;
};

std::vector<float> Xs(const BrushInfo& b) {
  std::vector<float> xs;
  for (const auto& p : b.vecPoint) xs.push_back(p.fPosX);
  return xs;
}

TEST(BrushStore, StampsAreHalfAnInnerRadiusApartAndShortMovesAccumulate) {
  CBrushInfoContainer store;
  Image image(PIXEL_ARGB32, sRGB_SPACE, 0, 0, 0);
  OneSpot spots;
  store.PushTmpPoint(Point(0, 0, 4, 8, true));
  // An inner radius of 4 gives a spacing of 2, so the move from 0 to 10 adds five stamps after the
  // first.
  store.PushTmpPoint(Point(10, 0, 4, 8, false));
  store.PushTmpPoint(Point(11.5f, 0, 4, 8, false));  // 1.5 from the last stamp: nothing yet
  ASSERT_EQ(store.AddPoints(image.data, &spots), S_OK);
  EXPECT_FALSE(store.HasNewPoints());
  BrushInfo* b = nullptr;
  ASSERT_EQ(store.GetBrushInfo(1, &b), S_OK);
  EXPECT_EQ(Xs(*b), (std::vector<float>{0, 2, 4, 6, 8, 10}));
  EXPECT_FLOAT_EQ(b->fLastX, 10);
  EXPECT_TRUE(store.IsMaskNeedUpdate(1));
  EXPECT_TRUE(store.IsMaskNeedUpdate());
  // Measured from the same last stamp, the next move reaches the spacing.
  store.PushTmpPoint(Point(12.5f, 0, 4, 8, false));
  store.AddPoints(image.data, &spots);
  // The pointer from the earlier GetBrushInfo is read again here, so the store must keep the brush
  // in place while adding to it. The move to 12.5 is 2.5 from the stamp at 10: one stamp fits, at
  // 12, and 0.5 is left over.
  EXPECT_EQ(Xs(*b), (std::vector<float>{0, 2, 4, 6, 8, 10, 12}));
  EXPECT_EQ(b->vecSrcPoint.size(), b->vecPoint.size());
  store.SetBrushStartIndexToEnd();
  // Seven stamps are stored, so the index is one past the last and no stamp is pending.
  EXPECT_EQ(store.GetStartIndex(1), 7);
  store.ResetBrushStartIndex(1);
  EXPECT_EQ(store.GetStartIndex(1), 0);
  // An unknown brush reports start index 0, while asking for its info is an error.
  EXPECT_EQ(store.GetStartIndex(5), 0);
  EXPECT_EQ(store.GetBrushInfo(5, &b), E_INVALIDARG);
}

TEST(BrushStore, KeyPairsSettingsAndRegions) {
  CBrushInfoContainer store;
  for (int id : {3, 1, 2}) {
    tBrushSetting s;
    s.nMaskID = id;
    store.AddBrushSetting(s);
  }
  // Mask 2 is filtered out of the key pairs listed below, though its setting was added.
  store.FilterGenBrushMask(2);
  // The entry already in the vector must survive: GetAllKeyPair appends to it, with the ids in
  // ascending order rather than in the order 3, 1, 2 of their adding.
  std::vector<std::pair<int, int>> keys{{9, 9}};
  store.GetAllKeyPair(keys);
  EXPECT_EQ(keys, (std::vector<std::pair<int, int>>{{9, 9}, {22, 1}, {22, 3}}));
  tBrushSetting s;
  EXPECT_EQ(store.GetBrushSetting(4, s), E_INVALIDARG);
  EXPECT_EQ(store.RemoveBrushSetting(3), S_OK);
  EXPECT_EQ(store.RemoveBrushSetting(3), E_INVALIDARG);

  tagVxRECT r{};
  EXPECT_EQ(store.GetNewPointsRegion(r), E_INVALIDARG);
  store.PushTmpPoint(Point(10, 10, 4, 8, true, 7));
  EXPECT_TRUE(store.HasNewBrushInfo());
  ASSERT_EQ(store.GetNewPointsRegion(r), S_OK);
  // Radii 4 and 8 spread the stamp 12 pixels each way, and the right and bottom edges are
  // exclusive: 10 - 12 = -2 and 10 + 12 + 1 = 23.
  EXPECT_EQ((std::vector<int64_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int64_t>{-2, -2, 23, 23}));
  // A point continuing a brush without stamps has no region.
  CBrushInfoContainer other;
  // This needs a fresh store, because the first one already has a new stroke queued for brush 7.
  other.PushTmpPoint(Point(10, 10, 4, 8, false, 7));
  EXPECT_EQ(other.GetNewPointsRegion(r), E_INVALIDARG);
  // A stamp without a core is as wide as its outer radius.
  CBrushInfoContainer::m_fnBrushPointToVxRECT(Point(10, 10, 0, 3, true), r);
  // Here the spread is 3: 10 - 3 = 7 and 10 + 3 + 1 = 14.
  EXPECT_EQ((std::vector<int64_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int64_t>{7, 7, 14, 14}));
  // A script's stamp far outside int's range is held at its ends, and a
  // position that is no number counts as 0.
  CBrushInfoContainer::m_fnBrushPointToVxRECT(Point(1e10f, -1e10f, 4, 6, true), r);
  // The expected edges lie beyond int, so the limits are widened to int64_t before 7 or 8 is
  // added; in int the sums would overflow.
  EXPECT_EQ((std::vector<int64_t>{r.left, r.top, r.right, r.bottom}),
            (std::vector<int64_t>{int64_t(INT_MAX) - 7, int64_t(INT_MIN) - 7, int64_t(INT_MAX) + 8,
                                  int64_t(INT_MIN) + 8}));
  CBrushInfoContainer::m_fnBrushPointToVxRECT(Point(std::nanf(""), 10, 4, 6, true), r);
  EXPECT_EQ((std::vector<int64_t>{r.left, r.right}), (std::vector<int64_t>{-7, 8}));
  // Radii at the ends of int spread in double, not in a wrapped int.
  CBrushInfoContainer::m_fnBrushPointToVxRECT(Point(10, 10, -3e9f, 3e9f, true), r);
  EXPECT_LT(r.right, r.left);
}

// HSV and class of a working-space colour, as the store must give it.
void ExpectColour(const BrushPointFSetting& p, PIXEL r, PIXEL g, PIXEL b) {
  uint32_t h = 0, s = 0, v = 0;
  FastRGB48toHSV(r, g, b, h, s, v);
  EXPECT_EQ(p.CenterColor[0], h);
  EXPECT_EQ(p.CenterColor[1], s);
  EXPECT_EQ(p.CenterColor[2], v);
  // Low saturation or value is tested first, so such a colour is class 2 even if its hue would
  // pass as skin. Black, with value 0, ends there; the skin test decides only between 1 and 0 for
  // the rest.
  const int type = (s <= 4896 || v <= 4896) ? 2 : IsSkinToneHSV(int(h), int(s), int(v)) ? 1 : 0;
  EXPECT_EQ(p.nColorType, type);
}

TEST(BrushStore, ReferenceColoursComeFromTheSourceOrTheSpotCache) {
  struct Case {
    const char* name;
    PIXEL_FORMAT format;
    COLOR_SPACE space;
    int x, y;       // the stamp
    bool bSpot;     // a removed spot covers it
  };
  const Case cases[] = {
      {"working space, inside", PIXEL_ARGB64, ROMMRGB_SPACE, 1, 2, false},
      {"working space, spot", PIXEL_ARGB64, ROMMRGB_SPACE, 1, 2, true},
      {"8-bit sRGB, inside", PIXEL_ARGB32, sRGB_SPACE, 1, 2, false},
      {"8-bit sRGB, spot", PIXEL_ARGB32, sRGB_SPACE, 1, 2, true},
      {"16-bit sRGB, inside", PIXEL_ARGB64, sRGB64_SPACE, 1, 2, false},
      {"outside", PIXEL_ARGB32, sRGB_SPACE, -3, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool b16 = c.format == PIXEL_ARGB64;
    Image image(c.format, c.space, b16 ? 50000 : 200, b16 ? 30000 : 120, b16 ? 10000 : 40);
    OneSpot spots;
    // The spot's colour differs from the image's in each channel, so the result shows which of the
    // two was sampled.
    spots.rgb[0] = 9000, spots.rgb[1] = 20000, spots.rgb[2] = 41000;
    // Without a spot the position stays at (-1, -1), which matches none of the stamps in the
    // table, not even the outside one at (-3, 2).
    if (c.bSpot) spots.sx = c.x, spots.sy = c.y;
    CBrushInfoContainer store;
    store.PushTmpPoint(Point(float(c.x), float(c.y), 4, 8, true));
    store.AddPoints(image.data, &spots);
    BrushInfo* b = nullptr;
    ASSERT_EQ(store.GetBrushInfo(1, &b), S_OK);
    // Black is what a stamp outside the image is expected to get, and it stays black unless the
    // stamp lies inside.
    PIXEL rgb[3] = {0, 0, 0};
    if (c.x >= 0) {
      if (c.bSpot) {
        rgb[0] = 9000, rgb[1] = 20000, rgb[2] = 41000;
      } else if (b16) {
        rgb[0] = 50000, rgb[1] = 30000, rgb[2] = 10000;
      } else {
        rgb[0] = 200, rgb[1] = 120, rgb[2] = 40;
      }
    }
    // The cache's pixels are 16-bit: an 8-bit source converts them as such.
    if (c.space == sRGB64_SPACE || (c.space == sRGB_SPACE && c.bSpot))
      g_ColorTransform.FastPixelSRGB64toProPhotoRGB(rgb[0], rgb[1], rgb[2], 0xFFFF);
    else if (c.space == sRGB_SPACE)
      FastPixelSRGBtoProPhotoRGB(rgb[0], rgb[1], rgb[2], 0xFFFF, true);
    // Working-space cases arrive here unconverted, with or without a spot, since neither
    // conversion above applies to them.
    ExpectColour(b->vecPoint[0], rgb[0], rgb[1], rgb[2]);
    if (c.x < 0) {
      // Checked on its own as well, so that the class of an outside stamp does not rest only on
      // the computation in ExpectColour.
      EXPECT_EQ(b->vecPoint[0].nColorType, 2);
    }
  }
}

TEST(BrushStore, AChunkedSourceSamplesItsRowsAndAMissingCacheKeepsTheColour) {
  Image image(PIXEL_ARGB64, ROMMRGB_SPACE, 50000, 30000, 10000);
  std::vector<BYTE*> rows;
  // Each entry points at the start of one row inside image.pixels, so the image must outlive the
  // chunk.
  for (int y = 0; y < 4; ++y) rows.push_back(image.pixels.data() + y * image.data.nStride);
  tagBufferDataChunk chunk;
  chunk.ppBuffer = rows.data();
  chunk.nWidth = chunk.nHeight = 4;
  chunk.nStride = image.data.nStride;
  chunk.ePixelFormat = PIXEL_ARGB64;
  chunk.eColorSpace = ROMMRGB_SPACE;
  OneSpot spots;
  CBrushInfoContainer store;
  store.PushTmpPoint(Point(2, 3, 4, 8, true));
  store.AddPoints(chunk, &spots);
  BrushInfo* b = nullptr;
  ASSERT_EQ(store.GetBrushInfo(1, &b), S_OK);
  ExpectColour(b->vecPoint[0], 50000, 30000, 10000);

  LogCapture log;
  // The id of 2 starts a separate brush, so its single stamp is not mixed with the one already
  // stored under 1.
  BrushPointFSetting p = Point(2, 3, 4, 8, true, 2);
  // A marker value: finding 77 again after AddPoints shows that the colour was not sampled anew.
  p.CenterColor[0] = 77;
  store.PushTmpPoint(p);
  store.AddPoints(image.data, nullptr);
  ASSERT_EQ(store.GetBrushInfo(2, &b), S_OK);
  EXPECT_EQ(b->vecPoint.size(), 1u);  // the stamp is kept with the colour it came with
  EXPECT_EQ(b->vecPoint[0].CenterColor[0], 77);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pSpotCache is nullptr!"));
}

}  // namespace
