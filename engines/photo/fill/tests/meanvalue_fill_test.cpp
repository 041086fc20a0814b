// The mean-value fill: contour samples and their confidence, the blend's
// rounding, the membrane's weights and kernels, and whole fills checked
// against what the ring prescribes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "meanvalue_fixture.h"
#include "photo/fill/MeanValueFill.h"
#include "photo/base/AmbrelThreads.h"

namespace {

using meanvalue_test::Contours;
using meanvalue_test::Mask;
using meanvalue_test::Picture;
using photo::FillPoint;
using photo::FillRegion;
using photo::MeanValueFill;

struct Pool {
  engutil::PThreadPool pool;
  Pool() { pool.CreateThread(3, 0); }
};

// The records the fill reads, in the order and with the defaults the clone
// family gives them.
TEST(MeanValueFillRecords, FieldOrderAndDefaults) {
  // Each rectangle takes 32 bytes, so the second starts at 32 and the stride at 64. The format
  // code follows four bytes later, and the pointer lands on 72, a multiple of eight. A member
  // added, moved or resized in the record shifts one of these numbers.
  EXPECT_EQ(offsetof(::CloneImage, rcPatch), 0u);  // the area
  EXPECT_EQ(offsetof(::CloneImage, rcImage), 32u);  // the patch rectangle
  EXPECT_EQ(offsetof(::CloneImage, nStride), 64u);
  EXPECT_EQ(offsetof(::CloneImage, ePixelFormat), 68u);
  EXPECT_EQ(offsetof(::CloneImage, pBuffer), 72u);
  EXPECT_EQ(offsetof(::CloneMask, rcMask), 0u);
  // The mask has a single rectangle, so its stride sits at 32. The pointer's eight-byte alignment
  // puts it at 40 and leaves a gap behind the stride.
  EXPECT_EQ(offsetof(::CloneMask, nStride), 32u);
  EXPECT_EQ(offsetof(::CloneMask, pBuffer), 40u);
  EXPECT_EQ(offsetof(::CloneInternalParameter, bContourConfidence), 0u);
  EXPECT_EQ(offsetof(::CloneInternalParameter, nParameter), 4u);
  EXPECT_EQ(offsetof(::CloneInternalParameter, bOption), 8u);
  // A const object without an initialiser compiles only when its type supplies the values itself,
  // so this line also depends on the record keeping its defaults.
  const ::CloneInternalParameter p;
  EXPECT_TRUE(p.bContourConfidence);
  EXPECT_EQ(p.nParameter, 128);
  EXPECT_FALSE(p.bOption);
}

// One row of the confidence table. The expected list runs parallel to the differences, one
// confidence for each contour point.
struct ConfidenceCase {
  const char* name;
  std::vector<int> diffs;  // target - source of one channel at each point
  int channel;
  bool downWeighting;
  std::vector<float> expected;
};

// Gives n + 1 entries: Repeat(0, 9, 100) is nine zeros and then 100, a contour of ten points whose
// last one is the outlier.
std::vector<int> Repeat(int value, size_t n, int last) {
  std::vector<int> v(n, value);
  v.push_back(last);
  return v;
}
std::vector<float> RepeatF(float value, size_t n, float last) {
  std::vector<float> v(n, value);
  v.push_back(last);
  return v;
}

// One contour along row 2 of a picture wide enough that no point is on
// its border; source 100 everywhere, target 100 + the case's differences.
TEST(MeanValueFillContour, ConfidenceDownWeightsOutliers) {
  // The least confidence a valid sample keeps, however far out it lies. It stays above zero, which
  // is the value a point on the picture's border gets.
  const float floor = 1.1920929e-7f;
  // With n equal differences and one outlier, the outlier's z is the square root of n: 3 for nine
  // zeros, 4.58 for 21, the smallest such n to pass 4.5. In the fourth case the mean is 0.3 and
  // the deviation 0.9, so z is again 3, yet every confidence stays 1. That shows the size of the
  // deviation counts as well as z.
  const std::vector<ConfidenceCase> cases = {
      {"nine 0 and one 100: mean 10, deviation 30, z 3", Repeat(0, 9, 100), 0, true, RepeatF(1, 9, 0.75f)},
      {"an outlier in another channel counts alike", Repeat(0, 9, 100), 1, true, RepeatF(1, 9, 0.75f)},
      {"21 zeros and 100: z 4.58, beyond 4.5", Repeat(0, 21, 100), 2, true, RepeatF(1, 21, floor)},
      {"a deviation of 0.9 lowers nothing", Repeat(0, 9, 3), 0, true, RepeatF(1, 9, 1)},
      {"down-weighting off", Repeat(0, 9, 100), 0, false, RepeatF(1, 9, 1)},
  };
  for (const ConfidenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = int(c.diffs.size());
    Picture source(n + 4, 5, PIXEL_FORMAT_8U), target(n + 4, 5, PIXEL_FORMAT_8U);
    std::fill(source.bytes.begin(), source.bytes.end(), 100);
    target.bytes = source.bytes;
    FillRegion region;
    region.label = 1;
    region.contours.emplace_back();
    // Points run from column 2 to n + 1 of a picture n + 4 wide. Only the tested channel of the
    // target is changed, so the other two have differences of 0 throughout.
    for (int i = 0; i < n; ++i) {
      region.contours[0].push_back(FillPoint{int16_t(2 + i), 2});
      target.Set(2 + i, 2, c.channel, 100 + c.diffs[size_t(i)]);
    }
    MeanValueFill fill;
    Mask mask(n + 4, 5);
    // This pixel is there because the preparation returns false for a mask without a region. The
    // contour under test is the one built by hand above, not the one traced around this pixel.
    mask.at(0, 0) = 255;
    ASSERT_TRUE(meanvalue_test::Prepare(fill, source, target, mask));
    fill.internalParameter.bContourConfidence = c.downWeighting;
    Contours infos(Contours::Of(region));
    // The order matters. Validity and moved points come first, because the successors repeat the
    // moved coordinates and invalid samples get a difference of 0. Confidence comes last, because
    // it is judged from the differences.
    fill.GetValidContour(region, infos.infos.data());
    fill.GetContourVector(region, infos.infos.data());
    fill.GetContourDifferenceBGRA(region, infos.infos.data(), source.bytes.data(), target.bytes.data(), 0, 0);
    fill.GetContourConfidence(region, infos.infos.data());
    const engutil::ContourInfo& info = infos.infos[0];
    // The planes are listed blue, green, red to match channels 0, 1 and 2 of a pixel, so the
    // case's channel number picks the right one.
    const float* diff[3] = {info.pDiffBlue, info.pDiffGreen, info.pDiffRed};
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(diff[c.channel][i], float(c.diffs[size_t(i)])) << i;
      EXPECT_NEAR(info.pConfidence[i], c.expected[size_t(i)], 1e-6f) << i;
      EXPECT_GE(info.pConfidence[i], floor) << i;
    }
  }
}

