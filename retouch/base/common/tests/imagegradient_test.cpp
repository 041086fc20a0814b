/*
 * Runs Gradient and then Divergent on small synthetic images, since the divergence is formed from
 * the two difference fields the first call fills. Expected values follow from pixel position
 * alone, which pins borders, masked pixels and channel counts exactly. Null arguments are checked
 * through the return code and the captured log.
 */
#include <gtest/gtest.h>

#include <vector>

#include "retouch/common/ImageGradient.h"
#include "LogCapture.h"

namespace {
struct Field {
  std::vector<int32_t> gx, gy, div;
};
Field RunBoth(const std::vector<PIXEL>& src, const std::vector<PIXEL>& mask, int ch, int w, int h) {
  // Prefilled with 7 so that an element left unwritten fails the comparisons with 0.
  Field f{std::vector<int32_t>(src.size(), 7), std::vector<int32_t>(src.size(), 7), std::vector<int32_t>(src.size(), 7)};
  EXPECT_EQ(Gradient(src.data(), mask.data(), ch, w, h, f.gx.data(), f.gy.data()), S_OK);
  EXPECT_EQ(Divergent(mask.data(), f.gx.data(), f.gy.data(), ch, w, h, f.div.data()), S_OK);
  return f;
}
}  // namespace

TEST(RetouchImageGradient, RampsAndConstants) {
  const int w = 5, h = 4, ch = 4;
  std::vector<PIXEL> ramp(w * h * ch), flat(w * h * ch, 900), mask(w * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < ch; ++c) ramp[(y * w + x) * ch + c] = static_cast<PIXEL>(100 + x);
  const Field f = RunBoth(ramp, mask, ch, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < ch; ++c) {
        const size_t i = (y * w + x) * ch + c;
        const bool colour = c < 3;
        EXPECT_EQ(f.gx[i], colour && x < w - 1 && y < h - 1 ? 1 : 0) << x << "," << y << "," << c;
        EXPECT_EQ(f.gy[i], 0);
        // The last row takes no x differences, so its divergence stays 0.
        EXPECT_EQ(f.div[i], colour && x == w - 1 && y >= 1 && y < h - 1 ? -1 : 0) << x << "," << y << "," << c;
      }
  const Field g = RunBoth(flat, mask, ch, w, h);
  for (size_t i = 0; i < flat.size(); ++i) EXPECT_EQ(g.gx[i] | g.gy[i] | g.div[i], 0);
}

TEST(RetouchImageGradient, ExcludedPixelsAndThinPatches) {
  const int w = 3, h = 3, ch = 3;
  std::vector<PIXEL> src(w * h * ch), mask(w * h, 1);
  // Squares keep neighbours unequal: channel 0 of pixels 3, 4 and 5 is 81, 144 and 225, so the
  // zeros around the centre come from the mask.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<PIXEL>(i * i);
  mask[4] = 2;  // the centre is outside the region
  const Field f = RunBoth(src, mask, ch, w, h);
  for (int c = 0; c < ch; ++c) {
    EXPECT_EQ(f.gx[4 * ch + c], 0);
    EXPECT_EQ(f.gy[4 * ch + c], 0);
    EXPECT_EQ(f.div[4 * ch + c], 0);
    EXPECT_EQ(f.gx[3 * ch + c], 0);  // left neighbour takes no difference towards it
    EXPECT_EQ(f.gy[1 * ch + c], 0);  // nor the one above
    EXPECT_NE(f.gx[0 * ch + c], 0);
  }
  for (const auto& size : {std::pair<int, int>{1, 4}, std::pair<int, int>{4, 1}}) {
    std::vector<PIXEL> s(size.first * size.second * 3, 5), m(size.first * size.second, 0);
    // A step of 95 that would show if a one-pixel-thin patch took a difference here.
    s[0] = 100;
    const Field t = RunBoth(s, m, 3, size.first, size.second);
    for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(t.gx[i] | t.gy[i] | t.div[i], 0);
  }
  // Fewer than three channels: only those channels, none of the next pixel.
  std::vector<PIXEL> grey = {1, 4, 9, 16}, m2(4, 0);
  const Field one = RunBoth(grey, m2, 1, 2, 2);
  // At the first pixel 4 - 1 = 3 and 9 - 1 = 8. The last column takes no y difference (16 - 4),
  // the last row no x difference (16 - 9).
  EXPECT_EQ(one.gx, (std::vector<int32_t>{3, 0, 0, 0}));
  EXPECT_EQ(one.gy, (std::vector<int32_t>{8, 0, 0, 0}));

  LogCapture log;
  int32_t out[4];
  EXPECT_EQ(Gradient(grey.data(), nullptr, 1, 2, 2, out, out), E_POINTER);
  EXPECT_EQ(Divergent(m2.data(), out, out, 1, 2, 2, nullptr), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pMask is nullptr!"));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pDstDiv is nullptr!"));
}
