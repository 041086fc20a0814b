// The lip landmark refinement: proportional placements on every path that
// cannot search, the symmetry rules, the medians, the float rotation's map
// and lips drawn on skin found from their chroma.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "skin/refine/MouthPointRefinement.h"

namespace {

using engutil::QvImage;
using engutil::QvImagePtr;
using engutil::QvRect;

// The mouth of the proportional table: corners (100, 200) and (160, 200),
// point 23 at (130, 180), 24 at (130, 190), 27 at (130, 220).
SB_FaceAlignData TableMouth() {
  // Points not set below stay at (0, 0); the tests that want a real search region fill in the
  // others themselves.
  SB_FaceAlignData a{};
  a.points[22] = {100, 200};
  a.points[25] = {160, 200};
  a.points[23] = {130, 180};
  a.points[24] = {130, 190};
  a.points[27] = {130, 220};
  a.points[26] = {130, 205};
  return a;
}

// The x values follow from the mouth's width of 60: points 39 and 40 lie 3 (a twentieth) either
// side of 130, points 37 and 38 lie 6 (a tenth), and points 41 and 42 lie 12 (a fifth) in from the
// corners. In y, point 23 moves a fifth of the way from 180 to 190.
void ExpectProportionalTable(const SB_FaceAlignData& a) {
  const struct {
    int index;
    float x, y;
  } expected[] = {{39, 133, 220}, {40, 127, 220}, {23, 130, 182},   {37, 136, 178.5f},
                  {38, 124, 178.5f}, {41, 112, 189.25f}, {42, 148, 189.25f}};
  for (const auto& e : expected) {
    EXPECT_NEAR(a.points[e.index].x, e.x, 1e-4) << e.index;
    EXPECT_NEAR(a.points[e.index].y, e.y, 1e-4) << e.index;
  }
}

TEST(SkinLip, ProportionalWithoutAColourImage) {
  SB_FaceAlignData a = TableMouth();
  // Without an image there is nothing to search, so the proportions alone place the points.
  skin::refine_lip_alignment(a, nullptr);
  ExpectProportionalTable(a);

  // Coinciding corners: a level mouth of width 0.
  SB_FaceAlignData c = TableMouth();
  // Both corners are now at (100, 200). The sideways offsets shrink to 0, so points 39 and 37 keep
  // x = 130, which comes from the lip points and not from the corners.
  c.points[25] = c.points[22];
  skin::refine_lip_alignment(c, nullptr);
  EXPECT_FLOAT_EQ(c.points[39].x, 130);
  EXPECT_FLOAT_EQ(c.points[39].y, 220);
  EXPECT_FLOAT_EQ(c.points[23].y, 182);
  EXPECT_FLOAT_EQ(c.points[37].x, 130);
  // The line between the corners has no length and so no direction; dividing by that length would
  // give a NaN.
  EXPECT_FALSE(std::isnan(c.points[41].x));
}

TEST(SkinLip, AnEmptyMouthRegionIsReportedAndPlacedByProportion) {
  QvImagePtr colour(engutil::qvCreateImage({300, 300}, 8, 4));
  std::memset(colour->imageData, 128, size_t(colour->rowStride) * 300);
  SB_FaceAlignData a = TableMouth();
  a.points[31] = {200, 200};  // x0 = 150, x1 = 80: zero width
  a.points[35] = {0, 200};
  // The capture has to start before the call and be fetched before the checks, so that their own
  // output does not mix with the engine's.
  testing::internal::CaptureStdout();
  skin::refine_lip_alignment(a, colour.get());
  const std::string printed = testing::internal::GetCapturedStdout();
  // The whole text is compared, so wording, order and the absence of further messages are all
  // fixed here.
  EXPECT_EQ(printed,
            "[SkinBeautify] refine_lip_alignment(): create p_face_roi_image failed\n"
            "[SkinBeautify] refine_lip_alignment(): p_face_roi_image is NULL\n");
  ExpectProportionalTable(a);
}

TEST(SkinLip, UniformColourDoesNotSeparate) {
  QvImagePtr colour(engutil::qvCreateImage({300, 300}, 8, 4));
  // Lips and skin have the same colour, so no threshold can part them.
  std::memset(colour->imageData, 140, size_t(colour->rowStride) * 300);
  SB_FaceAlignData a = TableMouth();
  // These points span a usable region, unlike the empty one above, so here it is the colour that
  // sends the placement back to the proportions.
  a.points[31] = {80, 200};
  a.points[35] = {180, 200};
  a.points[18] = {115, 160};
  a.points[20] = {145, 160};
  a.points[21] = {130, 165};
  a.points[28] = {130, 250};
  skin::refine_lip_alignment(a, colour.get());
  ExpectProportionalTable(a);
}

TEST(SkinLip, SymmetryRules) {
  float cl = 7, cr = 16;
  // The peak nearer the centre is replaced by the mirror image of the farther one. Left is 3 from
  // the centre 10 and right is 6, so left becomes 10 - 6 = 4.
  skin::SymmetricPeakColumns(cl, 10, cr, 2, 30);
  EXPECT_FLOAT_EQ(cl, 4);
  EXPECT_FLOAT_EQ(cr, 16);
  // Mirrored below 0: the filter half-width instead.
  cl = 9, cr = 25;
  // Right is 15 away, and 10 - 15 = -5 lies outside the band, so left takes the half-width 2.
  skin::SymmetricPeakColumns(cl, 10, cr, 2, 30);
  EXPECT_FLOAT_EQ(cl, 2);
  // The right one mirrored past the band: S - k - 1.
  cl = 1, cr = 12;
  // Left is 9 away, and 10 + 9 = 19 is past the band of 14, so right becomes 14 - 2 - 1 = 11.
  skin::SymmetricPeakColumns(cl, 10, cr, 2, 14);
  EXPECT_FLOAT_EQ(cr, 11);
  int yl = 3, yr = 6;
  // A gap of 3 rows is too much: the smaller row is raised to the larger, on whichever side it is.
  // The gap of 1 further down is left alone.
  skin::SymmetricPeakRows(yl, yr, 15);
  EXPECT_EQ(yl, 6);
  yl = 6, yr = 3;
  skin::SymmetricPeakRows(yl, yr, 15);
  EXPECT_EQ(yr, 6);
  yl = 5, yr = 6;
  skin::SymmetricPeakRows(yl, yr, 15);
  EXPECT_EQ(yl, 5);
  EXPECT_EQ(yr, 6);
}

TEST(SkinLip, Medians) {
  std::vector<float> plane(5 * 4);
  for (size_t i = 0; i < plane.size(); ++i) plane[i] = float((i * 7) % 11);
  std::vector<float> same = plane;
  // A window of one pixel changes nothing, even with source and destination the same.
  skin::median_filter(same.data(), same.data(), 5, 4, 1);
  EXPECT_EQ(same, plane);
  // Filled with -1, so that the zeros expected at the border must have been written by the filter.
  std::vector<float> out(plane.size(), -1);
  skin::median_filter(plane.data(), out.data(), 5, 4, 3);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      // The 3 x 3 window does not fit around border pixels; they become 0 and are not copied from
      // the source.
      if (x == 0 || y == 0 || x == 4 || y == 3) {
        EXPECT_EQ(out[size_t(y * 5 + x)], 0) << x << "," << y;
        continue;
      }
      std::vector<float> w;
      for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) w.push_back(plane[size_t((y + j) * 5 + x + i)]);
      std::sort(w.begin(), w.end());
      // The fifth of nine sorted values is the median.
      EXPECT_EQ(out[size_t(y * 5 + x)], w[4]);
    }
  // In place gives the same.
  skin::median_filter(plane.data(), plane.data(), 5, 4, 3);
  // An in-place run must not read values it has already replaced, or the results would drift
  // apart.
  EXPECT_EQ(plane, out);

  // Four values: the third smallest; 8-bit and float; an empty rectangle 0;
  // a rectangle past the image reads only what lies inside.
  QvImagePtr bytes(engutil::qvCreateImage({2, 2}, 8, 3));
  const uint8_t v[4][3] = {{9, 1, 5}, {3, 4, 2}, {7, 8, 6}, {1, 2, 3}};
  for (int i = 0; i < 4; ++i)
    std::memcpy(bytes->imageData + int64_t(bytes->rowStride) * (i / 2) + (i % 2) * 3, v[i], 3);
  float m[3];
  QvRect all{0, 0, 2, 2};
  // Each channel is sorted by itself and the entry at half the count is taken: the first holds 9,
  // 3, 7, 1, sorted 1, 3, 7, 9, and entry 2 is 7. The result is therefore not necessarily the
  // colour of a pixel in the image.
  skin::extract_median_color_from_region(bytes.get(), all, m);
  EXPECT_EQ(m[0], 7);
  EXPECT_EQ(m[1], 4);
  EXPECT_EQ(m[2], 5);
  QvRect none{1, 1, 0, 3};
  skin::extract_median_color_from_region(bytes.get(), none, m);
  EXPECT_EQ(m[0], 0);
  QvRect past{1, -5, 9, 9};  // column 1: (3, 4, 2) and (1, 2, 3)
  // Two pixels remain after clipping. The first channel has 1 and 3, and entry 1 of the sorted
  // pair is 3.
  skin::extract_median_color_from_region(bytes.get(), past, m);
  EXPECT_EQ(m[0], 3);
  EXPECT_EQ(m[1], 4);
  QvImagePtr floats(engutil::qvCreateImage({4, 1}, 32, 3));
  auto* f = reinterpret_cast<float*>(floats->imageData);
  for (int i = 0; i < 12; ++i) f[i] = float(-i);
  QvRect row{0, 0, 4, 1};
  skin::extract_median_color_from_region(floats.get(), row, m);
  EXPECT_EQ(m[0], -3);  // of 0, -3, -6, -9
}

