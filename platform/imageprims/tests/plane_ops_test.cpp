#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "ImagePrimitives.h"

namespace {

// A W x H plane with rows of `stride` samples (more than W, so that steps
// and widths differ), filled at random.
template <class T>
struct Plane {
  int width, height, stride;
  std::vector<T> data;
  Plane(int w, int h, uint32_t seed = 1) : width(w), height(h), stride(w + 5), data(size_t(stride) * h) {
    std::mt19937 rng(seed);
    for (T& v : data) v = T(rng());
  }
  T& at(int x, int y) { return data[size_t(y) * stride + x]; }
  T* p() { return data.data(); }
  int step() const { return stride * int(sizeof(T)); }
  IppiSize size() const { return {width, height}; }
};

const IppCmpOp kOps[] = {ippCmpLess, ippCmpLessEq, ippCmpEq, ippCmpGreaterEq, ippCmpGreater};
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
  for (int i = 0; i < 20; ++i) b.data[size_t(i)] = a.data[size_t(i)];  // some equal pairs
  const Ipp8u value = a.at(3, 2);
  for (IppCmpOp op : kOps) {
    ASSERT_EQ(ippiCompareC_8u_C1R(a.p(), a.step(), value, out.p(), out.step(), a.size(), op), ippStsNoErr);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x) ASSERT_EQ(out.at(x, y), Holds(op, a.at(x, y), value) ? 255 : 0) << op;
    ASSERT_EQ(ippiCompare_8u_C1R(a.p(), a.step(), b.p(), b.step(), out.p(), out.step(), a.size(), op), ippStsNoErr);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x) ASSERT_EQ(out.at(x, y), Holds(op, a.at(x, y), b.at(x, y)) ? 255 : 0) << op;
  }
  EXPECT_EQ(ippiCompareC_8u_C1R(a.p(), a.step(), 0, out.p(), out.step(), a.size(), IppCmpOp(9)), ippStsBadArgErr);
  EXPECT_EQ(ippiCompareC_8u_C1R(a.p(), 12, 0, out.p(), out.step(), a.size(), ippCmpEq), ippStsStepErr);
  EXPECT_EQ(ippiCompareC_8u_C1R(nullptr, a.step(), 0, out.p(), out.step(), a.size(), ippCmpEq), ippStsNullPtrErr);
}

TEST(PlaneOps, ThresholdsCountsLogicAndMaskedSet) {
  Plane<Ipp8u> a(11, 6, 3), b(11, 6, 4);
  const IppiSize size = a.size();
  Plane<Ipp8u> lt = a, gt = a;
  ASSERT_EQ(ippiThreshold_LTVal_8u_C1IR(lt.p(), lt.step(), size, 100, 7), ippStsNoErr);
  ASSERT_EQ(ippiThreshold_GTVal_8u_C1IR(gt.p(), gt.step(), size, 100, 250), ippStsNoErr);
  int expected = 0;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 11; ++x) {
      const int v = a.at(x, y);
      EXPECT_EQ(lt.at(x, y), v < 100 ? 7 : v);
      EXPECT_EQ(gt.at(x, y), v > 100 ? 250 : v);
      expected += v >= 40 && v <= 100;
    }
  int count = -1;
  ASSERT_EQ(ippiCountInRange_8u_C1R(a.p(), a.step(), size, &count, 40, 100), ippStsNoErr);
  EXPECT_EQ(count, expected);
  ASSERT_EQ(ippiCountInRange_8u_C1R(a.p(), a.step(), size, &count, 100, 40), ippStsNoErr);
  EXPECT_EQ(count, 0);

  a.at(0, 0) = 0;  // a zero mask byte
  Plane<Ipp8u> notA = a, andAB = b, xorAB(11, 6), set = b;
  ASSERT_EQ(ippiNot_8u_C1IR(notA.p(), notA.step(), size), ippStsNoErr);
  ASSERT_EQ(ippiAnd_8u_C1IR(a.p(), a.step(), andAB.p(), andAB.step(), size), ippStsNoErr);
  ASSERT_EQ(ippiXor_8u_C1R(a.p(), a.step(), b.p(), b.step(), xorAB.p(), xorAB.step(), size), ippStsNoErr);
  ASSERT_EQ(ippiSet_8u_C1MR(42, set.p(), set.step(), size, a.p(), a.step()), ippStsNoErr);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 11; ++x) {
      EXPECT_EQ(notA.at(x, y), Ipp8u(~a.at(x, y)));
      EXPECT_EQ(andAB.at(x, y), a.at(x, y) & b.at(x, y));
      EXPECT_EQ(xorAB.at(x, y), a.at(x, y) ^ b.at(x, y));
      EXPECT_EQ(set.at(x, y), a.at(x, y) ? 42 : b.at(x, y));
    }
}

// The scaled forms against a plain rounding of the exact value: nearest,
// halves to even, saturated.
int64_t ScaledReference(int64_t v, int sf, int64_t lo, int64_t hi) {
  const long double r = std::nearbyint((long double)v * std::pow(2.0L, -sf));
  return std::min<int64_t>(hi, std::max<int64_t>(lo, int64_t(r)));
}

