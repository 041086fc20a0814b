/*
 * Exercises the perspective code from both ends: solving a 3 x 3 matrix from four point pairs, and
 * resampling pictures through such a matrix. The Warp helper sends four-channel pictures to the
 * dedicated entry point and others to the general one, and a separate test demands identical bytes
 * from the two. Destinations are often filled with a marker first, which tells a pixel written as
 * 0 from one left alone. The last test covers the small matrix inversion routine by itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "photo/note/PerspectiveTransformTool.h"

namespace {

using photo::PerspectiveTransformTool;

struct Picture {
  Picture(int w, int h, int channels, int extra = 0) : width(w), height(h), stride(w * channels + extra) {
    bytes.assign(size_t(stride) * size_t(h), 0);
  }
  uint8_t* at(int x, int y, int channels) { return bytes.data() + size_t(y) * stride + size_t(x) * channels; }
  int width, height, stride;
  std::vector<uint8_t> bytes;
};

// The standard fixes this generator's output, so a seed gives the same bytes on each run; the cast
// keeps the low eight bits.
Picture Random(int w, int h, int channels, unsigned seed) {
  Picture p(w, h, channels);
  std::mt19937 rng(seed);
  for (auto& b : p.bytes) b = uint8_t(rng());
  return p;
}

// The matrix maps destination coordinates back to source coordinates, so a translation of 5 in it
// reads five columns further right in the source. Both regions cover their whole pictures.
int Warp(const Picture& src, Picture& dst, const double m[3][3], int channels, int interpolation = 2) {
  const IppiSize size{src.width, src.height};
  const IppiRect srcRoi{0, 0, src.width, src.height}, dstRoi{0, 0, dst.width, dst.height};
  if (channels == 4)
    return PerspectiveTransformTool::WarpPerspectiveBack4Channels(src.bytes.data(), size, src.stride, srcRoi,
                                                                  dst.bytes.data(), dst.stride, dstRoi, m,
                                                                  interpolation);
  return PerspectiveTransformTool::WarpPerspectiveBack(src.bytes.data(), size, src.stride, srcRoi, dst.bytes.data(),
                                                       dst.stride, dstRoi, m, interpolation, channels);
}

const double kIdentity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

TEST(PerspectiveTransform, FourPairsReproduceAKnownHomography) {
  // A homography is defined only up to scale. With the last entry at 1 the solved matrix can be
  // compared entry by entry, without normalising first.
  const double h[3][3] = {{1.2, 0.1, 30}, {-0.05, 0.9, 12}, {0.0004, -0.0002, 1}};
  const double src[4][2] = {{0, 0}, {640, 0}, {640, 480}, {0, 480}};
  double dst[4][2];
  for (int i = 0; i < 4; ++i) {
    // The divisor differs between corners, which makes this a true perspective case: it is 1 at
    // (0, 0) and 1 + 0.256 - 0.096 = 1.16 at (640, 480).
    const double x = src[i][0], y = src[i][1], w = h[2][0] * x + h[2][1] * y + h[2][2];
    dst[i][0] = (h[0][0] * x + h[0][1] * y + h[0][2]) / w;
    dst[i][1] = (h[1][0] * x + h[1][1] * y + h[1][2]) / w;
  }
  double m[3][3];
  ASSERT_TRUE(PerspectiveTransformTool::ClapackGetPerspectiveTransform(src, dst, m));
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(m[r][c], h[r][c], 1e-9 * std::max(1.0, std::fabs(h[r][c])));
  // Mapping the corners again checks the matrix as a whole, independently of the entry-wise
  // tolerance above.
  for (int i = 0; i < 4; ++i) {
    const double x = src[i][0], y = src[i][1], w = m[2][0] * x + m[2][1] * y + m[2][2];
    EXPECT_NEAR((m[0][0] * x + m[0][1] * y + m[0][2]) / w, dst[i][0], 1e-9);
    EXPECT_NEAR((m[1][0] * x + m[1][1] * y + m[1][2]) / w, dst[i][1], 1e-9);
  }
}

TEST(PerspectiveTransform, CollinearPointsAndNullPointersFail) {
  const double line[4][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  const double square[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  double m[3][3];
  // The marker shows that a failed solve leaves the output matrix as it was, for degenerate points
  // as well as for a null pointer.
  for (auto& row : m)
    for (double& v : row) v = 7.0;
  EXPECT_FALSE(PerspectiveTransformTool::ClapackGetPerspectiveTransform(line, square, m));
  EXPECT_FALSE(PerspectiveTransformTool::ClapackGetPerspectiveTransform(nullptr, square, m));
  for (auto& row : m)
    for (double v : row) EXPECT_EQ(v, 7.0);
}

TEST(PerspectiveTransform, IdentityKeepsAllButTheLastColumnAndRow) {
  for (int channels : {1, 3, 4}) {
    const Picture src = Random(9, 6, channels, 5);
    Picture dst(9, 6, channels);
    std::fill(dst.bytes.begin(), dst.bytes.end(), 0x5A);
    ASSERT_EQ(Warp(src, dst, kIdentity, channels), 0);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 9; ++x)
        for (int c = 0; c < channels; ++c) {
          // Bilinear sampling needs a right and a lower neighbour. Column 8 and row 5 have none in
          // a 9 x 6 source, so they come out as 0 even where the sample falls exactly on a source
          // pixel.
          const int expected = (x == 8 || y == 5) ? 0 : src.bytes[size_t(y) * src.stride + size_t(x) * channels + c];
          ASSERT_EQ(dst.bytes[size_t(y) * dst.stride + size_t(x) * channels + c], expected)
              << channels << " channels at " << x << "," << y;
        }
  }
}

TEST(PerspectiveTransform, ConstantSourceStaysConstant) {
  Picture src(12, 10, 4);
  std::fill(src.bytes.begin(), src.bytes.end(), 255);
  Picture dst(8, 8, 4);
  // A slight rotation and scale keeps every sample inside.
  const double m[3][3] = {{0.9, 0.2, 1.5}, {-0.1, 0.8, 2.25}, {0.001, 0.0005, 1}};
  // The far corner (7, 7) maps to about (9.10, 7.08), still short of the last column 11 and last
  // row 9.
  ASSERT_EQ(Warp(src, dst, m, 4), 0);
  // The blending weights must add up to exactly one: any loss in the fixed-point steps would turn
  // 255 into 254.
  for (uint8_t b : dst.bytes) ASSERT_EQ(b, 255);
}

TEST(PerspectiveTransform, ColumnsAtAndNearTheLastAreOutsideOrBlended) {
  // One destination pixel at (0, 0) mapped to column shift, row 0.5.
  Picture src = Random(6, 4, 4, 9);
  struct Case {
    double shift;
    bool inside;
  };
  // The source has columns 0 to 5. A sample at exactly 5.0 already counts as outside, while 4.99
  // still blends columns 4 and 5.
  for (const Case& k : {Case{5.0, false}, Case{5.5, false}, Case{4.99, true}}) {
    const double m[3][3] = {{1, 0, k.shift}, {0, 1, 0.5}, {0, 0, 1}};
    Picture dst(1, 1, 4);
    ASSERT_EQ(Warp(src, dst, m, 4), 0);
    for (int c = 0; c < 4; ++c) {
      int expected = 0;
      if (k.inside) {
        // Columns 4 and 5, fx = round(0.99 * 16384) rounded in single
        // precision; fy = 8192.
        const float sx = float(k.shift);
        // The weights have 14 fractional bits, so 16384 is one. For shift 4.99 fx is 16220, and fy
        // is exactly half.
        const int fx = int(std::nearbyint((sx - 4.0f) * 16384.0f)), fy = 8192;
        const auto p = [&](int x, int y) { return int(src.at(x, y, 4)[c]); };
        // The horizontal pass drops 8 of the 14 fractional bits and keeps 6; adding 128 rounds to
        // nearest.
        const int top = (p(4, 0) * (16384 - fx) + p(5, 0) * fx + 128) >> 8;
        const int bottom = (p(4, 1) * (16384 - fx) + p(5, 1) * fx + 128) >> 8;
        // The 6 bits kept plus 14 from the vertical weight make 20, hence the shift by 20 and the
        // rounding term 524288, half of 2^20.
        expected = (top * (16384 - fy) + bottom * fy + 524288) >> 20;
      }
      EXPECT_EQ(dst.bytes[size_t(c)], expected) << "shift " << k.shift << " channel " << c;
    }
  }
}

TEST(PerspectiveTransform, VanishingDenominatorSamplesTheFirstPixel) {
  const Picture src = Random(5, 5, 4, 3);
  // The bottom row is all zero, so the division by W is impossible everywhere and the expected
  // fallback is source position (0, 0), not a cleared pixel.
  const double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
  Picture dst(3, 2, 4);
  ASSERT_EQ(Warp(src, dst, m, 4), 0);
  // Pixel (0, 0) itself has W = 0; so does every pixel of this transform.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(std::memcmp(dst.bytes.data() + size_t(y) * dst.stride + x * 4, src.bytes.data(), 4), 0);
}

TEST(PerspectiveTransform, OnlyBilinearIsServed) {
  const Picture src = Random(5, 5, 4, 1);
  for (int channels : {3, 4}) {
    Picture dst(4, 4, channels);
    std::fill(dst.bytes.begin(), dst.bytes.end(), 0x33);
    // Mode 1 must be turned down with -9999 before any destination byte is written, in both entry
    // points.
    EXPECT_EQ(Warp(src, dst, kIdentity, channels, 1), -9999);
    for (uint8_t b : dst.bytes) ASSERT_EQ(b, 0x33);
  }
}

TEST(PerspectiveTransform, FourChannelFormEqualsTheGeneralForm) {
  std::mt19937 rng(11);
  for (int round = 0; round < 6; ++round) {
    const Picture src = Random(37, 29, 4, 100 + round);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    // Braced lists are evaluated left to right, so the random draws land in the same entries on
    // every run.
    const double m[3][3] = {{1.1 + jitter(rng), jitter(rng), 3 + 10 * jitter(rng)},
                            {jitter(rng), 0.9 + jitter(rng), 2 + 10 * jitter(rng)},
                            {0.002 * jitter(rng), 0.002 * jitter(rng), 1}};
    // Odd widths and a destination region away from the origin.
    const int width = 31 + 2 * (round % 2) + (round % 3);
    // The widths run 31, 34, 33, 33, 32, 35, so both odd and even row lengths occur. The 8 extra
    // bytes give each row a tail.
    Picture a(width + 3, 27, 4, 8), b(width + 3, 27, 4, 8);
    const IppiSize size{src.width, src.height};
    const IppiRect srcRoi{0, 0, 37, 29}, dstRoi{2, 3, width, 21};
    ASSERT_EQ(PerspectiveTransformTool::WarpPerspectiveBack4Channels(src.bytes.data(), size, src.stride, srcRoi,
                                                                     a.bytes.data(), a.stride, dstRoi, m, 2),
              0);
    ASSERT_EQ(PerspectiveTransformTool::WarpPerspectiveBack(src.bytes.data(), size, src.stride, srcRoi,
                                                            b.bytes.data(), b.stride, dstRoi, m, 2, 4),
              0);
    // Whole buffers are compared, so the margins around the region and the row tails must agree
    // too.
    ASSERT_EQ(a.bytes, b.bytes) << "round " << round;
  }
}

TEST(PerspectiveTransform, SourceOnePixelWideIsNeverReadPastItsRow) {
  // Every destination pixel is outside a one-column source: all 0.
  std::vector<uint8_t> column(4 * 3, 200);
  Picture dst(4, 3, 4);
  std::fill(dst.bytes.begin(), dst.bytes.end(), 9);
  // With a single column there is no right neighbour for any sample, not even at x = 0. The stride
  // of 4 leaves no spare bytes between rows.
  ASSERT_EQ(PerspectiveTransformTool::WarpPerspectiveBack4Channels(column.data(), {1, 3}, 4, {0, 0, 1, 3},
                                                                   dst.bytes.data(), dst.stride, {0, 0, 4, 3},
                                                                   kIdentity, 2),
            0);
  for (uint8_t b : dst.bytes) ASSERT_EQ(b, 0);
}

TEST(MatrixInverse, TransposedStridesYieldTheInverseItself) {
  const float a[9] = {2, 1, 0, 0, 3, 1, 1, 0, 4};  // row-major, not symmetric
  float work[9], out[9];
  // Rows are 12 bytes apart and elements 4. Swapping the two strides reads the transpose, whose
  // inverse is the transposed inverse; writing it through equally swapped strides puts the plain
  // inverse back in row-major order.
  for (auto strides : {std::pair<int, int>{4, 12}, std::pair<int, int>{12, 4}}) {
    ASSERT_EQ(ippmInvert_m_32f(a, strides.first, strides.second, work, out, strides.first, strides.second, 3),
              ippStsNoErr);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        float sum = 0;
        for (int k = 0; k < 3; ++k) sum += a[r * 3 + k] * out[k * 3 + c];
        EXPECT_NEAR(sum, r == c ? 1.0f : 0.0f, 1e-6f);
      }
  }
  // The second row is twice the first, so the determinant is 0 and the call must report an error
  // without touching the output.
  const float singular[9] = {1, 2, 3, 2, 4, 6, 0, 1, 1};
  float untouched[9] = {5, 5, 5, 5, 5, 5, 5, 5, 5};
  EXPECT_NE(ippmInvert_m_32f(singular, 4, 12, work, untouched, 4, 12, 3), ippStsNoErr);
  for (float v : untouched) EXPECT_EQ(v, 5.0f);
}

}  // namespace