// One contour point, given in area coordinates, with the flag and the position expected after the
// validity step. Adding the origin gives its place in the picture.
struct BorderCase {
  const char* name;
  int originX, originY;  // the area's place in the picture
  FillPoint point;       // area coordinates
  bool valid;
  FillPoint moved;
};

// A 10 x 8 area of a picture of imageWidth 20 and imageHeight 12.
TEST(MeanValueFillContour, PointsOnThePicturesBorderAreNoSamples) {
  // With the origin at (10, 4), area point (9, 7) is picture pixel (19, 11), the last of 20 x 12,
  // so it moves one step outward on both axes to (10, 8). With the origin at (5, 2), area point
  // (0, 0) is picture pixel (5, 2), which is inside, so it stays valid and unmoved.
  const std::vector<BorderCase> cases = {
      {"inside", 0, 0, {3, 3}, true, {3, 3}},
      {"left column, known or not", 0, 0, {0, 3}, false, {-1, 3}},
      {"top row", 0, 0, {3, 0}, false, {3, -1}},
      {"top-left corner: both ways", 0, 0, {0, 0}, false, {-1, -1}},
      {"right column of the picture", 10, 0, {9, 3}, false, {10, 3}},
      {"bottom row of the picture", 0, 4, {3, 7}, false, {3, 8}},
      {"bottom-right corner", 10, 4, {9, 7}, false, {10, 8}},
      {"the area's edge inside the picture", 5, 2, {0, 0}, true, {0, 0}},
  };
  for (const BorderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The source keeps its initial zeros, so each difference equals the target's value: 1000, 1010
    // and 1020 for the three channels.
    Picture source(10, 8, PIXEL_FORMAT_16U), target(10, 8, PIXEL_FORMAT_16U);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 10; ++x)
        for (int ch = 0; ch < 3; ++ch) target.Set(x, y, ch, 1000 + 10 * ch);
    Mask mask(10, 8);
    mask.at(4, 4) = 255;
    MeanValueFill fill;
    ASSERT_TRUE(meanvalue_test::Prepare(fill, source, target, mask));
    // These settings must follow the preparation, which sets the image size to the area's own 10 x
    // 8 and the origin to zero. Set earlier, they would be overwritten and the area's edges would
    // count as the picture's border.
    fill.SetImageSize(20, 12);
    fill.originX = int16_t(c.originX);
    fill.originY = int16_t(c.originY);
    FillRegion region;
    // The second point lies inside in each case. It gives the tested point a successor, and its
    // own successor wraps round to the tested point, which is what index 2 of the next points
    // checks.
    region.contours.push_back({c.point, FillPoint{4, 3}});
    Contours infos(Contours::Of(region));
    fill.GetValidContour(region, infos.infos.data());
    fill.GetContourVector(region, infos.infos.data());
    fill.GetContourDifferenceBGRA(region, infos.infos.data(), source.bytes.data(), target.bytes.data(), 0, 0);
    fill.GetContourConfidence(region, infos.infos.data());
    const engutil::ContourInfo& info = infos.infos[0];
    EXPECT_EQ(info.pValidFlags[0], c.valid ? 255 : 0);
    EXPECT_EQ(info.pPoints[0], c.moved.x);
    EXPECT_EQ(info.pPoints[1], c.moved.y);
    EXPECT_EQ(info.pNextPoints[2], c.moved.x) << "the last point's successor is the first";
    EXPECT_EQ(info.pNextPoints[0], 4);
    EXPECT_EQ(info.pDiffBlue[0], c.valid ? 1000.0f : 0.0f);
    EXPECT_EQ(info.pDiffRed[0], c.valid ? 1020.0f : 0.0f);
    // An invalid sample has confidence 0, not the small floor of a down-weighted one, so it adds
    // nothing to a weighted sum.
    EXPECT_EQ(info.pConfidence[0], c.valid ? 1.0f : 0.0f);
  }
}

