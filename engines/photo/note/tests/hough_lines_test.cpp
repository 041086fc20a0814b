/*
 * Follows the line search of the corner detector from votes to finished lines. Hand-drawn edge and
 * orientation planes test the voting, the quotas and the length limit in isolation, and painted
 * pictures test the complete list, its order, and the profile and side colours measured along each
 * chord. A line is given by rho and theta, where theta is the direction of its normal, so 0 means
 * a vertical line. The four border lines always come last in the list, which is why loops over the
 * found lines stop four entries early.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "HoughFixture.h"
#include "WithWorkers.h"

namespace {

using photo::HoughCornerDetector;
using photo::MyPointPolar;

// One degree in radians, so an angle index n in these tests is also n degrees.
constexpr float kStep = 0.017453292f;
// Compared for exact equality below, so it has to stay the same float the detector uses.
constexpr float kHalfPi = 1.5707964f;

// A Hough input plane and its orientation plane, drawn by hand.
struct HoughPlanes {
  HoughPlanes(int w, int h)
      : width(w), height(h), stride((w + 15) & ~15), input(size_t(stride) * h), angle(input.size()) {}
  // Nothing checks the position, so it must lie inside the planes. Pixels never set keep an input
  // of 0; the orientation is in degrees.
  void Set(int x, int y, uint8_t value, uint8_t orientation) {
    input[size_t(y) * stride + x] = value;
    angle[size_t(y) * stride + x] = orientation;
  }
  // (rho, theta) pairs with the detector's steps, threshold and gap.
  std::vector<std::pair<float, float>> Search(int room = 42, int reserve = 8) const {
    // Two floats per line, rho and theta, so room for 42 lines takes 84.
    std::vector<float> found(size_t(room) * 2);
    // Votes must reach 70, and a segment must span an eighth of the shorter picture side: 25
    // pixels for 200 x 200.
    const int n = HoughCornerDetector::HoughLinesProbabilistic(input.data(), angle.data(), width, height, stride, 1.0f,
                                                              kStep, 70, std::min(width, height) / 8, 1,
                                                              found.data(), room, reserve);
    std::vector<std::pair<float, float>> lines;
    for (int i = 0; i < n; ++i) lines.emplace_back(found[2 * i], found[2 * i + 1]);
    return lines;
  }
  // Rounds to the nearest degree, since theta is a float multiple of the step and may fall just
  // below a whole one.
  int Degrees(float theta) const { return int(std::lround(theta / kStep)); }
  // Declared ahead of the planes because members are initialised in declaration order: the stride,
  // the width rounded up to a multiple of 16, sets the size of input, which sets the size of
  // angle.
  int width, height, stride;
  std::vector<uint8_t> input, angle;
};

TEST(HoughLines, AngleRangesKeepWithin45Degrees) {
  struct Case {
    int phi;
    // The range wraps at 180. Orientation 10 covers -35 to 55, and the negative part becomes 145
    // to 179; orientation 135 reaches 180, which is angle 0 again.
    std::vector<std::pair<int, int>> voted;  // inclusive
  };
  const Case cases[] = {
      {10, {{0, 55}, {145, 179}}}, {90, {{45, 135}}},          {180, {{0, 45}, {135, 179}}},
      {0, {{0, 45}, {135, 179}}},  {46, {{1, 91}}},            {135, {{0, 0}, {90, 179}}},
      {170, {{0, 35}, {125, 179}}},
  };
  for (const Case& c : cases) {
    int e[4];
    HoughCornerDetector::GetAngleRange(c.phi, kStep, e);
    for (int n = 0; n < 180; ++n) {
      // The four limits describe up to three runs: from 0 to e[0], from e[1] to e[2], and from
      // e[3] to 179. Runs that are not needed must come out empty.
      const bool voted = n <= e[0] || (n >= e[1] && n <= e[2]) || n >= e[3];
      bool expected = false;
      for (const auto& r : c.voted) expected |= n >= r.first && n <= r.second;
      EXPECT_EQ(voted, expected) << "orientation " << c.phi << ", angle " << n;
    }
  }
}

TEST(HoughLines, AccumulateAddsAndKeepsTheFirstStrictMaximum) {
  // With cosine 1 and sine 0 rho equals x, so the y of 9 has no influence and all four angles vote
  // for the same bin.
  const float cosTable[4] = {1, 1, 1, 1}, sinTable[4] = {0, 0, 0, 0};
  std::vector<int32_t> accumulator(4 * 5, 0);
  int32_t maxValue = 0, maxIndex = -1;
  HoughCornerDetector::HoughAccumulate(0, 4, accumulator.data(), cosTable, sinTable, 1.4f, 9.0f, 5, maxValue,
                                       maxIndex, 2);
  for (int n = 0; n < 4; ++n) EXPECT_EQ(accumulator[size_t(n) * 5 + 3], 2) << n;  // bin round(1.4) + 2
  EXPECT_EQ(maxValue, 2);
  EXPECT_EQ(maxIndex, 3);  // equal later peaks do not replace the first
  // The range excludes its end, so 2 to 3 is angle 2 alone. The maximum carries over from the
  // first call: 2 + 1 = 3 exceeds it, and the index moves to row 2, bin 3.
  HoughCornerDetector::HoughAccumulate(2, 3, accumulator.data(), cosTable, sinTable, 1.4f, 9.0f, 5, maxValue,
                                       maxIndex, 1);
  EXPECT_EQ(maxValue, 3);
  EXPECT_EQ(maxIndex, 2 * 5 + 3);
  const std::vector<int32_t> before = accumulator;
  // An empty range must add nothing, even with a weight of 7.
  HoughCornerDetector::HoughAccumulate(3, 3, accumulator.data(), cosTable, sinTable, 1.4f, 9.0f, 5, maxValue,
                                       maxIndex, 7);
  EXPECT_EQ(accumulator, before);
}

TEST(HoughLines, ClassQuota) {
  struct Case {
    int n, kV, kH;
    bool accepted;
  };
  // Angles below 45 or above 135 count as near-vertical, those strictly between as
  // near-horizontal; 45 and 135 belong to neither and pass a full class. The quota of 34 is what
  // 42 lines leave after a reserve of 8. Angle 90 is refused at 34 near-horizontals while the
  // near-vertical class has room, but accepted once both stand at 34.
  const Case cases[] = {
      {10, 0, 0, true},    {170, 33, 0, true},   {10, 34, 0, false},  {136, 34, 5, false}, {44, 34, 0, false},
      {45, 34, 0, true},   {135, 34, 0, true},   {90, 34, 34, true},  {90, 0, 34, false},  {46, 5, 34, false},
      {45, 5, 34, true},   {135, 5, 34, true},   {10, 5, 34, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HoughCornerDetector::AcceptLineClass(c.n, c.kV, c.kH, 34), c.accepted)
        << "angle " << c.n << " with " << c.kV << " near-vertical and " << c.kH << " near-horizontal";
}

TEST(HoughLines, OneStraightEdgeGivesOneLineThroughASample) {
  HoughPlanes planes(120, 120);
  for (int x = 0; x <= 100; ++x) planes.Set(x, 100 - x, 200, 45);
  const auto lines = planes.Search();
  // Fatal, because the next lines read the first entry.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(planes.Degrees(lines[0].second), 45);
  // Through the pixels of x + y = 100 themselves, not the centre of bin 71.
  EXPECT_NEAR(lines[0].first, 100.0f / std::sqrt(2.0f), 1e-3);
}

TEST(HoughLines, ShortEdgesAreNeverKept) {
  // 200 x 200: the minimum length is 25 in x or y. Every segment has enough
  // votes (four a pixel).
  for (const auto& c : {std::pair<int, size_t>{25, 0}, {26, 1}}) {
    HoughPlanes planes(200, 200);
    for (int y = 40; y < 40 + c.first; ++y) planes.Set(50, y, 255, 0);
    const auto lines = planes.Search();
    ASSERT_EQ(lines.size(), c.second) << c.first << " pixels";
    if (c.second) {
      EXPECT_EQ(lines[0], std::make_pair(50.0f, 0.0f));
    }
  }
}

TEST(HoughLines, NearVerticalQuotaLeavesRoomForHorizontals) {
  HoughPlanes planes(400, 120);
  // Forty verticals at x = 5 to 356, six more than the quota of 42 - 8 = 34 admits.
  for (int i = 0; i < 40; ++i)
    for (int y = 0; y < 120; ++y) planes.Set(5 + 9 * i, y, 255, 0);
  // Drawn after the verticals, so the crossing pixels carry the horizontal orientation.
  for (int y : {30, 60, 90})
    for (int x = 0; x < 400; ++x) planes.Set(x, y, 255, 90);
  const auto lines = planes.Search();
  int vertical = 0, horizontal = 0;
  // The conditional picks which of the two counters is incremented.
  for (const auto& line : lines)
    ++(HoughCornerDetector::IsNearVertical(planes.Degrees(line.second)) ? vertical : horizontal);
  EXPECT_EQ(vertical, 34);
  EXPECT_GE(horizontal, 3);
  EXPECT_LE(lines.size(), 42u);
}

TEST(HoughLines, NoRoomNoLines) {
  HoughPlanes planes(60, 60);
  for (int y = 0; y < 60; ++y) planes.Set(30, y, 255, 0);
  EXPECT_TRUE(planes.Search(0, 8).empty());
  // Without a reserve the single place is open to a vertical line.
  EXPECT_EQ(planes.Search(1, 0).size(), 1u);
  // With no more room than the reserve, near-vertical lines have no quota.
  EXPECT_TRUE(planes.Search(1, 8).empty());
}

TEST(HoughLines, BorderLines) {
  // Starts with one entry to show that the border lines are appended and the existing entry keeps
  // its place.
  std::vector<MyPointPolar> list(1);
  HoughCornerDetector::AddImageBoundary(list, 50, 40);
  ASSERT_EQ(list.size(), 5u);
  // Top, left, right, bottom. The far borders lie on the last column and row, 50 - 1 = 49 and 40 -
  // 1 = 39.
  const float expected[4][2] = {{0, kHalfPi}, {0, 0}, {49, 0}, {39, kHalfPi}};
  for (int k = 0; k < 4; ++k) {
    const MyPointPolar& line = list[size_t(k) + 1];
    EXPECT_EQ(line.rho, expected[k][0]) << k;
    EXPECT_EQ(line.theta, expected[k][1]) << k;
    EXPECT_EQ(line.sinTheta, std::sin(line.theta));
    // A colour of -1 means not measured; the zero direction likewise stands until a chord is
    // computed.
    EXPECT_EQ(line.fColor1, -1.0f);
    EXPECT_EQ(line.fColor2, -1.0f);
    EXPECT_EQ(line.ptDirection.x, 0.0f);
  }
}

// A tilted bright card on a textured background.
BgraPicture Card() {
  BgraPicture picture(160, 120);
  picture.Paint([](int x, int y) -> uint8_t {
    // u and v are coordinates along the card's own axes, turned by about 20 degrees around the
    // centre (80, 60). The limits 50 and 35 make a card of 100 x 70 that lies entirely inside the
    // picture.
    const float u = 0.94f * (x - 80) + 0.34f * (y - 60), v = -0.34f * (x - 80) + 0.94f * (y - 60);
    const bool inside = std::fabs(u) < 50 && std::fabs(v) < 35;
    return uint8_t(inside ? 225 - (x + y) % 5 : 60 + (x * 31 + y * 17) % 23);
  });
  return picture;
}

TEST(HoughLines, SameLinesInTheSameOrderForAnyRunAndWorkerCount) {
  const BgraPicture picture = Card();
  std::vector<MyPointPolar> reference;
  // The repeated 1 compares two runs with the same worker count; 8 then compares different counts.
  for (int workers : {1, 1, 8}) {
    WithWorkers with(workers);
    HoughCornerDetector d;
    BuildLines(d, picture);
    ASSERT_GT(d.lines.size(), 4u + 3u);
    // The found lines are sorted by theta. Writing i + 4 < size instead of subtracting avoids
    // wrapping below zero in unsigned arithmetic.
    for (size_t i = 1; i + 4 < d.lines.size(); ++i) EXPECT_LE(d.lines[i - 1].theta, d.lines[i].theta);
    const size_t n = d.lines.size();
    EXPECT_EQ(d.lines[n - 4].theta, kHalfPi);  // top, left, right, bottom
    EXPECT_EQ(d.lines[n - 3].rho, 0.0f);
    EXPECT_EQ(d.lines[n - 2].rho, 159.0f);
    EXPECT_EQ(d.lines[n - 1].rho, 119.0f);
    if (reference.empty()) {
      reference = d.lines;
      continue;
    }
    // Must hold before the memcmp, which reads n entries from both lists.
    ASSERT_EQ(d.lines.size(), reference.size()) << workers << " workers";
    EXPECT_EQ(std::memcmp(d.lines.data(), reference.data(), n * sizeof(MyPointPolar)), 0) << workers << " workers";
  }
}

TEST(HoughLines, ChordLengths) {
  struct Case {
    const char* name;
    float rho, theta;
    int length;
    photo::MyPoint start, direction;
  };
  // On 100 x 50 pixels the vertical line runs from row 0 to row 49, so its length is 49, and it
  // points downwards. The diagonal at 135 degrees does cross the picture, but its first two border
  // hits are the same corner, which gives length 0.
  const Case cases[] = {
      {"through the top-left corner only", 0.0f, 0.7853982f, 0, {0, 0}, {0, 0}},
      {"from the top-left corner into the picture", 0.0f, 2.3561945f, 0, {0, 0}, {0, 0}},  // left and top coincide
      {"misses the picture", -10.0f, 0.0f, 0, {0, 0}, {0, 0}},
      {"vertical", 30.0f, 0.0f, 49, {30, 0}, {0, 1}},
  };
  BgraPicture picture(100, 50);
  HoughCornerDetector d;
  BuildStructure(d, picture);
  for (const Case& c : cases) {
    MyPointPolar line;
    // The line is built by hand, so its sine and cosine must be filled in along with theta.
    line.rho = c.rho, line.theta = c.theta, line.sinTheta = std::sin(c.theta), line.cosTheta = std::cos(c.theta);
    // The 9s here and the -1 below are values the call has to overwrite, also for a line that
    // misses the picture.
    std::vector<uint8_t> profile(size_t(d.nDistanceCount), 9);
    int32_t length = -1;
    d.CalculateLineStructure(profile.data(), line, length);
    EXPECT_EQ(length, c.length) << c.name;
    EXPECT_NEAR(line.ptStart.x, c.start.x, 1e-4) << c.name;
    EXPECT_NEAR(line.ptStart.y, c.start.y, 1e-4) << c.name;
    EXPECT_NEAR(line.ptDirection.x, c.direction.x, 1e-6) << c.name;
    EXPECT_NEAR(line.ptDirection.y, c.direction.y, 1e-6) << c.name;
    EXPECT_EQ(profile, std::vector<uint8_t>(profile.size(), 0)) << c.name;  // a uniform picture
  }
}

TEST(HoughLines, BorderColoursOutsideAreMissing) {
  BgraPicture picture(30, 20);
  picture.Paint([](int, int) { return uint8_t(77); });
  HoughCornerDetector d;
  BuildStructure(d, picture);
  // A uniform picture has no structure of its own, so the plane is filled by hand to give the
  // border lines a profile.
  std::memset(d.pStructure.get(), 100, size_t(d.nPlaneStride) * 20);
  HoughCornerDetector::AddImageBoundary(d.lines, 30, 20);
  // Runs before the colours are computed, since it provides the chords and lengths along which
  // they are sampled.
  d.PrepareLineStructure(d.lines);
  d.CalculateLineColor(d.lines);
  ASSERT_EQ(d.lines.size(), 4u);
  // top and right look outward on their first side, left and bottom on their second.
  const float expected[4][2] = {{-1, 77}, {77, -1}, {-1, 77}, {77, -1}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(d.lines[size_t(k)].fColor1, expected[k][0], 1e-4) << "border " << k;
    EXPECT_NEAR(d.lines[size_t(k)].fColor2, expected[k][1], 1e-4) << "border " << k;
  }
  // Top and left chords measure 30 - 1 and 20 - 1 pixels.
  EXPECT_EQ(d.pLineLength[0], 29);
  EXPECT_EQ(d.pLineLength[1], 19);
}

TEST(HoughLines, BilinearSample) {
  BgraPicture picture(2, 2);
  picture.Grey(0, 0, 0), picture.Grey(1, 0, 100), picture.Grey(0, 1, 200), picture.Grey(1, 1, 255);
  HoughCornerDetector d;
  BuildStructure(d, picture);
  // The centre is the mean of the four pixels: (0 + 100 + 200 + 255) / 4 = 138.75.
  EXPECT_FLOAT_EQ(d.GetInterpolateValue(d.pGray.get(), 0.5f, 0.5f), 138.75f);
  EXPECT_FLOAT_EQ(d.GetInterpolateValue(d.pGray.get(), -3.0f, 10.0f), 200.0f);  // clamped to (0, 1)
  EXPECT_FLOAT_EQ(d.GetInterpolateValue(d.pGray.get(), 1.0f, 0.25f), 100.0f + 0.25f * 155.0f);
}

TEST(HoughLines, PaintedEdgeProfileAndSideColours) {
  BgraPicture picture(120, 100);
  // The step lies between columns 59 and 60, so the edge is expected at x = 59.5.
  picture.Paint([](int x, int) { return uint8_t(x < 60 ? 60 : 200); });
  HoughCornerDetector d;
  BuildLines(d, picture);
  int checked = 0;
  for (size_t i = 0; i + 4 < d.lines.size(); ++i) {
    const MyPointPolar& line = d.lines[i];
    // Other found lines are skipped; the check may accept more than one line within a pixel of the
    // edge.
    if (line.theta != 0.0f || std::fabs(line.rho - 59.5f) > 1.0f) continue;
    ++checked;
    const int length = d.pLineLength[i];
    ASSERT_EQ(length, 99);
    // Profiles are stored one after another, nDistanceCount bytes apart, whatever the length of
    // the chord.
    const uint8_t* profile = d.pLineProfile.get() + i * size_t(d.nDistanceCount);
    int strong = 0;
    for (int k = 0; k < length; ++k) strong += profile[k] >= 250;
    // At least 89 of the 99 samples must be strong, which leaves some slack, for instance near the
    // ends.
    EXPECT_GE(strong, length * 9 / 10);
    EXPECT_NEAR(line.fColor1, 200.0f, 1.0f);  // the first side is to the right of a downward chord
    EXPECT_NEAR(line.fColor2, 60.0f, 1.0f);
  }
  // If no line matched, the loop would have checked nothing and the test would pass.
  EXPECT_GE(checked, 1);
}

}  // namespace
