#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "platform/ImagePrimitives.h"

namespace {

// A plane of W x H samples inside a border of `pad` on every side, rows of
// `stride` samples (a few to spare, so that steps and widths differ).
template <class T>
struct Plane {
  int width, height, pad, stride;
  std::vector<T> data;
  Plane(int w, int h, int p) : width(w), height(h), pad(p), stride(w + 2 * p + 3), data(size_t(stride) * (h + 2 * p)) {}
  T& at(int x, int y) { return data[size_t(y + pad) * stride + size_t(x + pad)]; }
  T* origin() { return &at(0, 0); }
  int step() const { return stride * int(sizeof(T)); }
};

// Median of the window of (x, y) in a plane whose border is filled.
template <class T, class Less>
T BruteMedian(Plane<T>& p, int x, int y, IppiSize mask, IppiPoint anchor, Less less) {
  std::vector<T> w;
  for (int j = 0; j < mask.height; ++j)
    for (int i = 0; i < mask.width; ++i) w.push_back(p.at(x - anchor.x + i, y - anchor.y + j));
  std::sort(w.begin(), w.end(), less);
  return w[w.size() / 2];
}

struct MedianCase {
  int width, height;
  IppiSize mask;
  IppiPoint anchor;
};
const MedianCase kMedianCases[] = {
    {7, 5, {1, 1}, {0, 0}},  {23, 9, {3, 3}, {1, 1}}, {40, 11, {5, 5}, {2, 2}}, {17, 6, {3, 1}, {1, 0}},
    {5, 19, {1, 5}, {0, 4}}, {30, 8, {7, 3}, {0, 2}}, {12, 12, {9, 9}, {4, 4}}, {1, 1, {5, 5}, {2, 2}},
    {50, 7, {11, 3}, {5, 1}}, {3, 30, {1, 27}, {0, 13}},
};

// Random 16-bit planes over the whole range, and with values close together
// so that windows hold repeats, against a sort of each window. Windows of up
// to 25 samples and larger ones take different roads; planes narrower than
// eight samples too.
TEST(FilterMedian, SixteenBitMatchesASortOfEachWindow) {
  std::mt19937 rng(7);
  for (const MedianCase& c : kMedianCases) {
    for (int spread : {65536, 9}) {
      const int pad = std::max(c.mask.width, c.mask.height);
      Plane<Ipp16s> src(c.width, c.height, pad), dst(c.width, c.height, 0);
      std::uniform_int_distribution<int> value(-32768, -32768 + spread - 1);
      for (Ipp16s& v : src.data) v = Ipp16s(value(rng) + (spread < 65536 ? 32700 : 0));
      src.data[0] = -32768;
      src.data.back() = 32767;
      ASSERT_EQ(ippiFilterMedian_16s_C1R(src.origin(), src.step(), dst.origin(), dst.step(), {c.width, c.height},
                                         c.mask, c.anchor),
                ippStsNoErr);
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
          ASSERT_EQ(dst.at(x, y), BruteMedian(src, x, y, c.mask, c.anchor, std::less<Ipp16s>()))
              << c.mask.width << "x" << c.mask.height << " spread " << spread << " at " << x << "," << y;
    }
  }
}

// 8-bit planes, over the whole range and with values close together; the
// centred squares take OpenCV's road, which must not see past the windows
// (the border around the source holds values no window may give).
TEST(FilterMedian, EightBitMatchesASortOfEachWindow) {
  std::mt19937 rng(5);
  for (const MedianCase& c : kMedianCases) {
    for (int spread : {256, 4}) {
      const int pad = std::max(c.mask.width, c.mask.height);
      Plane<Ipp8u> src(c.width, c.height, pad), dst(c.width, c.height, 0);
      std::fill(src.data.begin(), src.data.end(), Ipp8u(255));
      std::uniform_int_distribution<int> value(0, spread - 1);
      for (int y = -c.mask.height; y < c.height + c.mask.height; ++y)
        for (int x = -c.mask.width; x < c.width + c.mask.width; ++x) {
          const bool window = x >= -c.anchor.x && x < c.width - c.anchor.x + c.mask.width - 1 &&
                              y >= -c.anchor.y && y < c.height - c.anchor.y + c.mask.height - 1;
          if (window && x >= -pad && y >= -pad && x < c.width + pad && y < c.height + pad)
            src.at(x, y) = Ipp8u(value(rng));
        }
      ASSERT_EQ(ippiFilterMedian_8u_C1R(src.origin(), src.step(), dst.origin(), dst.step(), {c.width, c.height},
                                        c.mask, c.anchor),
                ippStsNoErr);
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
          ASSERT_EQ(dst.at(x, y), BruteMedian(src, x, y, c.mask, c.anchor, std::less<Ipp8u>()))
              << c.mask.width << "x" << c.mask.height << " spread " << spread << " at " << x << "," << y;
    }
  }
  Ipp8u s[9] = {}, d[9] = {};
  EXPECT_EQ(ippiFilterMedian_8u_C1R(s, 3, d, 3, {1, 1}, {4, 3}, {1, 1}), ippStsMaskSizeErr);
  EXPECT_EQ(ippiFilterMedian_8u_C1R(nullptr, 3, d, 3, {1, 1}, {3, 3}, {1, 1}), ippStsNullPtrErr);
}

TEST(FilterMedian, FloatMatchesASortOfEachWindowWithEveryValueOrdered) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> value(-100.0f, 100.0f);
  const float specials[] = {-0.0f, 0.0f, std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min()};
  for (const MedianCase& c : kMedianCases) {
    const int pad = std::max(c.mask.width, c.mask.height);
    Plane<Ipp32f> src(c.width, c.height, pad), dst(c.width, c.height, 0);
    for (size_t i = 0; i < src.data.size(); ++i) src.data[i] = i % 7 == 3 ? specials[i % 5] : value(rng);
    ASSERT_EQ(ippiFilterMedian_32f_C1R(src.origin(), src.step(), dst.origin(), dst.step(), {c.width, c.height},
                                       c.mask, c.anchor),
              ippStsNoErr);
    const auto less = [](float a, float b) { return a < b || (a == b && std::signbit(a) && !std::signbit(b)); };
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const float want = BruteMedian(src, x, y, c.mask, c.anchor, less);
        ASSERT_TRUE(dst.at(x, y) == want && std::signbit(dst.at(x, y)) == std::signbit(want))
            << c.mask.width << "x" << c.mask.height << " at " << x << "," << y;
      }
  }
  // A NaN is the largest value, not a break in the order: the median of
  // 1, NaN, 2 is 2.
  const float row[3] = {1.0f, std::numeric_limits<float>::quiet_NaN(), 2.0f};
  float out = 0;
  ASSERT_EQ(ippiFilterMedian_32f_C1R(row + 1, 12, &out, 4, {1, 1}, {3, 1}, {1, 0}), ippStsNoErr);
  EXPECT_EQ(out, 2.0f);
}

