/*
 * Checks how edges are found, thinned, thickened and summarised for the segmenter. Some tests call
 * the steps directly on small planes, against values worked out by hand or against ClippedWindow,
 * a plain reference filter. Others bind an Image to a Grabcut, which builds its planes, and then
 * read them back; the bind has to come first, since the plane sizes and alignedWidth are taken
 * from it. Rows lie a stride apart, often wider than the image, so several tests fill buffers with
 * a marker value to show which bytes a call wrote.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "GrabcutFixture.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "selection/edges/EdgeTools.h"
#include "selection/graphcut/GrabcutMorphology.h"

using grabcuttest::At;
using grabcuttest::Bgr;
using grabcuttest::Image;
using grabcuttest::MakeGrabcut;
using kelto::Grabcut;

namespace {

// Maximum (dilate) or minimum over the part of the k x k window inside the
// w x h plane.
std::vector<unsigned char> ClippedWindow(const std::vector<unsigned char>& src, int stride, int w, int h, int k,
                                         bool dilate) {
  // Starts as a copy of src, so bytes between w and stride keep the source's values. They are not
  // filter results, and callers must not compare them as such.
  std::vector<unsigned char> out(src);
  // Meant for odd k: 5 gives r = 2 and a window from -2 to 2. An even k would act as k + 1.
  const int r = k / 2;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The starting value loses to any pixel: 0 for a maximum, 255 for a minimum. The window
      // always contains the pixel itself, so v ends as a real source value.
      int v = dilate ? 0 : 255;
      for (int j = std::max(0, y - r); j <= std::min(h - 1, y + r); ++j)
        for (int i = std::max(0, x - r); i <= std::min(w - 1, x + r); ++i) {
          const int s = src[size_t(j) * size_t(stride) + size_t(i)];
          v = dilate ? std::max(v, s) : std::min(v, s);
        }
      out[size_t(y) * size_t(stride) + size_t(x)] = uint8_t(v);
    }
  return out;
}

// Copies whole rows, padding included, so data must have stride x h readable bytes.
std::vector<unsigned char> Plane(const unsigned char* data, int stride, int h) {
  return std::vector<unsigned char>(data, data + size_t(stride) * size_t(h));
}

// The segmenter's edge map of a bound image, rows of alignedWidth bytes,
// with its padding bytes set to 0 so that planes compare whole.
std::vector<unsigned char> EdgeMap(const Grabcut& g) {
  std::vector<unsigned char> map = Plane(g.edgeMap, g.alignedWidth, g.height);
  for (int y = 0; y < g.height; ++y)
    for (int x = g.width; x < g.alignedWidth; ++x) map[size_t(y) * size_t(g.alignedWidth) + size_t(x)] = 0;
  return map;
}

// Counts any non-zero value, and only within the image width, so padding bytes cannot add to the
// result.
int EdgeCount(const Grabcut& g) {
  int n = 0;
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) n += At(g, g.edgeMap, x, y) != 0;
  return n;
}

// A left half of `left`, a right half of `right` grey.
Image Step(int w, int h, unsigned char left, unsigned char right) {
  // With an odd width the right part gets the extra column, as it starts at w / 2. A width of 1 is
  // all `right`.
  Image image(w, h, Bgr{left, left, left});
  for (int y = 0; y < h; ++y)
    for (int x = w / 2; x < w; ++x) image.Set(x, y, Bgr{right, right, right});
  return image;
}

}  // namespace

// The sizes run from planes smaller than the window in both directions to 20 x 18, where even k =
// 17 fits whole for a few pixels: columns 8 to 11 of rows 8 and 9. Clipped and full windows are
// thus both compared.
TEST(GrabcutMorphology, EveryRegionGetsTheClippedWindow) {
  struct Case {
    int w, h;
  } sizes[] = {{1, 1}, {1, 7}, {4, 12}, {3, 3}, {6, 6}, {8, 5}, {12, 9}, {20, 18}};
  uint32_t seed = 12345;
  for (const Case& c : sizes) {
    for (int k : {3, 5, 7, 17}) {
      for (bool dilate : {true, false}) {
        // Three spare bytes end each row, and dst is filled with 0xCD, so a write past the row's
        // width shows up.
        const int stride = c.w + 3;
        std::vector<unsigned char> src(size_t(stride) * size_t(c.h));
        for (unsigned char& v : src) {
          // The seed is fixed and unsigned arithmetic wraps, so each run tests the same planes.
          // About one pixel in five is 255 and the rest lie in 0 to 63, which gives both the
          // maximum and the minimum something to find.
          seed = seed * 1103515245u + 12345u;
          v = (seed >> 16) % 5 == 0 ? 255 : uint8_t((seed >> 8) & 0x3F);
        }
        std::vector<unsigned char> dst(src.size(), 0xCD);
        const int rc = dilate ? kelto::tq_SafeDilate(src.data(), stride, dst.data(), stride, IppiSize{c.w, c.h}, k)
                              : kelto::tq_SafeErode(src.data(), stride, dst.data(), stride, IppiSize{c.w, c.h}, k);
        ASSERT_EQ(rc, 0);
        const std::vector<unsigned char> expected = ClippedWindow(src, stride, c.w, c.h, k, dilate);
        for (int y = 0; y < c.h; ++y)
          for (int x = 0; x < stride; ++x) {
            const size_t at = size_t(y) * size_t(stride) + size_t(x);
            ASSERT_EQ(dst[at], x < c.w ? expected[at] : 0xCD)
                << c.w << "x" << c.h << " k " << k << (dilate ? " dilate" : " erode") << " at " << x << "," << y;
          }
      }
    }
  }
}

TEST(GrabcutMorphology, RefusalsLeaveTheDestination) {
  std::vector<unsigned char> src(16, 255), dst(16, 7);
  // In order: no source, no destination, zero width, an even window, a window of 0, a negative
  // one, and a step of 3 bytes for rows of 4 pixels. The one step serves both planes.
  struct Case {
    const unsigned char* src;
    unsigned char* dst;
    IppiSize roi;
    int step, k;
  } cases[] = {{nullptr, dst.data(), {4, 4}, 4, 3}, {src.data(), nullptr, {4, 4}, 4, 3},
               {src.data(), dst.data(), {0, 4}, 4, 3}, {src.data(), dst.data(), {4, 4}, 4, 4},
               {src.data(), dst.data(), {4, 4}, 4, 0},  {src.data(), dst.data(), {4, 4}, 4, -3},
               {src.data(), dst.data(), {4, 4}, 3, 5}};
  for (const Case& c : cases) {
    EXPECT_EQ(kelto::tq_SafeDilate(c.src, c.step, c.dst, c.step, c.roi, c.k), -1);
    EXPECT_EQ(kelto::tq_SafeErode(c.src, c.step, c.dst, c.step, c.roi, c.k), -1);
  }
  // Checked once after all calls, as they share dst. The source is all 255, so a filter that ran
  // would have replaced the 7s.
  for (unsigned char v : dst) EXPECT_EQ(v, 7);
}

TEST(GrabcutEdges, ThinningWindows) {
  // One row (row 3 of a W x 7 plane) of marked pixels: edge 255 with the
  // horizontal derivative dominating, gradient sums as given; -1 leaves a
  // pixel unmarked (edge but |dx| = |dy|), 0 ... a sum.
  struct Case {
    const char* what;
    std::vector<int> sums;
    std::vector<int> kept;  // 1 where the edge stays
  } cases[] = {
      {"equal sums: the left one, the other marked ones cleared", {0, 3, 0, 0, 3, 0, 0}, {0, 1, 0, 0, 0, 0, 0}},
      {"all sums 0: all kept", {0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1}},
      {"unmarked pixels stay", {1, -1, 5, -1, 2, 1, 1}, {0, 1, 1, 1, 0, 0, 0}},
      {"W 10: windows at 0 and 3, column 9 in the second", {1, 1, 4, 1, 1, 1, 1, 1, 1, 6}, {0, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
      {"a cleared pixel chosen by the next window stays cleared", {1, 1, 10, 1, 1, 8, 1, 1, 1, 1},
       {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"W 8: column 7 in no window", {1, 1, 1, 5, 1, 1, 1, 9}, {0, 0, 0, 1, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    const int w = int(c.sums.size()), h = 7, stride = 16;
    std::vector<unsigned char> edges(size_t(stride) * h, 0);
    // The derivative planes are packed at w values a row, while edges and sum use the stride of
    // 16. Row 3 therefore starts at 3 * w in one and 3 * 16 in the other, and the call takes each
    // step separately.
    std::vector<int16_t> ax(size_t(w) * h, 0), ay(size_t(w) * h, 0), sum(size_t(stride) * h, 0);
    for (int x = 0; x < w; ++x) {
      edges[3 * stride + size_t(x)] = 255;
      ax[3 * size_t(w) + size_t(x)] = 10;
      // 10 against 2 marks the pixel as horizontal; 10 against 10 is a tie, which leaves it
      // unmarked.
      ay[3 * size_t(w) + size_t(x)] = c.sums[size_t(x)] < 0 ? 10 : 2;
      sum[3 * stride + size_t(x)] = int16_t(std::max(c.sums[size_t(x)], 0));
    }
    // In each window of seven the marked pixel with the largest sum stays and the other marked
    // ones are cleared. Ten columns give windows 0 to 6 and 3 to 9; eight give only 0 to 6. In the
    // row with 10 and 8, the first window keeps column 2 and clears column 5. The second still
    // picks column 5 for its 8 and clears the rest, so only column 2 remains.
    Grabcut::ThinEdgesAlongGradient(edges.data(), stride, ax.data(), ay.data(), w, sum.data(), stride, w, h);
    for (int x = 0; x < w; ++x) EXPECT_EQ(edges[3 * stride + size_t(x)], c.kept[size_t(x)] ? 255 : 0) << c.what << " x " << x;
  }
}

TEST(GrabcutEdges, ThinningDownColumnsAndSmallPlanes) {
  // Column 2 of a 7 x 7 plane: vertical derivative dominating, rows 1 and 4
  // of equal sum: the upper one stays.
  const int w = 7, h = 7, stride = 16;
  std::vector<unsigned char> edges(size_t(stride) * h, 0);
  std::vector<int16_t> ax(size_t(w) * h, 1), ay(size_t(w) * h, 9), sum(size_t(stride) * h, 0);
  for (int y = 0; y < h; ++y) edges[size_t(y) * stride + 2] = 255;
  sum[1 * stride + 2] = 7;
  sum[4 * stride + 2] = 7;
  Grabcut::ThinEdgesAlongGradient(edges.data(), stride, ax.data(), ay.data(), w, sum.data(), stride, w, h);
  for (int y = 0; y < h; ++y) EXPECT_EQ(edges[size_t(y) * stride + 2], y == 1 ? 255 : 0) << y;

  // Narrower or lower than 7: nothing thinned.
  for (int y = 0; y < h; ++y) edges[size_t(y) * stride + 2] = 255;
  // The buffers are still 7 x 7; only the size passed in drops to 6, below the window length. The
  // column was set back to 255 first, so any clearing would show.
  Grabcut::ThinEdgesAlongGradient(edges.data(), stride, ax.data(), ay.data(), w, sum.data(), stride, 6, h);
  Grabcut::ThinEdgesAlongGradient(edges.data(), stride, ax.data(), ay.data(), w, sum.data(), stride, w, 6);
  for (int y = 0; y < h; ++y) EXPECT_EQ(edges[size_t(y) * stride + 2], 255) << y;
}

TEST(GrabcutEdges, GradientStrengthByHand) {
  auto g = MakeGrabcut(1);
  engutil::QvImage* grey = engutil::qvCreateImage(kelto::QvSize{3, 3}, 8, 1);
  ASSERT_NE(grey, nullptr);
  const unsigned char values[3][3] = {{0, 10, 40}, {20, 20, 20}, {21, 25, 20}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) grey->imageData[y * grey->rowStride + x] = values[y][x];
  std::vector<unsigned char> out(5 * 3, 0xEE);
  g->ComputeGradientStrength(grey, out.data(), 5);
  // Each value is half the sum, rounded down, of the largest horizontal and the largest vertical
  // difference to a direct neighbour. At the top middle, max(10, 30) = 30 across and 10 down give
  // 20; at the bottom left, 4 and 1 give 2. At the border only the neighbours that exist count.
  const unsigned char expected[3][3] = {{15, 20, 25}, {10, 5, 10}, {2, 5, 2}};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(out[size_t(y) * 5 + size_t(x)], expected[y][x]) << x << "," << y;
    // Rows of out are 5 bytes for 3 pixels, so byte 3 must still hold the fill value.
    EXPECT_EQ(out[size_t(y) * 5 + 3], 0xEE);
  }
  engutil::qvReleaseImage(&grey);

  // Narrower or lower than 2: nothing written.
  for (kelto::QvSize size : {kelto::QvSize{1, 5}, kelto::QvSize{5, 1}}) {
    grey = engutil::qvCreateImage(size, 8, 1);
    ASSERT_NE(grey, nullptr);
    std::memset(grey->imageData, 100, size_t(grey->rowStride) * size_t(size.height));
    std::fill(out.begin(), out.end(), 0xEE);
    g->ComputeGradientStrength(grey, out.data(), 5);
    for (unsigned char v : out) EXPECT_EQ(v, 0xEE);
    engutil::qvReleaseImage(&grey);
  }
  g->ComputeGradientStrength(nullptr, out.data(), 5);
}

TEST(GrabcutEdges, BlockSummaries) {
  auto g = MakeGrabcut(1);
  Image image(10, 10, Bgr{0, 0, 0});
  ASSERT_TRUE(image.Bind(*g));
  const size_t aw = size_t(g->alignedWidth);
  std::vector<unsigned char> out(aw * 10, 0xEE);
  // Binding built the edge map from a black image; the test overwrites it, padding included, to
  // control what is summarised.
  std::memset(g->edgeMap, 255, aw * 10);
  g->ComputeSubsampleEdgeMap(out.data(), 4);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < int(aw); ++x) {
      // The summary keeps the full plane size: a block's result goes to its top left pixel and
      // every other byte, padding too, becomes 0. With factor 4 on 10 x 10, whole blocks start at
      // 0 and 4 only; one at 8 would need columns up to 11.
      const bool corner = (x == 0 || x == 4) && (y == 0 || y == 4);
      EXPECT_EQ(out[size_t(y) * aw + size_t(x)], corner ? 255 : 0) << x << "," << y;
    }
  // An edge pixel marks only its own block; incomplete blocks stay 0.
  std::memset(g->edgeMap, 0, aw * 10);
  // With factor 2, the pixel at (5, 6) marks (4, 6) and the one at (9, 9) marks (8, 8). With
  // factor 4, the first marks (4, 4), while the second falls in an incomplete block and marks
  // nothing.
  g->edgeMap[6 * aw + 5] = 255;
  g->edgeMap[9 * aw + 9] = 255;
  g->ComputeSubsampleEdgeMap(out.data(), 2);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < int(aw); ++x)
      EXPECT_EQ(out[size_t(y) * aw + size_t(x)], ((x == 4 && y == 6) || (x == 8 && y == 8)) ? 255 : 0);
  g->ComputeSubsampleEdgeMap(out.data(), 4);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < int(aw); ++x) EXPECT_EQ(out[size_t(y) * aw + size_t(x)], (x == 4 && y == 4) ? 255 : 0);
  // A factor below 1 or no plane: nothing.
  std::fill(out.begin(), out.end(), 0xEE);
  g->ComputeSubsampleEdgeMap(out.data(), 0);
  g->ComputeSubsampleEdgeMap(nullptr, 2);
  for (unsigned char v : out) EXPECT_EQ(v, 0xEE);
}

TEST(GrabcutEdges, NarrowImagesSkipTheMedianAndTheThinning) {
  // A bright dot the 7 x 7 median removes: edges without it, none with it.
  auto g = MakeGrabcut(1);
  Image narrow(6, 20, Bgr{20, 20, 20});
  narrow.Set(3, 10, Bgr{250, 250, 250});
  ASSERT_TRUE(narrow.Bind(*g));
  EXPECT_GT(EdgeCount(*g), 0);

  // The plain grey through the same detector and clean-up.
  engutil::QvImage* header = engutil::qvCreateImageHeader(kelto::QvSize{6, 20}, 8, 3);
  engutil::qvSetImageData(header, narrow.pixels.data(), narrow.step);
  engutil::QvImage* grey = engutil::qvCreateImage(kelto::QvSize{6, 20}, 8, 1);
  ASSERT_EQ(engutil::ippiBGRToGray(header, grey), 0);
  kelto::CannyEdgeDetector detector;
  // Both thresholds have to agree with those used while binding, or the two maps may differ, as
  // they are compared byte for byte.
  detector.m_fLowThreshold = 50;
  detector.m_fHighThreshold = 200;
  ASSERT_TRUE(detector.AllocateMemory(6, 20, true));
  ASSERT_TRUE(detector.DetectEdge(grey, nullptr));
  // Zero-filled, with only six bytes copied into each row, so its padding matches the zeroed
  // padding that EdgeMap returns.
  std::vector<unsigned char> expected(size_t(g->alignedWidth) * 20, 0);
  for (int y = 0; y < 20; ++y)
    std::memcpy(&expected[size_t(y) * size_t(g->alignedWidth)],
                detector.m_pEdgeImage->imageData + y * detector.m_pEdgeImage->rowStride, 6);
  // Runs after the copy and before the comparison, because the bound edge map has been through
  // this clean-up as well.
  kelto::RemoveRedundantEdgePixels(kelto::QvSize{6, 20}, expected.data(), g->alignedWidth);
  EXPECT_EQ(EdgeMap(*g), expected);
  engutil::qvReleaseImage(&grey);
  engutil::qvReleaseImageHeader(&header);

  Image wide(20, 20, Bgr{20, 20, 20});
  wide.Set(10, 10, Bgr{250, 250, 250});
  // The same segmenter is bound again to a larger image. The dot is one of 49 values in a 7 x 7
  // window, so the median there is the surrounding 20 and no edge is left.
  ASSERT_TRUE(wide.Bind(*g));
  EXPECT_EQ(EdgeCount(*g), 0);

  // One pixel wide: no gradient strength, every other plane built.
  Image line(1, 10, Bgr{20, 20, 20});
  ASSERT_TRUE(line.Bind(*g));
  // The plane exists even though a width of 1 is too narrow for its values to be computed. The two
  // grey images are gone once binding ends, so code that runs later cannot rely on them.
  EXPECT_NE(g->gradientStrength, nullptr);
  EXPECT_NE(g->thickEdgeMap, nullptr);
  EXPECT_NE(g->edgeMapQuarter, nullptr);
  EXPECT_EQ(g->greyImage, nullptr);
  EXPECT_EQ(g->smoothedGreyImage, nullptr);
}

TEST(GrabcutEdges, PlanesOfAStepImage) {
  // 20 x 16 and 4 x 12 (narrower than the 5 x 5 dilation).
  for (int w : {20, 4}) {
    auto g = MakeGrabcut(1);
    const int h = w == 20 ? 16 : 12;
    Image image = Step(w, h, 10, 240);
    ASSERT_TRUE(image.Bind(*g));
    const int aw = g->alignedWidth;
    ASSERT_GT(EdgeCount(*g), 0) << w;

    int32_t maxSum = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int gx = At(*g, g->gradientX, x, y), gy = At(*g, g->gradientY, x, y);
        // The sum is of absolute values, so derivatives of opposite sign do not cancel. The
        // maximum is taken over image pixels only, not over padding.
        ASSERT_EQ(At(*g, g->gradientSum, x, y), std::abs(gx) + std::abs(gy)) << x << "," << y;
        maxSum = std::max(maxSum, std::abs(gx) + std::abs(gy));
      }
    EXPECT_EQ(g->maxGradientSum, maxSum);
    EXPECT_GT(maxSum, 0);
    // The step's derivative runs across it: up to 4 x 230.
    EXPECT_EQ(std::abs(At(*g, g->gradientX, w / 2, h / 2)), 4 * 230);
    EXPECT_EQ(At(*g, g->gradientY, w / 2, h / 2), 0);

    // thick = 3 x 3 erosion of the 5 x 5 dilation, clipped windows.
    const std::vector<unsigned char> edges = EdgeMap(*g);
    // The order matters. Away from the borders, a line one pixel wide at x grows to x - 2 to x + 2
    // and shrinks back to x - 1 to x + 1, three pixels wide. Eroding first would erase it.
    const std::vector<unsigned char> thick =
        ClippedWindow(ClippedWindow(edges, aw, w, h, 5, true), aw, w, h, 3, false);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(At(*g, g->thickEdgeMap, x, y), thick[size_t(y) * size_t(aw) + size_t(x)]) << w << ": " << x << "," << y;

    std::vector<unsigned char> half(size_t(aw) * size_t(h)), quarter(half.size());
    g->ComputeSubsampleEdgeMap(half.data(), 2);
    g->ComputeSubsampleEdgeMap(quarter.data(), 4);
    // Whole planes are compared, padding included, which works because the summary writes 0 there.
    EXPECT_EQ(Plane(g->edgeMapHalf, aw, h), half);
    EXPECT_EQ(Plane(g->edgeMapQuarter, aw, h), quarter);
    // The scratch buffer was grown for the dilation and stays.
    EXPECT_GE(g->localBuffer.capacity, size_t(aw) * size_t(h));
  }
}
