// The landmark regression model: both file forms, what the loaders refuse,
// the fern's sampling and bin index, and the stages' moves of a shape.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RegFaceFixture.h"
#include "RegressorDescription.h"
#include "engutil/regaligner/RegFaceShapeRegressor.h"

namespace {

using namespace engutil;
using regfacetest::Ellipse;
using regfacetest::Grey;
using regfacetest::Mapped;

// The files the tests wrote, removed when the program ends (some are
// tens of megabytes).
struct TempFiles {
  std::vector<std::string> paths;
  // Paths are recorded before any file exists, and some name files that are never created.
  // std::remove just fails on those, and its result is ignored.
  ~TempFiles() {
    for (const std::string& path : paths) std::remove(path.c_str());
  }
};
// A namespace-scope object, so its destructor runs at normal program exit, after the last test. A
// file can therefore be rewritten and reloaded freely within a test.
TempFiles g_tempFiles;

// Named per process: suites of other trees may run at the same time.
std::string Temp(const std::string& name) {
  // The process id goes into the file name and not into a directory, so nothing has to be created
  // first. A name containing a slash therefore points into a directory that does not exist, which
  // FailedLoadsKeepTheModel relies on.
  std::string path = testing::TempDir() + "/engutil_regressor_" + std::to_string(getpid()) + "_" + name;
  g_tempFiles.paths.push_back(path);
  return path;
}

std::string ReadAll(const std::string& path) {
  // Binary mode keeps the bytes as they are, which the size and offset checks need. A file that
  // cannot be opened comes back as an empty string, not as an error.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  // The temporary stream is destroyed at the end of this statement, so the data is flushed and the
  // file closed before a loader opens it. Truncation matters because tests reuse one path for
  // contents of different lengths.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

uint32_t Bits(float f) {
  uint32_t b;
  // Copying the bytes is the defined way to view a float as an integer; a pointer cast would break
  // the aliasing rules.
  std::memcpy(&b, &f, 4);
  return b;
}

// A half of magnitude 2^-9 ... 2^15 or zero, which six decimals carry exactly.
half TextSafeHalf(std::mt19937& random) {
  // The exponent field runs from 6 to 29, and with the bias of 15 that is 2^-9 to 2^14, times a
  // fraction below 2. The finest spacing is 2^-19, so neighbours lie about 0.0000019 apart, while
  // six decimals are off by at most 0.0000005. Reading the text back therefore finds the same
  // half.
  const uint16_t exponent = uint16_t(6 + random() % 24);
  return random() % 8 == 0 ? 0 : half(((random() & 1) << 15) | (exponent << 10) | (random() & 0x3ff));
}

// Three stages of ferns whose feature counts F cycle through 1 ... 5, with
// 2^F and 2^F + 3 bins in turn.
CascadeFaceShapeRegressor RandomModel(uint32_t seed, bool textSafe) {
  // The seed alone decides the model, so two calls with the same arguments give equal models. The
  // refusal tests use that to hold a reference next to the model they try to overwrite.
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> real(-40.0f, 40.0f);
  CascadeFaceShapeRegressor model;
  for (QvPoint2D32f& p : model.m_meanShape.pt) p = {real(random), real(random)};
  // Counts ferns across the stages and is not reset per stage, so feature counts go on cycling
  // even when a stage has a single fern.
  int fern = 0;
  model.m_vStages.resize(3);
  for (StrongFaceShapeRegressor& stage : model.m_vStages) {
    stage.m_vWeakRegressors.resize(1 + random() % 3);
    for (WeakFaceShapeRegressor& weak : stage.m_vWeakRegressors) {
      const int f = 1 + fern % 5;
      // The increment happens here, after f has used the old value. The first fern gets F = 1 and
      // 2 bins, the second F = 2 and 4 + 3 = 7 bins, the third F = 3 and 8 bins. The surplus bins
      // show that the loaders accept more than 2^F.
      const size_t extra = fern++ % 2 ? 3 : 0;
      weak.m_fern.m_vFeatures.resize(size_t(f));
      for (PixelDiffEvaluator& feature : weak.m_fern.m_vFeatures) {
        for (PixelDiffPoint& p : feature.pixel) {
          p.landmark_index = int32_t(random() % kRegFaceLandmarkCount);
          p.x_offset = real(random);
          p.y_offset = real(random);
        }
        // Gives -255 to 255, the range that a difference of two 8-bit samples can take.
        feature.threshold = int32_t(random() % 511) - 255;
      }
      // Without textSafe the deltas are raw 16-bit patterns, so infinities and NaNs occur. They
      // suit a byte comparison after a binary round trip, but not the text form and not a
      // regression unless they are masked first.
      weak.m_vDeltaShapes.resize((size_t(1) << f) + extra);
      for (RegFaceShape16h& delta : weak.m_vDeltaShapes)
        for (RegFacePoint16h& p : delta.pt)
          p = textSafe ? RegFacePoint16h{TextSafeHalf(random), TextSafeHalf(random)}
                       : RegFacePoint16h{half(random()), half(random())};
    }
  }
  return model;
}

int64_t BinarySize(const CascadeFaceShapeRegressor& model) {
  // The mean shape is 37 points of two floats, 37 * 8 = 296 bytes, followed by the 4-byte stage
  // count. Each stage adds a 4-byte weak count. Each weak regressor adds two 4-byte counts
  // (features and bins), 28 bytes per feature (two pixels of 12 and a threshold of 4) and 148
  // bytes per bin (37 points of two halves).
  int64_t size = 296 + 4;
  for (const StrongFaceShapeRegressor& stage : model.m_vStages) {
    size += 4;
    for (const WeakFaceShapeRegressor& weak : stage.m_vWeakRegressors)
      size += 8 + 28 * int64_t(weak.m_fern.m_vFeatures.size()) + 148 * int64_t(weak.m_vDeltaShapes.size());
  }
  return size;
}

// Field for field; `real` compares two floats the way the form carries them.
template <typename RealEq>
void ExpectSameModel(const CascadeFaceShapeRegressor& a, const CascadeFaceShapeRegressor& b, RealEq real) {
  for (int i = 0; i < kRegFaceLandmarkCount; ++i) {
    real(a.m_meanShape.pt[i].x, b.m_meanShape.pt[i].x, "mean x");
    real(a.m_meanShape.pt[i].y, b.m_meanShape.pt[i].y, "mean y");
  }
  // The size checks are ASSERTs because the loops below index both models with the sizes of the
  // first. A failing ASSERT leaves only this function; the calling test carries on.
  ASSERT_EQ(a.m_vStages.size(), b.m_vStages.size());
  for (size_t s = 0; s < a.m_vStages.size(); ++s) {
    const auto& wa = a.m_vStages[s].m_vWeakRegressors;
    const auto& wb = b.m_vStages[s].m_vWeakRegressors;
    ASSERT_EQ(wa.size(), wb.size()) << "stage " << s;
    for (size_t w = 0; w < wa.size(); ++w) {
      const auto& fa = wa[w].m_fern.m_vFeatures;
      const auto& fb = wb[w].m_fern.m_vFeatures;
      ASSERT_EQ(fa.size(), fb.size()) << "stage " << s << " weak " << w;
      for (size_t k = 0; k < fa.size(); ++k) {
        for (int j = 0; j < 2; ++j) {
          EXPECT_EQ(fa[k].pixel[j].landmark_index, fb[k].pixel[j].landmark_index);
          real(fa[k].pixel[j].x_offset, fb[k].pixel[j].x_offset, "x offset");
          real(fa[k].pixel[j].y_offset, fb[k].pixel[j].y_offset, "y offset");
        }
        EXPECT_EQ(fa[k].threshold, fb[k].threshold);
      }
      ASSERT_EQ(wa[w].m_vDeltaShapes.size(), wb[w].m_vDeltaShapes.size());
      // Deltas are compared as bytes, whatever comparison was passed in. NaN patterns then match
      // themselves, and the text form is held to exact halves as well.
      EXPECT_EQ(std::memcmp(wa[w].m_vDeltaShapes.data(), wb[w].m_vDeltaShapes.data(),
                            wa[w].m_vDeltaShapes.size() * sizeof(RegFaceShape16h)),
                0)
          << "deltas of stage " << s << " weak " << w;
    }
  }
}

// Stricter than comparing floats: 0 and -0 differ here, while a NaN equals an identical NaN.
void ExpectSameBits(float a, float b, const char* what) { EXPECT_EQ(Bits(a), Bits(b)) << what; }

// As "%f" writes it and "%f" reads it back.
void ExpectSixDecimals(float a, float b, const char* what) {
  char text[64];
  // The expected value goes through the same rounding as the file. For example 0.12345678 is
  // written as 0.123457, and the loaded float must be the one nearest to that text, not the
  // original.
  std::snprintf(text, sizeof(text), "%f", double(a));
  EXPECT_EQ(std::strtof(text, nullptr), b) << what << " " << a;
}

TEST(RegressorFiles, BinaryRoundTripKeepsEveryField) {
  const CascadeFaceShapeRegressor model = RandomModel(5, false);
  const std::string path = Temp("round.regressor");
  ASSERT_EQ(model.SaveBinary(path.c_str()), 1);
  // Checking the size against an independent count catches a field that writer and reader both
  // leave out or both add, which a round trip alone would not show.
  EXPECT_EQ(int64_t(ReadAll(path).size()), BinarySize(model));
  CascadeFaceShapeRegressor loaded;
  ASSERT_EQ(loaded.LoadBinaryFromFile(path.c_str()), 1);
  ExpectSameModel(model, loaded, ExpectSameBits);
  // Bytes after the last stage are not read.
  WriteAll(path, ReadAll(path) + "trailing");
  CascadeFaceShapeRegressor again;
  ASSERT_EQ(again.LoadBinaryFromFile(path.c_str()), 1);
  ExpectSameModel(model, again, ExpectSameBits);
}

// The hand-made models of reg_write: every field of the description lands
// where the loaders read it back.
TEST(RegressorDescription, FieldsLandInTheModelAndSurviveTheBinaryForm) {
  const std::string json = R"({"mean shape": [[1.5, -2], [3, 4.25]],
    "stages": [{"weaks": [{"features": [{"pixels": [[3, 0.5, -1], [36, 2, 0.25]], "threshold": -7}],
                           "delta shapes": [[[0.5, -0.25]], [[1, 2], [3, 4]]]},
                          {"features": [{}, {"threshold": 2}]}]},
               {}]})";
  CascadeFaceShapeRegressor model;
  std::string error;
  ASSERT_TRUE(regtools::ParseDescription(json, model, error)) << error;
  EXPECT_EQ(model.m_meanShape.pt[0].x, 1.5f);
  EXPECT_EQ(model.m_meanShape.pt[1].y, 4.25f);
  // The description gives two of the 37 mean points; the rest must be zero.
  EXPECT_EQ(model.m_meanShape.pt[2].x, 0.0f);
  ASSERT_EQ(model.m_vStages.size(), 2u);
  // The second stage is an empty object, so it must still count as a stage, with no weak
  // regressors.
  EXPECT_TRUE(model.m_vStages[1].m_vWeakRegressors.empty());
  const auto& weaks = model.m_vStages[0].m_vWeakRegressors;
  ASSERT_EQ(weaks.size(), 2u);
  const PixelDiffEvaluator& feature = weaks[0].m_fern.m_vFeatures.at(0);
  EXPECT_EQ(feature.pixel[0].landmark_index, 3);
  EXPECT_EQ(feature.pixel[0].y_offset, -1.0f);
  EXPECT_EQ(feature.pixel[1].landmark_index, 36);
  EXPECT_EQ(feature.pixel[1].y_offset, 0.25f);
  EXPECT_EQ(feature.threshold, -7);
  ASSERT_EQ(weaks[0].m_vDeltaShapes.size(), 2u);
  EXPECT_EQ(HalfToFloat(weaks[0].m_vDeltaShapes[0].pt[0].y), -0.25f);
  EXPECT_EQ(HalfToFloat(weaks[0].m_vDeltaShapes[1].pt[1].x), 3.0f);
  // The second delta shape lists two points, so the third is filled with zero. This compares the
  // raw half, whose zero has all bits clear.
  EXPECT_EQ(weaks[0].m_vDeltaShapes[1].pt[2].x, 0);
  // Without delta shapes: 2^F zero bins.
  EXPECT_EQ(weaks[1].m_fern.m_vFeatures.at(1).threshold, 2);
  // The second weak regressor has two features and no delta shapes, hence 2^2 = 4 bins.
  ASSERT_EQ(weaks[1].m_vDeltaShapes.size(), 4u);

