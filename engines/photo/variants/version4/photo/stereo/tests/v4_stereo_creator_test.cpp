// The version-4 view creator: no thread before the first Initialize, T
// dedicated workers after it, kept with the row upscalers by a same-size
// Initialize and ended by destruction; the parallax of the strength on a
// 720-pixel row; strength 0 keeping the rows and the cropped width.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ThreadsKit.h"
#include "engutil/host/CpuCount.h"
#include "photo/image/ImageInfo.h"
#include "photo/stereo/StereoImageCreator.h"

namespace {

using namespace photo;

// The worker count comes from the detected processor data, so the variable is set and detection
// run again before a creator is initialised. The destructor removes the variable and detects once
// more, so that later tests do not inherit the count.
struct ThreadNumber {
  explicit ThreadNumber(int n) {
    setenv("ThreadNumber", std::to_string(n).c_str(), 1);
    engutil::g_cpu_count.detect();
  }
  ~ThreadNumber() {
    unsetenv("ThreadNumber");
    engutil::g_cpu_count.detect();
  }
};

TEST(V4StereoCreator, WorkersComeWithTheFirstInitializeAndStay) {
  ThreadNumber threads(3);
  // Thread counts are compared with this number, because the process may already run threads of
  // its own.
  const int before = threadskit::BaselineThreads();
  {
    // The creator is given a pointer to info, so info is declared first and is destroyed after it.
    ImageInfo info;
    info.Initialize(64, 9);
    auto creator = std::make_unique<StereoImageCreator>();
    EXPECT_EQ(creator->ThreadCount(), 0);
    EXPECT_EQ(threadskit::ProcessThreads(), before);
    creator->Initialize(&info);
    ASSERT_EQ(creator->ThreadCount(), 3);
    EXPECT_EQ(threadskit::ProcessThreads(), before + 3);
    // Each worker's converter turns one row of the full image into a row four times as long, both
    // counted in bytes of stride.
    const int32_t lengths[2] = {creator->Worker(0).converter.SrcLength(), creator->Worker(0).converter.DstLength()};
    EXPECT_EQ(lengths[0], info.fullImage.nStride);
    EXPECT_EQ(lengths[1], 4 * info.fullImage.nStride);
    // The second call has the same size, so it must neither start more threads nor lose the
    // converters and row buffers of the workers.
    creator->Initialize(&info);
    EXPECT_EQ(creator->ThreadCount(), 3);
    EXPECT_EQ(threadskit::ProcessThreads(), before + 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(creator->Worker(i).converter.SrcLength(), lengths[0]);
      EXPECT_EQ(creator->Worker(i).converter.DstLength(), lengths[1]);
      EXPECT_NE(creator->Worker(i).upscaledRow, nullptr);
      EXPECT_NE(creator->Worker(i).shiftRow, nullptr);
    }
    EXPECT_TRUE(threadskit::DestroyedInTime(creator));
  }
  // The creator is gone here, and its three threads must have ended with it.
  EXPECT_EQ(threadskit::ProcessThreads(), before);
}

TEST(V4StereoCreator, ParallaxOfTheStrengthOnA720PixelRow) {
  ImageInfo info;
  info.Initialize(720, 2);
  StereoImageCreator creator;
  creator.Initialize(&info);
  // On 720 pixels the parallax grows by 13 for each 64 of strength up to 128, then about half as
  // fast: 192 adds 7 to the 26, and 255 adds 13.
  struct Case {
    int32_t strength, parallax;
  } cases[] = {{0, 0}, {64, 13}, {128, 26}, {192, 33}, {255, 39}};
  for (const Case& c : cases) {
    AmbrelParameter p;
    p.nStereoStrength = c.strength;
    p.fConvergenceRatio = 0.66f;
    creator.SetParameter(p);
    // The disparity and the border are read after Preprocess, which follows each SetParameter. One
    // creator serves all cases, so a value left from the case before would fail the test.
    creator.Preprocess();
    EXPECT_EQ(creator.MaxDisparity(), c.parallax) << c.strength;
    EXPECT_EQ(creator.Border(), c.parallax) << c.strength;
  }
}

TEST(V4StereoCreator, StrengthZeroKeepsTheCroppedWidthAndTheRows) {
  ThreadNumber threads(2);
  const int32_t w = 40, h = 5;
  ImageInfo info;
  info.Initialize(w, h);
  // The bytes run from 0 to 163 without wrapping, and neighbouring bytes and rows differ, so a
  // shift by a pixel or a row cannot go unnoticed.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < 4 * w; ++x) info.fullImage.pData[int64_t(y) * info.fullImage.nStride + x] = uint8_t(x + y);
  // The whole map gets one flat value, including the stride gaps and the rows added by alignment.
  std::memset(info.fullMap.pData, 128, size_t(info.fullMap.nStride) * info.fullMap.nAlignedHeight);
  StereoImageCreator creator;
  creator.Initialize(&info);
  std::vector<uint8_t> pixels[2];
  AmbrelImage views[2];
  for (int v = 0; v < 2; ++v) {
    // 0xEE is 238, above every byte of the source pattern, so a pixel left unwritten fails the
    // comparison.
    pixels[v].assign(size_t(w) * 4 * h, 0xEE);
    views[v].nWidth = w;
    views[v].nHeight = h;
    views[v].nStride = w * 4;
    views[v].nChannels = 4;
    views[v].pData = pixels[v].data();
  }
  AmbrelParameter p;
  p.nStereoStrength = 0;
  creator.SetParameter(p);
  creator.CreateStereoImage(views[0], views[1], true);
  EXPECT_EQ(creator.Border(), 0);
  EXPECT_EQ(views[0].nWidth, w);
  EXPECT_EQ(views[1].nWidth, w);
  // Rows are compared one at a time because the image's stride need not equal the 160 bytes of a
  // view row.
  for (int32_t y = 0; y < h; ++y)
    EXPECT_EQ(std::memcmp(pixels[1].data() + size_t(y) * w * 4, info.fullImage.pData + int64_t(y) * info.fullImage.nStride, size_t(w) * 4), 0) << y;

}

}  // namespace
