// Every orientation against OpenCV's own flips and turns, over odd sizes,
// padded strides and row tables; mirroring in place.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "pixels/PixelGeometry.h"

namespace {

// Pixels of `bpp` bytes with every byte distinct enough to show a misplaced
// pixel, `pad` bytes after each row, and a row table over the same memory.
struct Picture {
  // The views and the table point into this vector's buffer, so it must not be resized once they
  // are set, and a copied Picture would still view the original's memory.
  std::vector<uint8_t> bytes;
  std::vector<uint8_t*> table;
  vxpx::PixelView strided, tabled;
  Picture(int64_t w, int64_t h, int bpp, int64_t pad, uint32_t seed) {
    const int64_t stride = w * bpp + pad;
    bytes.resize(size_t(stride * h));
    // 131 is odd, so a byte value recurs only after 256 bytes. Different seeds keep a target from
    // already holding the expected pixels.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 131 + seed);
    strided = vxpx::PixelView::Strided(bytes.data(), w, h, bpp, stride);
    for (int64_t y = 0; y < h; ++y) table.push_back(bytes.data() + y * stride);
    tabled = strided;
    tabled.rows = table.data();
    // With no base pointer left, the rows can be reached only through the table.
    tabled.data = nullptr;
  }
  cv::Mat Mat() const {
    // A header over the same memory, not a copy: it shows later writes and must not outlive the
    // Picture. Each byte is one channel, so 6-byte pixels become CV_8UC(6).
    return cv::Mat(int(strided.height), int(strided.width), CV_8UC(strided.bpp),
                   const_cast<uint8_t*>(bytes.data()), size_t(strided.stride));
  }
};

cv::Mat Reference(const cv::Mat& in, int orientation) {
  cv::Mat out;
  switch (orientation) {
    case 1: out = in.clone(); break;
    case 2: cv::flip(in, out, 1); break;
    case 3: cv::flip(in, out, -1); break;
    case 4: cv::flip(in, out, 0); break;
    case 5: cv::transpose(in, out); break;
    case 6: cv::rotate(in, out, cv::ROTATE_90_CLOCKWISE); break;
    case 7:
      // Rows 1 2 / 3 4 transpose to 1 3 / 2 4, and flipping both axes gives 4 2 / 3 1.
      cv::transpose(in, out);
      cv::flip(out, out, -1);
      break;
    case 8: cv::rotate(in, out, cv::ROTATE_90_COUNTERCLOCKWISE); break;
  }
  return out;
}

bool Same(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return false;
  // Row by row, since strides differ and padding must not count: 37 pixels of 3 bytes compare 111
  // bytes.
  for (int y = 0; y < a.rows; ++y)
    if (std::memcmp(a.ptr(y), b.ptr(y), a.cols * a.elemSize())) return false;
  return true;
}

TEST(PixelGeometry, EveryOrientationMatchesOpenCv) {
  // 1×1, a size not a multiple of the tile, and one large enough for bands.
  const int64_t sizes[][2] = {{1, 1}, {37, 23}, {301, 517}};
  for (int bpp : {1, 2, 3, 4, 6, 8}) {
    for (const auto& wh : sizes) {
      for (int orientation = 1; orientation <= 8; ++orientation) {
        for (bool tables : {false, true}) {
          const bool swapped = orientation >= 5;
          Picture src(wh[0], wh[1], bpp, 5, 1);
          Picture dst(swapped ? wh[1] : wh[0], swapped ? wh[0] : wh[1], bpp, 3, 7);
          ASSERT_TRUE(vxpx::OrientPixels(tables ? src.tabled : src.strided,
                                         tables ? dst.tabled : dst.strided, orientation));
          EXPECT_TRUE(Same(dst.Mat(), Reference(src.Mat(), orientation)))
              << "bpp " << bpp << " size " << wh[0] << "x" << wh[1] << " orientation "
              << orientation << (tables ? " rows" : "");
        }
      }
    }
  }
}

TEST(PixelGeometry, MirrorsInPlace) {
  for (int state = 1; state <= 3; ++state) {
    for (bool tables : {false, true}) {
      // Upside down, odd heights leave a middle row paired with itself; 22 has none.
      for (int64_t h : {int64_t(1), int64_t(22), int64_t(23)}) {
        Picture pic(37, h, 3, 2, 9);
        // Taken before the call, in memory of its own, because mirroring overwrites the source.
        // States 1, 2 and 3 are orientations 2, 4 and 3.
        const cv::Mat expected = Reference(pic.Mat(), state == 1 ? 2 : state == 2 ? 4 : 3);
        const vxpx::PixelView& v = tables ? pic.tabled : pic.strided;
        ASSERT_TRUE(vxpx::MirrorPixels(v, v, state));
        EXPECT_TRUE(Same(pic.Mat(), expected)) << state << (tables ? " rows" : "") << " h " << h;
      }
    }
  }
}

TEST(PixelGeometry, RefusesWhatDoesNotFit) {
  Picture a(4, 3, 4, 0, 1), b(4, 3, 4, 0, 2), c(3, 4, 3, 0, 3);
  EXPECT_FALSE(vxpx::OrientPixels(a.strided, b.strided, 0));
  EXPECT_FALSE(vxpx::OrientPixels(a.strided, b.strided, 9));
  EXPECT_FALSE(vxpx::OrientPixels(a.strided, b.strided, 6));  // not the swapped size
  EXPECT_FALSE(vxpx::OrientPixels(a.strided, c.strided, 6));  // other pixel size
  EXPECT_FALSE(vxpx::MirrorPixels(a.strided, b.strided, 4));
  // One quarter becomes orientation 8, which needs a 3×4 target.
  EXPECT_FALSE(vxpx::QuarterTurn(a.strided, b.strided, 1));
  Picture odd(4, 3, 5, 0, 1), odd2(4, 3, 5, 0, 2);
  // Sizes and state are valid here, so the 5-byte pixel alone causes the refusal.
  EXPECT_FALSE(vxpx::MirrorPixels(odd.strided, odd2.strided, 1));
}

}  // namespace
