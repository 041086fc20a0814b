// The multi-frame HDR merge's initialisation through the staged engine, as
// its client drives it over the exports: refused arguments, three brackets
// from a photo of mate-backgrounds (skipped without it) with their sizes,
// suggestion, validity and progress, a bracket whose size cannot be had,
// a cancel and the release; and the merge itself of brackets at 1200 x 800,
// with progress polled and a cancel raised from a second thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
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
  EXPECT_FALSE(suggested.enableAlignment);  // static brackets
  EXPECT_EQ(suggested.masterIndex, 2);
  const int32_t details[4] = {50, 100, 50, 50};
  EXPECT_TRUE(std::equal(details, details + 4, suggested.detail));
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

// ---- the merge ----

constexpr int kMergeW = 1200, kMergeH = 800;

// Grey values of the photo at half their size taken to linear light
// (gamma 2.2).
cv::Mat HalfLinearLight(const cv::Mat& grey) {
  cv::setNumThreads(0);
  if (grey.empty()) return {};
  cv::Mat small, light;
  cv::resize(grey, small, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
  small.convertTo(light, CV_32F, 1.0 / 255.0);
  cv::pow(light, 2.2, light);
  return light;
}

MultiFrameHDRImage BlockOf(std::vector<uint16_t>& pixels) {
  MultiFrameHDRImage image;
  image.width = kMergeW;
  image.height = kMergeH;
  image.stride = kMergeW * 8;
  image.data = reinterpret_cast<uint8_t*>(pixels.data());
  return image;
}

// Green samples (0 ... 65535) of a result and of a bracket, pixel by pixel.
double ResultGreen(const std::vector<uint16_t>& pixels, size_t i) { return pixels[i * 4 + 1]; }
double FrameGreen(const Frame& frame, size_t i) {
  return std::round(std::min(1.0f, std::max(0.0f, frame.light[1][i])) * 65535.0f);
}

template <typename Green>
double Mean(Green&& green) {
  double sum = 0;
  for (size_t i = 0; i < size_t(kMergeW) * kMergeH; ++i) sum += green(i);
  return sum / (double(kMergeW) * kMergeH);
}

// The mean standard deviation over the 8 x 8 cells whose pixels are all
// clipped in `bright`.
template <typename Green>
double ClippedCellContrast(const Frame& bright, Green&& green) {
  double total = 0;
  int cells = 0;
  for (int cy = 0; cy + 8 <= kMergeH; cy += 8)
    for (int cx = 0; cx + 8 <= kMergeW; cx += 8) {
      double sum = 0, squares = 0;
      bool clipped = true;
      for (int y = cy; y < cy + 8 && clipped; ++y)
        for (int x = cx; x < cx + 8; ++x) {
          const size_t i = size_t(y) * kMergeW + size_t(x);
          if (bright.light[1][i] < 1.0f) {
            clipped = false;
            break;
          }
          const double v = green(i);
          sum += v;
          squares += v * v;
        }
      if (!clipped) continue;
      const double mean = sum / 64.0;
      total += std::sqrt(std::max(0.0, squares / 64.0 - mean * mean));
      ++cells;
    }
  return cells > 0 ? total / cells : -1.0;
}

// A second thread that polls the progress and, on the request's first
// frame delivery, either records one reading or raises the cancel; the
// delivery waits for it, so nothing depends on timing.
struct Poller {
  IMultiFrameHdr* merge;
  bool cancel;
  std::atomic<int> phase{0};  // 1: a delivery waits; 2: answered; 3: stop
  std::vector<int32_t> readings;
  int32_t atDelivery = -1;
  std::thread thread;
  Poller(IMultiFrameHdr* m, bool c) : merge(m), cancel(c), thread([this] { Run(); }) {}
  void Run() {
    while (phase.load() != 3) {
      const int p = phase.load();
      if (p == 0) {
        std::this_thread::yield();
        continue;
      }
      int32_t percent = -1;
      EXPECT_EQ(merge->QueryMultiFrameHDRProgress(percent), S_OK);
      readings.push_back(percent);
      if (p == 1) {
        atDelivery = percent;
        if (cancel) {
          EXPECT_EQ(merge->CancelMultiFrameHDRProcess(), S_OK);
        }
        phase.store(2);
      }
    }
  }
  // From the delivery callback: the first one hands over and waits.
  void OnDelivery() {
    int expected = 0;
    if (!phase.compare_exchange_strong(expected, 1)) return;
    while (phase.load() != 2) std::this_thread::yield();
  }
  void Stop() {
    phase.store(3);
    thread.join();
  }
};

TEST_F(MultiFrameThroughModule, MergesBracketsIntoAPreviewAndAProduction) {
  const cv::Mat light = HalfLinearLight(cv::imread(kBracketPhoto, cv::IMREAD_GRAYSCALE));
  if (light.empty()) GTEST_SKIP() << "no photo at " << kBracketPhoto;
  ASSERT_GE(light.cols, kMergeW + 40);
  ASSERT_GE(light.rows, kMergeH);
  std::vector<Frame> frames;
  for (float gain : {0.25f, 1.0f, 4.0f}) frames.push_back(Cut(light, 40, 0, kMergeW, kMergeH, gain));
  FrameSource source(frames);
  ASSERT_EQ(merge_->InitMultiFrameHDR(source.Info()), S_OK);
  int32_t w = 0, h = 0;
  ASSERT_EQ(merge_->GetMultiFrameHDRPreviewSize(w, h), S_OK);
  EXPECT_EQ(w, kMergeW);  // 960 000 pixels: under a million
  EXPECT_EQ(h, kMergeH);
  MultiFrameHDRSetting setting;
  ASSERT_EQ(merge_->GetMultiFrameHDRSuggestedSetting(setting), S_OK);
  ASSERT_EQ(merge_->SetMultiFrameHDRSetting(setting), S_OK);

  // A production first: it previews into the buffer, then merges at full
  // size while the poller watches.
  std::vector<uint16_t> production(size_t(kMergeW) * kMergeH * 4, 0x5A5A);
  {
    Poller poller(merge_, false);
    source.onDelivery = [&](int) { poller.OnDelivery(); };
    MultiFrameHDRImage image = BlockOf(production);
    EXPECT_EQ(merge_->GetMultiFrameHDRProductionResult(image), S_OK);
    source.onDelivery = nullptr;
    poller.Stop();
    // Past the preview pass the request reports as a production.
    EXPECT_GT(poller.atDelivery, 0);
    EXPECT_LE(poller.atDelivery, 99);
    // 100 only once the request has ended: no reading below it after one.
    const auto top = std::find(poller.readings.begin(), poller.readings.end(), 100);
    EXPECT_TRUE(std::all_of(top, poller.readings.end(), [](int32_t p) { return p == 100; }));
    EXPECT_TRUE(std::all_of(poller.readings.begin(), top, [](int32_t p) { return p >= 0 && p <= 99; }));
  }
  std::vector<uint16_t> preview(size_t(kMergeW) * kMergeH * 4, 0x5A5A);
  MultiFrameHDRImage previewImage = BlockOf(preview);
  ASSERT_EQ(merge_->GetMultiFrameHDRPreviewResult(previewImage), S_OK);

  const double darkest = Mean([&](size_t i) { return FrameGreen(frames[0], i); });
  const double brightest = Mean([&](size_t i) { return FrameGreen(frames[2], i); });
  const double middleContrast = ClippedCellContrast(frames[2], [&](size_t i) { return FrameGreen(frames[1], i); });
  ASSERT_GT(middleContrast, 0.0) << "no 8 x 8 cell clipped in the brightest bracket";
  for (const auto* result : {&preview, &production}) {
    SCOPED_TRACE(result == &preview ? "preview" : "production");
    const double mean = Mean([&](size_t i) { return ResultGreen(*result, i); });
    EXPECT_GT(mean, darkest);
    EXPECT_LT(mean, brightest);
    const double contrast = ClippedCellContrast(frames[2], [&](size_t i) { return ResultGreen(*result, i); });
    EXPECT_GE(contrast, 0.5 * middleContrast) << "middle bracket " << middleContrast;
  }

  // A cancel from the poller's thread ends the next production early.
  const std::vector<int> before = source.bufferCalls;
  {
    Poller poller(merge_, true);
    source.onDelivery = [&](int) { poller.OnDelivery(); };
    MultiFrameHDRImage image = BlockOf(production);
    EXPECT_EQ(merge_->GetMultiFrameHDRProductionResult(image), S_OK);
    source.onDelivery = nullptr;
    poller.Stop();
  }
  int fetched = 0;
  for (size_t f = 0; f < 3; ++f) fetched += source.bufferCalls[f] - before[f];
  // A whole production fetches every bracket for its radiance map, the
  // reference first; the cancel raised at that first fetch stops the map
  // before any other and skips the fusion.
  EXPECT_EQ(fetched, 1);
}

}  // namespace