TEST(FilterMedian, RefusesEvenMasksStrayAnchorsAndMissingPlanes) {
  Ipp16s s[9] = {}, d[9] = {};
  struct Case {
    IppiSize mask;
    IppiPoint anchor;
    IppStatus want;
  };
  const Case cases[] = {{{2, 3}, {1, 1}, ippStsMaskSizeErr}, {{3, 0}, {1, 0}, ippStsMaskSizeErr},
                        {{3, 3}, {3, 1}, ippStsAnchorErr},    {{3, 3}, {1, -1}, ippStsAnchorErr}};
  for (const Case& c : cases) {
    EXPECT_EQ(ippiFilterMedian_16s_C1R(s + 4, 6, d, 6, {1, 1}, c.mask, c.anchor), c.want);
    EXPECT_EQ(ippiFilterMedian_32f_C1R(reinterpret_cast<Ipp32f*>(s), 12, reinterpret_cast<Ipp32f*>(d), 12, {1, 1},
                                       c.mask, c.anchor),
              c.want);
  }
  EXPECT_EQ(ippiFilterMedian_16s_C1R(nullptr, 6, d, 6, {1, 1}, {1, 1}, {0, 0}), ippStsNullPtrErr);
  EXPECT_EQ(ippiFilterMedian_16s_C1R(s, 6, d, 6, {0, 1}, {1, 1}, {0, 0}), ippStsSizeErr);
}