TEST(PlaneOps, ScaledIntegerSumsAndProductsRoundHalvesToEven) {
  for (int sf : {-2, 0, 1, 2, 5}) {
    Plane<Ipp8u> a(17, 5, 5), b(17, 5, 6);
    Plane<Ipp8u> sum = b, prod = b;
    ASSERT_EQ(ippiAdd_8u_C1IRSfs(a.p(), a.step(), sum.p(), sum.step(), a.size(), sf), ippStsNoErr);
    ASSERT_EQ(ippiMul_8u_C1IRSfs(a.p(), a.step(), prod.p(), prod.step(), a.size(), sf), ippStsNoErr);
    Plane<Ipp16s> c(17, 5, 7), d(17, 5, 8), out(17, 5);
    ASSERT_EQ(ippiAdd_16s_C1RSfs(c.p(), c.step(), d.p(), d.step(), out.p(), out.step(), c.size(), sf), ippStsNoErr);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 17; ++x) {
        ASSERT_EQ(sum.at(x, y), ScaledReference(a.at(x, y) + b.at(x, y), sf, 0, 255)) << sf;
        ASSERT_EQ(prod.at(x, y), ScaledReference(a.at(x, y) * b.at(x, y), sf, 0, 255)) << sf;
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
  std::vector<float> src = {0.0f, 0.5f, 1.5f, -0.5f, 254.5f, 300.0f, 2.49f, -7.0f};
  std::vector<float> scaled(8);
  const IppiSize size{4, 2};
  ASSERT_EQ(ippiMulC_32f_C1R(src.data(), 16, 2.0f, scaled.data(), 16, size), ippStsNoErr);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(scaled[i], src[i] * 2.0f);
  ASSERT_EQ(ippiAddC_32f_C1IR(0.25f, scaled.data(), 16, size), ippStsNoErr);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(scaled[i], src[i] * 2.0f + 0.25f);
  Ipp8u out[8];
  ASSERT_EQ(ippiConvert_32f8u_C1R(src.data(), 16, out, 4, size, ippRndFinancial), ippStsNoErr);
  const Ipp8u expected[8] = {0, 1, 2, 0, 255, 255, 2, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

TEST(PlaneOps, TransposeBordersPlanesAndLuma) {
  Plane<Ipp8u> a(9, 4, 9), t(4, 9);
  ASSERT_EQ(ippiTranspose_8u_C1R(a.p(), a.step(), t.p(), t.step(), a.size()), ippStsNoErr);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x) ASSERT_EQ(t.at(y, x), a.at(x, y));
  EXPECT_EQ(ippiTranspose_8u_C1R(a.p(), a.step(), t.p(), 3, a.size()), ippStsStepErr);

  Plane<Ipp8u> big(14, 8);
  ASSERT_EQ(ippiCopyReplicateBorder_8u_C1R(a.p(), a.step(), a.size(), big.p(), big.step(), big.size(), 3, 2),
            ippStsNoErr);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 14; ++x)
      ASSERT_EQ(big.at(x, y), a.at(std::clamp(x - 2, 0, 8), std::clamp(y - 3, 0, 3))) << x << "," << y;
  EXPECT_EQ(ippiCopyReplicateBorder_8u_C1R(a.p(), a.step(), a.size(), big.p(), big.step(), big.size(), 5, 2),
            ippStsSizeErr);

  Plane<Ipp8u> bgr(3 * 6, 3, 10), back(3 * 6, 3, 11), r(6, 3), g(6, 3), b(6, 3), y(6, 3);
  Ipp8u* planes[3] = {b.p(), g.p(), r.p()};
  ASSERT_EQ(r.step(), g.step());
  ASSERT_EQ(ippiCopy_8u_C3P3R(bgr.p(), bgr.step(), planes, r.step(), IppiSize{6, 3}), ippStsNoErr);
  ASSERT_EQ(ippiCopy_8u_P3C3R(planes, r.step(), back.p(), back.step(), IppiSize{6, 3}), ippStsNoErr);
  for (int j = 0; j < 3; ++j)
    for (int x = 0; x < 6; ++x) {
      ASSERT_EQ(b.at(x, j), bgr.at(3 * x, j));
      ASSERT_EQ(r.at(x, j), bgr.at(3 * x + 2, j));
      for (int c = 0; c < 3; ++c) ASSERT_EQ(back.at(3 * x + c, j), bgr.at(3 * x + c, j));
    }
  const Ipp8u* rgb[3] = {r.p(), g.p(), b.p()};
  ASSERT_EQ(ippiRGBToY_JPEG_8u_P3C1R(rgb, r.step(), y.p(), y.step(), IppiSize{6, 3}), ippStsNoErr);
  for (int j = 0; j < 3; ++j)
    for (int x = 0; x < 6; ++x) {
      const double luma = 0.299 * r.at(x, j) + 0.587 * g.at(x, j) + 0.114 * b.at(x, j);
      ASSERT_LE(std::fabs(y.at(x, j) - luma), 0.5 + 1e-3);
    }
  // The Y plane of the three-plane conversion is the same luma.
  Ipp8u* ycc[3] = {r.p(), g.p(), b.p()};
  ASSERT_EQ(ippiBGRToYCbCr_JPEG_8u_C3P3R(bgr.p(), bgr.step(), ycc, r.step(), IppiSize{6, 3}), ippStsNoErr);
  for (int j = 0; j < 3; ++j)
    for (int x = 0; x < 6; ++x) {
      const Ipp8u* px = &bgr.at(3 * x, j);
      const int expected = (19595 * px[2] + 38470 * px[1] + 7471 * px[0] + 32768) >> 16;
      ASSERT_EQ(r.at(x, j), expected);
    }
}

}  // namespace
