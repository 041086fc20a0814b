// The image alignment's feature extractor: refused and small images, the
// invariants of the features of a photo, the candidate rules on crafted
// difference stacks, the grid selection on synthetic candidates, and the
// rotated block and descriptor on crafted gradients.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "SiftPhoto.h"
#include "faceswap/models/imagealignment/SIFTExtractor.h"
#include "platform/VxResult.h"

namespace {

using namespace yoska;
using engutil::QvImagePtr;
using engutil::QvSize;

// The orientation range is half open, so this value itself must not appear as a feature's
// orientation.
constexpr float kTwoPi = 6.28318530717958647692f;

// Planted in the caller's vector before a call. Level 9 lies outside the extractor's levels 1 to
// 3, so finding it afterwards proves the vector was left alone.
SIFTFeature Sentinel() {
  SIFTFeature f{};
  f.fX = 7;
  f.nLevel = 9;
  return f;
}

// Filled row by row because a row's stride may be wider than its w * channels bytes of pixels.
QvImagePtr Uniform(int w, int h, int channels, unsigned char value) {
  QvImagePtr image(engutil::qvCreateImage(QvSize{w, h}, 8, channels));
  for (int y = 0; y < h; ++y)
    std::memset(image->imageData + int64_t(y) * image->rowStride, value, size_t(w) * channels);
  return image;
}

// Key points keep 11 pixels from every border, which decides the small cases. At 45 wide the
// columns 11 to 33 remain, but the half octave is 22 wide and would need x >= 11 and x < 11, so it
// yields nothing. The same holds for an image 22 wide at full size, and a single row has no valid
// y at all.
TEST(FaceSwapSift, RefusedAndSmallImages) {
  const struct {
    const char* name;
    int w, h, channels;
    bool photo;  // a crop of the photo, else uniform grey
    int32_t result;
    bool anyFull, anyHalf;
  } cases[] = {
      {"four channels", 64, 64, 4, false, E_FAIL, false, false},
      {"two channels", 64, 64, 2, false, E_FAIL, false, false},
      {"uniform", 200, 200, 1, false, S_OK, false, false},
      {"45 wide: half octave 22 wide", 45, 200, 3, true, S_OK, true, false},
      {"22 wide", 22, 200, 3, true, S_OK, false, false},
      {"one row", 50, 1, 1, true, S_OK, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QvImagePtr image = c.photo ? siftphoto::Crop(300, 200, c.w, c.h, c.channels) : Uniform(c.w, c.h, c.channels, 120);
    ASSERT_TRUE(image);
    SiftExtractor extractor;
    std::vector<SIFTFeature> features{Sentinel()};
    ASSERT_EQ(extractor.ExtractFeatures(image.get(), features), c.result);
    if (c.result != S_OK) {
      ASSERT_EQ(features.size(), 1u) << "the caller's vector is kept";
      EXPECT_EQ(features[0].nLevel, 9);
      continue;
    }
    bool full = false, half = false;
    // A sentinel left behind on success has octave scale 0 and would count as half, so this also
    // checks that a successful call replaces the vector's content instead of appending to it.
    for (const SIFTFeature& f : features) (f.nOctaveScale == 1 ? full : half) = true;
    EXPECT_EQ(full, c.anyFull);
    EXPECT_EQ(half, c.anyHalf);
    // Reached only after a successful call, since the refused cases have already gone on to the
    // next one.
    EXPECT_FALSE(extractor.m_bInitialized);
  }
  SiftExtractor extractor;
  std::vector<SIFTFeature> features{Sentinel()};
  EXPECT_EQ(extractor.ExtractFeatures(nullptr, features), E_FAIL);
  EXPECT_EQ(features.size(), 1u);
}

TEST(FaceSwapSift, FeaturesOfAPhoto) {
  QvImagePtr photo = siftphoto::Crop(200, 150, 600, 400);
  ASSERT_TRUE(photo) << siftphoto::kMeadow;
  SiftExtractor extractor;
  std::vector<SIFTFeature> features;
  ASSERT_EQ(extractor.ExtractFeatures(photo.get(), features), S_OK);

  // Indexed directly by the octave scale, 1 or 2, so slot 0 stays unused. The assertion on s must
  // come before the increment to keep the index in range.
  size_t perOctave[3] = {};
  int previousScale = 1, previousLevel = 0;
  bool someDescriptor = false;
  for (size_t i = 0; i < features.size(); ++i) {
    const SIFTFeature& f = features[i];
    SCOPED_TRACE("feature " + std::to_string(i));
    const int s = f.nOctaveScale;
    ASSERT_TRUE(s == 1 || s == 2);
    ASSERT_GE(s, previousScale) << "full-size octave first";
    // Levels start over in the half-size octave: level 1 there may follow level 3 of the full-size
    // one.
    if (s != previousScale) previousLevel = 0;
    ASSERT_GE(f.nLevel, previousLevel) << "levels ascend within an octave";
    ASSERT_TRUE(f.nLevel >= 1 && f.nLevel <= 3);
    previousScale = s;
    previousLevel = f.nLevel;
    ++perOctave[s];

    // Positions are whole pixels of the full image. A half-octave feature is found at an octave
    // pixel and scaled by 2, so its coordinates are even and dividing by s gives that pixel back
    // exactly.
    EXPECT_EQ(f.fX, std::floor(f.fX));
    EXPECT_EQ(f.fY, std::floor(f.fY));
    EXPECT_EQ(int(f.fX) % s, 0);
    EXPECT_EQ(int(f.fY) % s, 0);
    const int x = int(f.fX) / s, y = int(f.fY) / s, w = 600 / s, h = 400 / s;
    // The descriptor's 16 x 16 block starts 8 samples back on both axes. Turned by 45 degrees, its
    // corner lies about 11.3 pixels from the point, which is the order of this margin.
    EXPECT_TRUE(x >= 11 && x < w - 11 && y >= 11 && y < h - 11) << x << ", " << y;
    EXPECT_TRUE(f.fOrientation >= 0.0f && f.fOrientation < kTwoPi) << f.fOrientation;
    EXPECT_GE(f.fContrast, 0.0f);
    EXPECT_EQ(f.nLocationType, 0);
    EXPECT_EQ(f.fLocationWeight, 1.0f);
    for (float v : f.fDescriptor) {
      // Values are cut at 0.3 after scaling to unit length and not scaled again, so 0.3 is a true
      // upper bound.
      ASSERT_TRUE(v >= 0.0f && v <= 0.3f) << v;
      someDescriptor = someDescriptor || v > 0.0f;
    }
  }
  EXPECT_GT(perOctave[1], 100u);
  EXPECT_GT(perOctave[2], 10u);
  // The ceiling is reached when the whole budget of 2500 falls in one grid cell and eight other
  // cells are each topped up to 350. The half octave has a quarter of both numbers, in whole
  // division: 625 and 87.
  EXPECT_LE(perOctave[1], 2500u + 8 * 350u);
  EXPECT_LE(perOctave[2], 625u + 8 * 87u);
  EXPECT_TRUE(someDescriptor);

  // The same extractor again (buffers and the gradient map reused): the
  // same features.
  std::vector<SIFTFeature> again;
  ASSERT_EQ(extractor.ExtractFeatures(photo.get(), again), S_OK);
  // Both sides go through the same sorting, so the order of features in the result is not part of
  // the comparison.
  const auto a = siftphoto::SortedKeys(features);
  EXPECT_TRUE(a == siftphoto::SortedKeys(again));

  // A grey image gives what its blue-green-red form gives.
  QvImagePtr grey(engutil::qvCreateImage(QvSize{600, 400}, 8, 1));
  ASSERT_EQ(engutil::ippiBGRToGray(photo.get(), grey.get()), 0);
  std::vector<SIFTFeature> fromGrey;
  ASSERT_EQ(extractor.ExtractFeatures(grey.get(), fromGrey), S_OK);
  EXPECT_TRUE(a == siftphoto::SortedKeys(fromGrey));
}

// ---- candidate rules ----

// Three rows of 3 floats, centred at [1][1].
struct Rows {
  // The row pointers refer to this object's own array. Build a Rows in place: a copy would still
  // point into the object it was copied from.
  float v[3][3];
  const float* rows[3] = {v[0], v[1], v[2]};
};

TEST(FaceSwapSiftRules, OffsetContrastAndEdgeTest) {
  // Dxx = a + b - 2c, Dx = (b - a) / 2; with Dyy -2 and no mixed term the
  // offset along x is -Dx / Dxx.
  auto along = [](float a, float b) { return Rows{{{0, 9, 0}, {a, 10, b}, {0, 9, 0}}}; };
  QvPoint2D32f offset{9, 9};
  float contrast = 0;

  Rows inside = along(8.4f, 9.2f);  // Dxx -2.4, Dx 0.4: ox 1/6
  SiftExtractor::GetAcuratePointOffset(inside.rows, &offset);
  EXPECT_NEAR(offset.x, 0.4 / 2.4, 1e-6);
  EXPECT_EQ(offset.y, 0.0f);
  SiftExtractor::ComputePointContrast(inside.rows, offset, &contrast);
  // The contrast is the centre value plus half of gradient times offset: 10 + 0.5 * 0.4 / 6, about
  // 10.033.
  EXPECT_NEAR(contrast, 10 + 0.25 * 0.8 * (0.4 / 2.4), 1e-5);

  Rows beyond = along(6.6f, 11.4f);  // Dxx -2, Dx 2.4: ox 1.2, dropped
  // The offset still holds 1/6 from the case before, so the zeros below show that a dropped offset
  // is written and not merely skipped. With no offset the contrast is the pixel's own value.
  SiftExtractor::GetAcuratePointOffset(beyond.rows, &offset);
  EXPECT_EQ(offset.x, 0.0f);
  EXPECT_EQ(offset.y, 0.0f);
  SiftExtractor::ComputePointContrast(beyond.rows, offset, &contrast);
  EXPECT_EQ(contrast, 10.0f);

  // A flat stack: the determinant is forced away from 0, no offset.
  Rows flat{{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}};
  SiftExtractor::GetAcuratePointOffset(flat.rows, &offset);
  EXPECT_EQ(offset.x, 0.0f);
  EXPECT_EQ(offset.y, 0.0f);

  // The ratio is the squared trace over the determinant of the second differences. The blob has -2
  // and -2, so 16 / 4 = 4. The ridge has -10 and -0.1, so 102.01 / 1. A determinant of zero counts
  // as an edge, while a negative one, as in the saddle with -2 and 2, does not.
  const struct {
    const char* name;
    Rows rows;
    bool edge;
  } edges[] = {
      {"blob: ratio 4", Rows{{{0, 9, 0}, {9, 10, 9}, {0, 9, 0}}}, false},
      {"saddle: negative determinant", Rows{{{0, 11, 0}, {9, 10, 9}, {0, 11, 0}}}, false},
      {"ridge: ratio 102", Rows{{{0, 9.95f, 0}, {5, 10, 5}, {0, 9.95f, 0}}}, true},
      {"zero determinant (-0)", Rows{{{0, 9, 0}, {10, 10, 10}, {0, 9, 0}}}, true},
      {"flat: 0 / 0", Rows{{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}}, true},
  };
  for (const auto& e : edges) EXPECT_EQ(SiftExtractor::IsEdgePoint(e.rows.rows), e.edge) << e.name;
}

// A 25 x 25 difference stack of zeros with level 1 holding `peak` at
// (12, 12), run through one worker's detection of level 1.
struct Stack {
  static constexpr int kSide = 25;
  // The image headers point into these vectors, so they must not be resized once the constructor
  // has run.
  std::vector<float> planes[6];  // five differences and one smoothed level
  QvImagePtr headers[6];
  QvImage* dogs[5];
  QvImagePtr grey;

  Stack(float peak, unsigned char greyValue) {
    for (int i = 0; i < 6; ++i) {
      planes[i].assign(kSide * kSide, 0.0f);
      headers[i].reset(engutil::qvCreateImageHeader(QvSize{kSide, kSide}, 32, 1));
      // The header borrows the plane's memory, with a row step of 25 floats, or 100 bytes. Values
      // written later through At are therefore seen by the detection.
      engutil::qvSetImageData(headers[i].get(), reinterpret_cast<unsigned char*>(planes[i].data()),
                              kSide * int(sizeof(float)));
      if (i < 5) dogs[i] = headers[i].get();
    }
    At(1, 12, 12) = peak;
    grey = Uniform(kSide, kSide, 1, greyValue);
  }
  float& At(int level, int x, int y) { return planes[level][size_t(y * kSide + x)]; }
  // The features come back as raw pointers that the caller must delete.
  std::vector<SIFTFeature*> Detect() {
    SE_TParam_ExtractBasicFeatures task;
    task.pGreyImage = grey.get();
    task.pGaussianImage = headers[5].get();
    task.ppDoGImages = dogs;
    task.nLevel = 1;
    // The end is exclusive, so pixels 11 to 13 are scanned in both directions. That is all an
    // 11-pixel margin leaves of 25, with the peak in the middle.
    task.nXBegin = task.nYBegin = 11;
    task.nXEnd = task.nYEnd = 14;
    SiftExtractor::Proc_ExtractBasicFeatures(&task, 1);
    return task.vecFeatures;
  }
};

TEST(FaceSwapSiftRules, ExtremumAndSaturationThroughDetection) {
  // The weak cases show that a low peak is dropped only when its whole grey block is saturated,
  // dark or bright. One pixel of 128 in the block is enough to keep it, and a peak of 0.2 is kept
  // even in a dark block where 0.15 is not.
  const struct {
    const char* name;
    float peak;
    unsigned char grey;
    int changedX, changedY;  // one pixel of the grey block given 128, or -1
    bool equalBelow;         // level 0 holds the peak's value too
    bool found;
  } cases[] = {
      {"maximum", 3.0f, 128, -1, -1, false, true},
      {"minimum", -3.0f, 128, -1, -1, false, true},
      {"equal neighbour below", 3.0f, 128, -1, -1, true, false},
      {"weak in a dark block", 0.15f, 3, -1, -1, false, false},
      {"weak in a bright block", -0.15f, 252, -1, -1, false, false},
      {"weak, one unsaturated pixel of the block", 0.15f, 3, 13, 11, false, true},
      {"0.2 in a dark block", 0.2f, 3, -1, -1, false, true},
      {"weak, the pixel itself unsaturated", 0.1f, 3, 12, 12, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Stack stack(c.peak, c.grey);
    // The equal value sits one level down and one row up. Rejecting the peak thus needs a strict
    // comparison that also covers the diagonal neighbours in the adjacent level.
    if (c.equalBelow) stack.At(0, 12, 11) = c.peak;
    if (c.changedX >= 0) stack.grey->imageData[c.changedY * stack.grey->rowStride + c.changedX] = 128;
    std::vector<SIFTFeature*> found = stack.Detect();
    ASSERT_EQ(found.size(), c.found ? 1u : 0u);
    if (c.found) {
      EXPECT_EQ(found[0]->fX, 12.0f);
      EXPECT_EQ(found[0]->fY, 12.0f);
      EXPECT_EQ(found[0]->nLevel, 1);
      // The planted peak has equal neighbours on all sides, so its gradient and offset are zero
      // and the contrast is exactly its absolute value: 3 for the minimum of -3.
      EXPECT_EQ(found[0]->fContrast, std::fabs(c.peak));
    }
    for (SIFTFeature* f : found) delete f;
  }

  // The orientation is the smoothed level's central gradient at the pixel,
  // in [0, 2 pi): a tiny negative angle is 0, not 2 pi.
  const struct {
    float dx, dy, orientation;
  } turns[] = {{0, 1, float(M_PI / 2)}, {-1, 0, float(M_PI)}, {0, -1, float(3 * M_PI / 2)}, {1, -1e-9f, 0}};
  for (const auto& t : turns) {
    Stack stack(3.0f, 128);
    // Only the right and upper neighbours are set and the opposite ones stay 0, so the central
    // differences are dx / 2 and dy / 2. The upper one is negated because y grows downwards.
    stack.At(5, 13, 12) = t.dx;
    stack.At(5, 12, 11) = -t.dy;
    std::vector<SIFTFeature*> found = stack.Detect();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FLOAT_EQ(found[0]->fOrientation, t.orientation) << t.dx << ", " << t.dy;
    EXPECT_LT(found[0]->fOrientation, kTwoPi);
    delete found[0];
  }
}

// ---- selection ----

struct Group {
  int count;
  // Stays in full-image pixels even for the half octave, whose width and height are the octave's
  // own. That is why 250 is valid there with a width of 150.
  float x, y;           // full-resolution position of every candidate
  float contrastStart;  // contrasts contrastStart, contrastStart - 1e-3, ...
};

TEST(FaceSwapSiftSelection, BudgetThenCellQuotas) {
  // In each two-group case the first group is wholly stronger than the second. In the third case
  // the budget takes 2400 + 100 and the second cell, below its quota of 350, receives its other
  // 100. In the fourth the budget takes 400 + 2100: the 400 are not trimmed to the quota, and the
  // other cell is already over it, so 300 are left out. The half octave gives 625 + 87 = 712.
  const struct {
    const char* name;
    int w, h, s;
    std::vector<Group> groups;
    size_t chosen;
    size_t fromSecond;  // of the chosen, how many come from the second group
  } cases[] = {
      {"3000 in one cell", 300, 300, 1, {{3000, 5, 5, 10.0f}}, 2500, 0},
      {"2500 in one cell, 400 weaker in the centre",
       300,
       300,
       1,
       {{2500, 5, 5, 10.0f}, {400, 150, 150, 5.0f}},
       2850,
       350},
      {"a cell topped up to its quota", 300, 300, 1, {{2400, 5, 5, 10.0f}, {200, 150, 5, 7.0f}}, 2600, 200},
      {"a cell over its quota within the budget", 300, 300, 1, {{400, 150, 5, 10.0f}, {2400, 5, 5, 9.0f}}, 2500, 2100},
      {"half octave", 150, 150, 2, {{1000, 5, 5, 10.0f}, {200, 250, 250, 5.0f}}, 712, 87},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Keeps ownership in the test, as the selection only passes raw pointers along. It must
    // outlive both lists.
    std::vector<std::unique_ptr<SIFTFeature>> owned;
    std::vector<SIFTFeature*> candidates;
    for (size_t g = 0; g < c.groups.size(); ++g)
      for (int i = 0; i < c.groups[g].count; ++i) {
        owned.emplace_back(new SIFTFeature{});
        SIFTFeature& f = *owned.back();
        f.fX = c.groups[g].x;
        f.fY = c.groups[g].y;
        f.nLevel = int32_t(g);  // the group, for counting
        f.fContrast = c.groups[g].contrastStart - 1e-3f * float(i);
        candidates.push_back(&f);
      }
    // Puts the weakest candidates first, so the selection has to rank them itself and cannot pass
    // by keeping the input order.
    std::reverse(candidates.begin(), candidates.end());
    std::vector<SIFTFeature*> chosen;
    SiftExtractor::SelectFeatures(candidates, c.w, c.h, c.s, chosen);
    ASSERT_EQ(chosen.size(), c.chosen);
    const size_t budget = std::min<size_t>(2500 / size_t(c.s * c.s), candidates.size());
    // The budget is the strongest candidates in contrast order.
    for (size_t i = 1; i < budget; ++i) ASSERT_GE(chosen[i - 1]->fContrast, chosen[i]->fContrast);
    float weakestBudget = chosen[budget - 1]->fContrast;
    // Top-ups follow the budget in the result and are weaker, so the search for a budget member
    // has to stop here.
    const auto budgetEnd = chosen.begin() + std::ptrdiff_t(budget);
    for (const SIFTFeature* f : candidates) {
      if (std::find(chosen.begin(), budgetEnd, f) == budgetEnd) {
        ASSERT_LE(f->fContrast, weakestBudget);
      }
    }
    size_t second = 0;
    for (const SIFTFeature* f : chosen) second += f->nLevel == 1;
    EXPECT_EQ(second, c.fromSecond);
  }
}

// ---- rotated block and descriptor ----

TEST(FaceSwapSiftDescriptor, BinsAndClamp) {
  SiftExtractor extractor;
  float magnitude[16][16], orientation[16][16], descriptor[128];

  for (auto& row : magnitude) std::fill(row, row + 16, 0.0f);
  for (auto& row : orientation) std::fill(row, row + 16, 1.0f);
  // The output starts at 5, so the zeros must really be written. Dividing by a length of zero
  // would give NaN, which also fails the comparison.
  std::fill(descriptor, descriptor + 128, 5.0f);
  extractor.ConstructSIFTDescriptor(magnitude, orientation, descriptor);
  for (float v : descriptor) ASSERT_EQ(v, 0.0f) << "no gradient, no energy";

  // A bin spans pi / 4, and a sample is shared between the two nearest bins. At pi / 8 it lies
  // halfway and splits evenly between 0 and 1. The value 6.2831850 is just under 8 bins, so nearly
  // all its weight goes to bin 8, which must wrap round to 0.
  const struct {
    const char* name;
    float orientation;
    int bin, next;  // the bins holding energy (next -1: only bin)
  } cases[] = {
      {"along the orientation", 0.0f, 0, -1},
      {"half a bin on", float(M_PI / 8), 0, 1},
      {"just below a turn: into bin 0", 6.2831850f, 0, -1},
      {"bin 5", float(5 * M_PI / 4), 5, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& row : magnitude) std::fill(row, row + 16, 1.0f);
    for (auto& row : orientation) std::fill(row, row + 16, c.orientation);
    extractor.ConstructSIFTDescriptor(magnitude, orientation, descriptor);
    double squares = 0;
    for (int k = 0; k < 16; ++k)
      for (int b = 0; b < 8; ++b) {
        const float v = descriptor[8 * k + b];
        squares += double(v) * v;
        EXPECT_LE(v, 0.3f);
        if (b == c.bin || b == c.next) {
          EXPECT_GT(v, 0.0f) << "cell " << k << " bin " << b;
        } else {
          EXPECT_LT(v, 1e-5f) << "cell " << k << " bin " << b;
        }
      }
    if (c.next >= 0) {
      for (int k = 0; k < 16; ++k) EXPECT_NEAR(descriptor[8 * k + c.bin], descriptor[8 * k + c.next], 1e-6);
    }
    // The energy is spread over 16 cells, so none reaches 0.3. Had one been cut, the sum would
    // fall below 1, since nothing is rescaled after the cut.
    EXPECT_NEAR(squares, 1.0, 1e-5) << "unit length, nothing cut";
  }

  // One sample, (5, 5), in cells 0, 1, 4 and 5, most of it in 5: that cell
  // is cut at 0.3 and the others keep their share of the unit vector.
  for (auto& row : magnitude) std::fill(row, row + 16, 0.0f);
  for (auto& row : orientation) std::fill(row, row + 16, 0.0f);
  magnitude[5][5] = 1.0f;
  extractor.ConstructSIFTDescriptor(magnitude, orientation, descriptor);
  // Cells are 4 samples wide, so sample 5 sits at (5 + 0.5) / 4 - 0.5 = 0.875 between cells 0 and
  // 1, on both axes. With n = 0.78125 the shares are 0.02, 0.14, 0.14 and 0.98, and only the last
  // is cut.
  const double w0 = 0.125, w1 = 0.875, n = std::hypot(std::hypot(w0 * w0, w0 * w1), std::hypot(w1 * w0, w1 * w1));
  EXPECT_EQ(descriptor[8 * 5], 0.3f);
  EXPECT_NEAR(descriptor[8 * 0], w0 * w0 / n, 1e-6);
  EXPECT_NEAR(descriptor[8 * 1], w0 * w1 / n, 1e-6);
  EXPECT_NEAR(descriptor[8 * 4], w1 * w0 / n, 1e-6);
}

TEST(FaceSwapSiftDescriptor, RotatedBlockSamplesAlongTheOrientation) {
  SiftExtractor extractor;
  GradientMap2D& map = extractor.m_GradientMap;
  map.SetSize(40, 40);
  float magnitude[16][16], orientation[16][16];

  // dx = the entry's column: the first index steps along the angle.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      map.Entry(x, y)[0] = float(x);
      map.Entry(x, y)[1] = 0.0f;
    }
  extractor.GetFeatureRotateBlock(20, 20, 0.0f, magnitude, orientation);
  // At angle 0 the first index walks along x, from column 12 at a = 0 to column 27 at a = 15. All
  // entries there are positive with dy = 0, so the magnitude equals the column number.
  for (int a = 0; a < 16; ++a)
    for (int b = 0; b < 16; ++b) ASSERT_EQ(magnitude[a][b], float(20 + a - 8)) << a << ", " << b;
  extractor.GetFeatureRotateBlock(20, 20, float(M_PI / 2), magnitude, orientation);
  for (int a = 0; a < 16; ++a)
    for (int b = 0; b < 16; ++b) {
      // After a quarter turn the second index walks along -x: b = 0 reads column 28 and b = 15
      // column 13.
      ASSERT_NEAR(magnitude[a][b], 20 - (b - 8), 1e-4) << a << ", " << b;
      // The gradient points along +x, a quarter turn behind the angle.
      ASSERT_NEAR(orientation[a][b], 3 * M_PI / 2, 1e-5);
    }

  // A unit gradient along the key point's orientation: every cell's
  // energy in bin 0.
  const float angle = 0.7f;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      map.Entry(x, y)[0] = std::cos(angle);
      map.Entry(x, y)[1] = std::sin(angle);
    }
  extractor.GetFeatureRotateBlock(20, 20, angle, magnitude, orientation);
  float descriptor[128];
  extractor.ConstructSIFTDescriptor(magnitude, orientation, descriptor);
  for (int k = 0; k < 16; ++k) {
    float others = 0;
    for (int b = 1; b < 8; ++b) others += descriptor[8 * k + b];
    EXPECT_GT(descriptor[8 * k], 0.05f) << "cell " << k;
    // The block's orientations are relative to the key point's, so they should all be 0. Rounding
    // may put some just off it, on either side, hence a tolerance and not an exact zero.
    EXPECT_LT(others, 1e-3f * descriptor[8 * k]) << "cell " << k;
    EXPECT_LE(descriptor[8 * k], 0.3f);
  }
}

TEST(FaceSwapSiftDescriptor, GradientMapOfALevelClearsItsFirstRowAndColumn) {
  SiftExtractor extractor;
  auto level = [](int w, int h, std::vector<float>& plane) {
    plane.resize(size_t(w * h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) plane[size_t(y * w + x)] = float(x * x + 3 * y);
    QvImagePtr header(engutil::qvCreateImageHeader(QvSize{w, h}, 32, 1));
    engutil::qvSetImageData(header.get(), reinterpret_cast<unsigned char*>(plane.data()), w * int(sizeof(float)));
    return header;
  };
  // The headers made by the lambda only borrow these planes, which therefore have to live as long
  // as the images are used.
  std::vector<float> big, small;
  QvImagePtr first = level(30, 20, big);
  extractor.ComputeGradientMap(first.get());
  // The plane is x * x + 3 * y, so the central difference at x = 5 is 10, where a one-sided one
  // would give 11 or 9.
  EXPECT_EQ(extractor.m_GradientMap.Entry(5, 4)[0], (36.0f - 16.0f) / 2);
  EXPECT_EQ(extractor.m_GradientMap.Entry(5, 4)[1], 3.0f);
  // A smaller level reuses the storage at another row length: its first
  // row and column show nothing of the larger one.
  QvImagePtr second = level(12, 10, small);
  extractor.ComputeGradientMap(second.get());
  const GradientMap2D& map = extractor.m_GradientMap;
  // The map is one smaller than the level each way, because the level's last row and column have
  // no further neighbour for a central difference.
  ASSERT_EQ(map.m_nWidth, 11);
  ASSERT_EQ(map.m_nHeight, 9);
  for (int x = 0; x < 11; ++x) EXPECT_EQ(map.Entry(x, 0)[0] + map.Entry(x, 0)[1], 0.0f) << x;
  for (int y = 0; y < 9; ++y) EXPECT_EQ(map.Entry(0, y)[0] + map.Entry(0, y)[1], 0.0f) << y;
  // The map's last entry is computed and not cleared: it reads column 11, the last of the smaller
  // level.
  EXPECT_EQ(map.Entry(10, 8)[0], (121.0f - 81.0f) / 2);
}

}  // namespace