// Summands written straight into the blend: ties go to the even integer,
// sums are clamped to the format's range, other labels and the fourth
// channel stay.
TEST(MeanValueFillBlend, RoundsHalfToEvenAndClamps) {
  for (const int format : {int(PIXEL_FORMAT_8U), int(PIXEL_FORMAT_16U)}) {
    SCOPED_TRACE(format);
    const int top = format == PIXEL_FORMAT_16U ? 65535 : 255;
    // The summand is rounded before it is added to the source. For 2.5 on a source of 7, the
    // rounded summand is 2 and the result 9, whereas rounding the sum 9.5 to even would give 10.
    // Likewise -0.5 becomes 0 and leaves 7, and 1.5 becomes 2 and gives 9. The third pixel passes
    // the top by 5 and is clamped, and the fifth would be -1 and becomes 0.
    const std::vector<float> summand = {-0.5f, 2.5f, 10.0f, 1.5f, -3.0f, 0.49f, 5.0f};
    const std::vector<int> sourceValue = {7, 7, top - 5, 7, 2, 7, 7};
    const std::vector<int> expected = {7, 9, top, 9, 0, 7, 33};  // the last pixel is known: target's 33
    const int w = int(summand.size());
    Picture source(w, 1, format), target(w, 1, format);
    for (int x = 0; x < w; ++x)
      for (int ch = 0; ch < 4; ++ch) {
        source.Set(x, 0, ch, sourceValue[size_t(x)]);
        target.Set(x, 0, ch, 33);
      }
    Mask mask(w, 1);
    // The loop stops one short, so the last pixel stays outside the region. Its summand of 5 must
    // not be applied.
    for (int x = 0; x + 1 < w; ++x) mask.at(x, 0) = 255;
    MeanValueFill fill;
    ASSERT_TRUE(meanvalue_test::Prepare(fill, source, target, mask));
    // One plane row of 16 floats, matching the stride of 16 passed to the blend although only the
    // first seven are used. The same plane serves all three channels, so each must give the same
    // result.
    std::vector<float> plane(16, 0.0f);
    std::copy(summand.begin(), summand.end(), plane.begin());
    float* planes[3] = {plane.data(), plane.data(), plane.data()};
    fill.AddSummandBGRA(fill.regions[0], source.bytes.data(), target.bytes.data(), RECT{0, 0, w, 1}, 0, 0, planes, w,
                        1, 16);
    for (int x = 0; x < w; ++x) {
      for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(target.Get(x, 0, ch), expected[size_t(x)]) << x << " ch " << ch;
      EXPECT_EQ(target.Get(x, 0, 3), 33) << x;
    }
    // Pictures of two formats: nothing is written.
    fill.sourceFormat = 1 - format;
    // A blend would give this pixel 7, so 44 can only remain if nothing was written.
    target.Set(0, 0, 0, 44);
    fill.AddSummandBGRA(fill.regions[0], source.bytes.data(), target.bytes.data(), RECT{0, 0, w, 1}, 0, 0, planes, w,
                        1, 16);
    EXPECT_EQ(target.Get(0, 0, 0), 44);
  }
}

