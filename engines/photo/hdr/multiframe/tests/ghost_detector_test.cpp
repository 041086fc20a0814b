/*
 * Checks how a ghost detector turns a frame and its rendering into a byte map, scales the maps and
 * copies them out. Initialize sets each ratio to 1, CalculateGhostMap fills the map and ratio of
 * one index, and ReviseTargetGhostMap scales the maps by a factor drawn from the target's ratio,
 * so the target has to be calculated first. The tests also write the maps directly, stepping rows
 * by `stride`, not by the width.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "RadianceFrames.h"
#include "photo/hdr/multiframe/GhostDetector.h"

namespace {

using photo::GhostDetector;
using radiance_test::Planar;

TEST(GhostDetector, HighByteDifferencesGiveTheGhostValue) {
  struct Case {
    const char* name;
    uint16_t frame[3], rendering[3];
    int expected;
  };
  // The expected values follow (d - 10) * 255 / 40, cut to a whole number and held to 0..255,
  // where d is the largest high-byte difference of the three channels, whatever its sign. 11
  // levels give 6.375, so 6; 30 give 127.5, so 127.
  const Case cases[] = {
      {"identical", {0x4000, 0x4000, 0x4000}, {0x4000, 0x4000, 0x4000}, 0},
      {"10 levels", {0x4000, 0x4000, 0x4000}, {0x4A00, 0x4000, 0x4000}, 0},
      {"11 levels", {0x4000, 0x4000, 0x4000}, {0x4B00, 0x4000, 0x4000}, 6},
      {"30 levels below", {0x5E00, 0x4000, 0x4000}, {0x4000, 0x4000, 0x4000}, 127},
      {"50 levels", {0x4000, 0x4000, 0x4000}, {0x4000, 0x4000, 0x7200}, 255},
      {"51 levels", {0x4000, 0x4000, 0x4000}, {0x4000, 0x7300, 0x4000}, 255},
      {"low bytes never count", {0x12FF, 0x1200, 0x00FF}, {0x1200, 0x12FF, 0x0000}, 0},
      {"the largest channel", {0x4000, 0x4000, 0x4000}, {0x4B00, 0x5E00, 0x3000}, 127},
  };
  constexpr int kCount = int(sizeof(cases) / sizeof(cases[0]));
  Planar frame(kCount, 1, photo::MHDRFormat16U), rendering(kCount, 1, photo::MHDRFormat16U);
  for (int x = 0; x < kCount; ++x)
    for (int c = 0; c < 3; ++c) {
      frame.At16(c, x, 0) = cases[x].frame[c];
      rendering.At16(c, x, 0) = cases[x].rendering[c];
    }
  GhostDetector detector;
  detector.Initialize(kCount, 1, 2);
  EXPECT_EQ(detector.stride, 16);
  EXPECT_EQ(detector.ghostRatio[1], 1.0f);
  detector.CalculateGhostMap(frame.image, rendering.image, 1);
  for (int x = 0; x < kCount; ++x) EXPECT_EQ(int(detector.ghostMaps[1][x]), cases[x].expected) << cases[x].name;
  // Only pixels at 255 count towards the ratio, two of the eight here. Frame 0 has not been
  // calculated yet and keeps its initial 1.
  EXPECT_FLOAT_EQ(detector.ghostRatio[1], 2.0f / kCount);
  EXPECT_EQ(detector.ghostRatio[0], 1.0f);

  detector.CalculateGhostMap(frame.image, frame.image, 0);
  for (int x = 0; x < kCount; ++x) EXPECT_EQ(detector.ghostMaps[0][x], 0);
  EXPECT_EQ(detector.ghostRatio[0], 0.0f);
}

// The target frame (0) of 100 x 100 pixels has `fullGhosts` pixels of 255;
// frame 1 holds 255 and 100, revised twice.
TEST(GhostDetector, ReviseScalesEveryMapByTheTargetsRatio) {
  struct Case {
    int fullGhosts;
    int once[2], twice[2];  // 255 and 100 after one and two revisions
  };
  // The factor is ratio / 0.005, held between 0.01 and 1, and products round to nearest: 255 *
  // 0.01 = 2.55 becomes 3. The second pass applies the same factor (204 * 0.8 = 163.2), although
  // the revised target map no longer holds a 255, so the stored ratio is not recounted.
  const Case cases[] = {
      {1, {5, 2}, {0, 0}},           // ratio 0.0001: factor 0.02
      {40, {204, 80}, {163, 64}},    // 0.004: 0.8
      {50, {255, 100}, {255, 100}},  // 0.005: 1
      {600, {255, 100}, {255, 100}}, // above: 1
      {0, {3, 1}, {0, 0}},           // none: at least 0.01
  };
  constexpr int kSide = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fullGhosts << " full ghosts");
    Planar frame(kSide, kSide, photo::MHDRFormat16U), rendering(kSide, kSide, photo::MHDRFormat16U);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        for (int ch = 0; ch < 3; ++ch) {
          frame.At16(ch, x, y) = 0x2000;
          rendering.At16(ch, x, y) = y * kSide + x < c.fullGhosts ? 0xF000 : 0x2000;
        }
    GhostDetector detector;
    detector.Initialize(kSide, kSide, 2);
    detector.CalculateGhostMap(frame.image, rendering.image, 0);
    // A frame compared with itself gives an all-zero map, into which the two samples are then set
    // by hand.
    detector.CalculateGhostMap(frame.image, frame.image, 1);
    detector.ghostMaps[1][0] = 255;
    detector.ghostMaps[1][1] = 100;
    detector.ReviseTargetGhostMap(0);
    EXPECT_EQ(detector.targetIndex, 0);
    EXPECT_EQ(int(detector.ghostMaps[1][0]), c.once[0]);
    EXPECT_EQ(int(detector.ghostMaps[1][1]), c.once[1]);
    if (c.fullGhosts > 0) {
      EXPECT_EQ(int(detector.ghostMaps[0][0]), c.once[0]);
    }
    detector.ReviseTargetGhostMap(0);
    EXPECT_EQ(int(detector.ghostMaps[1][0]), c.twice[0]);
    EXPECT_EQ(int(detector.ghostMaps[1][1]), c.twice[1]);
  }
}

TEST(GhostDetector, ResizedMapsCopyOrResampleIntoTheCallersRows) {
  constexpr int kWidth = 30, kHeight = 6;
  GhostDetector detector;
  detector.Initialize(kWidth, kHeight, 1);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) detector.ghostMaps[0][y * detector.stride + x] = uint8_t(10 + 8 * x);
    // Row padding that must not travel.
    for (int x = kWidth; x < detector.stride; ++x) detector.ghostMaps[0][y * detector.stride + x] = 0xEE;
  }

  constexpr int kPitch = 40;
  std::vector<uint8_t> same(size_t(kPitch) * kHeight, 0xAB);
  // Equal sizes copy the rows; the 10 bytes between width 30 and pitch 40 are the caller's and
  // must keep 0xAB.
  detector.GetResizedGhostMap(0, same.data(), kWidth, kHeight, kPitch);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kPitch; ++x)
      ASSERT_EQ(int(same[y * kPitch + x]), x < kWidth ? 10 + 8 * x : 0xAB) << x << "," << y;

  // Twice the size: a horizontal ramp stays a ramp at pixel centres
  // ((x + 0.5) / 2 - 0.5 in source columns) away from the ends.
  constexpr int kBigWidth = 2 * kWidth, kBigHeight = 2 * kHeight, kBigPitch = 64;
  std::vector<uint8_t> big(size_t(kBigPitch) * kBigHeight, 0xAB);
  // Output column 1 maps to source column 0.25 and expects 12. Columns 0 and 59 map to -0.25 and
  // 29.25, beyond the ramp, so the loop leaves them out.
  detector.GetResizedGhostMap(0, big.data(), kBigWidth, kBigHeight, kBigPitch);
  for (int y = 0; y < kBigHeight; ++y)
    for (int x = 1; x < kBigWidth - 1; ++x)
      ASSERT_NEAR(big[y * kBigPitch + x], 10 + 8 * ((x + 0.5) / 2 - 0.5), 1.0) << x << "," << y;
}

TEST(GhostDetector, LifeCycle) {
  GhostDetector detector;
  EXPECT_EQ(detector.ghostMaps, nullptr);
  detector.Initialize(21, 5, 3);
  EXPECT_EQ(detector.stride, 32);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(detector.ghostMaps[i], nullptr);
    EXPECT_EQ(detector.ghostRatio[i], 1.0f);
  }
  // Initialising again needs no Uninitialize in between.
  detector.Initialize(8, 8, 1);
  EXPECT_EQ(detector.frameCount, 1);
  // An empty map has no full ghosts (not 0 / 0) and revises to nothing.
  detector.Initialize(0, 0, 1);
  Planar frame(1, 1, photo::MHDRFormat16U);
  detector.CalculateGhostMap(frame.image, frame.image, 0);
  EXPECT_EQ(detector.ghostRatio[0], 0.0f);
  detector.ReviseTargetGhostMap(0);
  detector.Uninitialize();
  EXPECT_EQ(detector.ghostMaps, nullptr);
  EXPECT_EQ(detector.ghostRatio, nullptr);
  detector.Uninitialize();
}

}  // namespace
