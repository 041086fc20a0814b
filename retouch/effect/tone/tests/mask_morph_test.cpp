// Mask morphology: the disc elements, growing and shrinking against a direct
// disc reference, the rectangle, the zero border and the refusals.
#include <gtest/gtest.h>

#include <vector>

#include "LogCapture.h"
#include "retouch/effect/tone/MaskMorphStrategy.h"

namespace {

// Sums the element's cells row by row, which gives a row's width because the cells hold 0 or 1.
// Rows lie m_nMaskStep apart, not width apart, and m_fnGenerateMask must have filled the mask
// first.
std::vector<int> ElementRows(CMaskMorphStrategy& m) {
  std::vector<int> counts;
  for (int y = 0; y < m.m_szMask.height; ++y) {
    int n = 0;
    for (int x = 0; x < m.m_szMask.width; ++x) n += m.m_pMask[y * m.m_nMaskStep + x];
    counts.push_back(n);
  }
  return counts;
}

TEST(MaskMorph, DiscElements) {
  CMaskMorphStrategy m;
  ASSERT_EQ(m.m_fnGenerateMask(1), S_OK);
  EXPECT_EQ(ElementRows(m), (std::vector<int>{1, 3, 1}));
  // The row sums alone would not show where the cells sit, so the empty corner and the set cell
  // beside it are checked too.
  EXPECT_EQ(m.m_pMask[0], 0);
  EXPECT_EQ(m.m_pMask[1], 1);
  ASSERT_EQ(m.m_fnGenerateMask(2), S_OK);
  EXPECT_EQ(ElementRows(m), (std::vector<int>{1, 3, 5, 3, 1}));
  EXPECT_EQ(m.m_ptAnchor.x, 2);
  EXPECT_EQ(m.m_ptAnchor.y, 2);
}

// Direct disc dilation / erosion with the same element, zeros outside.
std::vector<unsigned char> Reference(const std::vector<unsigned char>& src, int w, int h, int stride, int r,
                                     bool dilate, CMaskMorphStrategy& m) {
  // Refills m's element for radius r. The caller passes a second object here, so the reference
  // does not share mask state with the strategy under test.
  m.m_fnGenerateMask(r);
  // Starting from a copy of src carries the row padding over, as the loops below write just the
  // first w columns.
  std::vector<unsigned char> out(src);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The neutral start value of each search: 0 for a maximum, 255 for a minimum.
      int v = dilate ? 0 : 255;
      for (int j = 0; j < 2 * r + 1; ++j)
        for (int i = 0; i < 2 * r + 1; ++i) {
          if (!m.m_pMask[j * m.m_nMaskStep + i]) continue;
          const int yy = y + j - r, xx = x + i - r;
          // Outside neighbours count as 0. A maximum ignores them, but a minimum drops to 0, so
          // erosion also eats inwards from the image border.
          const int s = (yy < 0 || yy >= h || xx < 0 || xx >= w) ? 0 : src[yy * stride + xx];
          v = dilate ? std::max(v, s) : std::min(v, s);
        }
      out[y * stride + x] = static_cast<unsigned char>(v);
    }
  return out;
}

TEST(MaskMorph, GrowAndShrinkMatchTheDisc) {
  const int w = 23, h = 17, stride = 28;
  std::vector<unsigned char> src(stride * h, 0);
  // Stripes plus a solid band over columns 9 to 15. The band is 7 wide, exactly 2 * 3 + 1, so its
  // middle column 12 survives the erosion by 3 away from the top and bottom.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) src[y * stride + x] = ((x * 7 + y * 3) % 11 < 4 || (x > 8 && x < 16)) ? 200 : 0;
  for (int r : {1, 2, 3}) {
    for (bool dilate : {true, false}) {
      CMaskMorphStrategy m, ref;
      std::vector<unsigned char> out(src.size(), 0);
      // Whole buffers are compared below, so the 5 padding bytes per row must match what Reference
      // copies from src.
      for (size_t i = 0; i < out.size(); ++i)
        if (i % stride >= static_cast<size_t>(w)) out[i] = src[i];
      // The radius carries the direction: positive grows, negative shrinks. The all-zero rectangle
      // stands for the whole image.
      ASSERT_EQ(m.DilateErode(src.data(), out.data(), w, h, stride, dilate ? r : -r, tagVxRECT{}), S_OK);
      EXPECT_EQ(out, Reference(src, w, h, stride, r, dilate, ref)) << r << " " << dilate;
    }
  }
  // In place, 255 everywhere eroded by 2 loses a 2-pixel frame.
  std::vector<unsigned char> full(stride * h, 255);
  CMaskMorphStrategy m;
  // With input and output in one buffer, a pixel already eroded must not be read as a source
  // again, or the zeros would spread past the 2-pixel frame.
  ASSERT_EQ(m.DilateErode(full.data(), full.data(), w, h, stride, -2, tagVxRECT{}), S_OK);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool frame = x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
      ASSERT_EQ(full[y * stride + x], frame ? 0 : 255) << x << "," << y;
    }
  // Only the rectangle changes; a rectangle past the image is kept to it.
  std::vector<unsigned char> dot(stride * h, 0), out(stride * h, 0);
  // A dot at (10, 8) grown by 3 reaches x 7 to 13 and y 5 to 11, so column 9 stays 0 only because
  // the rectangle starts at 10.
  dot[8 * stride + 10] = 255;
  ASSERT_EQ(m.DilateErode(dot.data(), out.data(), w, h, stride, 3, tagVxRECT{10, 0, 100, 100}), S_OK);
  EXPECT_EQ(out[8 * stride + 9], 0);   // left of the rectangle
  EXPECT_EQ(out[8 * stride + 13], 255);
  EXPECT_EQ(out[5 * stride + 10], 255);
}

TEST(MaskMorph, Refusals) {
  CMaskMorphStrategy m;
  // The 7s in dst differ from the 9s in src, so a write before the refusal would show.
  std::vector<unsigned char> src(16, 9), dst(16, 7);
  EXPECT_EQ(m.DilateErode(src.data(), dst.data(), 4, 4, 4, 0, tagVxRECT{}), E_INVALIDARG);
  EXPECT_EQ(dst, std::vector<unsigned char>(16, 7));
  LogCapture log;
  EXPECT_EQ(m.DilateErode(nullptr, dst.data(), 4, 4, 4, 1, tagVxRECT{}), E_FAIL);
  EXPECT_EQ(dst, std::vector<unsigned char>(16, 7));
  EXPECT_TRUE(log.Contains("[Assert] m_fnSetInBuffer( pBuffer, pInput, nImgWidth, nImgHeight, nImgStride, "
                           "nBufferStride, nRadius ) , Error! (No return) hr="));
}

}  // namespace