  const std::string path = Temp("described.regressor");
  // Saving also covers the stage without weak regressors: its zero count has to be written and
  // read back for the stages to match.
  ASSERT_EQ(model.SaveBinary(path.c_str()), 1);
  CascadeFaceShapeRegressor loaded;
  ASSERT_EQ(loaded.LoadBinaryFromFile(path.c_str()), 1);
  ExpectSameModel(model, loaded, ExpectSameBits);
}

TEST(RegressorDescription, RefusesWhatIsNotADescriptionAndKeepsTheModel) {
  // Builds a mean shape of 38 points, one more than a shape has landmarks.
  const std::string tooMany = [] {
    std::string s = R"({"mean shape": [)";
    for (int i = 0; i < 38; ++i) s += std::string(i ? "," : "") + "[0, 0]";
    return s + "]}";
  }();
  const struct {
    const char* what;
    std::string json;
  } cases[] = {
      {"not JSON", "{\"stages\": [}"},
      {"not an object", "[]"},
      {"38 points", tooMany},
      {"a point of three numbers", R"({"mean shape": [[1, 2, 3]]})"},
      {"one pixel", R"({"stages": [{"weaks": [{"features": [{"pixels": [[0, 0, 0]]}]}]}]})"},
      {"fractional landmark", R"({"stages": [{"weaks": [{"features": [{"pixels": [[0.5, 0, 0], [1, 0, 0]]}]}]}]})"},
      {"17 features without bins", R"({"stages": [{"weaks": [{"features": [{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{}]}]}]})"},
      {"weaks not a list", R"({"stages": [{"weaks": 3}]})"},
  };
  for (const auto& c : cases) {
    CascadeFaceShapeRegressor model;
    // One empty stage serves as a marker: if a refused description had cleared or partly filled
    // the model, the stage count checked below would differ.
    model.m_vStages.resize(1);
    std::string error;
    EXPECT_FALSE(regtools::ParseDescription(c.json, model, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_EQ(model.m_vStages.size(), 1u) << c.what;
  }
}

TEST(RegressorFiles, TextRoundTripKeepsTheModelToSixDecimals) {
  // The model must be the text-safe kind, because the deltas are compared byte for byte even
  // though they travel as decimals.
  const CascadeFaceShapeRegressor model = RandomModel(9, true);
  const std::string path = Temp("round.txt");
  ASSERT_EQ(model.Save(path.c_str()), 1);
  CascadeFaceShapeRegressor loaded;
  ASSERT_EQ(loaded.Load(path.c_str()), 1);
  ExpectSameModel(model, loaded, ExpectSixDecimals);
}

// One stage, one weak regressor of one feature and two bins.
CascadeFaceShapeRegressor SmallModel() {
  CascadeFaceShapeRegressor model;
  model.m_meanShape = Ellipse(0, 0, 10, 12);
  model.m_vStages.resize(1);
  WeakFaceShapeRegressor weak;
  PixelDiffEvaluator feature;
  // The initialiser order is x offset, y offset, landmark, unlike the files, where the landmark
  // comes first. All the values differ, so a swapped pair shows up in the layout test.
  feature.pixel[0] = {1.5f, -2.25f, 7};
  feature.pixel[1] = {-0.5f, 3.0f, 21};
  feature.threshold = -12;
  weak.m_fern.m_vFeatures = {feature};
  weak.m_vDeltaShapes.resize(2);
  // Only the first point of bin 1 is set. Bin 0 and the other points stay zero from the resize, so
  // the text output is predictable.
  weak.m_vDeltaShapes[1].pt[0] = {FloatToHalf(0.5f), FloatToHalf(-2.0f)};
  model.m_vStages[0].m_vWeakRegressors = {weak};
  return model;
}

TEST(RegressorFiles, FeaturesStandLandmarkFirstInBothForms) {
  const CascadeFaceShapeRegressor model = SmallModel();
  const std::string binary = Temp("order.regressor"), text = Temp("order.txt");
  ASSERT_EQ(model.SaveBinary(binary.c_str()), 1);
  const std::string bytes = ReadAll(binary);
  // 296 for the mean shape, 4 + 4 + 4 for the stage, weak and feature counts, 28 for the one
  // feature, 4 for the bin count and 2 * 148 for the bins make 636.
  ASSERT_EQ(bytes.size(), 636u);
  int32_t ints[3];
  float reals[4];
  std::memcpy(ints, bytes.data() + 296, 12);  // stages, weaks, features
  EXPECT_EQ(ints[0], 1);
  EXPECT_EQ(ints[1], 1);
  EXPECT_EQ(ints[2], 1);
  int32_t landmarks[2], threshold, bins;
  // The feature starts at 308: landmark, x and y of pixel 0 at 308, 312 and 316, the same for
  // pixel 1 at 320, 324 and 328, then the threshold at 332. The bin count follows at 336 and the
  // deltas begin at 340. The hostile-file test patches these same offsets.
  std::memcpy(&landmarks[0], bytes.data() + 308, 4);
  std::memcpy(&reals[0], bytes.data() + 312, 8);
  std::memcpy(&landmarks[1], bytes.data() + 320, 4);
  std::memcpy(&reals[2], bytes.data() + 324, 8);
  std::memcpy(&threshold, bytes.data() + 332, 4);
  std::memcpy(&bins, bytes.data() + 336, 4);
  EXPECT_EQ(landmarks[0], 7);
  EXPECT_EQ(reals[0], 1.5f);
  EXPECT_EQ(reals[1], -2.25f);
  EXPECT_EQ(landmarks[1], 21);
  EXPECT_EQ(reals[2], -0.5f);
  EXPECT_EQ(reals[3], 3.0f);
  EXPECT_EQ(threshold, -12);
  EXPECT_EQ(bins, 2);

  ASSERT_EQ(model.Save(text.c_str()), 1);
  const std::string lines = ReadAll(text);
  const char* expected =
      "#strong 1\nstrong0\n#weak 1\nweak0\n#feature 1\nfeature0\n"
      "pixel0\nlandmark index: 7\nx_offset: 1.500000\ny_offset: -2.250000\n"
      "pixel1\nlandmark index: 21\nx_offset: -0.500000\ny_offset: 3.000000\n"
      "threshold -12\n#bin 2\ndelta_shape0\nx 0.000000\ny 0.000000\n";
  // The block is searched for as one string, so this pins the order of the lines and their exact
  // spelling, including the space after "landmark index:" and its absence after "#bin 2".
  EXPECT_NE(lines.find(expected), std::string::npos) << lines.substr(0, 2000);
  // rfind with position 0 can match only at the start of the text, so this checks that the file
  // begins with the mean shape.
  EXPECT_EQ(lines.rfind("mean shape\n#pts 37\npt0\nx 10.000000\ny 0.000000\npt1\n", 0), 0u);
  // Mean points carry a "pt" header, but points of a delta shape follow one another directly: the
  // second point's x comes right after the first point's y.
  EXPECT_NE(lines.find("delta_shape1\nx 0.500000\ny -2.000000\nx 0.000000\n"), std::string::npos);
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // Only the first occurrence is replaced, so the pattern must be specific enough to hit the
  // intended field. A missing pattern fails the test here; otherwise an unedited file could pass
  // for an edited one.
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(RegressorFiles, TextReaderTakesThePointCountAndBinsAsWrittenOrBare) {
  const CascadeFaceShapeRegressor model = SmallModel();
  const std::string path = Temp("pts.txt");
  ASSERT_EQ(model.Save(path.c_str()), 1);
  const std::string text = ReadAll(path);
  // "#pts" is ignored: 37 points are read whatever it says.
  WriteAll(path, Replace(text, "#pts 37", "#pts 10"));
  CascadeFaceShapeRegressor loaded;
  ASSERT_EQ(loaded.Load(path.c_str()), 1);
  ExpectSameModel(model, loaded, ExpectSixDecimals);
  // Bins given by their header line alone read as zero; white space between
  // items may be any run, or none.
  std::string bare = text.substr(0, text.find("delta_shape0")) + "delta_shape0 delta_shape1";
  // Checks a run of spaces inside the label, no space before the number and a tab in place of the
  // line end, all in one edit.
  bare = Replace(bare, "landmark index: 7\n", "landmark   index:7\t");
  WriteAll(path, bare);
  // Loads into a model that already holds the previous file. The zero check below therefore also
  // shows that the old delta of bin 1 does not survive a successful load.
  ASSERT_EQ(loaded.Load(path.c_str()), 1);
  const auto& weak = loaded.m_vStages.at(0).m_vWeakRegressors.at(0);
  ASSERT_EQ(weak.m_vDeltaShapes.size(), 2u);
  EXPECT_EQ(weak.m_fern.m_vFeatures.at(0).pixel[0].landmark_index, 7);
  const RegFaceShape16h zero{};
  for (const RegFaceShape16h& d : weak.m_vDeltaShapes) EXPECT_EQ(std::memcmp(&d, &zero, sizeof(zero)), 0);
}

TEST(RegressorFiles, FailedLoadsKeepTheModel) {
  const CascadeFaceShapeRegressor model = SmallModel();
  CascadeFaceShapeRegressor held = SmallModel();
  // The slash makes this a file in a directory that was never created, so opening it fails for the
  // loaders and, further down, for the writers too.
  const std::string missing = Temp("no/such.regressor");
  EXPECT_EQ(held.LoadBinaryFromFile(missing.c_str()), 0);
  EXPECT_EQ(held.Load(missing.c_str()), 0);
  // On Linux a directory can often be opened for reading and fails only when it is read, so a
  // successful open is not enough for a loader to go by.
  EXPECT_EQ(held.LoadBinaryFromFile(testing::TempDir().c_str()), 0);  // a directory
  EXPECT_EQ(held.LoadBinaryFromArray(), 0);
  ExpectSameModel(model, held, ExpectSameBits);
  EXPECT_EQ(model.SaveBinary(missing.c_str()), 0);
  EXPECT_EQ(model.Save(missing.c_str()), 0);
  // A write that cannot reach the disk is not reported as saved, also when
  // the whole model fits in the stream's buffer and fails only at the close.
  EXPECT_EQ(model.Save("/dev/full"), 0);
  // Linux's /dev/full accepts the open and fails writes as if the disk were full. The small model
  // is 636 bytes, so the error may surface only when the buffer is flushed.
  EXPECT_EQ(model.SaveBinary("/dev/full"), 0);
}

// Writes in the machine's own byte order, as the layout test reads it. The caller must leave four
// bytes after the offset inside the string.
void PutInt(std::string& bytes, size_t at, int32_t value) { std::memcpy(&bytes[at], &value, 4); }

// Hostile binary files: every one refused, the model held before unchanged.
TEST(RegressorFiles, BinaryLoaderRefusesWhatTheRegressionCannotUse) {
  const CascadeFaceShapeRegressor model = SmallModel();
  const std::string path = Temp("hostile.regressor");
  ASSERT_EQ(model.SaveBinary(path.c_str()), 1);
  const std::string good = ReadAll(path);
  // Offsets in the small model: stage count 296, weak count 300, feature
  // count 304, landmark indices 308 and 320, bin count 336.
  const struct {
    const char* name;
    size_t at;
    int32_t value;
  } patches[] = {
      {"negative stage count", 296, -1},
      {"stage count past the file", 296, 100000},
      {"negative weak count", 300, -5},
      {"weak count past the file", 300, 1 << 30},
      {"negative feature count", 304, -1},
      {"17 features", 304, 17},
      {"landmark 37 in pixel 0", 308, 37},
      {"landmark -1 in pixel 0", 308, -1},
      {"landmark 37 in pixel 1", 320, 37},
      {"one bin for one feature", 336, 1},
      {"negative bin count", 336, -2},
      {"bin count past the file", 336, 1 << 28},
  };
  // Two separately built models from one seed: held is handed to every load, before stays
  // untouched. They differ in shape from the small model, so even a partly applied load would be
  // noticed at the end.
  CascadeFaceShapeRegressor held = RandomModel(3, false);
  const CascadeFaceShapeRegressor before = RandomModel(3, false);
  for (const auto& p : patches) {
    // Each patch starts again from the good bytes, so exactly one field is wrong. The counts past
    // the file are far larger than 636 bytes can hold: 2^28 bins of 148 bytes come to about 40 GB,
    // a product that does not fit in 32 bits.
    std::string bytes = good;
    PutInt(bytes, p.at, p.value);
    WriteAll(path, bytes);
    EXPECT_EQ(held.LoadBinaryFromFile(path.c_str()), 0) << p.name;
  }
  // Every file cut short of the whole model.
  for (size_t length = 0; length < good.size(); ++length) {
    WriteAll(path, good.substr(0, length));
    EXPECT_EQ(held.LoadBinaryFromFile(path.c_str()), 0) << "cut at " << length;
  }
  ExpectSameModel(before, held, ExpectSameBits);
  // A fern of 17 features made in memory is saved as it is, and refused.
  CascadeFaceShapeRegressor wide = SmallModel();
  wide.m_vStages[0].m_vWeakRegressors[0].m_fern.m_vFeatures.resize(17);
  // With 2^17 bins the file agrees with its own counts, so it is the limit of 16 features that has
  // to refuse it and not a size check. The bins alone take 131072 * 148 bytes, about 19 MB.
  wide.m_vStages[0].m_vWeakRegressors[0].m_vDeltaShapes.resize(size_t(1) << 17);
  ASSERT_EQ(wide.SaveBinary(path.c_str()), 1);
  EXPECT_EQ(held.LoadBinaryFromFile(path.c_str()), 0);
  ExpectSameModel(before, held, ExpectSameBits);
}

TEST(RegressorFiles, TextLoaderRefusesWhatTheRegressionCannotUse) {
  const CascadeFaceShapeRegressor model = SmallModel();
  const std::string path = Temp("hostile.txt");
  ASSERT_EQ(model.Save(path.c_str()), 1);
  const std::string good = ReadAll(path);
  const struct {
    const char* from;
    const char* to;
  } edits[] = {
      {"#strong 1", "#strong -1"},
      {"#strong 1", "#strong 2000000"},
      {"#weak 1", "#weak -3"},
      {"#feature 1", "#feature 17"},
      {"#feature 1", "#feature -1"},
      {"landmark index: 7", "landmark index: 37"},
      {"landmark index: 21", "landmark index: -1"},
      {"#bin 2", "#bin 1"},
      {"#bin 2", "#bin 100000"},
      {"mean shape", "mean shapes"},
      {"threshold -12", "threshold x"},
      {"delta_shape1\nx 0.500000\ny -2.000000", "delta_shape1\nx 0.500000\nz -2.000000"},
  };
  CascadeFaceShapeRegressor held = RandomModel(4, true);
  const CascadeFaceShapeRegressor before = RandomModel(4, true);
  for (const auto& e : edits) {
    // Each edit hits the first match in a fresh copy of the good text, so the errors do not add
    // up. "#bin 1" is refused because one feature needs two bins, and landmark 37 because the
    // indices end at 36.
    WriteAll(path, Replace(good, e.from, e.to));
    EXPECT_EQ(held.Load(path.c_str()), 0) << e.to;
  }
  // The cuts give an empty file, one ending inside the first mean point, one without any stage,
  // one ending before the threshold, one ending inside the first number of bin 1 and one that
  // lacks the end of the last bin.
  for (size_t length : {size_t(0), size_t(40), good.find("#strong"), good.find("threshold"),
                        good.find("delta_shape1") + 20, good.size() - 10}) {
    WriteAll(path, good.substr(0, length));
    EXPECT_EQ(held.Load(path.c_str()), 0) << "cut at " << length;
  }
  ExpectSameModel(before, held, ExpectSameBits);
}

// ---------------------------------------------------------------------------
// The fern.

const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// A fern testing pixel 0 at `at` against pixel 1 at `other`, both from
// landmark 0 of an all-zero shape.
FernEvaluator OneFeature(QvPoint2D32f at, QvPoint2D32f other, int32_t threshold) {
  FernEvaluator fern;
  PixelDiffEvaluator f;
  // Landmark 0 lies at the origin of an all-zero shape, so under the identity mapping the offset
  // is itself the image position being sampled.
  f.pixel[0] = {at.x, at.y, 0};
  f.pixel[1] = {other.x, other.y, 0};
  f.threshold = threshold;
  fern.m_vFeatures = {f};
  return fern;
}

// I(c, r) = 10 c + 3 r on 8 x 6.
QvImagePtr Ramp() {
  // The largest value is 10 * 7 + 3 * 5 = 85, so nothing wraps in a byte. Rows are addressed
  // through rowStride because it may exceed the width.
  QvImagePtr image = Grey(8, 6);
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 8; ++c) image->imageData[r * image->rowStride + c] = uint8_t(10 * c + 3 * r);
  return image;
}

TEST(Fern, SamplesBilinearlyInsideAndZeroOutside) {
  QvImagePtr image = Grey(8, 6, 200);
  const RegFaceShape32f shape{};
  const QvPoint2D32f outside{-1, -1};
  // Result 1 exactly when the sample is not 0 (it is 200 inside).
  const struct {
    const char* name;
    QvPoint2D32f at;
    int expected;
  } cases[] = {
      {"origin", {0, 0}, 1},
      {"x -0.5", {-0.5f, 2}, 0},
      {"y -0.5", {2, -0.5f}, 0},
      {"last full cell", {6.99f, 4.99f}, 1},
      {"x = width - 1", {7, 2}, 0},
      {"x just below width", {7.999f, 2}, 0},
      {"y = height - 1", {2, 5}, 0},
      {"far right", {1e9f, 2}, 0},
      {"not a number", {NAN, 2}, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OneFeature(c.at, outside, 0).Evaluate(image.get(), shape, kIdentity), c.expected) << c.name;
  // The mapping into the image is applied: (3, 2) in the model frame lands at
  // (7, 2) through a move by (4, 0).
  const float moved[9] = {1, 0, 4, 0, 1, 0, 0, 0, 1};
  // Translation sits at indices 2 and 5 of the row-major matrix. x = 3 + 4 = 7 is the last column,
  // which has no right neighbour to interpolate with, so it samples 0; x = 2 + 4 = 6 still lies in
  // a full cell.
  EXPECT_EQ(OneFeature({3, 2}, outside, 0).Evaluate(image.get(), shape, moved), 0);
  EXPECT_EQ(OneFeature({2, 2}, outside, 0).Evaluate(image.get(), shape, moved), 1);
}

TEST(Fern, ThresholdIsStrictAndSamplesRoundToEven) {
  QvImagePtr image = Ramp();
  const RegFaceShape32f shape{};
  // 29 - 13 = 16.
  EXPECT_EQ(OneFeature({2, 3}, {1, 1}, 16).Evaluate(image.get(), shape, kIdentity), 0);
  // The bit is set when the difference exceeds the threshold: 16 > 15 holds, while 16 > 16 in the
  // check before does not.
  EXPECT_EQ(OneFeature({2, 3}, {1, 1}, 15).Evaluate(image.get(), shape, kIdentity), 1);
  // (0.5, 0.5) is the mean 6.5 of 0, 10, 3, 13, rounding to 6; (1.5, 1.5) is
  // 19.5, rounding to 20; (1.25, 2.5) is 21 exactly.
  const QvPoint2D32f outside{-1, -1};
  const struct {
    QvPoint2D32f at;
    int value;
  } samples[] = {{{0.5f, 0.5f}, 6}, {{1.5f, 1.5f}, 20}, {{1.25f, 2.5f}, 20}};
  // The second pixel lies outside and samples 0, so the difference is the sample itself. A bit
  // that is clear at threshold v and set at v - 1 pins the integer sample to exactly v: for 6, 6 >
  // 6 fails and 6 > 5 holds.
  for (const auto& s : samples) {
    EXPECT_EQ(OneFeature(s.at, outside, s.value).Evaluate(image.get(), shape, kIdentity), 0) << s.at.x;
    EXPECT_EQ(OneFeature(s.at, outside, s.value - 1).Evaluate(image.get(), shape, kIdentity), 1) << s.at.x;
  }
}

TEST(Fern, FeatureKGivesBitK) {
  QvImagePtr image = Grey(8, 6, 100);
  const RegFaceShape32f shape{};
  FernEvaluator fern;
  // Each sample is 100 against 0, so thresholds 0, 200 and 0 give the bits 1, 0, 1, which is 1 + 4
  // = 5 with feature 0 as the lowest bit.
  for (int32_t threshold : {0, 200, 0}) fern.m_vFeatures.push_back(OneFeature({1, 1}, {-1, -1}, threshold).m_vFeatures[0]);
  EXPECT_EQ(fern.Evaluate(image.get(), shape, kIdentity), 5);
  const int32_t results[3] = {1, 0, 1};
  EXPECT_EQ(fern.ToTableIndex(results), 5);
  // Results need not be 0 or 1: a positive one sets its bit and -1 leaves it clear. So 3, -1, 2
  // gives 5 as well.
  EXPECT_EQ(fern.ToTableIndex(std::vector<int32_t>{3, -1, 2}), 5);
  EXPECT_EQ(fern.ToTableIndex(std::vector<int32_t>{}), 0);
  EXPECT_EQ(FernEvaluator().Evaluate(image.get(), shape, kIdentity), 0);
  // A fern made in memory past the limits is tested within them: 16
  // features at most, landmarks outside the shape sampling 0.
  FernEvaluator wide;
  wide.m_vFeatures.assign(20, OneFeature({1, 1}, {-1, -1}, 0).m_vFeatures[0]);
  // Valid landmarks end at 36, so this pixel samples 0, the same as its partner outside the image.
  // 0 > 0 is false, and bit 2 stays clear.
  wide.m_vFeatures[2].pixel[0].landmark_index = 40;
  // Sixteen features fill bits 0 to 15 and the last four are left out. Without bit 2 that is 65535
  // - 4 = 65531.
  EXPECT_EQ(wide.Evaluate(image.get(), shape, kIdentity), 0xffff & ~4);
  WeakFaceShapeRegressor weak;
  weak.m_fern = wide;
  // The fern's index is 65531 but there are only four bins, so the lookup has to yield a zero
  // delta instead of reading past the vector.
  weak.m_vDeltaShapes.resize(4);
  const RegFaceShape16h delta = weak.GetDeltaShape(image.get(), shape, kIdentity);
  const RegFaceShape16h zero{};
  EXPECT_EQ(std::memcmp(&delta, &zero, sizeof(zero)), 0);
}

// ---------------------------------------------------------------------------
// The stages.

// The mean shape moved into the image by a known similarity (scale 1.6,
// turned by 0.3, moved to (40, 30)), and that similarity.
struct Posed {
  RegFaceShape32f mean = Ellipse(0, 0, 10, 13);
  float toImage[9];
  RegFaceShape32f start;
  Posed() {
    // c is about 1.53 and s about 0.47. As the first column of the matrix they say where one unit
    // along the mean frame's x lands in the image, which the delta tests use as the expected step.
    const float c = 1.6f * std::cos(0.3f), s = 1.6f * std::sin(0.3f);
    const float m[9] = {c, -s, 40, s, c, 30, 0, 0, 1};
    std::memcpy(toImage, m, sizeof(m));
    // Relies on mean having been set by its member initialiser before the constructor body runs.
    start = Mapped(toImage, mean);
  }
};

WeakFaceShapeRegressor ConstantWeak(float dx, float dy) {
  WeakFaceShapeRegressor weak;
  // With no features the index is 0, so one bin is enough and the same delta is chosen whatever
  // the image holds.
  weak.m_vDeltaShapes.resize(1);
  for (RegFacePoint16h& p : weak.m_vDeltaShapes[0].pt) p = {FloatToHalf(dx), FloatToHalf(dy)};
  return weak;
}

void ExpectShapeNear(const RegFaceShape32f& got, const RegFaceShape32f& want, float tolerance, const char* what) {
  // A tolerance of 0 demands equal coordinates; callers use it where the shape should not have
  // been recomputed at all.
  for (int i = 0; i < kRegFaceLandmarkCount; ++i) {
    EXPECT_NEAR(got.pt[i].x, want.pt[i].x, tolerance) << what << ", point " << i;
    EXPECT_NEAR(got.pt[i].y, want.pt[i].y, tolerance) << what << ", point " << i;
  }
}

TEST(ShapeRegression, ZeroDeltasLeaveTheShape) {
  const Posed posed;
  QvImagePtr image = Grey(80, 60, 50);
  StrongFaceShapeRegressor empty, zeros;
  zeros.m_vWeakRegressors = {ConstantWeak(0, 0), ConstantWeak(0, 0)};
  for (const StrongFaceShapeRegressor* stage : {&empty, &zeros}) {
    RegFaceShape32f shape = posed.start;
    stage->UpdateShape(shape, image.get(), posed.mean);
    ExpectShapeNear(shape, posed.start, 1e-3f, stage == &empty ? "no weak regressors" : "zero deltas");
  }
  float toMean[9];
  // The start shape is an exact similarity image of the mean, so the estimated mapping can carry
  // it back point for point. For a shape deformed in any other way only a best fit could be
  // expected.
  empty.GetHomographyFromCurrentShapeToMeanShape(toMean, posed.start, posed.mean);
  ExpectShapeNear(Mapped(toMean, posed.start), posed.mean, 1e-3f, "carried onto the mean");
}

TEST(ShapeRegression, DeltaMovesAlongTheMeanFramesAxis) {
  const Posed posed;
  QvImagePtr image = Grey(80, 60, 50);
  // One unit along the mean frame's x is (m0, m3) of the similarity into the
  // image; two ferns of +1 each move two units, once per stage.
  CascadeFaceShapeRegressor model;
  model.m_meanShape = posed.mean;
  model.m_vStages.resize(2);
  model.m_vStages[0].m_vWeakRegressors = {ConstantWeak(1, 0)};
  model.m_vStages[1].m_vWeakRegressors = {ConstantWeak(0.5f, 0), ConstantWeak(0.5f, 0)};
  RegFaceShape32f want = posed.start;
  // Stage 0 adds 1 and stage 1 adds 0.5 + 0.5, so two units in total, about (3.06, 0.95) pixels.
  // Since every point moves alike, the shape's scale and turn are the same when stage 1 fits its
  // own mapping.
  for (QvPoint2D32f& p : want.pt) {
    p.x += 2 * posed.toImage[0];
    p.y += 2 * posed.toImage[3];
  }
  const RegFaceShape32f start = posed.start;
  ExpectShapeNear(model.ShapeRegression(start, image.get()), want, 2e-3f, "two stages");
  // The start is passed on from a const shape and must come back equal with no tolerance: the
  // regression works on its own copy.
  ExpectShapeNear(start, posed.start, 0, "start unchanged");
  RegFaceShape32f once = posed.start;
  model.m_vStages[0].UpdateShape(once, image.get(), model.m_meanShape);
  for (int i = 0; i < kRegFaceLandmarkCount; ++i) {
    EXPECT_NEAR(once.pt[i].x - posed.start.pt[i].x, posed.toImage[0], 1e-3f);
    EXPECT_NEAR(once.pt[i].y - posed.start.pt[i].y, posed.toImage[3], 1e-3f);
  }
}

TEST(ShapeRegression, FernPicksTheBinFromTheImage) {
  // Left half dark, right half bright: a feature comparing a point right of
  // landmark 0 with one left of it fires, selecting bin 1's (+1, 0).
  const Posed posed;
  QvImagePtr image = Grey(80, 60, 0);
  // Fills columns 40 to 79 of each row with 250; columns 0 to 39 stay 0.
  for (int r = 0; r < 60; ++r) std::memset(image->imageData + r * image->rowStride + 40, 250, 40);
  CascadeFaceShapeRegressor model;
  model.m_meanShape = posed.mean;
  model.m_vStages.resize(1);
  // Bin 0 leaves the shape alone and bin 1 moves it, so the result tells which bin was picked. One
  // feature needs exactly these two.
  WeakFaceShapeRegressor weak = ConstantWeak(0, 0);
  weak.m_vDeltaShapes.push_back(ConstantWeak(1, 0).m_vDeltaShapes[0]);
  PixelDiffEvaluator f;
  // Landmark 27 sits near the middle of the posed shape, about (40, 17).
  f.pixel[0] = {3, 0, 27};
  // The offsets are in the mean frame, so 3 units become about (4.6, 1.4) pixels. From x = 40 the
  // pixels land near x = 44.6 on the bright side and 35.4 on the dark side: 250 - 0 is above 100
  // and selects bin 1.
  f.pixel[1] = {-3, 0, 27};
  f.threshold = 100;
  weak.m_fern.m_vFeatures = {f};
  model.m_vStages[0].m_vWeakRegressors = {weak};
  const RegFaceShape32f moved = model.ShapeRegression(posed.start, image.get());
  EXPECT_NEAR(moved.pt[5].x - posed.start.pt[5].x, posed.toImage[0], 1e-3f);
  // Swapping the pixels turns the difference into 0 - 250 = -250, which is not above 100. The
  // index becomes 0 and the shape has to stay.
  std::swap(model.m_vStages[0].m_vWeakRegressors[0].m_fern.m_vFeatures[0].pixel[0],
            model.m_vStages[0].m_vWeakRegressors[0].m_fern.m_vFeatures[0].pixel[1]);
  const RegFaceShape32f kept = model.ShapeRegression(posed.start, image.get());
  ExpectShapeNear(kept, posed.start, 1e-3f, "the other bin");
}

TEST(ShapeRegression, NoStagesReturnTheStart) {
  const Posed posed;
  QvImagePtr image = Grey(8, 8);
  const CascadeFaceShapeRegressor model;
  ExpectShapeNear(model.ShapeRegression(posed.start, image.get()), posed.start, 0, "no stages");
}

// The regression only reads the model and the picture: threads regressing
// their own shapes on one model get what one thread gets.
TEST(ShapeRegression, ThreadsShareOneModel) {
  CascadeFaceShapeRegressor model = RandomModel(21, false);
  // The random deltas are arbitrary bit patterns. The mask keeps the sign, the fraction and the
  // exponent bits worth 8 and 4, so the exponent field is at most 12 and infinities and NaNs,
  // which need 31, cannot occur. The shapes stay finite and near the picture.
  for (auto& stage : model.m_vStages)
    for (auto& weak : stage.m_vWeakRegressors)
      for (auto& delta : weak.m_vDeltaShapes)
        for (RegFacePoint16h& p : delta.pt) p = {half(p.x & 0xb3ff), half(p.y & 0xb3ff)};  // |d| < 0.5
  // Replaces the random mean points by an ellipse, so that the similarity between shape and mean
  // is well defined.
  model.m_meanShape = Ellipse(0, 0, 10, 13);
  QvImagePtr image = Grey(80, 60);
  for (int r = 0; r < 60; ++r)
    for (int c = 0; c < 80; ++c) image->imageData[r * image->rowStride + c] = uint8_t((c * 37 + r * 11) % 256);
  std::vector<RegFaceShape32f> starts, serial;
  for (int k = 0; k < 8; ++k) {
    // Eight different poses: the scale term grows from 1.5 to 1.85 and the position goes from (35,
    // 28) to (42, 21), with a slight turn. A result stored for the wrong start would therefore not
    // match.
    const float m[9] = {1.5f + 0.05f * k, 0.1f, 35.0f + k, -0.1f, 1.5f + 0.05f * k, 28.0f - k, 0, 0, 1};
    starts.push_back(Mapped(m, model.m_meanShape));
    serial.push_back(model.ShapeRegression(starts.back(), image.get()));
  }
  // Sized before the threads start, so no thread makes the vector reallocate. Each writes only its
  // own elements, and no lock is needed.
  std::vector<RegFaceShape32f> parallel(starts.size());
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Thread t takes every fourth start: thread 1 handles 1 and 5. The number t is captured by
      // value, because the loop variable changes while the threads run.
      for (size_t k = t; k < starts.size(); k += 4) parallel[k] = model.ShapeRegression(starts[k], image.get());
    });
  // All threads must be joined before the results are read, and also before the std::thread
  // objects are destroyed, which would otherwise end the program.
  for (std::thread& t : threads) t.join();
  // Compared byte for byte: the same arithmetic on the same inputs has to give identical floats,
  // so any difference points to state shared between the calls.
  for (size_t k = 0; k < starts.size(); ++k)
    EXPECT_EQ(std::memcmp(&parallel[k], &serial[k], sizeof(RegFaceShape32f)), 0) << "start " << k;
}

}  // namespace
