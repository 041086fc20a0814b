/*
 * Checks the Sobel, Canny, cross median, box mean and gradient flood fill primitives by working
 * out each expected sample with slow, direct loops, or with OpenCV for Canny, and asking for exact
 * equality. The two Sobel planes of the first test feed its Canny call, so an error in a gradient
 * can show up again in the edges. Sobel makes its own border, while the median and box filters
 * read real memory around the region; their sources therefore carry a margin and are passed by a
 * pointer to the region's first sample.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "platform/ImagePrimitives.h"

namespace {

// A smooth random picture: blobs of a few levels with noise, so that edges
// of every direction appear.
cv::Mat Picture(int w, int h, uint32_t seed) {
  cv::Mat m(h, w, CV_8UC1);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.at<uint8_t>(y, x) = uint8_t(rng() % 256);
  cv::GaussianBlur(m, m, cv::Size(5, 5), 1.0);
  return m;
}

// The 8-bit Sobel forms against the plain weighted sums with the border
// made by hand; then Canny from them against OpenCV's Canny of the picture
// (which takes the same replicated-border Sobel, of the other sign).
TEST(Edges, SobelAndCannyMatchPlainSumsAndTheImageCanny) {
  const cv::Mat img = Picture(37, 23, 3);
  const IppiSize size{img.cols, img.rows};
  int bytes = 0;
  ASSERT_EQ(ippiFilterSobelNegVertGetBufferSize_8u16s_C1R(size, ippMskSize3x3, &bytes), ippStsNoErr);
  std::vector<Ipp8u> buffer(static_cast<size_t>(bytes));
  for (IppiBorderType border : {ippBorderRepl, ippBorderConst}) {
    cv::Mat dx(img.rows, img.cols, CV_16SC1), dy(img.rows, img.cols, CV_16SC1);
    // The ninth-from-last idea of a border value applies to the constant border only: the same 9
    // is returned by `at` below, and replication ignores it there.
    ASSERT_EQ(ippiFilterSobelNegVertBorder_8u16s_C1R(img.data, int(img.step), dx.ptr<Ipp16s>(), int(dx.step), size,
                                                     ippMskSize3x3, border, 9, buffer.data()),
              ippStsNoErr);
    ASSERT_EQ(ippiFilterSobelHorizBorder_8u16s_C1R(img.data, int(img.step), dy.ptr<Ipp16s>(), int(dy.step), size,
                                                   ippMskSize3x3, border, 9, buffer.data()),
              ippStsNoErr);
    // Both returns must be int for the lambda's return type to be deduced, hence the cast. For
    // (-1, 0) it gives 9 with the constant border and the sample at (0, 0) with the replicated
    // one.
    const auto at = [&](int x, int y) {
      if (border == ippBorderConst && (x < 0 || y < 0 || x >= img.cols || y >= img.rows)) return 9;
      return int(img.at<uint8_t>(std::clamp(y, 0, img.rows - 1), std::clamp(x, 0, img.cols - 1)));
    };
    for (int y = 0; y < img.rows; ++y)
      for (int x = 0; x < img.cols; ++x) {
        // Left column minus right column, weighted 1, 2, 1: a picture rising by 1 per column gives
        // 4(x - 1) - 4(x + 1) = -8. The extremes are +-4 * 255 = +-1020, well inside 16 bits.
        const int v = at(x - 1, y - 1) + 2 * at(x - 1, y) + at(x - 1, y + 1) - at(x + 1, y - 1) - 2 * at(x + 1, y) -
                      at(x + 1, y + 1);
        const int h = at(x - 1, y - 1) + 2 * at(x, y - 1) + at(x + 1, y - 1) - at(x - 1, y + 1) - 2 * at(x, y + 1) -
                      at(x + 1, y + 1);
        ASSERT_EQ(dx.at<Ipp16s>(y, x), v);
        ASSERT_EQ(dy.at<Ipp16s>(y, x), h);
      }
    // OpenCV's Canny replicates the border, so gradients made with the constant border have
    // nothing to be compared with.
    if (border != ippBorderRepl) continue;
    int cannyBytes = 0;
    ASSERT_EQ(ippiCannyGetSize(size, &cannyBytes), ippStsNoErr);
    std::vector<Ipp8u> cannyBuffer(static_cast<size_t>(cannyBytes));
    // The last pair lies above any possible gradient. In |dx| + |dy| the weights of two opposite
    // corners cancel and the other six samples count twice, three of them with each sign, so the
    // sum is at most 6 * 255 = 1530, below 2000.
    for (const auto& t : {std::pair{20.0f, 60.0f}, std::pair{5.0f, 200.0f}, std::pair{2000.0f, 3000.0f}}) {
      // The prefill of 7 is neither 0 nor 255, the two values OpenCV's Canny writes, so a sample
      // left unwritten counts as a difference.
      cv::Mat edges(img.rows, img.cols, CV_8UC1, cv::Scalar(7)), expected;
      ASSERT_EQ(ippiCanny_16s8u_C1R(dx.ptr<Ipp16s>(), int(dx.step), dy.ptr<Ipp16s>(), int(dy.step), edges.data,
                                    int(edges.step), size, t.first, t.second, cannyBuffer.data()),
                ippStsNoErr);
      // The final false selects |dx| + |dy| as the magnitude. Flipping the sign of both gradients
      // changes neither that sum nor the line along which neighbours are compared.
      cv::Canny(img, expected, t.first, t.second, 3, false);
      EXPECT_EQ(cv::countNonZero(edges != expected), 0) << t.first;
      if (t.first >= 2000) {
        EXPECT_EQ(cv::countNonZero(edges), 0);
      } else {
        // Two empty edge maps would also be equal, so the lower thresholds must find something.
        EXPECT_GT(cv::countNonZero(edges), 0);
      }
    }
  }
  EXPECT_EQ(ippiFilterSobelHorizBorder_8u16s_C1R(img.data, int(img.step), nullptr, 80, size, ippMskSize3x3,
                                                 ippBorderRepl, 0, buffer.data()),
            ippStsNullPtrErr);
  // The refusal of the mask is what counts here; the work buffer is cast merely to supply a
  // destination that is not null.
  EXPECT_EQ(ippiFilterSobelHorizBorder_8u16s_C1R(img.data, int(img.step), reinterpret_cast<Ipp16s*>(buffer.data()),
                                                 80, size, ippMskSize5x5, ippBorderRepl, 0, buffer.data()),
            ippStsMaskSizeErr);
}

// A padded plane: the filters read `pad` samples around the region.
struct Padded {
  // w and h measure the inner region, not the matrix, which is larger by pad on every side.
  // Coordinates for at() run from -pad to w - 1 + pad, and likewise for rows.
  int w, h, pad;
  cv::Mat all;
  Padded(int w_, int h_, int pad_, uint32_t seed) : w(w_), h(h_), pad(pad_), all(Picture(w_ + 2 * pad_, h_ + 2 * pad_, seed)) {
    std::mt19937 rng(seed + 1);
    // Single outliers put back after the blur, since a smooth picture would give the median little
    // to reject. The order in which the row and column are drawn is up to the compiler, so
    // pictures may differ between builds; the expected values come from the same picture and
    // follow along.
    for (int i = 0; i < 40; ++i) all.at<uint8_t>(int(rng() % all.rows), int(rng() % all.cols)) = uint8_t(rng());
  }
  int at(int x, int y) const { return all.at<uint8_t>(y + pad, x + pad); }
  const Ipp8u* origin() const { return all.ptr<uint8_t>(pad) + pad; }
  int step() const { return int(all.step); }
};

TEST(Edges, CrossMedianAndBoxMeanMatchPlainLoops) {
  // A pad of 4 is the farthest reach used below: mask 1x5 with anchor row 4 reads four rows up,
  // and 5x4 with anchor column 4 reads four columns left.
  const Padded src(19, 11, 4, 5);
  cv::Mat out(11, 19, CV_8UC1);
  for (int arm : {1, 2}) {
    ASSERT_EQ(ippiFilterMedianCross_8u_C1R(src.origin(), src.step(), out.data, int(out.step), IppiSize{19, 11},
                                           arm == 1 ? ippMskSize3x3 : ippMskSize5x5),
              ippStsNoErr);
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 19; ++x) {
        // The centre goes in once and each arm step adds four samples, making 5 or 9 in all. The
        // count is odd, so index size / 2 is the true middle.
        std::vector<int> w{src.at(x, y)};
        for (int k = 1; k <= arm; ++k)
          for (int v : {src.at(x - k, y), src.at(x + k, y), src.at(x, y - k), src.at(x, y + k)}) w.push_back(v);
        std::sort(w.begin(), w.end());
        ASSERT_EQ(out.at<uint8_t>(y, x), w[w.size() / 2]) << arm;
      }
  }
  struct BoxCase {
    IppiSize mask;
    IppiPoint anchor;
  };
  // Even sizes and anchors on the window's rim catch a filter that assumes a centred window. Mask
  // 4x2 with anchor (0, 1) covers columns x to x + 3 and rows y - 1 to y.
  for (const BoxCase c : {BoxCase{{3, 3}, {1, 1}}, BoxCase{{4, 2}, {0, 1}}, BoxCase{{1, 5}, {0, 4}},
                          BoxCase{{5, 4}, {4, 0}}, BoxCase{{1, 1}, {0, 0}}}) {
    ASSERT_EQ(ippiFilterBox_8u_C1R(src.origin(), src.step(), out.data, int(out.step), IppiSize{19, 11}, c.mask,
                                   c.anchor),
              ippStsNoErr);
    const int n = c.mask.width * c.mask.height;
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 19; ++x) {
        int sum = 0;
        for (int j = 0; j < c.mask.height; ++j)
          for (int i = 0; i < c.mask.width; ++i) sum += src.at(x - c.anchor.x + i, y - c.anchor.y + j);
        // Integer form of the mean rounded to nearest, halves upwards: for n = 8 and sum = 12 the
        // mean is 1.5 and (24 + 8) / 16 gives 2.
        ASSERT_EQ(out.at<uint8_t>(y, x), (2 * sum + n) / (2 * n)) << c.mask.width << "x" << c.mask.height;
      }
  }
  // Anchor columns of a 3-wide mask run from 0 to 2, so 3 is the first one outside.
  EXPECT_EQ(ippiFilterBox_8u_C1R(src.origin(), src.step(), out.data, int(out.step), IppiSize{19, 11}, IppiSize{3, 3},
                                 IppiPoint{3, 0}),
            ippStsAnchorErr);
  EXPECT_EQ(ippiFilterBox_8u_C1R(src.origin(), src.step(), out.data, int(out.step), IppiSize{19, 11}, IppiSize{0, 3},
                                 IppiPoint{0, 0}),
            ippStsMaskSizeErr);
}

// Three interleaved channels against the plain sums of each, with masks of
// 1, 441 and 135 samples (the multiply-and-shift quotient of the larger
// ones rounded as the division).
TEST(Edges, BoxMeanOfThreeChannelsMatchesPlainSums) {
  const int w = 23, h = 9;
  for (const auto& [mask, anchor] : {std::pair{IppiSize{1, 1}, IppiPoint{0, 0}},
                                     std::pair{IppiSize{21, 21}, IppiPoint{10, 10}},
                                     std::pair{IppiSize{45, 3}, IppiPoint{3, 2}}}) {
    // Exactly the samples that the windows of all w x h outputs cover, with none to spare.
    cv::Mat padded(h + mask.height - 1, w + mask.width - 1, CV_8UC3);
    cv::randu(padded, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::Mat out(h, w, CV_8UC3, cv::Scalar::all(7));
    // The step along a row is three bytes per pixel. Because the region starts at the anchor, the
    // window of output (x, y) starts at padded (x, y), and the sums below need no anchor.
    const Ipp8u* origin = padded.ptr<Ipp8u>(anchor.y) + 3 * anchor.x;
    ASSERT_EQ(ippiFilterBox_8u_C3R(origin, int(padded.step), out.data, int(out.step), IppiSize{w, h}, mask, anchor),
              ippStsNoErr);
    const int n = mask.width * mask.height;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          int sum = 0;
          for (int j = 0; j < mask.height; ++j)
            for (int i = 0; i < mask.width; ++i) sum += padded.at<cv::Vec3b>(y + j, x + i)[c];
          ASSERT_EQ(out.at<cv::Vec3b>(y, x)[c], (2 * sum + n) / (2 * n)) << mask.width << "x" << mask.height;
        }
  }
}

// The gradient fill against a breadth-first closure over the original
// values.
TEST(Edges, GradientFloodFillJoinsNeighboursWithinTheirRange) {
  const int w = 24, h = 15;
  std::mt19937 rng(11);
  for (int round = 0; round < 6; ++round) {
    cv::Mat img(h, w, CV_8UC3);
    // The largest value is 100 + 23 * 3 + 8 = 177, so the cast never wraps, and the slope differs
    // per channel.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) img.at<cv::Vec3b>(y, x)[c] = uint8_t(100 + x * (c + 1) + int(rng() % 9));
    const Ipp8u minDelta[3] = {Ipp8u(2 + round), 3, 6}, maxDelta[3] = {5, Ipp8u(4 + round), 8};
    const IppiPoint seed{int(rng() % w), int(rng() % h)};
    // Pixels are marked when queued, not when taken out, so each enters the queue once and area
    // counts it once.
    std::vector<uint8_t> in(size_t(w) * h, 0);
    std::deque<std::pair<int, int>> queue{{seed.x, seed.y}};
    in[size_t(seed.y) * w + seed.x] = 1;
    int area = 0;
    while (!queue.empty()) {
      const auto [x, y] = queue.front();
      queue.pop_front();
      ++area;
      // The range is taken around the pixel already joined, not around the seed, so the fill can
      // drift far from the seed's colour.
      const cv::Vec3b n = img.at<cv::Vec3b>(y, x);
      const int dxs[4] = {1, -1, 0, 0}, dys[4] = {0, 0, 1, -1};
      for (int k = 0; k < 4; ++k) {
        const int px = x + dxs[k], py = y + dys[k];
        if (px < 0 || py < 0 || px >= w || py >= h || in[size_t(py) * w + px]) continue;
        const cv::Vec3b v = img.at<cv::Vec3b>(py, px);
        bool ok = true;
        // All three channels must agree. The limits are lopsided, so a step may be allowed in one
        // direction only: in round 0 channel 1 goes from 110 to anything in 107..114, yet from 114
        // back to 110 is refused.
        for (int c = 0; c < 3; ++c) ok = ok && n[c] - minDelta[c] <= v[c] && v[c] <= n[c] + maxDelta[c];
        if (!ok) continue;
        in[size_t(py) * w + px] = 1;
        queue.emplace_back(px, py);
      }
    }
    cv::Mat filled = img.clone();
    // The picture's values start at 100, so these cannot occur in it and a filled pixel is never
    // mistaken for an untouched one.
    const Ipp8u newVal[3] = {1, 2, 3};
    IppiConnectedComp region{};
    ASSERT_EQ(ippiFloodFill_Grad4Con_8u_C3IR(filled.data, int(filled.step), IppiSize{w, h}, seed, newVal, minDelta,
                                             maxDelta, &region, nullptr),
              ippStsNoErr);
    EXPECT_EQ(region.area, area);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const cv::Vec3b expected = in[size_t(y) * w + x] ? cv::Vec3b(1, 2, 3) : img.at<cv::Vec3b>(y, x);
        ASSERT_EQ(filled.at<cv::Vec3b>(y, x), expected) << x << "," << y << " round " << round;
      }
  }
}

}  // namespace
