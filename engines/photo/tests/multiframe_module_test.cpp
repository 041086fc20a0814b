// The multi-frame HDR merge's initialisation through the staged engine, as
// its client drives it over the exports: refused arguments, three brackets
// from a photo of mate-backgrounds (skipped without it) with their sizes,
// suggestion, validity and progress, a bracket whose size cannot be had,
// a cancel and the release.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "BracketSource.h"
#include "EngineModule.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "photo/include/IHdr.h"

namespace {

using namespace merge_test;

constexpr HRESULT kInvalidArg = HRESULT(0x80070057);
constexpr HRESULT kFail = HRESULT(0x80000008);
constexpr HRESULT kInvalidImage = HRESULT(0x8000000C);
constexpr int kW = 320, kH = 240;

class MultiFrameThroughModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { module_ = new EngineModule(VX_AMBREL6_MODULE); }
  static void TearDownTestSuite() {
    delete module_;
    module_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(module_->Error(), "");
    merge_ = module_->Query<IMultiFrameHdr>(IID_IMULTIFRAMEHDR);
    ASSERT_NE(merge_, nullptr);
  }
  void TearDown() override { EXPECT_EQ(merge_->ReleaseMultiFrameHDRBuffers(), S_OK); }

  static EngineModule* module_;
  IMultiFrameHdr* merge_ = nullptr;
};

EngineModule* MultiFrameThroughModule::module_ = nullptr;

TEST_F(MultiFrameThroughModule, RefusedArgumentsFailTheRequests) {
  EXPECT_EQ(merge_->InitMultiFrameHDR(MultiFrameHDRInfo{}), kInvalidArg);
  int32_t w = 0, h = 0;
  EXPECT_EQ(merge_->GetMultiFrameHDRPreviewSize(w, h), kFail);
  EXPECT_EQ(merge_->GetMultiFrameHDRProductionSize(w, h), kFail);
  MultiFrameHDRSetting setting;
  EXPECT_EQ(merge_->GetMultiFrameHDRSuggestedSetting(setting), kFail);
  bool valid[1];
  EXPECT_EQ(merge_->QueryMultiFrameHDRValidImage(valid), kFail);
}

TEST_F(MultiFrameThroughModule, BracketsFromAPhoto) {
  const cv::Mat light = LinearLight(cv::imread(kBracketPhoto, cv::IMREAD_GRAYSCALE));
  if (light.empty()) GTEST_SKIP() << "no photo at " << kBracketPhoto;
  // Frames 0, 1, 2 at x1/4, x4, x1.
  const float gains[3] = {0.25f, 4.0f, 1.0f};
  std::vector<Frame> frames;
  for (float gain : gains) frames.push_back(Cut(light, 100, 60, kW, kH, gain));
  FrameSource source(frames);

  ASSERT_EQ(merge_->InitMultiFrameHDR(source.Info()), S_OK);
  int32_t w = 0, h = 0;
  ASSERT_EQ(merge_->GetMultiFrameHDRPreviewSize(w, h), S_OK);
  EXPECT_EQ(w, kW);  // under a million pixels: the preview is the whole
  EXPECT_EQ(h, kH);
  ASSERT_EQ(merge_->GetMultiFrameHDRProductionSize(w, h), S_OK);
  EXPECT_EQ(w, kW);
  EXPECT_EQ(h, kH);
  MultiFrameHDRSetting suggested;
  ASSERT_EQ(merge_->GetMultiFrameHDRSuggestedSetting(suggested), S_OK);
  EXPECT_FALSE(suggested.bAlignment);  // static brackets
  EXPECT_EQ(suggested.nMasterIndex, 2);
  const int32_t details[4] = {50, 100, 50, 50};
  EXPECT_TRUE(std::equal(details, details + 4, suggested.nDetailSetting));
  bool valid[3] = {};
  ASSERT_EQ(merge_->QueryMultiFrameHDRValidImage(valid), S_OK);
  EXPECT_TRUE(valid[0] && valid[1] && valid[2]);
  int32_t percent = 0;
  ASSERT_EQ(merge_->QueryMultiFrameHDRProgress(percent), S_OK);
  EXPECT_EQ(percent, 100);

  // After a cancel a result request of the right size leaves the buffer.
  ASSERT_EQ(merge_->CancelMultiFrameHDRProcess(), S_OK);
  std::vector<uint8_t> pixels(size_t(kW) * kH * 8, 0x5A);
  MultiFrameHDRImage image;
  image.width = kW;
  image.height = kH;
  image.stride = kW * 8;
  image.data = pixels.data();
  EXPECT_EQ(merge_->GetMultiFrameHDRPreviewResult(image), S_OK);
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0x5A), std::ptrdiff_t(pixels.size()));

  // A bracket whose size cannot be had is named; nothing else answers.
  source.failingSize = 1;
  EXPECT_EQ(merge_->InitMultiFrameHDR(source.Info()), kInvalidImage);
  ASSERT_EQ(merge_->QueryMultiFrameHDRValidImage(valid), S_OK);
  EXPECT_TRUE(valid[0]);
  EXPECT_FALSE(valid[1]);
  EXPECT_TRUE(valid[2]);
  EXPECT_EQ(merge_->GetMultiFrameHDRPreviewSize(w, h), kFail);

  source.failingSize = -1;
  ASSERT_EQ(merge_->InitMultiFrameHDR(source.Info()), S_OK);
  ASSERT_EQ(merge_->ReleaseMultiFrameHDRBuffers(), S_OK);
  EXPECT_EQ(merge_->GetMultiFrameHDRPreviewSize(w, h), kFail);
  EXPECT_EQ(merge_->QueryMultiFrameHDRValidImage(valid), kFail);
}

}  // namespace