// The masks read back from the response to one bright sample: symmetric
// about both axes and the diagonal, the Laplacians summing to 0 with the
// stated 3x3 weights, the Gaussians to 1.
TEST(FixedMasks, SymmetricLaplaciansSumToZeroGaussiansToOne) {
  struct Case {
    const char* name;
    IppiMaskSize mask;
    double sum;
  };
  const Case cases[] = {{"laplace 3", ippMskSize3x3, 0}, {"laplace 5", ippMskSize5x5, 0},
                        {"gauss 3", ippMskSize3x3, 1}, {"gauss 5", ippMskSize5x5, 1}};
  for (const Case& c : cases) {
    const bool gauss = c.name[0] == 'g';
    const int size = c.mask == ippMskSize3x3 ? 3 : 5;
    Plane<Ipp32f> src(size, size, size), dst(size, size, 0);
    src.at(size / 2, size / 2) = 1.0f;
    const IppStatus st = gauss ? ippiFilterGauss_32f_C1R(src.origin(), src.step(), dst.origin(), dst.step(),
                                                         {size, size}, c.mask)
                               : ippiFilterLaplace_32f_C1R(src.origin(), src.step(), dst.origin(), dst.step(),
                                                           {size, size}, c.mask);
    ASSERT_EQ(st, ippStsNoErr) << c.name;
    double sum = 0;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const float k = dst.at(x, y);
        sum += k;
        EXPECT_EQ(k, dst.at(size - 1 - x, y)) << c.name;
        EXPECT_EQ(k, dst.at(x, size - 1 - y)) << c.name;
        EXPECT_EQ(k, dst.at(y, x)) << c.name;
        if (gauss) {
          EXPECT_GT(k, 0.0f) << c.name;
        }
      }
    EXPECT_NEAR(sum, c.sum, 1e-6) << c.name;
    if (!gauss && size == 3) {
      EXPECT_EQ(dst.at(1, 1), 8.0f);
      EXPECT_EQ(dst.at(0, 0), -1.0f);
      EXPECT_EQ(dst.at(1, 0), -1.0f);
    }
  }
  // The 16-bit Laplacian saturates: a full-scale peak in a trough, and the
  // trough's other side.
  for (Ipp16s peak : {Ipp16s(32767), Ipp16s(-32768)}) {
    Plane<Ipp16s> src(1, 1, 2), dst(1, 1, 0);
    std::fill(src.data.begin(), src.data.end(), Ipp16s(peak == 32767 ? -32768 : 32767));
    src.at(0, 0) = peak;
    for (IppiMaskSize mask : {ippMskSize3x3, ippMskSize5x5}) {
      ASSERT_EQ(ippiFilterLaplace_16s_C1R(src.origin(), src.step(), dst.origin(), dst.step(), {1, 1}, mask),
                ippStsNoErr);
      EXPECT_EQ(dst.at(0, 0), peak);
    }
  }
  Ipp32f f = 0;
  EXPECT_EQ(ippiFilterGauss_32f_C1R(&f, 4, &f, 4, {1, 1}, IppiMaskSize(35)), ippStsMaskSizeErr);
}

