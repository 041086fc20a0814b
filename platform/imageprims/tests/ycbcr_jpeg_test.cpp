// Full-range JPEG YCbCr of every 8-bit triple against a NumPy model of the
// header's formula, and the call's refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ImagePrimitives.h"

namespace {

// Runs the BGR to planar YCbCr conversion and its inverse over an image of 4096 x 4096 = 2^24
// pixels, one for each value of three 8-bit channels. The bytes of the pixel index serve as the
// channels, so no triple is missed or repeated. The forward planes go through temporary files to
// an external Python model, whose exit status decides the match. The inverse is compared in
// process with integer arithmetic. Small calls check the status codes for null planes, an empty
// size and short steps.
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
    // The process id keeps runs that share a temporary folder from overwriting each other's
    // planes.
    paths.push_back(testing::TempDir() + "imageprims_jpeg_" + names[c] + "_" + std::to_string(getpid()));
    FILE* file = std::fopen(paths.back().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(dst[c], 1, n, file), n);
    // Closing flushes the buffered bytes, so the model started below reads whole planes.
    std::fclose(file);
    command += " " + paths.back();
  }
  // A mismatch here does not end the test, so the files are still removed.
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
  // Four BGR pixels take 12 bytes, so a step of 11 is one short; the same call with 12 succeeds
  // below.
  EXPECT_EQ(ippiBGRToYCbCr_JPEG_8u_C3P3R(bgr, 11, dst, 4, {4, 1}), ippStsStepErr);
  EXPECT_EQ(ippiBGRToYCbCr_JPEG_8u_C3P3R(bgr, 12, dst, 4, {4, 1}), ippStsNoErr);
}

// The inverse on every (Y, Cb, Cr) against the JFIF formulas, evaluated
// exactly on their decimal coefficients (in millionths), rounded half up and
// saturated.
TEST(YCbCrJpeg, InverseOfEveryTripleMatchesTheFormulas) {
  const int side = 4096;
  const size_t n = size_t(side) * side;
  std::vector<Ipp8u> planes(3 * n);
  for (size_t i = 0; i < n; ++i) {
    planes[i] = Ipp8u(i);
    planes[n + i] = Ipp8u(i >> 8);
    planes[2 * n + i] = Ipp8u(i >> 16);
  }
  const Ipp8u* src[3] = {&planes[0], &planes[n], &planes[2 * n]};
  std::vector<Ipp8u> bgr(3 * n);
  ASSERT_EQ(ippiYCbCrToBGR_JPEG_8u_P3C3R(src, side, bgr.data(), 3 * side, {side, side}), ippStsNoErr);
  // floor(v / 10^6 + 1/2) for v in millionths, then saturated.
  auto level = [](int64_t v) {
    const int64_t q = v + 500000;
    // Integer division truncates toward zero, so a negative q is negated and rounded up to get the
    // floor: v = -600000 gives q = -100000 and f = -1, which saturates to 0.
    const int64_t f = q >= 0 ? q / 1000000 : -((-q + 999999) / 1000000);
    return int(std::min<int64_t>(std::max<int64_t>(f, 0), 255));
  };
  size_t wrong = 0;
  for (size_t i = 0; i < n; ++i) {
    const int64_t y = 1000000LL * src[0][i], cb = src[1][i] - 128, cr = src[2][i] - 128;
    // For Y = Cb = Cr = 0, blue and red fall below zero and saturate to 0, while green is
    // 135458816 millionths, which rounds to 135.
    const int b = level(y + 1772000 * cb), g = level(y - 344136 * cb - 714136 * cr), r = level(y + 1402000 * cr);
    if (bgr[3 * i] != b || bgr[3 * i + 1] != g || bgr[3 * i + 2] != r) {
      // Only the first four mismatches are printed, but all are counted.
      if (++wrong < 5)
        ADD_FAILURE() << "Y " << int(src[0][i]) << " Cb " << int(src[1][i]) << " Cr " << int(src[2][i]) << ": "
                      << int(bgr[3 * i]) << ' ' << int(bgr[3 * i + 1]) << ' ' << int(bgr[3 * i + 2]) << " want " << b
                      << ' ' << g << ' ' << r;
    }
  }
  EXPECT_EQ(wrong, 0u);
  // Neutral chroma gives grey back.
  for (int v : {0, 77, 255}) {
    const Ipp8u y = Ipp8u(v), c = 128;
    const Ipp8u* one[3] = {&y, &c, &c};
    Ipp8u out[3];
    ASSERT_EQ(ippiYCbCrToBGR_JPEG_8u_P3C3R(one, 1, out, 3, {1, 1}), ippStsNoErr);
    EXPECT_EQ(out[0], v);
    EXPECT_EQ(out[1], v);
    EXPECT_EQ(out[2], v);
  }
  const Ipp8u* missing[3] = {src[0], nullptr, src[2]};
  EXPECT_EQ(ippiYCbCrToBGR_JPEG_8u_P3C3R(missing, side, bgr.data(), 3 * side, {1, 1}), ippStsNullPtrErr);
  // One BGR pixel needs 3 bytes, so a destination step of 2 is refused even for a single row.
  EXPECT_EQ(ippiYCbCrToBGR_JPEG_8u_P3C3R(src, side, bgr.data(), 2, {1, 1}), ippStsStepErr);
}

}  // namespace
