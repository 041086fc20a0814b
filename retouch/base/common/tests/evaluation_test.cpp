/*
 * Checks the error measures against sums worked out directly and against small cases with known
 * answers. Each measure takes a reference and a second buffer and returns its number through the
 * last argument. Wrap lays a buffer over a vector without copying, so the vector must outlive it
 * and keep its size.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "retouch/common/Evaluation.h"

namespace {
tagPixelBuffer Wrap(std::vector<PIXEL>& samples, int w, int h, int boundary = 65535) {
  tagPixelBuffer b;
  b.pBuffer = samples.data();
  b.nWidth = w;
  b.nHeight = h;
  b.nStride = w * 4;
  b.nChannelBoundary = boundary;
  return b;
}
}  // namespace

TEST(RetouchEvaluation, AgainstDirectComputation) {
  // The fixed seed gives the same samples on every run.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> value(0, 65535);
  const int w = 7, h = 5;
  std::vector<PIXEL> a(w * h * 4), b(w * h * 4);
  for (auto& v : a) v = static_cast<PIXEL>(value(rng));
  for (auto& v : b) v = static_cast<PIXEL>(value(rng));
  double sum = 0, energy = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (i % 4 == 3) continue;  // alpha takes no part
    sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    energy += double(a[i]) * a[i];
  }
  tagPixelBuffer ref = Wrap(a, w, h), cmp = Wrap(b, w, h);
  double mse, nmse, rmse, psnr;
  ASSERT_EQ(EvalMSE(ref, cmp, mse), S_OK);
  ASSERT_EQ(EvalNMSE(ref, cmp, nmse), S_OK);
  ASSERT_EQ(EvalRMSE(ref, cmp, rmse), S_OK);
  ASSERT_EQ(EvalPSNR(ref, cmp, psnr), S_OK);
  // The mean is over colour samples, 7 * 5 * 3 = 105, not over pixels.
  EXPECT_DOUBLE_EQ(mse, sum / (w * h * 3));
  EXPECT_DOUBLE_EQ(nmse, sum / energy);
  EXPECT_DOUBLE_EQ(rmse, std::sqrt(sum / (w * h * 3)));
  EXPECT_NEAR(psnr, 20 * std::log10(65535 / rmse), 1e-9);
}

TEST(RetouchEvaluation, EdgeCases) {
  // The first channel differs by 1, giving 1 / 3; the alpha of 999 must not count.
  std::vector<PIXEL> one = {10, 20, 30, 0}, other = {11, 20, 30, 999};
  tagPixelBuffer a = Wrap(one, 1, 1), b = Wrap(other, 1, 1);
  double r;
  EvalMSE(a, b, r);
  EXPECT_DOUBLE_EQ(r, 1.0 / 3);
  // Identical buffers: 0 everywhere, PSNR included.
  for (auto fn : {EvalMSE, EvalNMSE, EvalRMSE, EvalPSNR}) {
    fn(a, a, r);
    EXPECT_EQ(r, 0);
  }
  // Black reference: NMSE 0 whatever the other holds.
  std::vector<PIXEL> black(4, 0);
  tagPixelBuffer k = Wrap(black, 1, 1);
  EvalNMSE(k, b, r);
  EXPECT_EQ(r, 0);
  // Empty reference: 0, and no pixel read.
  tagPixelBuffer empty;
  for (auto fn : {EvalMSE, EvalNMSE, EvalRMSE, EvalPSNR}) {
    // A start value of 5 shows that the result is really written.
    r = 5;
    EXPECT_EQ(fn(empty, b, r), S_OK);
    EXPECT_EQ(r, 0);
  }
  // RMSE 65535 against boundary 65535 is 0 dB; a tenth of it adds 20 dB.
  std::vector<PIXEL> full(4 * 4, 65535), zero(4 * 4, 0), tenth(4 * 4, 6553);
  tagPixelBuffer f = Wrap(full, 2, 2), z = Wrap(zero, 2, 2), t = Wrap(tenth, 2, 2);
  double p0, p1;
  EvalPSNR(z, f, p0);
  EXPECT_NEAR(p0, 0, 1e-12);
  EvalPSNR(z, t, p1);
  EXPECT_NEAR(p1, 20 * std::log10(65535.0 / 6553), 1e-9);
  // 65535 in every channel is summed exactly.
  EvalNMSE(f, z, r);
  // Against black, the squared error equals the reference energy, so the ratio is 1.
  EXPECT_DOUBLE_EQ(r, 1.0);
}