// The 8-bit smoothers. The box means against the rounded exact mean of each
// window; the Gaussians keep a constant plane (their weights sum to 1) and
// commute with mirroring and transposing (the masks are symmetric). Widths
// below and past a vector's length, one-sample regions included.
TEST(FixedMasks, EightBitBoxMeansAreExactAndGaussiansSymmetric) {
  using Filter = IppStatus (*)(const Ipp8u*, int, Ipp8u*, int, IppiSize, IppiMaskSize);
  struct Size {
    int w, h;
  };
  std::mt19937 rng(17);
  for (const IppiMaskSize mask : {ippMskSize3x3, ippMskSize5x5}) {
    const int half = mask == ippMskSize3x3 ? 1 : 2;
    const int area = (2 * half + 1) * (2 * half + 1);
    for (const Size sz : {Size{1, 1}, Size{7, 3}, Size{37, 11}, Size{64, 5}}) {
      Plane<Ipp8u> src(sz.w, sz.h, half), dst(sz.w, sz.h, 0);
      for (auto& v : src.data) v = Ipp8u(rng() & 255);
      ASSERT_EQ(ippiFilterLowpass_8u_C1R(src.origin(), src.step(), dst.origin(), dst.step(), {sz.w, sz.h}, mask),
                ippStsNoErr);
      for (int y = 0; y < sz.h; ++y)
        for (int x = 0; x < sz.w; ++x) {
          int sum = 0;
          for (int j = -half; j <= half; ++j)
            for (int i = -half; i <= half; ++i) sum += src.at(x + i, y + j);
          ASSERT_EQ(dst.at(x, y), (sum + area / 2) / area) << "box " << half << " at " << x << "," << y;
        }
    }
    // Every constant comes back from both filters.
    for (const Filter f : {Filter(ippiFilterGauss_8u_C1R), Filter(ippiFilterLowpass_8u_C1R)})
      for (int c = 0; c < 256; ++c) {
        Plane<Ipp8u> src(9, 2, half), dst(9, 2, 0);
        std::fill(src.data.begin(), src.data.end(), Ipp8u(c));
        ASSERT_EQ(f(src.origin(), src.step(), dst.origin(), dst.step(), {9, 2}, mask), ippStsNoErr);
        for (int x = 0; x < 9; ++x) ASSERT_EQ(dst.at(x, 1), c) << "constant " << c << " mask " << half;
      }
    // Mirrored and transposed inputs give the mirrored and transposed output.
    const int n = 19;
    Plane<Ipp8u> src(n, n, half), dst(n, n, 0);
    for (auto& v : src.data) v = Ipp8u(rng() & 255);
    ASSERT_EQ(ippiFilterGauss_8u_C1R(src.origin(), src.step(), dst.origin(), dst.step(), {n, n}, mask), ippStsNoErr);
    for (int form = 0; form < 3; ++form) {
      Plane<Ipp8u> moved(n, n, half), out(n, n, 0);
      const int e = n - 1 + 2 * half;  // mirrors the border with the region
      for (int y = -half; y < n + half; ++y)
        for (int x = -half; x < n + half; ++x) {
          const int sx = form == 0 ? e - 2 * half - x : form == 1 ? x : y;
          const int sy = form == 0 ? y : form == 1 ? e - 2 * half - y : x;
          moved.at(x, y) = src.at(sx, sy);
        }
      ASSERT_EQ(ippiFilterGauss_8u_C1R(moved.origin(), moved.step(), out.origin(), out.step(), {n, n}, mask),
                ippStsNoErr);
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
          const int sx = form == 0 ? n - 1 - x : form == 1 ? x : y;
          const int sy = form == 0 ? y : form == 1 ? n - 1 - y : x;
          ASSERT_EQ(out.at(x, y), dst.at(sx, sy)) << "form " << form << " mask " << half << " at " << x << "," << y;
        }
    }
  }
  Ipp8u b = 0;
  EXPECT_EQ(ippiFilterGauss_8u_C1R(&b, 1, &b, 1, {1, 1}, IppiMaskSize(35)), ippStsMaskSizeErr);
  EXPECT_EQ(ippiFilterLowpass_8u_C1R(nullptr, 1, &b, 1, {1, 1}, ippMskSize3x3), ippStsNullPtrErr);
  EXPECT_EQ(ippiFilterLowpass_8u_C1R(&b, 1, &b, 1, {0, 1}, ippMskSize3x3), ippStsSizeErr);
}

