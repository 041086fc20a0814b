// The paste of the fast mask path: the rendered sub-region lands in the
// kept output at its place, and the result reaches the output only when
// their sizes agree.
#include <gtest/gtest.h>

#include <vector>

#include "kit/PipelineKit.h"

using namespace pipelinekit;

namespace {

class FastImage : public CTestImage {
 public:
  // A w x h sub-region at (left, top) whose element i of each pixel is
  // 0x0200 + 16 * row + column + i.
  void SetSubRegion(int left, int top, int w, int h) {
    std::free(m_FastMaskRegion.subBuffer.pBuffer);
    tagPixelBuffer& sub = m_FastMaskRegion.subBuffer;
    sub.nWidth = w;
    sub.nHeight = h;
    sub.nStride = 4 * w;
    sub.eColorSpace = ROMMRGB_SPACE;
    sub.pBuffer = static_cast<PIXEL*>(std::malloc(sizeof(PIXEL) * 4 * w * h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int i = 0; i < 4; ++i) sub.pBuffer[y * sub.nStride + 4 * x + i] = static_cast<PIXEL>(0x200 + 16 * y + x + i);
    m_FastMaskRegion.roiRegion = tagROI{left, top, w, h, 0.0f};
  }
};

COutputBufferSetting Plain(std::vector<BYTE>& bytes, int w, int h, PIXEL_FORMAT format) {
  const int bpp = format == PIXEL_ARGB64 ? 8 : 4;
  bytes.assign(static_cast<size_t>(w) * h * bpp, 0);
  COutputBufferSetting out;
  out.pBuffer = bytes.data();
  out.nWidth = w;
  out.nHeight = h;
  out.nStride = w * bpp;
  out.ePixelFormat = format;
  out.eColorSpace = ROMMRGB_SPACE;
  return out;
}

TEST(FastMask, TheSubRegionLandsAtItsPlaceInTheKeptOutput) {
  FastImage image;
  image.SetSubRegion(120, 80, 3, 2);
  std::vector<BYTE> kept, shown;
  COutputBufferSetting cache = Plain(kept, 40, 40, PIXEL_ARGB32);
  COutputBufferSetting output = Plain(shown, 40, 40, PIXEL_ARGB32);
  ASSERT_EQ(S_OK, image.m_fnProcessFastMask(tagVxRECT{100, 50, 140, 90}, cache, output));
  // (120, 80) - (100, 50) = cache pixel (20, 30); element 0x0234 becomes byte 0x34.
  EXPECT_EQ(0x00, kept[(30 * 40 + 19) * 4]);
  EXPECT_EQ(0x00, kept[(30 * 40 + 20) * 4]);
  EXPECT_EQ(0x13, kept[(31 * 40 + 22) * 4 + 1]);
  EXPECT_EQ(kept, shown);

  // 16-bit output: rows copied as they are.
  std::vector<BYTE> kept64;
  COutputBufferSetting cache64 = Plain(kept64, 40, 40, PIXEL_ARGB64);
  ASSERT_EQ(S_OK, image.m_fnProcessFastMask(tagVxRECT{100, 50, 140, 90}, cache64, COutputBufferSetting()));
  EXPECT_EQ(0x0213, reinterpret_cast<const PIXEL*>(kept64.data())[(31 * 40 + 22) * 4 + 1]);
}

TEST(FastMask, MismatchesAndBadInputs) {
  FastImage image;
  std::vector<BYTE> kept, shown;
  COutputBufferSetting cache = Plain(kept, 8, 8, PIXEL_ARGB32);
  EXPECT_EQ(E_POINTER, image.m_fnProcessFastMask(tagVxRECT{0, 0, 8, 8}, cache, COutputBufferSetting()));
  image.SetSubRegion(2, 2, 2, 2);
  // A stride 4 bytes off: the kept output is pasted, the output gets nothing.
  COutputBufferSetting output = Plain(shown, 9, 8, PIXEL_ARGB32);
  EXPECT_EQ(E_FAIL, image.m_fnProcessFastMask(tagVxRECT{0, 0, 8, 8}, cache, output));
  EXPECT_EQ(0x00, kept[(2 * 8 + 2) * 4]);
  EXPECT_EQ(0x01, kept[(2 * 8 + 3) * 4]);
  EXPECT_EQ(std::vector<BYTE>(shown.size(), 0), shown);
  // A format without a paste, and a sub-region reaching past the kept output.
  cache.ePixelFormat = PIXEL_GRAY8;
  EXPECT_EQ(E_INVALIDARG, image.m_fnProcessFastMask(tagVxRECT{0, 0, 8, 8}, cache, COutputBufferSetting()));
  cache.ePixelFormat = PIXEL_ARGB32;
  image.SetSubRegion(7, 7, 2, 2);
  EXPECT_EQ(E_INVALIDARG, image.m_fnProcessFastMask(tagVxRECT{0, 0, 8, 8}, cache, COutputBufferSetting()));
}

}  // namespace