TEST(SkinLip, FloatRotationMapsAsTheByteForm) {
  // Four different sizes, so that a width taken for a height or a source size for a destination
  // size changes the result.
  const int w = 23, h = 17, W = 31, H = 29;
  std::vector<uint8_t> src8(size_t(w) * h * 3), dst8(size_t(W) * H * 3, 0);
  std::vector<float> src32(src8.size()), dst32(dst8.size(), 0);
  for (size_t i = 0; i < src8.size(); ++i) src32[i] = src8[i] = uint8_t((i * 37) % 251);
  double xs = 0, ys = 0;
  ASSERT_EQ(ippiGetRotateShift(w / 2.0, h / 2.0, 21.0, &xs, &ys), ippStsNoErr);
  // The first shift turns the picture about its own centre. Adding (31 - 23) / 2 = 4 and (29 - 17)
  // / 2 = 6 then centres it in the larger destination.
  xs += 4, ys += 6;
  ASSERT_EQ(ippiRotate_8u_C3R(src8.data(), {w, h}, w * 3, {0, 0, w, h}, dst8.data(), W * 3, {0, 0, W, H}, 21.0, xs,
                              ys, IPPI_INTER_LINEAR),
            ippStsNoErr);
  // Steps are in bytes: three floats of 4 bytes make 12 a pixel, against 3 in the byte form.
  ASSERT_EQ(ippiRotate_32f_C3R(src32.data(), {w, h}, w * 12, {0, 0, w, h}, dst32.data(), W * 12, {0, 0, W, H}, 21.0,
                               xs, ys, IPPI_INTER_LINEAR),
            ippStsNoErr);
  int covered = 0;
  for (size_t i = 0; i < dst8.size(); ++i) {
    // The byte form rounds its result and the float form does not, hence the tolerance of one
    // level.
    EXPECT_NEAR(dst32[i], dst8[i], 1.0) << i;
    covered += dst32[i] != 0;
  }
  // Guards against two blank results that would agree with each other: more than 586 of the
  // destination samples must be filled.
  EXPECT_GT(covered, int(src8.size() / 2));
}

