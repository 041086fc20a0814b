// The stereo conversion end to end through the staged engine module, as a
// host drives it: strength, source, start, progress, fetch, stop, time-out
// and mode, on a landscape photograph with a face cascade staged where the
// engine's face detector reads it (the folder above the working directory).
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "EngineModule.h"
#include "TestHarness.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "photo/include/IAmbrel.h"
#include "photo/include/IAmbrelInternal.h"

namespace {

constexpr HRESULT kFail = HRESULT(0x80000008);
constexpr const char* kFrontalFace = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";

struct Picture {
  Picture(int32_t w, int32_t h) : bytes(size_t(w) * h * 4, 0) {
    record.nWidth = w;
    record.nHeight = h;
    record.nStride = w * 4;
    record.nChannels = 4;
    record.pData = bytes.data();
  }
  const uint8_t* At(int32_t x, int32_t y) const { return bytes.data() + size_t(y) * record.nStride + 4 * x; }
  std::vector<uint8_t> bytes;
  AmbrelImage record;
};

// The photograph at 1600 x 1200 as blue, green, red, alpha; empty without it.
bool LoadPhoto(Picture& p) {
  cv::Mat bgr = cv::imread(VX_STEREO_PHOTO, cv::IMREAD_COLOR);
  if (bgr.empty()) return false;
  cv::Mat sized, bgra;
  cv::resize(bgr, sized, cv::Size(p.record.nWidth, p.record.nHeight), 0, 0, cv::INTER_AREA);
  cv::cvtColor(sized, bgra, cv::COLOR_BGR2BGRA);
  for (int y = 0; y < bgra.rows; ++y) std::memcpy(p.bytes.data() + size_t(y) * p.record.nStride, bgra.ptr(y), bgra.cols * 4);
  return true;
}

// Runs `call` with <tree>/work as the working directory.
template <typename Call>
HRESULT InDirectory(const std::string& dir, Call&& call) {
  char here[4096];
  if (!getcwd(here, sizeof here) || chdir(dir.c_str()) != 0) return HRESULT(-1);
  const HRESULT r = call();
  if (chdir(here) != 0) perror("chdir");
  return r;
}

struct Engine {
  Engine() : module(VX_AMBREL6_MODULE) {
    stereo = module.Query<IAmbrel2>(IID_IAMBREL2);
    internal = module.Query<IAmbrelInternal>(IID_IAMBRELINTERNAL);
  }
  EngineModule module;
  IAmbrel2* stereo = nullptr;
  IAmbrelInternal* internal = nullptr;
};

TEST(AmbrelStereoModule, PhotographToStereoPair) {
  Picture source(1600, 1200);
  if (!LoadPhoto(source)) GTEST_SKIP() << VX_STEREO_PHOTO << " not installed";
  vxtest::TempDir tree;
  mkdir((tree / "work").c_str(), 0755);
  const vxtest::ProcessResult made =
      vxtest::RunProcess(VX_CADE_FROM_OPENCV, {"cade_from_opencv", kFrontalFace, tree / "Ambrel.cade"}, tree.path());
  ASSERT_EQ(made.exitStatus, 0) << made.err;

  Engine e;
  ASSERT_EQ(e.module.Error(), "");
  ASSERT_TRUE(e.stereo && e.internal);
  ASSERT_EQ(e.stereo->SetStereoStrength(255), S_OK);
  AmbrelParameter parameter;
  ASSERT_EQ(e.internal->GetStereoParameter(parameter), S_OK);
  EXPECT_EQ(parameter.nStereoStrength, 255);
  EXPECT_FLOAT_EQ(parameter.fConvergenceRatio, 0.33f);

  ASSERT_EQ(InDirectory(tree / "work", [&] { return e.stereo->SetSourceImage(source.record); }), S_OK);
  ASSERT_EQ(e.stereo->StartProcessing(), S_OK);
  const HRESULT again = e.stereo->StartProcessing();
  int32_t percent = -1;
  ASSERT_EQ(e.stereo->QueryProgress(percent), S_OK);
  // Refused while the first run is on; a run that had ended already lets a
  // second one start, on a source whose progress stays at 100.
  EXPECT_TRUE(again == kFail || percent == 100) << again << " " << percent;

  // Strength 255 at 1600 wide: 86-pixel bands. The landscape has a subject.
  Picture first(1600, 1200), second(1600, 1200);
  ASSERT_EQ(e.stereo->GetStereoImage(first.record, second.record), S_OK);
  ASSERT_EQ(e.stereo->QueryProgress(percent), S_OK);
  EXPECT_EQ(percent, 100);
  const int32_t band = 86;
  int64_t moved = 0;
  for (int32_t y = 0; y < 1200; ++y)
    for (int32_t x = 0; x < 1600; ++x) {
      if (x < band || x >= 1600 - band) {
        ASSERT_EQ(0, first.At(x, y)[0] | first.At(x, y)[1] | first.At(x, y)[2] | first.At(x, y)[3]);
        ASSERT_EQ(0, second.At(x, y)[0] | second.At(x, y)[1] | second.At(x, y)[2] | second.At(x, y)[3]);
      } else {
        ASSERT_EQ(0, std::memcmp(first.At(x, y), source.At(x, y), 4)) << x << "," << y;
        moved += std::memcmp(second.At(x, y), source.At(x, y), 4) != 0;
      }
    }
  EXPECT_GT(moved, 0);  // the second view is not the source

  EXPECT_EQ(e.stereo->StopProcessing(), S_OK);  // idle: at once

  // Cropped: both views narrower by the two bands.
  ASSERT_EQ(e.stereo->SetAmbrelStereoMode(StereoModeCropped), S_OK);
  Picture left(1600, 1200), right(1600, 1200);
  const HRESULT cropped = e.stereo->GetStereoImage(left.record, right.record);
  EXPECT_TRUE(cropped == S_OK || cropped == S_FALSE) << cropped;
  EXPECT_EQ(left.record.nWidth, right.record.nWidth);
  EXPECT_LT(left.record.nWidth, 1600);
  ASSERT_EQ(e.stereo->SetAmbrelStereoMode(StereoModeStandard), S_OK);

  // No time for the subject on a new source: a pair of low quality.
  ASSERT_EQ(e.stereo->SetStereoTimeout(0.0004f), S_OK);
  ASSERT_EQ(e.stereo->SetSourceImage(source.record), S_OK);
  EXPECT_EQ(e.stereo->GetStereoImage(first.record, second.record), S_FALSE);
}

TEST(AmbrelStereoModule, NoCascadeNoSource) {
  vxtest::TempDir tree;
  mkdir((tree / "work").c_str(), 0755);
  Engine e;
  ASSERT_TRUE(e.stereo);
  Picture source(64, 48);
  for (size_t i = 0; i < source.bytes.size(); ++i) source.bytes[i] = uint8_t(60 + i % 97);
  EXPECT_EQ(InDirectory(tree / "work", [&] { return e.stereo->SetSourceImage(source.record); }), kFail);
  EXPECT_EQ(e.stereo->StartProcessing(), kFail);
  Picture first(64, 48), second(64, 48);
  EXPECT_EQ(e.stereo->GetStereoImage(first.record, second.record), kFail);
}

}  // namespace