// A contour of n points for pixel (10, 10), every point 3 to the right with
// its next point one row below it: each weighs its confidence x 3 / 27.
Contours SegmentContour(int n) {
  // Seen from (10, 10), a point and its successor span an angle of tangent 1/3 at distance 3, so
  // each point weighs its confidence times 1/9. Confidences and blue differences grow with the
  // index, so the sums reveal which points were used. Green and red are constant, so their
  // weighted means must be 2 and -1 whatever the weights.
  Contours c({size_t(n)});
  engutil::ContourInfo& info = c.infos[0];
  for (int i = 0; i < n; ++i) {
    info.pPoints[2 * i] = 13;
    info.pPoints[2 * i + 1] = 10;
    info.pNextPoints[2 * i] = 13;
    info.pNextPoints[2 * i + 1] = 11;
    info.pConfidence[i] = float(i + 1);
    info.pDiffBlue[i] = float(i);
    info.pDiffGreen[i] = 2.0f;
    info.pDiffRed[i] = -1.0f;
    info.pValidFlags[i] = 255;
  }
  // The record's raw pointers stay good on return because moving the vectors keeps their heap
  // arrays. A copy of the holder would still point into the arrays of the original.
  return c;
}

// An empty list of used points stands for all points of the contour. The ratio is the fill's
// border mask ratio, which decides whether the sum is thinned.
struct WeightCase {
  const char* name;
  int points;
  float ratio;
  std::vector<int> used;
};

TEST(MeanValueFillMembrane, ApproximateWeightIsAngleOverDistance) {
  // Above a ratio of 0.5 only every 32nd point is summed, starting at 0. With 33 points the weight
  // is (1 + 33) / 9, about 3.78, and the blue sum is 33 x 32 / 9, about 117.3. The sizes 1, 4 and
  // 7 cover a tail alone, a full vector group, and both together.
  const std::vector<WeightCase> cases = {
      {"one point", 1, 0.0f, {0}},
      {"four points: one vector group", 4, 0.3f, {0, 1, 2, 3}},
      {"seven points: a group and a tail", 7, 0.3f, {0, 1, 2, 3, 4, 5, 6}},
      {"ratio exactly 0.5 uses every point", 33, 0.5f, std::vector<int>()},
      {"ratio above 0.5: points 0 and 32 of 33", 33, 0.5001f, {0, 32}},
      {"ratio above 0.5: 130 points give 0, 32, 64, 96, 128", 130, 0.9f, {0, 32, 64, 96, 128}},
  };
  for (const WeightCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> used = c.used;
    if (used.empty())
      for (int i = 0; i < c.points; ++i) used.push_back(i);
    Contours contour = SegmentContour(c.points);
    MeanValueFill fill;
    fill.borderMaskRatio = c.ratio;
    double weight = 0, sum0 = 0;
    for (int i : used) {
      weight += (i + 1) / 9.0;
      sum0 += (i + 1) * i / 9.0;
    }
    float s0 = 0, s1 = 0, s2 = 0;
    const float w = fill.GetApproximateContourWeight(contour.infos[0], FillPoint{10, 10}, s0, s1, s2);
    EXPECT_NEAR(w, weight, weight * 1e-5);
    // The one-point case has a blue sum of 0, so a purely relative tolerance would be zero. The
    // lower bound of 1 keeps it usable.
    EXPECT_NEAR(s0, sum0, std::max(sum0, 1.0) * 1e-5);
    EXPECT_NEAR(s1, 2 * weight, weight * 2e-5);
    EXPECT_NEAR(s2, -weight, weight * 1e-5);
  }
}

