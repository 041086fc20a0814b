/*
 * Checks the brush from the single stamp up: the pattern CBrushAdjustment builds, one stamp
 * blended into 8-bit and 16-bit masks, the class given to a reference colour, and last CBrush,
 * which turns moves into stamps and paints them. The helpers wrap memory the test owns, so results
 * are read straight from its bytes. The last test takes one brush and one mask through a sequence
 * of steps, so their order matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "BrushPainter.h"

using selkit::BrushBufData;
using selkit::BrushPointFSetting;
using Painter = selkit::CBrushAdjustment;

namespace {

// The mask borrows the vector's memory, so the vector must outlive it and not be resized. A 16-bit
// row of 16 pixels has a stride of 32 bytes.
tagBufferData GrayMask(std::vector<unsigned char>& bytes, int w, int h, bool b16) {
  tagBufferData mask;
  mask.pBuffer = bytes.data();
  mask.nWidth = w;
  mask.nHeight = h;
  mask.nStride = w * (b16 ? 2 : 1);
  mask.ePixelFormat = b16 ? PIXEL_GRAY16 : PIXEL_GRAY8;
  mask.nChannelBoundary = b16 ? 65535 : 255;
  return mask;
}

// A one-pixel image of `format` over `pixel`.
BrushBufData OnePixel(void* pixel, int nStride, PIXEL_FORMAT format) {
  BrushBufData image;
  image.pBuffer = static_cast<BYTE*>(pixel);
  image.nWidth = image.nHeight = 1;
  image.nStride = nStride;
  image.ePixelFormat = format;
  return image;
}

}  // namespace

TEST(BrushPainterTest, PatternPeaksAtTheCentreAndEndsAtItsHalfSize) {
  // Inner 4, outer 8: feather (8 - 4) / 4 = 1, half size 8 + 4 = 12.
  Painter brush;
  ASSERT_EQ(S_OK, brush.m_fnCreateStrokePattern(4, 8, 100, 12, PIXEL_GRAY16, 1.0));
  EXPECT_EQ(4095, brush.m_nPeak);
  EXPECT_EQ(25, brush.m_nPatternSize);
  EXPECT_EQ(brush.FeatherValue(4095), brush.PatternValue(12, 12));
  // The stamp is round within its square: the corner (0, 0) is about 17 from the centre and must
  // be zero, as must (12, 0) at exactly 12.
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 25; ++c)
      if (std::hypot(r - 12.0, c - 12.0) >= 12.0) {
        ASSERT_EQ(0, brush.PatternValue(r, c)) << r << "," << c;
      }
  // Falling off from the centre along a row.
  for (int c = 13; c < 24; ++c) EXPECT_LE(brush.PatternValue(12, c), brush.PatternValue(12, c - 1)) << c;
  // Column 20 is 8 from the centre, the outer radius; the feather carries the fall-off on towards
  // 12.
  EXPECT_GT(brush.PatternValue(12, 20), 0);

  Painter refused;
  // Refused are a flow above 100, an inner radius of 0, and a half size of 40000, whose 80001 x
  // 80001 entries end in an error code, not an exception.
  EXPECT_EQ(E_INVALIDARG, refused.m_fnCreateStrokePattern(4, 8, 101, 12, PIXEL_GRAY16, 1.0));
  EXPECT_EQ(E_INVALIDARG, refused.m_fnCreateStrokePattern(0, 8, 50, 12, PIXEL_GRAY16, 1.0));
  EXPECT_EQ(E_OUTOFMEMORY, refused.m_fnCreateStrokePattern(4, 8, 50, 40000, PIXEL_GRAY16, 1.0));
  EXPECT_FALSE(refused.m_bPatternValid);
}

TEST(BrushPainterTest, PaintingAndErasingFollowTheIntegerBlend) {
  for (bool b16 : {false, true}) {
    Painter brush;
    ASSERT_EQ(S_OK, brush.m_fnCreateStrokePattern(3, 5, 60, 6, b16 ? PIXEL_GRAY16 : PIXEL_GRAY8, 0.6));
    // The 16-bit mask starts at full scale, so painting must stay at 65535 without wrapping; the
    // 8-bit one starts at 200, with room both ways.
    const int W = 16, H = 10, R = b16 ? 65535 : 255, w0 = b16 ? 65535 : 200;
    for (bool bErase : {false, true}) {
      std::vector<unsigned char> bytes(size_t(W) * H * (b16 ? 2 : 1));
      tagBufferData mask = GrayMask(bytes, W, H, b16);
      for (int i = 0; i < W * H; ++i) {
        bytes[size_t(i) * (b16 ? 2 : 1)] = static_cast<unsigned char>(w0);
        if (b16) bytes[size_t(i) * 2 + 1] = static_cast<unsigned char>(w0 >> 8);
      }
      BrushPointFSetting point;
      point.bErase = bErase;
      BrushBufData image;
      // With half size 6 around (2, 4) the stamp spans x -4 to 8 and y -2 to 10, so the left, top
      // and bottom edges of the 16 x 10 mask cut it.
      ASSERT_EQ(S_OK, brush.m_fnDrawPoint(mask, point, image, 2, 4, false));
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          // Pixel (0, 0) reads row 2, column 4 of the pattern; pixels outside the stamp's square
          // must keep their value.
          const int C = (std::abs(x - 2) <= 6 && std::abs(y - 4) <= 6) ? brush.PatternValue(y - 4 + 6, x - 2 + 6) : 0;
          // With R 255, w0 200 and C 100 the rounded blend is (128 + 200 * 155) / 255 = 122, the
          // erased value; painting adds C and gives 222. It takes 64 bits because 65535 * 65535
          // does not fit an int.
          const int64_t blend = ((R + 1) / 2 + int64_t(w0) * (R - C)) / R;
          const int64_t expect = C == 0 ? w0 : std::min<int64_t>(bErase ? blend : C + blend, R);
          const unsigned char* p = bytes.data() + (size_t(y) * W + x) * (b16 ? 2 : 1);
          ASSERT_EQ(expect, b16 ? p[0] | (p[1] << 8) : p[0]) << b16 << bErase << " " << x << "," << y;
        }
    }
    std::vector<unsigned char> bytes(size_t(W) * H * 2);
    tagBufferData mask = GrayMask(bytes, W, H, b16);
    BrushPointFSetting point;
    EXPECT_EQ(E_INVALIDARG, brush.m_fnDrawPoint(mask, point, BrushBufData(), -7, 4, false));  // wholly left
    // The boundary is the blend's divisor, so 0 is refused. It is still 0 in the next call, which
    // shows that a missing buffer is looked for first.
    mask.nChannelBoundary = 0;
    EXPECT_EQ(E_INVALIDARG, brush.m_fnDrawPoint(mask, point, BrushBufData(), 2, 4, false));
    mask.pBuffer = nullptr;
    EXPECT_EQ(E_POINTER, brush.m_fnDrawPoint(mask, point, BrushBufData(), 2, 4, false));
  }
  Painter none;
  std::vector<unsigned char> bytes(16);
  tagBufferData mask = GrayMask(bytes, 4, 4, false);
  EXPECT_EQ(E_POINTER, none.m_fnDrawPoint(mask, BrushPointFSetting(), BrushBufData(), 1, 1, false));
}

TEST(BrushPainterTest, ReferenceColourClasses) {
  // Blue, green, red of 16-bit pixels: grey is neutral, a warm red of low
  // hue and moderate saturation is skin, green is another colour.
  struct Case {
    unsigned short b, g, r;
    int nType;
  };
  // Class 2 is neutral, 1 skin, 0 another colour. The skin case has a hue of 22.5 degrees and a
  // saturation of 80 / 200 = 0.4. The factor 257 maps 255 exactly to 65535.
  for (const Case& c : {Case{30000, 30000, 30000, 2}, Case{120 * 257, 150 * 257, 200 * 257, 1},
                        Case{0, 200 * 257, 0, 0}}) {
    unsigned short pixel[3] = {c.b, c.g, c.r};
    const BrushBufData image = OnePixel(pixel, 6, PIXEL_RGB48);
    unsigned short colour[3] = {};
    int nType = -1;
    ASSERT_EQ(S_OK, Painter::m_fnGetCenterPoint(image, 0, 0, colour, nType));
    EXPECT_EQ(c.nType, nType) << c.r << "," << c.g << "," << c.b;
    ASSERT_EQ(S_OK, Painter::m_fnGetCenterPoint(image, 1, 0, colour, nType));  // outside: black
    EXPECT_EQ(2, nType);
    EXPECT_EQ(0, colour[2]);
  }
  // An 8-bit pixel (ARGB32, RGB24) is the 16-bit colour of the same
  // shade: the same hue, saturation, value and class.
  for (const BYTE* bgr : {(const BYTE*)"\x80\x80\x80", (const BYTE*)"\x78\x96\xc8", (const BYTE*)"\x00\xc8\x00"}) {
    unsigned short wide[3] = {};
    BYTE narrow[4] = {bgr[0], bgr[1], bgr[2], 255};
    for (int k = 0; k < 3; ++k) wide[k] = static_cast<unsigned short>(bgr[k] * 257);
    const BrushBufData reference = OnePixel(wide, 6, PIXEL_RGB48);
    unsigned short expected[3] = {};
    int nExpected = -1;
    ASSERT_EQ(S_OK, Painter::m_fnGetCenterPoint(reference, 0, 0, expected, nExpected));
    // Both formats get the same four bytes and a stride of 4: the fourth byte is alpha for ARGB32
    // and row padding for RGB24.
    for (PIXEL_FORMAT format : {PIXEL_ARGB32, PIXEL_RGB24}) {
      const BrushBufData image = OnePixel(narrow, 4, format);
      unsigned short colour[3] = {};
      int nType = -1;
      ASSERT_EQ(S_OK, Painter::m_fnGetCenterPoint(image, 0, 0, colour, nType));
      EXPECT_EQ(nExpected, nType) << int(bgr[2]) << " " << format;
      for (int k = 0; k < 3; ++k) EXPECT_EQ(expected[k], colour[k]) << k << " " << format;
    }
  }
  int nType = 0;
  EXPECT_EQ(E_POINTER, Painter::m_fnGetCenterPoint(BrushBufData(), 0, 0, nullptr, nType));
}

TEST(BrushPainterTest, BrushSpreadsPointsAndPaintsOnlyNewStamps) {
  selkit::CBrush brush;
  ASSERT_EQ(S_OK, brush.Initialize(BrushBufData(), false));
  std::vector<unsigned char> bytes(32 * 32);
  tagBufferData mask = GrayMask(bytes, 32, 32, false);
  BrushPointFSetting point;
  point.nMaskID = 1;
  point.fPosX = point.fPosY = 10;
  point.fInnerRadius = 4;
  point.fOuterRadius = 8;
  point.nFlow = 100;
  point.bNewStroke = true;
  ASSERT_EQ(S_OK, brush.AddPoint(point));
  // AddPoint is given no mask and just records stamps; the painting happens here.
  ASSERT_EQ(S_OK, brush.GetMask(1, mask));
  EXPECT_GT(bytes[10 * 32 + 10], 0);
  EXPECT_EQ(0, bytes[31 * 32 + 31]);
  // The painted square: half size 8 + round(4² / 4) = 12, one past on the
  // right and bottom, clipped.
  EXPECT_EQ(0, mask.rectROI.left);
  EXPECT_EQ(0, mask.rectROI.top);
  EXPECT_EQ(23, mask.rectROI.right);
  EXPECT_EQ(23, mask.rectROI.bottom);
  testing::internal::CaptureStdout();
  EXPECT_EQ(E_INVALIDARG, brush.GetMask(2, mask));
  EXPECT_EQ("[Assert] m_BrushInfoContainer.GetBrushSetting( nMaskID, brushSetting ) , Error! hr=80070057\n",
            testing::internal::GetCapturedStdout());

  // A move of 10 with an inner radius of 4: stamps every 2, five of them.
  point.bNewStroke = false;
  point.fPosX = 20;
  ASSERT_EQ(S_OK, brush.AddPoint(point));
  const std::vector<unsigned char> before = bytes;
  ASSERT_EQ(S_OK, brush.GetMask(1, mask));
  const BrushInfo& info = brush.m_BrushInfoContainer.m_mapBrushInfo[1];
  // The new stamps lie at x 12, 14, 16, 18 and 20, six with the first one; nStartIndex has moved
  // past them, so the next GetMask starts there.
  EXPECT_EQ(6u, info.vecPoint.size());
  EXPECT_EQ(6, info.nStartIndex);
  EXPECT_FLOAT_EQ(20.0f, info.vecPoint.back().fPosX);
  EXPECT_NE(before, bytes);

  // Nothing new: nothing painted, an empty rectangle.
  const std::vector<unsigned char> painted = bytes;
  // Painting the same stamps again would build up the soft edge: a strength of 100 over 0 gives
  // 100, and a second pass would give 161.
  ASSERT_EQ(S_OK, brush.GetMask(1, mask));
  EXPECT_EQ(painted, bytes);
  EXPECT_EQ(mask.rectROI.left, mask.rectROI.right);

  // A far point keeps only the stamps near the image; the stroke goes on
  // from the far end.
  point.fPosX = 1e9f;
  // At a spacing of 2 this move would make some 500 million stamps, hence the small bound on the
  // stored points. fLastX still takes the far end, where no stamp is kept.
  ASSERT_EQ(S_OK, brush.AddPoint(point));
  ASSERT_EQ(S_OK, brush.GetMask(1, mask));
  EXPECT_LT(brush.m_BrushInfoContainer.m_mapBrushInfo[1].vecPoint.size(), 40u);
  EXPECT_GT(brush.m_BrushInfoContainer.m_mapBrushInfo[1].fLastX, 9e8f);
  ASSERT_EQ(S_OK, brush.ClearBrushInfo());
  EXPECT_TRUE(brush.m_BrushInfoContainer.m_mapBrushInfo.empty());
}
