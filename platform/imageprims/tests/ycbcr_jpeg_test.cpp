// Full-range JPEG YCbCr of every 8-bit triple against a NumPy model of the
// header's formula, and the call's refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ImagePrimitives.h"

namespace {

TEST(YCbCrJpeg, EveryTripleMatchesTheModel) {
  const int side = 4096;
  const size_t n = size_t(side) * side;
  std::vector<Ipp8u> bgr(3 * n);
  for (size_t i = 0; i < n; ++i) {
    bgr[3 * i] = Ipp8u(i);
    bgr[3 * i + 1] = Ipp8u(i >> 8);
    bgr[3 * i + 2] = Ipp8u(i >> 16);
  }
  std::vector<Ipp8u> planes(3 * n);
  Ipp8u* dst[3] = {&planes[0], &planes[n], &planes[2 * n]};
  ASSERT_EQ(ippiBGRToYCbCr_JPEG_8u_C3P3R(bgr.data(), 3 * side, dst, side, {side, side}), ippStsNoErr);
  std::string command = std::string("/usr/bin/python3 ") + VX_YCBCR_MODEL;
  const char* names[] = {"y", "cb", "cr"};
  std::vector<std::string> paths;
  for (int c = 0; c < 3; ++c) {
    paths.push_back(testing::TempDir() + "imageprims_jpeg_" + names[c] + "_" + std::to_string(getpid()));
    FILE* file = std::fopen(paths.back().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(dst[c], 1, n, file), n);
    std::fclose(file);
    command += " " + paths.back();
  }
  EXPECT_EQ(std::system(command.c_str()), 0);
  for (const std::string& path : paths) std::remove(path.c_str());
  // Black, white and grey keep neutral chroma.
  EXPECT_EQ(dst[0][0], 0);
  EXPECT_EQ(dst[1][0], 128);
  EXPECT_EQ(dst[0][n - 1], 255);
  EXPECT_EQ(dst[2][n - 1], 128);
}

TEST(YCbCrJpeg, RefusesWhatItCannotConvert) {
  Ipp8u bgr[12] = {}, y[4], cb[4], cr[4];
  Ipp8u* dst[3] = {y, cb, cr};
  Ipp8u* missing[3] = {y, nullptr, cr};
  EXPECT_EQ(ippiBGRToYCbCr_JPEG_8u_C3P3R(bgr, 12, missing, 4, {4, 1}), ippStsNullPtrErr);
  EXPECT_EQ(ippiBGRToYCbCr_JPEG_8u_C3P3R(bgr, 12, dst, 4, {0, 1}), ippStsSizeErr);
  EXPECT_EQ(ippiBGRToYCbCr_JPEG_8u_C3P3R(bgr, 11, dst, 4, {4, 1}), ippStsStepErr);
  EXPECT_EQ(ippiBGRToYCbCr_JPEG_8u_C3P3R(bgr, 12, dst, 4, {4, 1}), ippStsNoErr);
}

}  // namespace
