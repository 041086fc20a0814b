// The brush composite on the engine object with session records filled by
// hand and the source pictures served by a host: its refusals, a fill from
// the base itself and from a source moved by the stored homography, and a
// stroke at the picture's border.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "AnalysisHost.h"
#include "SwapObject.h"
#include "faceswap/engine/FaceSwap.h"

namespace brush_test {

using namespace yoska;
using swap_object::Object;

constexpr int kW = 160, kH = 120;  // original size

// OpenCV's own parallel loops serial for the whole program: only the
// engine's threads run beside the test.
const bool kOpenCVSerial = (cv::setNumThreads(0), true);

// A textured picture; `shift` moves it right (the first columns repeat).
cv::Mat Picture(int k, int shift = 0) {
  cv::Mat m(kH, kW, CV_8UC3);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const int u = std::max(x - shift, 0);
      for (int c = 0; c < 3; ++c) m.at<cv::Vec3b>(y, x)[c] = uchar(40 + (u * 7 + y * 3 + c * 20 + k * 60) % 170);
    }
  return m;
}

YK_Image View(cv::Mat& m) { return YK_Image{m.cols, m.rows, int32_t(m.step), 0, m.data}; }
YK_MaskImage MaskView(cv::Mat& m) { return YK_MaskImage{m.cols, m.rows, int32_t(m.step), 0, m.data}; }