// A ramp along x and along y: the derivatives inside, the replicated edge
// (half the step) and a constant border.
TEST(FilterSobelBorder, DerivativesAndBothBorders) {
  const int W = 6, H = 4;
  Plane<Ipp32f> rampX(W, H, 0), rampY(W, H, 0), out(W, H, 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      rampX.at(x, y) = float(x);
      rampY.at(x, y) = float(10 * y);
    }
  int vBytes = 0, hBytes = 0;
  ASSERT_EQ(ippiFilterSobelNegVertGetBufferSize_32f_C1R({W, H}, ippMskSize3x3, &vBytes), ippStsNoErr);
  ASSERT_EQ(ippiFilterSobelHorizGetBufferSize_32f_C1R({W, H}, ippMskSize3x3, &hBytes), ippStsNoErr);
  std::vector<Ipp8u> buffer(size_t(std::max(vBytes, hBytes)));

  ASSERT_EQ(ippiFilterSobelNegVertBorder_32f_C1R(rampX.origin(), rampX.step(), out.origin(), out.step(), {W, H},
                                                 ippMskSize3x3, ippBorderRepl, 0, buffer.data()),
            ippStsNoErr);
  for (int y = 0; y < H; ++y) {
    EXPECT_EQ(out.at(0, y), -4.0f);
    for (int x = 1; x < W - 1; ++x) EXPECT_EQ(out.at(x, y), -8.0f);
    EXPECT_EQ(out.at(W - 1, y), -4.0f);
  }
  ASSERT_EQ(ippiFilterSobelHorizBorder_32f_C1R(rampY.origin(), rampY.step(), out.origin(), out.step(), {W, H},
                                               ippMskSize3x3, ippBorderRepl, 0, buffer.data()),
            ippStsNoErr);
  for (int x = 0; x < W; ++x) {
    EXPECT_EQ(out.at(x, 0), -40.0f);
    EXPECT_EQ(out.at(x, 1), -80.0f);
    EXPECT_EQ(out.at(x, H - 1), -40.0f);
  }
  // A constant border of 100 below the last row (30): 4 x 20 - 4 x 100.
  ASSERT_EQ(ippiFilterSobelHorizBorder_32f_C1R(rampY.origin(), rampY.step(), out.origin(), out.step(), {W, H},
                                               ippMskSize3x3, ippBorderConst, 100.0f, buffer.data()),
            ippStsNoErr);
  EXPECT_EQ(out.at(2, H - 1), 4 * 20.0f - 4 * 100.0f);
  EXPECT_EQ(ippiFilterSobelHorizBorder_32f_C1R(rampY.origin(), rampY.step(), out.origin(), out.step(), {W, H},
                                               ippMskSize3x3, ippBorderMirror, 0, buffer.data()),
            ippStsBadArgErr);
  EXPECT_EQ(ippiFilterSobelHorizGetBufferSize_32f_C1R({W, H}, ippMskSize5x5, &hBytes), ippStsMaskSizeErr);
  EXPECT_EQ(ippiFilterSobelNegVertBorder_32f_C1R(rampX.origin(), rampX.step(), out.origin(), out.step(), {W, H},
                                                 ippMskSize3x3, ippBorderRepl, 0, nullptr),
            ippStsNullPtrErr);
}

// A 3 x 2 region at (1, 2) of a 6 x 5 image: every sample outside takes the
// nearest one inside, and nothing past the image is touched.
TEST(CopyReplicateBorder, FillsEveryOutsideSampleFromTheNearestEdge) {
  const int W = 6, H = 5, stride = W + 2, left = 1, top = 2, w = 3, h = 2;
  std::vector<Ipp32f> image(size_t(stride) * H, -1.0f), region(size_t(w) * h);
  for (int i = 0; i < w * h; ++i) region[size_t(i)] = float(i + 1);
  Ipp32f* inside = image.data() + top * stride + left;
  ASSERT_EQ(ippiCopy_32f_C1R(region.data(), w * 4, inside, stride * 4, {w, h}), ippStsNoErr);
  ASSERT_EQ(ippiCopyReplicateBorder_32f_C1IR(inside, stride * 4, {w, h}, {W, H}, top, left), ippStsNoErr);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const int rx = std::clamp(x - left, 0, w - 1), ry = std::clamp(y - top, 0, h - 1);
      EXPECT_EQ(image[size_t(y) * stride + x], region[size_t(ry) * w + rx]) << x << "," << y;
    }
    EXPECT_EQ(image[size_t(y) * stride + W], -1.0f);
    EXPECT_EQ(image[size_t(y) * stride + W + 1], -1.0f);
  }
  EXPECT_EQ(ippiCopyReplicateBorder_32f_C1IR(inside, stride * 4, {w, h}, {W - 3, H}, top, left), ippStsSizeErr);
  EXPECT_EQ(ippiCopyReplicateBorder_32f_C1IR(inside, stride * 4, {w, h}, {W, H}, -1, left), ippStsSizeErr);
  EXPECT_EQ(ippiCopyReplicateBorder_32f_C1IR(inside, 4, {w, h}, {W, H}, top, left), ippStsStepErr);
}