TEST(MeanValueFillMembrane, PixelSummandIsTheWeightedMeanUnlessNothingWeighs) {
  // The records copied into the list are shallow and still point at the arrays of a and b, so both
  // holders must outlive it.
  Contours a = SegmentContour(5), b = SegmentContour(6);
  std::vector<engutil::ContourInfo> both = {a.infos[0], b.infos[0]};
  MeanValueFill fill;
  float v[3] = {9, 9, 9};
  float* planes[3] = {&v[0], &v[1], &v[2]};
  fill.GetPixelSummand(FillPoint{10, 10}, 2, both.data(), planes);
  EXPECT_NEAR(v[1], 2.0f, 1e-5f);
  EXPECT_NEAR(v[2], -1.0f, 1e-5f);
  // (sum over both contours of c_i d_i) / (sum of c_i): (40 + 70) / (15 + 21).
  EXPECT_NEAR(v[0], 110.0f / 36.0f, 1e-5f);

  // This writes through the copied records into the arrays of a and b. With no weight left the
  // summand must be 0, where a plain division would give 0 / 0. The earlier values in v make a
  // skipped write visible.
  for (engutil::ContourInfo& c : both) std::fill(c.pConfidence, c.pConfidence + c.nPointCount, 0.0f);
  fill.GetPixelSummand(FillPoint{10, 10}, 2, both.data(), planes);
  EXPECT_EQ(v[0], 0.0f);
  EXPECT_EQ(v[1], 0.0f);
  EXPECT_EQ(v[2], 0.0f);

  // Fresh contours are needed because the confidences of the first pair are now zero. With full
  // weights again, a zero result can come only from the cancel.
  Contours a2 = SegmentContour(5), b2 = SegmentContour(6);
  both = {a2.infos[0], b2.infos[0]};
  v[0] = v[1] = v[2] = 9;
  fill.SetCancelState(true);
  fill.GetPixelSummand(FillPoint{10, 10}, 2, both.data(), planes);
  EXPECT_EQ(v[0], 0.0f) << "a cancel before the first contour leaves no weight";
  EXPECT_EQ(v[1], 0.0f);
}

