// The stand-in cascade converted from OpenCV's frontal-face model against
// OpenCV's own detector on the same crops of a photo.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "CascadeFixture.h"
#include "OpenCvCascade.h"
#include "TestHarness.h"
#include "engutil/face/BoostFaceClassifier.h"

namespace {

using namespace engutil;

const char kXml[] = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";

TEST(CascadeStandIn, ConverterRefusesWhatItCannotRead) {
  std::vector<int32_t> words;
  std::string error;
  EXPECT_FALSE(cadetools::ConvertOpenCvHaar("/nonexistent.xml", words, error));
  EXPECT_FALSE(error.empty());
}

// The chain walked stage by stage, noting a crop whose stage score lies
// next to a stage threshold or whose feature lies next to a stump's split.
struct Walk {
  int stagesPassed = 0;
  bool nearThreshold = false;
};

Walk WalkChain(const CascadeClassifier& c, const CascadeClassifierShell& shell) {
  const float* const* sc = shell.m_pSumCorners;
  const float* const* qc = shell.m_pSqSumCorners;
  const double mean = (sc[0][0] + sc[3][0] - sc[1][0] - sc[2][0]) * shell.m_dInvArea;
  const double var = shell.m_dInvArea * (qc[0][0] + qc[3][0] - qc[1][0] - qc[2][0]) - mean * mean;
  const double invStd = var >= 0 ? 1.0 / std::sqrt(var) : 1.0;
  Walk w;
  float score = 0.0f;
  for (int32_t i = 0; i < c.m_nStageCount; ++i) {
    uint8_t passed[5];
    float scores[5];
    const StageClassifier& st = c.m_pStages[i];
    st.Evaluate(passed, scores, score, shell.m_pEvaluators.get() + shell.m_pWeakOffsets[i], 0, 0,
                invStd);
    score = scores[0];
    // A feature next to its stump's split can fall on either side in the
    // two detectors' arithmetic.
    for (int32_t k = 0; k < st.nWeakCount; ++k) {
      const HaarEvaluator& e = shell.m_pEvaluators[shell.m_pWeakOffsets[i] + k];
      double v = 0;
      for (const HaarEvalRect& r : e.rects)
        if (r.fWeight != 0.0f) v += r.fWeight * (r.p0[0] + r.p3[0] - r.p1[0] - r.p2[0]);
      const WeakClassifier& weak = st.pWeaks[k];
      const double split = double(weak.fMinBinValue) + double(weak.fBinInterval);
      w.nearThreshold = w.nearThreshold || std::fabs(v * invStd - split) < 1e-5;
    }
    w.nearThreshold = w.nearThreshold || std::fabs(score - st.pThresholds[0]) < 1e-4f;
    if (!passed[0]) return w;
    ++w.stagesPassed;
  }
  return w;
}

std::string ReadText(const char* path) {
  std::string text;
  if (FILE* f = fopen(path, "rb")) {
    char buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    fclose(f);
  }
  return text;
}

// OpenCV's model cut after its first k stages, for k = 1 ... all: a crop
// that the k-stage model detects has passed k stages.
std::vector<cv::CascadeClassifier> Prefixes(const std::string& dir) {
  const std::string text = ReadText(kXml);
  const size_t open = text.find("<stages>"), close = text.find("</stages>");
  std::vector<size_t> starts;
  for (size_t at = text.find("\n    <_>", open); at != std::string::npos && at < close;
       at = text.find("\n    <_>", at + 1))
    starts.push_back(at);
  std::vector<cv::CascadeClassifier> models;
  for (size_t k = 1; k <= starts.size(); ++k) {
    std::string cut = text.substr(0, k < starts.size() ? starts[k] : close) + "\n  " +
                      text.substr(close);
    const size_t num = cut.find("<stageNum>");
    cut.replace(num, cut.find("</stageNum>") - num, "<stageNum>" + std::to_string(k));
    const std::string path = dir + "/prefix" + std::to_string(k) + ".xml";
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(cut.data(), 1, cut.size(), f);
    fclose(f);
    models.emplace_back(path);
  }
  return models;
}

TEST(CascadeStandIn, PassesAsManyStagesAsOpenCvOnEveryCrop) {
  std::vector<int32_t> words;
  std::string error;
  ASSERT_TRUE(cadetools::ConvertOpenCvHaar(kXml, words, error)) << error;
  CascadeClassifier cascade;
  ASSERT_EQ(cascade.LoadArray(words.data(), int64_t(words.size()), 4, false), 1);
  ASSERT_EQ(cascade.m_nStageCount, 25);
  ASSERT_EQ(cascade.m_nSampleWidth, 24);
  vxtest::TempDir dir;
  std::vector<cv::CascadeClassifier> prefixes = Prefixes(dir.path());
  ASSERT_EQ(prefixes.size(), 25u);
  for (const cv::CascadeClassifier& m : prefixes) ASSERT_FALSE(m.empty());

  cv::Mat photo = cv::imread(VX_CASCADE_PHOTO, cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(photo.empty()) << VX_CASCADE_PHOTO;
  cv::resize(photo, photo, cv::Size(480, photo.rows * 480 / photo.cols), 0, 0, cv::INTER_AREA);

  std::mt19937 rng(3);
  int crops = 0, detected = 0, mismatched = 0, near = 0, deepest = 0;
  CascadeClassifierShell shell;
  ASSERT_TRUE(shell.AttachCascade(&cascade));
  for (int tries = 0; crops < 1000 && tries < 100000; ++tries) {
    const int x = int(rng() % unsigned(photo.cols - 24)), y = int(rng() % unsigned(photo.rows - 24));
    cv::Mat crop = photo(cv::Rect(x, y, 24, 24)).clone();
    cv::Scalar mean, sd;
    cv::meanStdDev(crop(cv::Rect(1, 1, 22, 22)), mean, sd);
    // OpenCV passes over windows whose deviation is 10 or less (its own
    // contrast test); both detectors see the rest.
    if (sd[0] < 10.05 || sd[0] > 85.95) continue;
    ++crops;
    // Stages are passed in order, so the detecting prefixes are the first few.
    int theirs = 0;
    for (cv::CascadeClassifier& m : prefixes) {
      std::vector<cv::Rect> found;
      m.detectMultiScale(crop, found, 1.1, 0, 0, cv::Size(24, 24), cv::Size(24, 24));
      if (found.empty()) break;
      ++theirs;
    }

    const std::vector<uint8_t> pixels(crop.data, crop.data + 24 * 24);
    cascadetest::Sums sums(pixels, 24, 24);
    ASSERT_TRUE(sums.ok);
    shell.Update(sums.sum, sums.sqsum, sums.tilted, 1.0);
    int32_t flags[5], count, pose;
    const bool ours = shell.Evaluate(flags, count, pose, 0, 0) > 0;
    const Walk walk = WalkChain(cascade, shell);
    EXPECT_EQ(walk.stagesPassed == 25, ours);
    detected += theirs == 25;
    deepest = std::max(deepest, theirs);
    if (walk.stagesPassed != theirs) {
      if (walk.nearThreshold)
        ++near;
      else
        ++mismatched;
    }
  }
  printf("crops %d, detected by OpenCV %d, deepest %d stages, told apart near a threshold %d\n",
         crops, detected, deepest, near);
  EXPECT_EQ(crops, 1000);
  EXPECT_GE(deepest, 5);  // the comparison reaches well into the chain
  EXPECT_EQ(mismatched, 0);
}

// A one-stage cascade in OpenCV's XML form on a square window of `side`:
// the left half of the window against the whole, in stumps split at every
// twentieth from -1 to 1 times `unit` (0 below, 1 at or above), so that the
// stage's score counts the splits the feature's value reaches.
std::string QuantisingCascade(const std::string& dir, int side, double unit) {
  std::string text = "<?xml version=\"1.0\"?>\n<opencv_storage>\n<cascade>\n<stageType>BOOST</stageType>\n"
                     "<featureType>HAAR</featureType>\n<height>" +
                     std::to_string(side) + "</height>\n<width>" + std::to_string(side) +
                     "</width>\n<stageNum>1</stageNum>\n<stages>\n<_>\n<maxWeakCount>41</maxWeakCount>\n"
                     "<stageThreshold>-100.</stageThreshold>\n<weakClassifiers>\n";
  for (int k = -20; k <= 20; ++k)
    text += "<_><internalNodes>0 -1 0 " + std::to_string(unit * k / 20.0) + "</internalNodes><leafValues>0. 1.</leafValues></_>\n";
  text += "</weakClassifiers></_></stages>\n<features>\n<_><rects><_>0 0 " + std::to_string(side) + " " +
          std::to_string(side) + " -1.</_><_>0 0 " + std::to_string(side / 2) + " " + std::to_string(side) +
          " 2.</_></rects></_>\n</features>\n</cascade>\n</opencv_storage>\n";
  const std::string path = dir + "/quantising" + std::to_string(side) + ".xml";
  FILE* f = fopen(path.c_str(), "wb");
  if (f) {
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  return path;
}

// One classifier on a window of 12 and on one of 6, chained. A picture
// shrunk to half has a quarter of the rectangle sums, and a variance area of
// 4 x 4 where the larger window's is 10 x 10, so the smaller model's value
// for the same picture is 100 / 64 of the larger's and its splits lie there.
// Drawn on the first part's window (the rectangles doubled, the weights set
// for their areas and the variance areas), the second part measures what
// the first does: the two stages score alike on every crop.
TEST(CascadeStandIn, ChainDrawsALaterPartOnTheFirstPartsWindow) {
  vxtest::TempDir dir;
  std::vector<int32_t> words;
  std::string error;
  ASSERT_TRUE(cadetools::ConvertOpenCvHaarChain(
      {{QuantisingCascade(dir.path(), 12, 1.0)}, {QuantisingCascade(dir.path(), 6, 100.0 / 64.0)}}, words, error))
      << error;
  CascadeClassifier cascade;
  ASSERT_EQ(cascade.LoadArray(words.data(), int64_t(words.size()), 4, false), 1);
  ASSERT_EQ(cascade.m_nStageCount, 2);
  ASSERT_EQ(cascade.m_nSampleWidth, 12);
  CascadeClassifierShell shell;
  ASSERT_TRUE(shell.AttachCascade(&cascade));

  cv::Mat photo = cv::imread(VX_CASCADE_PHOTO, cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(photo.empty()) << VX_CASCADE_PHOTO;
  cv::resize(photo, photo, cv::Size(480, photo.rows * 480 / photo.cols), 0, 0, cv::INTER_AREA);
  std::mt19937 rng(5);
  int crops = 0, apart = 0, lowest = 41, highest = 0;
  for (int tries = 0; crops < 300 && tries < 30000; ++tries) {
    const int x = int(rng() % unsigned(photo.cols - 12)), y = int(rng() % unsigned(photo.rows - 12));
    cv::Mat crop = photo(cv::Rect(x, y, 12, 12)).clone();
    cv::Scalar mean, sd;
    cv::meanStdDev(crop(cv::Rect(1, 1, 10, 10)), mean, sd);
    if (sd[0] < 4 || sd[0] > 80) continue;
    ++crops;
    cascadetest::Sums sums(std::vector<uint8_t>(crop.data, crop.data + 144), 12, 12);
    ASSERT_TRUE(sums.ok);
    shell.Update(sums.sum, sums.sqsum, sums.tilted, 1.0);
    const float* const* sc = shell.m_pSumCorners;
    const float* const* qc = shell.m_pSqSumCorners;
    const double m = (sc[0][0] + sc[3][0] - sc[1][0] - sc[2][0]) * shell.m_dInvArea;
    const double var = shell.m_dInvArea * (qc[0][0] + qc[3][0] - qc[1][0] - qc[2][0]) - m * m;
    float score[2] = {0.0f, 0.0f};
    for (int32_t i = 0; i < 2; ++i) {
      uint8_t passed[5];
      float scores[5];
      cascade.m_pStages[i].Evaluate(passed, scores, i == 0 ? 0.0f : score[0],
                                    shell.m_pEvaluators.get() + shell.m_pWeakOffsets[i], 0, 0, 1.0 / std::sqrt(var));
      score[i] = scores[0];
    }
    // A value next to a split may fall on either side of it.
    apart += std::fabs(score[0] - score[1]) > 1.5f;
    lowest = std::min(lowest, int(score[0]));
    highest = std::max(highest, int(score[0]));
  }
  EXPECT_EQ(crops, 300);
  EXPECT_GE(highest - lowest, 10);  // the crops spread over the splits
  EXPECT_EQ(apart, 0);
}

TEST(CascadeStandIn, ChainTakesAPartsFirstStagesAndRefusesAWindowOfAnotherShape) {
  std::vector<int32_t> words;
  std::string error;
  ASSERT_TRUE(cadetools::ConvertOpenCvHaarChain({{kXml, 0.0f, 3}, {cadetools::kOpenCvFrontalFaceAlt, 0.0f, 2}},
                                                words, error))
      << error;
  CascadeClassifier cascade;
  ASSERT_EQ(cascade.LoadArray(words.data(), int64_t(words.size()), 4, false), 1);
  EXPECT_EQ(cascade.m_nStageCount, 5);
  EXPECT_EQ(cascade.m_nSampleWidth, 24);
  EXPECT_FALSE(cadetools::ConvertOpenCvHaarChain(
      {{kXml}, {"/usr/share/opencv4/haarcascades/haarcascade_fullbody.xml"}}, words, error));
  EXPECT_NE(error.find("shape"), std::string::npos) << error;
}

}  // namespace