// Red lips on a skin tone, the landmarks a few pixels off the lip edges:
// upper lip rows 100 ... 109, lower lip 110 ... 121, columns 70 ... 130.
TEST(SkinLip, DrawnLipsAreFound) {
  for (const float roll : {0.0f, 6.0f}) {
    const int S = 240;
    QvImagePtr colour(engutil::qvCreateImage({S, S}, 8, 4));
    const double a = roll * M_PI / 180, c = std::cos(a), s = std::sin(a);
    const double cx = 100, cy = 110;
    for (int y = 0; y < S; ++y)
      for (int x = 0; x < S; ++x) {
        // The drawn picture turned by the roll about (100, 110).
        const double u = cx + c * (x - cx) + s * (y - cy), v = cy - s * (x - cx) + c * (y - cy);
        // u and v are the pixel's place in the upright drawing, so the lip stays a plain rectangle
        // whatever the roll.
        const bool lip = u >= 70 && u <= 130 && v >= 100 && v < 122;
        uint8_t* p = colour->imageData + int64_t(colour->rowStride) * y + x * 4;
        const uint8_t skin[4] = {150, 180, 225, 255}, red[4] = {90, 60, 200, 255};
        std::memcpy(p, lip ? red : skin, 4);
      }
    // The inverse of the u, v mapping above: it takes a point of the upright drawing to its place
    // in the turned picture.
    auto turn = [&](float x, float y) {
      return FY_Point32f{float(cx + c * (x - cx) - s * (y - cy)), float(cy + s * (x - cx) + c * (y - cy))};
    };
    SB_FaceAlignData al{};
    al.points[22] = turn(70, 110);
    al.points[25] = turn(130, 110);
    al.points[23] = turn(100, 103);  // 3 px inside the upper lip
    al.points[24] = turn(100, 110);
    al.points[26] = turn(100, 110);
    al.points[27] = turn(100, 119);  // 3 px inside the lower lip
    al.points[18] = turn(85, 80);
    al.points[20] = turn(115, 80);
    al.points[21] = turn(100, 86);
    al.points[28] = turn(100, 150);
    al.points[31] = turn(50, 110);
    al.points[35] = turn(150, 110);
    skin::refine_lip_alignment(al, colour.get());
    // Back into the upright drawing.
    auto upright = [&](const FY_Point32f& p) {
      return FY_Point32f{float(cx + c * (p.x - cx) + s * (p.y - cy)), float(cy - s * (p.x - cx) + c * (p.y - cy))};
    };
    // 121.5 lies between the last lip row 121 and the first skin row 122, as 99.5 does at the top.
    // The landmarks start at rows 119 and 103, both more than 1.5 off, so leaving them where they
    // are would fail.
    for (int i : {39, 40}) EXPECT_NEAR(upright(al.points[i]).y, 121.5, 1.5) << i << " roll " << roll;
    for (int i : {37, 38}) EXPECT_NEAR(upright(al.points[i]).y, 99.5, 1.5) << i << " roll " << roll;
    // Points 37 and 38 must stay on their own sides of the middle column.
    EXPECT_GT(upright(al.points[37]).x, 100);
    EXPECT_LT(upright(al.points[38]).x, 100);
    // Point 23 may move, but only between the lip's upper edge and the line where the lips meet.
    EXPECT_GE(upright(al.points[23]).y, 99);
    EXPECT_LE(upright(al.points[23]).y, 110);
  }
}

