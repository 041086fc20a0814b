// The integral images against OpenCV's (upright, squared, and the tilted one
// in the columns both layouts share) and their argument checks.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <random>
#include <vector>

#include "ImagePrimitives.h"
#include "TestHarness.h"

namespace {

TEST(Integral, MatchesOpenCvWithTheAddedValue) {
  std::mt19937 rng(2);
  for (const IppiSize size : {IppiSize{1, 1}, IppiSize{7, 3}, IppiSize{33, 40}}) {
    const int w = size.width, h = size.height, srcStep = w + 5;
    std::vector<Ipp8u> src(size_t(srcStep) * h);
    for (Ipp8u& p : src) p = Ipp8u(rng());
    const cv::Mat image(h, w, CV_8UC1, src.data(), srcStep);
    cv::Mat sum, sqsum, tilted;
    cv::integral(image, sum, sqsum, tilted, CV_64F, CV_64F);

    std::vector<Ipp32f> s(size_t(w + 1) * (h + 1));
    std::vector<Ipp64f> q(s.size());
    ASSERT_EQ(ippiSqrIntegral_8u32f64f_C1R(src.data(), srcStep, s.data(), (w + 1) * 4, q.data(),
                                           (w + 1) * 8, size, 2.0f, 3.0),
              ippStsNoErr);
    std::vector<Ipp32f> t(size_t(w + 2) * (h + 2), -1.0f);
    ASSERT_EQ(ippiTiltedIntegral_8u32f_C1R(src.data(), srcStep, t.data(), (w + 2) * 4, size, 5.0f),
              ippStsNoErr);
    for (int y = 0; y <= h; ++y)
      for (int x = 0; x <= w; ++x) {
        EXPECT_EQ(s[size_t(y) * (w + 1) + x], sum.at<double>(y, x) + 2.0);
        EXPECT_EQ(q[size_t(y) * (w + 1) + x], sqsum.at<double>(y, x) + 3.0);
        EXPECT_EQ(t[size_t(y) * (w + 2) + x], tilted.at<double>(y, x) + 5.0);
      }
    // The extra column and row continue the same triangles.
    for (int y = 0; y <= h + 1; ++y)
      for (int x : {w, w + 1}) {
        double brute = 5.0;
        for (int py = 0; py < y && py < h; ++py)
          for (int px = 0; px < w; ++px)
            if (std::abs(px - (x - 1)) <= y - 1 - py) brute += src[size_t(py) * srcStep + px];
        EXPECT_EQ(t[size_t(y) * (w + 2) + x], brute) << x << "," << y;
      }
  }
}

TEST(Integral, RefusesBadArguments) {
  Ipp8u src[4] = {};
  Ipp32f dst[16];
  Ipp64f sq[16];
  EXPECT_EQ(ippiTiltedIntegral_8u32f_C1R(nullptr, 2, dst, 16, {2, 2}, 0), ippStsNullPtrErr);
  EXPECT_EQ(ippiTiltedIntegral_8u32f_C1R(src, 2, dst, 16, {0, 2}, 0), ippStsSizeErr);
  EXPECT_EQ(ippiTiltedIntegral_8u32f_C1R(src, 2, dst, 12, {2, 2}, 0), ippStsStepErr);
  EXPECT_EQ(ippiSqrIntegral_8u32f64f_C1R(src, 2, dst, 12, nullptr, 24, {2, 2}, 0, 0),
            ippStsNullPtrErr);
  EXPECT_EQ(ippiSqrIntegral_8u32f64f_C1R(src, 1, dst, 12, sq, 24, {2, 2}, 0, 0), ippStsStepErr);
  EXPECT_EQ(ippiSqrIntegral_8u32f64f_C1R(src, 2, dst, 12, sq, 16, {2, 2}, 0, 0), ippStsStepErr);
}

// Tables too large for the memory to be had: the library's failure comes
// back as a status, not as an exception through the C interface. Only the
// output tables are made before anything is read, so small buffers stand in
// for the 2000 x 1000000 picture. The address-space bound that makes the
// allocation fail cannot be set under the address sanitizer, which reserves
// far more.
TEST(Integral, TablesThatCannotBeAllocatedGiveAStatus) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs an unbounded address space";
#else
  const vxtest::BoundedResult r = vxtest::RunBounded(
      [] {
        const rlimit space{rlim_t(4) << 30, rlim_t(4) << 30};
        if (setrlimit(RLIMIT_AS, &space) != 0) return int64_t{-100};
        std::vector<Ipp8u> src(2000);
        std::vector<Ipp32f> dst(2001);
        std::vector<Ipp64f> sq(2001);
        const IppiSize huge{2000, 1000000};
        return int64_t{ippiSqrIntegral_8u32f64f_C1R(src.data(), 2000, dst.data(), 2001 * 4, sq.data(),
                                                    2001 * 8, huge, 0, 0)};
      },
      int64_t(1) << 30, 60);
  ASSERT_TRUE(r.finished) << "signal " << r.signal;
  EXPECT_EQ(r.value, ippStsMemAllocErr);
#endif
}

}  // namespace
