#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "photo/variants/version4/photo/hdr/HsvFloat.h"

namespace {

uint16_t Words(float x) { return uint16_t(std::lrint(x * 65535.0f)); }

// One pixel back from H, S, V (words taken as they are); alpha 777 kept.
std::vector<uint16_t> Back(float h, float s, float v, bool encoded = false) {
  std::vector<uint16_t> px = {1, 2, 3, 777};
  photo::ConvertPlanarHSVFloatToProPhotoRGBBGRA64(&h, &s, &v, 4, px.data(), 8, 1, 1, encoded);
  return px;
}

TEST(V4HsvFloat, SectorsBack) {
  // V 80, S 50: v 0.8, c 0.4, p 0.4; a quarter into a sector: f 0.1, so
  // q 0.7 and t 0.5.
  struct Case {
    float h;
    float r, g, b;
  };
  const Case cases[] = {
      {0.25f, 0.8f, 0.5f, 0.4f}, {1.25f, 0.7f, 0.8f, 0.4f}, {2.25f, 0.4f, 0.8f, 0.5f},
      {3.25f, 0.4f, 0.7f, 0.8f}, {4.25f, 0.5f, 0.4f, 0.8f}, {5.25f, 0.8f, 0.4f, 0.7f},
      {6.25f, 0.8f, 0.5f, 0.4f},  // sector 6 as sector 0
      {-1.25f, 0.8f, 0.4f, 0.9f},  // sector -1 as sector 5, f -0.1
      {7.0f, 0, 0, 0},            // past the sectors: black
      {-2.5f, 0, 0, 0},
      {NAN, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "H " << c.h);
    const std::vector<uint16_t> px = Back(c.h, 50.0f, 80.0f);
    EXPECT_NEAR(px[2], Words(c.r), 1);
    EXPECT_NEAR(px[1], Words(c.g), 1);
    EXPECT_NEAR(px[0], Words(c.b), 1);
    EXPECT_EQ(px[3], 777);
  }
  EXPECT_EQ(Back(6.5f, 30.0f, 60.0f), Back(0.5f, 30.0f, 60.0f));
  // Encoded, out of range: clamped to white and black.
  const std::vector<uint16_t> white = Back(0.0f, 0.0f, 150.0f, true), black = Back(0.0f, 0.0f, -20.0f, true);
  EXPECT_EQ(white[0], white[2]);
  EXPECT_EQ(black[0], 0);
  EXPECT_GT(white[0], 65000);
}

TEST(V4HsvFloat, Forward) {
  struct Case {
    float r, g, b;
    float h, s, v;
  };
  const Case cases[] = {
      {0.5f, 0.5005f, 0.4995f, 0, 0, 50},         // grey within 0.001
      {0.8f, 0.5f, 0.4f, 0.25f, 50, 80},          // r largest, g >= b
      {0.8f, 0.4f, 0.7f, 6 - 0.75f, 50, 80},      // r largest, b > g
      {0.4f, 0.8f, 0.5f, 2.25f, 50, 80},          // g largest
      {0.5f, 0.4f, 0.8f, 4.25f, 50, 80},          // b largest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r << " " << c.g << " " << c.b);
    const uint16_t px[4] = {Words(c.b), Words(c.g), Words(c.r), 9};
    float h = -1, s = -1, v = -1;
    photo::ConvertProPhotoRGBBGRA64ToPlanarHSVFloat(px, 8, &h, &s, &v, 4, 1, 1, false);
    EXPECT_NEAR(h, c.h, 1e-3);
    EXPECT_NEAR(s, c.s, 1e-2);
    EXPECT_NEAR(v, c.v == 50 && c.s == 0 ? c.r * 100 : c.v, 1e-2);
  }
  // Through the gamma tables, forward then back: the pixel returns.
  const uint16_t px[4] = {12000, 30000, 52000, 5};
  float h, s, v;
  photo::ConvertProPhotoRGBBGRA64ToPlanarHSVFloat(px, 8, &h, &s, &v, 4, 1, 1, true);
  const std::vector<uint16_t> back = Back(h, s, v, true);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[c], px[c], 64) << c;
}

}  // namespace