// Landmarks anywhere in and around a small picture, the mouth at its
// borders: every path ends with points 37 to 42 set and nothing outside the
// picture is read (the address checker watches).
TEST(SkinLip, MouthsAtTheBordersAndWildLandmarks) {
  // Three channels here, while the other pictures in these tests have four.
  QvImagePtr colour(engutil::qvCreateImage({48, 40}, 8, 3));
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 48; ++x) {
      uint8_t* p = colour->imageData + int64_t(colour->rowStride) * y + x * 3;
      // Blocks of 6 x 5 pixels in lip and skin colours give the search many false edges wherever
      // the region falls.
      const bool lip = (x / 6 + y / 5) % 2 == 0;
      p[0] = lip ? 90 : 150, p[1] = lip ? 60 : 180, p[2] = lip ? 200 : 225;
    }
  // A fixed seed and a generator of its own make each run the same, so a failing round can be
  // repeated.
  uint32_t state = 12345;
  auto next = [&](float lo, float hi) {
    state = state * 1664525u + 1013904223u;
    // The shift leaves 24 bits, which a float holds exactly; divided by 2 to the 24th they give a
    // fraction below 1.
    return lo + (hi - lo) * float(state >> 8) / float(1 << 24);
  };
  testing::internal::CaptureStdout();
  for (int round = 0; round < 200; ++round) {
    SB_FaceAlignData a{};
    // The range reaches 20 pixels past each side of the 48 x 40 picture. Points from 37 on are
    // left at 0 for the refinement to fill.
    for (int i = 0; i < 37; ++i) a.points[i] = {next(-20, 68), next(-20, 60)};
    // In every fourth round point 23 is put at the picture's corner, within one pixel of (0, 0).
    if (round % 4 == 0) a.points[23] = {next(-1, 1), next(-1, 1)};
    skin::refine_lip_alignment(a, colour.get());
    // Only NaNs are tested, since no position can be called right for random landmarks.
    for (int i = 37; i < 43; ++i) EXPECT_FALSE(std::isnan(a.points[i].x) || std::isnan(a.points[i].y)) << round;
  }
  // The text is dropped, but the capture must still be ended, as GoogleTest allows only one at a
  // time.
  testing::internal::GetCapturedStdout();
}

}  // namespace
