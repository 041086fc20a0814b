/*
 * Runs the single-plane and interleaved image primitives on small images and compares the samples
 * with a plain reference loop or with planes worked out by hand. `Plane` supplies random samples
 * for the reference loops, and `Small` supplies given samples with marked padding for the tables
 * of cases. Both make rows longer than the image, so that a step confused with a width gives wrong
 * samples. In-place calls overwrite their last operand, so the tests work on copies and keep the
 * originals for the comparison. Refused calls are checked for their status, and in the later tests
 * also for leaving the output alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "platform/ImagePrimitives.h"

namespace {

// A W x H plane with rows of `stride` samples (more than W, so that steps
// and widths differ), filled at random.
template <class T>
struct Plane {
  // `stride` counts samples, not bytes. It must stay declared before `data`, whose initializer
  // uses it.
  int width, height, stride;
  std::vector<T> data;
  // The same seed gives the same samples, so operands that should differ need different seeds. A
  // plane built without a seed is not blank: it holds the samples of seed 1. The cast keeps the
  // low bits of each random number, which fills the range of the integer types used here.
  Plane(int w, int h, uint32_t seed = 1) : width(w), height(h), stride(w + 5), data(size_t(stride) * h) {
    std::mt19937 rng(seed);
    for (T& v : data) v = T(rng());
  }
  // Takes the column first and checks no bounds. An x from `width` to `stride - 1` reaches the
  // padding of the row.
  T& at(int x, int y) { return data[size_t(y) * stride + x]; }
  T* p() { return data.data(); }
  // The primitives take steps in bytes. A 16-bit plane 17 wide has a stride of 22 samples and a
  // step of 44.
  int step() const { return stride * int(sizeof(T)); }
  IppiSize size() const { return {width, height}; }
};

const IppCmpOp kOps[] = {ippCmpLess, ippCmpLessEq, ippCmpEq, ippCmpGreaterEq, ippCmpGreater};
// The reference for the comparison tests. The default branch stands for `ippCmpGreater`, so an
// operator added to `kOps` needs its own case here.
bool Holds(IppCmpOp op, int a, int b) {
  switch (op) {
    case ippCmpLess: return a < b;
    case ippCmpLessEq: return a <= b;
    case ippCmpEq: return a == b;
    case ippCmpGreaterEq: return a >= b;
    default: return a > b;
  }
}

TEST(PlaneOps, ComparisonsGive255WhereTheyHold) {
  Plane<Ipp8u> a(13, 7, 1), b(13, 7, 2), out(13, 7);
  // The copy runs over raw storage with 18 samples a row, so it covers the 13 visible samples of
  // row 0, its padding, and the first two samples of row 1. Random planes alone might contain no
  // equal pair, and the equality operators would then hardly be tested.
  for (int i = 0; i < 20; ++i) b.data[size_t(i)] = a.data[size_t(i)];  // some equal pairs
  // The constant comes from the plane itself, so at least one sample equals it.
  const Ipp8u value = a.at(3, 2);
  for (IppCmpOp op : kOps) {
    ASSERT_EQ(ippiCompareC_8u_C1R(a.p(), a.step(), value, out.p(), out.step(), a.size(), op), ippStsNoErr);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x) ASSERT_EQ(out.at(x, y), Holds(op, a.at(x, y), value) ? 255 : 0) << op;
    ASSERT_EQ(ippiCompare_8u_C1R(a.p(), a.step(), b.p(), b.step(), out.p(), out.step(), a.size(), op), ippStsNoErr);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x) ASSERT_EQ(out.at(x, y), Holds(op, a.at(x, y), b.at(x, y)) ? 255 : 0) << op;
  }
  // 9 is none of the five operators.
  EXPECT_EQ(ippiCompareC_8u_C1R(a.p(), a.step(), 0, out.p(), out.step(), a.size(), IppCmpOp(9)), ippStsBadArgErr);
  // 12 bytes is one short of the 13-sample row.
  EXPECT_EQ(ippiCompareC_8u_C1R(a.p(), 12, 0, out.p(), out.step(), a.size(), ippCmpEq), ippStsStepErr);
  EXPECT_EQ(ippiCompareC_8u_C1R(nullptr, a.step(), 0, out.p(), out.step(), a.size(), ippCmpEq), ippStsNullPtrErr);
}

TEST(PlaneOps, ThresholdsCountsLogicAndMaskedSet) {
  Plane<Ipp8u> a(11, 6, 3), b(11, 6, 4);
  a.at(0, 0) = 127, a.at(1, 0) = 128, a.at(2, 0) = 129;  // both sides of the two-sided threshold
  const IppiSize size = a.size();
  Plane<Ipp8u> lt = a, gt = a;
  // Both comparisons are strict, so a sample equal to the level 100 is kept by either call.
  ASSERT_EQ(ippiThreshold_LTVal_8u_C1IR(lt.p(), lt.step(), size, 100, 7), ippStsNoErr);
  ASSERT_EQ(ippiThreshold_GTVal_8u_C1IR(gt.p(), gt.step(), size, 100, 250), ippStsNoErr);
  Plane<Ipp8u> both = a;
  // The two levels may be equal. With 128 for both, 127 becomes 0, 129 becomes 255 and 128 itself
  // stays.
  ASSERT_EQ(ippiThreshold_LTValGTVal_8u_C1IR(both.p(), both.step(), size, 128, 0, 128, 255), ippStsNoErr);
  // A lower level above the upper one is refused. The call comes before `both` is compared, so a
  // write would show there: the 128 at (1, 0) lies below 129 and would turn into 0.
  EXPECT_EQ(ippiThreshold_LTValGTVal_8u_C1IR(both.p(), both.step(), size, 129, 0, 128, 255), ippStsBadArgErr);
  int expected = 0;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 11; ++x) {
      const int v = a.at(x, y);
      EXPECT_EQ(lt.at(x, y), v < 100 ? 7 : v);
      EXPECT_EQ(gt.at(x, y), v > 100 ? 250 : v);
      EXPECT_EQ(both.at(x, y), v < 128 ? 0 : v > 128 ? 255 : 128);
      // Adds 1 for a sample in the range, with both ends counted.
      expected += v >= 40 && v <= 100;
    }
  // A count cannot be negative, so -1 would reveal a call that reports success without storing its
  // result.
  int count = -1;
  ASSERT_EQ(ippiCountInRange_8u_C1R(a.p(), a.step(), size, &count, 40, 100), ippStsNoErr);
  EXPECT_EQ(count, expected);
  // A reversed range is valid input that no sample satisfies, so it counts 0 and is not an error.
  ASSERT_EQ(ippiCountInRange_8u_C1R(a.p(), a.step(), size, &count, 100, 40), ippStsNoErr);
  EXPECT_EQ(count, 0);

  a.at(0, 0) = 0;  // a zero mask byte
  // The copies are taken after the zero is stored, so the logic tests see it too. `andAB` and
  // `set` start as `b` because their calls update the last operand in place, while the exclusive
  // OR writes to a plane of its own.
  Plane<Ipp8u> notA = a, andAB = b, xorAB(11, 6), set = b;
  ASSERT_EQ(ippiNot_8u_C1IR(notA.p(), notA.step(), size), ippStsNoErr);
  ASSERT_EQ(ippiAnd_8u_C1IR(a.p(), a.step(), andAB.p(), andAB.step(), size), ippStsNoErr);
  ASSERT_EQ(ippiXor_8u_C1R(a.p(), a.step(), b.p(), b.step(), xorAB.p(), xorAB.step(), size), ippStsNoErr);
  // `a` acts as the mask: a nonzero byte lets 42 through and a zero byte keeps the sample of `b`.
  ASSERT_EQ(ippiSet_8u_C1MR(42, set.p(), set.step(), size, a.p(), a.step()), ippStsNoErr);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 11; ++x) {
      // `~` works on the promoted int, so ~0 is -1. The cast brings it back to the byte 255.
      EXPECT_EQ(notA.at(x, y), Ipp8u(~a.at(x, y)));
      EXPECT_EQ(andAB.at(x, y), a.at(x, y) & b.at(x, y));
      EXPECT_EQ(xorAB.at(x, y), a.at(x, y) ^ b.at(x, y));
      EXPECT_EQ(set.at(x, y), a.at(x, y) ? 42 : b.at(x, y));
    }
}

// The scaled forms against a plain rounding of the exact value: nearest,
// halves to even, saturated.
int64_t ScaledReference(int64_t v, int sf, int64_t lo, int64_t hi) {
  // A positive `sf` divides by a power of two and a negative one multiplies: 3 with `sf` 1 is 1.5
  // and rounds to 2, while 100 with `sf` -2 is 400. `nearbyint` follows the current rounding mode,
  // so halves go to even only while the default mode is in force.
  const long double r = std::nearbyint((long double)v * std::pow(2.0L, -sf));
  // Saturation comes after scaling and rounding, so a large sum that scales back into range is not
  // cut: 300 with `sf` 1 gives 150, not 127 or 128.
  return std::min<int64_t>(hi, std::max<int64_t>(lo, int64_t(r)));
}

// The in-place subtraction saturates at 0; the scaled product is a x b /
// 255 rounded to nearest, over every pair of byte values.
TEST(PlaneOps, InPlaceSubtractionAndScaledProduct) {
  Plane<Ipp8u> a(256, 256), diff(256, 256), prod(256, 256);
  // `a` holds the column number and the two destinations the row number, so the 256 x 256 plane
  // contains each pair of bytes once.
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) a.at(x, y) = Ipp8u(x), diff.at(x, y) = prod.at(x, y) = Ipp8u(y);
  // The source is subtracted from the destination, giving y - x. At x = 200, y = 50 the result is
  // clipped to 0.
  ASSERT_EQ(ippiSub_8u_C1IRSfs(a.p(), a.step(), diff.p(), diff.step(), a.size(), 0), ippStsNoErr);
  ASSERT_EQ(ippiMulScale_8u_C1IR(a.p(), a.step(), prod.p(), prod.step(), a.size()), ippStsNoErr);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      ASSERT_EQ(diff.at(x, y), std::max(0, y - x)) << x << "," << y;
      // No product lies exactly between two results, since 255 is odd and twice x * y / 255 can
      // never be an odd integer. The way `lround` treats halves therefore does not matter. For 128
      // x 128 the quotient is 64.25 and the result 64.
      ASSERT_EQ(prod.at(x, y), int(std::lround(x * y / 255.0))) << x << "," << y;
    }
}

TEST(PlaneOps, ScaledIntegerSumsAndProductsRoundHalvesToEven) {
  // -2 multiplies by 4 and drives many results into saturation, 0 leaves the value unscaled, and
  // the positive factors produce halves to round.
  for (int sf : {-2, 0, 1, 2, 5}) {
    Plane<Ipp8u> a(17, 5, 5), b(17, 5, 6);
    // The in-place calls overwrite their second operand, so `b` itself stays intact for the
    // reference below.
    Plane<Ipp8u> sum = b, prod = b;
    ASSERT_EQ(ippiAdd_8u_C1IRSfs(a.p(), a.step(), sum.p(), sum.step(), a.size(), sf), ippStsNoErr);
    ASSERT_EQ(ippiMul_8u_C1IRSfs(a.p(), a.step(), prod.p(), prod.step(), a.size(), sf), ippStsNoErr);
    Plane<Ipp16s> c(17, 5, 7), d(17, 5, 8), out(17, 5);
    ASSERT_EQ(ippiAdd_16s_C1RSfs(c.p(), c.step(), d.p(), d.step(), out.p(), out.step(), c.size(), sf), ippStsNoErr);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 17; ++x) {
        ASSERT_EQ(sum.at(x, y), ScaledReference(a.at(x, y) + b.at(x, y), sf, 0, 255)) << sf;
        ASSERT_EQ(prod.at(x, y), ScaledReference(a.at(x, y) * b.at(x, y), sf, 0, 255)) << sf;
        // The reference adds in int, where two 16-bit samples cannot overflow, so it clips the
        // true sum. 30000 + 30000 with `sf` 0 is 60000 and must come out as 32767.
        ASSERT_EQ(out.at(x, y), ScaledReference(c.at(x, y) + d.at(x, y), sf, -32768, 32767)) << sf;
      }
  }
  // 3 / 2 and 5 / 2 both round to 2.
  Ipp8u one[2] = {1, 1}, two[2] = {2, 4};
  ASSERT_EQ(ippiAdd_8u_C1IRSfs(one, 2, two, 2, IppiSize{2, 1}, 1), ippStsNoErr);
  EXPECT_EQ(two[0], 2);
  EXPECT_EQ(two[1], 2);
}

TEST(PlaneOps, FloatConstantsAndConversion) {
  // The eight values form two rows of four, so the steps below are 16 bytes for floats and 4 for
  // bytes.
  std::vector<float> src = {0.0f, 0.5f, 1.5f, -0.5f, 254.5f, 300.0f, 2.49f, -7.0f};
  std::vector<float> scaled(8);
  const IppiSize size{4, 2};
  ASSERT_EQ(ippiMulC_32f_C1R(src.data(), 16, 2.0f, scaled.data(), 16, size), ippStsNoErr);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(scaled[i], src[i] * 2.0f);
  ASSERT_EQ(ippiAddC_32f_C1IR(0.25f, scaled.data(), 16, size), ippStsNoErr);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(scaled[i], src[i] * 2.0f + 0.25f);
  Ipp8u out[8];
  ASSERT_EQ(ippiConvert_32f8u_C1R(src.data(), 16, out, 4, size, ippRndFinancial), ippStsNoErr);
  // Halves go away from zero in this mode: 0.5 becomes 1 and 254.5 becomes 255, where rounding to
  // even would give 0 and 254. Values outside the byte range saturate, so 300 gives 255 and -7
  // gives 0.
  const Ipp8u expected[8] = {0, 1, 2, 0, 255, 255, 2, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

TEST(PlaneOps, TransposeBordersPlanesAndLuma) {
  // The target has width and height swapped, while the size given to the call is that of the
  // source.
  Plane<Ipp8u> a(9, 4, 9), t(4, 9);
  ASSERT_EQ(ippiTranspose_8u_C1R(a.p(), a.step(), t.p(), t.step(), a.size()), ippStsNoErr);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x) ASSERT_EQ(t.at(y, x), a.at(x, y));
  // A transposed row is as long as the source is high, 4 samples, so a step of 3 is too short even
  // though the source step is fine.
  EXPECT_EQ(ippiTranspose_8u_C1R(a.p(), a.step(), t.p(), 3, a.size()), ippStsStepErr);

  Plane<Ipp8u> big(14, 8);
  // The offsets are given as top 3, then left 2. What is left of the 14 x 8 target sets the other
  // borders: 8 - 4 - 3 = 1 row below and 14 - 9 - 2 = 3 columns on the right.
  ASSERT_EQ(ippiCopyReplicateBorder_8u_C1R(a.p(), a.step(), a.size(), big.p(), big.step(), big.size(), 3, 2),
            ippStsNoErr);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 14; ++x)
      ASSERT_EQ(big.at(x, y), a.at(std::clamp(x - 2, 0, 8), std::clamp(y - 3, 0, 3))) << x << "," << y;
  // With 5 rows on top, the 4 source rows would end at row 9 of a target that has only 8.
  EXPECT_EQ(ippiCopyReplicateBorder_8u_C1R(a.p(), a.step(), a.size(), big.p(), big.step(), big.size(), 5, 2),
            ippStsSizeErr);

  // An interleaved image is a `Plane` three times as wide, so column 3 * x + c is channel c of
  // pixel x. The plane named `y` is why the rows below are counted with `j`.
  Plane<Ipp8u> bgr(3 * 6, 3, 10), back(3 * 6, 3, 11), r(6, 3), g(6, 3), b(6, 3), y(6, 3);
  // Blue comes first because channel 0 of the interleaved pixels is blue.
  Ipp8u* planes[3] = {b.p(), g.p(), r.p()};
  // The planar calls take a single step for all three planes, so the planes must share it.
  ASSERT_EQ(r.step(), g.step());
  ASSERT_EQ(ippiCopy_8u_C3P3R(bgr.p(), bgr.step(), planes, r.step(), IppiSize{6, 3}), ippStsNoErr);
  ASSERT_EQ(ippiCopy_8u_P3C3R(planes, r.step(), back.p(), back.step(), IppiSize{6, 3}), ippStsNoErr);
  for (int j = 0; j < 3; ++j)
    for (int x = 0; x < 6; ++x) {
      ASSERT_EQ(b.at(x, j), bgr.at(3 * x, j));
      ASSERT_EQ(r.at(x, j), bgr.at(3 * x + 2, j));
      for (int c = 0; c < 3; ++c) ASSERT_EQ(back.at(3 * x + c, j), bgr.at(3 * x + c, j));
    }
  // This conversion expects red first, the reverse of `planes`.
  const Ipp8u* rgb[3] = {r.p(), g.p(), b.p()};
  ASSERT_EQ(ippiRGBToY_JPEG_8u_P3C1R(rgb, r.step(), y.p(), y.step(), IppiSize{6, 3}), ippStsNoErr);
  for (int j = 0; j < 3; ++j)
    for (int x = 0; x < 6; ++x) {
      const double luma = 0.299 * r.at(x, j) + 0.587 * g.at(x, j) + 0.114 * b.at(x, j);
      // Rounding to nearest accounts for a distance of 0.5, and the extra 1e-3 leaves room for
      // weights that are not held exactly.
      ASSERT_LE(std::fabs(y.at(x, j) - luma), 0.5 + 1e-3);
    }
  // The Y plane of the three-plane conversion is the same luma.
  Ipp8u* ycc[3] = {r.p(), g.p(), b.p()};
  // The output goes into the planes `r`, `g` and `b` and overwrites the colours. Afterwards `r`
  // holds the luma, so the expected value has to be computed from `bgr`.
  ASSERT_EQ(ippiBGRToYCbCr_JPEG_8u_C3P3R(bgr.p(), bgr.step(), ycc, r.step(), IppiSize{6, 3}), ippStsNoErr);
  for (int j = 0; j < 3; ++j)
    for (int x = 0; x < 6; ++x) {
      const Ipp8u* px = &bgr.at(3 * x, j);
      // These are the weights 0.299, 0.587 and 0.114 times 65536, rounded. They add up to exactly
      // 65536, so a white pixel stays 255. Adding 32768 before the shift rounds to nearest.
      const int expected = (19595 * px[2] + 38470 * px[1] + 7471 * px[0] + 32768) >> 16;
      ASSERT_EQ(r.at(x, j), expected);
    }
}

// A W x H plane of given samples, its rows 3 bytes longer than W so that a
// step shorter than the row is caught and the padding shows stray writes.
struct Small {
  int width, height;
  std::vector<Ipp8u> data;
  // `v` lists the samples row by row without padding and must hold at least w * h of them, as the
  // copy does not check its length. The whole buffer starts as 0xEE and the copy then leaves the
  // three bytes after each row untouched.
  Small(int w, int h, std::vector<int> v) : width(w), height(h), data(size_t(w + 3) * h, 0xEE) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) data[size_t(y) * (w + 3) + x] = Ipp8u(v[size_t(y) * w + x]);
  }
  // Returns a pointer, unlike `Plane::at`, so that a case can hand a region inside the image to a
  // call.
  Ipp8u* at(int x, int y) { return data.data() + size_t(y) * step() + x; }
  int step() const { return width + 3; }
  // Collects the samples without the padding, in the form the constructor takes, so that a result
  // can be compared with a plain list.
  std::vector<int> samples() const {
    std::vector<int> v;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) v.push_back(data[size_t(y) * (width + 3) + x]);
    return v;
  }
  // True while the bytes after each row still hold 0xEE. A call that treats the step as the width
  // changes them even when the visible samples come out right.
  bool paddingIntact() const {
    for (int y = 0; y < height; ++y)
      for (int x = width; x < width + 3; ++x)
        if (data[size_t(y) * (width + 3) + x] != 0xEE) return false;
    return true;
  }
};

// The pairs are chosen for their differences b - a: one is zero, some are negative, and 1, 3 and
// 127 give halves when divided by 2.
const std::vector<int> kA = {10, 200, 0, 255, 90, 100, 101, 7, 255, 1, 50, 128};
const std::vector<int> kB = {20, 100, 3, 255, 90, 250, 102, 9, 0, 2, 53, 255};

// The subtraction, the out-of-place threshold and the in-place border and
// box mean, each written into `out` (4 x 3 unless the case says otherwise)
// and compared with values worked out by hand.
TEST(PlaneOps, ThreeChannelBordersMinimumSumAndAbsoluteDifference) {
  // Three-channel border replication: each channel as the one-channel rule.
  Plane<Ipp8u> bgr(3 * 5, 4, 21), big(3 * 9, 7, 22);
  // Here the offsets are top 2 and left 3, counted in pixels and not in samples, which leaves one
  // row below and one column on the right.
  ASSERT_EQ(ippiCopyReplicateBorder_8u_C3R(bgr.p(), bgr.step(), IppiSize{5, 4}, big.p(), big.step(),
                                           IppiSize{9, 7}, 2, 3),
            ippStsNoErr);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(big.at(3 * x + c, y), bgr.at(3 * std::clamp(x - 3, 0, 4) + c, std::clamp(y - 2, 0, 3)))
            << x << "," << y << "," << c;
  EXPECT_EQ(ippiCopyReplicateBorder_8u_C3R(bgr.p(), bgr.step(), IppiSize{5, 4}, big.p(), big.step(),
                                           IppiSize{9, 7}, 4, 3),
            ippStsSizeErr);
  // Five pixels of three channels need 15 bytes a row, one more than 14.
  EXPECT_EQ(ippiCopyReplicateBorder_8u_C3R(bgr.p(), 14, IppiSize{5, 4}, big.p(), big.step(), IppiSize{9, 7}, 2, 3),
            ippStsStepErr);

  Plane<Ipp8u> a(7, 5, 31), b(7, 5, 32), d(7, 5, 33);
  Ipp8u least = 0;
  // A sum of bytes is never negative, so -1 cannot pass for a result.
  Ipp64f sum = -1;
  int expectedMin = 255;
  double expectedSum = 0;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      expectedMin = std::min<int>(expectedMin, a.at(x, y));
      expectedSum += a.at(x, y);
    }
  ASSERT_EQ(ippiMin_8u_C1R(a.p(), a.step(), a.size(), &least), ippStsNoErr);
  ASSERT_EQ(ippiSum_8u_C1R(a.p(), a.step(), a.size(), &sum), ippStsNoErr);
  EXPECT_EQ(least, expectedMin);
  // Exact equality is sound here: 35 bytes add up to at most 8925, and a double holds such
  // integers exactly.
  EXPECT_EQ(sum, expectedSum);
  ASSERT_EQ(ippiAbsDiff_8u_C1R(a.p(), a.step(), b.p(), b.step(), d.p(), d.step(), a.size()), ippStsNoErr);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) ASSERT_EQ(d.at(x, y), std::abs(int(a.at(x, y)) - int(b.at(x, y))));
  // Refused arguments.
  EXPECT_EQ(ippiMin_8u_C1R(a.p(), a.step(), IppiSize{0, 5}, &least), ippStsSizeErr);
  EXPECT_EQ(ippiSum_8u_C1R(nullptr, a.step(), a.size(), &sum), ippStsNullPtrErr);
  EXPECT_EQ(ippiAbsDiff_8u_C1R(a.p(), 3, b.p(), b.step(), d.p(), d.step(), a.size()), ippStsStepErr);
}

TEST(PlaneOps, OtherFormsGiveHandComputedPlanes) {
  struct Case {
    const char* name;
    int w, h;
    std::vector<int> start;  // `out` before the call
    // Receives only the output. The operands and the remaining arguments sit inside the lambda,
    // which lets calls with different signatures share one table.
    std::function<IppStatus(Small& out)> run;
    std::vector<int> expected;
  };
  Small a(4, 3, kA), b(4, 3, kB);
  const IppiSize roi{4, 3};
  const auto sub = [&](int sf) {
    // `sf` is captured by value because it is a parameter of the outer lambda and is gone once
    // that returns. `a`, `b` and `roi` can be captured by reference, since they live as long as
    // the test.
    return [&, sf](Small& out) {
      return ippiSub_8u_C1RSfs(a.at(0, 0), a.step(), b.at(0, 0), b.step(), out.at(0, 0), out.step(), roi, sf);
    };
  };
  const std::vector<int> zeros(12, 0);
  // A scale of -1 doubles, so 150 becomes 300 and saturates at 255 while 127 becomes 254. The
  // thresholds replace only samples strictly below the level, so 100 stays at level 100. The
  // in-place border and box cases pass a pointer inside the image, and the call also reaches
  // samples in front of it: from (2, 1), one row up and two columns left is (0, 0).
  const Case cases[] = {
      // b - a: 10, -100, 3, 0 / 0, 150, 1, 2 / -255, 1, 3, 127; below 0 is 0.
      {"sub", 4, 3, zeros, sub(0), {10, 0, 3, 0, 0, 150, 1, 2, 0, 1, 3, 127}},
      // Halves to even: 1.5 -> 2, 0.5 -> 0, 63.5 -> 64.
      {"sub >> 1", 4, 3, zeros, sub(1), {5, 0, 2, 0, 0, 75, 0, 1, 0, 0, 2, 64}},
      // 2.5 -> 2, 0.75 -> 1, 37.5 -> 38, 31.75 -> 32.
      {"sub >> 2", 4, 3, zeros, sub(2), {2, 0, 1, 0, 0, 38, 0, 0, 0, 0, 1, 32}},
      {"sub << 1", 4, 3, zeros, sub(-1), {20, 0, 6, 0, 0, 255, 2, 4, 0, 2, 6, 254}},
      {"threshold", 4, 3, zeros,
       [&](Small& out) { return ippiThreshold_LTVal_8u_C1R(a.at(0, 0), a.step(), out.at(0, 0), out.step(), roi, 100, 5); },
       {5, 200, 5, 255, 5, 100, 101, 5, 255, 5, 5, 128}},
      // The feather's use: only 255 survives.
      {"threshold 255", 4, 3, zeros,
       [&](Small& out) { return ippiThreshold_LTVal_8u_C1R(a.at(0, 0), a.step(), out.at(0, 0), out.step(), roi, 255, 0); },
       {0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0}},
      {"threshold onto its source", 4, 3, kA,
       [&](Small& out) { return ippiThreshold_LTVal_8u_C1R(out.at(0, 0), out.step(), out.at(0, 0), out.step(), roi, 100, 5); },
       {5, 200, 5, 255, 5, 100, 101, 5, 255, 5, 5, 128}},
      // The 2 x 2 region 1 2 / 3 4 at (2, 1) of a 5 x 4 image.
      {"replicate border in place", 5, 4, {0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 3, 4, 0, 0, 0, 0, 0, 0},
       [&](Small& out) { return ippiCopyReplicateBorder_8u_C1IR(out.at(2, 1), out.step(), {2, 2}, {5, 4}, 1, 2); },
       {1, 1, 1, 2, 2, 1, 1, 1, 2, 2, 3, 3, 3, 4, 4, 3, 3, 3, 4, 4}},
      // 3 x 3 means of the 3 x 2 block of 9s at (1, 1): 36 / 9 and 54 / 9.
      // Pixels are read as they were, so the first result does not leak into
      // the second; the ring around the region stays.
      {"box in place", 5, 4, {0, 0, 0, 0, 0, 0, 9, 9, 9, 0, 0, 9, 9, 9, 0, 0, 0, 0, 0, 0},
       [&](Small& out) { return ippiFilterBox_8u_C1IR(out.at(1, 1), out.step(), {3, 2}, {3, 3}, {1, 1}); },
       {0, 0, 0, 0, 0, 0, 4, 6, 4, 0, 0, 4, 6, 4, 0, 0, 0, 0, 0, 0}},
      // Pairs ending at each pixel (anchor 1): (1 + 2) / 2 -> 2 (halves up),
      // 3, 5.5 -> 6, 8, each from the left neighbour as it was.
      {"box in place, left anchor", 5, 1, {1, 2, 4, 7, 9},
       [&](Small& out) { return ippiFilterBox_8u_C1IR(out.at(1, 0), out.step(), {4, 1}, {2, 1}, {1, 0}); },
       {1, 2, 3, 6, 8}},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh image, so the result of one call is never the input of the next.
    Small out(c.w, c.h, c.start);
    ASSERT_EQ(c.run(out), ippStsNoErr) << c.name;
    EXPECT_EQ(out.samples(), c.expected) << c.name;
    EXPECT_TRUE(out.paddingIntact()) << c.name;
  }
  // The sources are shared by the cases above, so this confirms that none of those calls changed
  // its input.
  EXPECT_EQ(a.samples(), kA);
  EXPECT_EQ(b.samples(), kB);
}

// The 32-bit square table of 1 2 / 3 4 with start values, the squares
// wrapping past 2^31 - 1 to the bit pattern of the true sum.
TEST(PlaneOps, SquareTableInThirtyTwoBitsWraps) {
  const Ipp8u src[4] = {1, 2, 3, 4};
  const int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
  // The tables have one row and one column more than the image, so a 2 x 2 source fills 3 x 3
  // entries. A step of 16 bytes leaves a fourth entry in each row, which must keep its -7.
  Ipp32s sum[4 * 3], sqr[4 * 3];  // rows of 4 entries, the last one padding
  std::fill(sum, sum + 12, -7);
  std::fill(sqr, sqr + 12, -7);
  ASSERT_EQ(ippiSqrIntegral_8u32s_C1R(src, 2, sum, 16, sqr, 16, {2, 2}, 10, kMax), ippStsNoErr);
  // The first row and column hold the start value 10. The other entries add the samples above and
  // to the left: 10 + 1 + 2 = 13 and 10 + 1 + 2 + 3 + 4 = 20.
  const std::vector<Ipp32s> sums = {10, 10, 10, -7, 10, 11, 13, -7, 10, 14, 20, -7};
  // Starting from the largest int, adding the first square, 1, wraps to the smallest. From there
  // the running sums 5, 10 and 30 land at 4, 9 and 29 above it.
  const std::vector<Ipp32s> squares = {kMax, kMax, kMax, -7, kMax, kMin, kMin + 4,
                                       -7, kMax, kMin + 9, kMin + 29, -7};
  EXPECT_EQ(std::vector<Ipp32s>(sum, sum + 12), sums);
  EXPECT_EQ(std::vector<Ipp32s>(sqr, sqr + 12), squares);
}

TEST(PlaneOps, OtherFormsRefuseBadArguments) {
  Small a(4, 3, kA), b(4, 3, kB), out(4, 3, kA);
  Ipp8u* o = out.at(0, 0);
  // The three images are all 4 wide, so one step of 7 bytes serves them.
  const int s = out.step();
  Ipp32s sum[16], sqr[16];
  struct Case {
    const char* name;
    // `status` is filled by the call itself, so the refused calls run while the array is being
    // initialised, and the loop below only compares results.
    IppStatus status, expected;
  };
  // Several cases sit just past a limit. A region 4 wide plus a left border of 1 needs 5 columns
  // of a 4-column image. An anchor of 3 lies outside a mask whose columns are 0 to 2. A table for
  // 4 samples needs 5 entries, or 20 bytes, so 16 is too short, and 21 is not a multiple of the
  // entry size.
  const Case cases[] = {
      {"sub null", ippiSub_8u_C1RSfs(nullptr, s, b.at(0, 0), s, o, s, {4, 3}, 0), ippStsNullPtrErr},
      {"sub null dst", ippiSub_8u_C1RSfs(a.at(0, 0), s, b.at(0, 0), s, nullptr, s, {4, 3}, 0), ippStsNullPtrErr},
      {"sub size", ippiSub_8u_C1RSfs(a.at(0, 0), s, b.at(0, 0), s, o, s, {0, 3}, 0), ippStsSizeErr},
      {"sub step", ippiSub_8u_C1RSfs(a.at(0, 0), 3, b.at(0, 0), s, o, s, {4, 3}, 0), ippStsStepErr},
      {"sub dst step", ippiSub_8u_C1RSfs(a.at(0, 0), s, b.at(0, 0), s, o, 3, {4, 3}, 0), ippStsStepErr},
      {"threshold null", ippiThreshold_LTVal_8u_C1R(a.at(0, 0), s, nullptr, s, {4, 3}, 1, 0), ippStsNullPtrErr},
      {"threshold size", ippiThreshold_LTVal_8u_C1R(a.at(0, 0), s, o, s, {4, -1}, 1, 0), ippStsSizeErr},
      {"threshold step", ippiThreshold_LTVal_8u_C1R(a.at(0, 0), 2, o, s, {4, 3}, 1, 0), ippStsStepErr},
      {"border null", ippiCopyReplicateBorder_8u_C1IR(nullptr, s, {2, 1}, {4, 3}, 1, 1), ippStsNullPtrErr},
      {"border region too big", ippiCopyReplicateBorder_8u_C1IR(out.at(1, 1), s, {4, 1}, {4, 3}, 1, 1),
       ippStsSizeErr},
      {"border negative", ippiCopyReplicateBorder_8u_C1IR(out.at(1, 1), s, {2, 1}, {4, 3}, -1, 1), ippStsSizeErr},
      {"border step", ippiCopyReplicateBorder_8u_C1IR(out.at(1, 1), 3, {2, 1}, {4, 3}, 1, 1), ippStsStepErr},
      {"box null", ippiFilterBox_8u_C1IR(nullptr, s, {2, 1}, {3, 3}, {1, 1}), ippStsNullPtrErr},
      {"box size", ippiFilterBox_8u_C1IR(out.at(1, 1), s, {0, 1}, {3, 3}, {1, 1}), ippStsSizeErr},
      {"box step", ippiFilterBox_8u_C1IR(out.at(1, 1), 1, {2, 1}, {3, 3}, {1, 1}), ippStsStepErr},
      {"box mask", ippiFilterBox_8u_C1IR(out.at(1, 1), s, {2, 1}, {0, 3}, {0, 0}), ippStsMaskSizeErr},
      {"box anchor", ippiFilterBox_8u_C1IR(out.at(1, 1), s, {2, 1}, {3, 3}, {3, 0}), ippStsAnchorErr},
      {"square null", ippiSqrIntegral_8u32s_C1R(a.at(0, 0), s, sum, 20, nullptr, 20, {4, 3}, 0, 0),
       ippStsNullPtrErr},
      {"square size", ippiSqrIntegral_8u32s_C1R(a.at(0, 0), s, sum, 20, sqr, 20, {4, 0}, 0, 0), ippStsSizeErr},
      {"square source step", ippiSqrIntegral_8u32s_C1R(a.at(0, 0), 3, sum, 20, sqr, 20, {4, 3}, 0, 0),
       ippStsStepErr},
      {"square table step", ippiSqrIntegral_8u32s_C1R(a.at(0, 0), s, sum, 16, sqr, 20, {4, 3}, 0, 0),
       ippStsStepErr},
      {"square step not whole entries", ippiSqrIntegral_8u32s_C1R(a.at(0, 0), s, sum, 20, sqr, 21, {4, 3}, 0, 0),
       ippStsStepErr},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status, c.expected) << c.name;
  // Nothing refused wrote a sample.
  EXPECT_EQ(out.samples(), kA);
}

// Float fill, difference and valid convolution against hand-computed planes.
TEST(PlaneOps, FloatFillDifferenceAndValidConvolution) {
  // Fill: only the region is written.
  std::vector<Ipp32f> plane(4 * 3, -1.0f);
  // The region starts at the second float of a row of four, so entries 1, 2, 5 and 6 are filled.
  // The step is in bytes, 4 floats of 4 bytes.
  ASSERT_EQ(ippiSet_32f_C1R(2.5f, plane.data() + 1, 4 * 4, IppiSize{2, 2}), ippStsNoErr);
  EXPECT_EQ(plane, (std::vector<Ipp32f>{-1, 2.5f, 2.5f, -1, -1, 2.5f, 2.5f, -1, -1, -1, -1, -1}));

  // Difference: the first source is the one subtracted.
  const Ipp32f first[] = {1.0f, 2.5f, -3.0f}, second[] = {4.0f, 1.0f, 0.5f};
  Ipp32f diff[3] = {};
  // Computes `second` minus `first`: 4 - 1 = 3, 1 - 2.5 = -1.5 and 0.5 + 3 = 3.5.
  ASSERT_EQ(ippiSub_32f_C1R(first, 12, second, 12, diff, 12, IppiSize{3, 1}), ippStsNoErr);
  EXPECT_EQ(std::vector<Ipp32f>(diff, diff + 3), (std::vector<Ipp32f>{3.0f, -1.5f, 3.5f}));

  struct Case {
    const char* name;
    std::vector<Ipp32f> image;
    IppiSize imageSize;
    std::vector<Ipp32f> kernel;
    IppiSize kernelSize;
    std::vector<Ipp32f> expected;  // (W1 - W2 + 1) x (H1 - H2 + 1)
  };
  std::vector<Ipp32f> squares(12), rising(10);
  for (int x = 0; x < 12; ++x) squares[size_t(x)] = Ipp32f(x * x);
  for (int x = 0; x < 10; ++x) rising[size_t(x)] = Ipp32f(4 * x + 4);
  // The first output of the 2x2 case is 4 * 1 + 3 * 2 + 2 * 5 + 1 * 6 = 26. An unturned kernel
  // would give the row of ten the opposite sign, and would give the last case 1 + 2 + 3 + 8 = 14
  // instead of 11.
  const Case cases[] = {
      // The kernel is turned: pDst(x, y) = 4 I(x, y) + 3 I(x + 1, y) + 2 I(x, y + 1) + I(x + 1, y + 1).
      {"2x2 kernel", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {4, 3}, {1, 2, 3, 4}, {2, 2}, {26, 36, 46, 66, 76, 86}},
      // Ten outputs in a row: eight summed together and two one at a time;
      // (x + 2)^2 - x^2 = 4x + 4 only with the kernel turned.
      {"row of ten", squares, {12, 1}, {1, 0, -1}, {3, 1}, rising},
      {"kernel as large as the image", {1, 2, 3, 4}, {2, 2}, {1, 1, 1, 2}, {2, 2}, {1 * 2 + 2 + 3 + 4}},
  };
  for (const Case& c : cases) {
    // Only positions where the kernel lies wholly inside the image count: 4 - 2 + 1 = 3 columns
    // and 3 - 2 + 1 = 2 rows for the first case. A kernel as large as the image leaves one sample.
    const IppiSize out{c.imageSize.width - c.kernelSize.width + 1, c.imageSize.height - c.kernelSize.height + 1};
    std::vector<Ipp32f> dst(size_t(out.width) * size_t(out.height), -7.0f);
    ASSERT_EQ(ippiConvValid_32f_C1R(c.image.data(), c.imageSize.width * 4, c.imageSize, c.kernel.data(),
                                    c.kernelSize.width * 4, c.kernelSize, dst.data(), out.width * 4),
              ippStsNoErr)
        << c.name;
    // Inputs and results are small integers, which floats hold exactly, so no tolerance is needed.
    EXPECT_EQ(dst, c.expected) << c.name;
  }

  // Refusals write nothing.
  Ipp32f image[6] = {1, 2, 3, 4, 5, 6}, kernel[4] = {1, 1, 1, 1}, dst[6] = {9, 9, 9, 9, 9, 9};
  // A 3 x 2 image under a 2 x 2 kernel gives one row of two floats, so 8 bytes is the shortest
  // valid output step.
  const IppiSize size{3, 2}, k{2, 2};
  EXPECT_EQ(ippiConvValid_32f_C1R(nullptr, 12, size, kernel, 8, k, dst, 8), ippStsNullPtrErr);
  EXPECT_EQ(ippiConvValid_32f_C1R(image, 12, size, nullptr, 8, k, dst, 8), ippStsNullPtrErr);
  EXPECT_EQ(ippiConvValid_32f_C1R(image, 12, size, kernel, 8, k, nullptr, 8), ippStsNullPtrErr);
  // The kernel is 3 rows high and the image only 2, so no valid position exists.
  EXPECT_EQ(ippiConvValid_32f_C1R(image, 12, size, kernel, 4, IppiSize{1, 3}, dst, 8), ippStsSizeErr);
  EXPECT_EQ(ippiConvValid_32f_C1R(image, 12, IppiSize{0, 2}, kernel, 8, k, dst, 8), ippStsSizeErr);
  EXPECT_EQ(ippiConvValid_32f_C1R(image, 12, size, kernel, 8, IppiSize{2, 0}, dst, 8), ippStsSizeErr);
  // Each of the three steps is cut below its own row in turn: the image needs 12 bytes, the kernel
  // 8 and the output 8.
  EXPECT_EQ(ippiConvValid_32f_C1R(image, 8, size, kernel, 8, k, dst, 8), ippStsStepErr);
  EXPECT_EQ(ippiConvValid_32f_C1R(image, 12, size, kernel, 4, k, dst, 8), ippStsStepErr);
  EXPECT_EQ(ippiConvValid_32f_C1R(image, 12, size, kernel, 8, k, dst, 4), ippStsStepErr);
  EXPECT_EQ(ippiSet_32f_C1R(0.0f, nullptr, 12, size), ippStsNullPtrErr);
  EXPECT_EQ(ippiSet_32f_C1R(0.0f, dst, 12, IppiSize{3, 0}), ippStsSizeErr);
  EXPECT_EQ(ippiSet_32f_C1R(0.0f, dst, 8, size), ippStsStepErr);
  EXPECT_EQ(ippiSub_32f_C1R(image, 12, nullptr, 12, dst, 12, size), ippStsNullPtrErr);
  EXPECT_EQ(ippiSub_32f_C1R(image, 12, image, 12, dst, 12, IppiSize{-1, 2}), ippStsSizeErr);
  EXPECT_EQ(ippiSub_32f_C1R(image, 12, image, 8, dst, 12, size), ippStsStepErr);
  // The refused convolutions, fills and differences share `dst`, so this loop covers them all at
  // once.
  for (Ipp32f v : dst) EXPECT_EQ(v, 9.0f);
}

}  // namespace
