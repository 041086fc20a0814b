// Smile scoring of one face crop: the combination rule, the crop's channel
// counts, the built-in models' teeth and full-smile equality, the response
// picture, the shutter's mouth call, and two threads scoring at once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "SmilePatch.h"
#include "faceswap/models/smile/SmileDetector.h"
#include "faceswap/models/smile/SmileShutter.h"
#include "engutil/image/ImagePrimitiveCalls.h"

namespace {

using engutil::QvImagePtr;
using yoska::QB_DetectFaceInfo;
using yoska::QvSize;
using yoska::SmileDetectModelInfo;
using yoska::SmileDetector;
using yoska::SmileDetectParam;

// Draws synthetic mouth crops, scores them through SmileDetector and SmileShutter, and compares
// the records with hand-worked cases or with the classifiers called directly. Most detector tests
// share the one const detector from BuiltIn; the response picture test makes its own because it
// replaces the weak classifiers. A crop is reduced to 20 x 20, each classifier gives a margin over
// its threshold, and JudgeFaceSmile joins the margins into the verdict and score. Scores are
// mostly compared exactly, so both sides have to take the same steps in the same order.
int Mouth(int x, int y, int seed) {
  // A darker lip band across a lit patch, bent by `seed`.
  const int dy = y - 56 - (seed * (x - 48) * (x - 48)) / 600;
  // With seed 0 the band covers rows 51 to 61. With seed 5 its centre at x = 0 lies 5 * 48 * 48 /
  // 600 = 19 rows lower, at row 75. Lip values stay within 60 to 99 and the surroundings within
  // 150 to 209, so the two never overlap.
  return std::abs(dy) < 6 ? 60 + (x * 3) % 40 : 150 + ((x * 7 + y * 5 + seed * 11) % 60);
}

QvImagePtr MouthCrop(int seed) {
  return smiletest::Patch(96, 96, [seed](int x, int y) { return Mouth(x, y, seed); });
}


// 96 x 96 mouth-layout crops, the mouths the stand-in models were placed
// between (tools/smile_model_write draws them at 20 x 20): smiling, parted
// lips with a bright row of teeth and corners drawn up; neutral, closed
// lips on one flat dark line.
QvImagePtr DrawnMouth(bool smiling) {
  return smiletest::Patch(96, 96, [smiling](int x, int y) {
    const int skin = 170 + (x * 5 + y * 3) % 11;
    if (x < 20 || x > 76) return skin;
    // The lift is 0 in the middle and 784 / 60 = 13 at x = 20 and x = 76. There the top edge rises
    // from row 46 to 40 and the bottom edge from 68 to 64, which draws the corners up.
    const int lift = smiling ? ((x - 48) * (x - 48)) / 60 : 0;
    const int top = 46 - lift / 2, bottom = 68 - lift / 3;
    // The neutral mouth is the five rows 55 to 59, without lift.
    if (!smiling) return std::abs(y - 57) < 3 ? 60 : skin;
    if (y < top || y > bottom) return skin;
    // Six rows of lip on either side. At x = 48 these are rows 46 to 51 and 63 to 68, leaving rows
    // 52 to 62 for the teeth.
    if (y < top + 6 || y > bottom - 6) return 70;  // lips
    return 235;                                    // teeth
  });
}

const SmileDetector& BuiltIn() {
  // Built once, on the first call, and shared from then on. The language makes this initialisation
  // thread-safe, and the const reference keeps tests from changing the models for each other.
  static const SmileDetector detector(SmileDetectModelInfo{20, "smile.txt", "teeth.txt", "unexposed.txt"});
  return detector;
}

TEST(SmileDetector, JudgementRules) {
  struct Case {
    bool teeth, unexposed;
    float s, u;
    bool smile;
    float score;
  };
  // With both checks on, several rows expect the mean of the margins: 1 and 12 give 6.5. For -11
  // and 11.5 the mean is 0.25, but 0.5 is expected. An unexposed margin of exactly 11 does not
  // rescue the 2.0 in the first row. With the second flag off, u is ignored even at 40. A margin
  // of exactly 0 is no smile.
  const Case cases[] = {
      {true, true, 2.0f, 11.0f, false, -0.5f},  {true, true, 2.5f, 0.0f, true, 2.5f},
      {true, true, 1.0f, 12.0f, true, 6.5f},    {true, true, -3.0f, 12.0f, true, 4.5f},
      {true, true, -3.0f, 11.5f, true, 4.25f},  {true, true, -0.9f, 11.1f, true, 5.1f},
      {true, true, -11.0f, 11.5f, true, 0.5f},  {true, true, 3.0f, -6.0f, false, -6.0f},
      {true, true, 0.2f, 5.0f, false, -0.5f},   {true, true, -2.0f, -5.0f, false, -2.0f},
      {false, true, -1.0f, 0.3f, true, 0.3f},   {false, true, -1.0f, -0.3f, false, -0.3f},
      {true, false, 0.5f, 40.0f, true, 0.5f},   {false, false, -0.5f, 40.0f, false, -0.5f},
      {false, false, 0.0f, 0.0f, false, 0.0f},
  };
  for (const Case& c : cases) {
    // A starting value that no case expects, so a rule that forgets to set the score is caught.
    float score = 99.0f;
    EXPECT_EQ(SmileDetector::JudgeFaceSmile(score, SmileDetectParam{c.teeth, c.unexposed}, c.s, c.u, true), c.smile)
        << c.teeth << c.unexposed << " s " << c.s << " u " << c.u;
    EXPECT_FLOAT_EQ(score, c.score) << c.teeth << c.unexposed << " s " << c.s << " u " << c.u;
  }
}

TEST(SmileDetector, BuiltInModelsScoreCropsOfEveryChannelCount) {
  const SmileDetector& detector = BuiltIn();
  EXPECT_TRUE(detector.hasTeethModel);
  EXPECT_TRUE(detector.hasUnexposedModel);
  EXPECT_EQ(detector.faceSize.width, 20);
  const SmileDetectParam both{true, true};
  for (const int seed : {0, 2, 5}) {
    const QvImagePtr grey = MouthCrop(seed);
    QB_DetectFaceInfo info;
    // Set before the call to show that scoring leaves the caller's rectangle alone.
    info.rect = {1, 2, 3, 4};
    const uint32_t smile = detector.DetectFaceImage(both, grey.get(), &info);
    EXPECT_EQ(smile, info.isSmile ? 1u : 0u);
    EXPECT_EQ(info.rect.width, 3);
    // The teeth model is the full-smile model.
    const engutil::QvImagePtr small(engutil::qvCreateImage(QvSize{20, 20}, 8, 1));
    // Repeats the detector's reduction to 20 x 20 by hand. The exact comparisons below hold only
    // while size and resize mode match the detector's own.
    ASSERT_EQ(engutil::ippiResize(grey.get(), small.get(), 2), 0);
    const yoska::SmileSample sample(small.get(), 1);
    const float raw = detector.fullSmileClassifier.Evaluate(sample);
    // The record holds the margin over the threshold, not the raw sum.
    EXPECT_EQ(info.smileScore, raw - detector.fullSmileClassifier.threshold);
    EXPECT_EQ(info.teethScore, info.smileScore);
    // A sum exactly at the threshold counts as teeth.
    EXPECT_EQ(info.hasTeeth, raw >= detector.fullSmileClassifier.threshold);
    EXPECT_EQ(info.unexposedScore, detector.unexposedClassifier.Evaluate(sample) - detector.unexposedClassifier.threshold);
    float expected = 0.0f;
    // Judging the stored margins again has to give the stored verdict and score, so the record is
    // consistent in itself.
    EXPECT_EQ(SmileDetector::JudgeFaceSmile(expected, both, info.smileScore, info.unexposedScore, false), info.isSmile);
    EXPECT_EQ(info.score, expected);

    for (const int channels : {3, 4}) {
      // The grey value is copied into each channel, so the conversion back to grey has to return
      // it exactly for the scores to match.
      const QvImagePtr colour = smiletest::Replicated(grey.get(), channels);
      QB_DetectFaceInfo other;
      detector.DetectFaceImage(both, colour.get(), &other);
      EXPECT_EQ(other.score, info.score) << channels;
      EXPECT_EQ(other.unexposedScore, info.unexposedScore) << channels;
    }
    // Without the unexposed check: the full-smile margin alone.
    QB_DetectFaceInfo alone;
    // Models whose checks are off leave their fields at zero, and the score is then the full-smile
    // margin itself.
    detector.DetectFaceImage(SmileDetectParam{false, false}, grey.get(), &alone);
    EXPECT_EQ(alone.unexposedScore, 0.0f);
    EXPECT_EQ(alone.teethScore, 0.0f);
    EXPECT_FALSE(alone.hasTeeth);
    EXPECT_EQ(alone.score, alone.smileScore);
  }
  QB_DetectFaceInfo untouched;
  untouched.score = 42.0f;
  // Without an image the answer is 0 and the record is not written, so a caller has to tell this
  // apart from "no smile" by itself.
  EXPECT_EQ(detector.DetectFaceImage(both, nullptr, &untouched), 0u);
  EXPECT_EQ(untouched.score, 42.0f);
  // The record is optional: without one the verdict still comes back as 0 or 1.
  EXPECT_EQ(detector.DetectFaceImage(both, MouthCrop(1).get(), nullptr) <= 1u, true);

  // The path form: the full-smile model only.
  const SmileDetector path("ignored.txt");
  EXPECT_EQ(path.fullSmileClassifier.weakClassifiers.size(), 500u);
  EXPECT_FALSE(path.hasTeethModel);
  EXPECT_FALSE(path.hasUnexposedModel);
}

// A weak classifier of constant response `r` (its feature has no kind).
yoska::SmileHistogramClassifier Constant(float r) {
  // With a single bin, whatever the feature's value is, the index ends up at 0 and the answer is
  // r.
  yoska::SmileHistogramClassifier weak(QvSize{20, 20}, 1);
  weak.binValues = {r};
  weak.binInterval = 1.0f;
  return weak;
}

uint32_t Pixel(const engutil::QvImage* image, int x, int y) {
  // Rows are found through rowStride because they may be padded. The first byte lands in the low
  // bits, so 0x0000FF is a pixel whose first byte alone is 255. Only for three-channel pictures.
  const uint8_t* p = image->imageData + size_t(y) * image->rowStride + size_t(x) * 3;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

TEST(SmileDetector, ResponsePicture) {
  // A detector of its own, since the test overwrites the weak classifiers.
  SmileDetector detector("ignored.txt");
  // 600 weak classifiers: the picture shows the first 500.
  detector.fullSmileClassifier.weakClassifiers.assign(600, Constant(0.0f));
  detector.fullSmileClassifier.weakClassifiers[0] = Constant(0.3f);    // 3 up
  // Bars grow ten pixels per unit, as 0.3 gives 3, so -2.0 would need 20 and is cut to 5.
  detector.fullSmileClassifier.weakClassifiers[21] = Constant(-2.0f);  // clamped: 5 down
  detector.fullSmileClassifier.weakClassifiers[499] = Constant(0.5f);  // 5 up
  const QvImagePtr crop = MouthCrop(0);
  // The call returns a raw pointer, and the smart pointer takes over its release.
  const QvImagePtr picture(detector.GetResponseImage(SmileDetectParam{true, true}, crop.get()));
  ASSERT_TRUE(picture);
  // 20 columns of 7 pixels and 25 rows of 14, plus 2 each: 142 x 352, room for 500 records.
  EXPECT_EQ(picture->width, 142);
  EXPECT_EQ(picture->height, 352);
  EXPECT_EQ(picture->channels, 3);
  EXPECT_EQ(Pixel(picture.get(), 0, 0), 0xFFFFFFu);
  // First and last row of records. The base bar is two pixels high, at 7 + 14 * k, and runs from x
  // = 2 to 139.
  for (const int k : {0, 24}) {
    EXPECT_EQ(Pixel(picture.get(), 2, 7 + 14 * k), 0xFF0000u) << k;
    EXPECT_EQ(Pixel(picture.get(), 139, 8 + 14 * k), 0xFF0000u) << k;
    EXPECT_EQ(Pixel(picture.get(), 140, 8 + 14 * k), 0xFFFFFFu) << k;
  }
  // Record 0: column 0, row 0, rows 4 to 6 above the bar.
  EXPECT_EQ(Pixel(picture.get(), 2, 4), 0x00FF00u);
  // A bar is five pixels wide: column c starts at 7 * c + 2, so column 0 covers x = 2 to 6 and x =
  // 7 stays white.
  EXPECT_EQ(Pixel(picture.get(), 6, 6), 0x00FF00u);
  EXPECT_EQ(Pixel(picture.get(), 2, 3), 0xFFFFFFu);
  EXPECT_EQ(Pixel(picture.get(), 7, 5), 0xFFFFFFu);
  // Record 21: column 1, row 1, rows 23 to 27 below the bar.
  EXPECT_EQ(Pixel(picture.get(), 9, 23), 0x0000FFu);
  // Record 21 is 20 * 1 + 1. Its base bar takes rows 21 and 22, so five rows down end at 27.
  EXPECT_EQ(Pixel(picture.get(), 9, 27), 0x0000FFu);
  EXPECT_EQ(Pixel(picture.get(), 9, 28), 0xFFFFFFu);
  // Record 499: column 19, row 24, five rows above its bar.
  EXPECT_EQ(Pixel(picture.get(), 7 * 19 + 2, 14 * 24 + 2), 0x00FF00u);
  // The last base bar starts at 7 + 14 * 24 = 343. Five rows above it begin at 338, which leaves
  // 337 white.
  EXPECT_EQ(Pixel(picture.get(), 7 * 19 + 2, 14 * 24 + 1), 0xFFFFFFu);
  // Record 1: nothing drawn.
  EXPECT_EQ(Pixel(picture.get(), 9, 6), 0xFFFFFFu);
  EXPECT_EQ(detector.GetResponseImage(SmileDetectParam{true, true}, nullptr), nullptr);
}

TEST(SmileShutter, SmilingMouthScoresAboveNeutral) {
  yoska::SmileShutter shutter;
  QB_DetectFaceInfo smiling, neutral;
  float a = 0.0f, b = 0.0f;
  const QvImagePtr s = DrawnMouth(true), n = DrawnMouth(false);
  ASSERT_EQ(shutter.DetectSingleMouth(s.get(), engutil::QvRect{0, 0, 96, 96}, a, smiling), S_OK);
  ASSERT_EQ(shutter.DetectSingleMouth(n.get(), engutil::QvRect{0, 0, 96, 96}, b, neutral), S_OK);
  // Only the order and the verdicts are checked, not exact scores, so the models can change
  // without new numbers here.
  EXPECT_GT(smiling.smileScore, neutral.smileScore);
  EXPECT_GT(a, b);
  EXPECT_TRUE(smiling.isSmile);
  EXPECT_FALSE(neutral.isSmile);
}

TEST(SmileShutter, DetectSingleMouth) {
  yoska::SmileShutter shutter;
  QB_DetectFaceInfo info;
  info.score = 42.0f;
  float score = 7.0f;
  // A refused call has to leave both outputs as they were, hence the odd starting values.
  EXPECT_EQ(shutter.DetectSingleMouth(nullptr, engutil::QvRect{1, 2, 3, 4}, score, info), E_FAIL);
  EXPECT_EQ(score, 7.0f);
  EXPECT_EQ(info.score, 42.0f);

  const QvImagePtr crop = MouthCrop(3);
  EXPECT_EQ(shutter.DetectSingleMouth(crop.get(), engutil::QvRect{1, 2, 3, 4}, score, info), S_OK);
  EXPECT_EQ(info.rect.height, 4);
  EXPECT_EQ(score, info.score);
  QB_DetectFaceInfo direct;
  // The mouth call has to agree with the detector run directly with both checks on.
  BuiltIn().DetectFaceImage(SmileDetectParam{true, true}, crop.get(), &direct);
  EXPECT_EQ(direct.score, info.score);
  EXPECT_EQ(direct.isSmile, info.isSmile);
}

TEST(SmileDetector, TwoThreadsScoreAtOnce) {
  // Fetched before the threads start, so they share a finished detector.
  const SmileDetector& detector = BuiltIn();
  const QvImagePtr a = MouthCrop(0), b = MouthCrop(4);
  QB_DetectFaceInfo alone[2];
  detector.DetectFaceImage(SmileDetectParam{true, true}, a.get(), &alone[0]);
  detector.DetectFaceImage(SmileDetectParam{true, true}, b.get(), &alone[1]);
  // Each thread writes its own row, so no lock is needed.
  float scores[2][20];
  std::thread t0([&] {
    for (float& s : scores[0]) {
      QB_DetectFaceInfo info;
      detector.DetectFaceImage(SmileDetectParam{true, true}, a.get(), &info);
      s = info.score;
    }
  });
  std::thread t1([&] {
    for (float& s : scores[1]) {
      QB_DetectFaceInfo info;
      detector.DetectFaceImage(SmileDetectParam{true, true}, b.get(), &info);
      s = info.score;
    }
  });
  // Both joins come before the scores are read, and before the locals captured by reference go
  // away.
  t0.join();
  t1.join();
  for (int i = 0; i < 20; ++i) {
    // Exact equality with the single-threaded score: working storage shared between calls would
    // show up as a difference in some round.
    EXPECT_EQ(scores[0][i], alone[0].score);
    EXPECT_EQ(scores[1][i], alone[1].score);
  }
}

}  // namespace