// Rows of value v(s) at the grid ends: the pixels of the level and region
// between take v(s) + (v(s + e) - v(s)) x r / e; others stay.
TEST(MeanValueFillMembrane, InterpolationKernelsWeighByDistance) {
  const uint8_t L = 253;  // stride 4
  // Horizontal: ends 0 -> 8 and 8 -> 4; pixel 2 of another region, 6 of another level.
  std::vector<float> row = {0, -1, -1, -1, 8, -1, -1, -1, 4, 0, 0, 0, 0, 0, 0, 0};
  // Pixel 2 has the right level but another label, and pixel 6 the right label but level 255. Each
  // fails one of the two conditions, so both must keep their -1.
  const std::vector<uint8_t> labels = {1, 1, 2, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> levels = {255, L, L, L, 255, L, 255, L, 255, 0, 0, 0, 0, 0, 0, 0};
  float* rowPlanes[3] = {row.data(), row.data(), row.data()};
  MeanValueFill::UpSampleHorizontal(rowPlanes, labels.data(), levels.data(), 9, 4, 1, L);
  // Between 0 and 8 the quarters give 2 at pixel 1 and 6 at pixel 3. Between 8 and 4 they give 7
  // at pixel 5 and 5 at pixel 7. Quarters of these values are exact in a float, so the comparison
  // needs no tolerance.
  const std::vector<float> expected = {0, 2, -1, 6, 8, 7, -1, 5, 4};
  for (size_t x = 0; x < expected.size(); ++x) EXPECT_EQ(row[x], expected[x]) << x;

  // Vertical: rows 0 and 4 of a 2-wide band, rows between of level L.
  MeanValueFill fill;
  // The label and level maps have rows of this length, while the plane's stride is passed
  // separately. Here both are 16.
  fill.alignedWidth = 16;
  std::vector<float> band(5 * 16, -1.0f);
  band[0] = 0;
  band[1] = 100;
  band[4 * 16] = 8;
  band[4 * 16 + 1] = 0;
  std::vector<uint8_t> bandLabels(5 * 16, 1), bandLevels(5 * 16, L);
  float* bandPlanes[3] = {band.data(), band.data(), band.data()};
  fill.UpSampleVertical(bandPlanes, bandLabels.data(), bandLevels.data(), 2, 16, 4, 1, L);
  for (int r = 1; r < 4; ++r) {
    EXPECT_EQ(band[size_t(r) * 16], 2.0f * float(r)) << r;                      // 0.25, 0.5, 0.75 of 8
    EXPECT_EQ(band[size_t(r) * 16 + 1], 100.0f - 25.0f * float(r)) << r;  // of 100 down to 0
  }
}

// One masked box and the coarsest stride that the mask pre-processing is expected to choose for
// it.
struct MembraneCase {
  const char* name;
  int w, h;
  int x0, y0, x1, y1;  // the masked box, inclusive
  int step;
};

// After the sampling pass every evaluated pixel holds its exact value and
// level code 255; the interpolation leaves those alone, and every other
// pixel of the region lies between the values it is interpolated from (so
// within the evaluated range).
TEST(MeanValueFillMembrane, EvaluatedPixelsAreExactAndKeepTheirValue) {
  const std::vector<MembraneCase> cases = {
      {"3 x 3: step 1, every pixel evaluated", 9, 9, 3, 3, 5, 5, 1},
      {"40 x 30: strides up to 8", 48, 36, 4, 3, 43, 32, 8},
  };
  // Declared before the fills, so the threads outlive each fill that holds a pointer to them.
  Pool pool;
  // A fixed seed gives the same pictures on each run, so a failing pixel can be reproduced.
  std::mt19937 rng(7);
  for (const MembraneCase& c : cases) {
    SCOPED_TRACE(c.name);
    Picture source(c.w, c.h, PIXEL_FORMAT_8U), target(c.w, c.h, PIXEL_FORMAT_8U);
    // Differences of 50 to 69: a pixel no phase reached (still 0) stands out.
    for (uint8_t& b : source.bytes) b = uint8_t(rng() % 100);
    // The largest sum is 99 + 50 + 19 = 168, so no byte wraps and the differences stay between 50
    // and 69.
    for (size_t i = 0; i < target.bytes.size(); ++i) target.bytes[i] = uint8_t(source.bytes[i] + 50 + rng() % 20);
    Mask mask(c.w, c.h);
    mask.Box(c.x0, c.y0, c.x1, c.y1);
    MeanValueFill fill;
    fill.SetThreadPool(&pool.pool);
    ASSERT_TRUE(meanvalue_test::Prepare(fill, source, target, mask));
    ASSERT_EQ(fill.step, c.step);
    Contours infos = meanvalue_test::RegionContours(fill, 0, source, target);
    const FillRegion& region = fill.regions[0];
    const RECT rect = fill.regionRects[0];
    // Plane rows are rounded up to a multiple of 16 floats, so a width of 40 gives a stride of 48.
    // Indexing below must use the stride, not the width.
    const int bw = int(rect.right - rect.left), bh = int(rect.bottom - rect.top), stride = (bw + 15) / 16 * 16;
    std::vector<float> p0(size_t(stride) * size_t(bh)), p1(p0), p2(p0);
    float* planes[3] = {p0.data(), p1.data(), p2.data()};
    fill.SubsampleSummand(region, infos.infos.data(), rect, planes, bw, bh, stride);
    const std::vector<float> sampled = p0;
    // The level codes are copied between the two passes, so that the check rests on what the
    // sampling pass marked, whatever the interpolation does to the map.
    std::vector<uint8_t> marked(size_t(fill.alignedWidth) * size_t(fill.alignedHeight));
    std::copy(fill.levelMap, fill.levelMap + marked.size(), marked.begin());
    fill.UpsampleSummand(region, rect, planes, bw, bh, stride);

    float lowest = 1e9f, highest = -1e9f;
    int evaluated = 0;
    for (int y = c.y0; y <= c.y1; ++y)
      for (int x = c.x0; x <= c.x1; ++x) {
        // Two index systems meet here. The planes start at the region's rectangle and use its
        // stride, while the level map covers the whole area and uses the aligned width.
        const size_t at = size_t(y - rect.top) * size_t(stride) + size_t(x - rect.left);
        if (marked[size_t(y) * size_t(fill.alignedWidth) + size_t(x)] != 255) continue;
        ++evaluated;
        float v[3];
        float* out[3] = {&v[0], &v[1], &v[2]};
        // The reference value is computed again for this single pixel from the same contour
        // records, so the planes must match it exactly and not just closely.
        fill.GetPixelSummand(FillPoint{int16_t(x), int16_t(y)}, int32_t(region.contours.size()), infos.infos.data(),
                             out);
        ASSERT_EQ(p0[at], v[0]) << x << "," << y;
        ASSERT_EQ(p2[at], v[2]) << x << "," << y;
        ASSERT_EQ(sampled[at], p0[at]) << x << "," << y;
        lowest = std::min(lowest, v[0]);
        highest = std::max(highest, v[0]);
      }
    const int all = (c.x1 - c.x0 + 1) * (c.y1 - c.y0 + 1);
    if (c.step == 1) {
      EXPECT_EQ(evaluated, all);
      EXPECT_EQ(p0, sampled) << "phases 2 and 3 change nothing";
    } else {
      EXPECT_LT(evaluated, all) << "pixels far from the ring are interpolated";
    }
    for (int y = c.y0; y <= c.y1; ++y)
      for (int x = c.x0; x <= c.x1; ++x) {
        const float v = p0[size_t(y - rect.top) * size_t(stride) + size_t(x - rect.left)];
        // Interpolating between two values cannot leave their range, so the small slack is for
        // rounding alone. A pixel left at 0 would fall far below the lowest value, which is near
        // 50 or more.
        ASSERT_GE(v, lowest - 1e-3f) << x << "," << y;
        ASSERT_LE(v, highest + 1e-3f) << x << "," << y;
      }
  }
}

// The expected blocks are listed left to right, then top to bottom. Right and bottom are
// exclusive.
struct SplitCase {
  const char* name;
  RECT rect;
  int step;
  std::vector<RECT> blocks;
};

TEST(MeanValueFillBlocks, LargeRectanglesSplitOnTheGrid) {
  // Half of each side is rounded up to a multiple of the step. For 2000 x 700 and step 256, 1000
  // becomes 1024 and 350 becomes 512. Each left or upper block runs one pixel past the split, so
  // both neighbours hold the shared grid line that interpolation needs as an end. For a width of
  // 200, half rounds up to 256, past the far edge, so only the height is split, at 3072.
  const std::vector<SplitCase> cases = {
      {"1,048,576 pixels: one block", {3, 5, 1027, 1029}, 4, {{3, 5, 1027, 1029}}},
      {"one pixel more: four sharing column 515 and row 517",
       {3, 5, 1028, 1029},
       4,
       {{3, 5, 516, 518}, {515, 5, 1028, 518}, {3, 517, 516, 1029}, {515, 517, 1028, 1029}}},
      {"the split rounded up to the stride", {0, 0, 2000, 700}, 256, {{0, 0, 1025, 513}, {1024, 0, 2000, 513}, {0, 512, 1025, 700}, {1024, 512, 2000, 700}}},
      {"a split line on the far edge stays inside", {0, 0, 200, 6000}, 256, {{0, 0, 200, 3073}, {0, 3072, 200, 6000}}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    MeanValueFill fill;
    // The split depends on the step and the rectangle, so no mask or image size has to be prepared
    // first.
    fill.step = c.step;
    const std::vector<RECT> blocks = fill.SplitBlocks(c.rect);
    ASSERT_EQ(blocks.size(), c.blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(blocks[i].left, c.blocks[i].left) << i;
      EXPECT_EQ(blocks[i].top, c.blocks[i].top) << i;
      EXPECT_EQ(blocks[i].right, c.blocks[i].right) << i;
      EXPECT_EQ(blocks[i].bottom, c.blocks[i].bottom) << i;
    }
  }
}

}  // namespace