// Two images "a" and "b" of 160 x 120 pixels, analysed at 80 x 60 (scale
// 2); image 0's entry for image 1 is the translation (tx, 0) at analysis
// size, feature-aligned, and its self entry the identity.
struct Scene {
  analysis_host::Host host;
  Object s;
  explicit Scene(float tx, const cv::Mat& b) {
    host.Add("a", Picture(0));
    host.Add("b", b);
    EXPECT_EQ(s->Initialize(&host, &analysis_host::Host::Size, &analysis_host::Host::Buffer, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(s->NewSwapSession(FS_SWAP_MODE_PHOTO, 512), S_OK);
    int id = -1;
    for (const char* path : {"a", "b"}) {
      EXPECT_EQ(s->AddImage(path, id), S_OK);
      ImageInfo& image = s->Images().back();
      image.nWidth = kW;
      image.nHeight = kH;
      image.scale = ImageScale{2.0f, 2.0f};
      image.bAnalyzed = true;
    }
    ImageMatchInfo self, other;
    self.nImageId = 0;
    self.bFeatureAligned = true;
    other.nImageId = 1;
    other.bFeatureAligned = true;
    other.fHomography[2] = tx;
    s->Images()[0].vecMatchInfo = {self, other};
  }
};

cv::Mat Disc(int cx, int cy, int r) {
  cv::Mat mask = cv::Mat::zeros(kH, kW, CV_8UC1);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) mask.at<uchar>(y, x) = 255;
  return mask;
}

bool Same(const cv::Mat& a, const cv::Mat& b) {
  const cv::Mat differs = a != b;
  return cv::countNonZero(differs.reshape(1)) == 0;
}

TEST(FaceSwapBrush, RefusalsWriteNothing) {
  struct Case {
    const char* what;
    int base, source;
    int width, height;       // the picture's
    int maskWidth;           // the mask's
    int32_t zero;            // the picture's zero word
    int bufferAnswer;        // the host's for "b"
    bool painted;
  } cases[] = {
      {"unknown base", 2, 1, kW, kH, kW, 0, 1, true},
      {"unknown source", 0, 5, kW, kH, kW, 0, 1, true},
      {"preview size", 0, 1, kW / 2, kH / 2, kW / 2, 0, 1, true},
      {"mask of another size", 0, 1, kW, kH, kW - 1, 0, 1, true},
      {"zero word set", 0, 1, kW, kH, kW, 1, 1, true},
      {"host fails the source", 0, 1, kW, kH, kW, 0, 0, true},
      {"nothing painted", 0, 1, kW, kH, kW, 0, 1, false},
  };
  for (const Case& c : cases) {
    Scene scene(0.0f, Picture(1));
    scene.host.pictures["b"].bufferAnswer = c.bufferAnswer;
    cv::Mat picture(c.height, c.width, CV_8UC3, cv::Scalar(9, 8, 7));
    cv::Mat mask = cv::Mat::zeros(c.height, c.maskWidth, CV_8UC1);
    if (c.painted) mask(cv::Rect(10, 10, 20, 20)).setTo(255);
    const cv::Mat pictureBefore = picture.clone(), maskBefore = mask.clone();
    YK_Image view = View(picture);
    view.zero = c.zero;
    EXPECT_EQ(scene.s->CompositeByBrush(view, c.base, MaskView(mask), c.source), E_FAIL) << c.what;
    EXPECT_TRUE(Same(picture, pictureBefore)) << c.what;
    EXPECT_TRUE(Same(mask, maskBefore)) << c.what;
  }
}

TEST(FaceSwapBrush, FillFromTheSourceThroughTheStoredHomography) {
  // Source "b" is "a" moved right by 10 original pixels; the entry moves
  // by 5 analysis pixels, 10 at original size, so the fill brings back the
  // base's own pixels. With the base as its own source (the identity self
  // entry) the same holds.
  for (const int source : {0, 1}) {
    SCOPED_TRACE(source);
    Scene scene(5.0f, Picture(0, 10));
    int32_t open[4] = {0, 0, 1, 1};
    scene.s->SetManualEditIndices(open);
    cv::Mat picture = Picture(0), mask = Disc(80, 60, 20);
    ASSERT_EQ(scene.s->CompositeByBrush(View(picture), 0, MaskView(mask), source), S_OK);
    EXPECT_TRUE(Same(picture, Picture(0)));
    // The mask is now the blend mask: 0 or 255, and 255 at the disc's centre.
    EXPECT_EQ(mask.at<uchar>(60, 80), 255);
    EXPECT_EQ(cv::countNonZero(mask), cv::countNonZero(mask == 255));
    scene.s->ManualEditIndices(open);
    EXPECT_EQ(std::vector<int32_t>(open, open + 4), (std::vector<int32_t>{-1, -1, -1, -1}));
    EXPECT_TRUE(scene.s->SwapList().empty());
  }
  // Without the homography's move the fill shows: the source is another picture.
  Scene scene(0.0f, Picture(0, 10));
  cv::Mat picture = Picture(0), mask = Disc(80, 60, 20);
  ASSERT_EQ(scene.s->CompositeByBrush(View(picture), 0, MaskView(mask), 1), S_OK);
  EXPECT_FALSE(Same(picture(cv::Rect(70, 50, 20, 20)), Picture(0)(cv::Rect(70, 50, 20, 20))));
}

TEST(FaceSwapBrush, StrokeAtTheBorderChangesOnlyItsClippedRegion) {
  // A stroke of 20 x 20 at the right edge; its region, the stroke grown by
  // half its size each way, is cut at the picture's edge: (130, 40, 30, 40).
  Scene scene(0.0f, Picture(2));
  cv::Mat picture = Picture(0), mask = cv::Mat::zeros(kH, kW, CV_8UC1);
  mask(cv::Rect(140, 50, 20, 20)).setTo(255);
  ASSERT_EQ(scene.s->CompositeByBrush(View(picture), 0, MaskView(mask), 1), S_OK);
  cv::Mat changed;
  cv::cvtColor(picture != Picture(0), changed, cv::COLOR_BGR2GRAY);
  changed = changed != 0;
  const cv::Rect region(130, 40, 30, 40);
  EXPECT_GT(cv::countNonZero(changed(cv::Rect(140, 50, 20, 20))), 0);
  EXPECT_EQ(cv::countNonZero(changed), cv::countNonZero(changed(region)));
  EXPECT_EQ(cv::countNonZero(mask), cv::countNonZero(mask(region)));
}

}  // namespace brush_test