// The four-channel form on a 2 x 2 region at (2, 1) of a 5 x 4 image: each
// outside pixel takes all four samples of the nearest inside pixel.
TEST(CopyReplicateBorder, FourChannelPixelsMoveWhole) {
  const int W = 5, H = 4, stride = (W + 1) * 4, left = 2, top = 1, w = 2, h = 2;
  std::vector<Ipp32f> image(size_t(stride) * H, -1.0f), region(size_t(w) * h * 4);
  for (size_t i = 0; i < region.size(); ++i) region[i] = float(i + 1);
  Ipp32f* inside = image.data() + top * stride + left * 4;
  ASSERT_EQ(ippiCopy_32f_C4R(region.data(), w * 16, inside, stride * 4, {w, h}), ippStsNoErr);
  ASSERT_EQ(ippiCopyReplicateBorder_32f_C4IR(inside, stride * 4, {w, h}, {W, H}, top, left), ippStsNoErr);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const int rx = std::clamp(x - left, 0, w - 1), ry = std::clamp(y - top, 0, h - 1);
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(image[size_t(y) * stride + x * 4 + k], region[(size_t(ry) * w + rx) * 4 + k]) << x << "," << y;
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(image[size_t(y) * stride + W * 4 + k], -1.0f);
  }
  EXPECT_EQ(ippiCopy_32f_C4R(region.data(), w * 16 - 4, inside, stride * 4, {w, h}), ippStsStepErr);
  EXPECT_EQ(ippiCopyReplicateBorder_32f_C4IR(inside, stride * 4, {w, h}, {W - 2, H}, top, left), ippStsSizeErr);
  EXPECT_EQ(ippiCopyReplicateBorder_32f_C4IR(inside, W * 16 - 4, {w, h}, {W, H}, top, left), ippStsStepErr);
}

// The 5 x 5 Laplacian of 8-bit samples with its own border: an impulse
// inside gives the kernel itself, an impulse next to the edge meets its
// mirror image (dcb|abcd) there and not with the repeated border.
TEST(FilterLaplacianBorder, TheKernelOnAnImpulseAndBothBorders) {
  const int kernel[5][5] = {{-1, -3, -4, -3, -1}, {-3, 0, 6, 0, -3}, {-4, 6, 20, 6, -4},
                            {-3, 0, 6, 0, -3},    {-1, -3, -4, -3, -1}};
  const int w = 9, h = 9;
  std::vector<Ipp8u> src(size_t(w) * h, 0);
  std::vector<Ipp16s> dst(size_t(w) * h, 1);
  src[4 * w + 4] = 255;
  ASSERT_EQ(ippiFilterLaplacianBorder_8u16s_C1R(src.data(), w, dst.data(), w * 2, {w, h}, ippMskSize5x5,
                                                ippBorderMirror, 0, nullptr),
            ippStsNoErr);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool near = std::abs(x - 4) <= 2 && std::abs(y - 4) <= 2;
      EXPECT_EQ(dst[size_t(y * w + x)], near ? 255 * kernel[y - 2][x - 2] : 0) << x << ", " << y;
    }
  }
  std::fill(src.begin(), src.end(), Ipp8u(0));
  src[4 * w + 1] = 255;
  ASSERT_EQ(ippiFilterLaplacianBorder_8u16s_C1R(src.data(), w, dst.data(), w * 2, {w, h}, ippMskSize5x5,
                                                ippBorderMirror, 0, nullptr),
            ippStsNoErr);
  EXPECT_EQ(dst[size_t(4 * w + 0)], 255 * 12);  // offsets +1 and, mirrored, -1
  ASSERT_EQ(ippiFilterLaplacianBorder_8u16s_C1R(src.data(), w, dst.data(), w * 2, {w, h}, ippMskSize5x5,
                                                ippBorderRepl, 0, nullptr),
            ippStsNoErr);
  EXPECT_EQ(dst[size_t(4 * w + 0)], 255 * 6);
  EXPECT_EQ(ippiFilterLaplacianBorder_8u16s_C1R(src.data(), w, dst.data(), w * 2, {w, h}, ippMskSize5x5,
                                                ippBorderConst, 0, nullptr),
            ippStsBadArgErr);
  EXPECT_EQ(ippiFilterLaplacianBorder_8u16s_C1R(src.data(), w, dst.data(), w * 2, {w, h}, IppiMaskSize(35),
                                                ippBorderMirror, 0, nullptr),
            ippStsMaskSizeErr);
  // A single sample mirrors onto itself.
  Ipp8u one = 9;
  Ipp16s out = 1;
  ASSERT_EQ(ippiFilterLaplacianBorder_8u16s_C1R(&one, 1, &out, 2, {1, 1}, ippMskSize5x5, ippBorderMirror, 0,
                                                nullptr),
            ippStsNoErr);
  EXPECT_EQ(out, 0);
}

}  // namespace
