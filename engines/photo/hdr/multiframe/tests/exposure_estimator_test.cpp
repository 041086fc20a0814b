#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "photo/hdr/multiframe/ExposureEstimator.h"

namespace {

using photo::ExposureEstimator;
using photo::MHDRImageEXIF;
using photo::MultiFrameHDRExposure;

// An 8-bit three-plane frame of one value (padded rows), or of a pattern
// repeated along each row.
struct Frame {
  Frame(int value, int w = 20, int h = 10) : width(w), height(h), pitch((w + 15) & ~15) {
    for (auto& plane : data) plane.assign(size_t(pitch) * size_t(h), uint8_t(value));
    for (int c = 0; c < 3; ++c) planes[c] = data[c].data();
  }
  explicit Frame(const std::vector<int>& pattern) : Frame(0, 16, 4) {
    for (auto& plane : data)
      for (size_t i = 0; i < plane.size(); ++i) plane[i] = uint8_t(pattern[i % pattern.size()]);
  }
  int width, height, pitch;
  std::vector<uint8_t> data[3];
  uint8_t* planes[3];
};

// Estimates the frames' order from their values and EXIF (one record per
// frame; none given: all zero).
struct Estimate {
  Estimate(const std::vector<int>& values, const std::vector<MHDRImageEXIF>& exif = {}) {
    estimator.SetImageNumber(int(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
      Frame frame(values[i]);
      estimator.SetSourceImage(frame.planes, frame.width, frame.height, frame.pitch, 3, int(i));
    }
    std::vector<MHDRImageEXIF> table = exif;
    table.resize(values.size(), MHDRImageEXIF{0, 0, 0});
    estimator.SetImageEXIF(table.data());
    result.resize(values.size());
    estimator.GetEstimatedExposureOrder(result.data());
    estimator.GetSuggestedReferenceImage(reference);
  }
  ExposureEstimator estimator;
  std::vector<MultiFrameHDRExposure> result;
  int reference = -1;
};

// EXIF whose exposure is t x 100 / (100 x 1 x 1) = t.
MHDRImageEXIF Exif(float t) { return MHDRImageEXIF{t, 1.0f, 100}; }

TEST(ExposureEstimatorTest, RisingExifGivesAbsoluteExposuresDarkestFirst) {
  const Estimate e({200, 40, 120}, {Exif(0.4f), Exif(0.01f), Exif(0.1f)});
  ASSERT_EQ(e.result.size(), 3u);
  EXPECT_EQ(e.result[0].index, 1);
  EXPECT_EQ(e.result[1].index, 2);
  EXPECT_EQ(e.result[2].index, 0);
  EXPECT_FLOAT_EQ(e.result[0].exposure, 0.01f);
  EXPECT_FLOAT_EQ(e.result[1].exposure, 0.1f);
  EXPECT_FLOAT_EQ(e.result[2].exposure, 0.4f);
  EXPECT_EQ(e.reference, 2);  // 120 / 255 scores best
}

// Patterns whose means are exactly 0.25, 0.375 and 0.5 of 255.
const std::vector<int> kQuarter = {63, 64, 64, 64};
const std::vector<int> kThreeEighths = {95, 95, 95, 96, 96, 96, 96, 96};
const std::vector<int> kHalf = {127, 128};

std::vector<MultiFrameHDRExposure> EstimatePatterns(const std::vector<std::vector<int>>& patterns,
                                                    const std::vector<MHDRImageEXIF>& exif, int* reference) {
  ExposureEstimator estimator;
  estimator.SetImageNumber(int(patterns.size()));
  for (size_t i = 0; i < patterns.size(); ++i) {
    Frame frame(patterns[i]);
    estimator.SetSourceImage(frame.planes, frame.width, frame.height, frame.pitch, 3, int(i));
  }
  std::vector<MHDRImageEXIF> table = exif;
  table.resize(patterns.size(), MHDRImageEXIF{0, 0, 0});
  estimator.SetImageEXIF(table.data());
  std::vector<MultiFrameHDRExposure> result(patterns.size());
  estimator.GetEstimatedExposureOrder(result.data());
  estimator.GetSuggestedReferenceImage(*reference);
  return result;
}

TEST(ExposureEstimatorTest, UnusableExifFallsBackToBrightness) {
  // EXIF of the brighter frame 0, then of the darker frame 1.
  const std::vector<std::vector<MHDRImageEXIF>> cases = {
      {Exif(0.02f), MHDRImageEXIF{0, 0, 0}},           // one frame without EXIF
      {Exif(0.01f), Exif(0.01f)},                        // equal exposures
      {Exif(0.01f), Exif(0.02f)},                        // falling where brightness rises
      {Exif(0.02f), MHDRImageEXIF{0.01f, 0.5f, 100}},  // f-number below 1
      {Exif(0.02f), MHDRImageEXIF{0.01f, 2.0f, 0}},    // no ISO
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    int reference = -1;
    // Means 0.25 and 0.5: 3.0 / ln 2 = 4.328 stops, a third step of 13/3.
    const auto result = EstimatePatterns({kHalf, kQuarter}, cases[i], &reference);
    EXPECT_EQ(reference, 0) << i;
    EXPECT_EQ(result[0].index, 1) << i;
    EXPECT_EQ(result[1].index, 0) << i;
    EXPECT_FLOAT_EQ(result[1].exposure, 1.0f) << i;
    EXPECT_NEAR(result[1].exposure / result[0].exposure, std::exp2(13.0 / 3.0), 1e-4) << i;
  }
  // Means 0.25 and 0.375: 1.5 / ln 2 = 2.164 stops, 2 by thirds and halves.
  int reference = -1;
  const auto result = EstimatePatterns({kQuarter, kThreeEighths}, {}, &reference);
  EXPECT_EQ(reference, 1);
  EXPECT_FLOAT_EQ(result[0].exposure, 0.25f);
  EXPECT_FLOAT_EQ(result[1].exposure, 1.0f);
}

TEST(ExposureEstimatorTest, SuitableStepsByThirdsAndHalves) {
  struct Case {
    float stops;  // x / ln 2
    float step;
  } cases[] = {
      {4.328f, 13.0f / 3.0f},  // the third (1/200 away) is nearer than 4.5
      {2.164f, 2.0f},          // both grids give 2
      {0.0f, 0.0f},
      {-4.328f, -13.0f / 3.0f},
      {1.25f, 4.0f / 3.0f},
      {1.45f, 1.5f},
      {0.6f, 2.0f / 3.0f},
      {0.55f, 0.5f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(ExposureEstimator::CalculateSuitableEV(c.stops * 0.6931472f), c.step) << c.stops;
}

TEST(ExposureEstimatorTest, BrightnessRatiosAroundTheReference) {
  // Means (of 255) for five frames; the reference is the best score, and
  // ratios never fall going brighter.
  const Estimate e({30, 230, 130, 80, 130});
  ASSERT_EQ(e.reference, 2);  // ties with frame 4: the lower frame
  std::vector<int> order;
  for (const MultiFrameHDRExposure& r : e.result) order.push_back(r.index);
  EXPECT_EQ(order[0], 0);
  EXPECT_EQ(order[1], 3);
  EXPECT_EQ(order[4], 1);
  float previous = 0.0f;
  for (const MultiFrameHDRExposure& r : e.result) {
    // The reference and the frame of equal mean have ratio 1.
    if (r.index == 2 || r.index == 4) {
      EXPECT_EQ(r.exposure, 1.0f) << r.index;
    }
    EXPECT_GE(r.exposure, previous);
    previous = r.exposure;
  }
  EXPECT_LE(e.result[0].exposure, 1.0f);
  EXPECT_GE(e.result[4].exposure, 1.0f);
}

TEST(ExposureEstimatorTest, OneFrameUsesItsExifWhenUsable) {
  struct Case {
    MHDRImageEXIF exif;
    float exposure;
  } cases[] = {{Exif(0.05f), 0.05f}, {MHDRImageEXIF{0, 0, 0}, 1.0f}, {MHDRImageEXIF{1e-8f, 1.0f, 100}, 1.0f}};
  for (const Case& c : cases) {
    const Estimate e({100}, {c.exif});
    EXPECT_EQ(e.reference, 0);
    EXPECT_EQ(e.result[0].index, 0);
    EXPECT_FLOAT_EQ(e.result[0].exposure, c.exposure);
  }
}

TEST(ExposureEstimatorTest, UnmeasuredFramesAreNeverTheReference) {
  ExposureEstimator estimator;
  estimator.SetImageNumber(3);
  int reference = -1;
  estimator.GetSuggestedReferenceImage(reference);
  EXPECT_EQ(reference, 1);
  Frame dark(60), bright(150);
  estimator.SetSourceImage(dark.planes, dark.width, dark.height, dark.pitch, 3, 0);
  estimator.SetSourceImage(bright.planes, bright.width, bright.height, bright.pitch, 3, 2);
  std::vector<MultiFrameHDRExposure> result(3);
  estimator.GetEstimatedExposureOrder(result.data());
  estimator.GetSuggestedReferenceImage(reference);
  EXPECT_EQ(reference, 2);
  EXPECT_EQ(result[0].index, 1);  // the unmeasured frame sorts first
  EXPECT_EQ(result[1].index, 0);
  EXPECT_EQ(result[2].index, 2);

  // No frame measured: nothing scores, every ratio 1 and the middle frame.
  ExposureEstimator none;
  none.SetImageNumber(4);
  std::vector<MultiFrameHDRExposure> flat(4);
  none.GetEstimatedExposureOrder(flat.data());
  none.GetSuggestedReferenceImage(reference);
  EXPECT_EQ(reference, 2);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(flat[size_t(i)].index, i);
    EXPECT_EQ(flat[size_t(i)].exposure, 1.0f);
  }
}

TEST(ExposureEstimatorTest, MeasuresMeansAndUnclippedShares) {
  // 10 rows; row split round(4.0) = 4. Bright samples in rows 0-3 do not count.
  Frame frame(100);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x) {
        uint8_t& v = frame.data[c][size_t(y * frame.pitch + x)];
        if (y < 4 && x < 10) v = 255;             // bright, top rows: unclipped
        if (y >= 4 && x < 5) v = 245;             // bright below the split: clipped
        if (y == 9 && x >= 15) v = 15;            // dark anywhere: clipped
        if (y == 0 && x >= 15) v = 16;            // not dark
      }
  for (int c = 0; c < 3; ++c) std::memset(frame.data[c].data() + 20, 0, 12);  // padding is not read (row 0)
  const float unclipped = ExposureEstimator::GetUnclippedPixelRatio(frame.planes, 20, 10, frame.pitch, 3);
  EXPECT_FLOAT_EQ(unclipped, float(600 - 3 * (6 * 5 + 5)) / 600.0f);
  EXPECT_EQ(ExposureEstimator::GetUnclippedPixelRatio(frame.planes, 0, 10, frame.pitch, 3), 1.0f);

  Frame grey(90);
  grey.data[1].assign(grey.data[1].size(), 30);
  EXPECT_FLOAT_EQ(ExposureEstimator::GetPixelAverage(grey.planes, 20, 10, grey.pitch, 3), 70.0f);

  // Only 8-bit planar images are measured.
  ExposureEstimator estimator;
  estimator.SetImageNumber(2);
  photo::MHDRImagePlanar wide{20, 10, grey.pitch, 3, photo::MHDRFormat16U, grey.planes};
  estimator.SetSourceImage(&wide, 0);
  photo::MHDRImagePlanar narrow{20, 10, grey.pitch, 3, photo::MHDRFormat8U, grey.planes};
  estimator.SetSourceImage(&narrow, 1);
  std::vector<MultiFrameHDRExposure> result(2);
  estimator.GetEstimatedExposureOrder(result.data());
  int reference = -1;
  estimator.GetSuggestedReferenceImage(reference);
  EXPECT_EQ(reference, 1);
  EXPECT_EQ(result[0].index, 0);
}

TEST(ExposureEstimatorTest, ExifExposureFormula) {
  // (t x iso) / (100 N^2): 1/100 s at f/2, ISO 400 gives 0.01.
  const Estimate e({50, 150}, {MHDRImageEXIF{0.01f, 2.0f, 400}, MHDRImageEXIF{0.08f, 2.0f, 400}});
  EXPECT_FLOAT_EQ(e.result[0].exposure, 0.01f);
  EXPECT_FLOAT_EQ(e.result[1].exposure, 0.08f);
}

}  // namespace
