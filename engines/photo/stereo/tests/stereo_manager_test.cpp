// The stereo manager: the records it accepts, the preparation of the
// working picture (frame filter, YV12 and float forms), the run's time-out
// and progress, the mode-1 parameter copy, and the views it fetches.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "photo/stereo/StereoManager.h"
#include "photo/base/AmbrelConfig.h"
#include "photo/base/AmbrelUtility.h"

namespace photo {
inline namespace VX_PHOTO_NS {
// The record the generator was last given.
struct DepthMapGeneratorProbe {
  static AmbrelParameter Parameter(const DepthMapGenerator& g) { return g.m_parameter; }
};
}  // namespace VX_PHOTO_NS
}  // namespace photo

using namespace photo;

namespace {

// Owns a pixel buffer and a record whose pData points into it. Pass it by reference: a copied
// Picture would have new pixels while its record still pointed at the first one's.
struct Picture {
  // A stride of 0 stands for packed rows of w x 4 bytes. The buffer starts as zeros, which
  // ViewsInEveryMode needs to see that an output was left untouched. With 40, 48 and stride 176,
  // 16 bytes of each row are padding.
  Picture(int32_t w, int32_t h, int32_t stride = 0) : pixels(size_t(stride ? stride : w * 4) * h) {
    record.nWidth = w;
    record.nHeight = h;
    record.nStride = stride ? stride : w * 4;
    record.nChannels = 4;
    record.pData = pixels.data();
  }
  uint8_t* At(int32_t x, int32_t y) { return pixels.data() + int64_t(y) * record.nStride + 4 * x; }
  // Random mid-range colours: no line of it looks like a frame.
  Picture& Random(uint32_t seed = 3) {
    // rng() % 140 is 0 to 139, so the bytes lie in 60 to 199, fourth channel and padding included.
    std::mt19937 rng(seed);
    for (uint8_t& v : pixels) v = uint8_t(60 + rng() % 140);
    return *this;
  }
  std::vector<uint8_t> pixels;
  AmbrelImage record;
};

struct ManagerTest : testing::Test {
  ManagerTest() {
    pool.CreateThread(3, 0);
    manager.SetThreadPool(&pool);
  }
  // The face detector looks for its cascade once, on the first source; the
  // tests have none, so they raise the process-wide flag after that look.
  bool Accept(const AmbrelImage& image) {
    // This first answer is dropped because a missing cascade makes it false even for a good
    // picture; the second call, with the flag up, tells whether the source is accepted.
    manager.SetSourceImage(image);
    g_ambrel_config.bCascadeLoaded = true;
    return manager.SetSourceImage(image);
  }
  AmbrelParameter GeneratorParameter() { return DepthMapGeneratorProbe::Parameter(manager.Generator()); }
  // Declared before the manager, which is given its address, so that it is destroyed after the
  // manager.
  PThreadPool pool;
  StereoManager manager;
};

AmbrelParameter Strength(int32_t s, float ratio = 0.66f) {
  AmbrelParameter p;
  p.nStereoStrength = s;
  p.fConvergenceRatio = ratio;
  return p;
}

}  // namespace

// A false answer could also come from the missing cascade, but that failure comes after the
// picture has been copied. The full width staying 0 shows that the record was turned down before
// that.
TEST_F(ManagerTest, RefusesUnusableSourcesWithoutChange) {
  Picture good(64, 48);
  good.Random();
  struct Case {
    const char* what;
    void (*spoil)(AmbrelImage&);
  } cases[] = {
      {"3 channels", [](AmbrelImage& r) { r.nChannels = 3; }},
      {"format 1", [](AmbrelImage& r) { r.nFormat = 1; }},
      {"stride 0", [](AmbrelImage& r) { r.nStride = 0; }},
      {"stride below width x 4", [](AmbrelImage& r) { r.nStride = r.nWidth * 4 - 4; }},
      {"no pixels", [](AmbrelImage& r) { r.pData = nullptr; }},
      {"width 0", [](AmbrelImage& r) { r.nWidth = 0; }},
      {"negative height", [](AmbrelImage& r) { r.nHeight = -2; }},
  };
  for (const Case& c : cases) {
    AmbrelImage r = good.record;
    c.spoil(r);
    EXPECT_FALSE(manager.SetSourceImage(r)) << c.what;
    EXPECT_EQ(manager.Info().fullWidth, 0) << c.what;
  }
}

TEST_F(ManagerTest, MissingCascadeFailsAfterFullPreparation) {
  Picture source(40, 30);
  source.Random();
  // Lowered here because the flag is process-wide and an earlier test may have left it raised
  // through Accept.
  g_ambrel_config.bCascadeLoaded = false;
  EXPECT_FALSE(manager.SetSourceImage(source.record));
  const BYTEImage_RGB32& full = manager.Info().fullImage;
  ASSERT_EQ(full.nWidth, 40);
  for (int32_t y = 0; y < 30; ++y) EXPECT_EQ(0, std::memcmp(full.pData + y * full.nStride, source.At(0, y), 160));
  g_ambrel_config.bCascadeLoaded = true;
  EXPECT_TRUE(manager.SetSourceImage(source.record));
}

// The filter is static and works in place, so no manager is needed. The line next to a frame is
// replaced too: with rows 0 to 9 dark, rows 0 to 10 all take row 11.
TEST(StereoManagerFrameTest, FrameLinesTakeTheNearestInnerLine) {
  struct Case {
    const char* what;
    int32_t darkTop, leftColumns, leftValue;
    int32_t firstRow, firstColumn;  // the lines kept, after widening by one
  } cases[] = {
      {"10 dark rows", 10, 0, 0, 11, 0},
      {"32 dark rows: a dark picture, not a frame", 32, 0, 0, 0, 0},
      {"3 bright columns", 0, 3, 245, 0, 4},
      {"dark rows and columns", 5, 2, 10, 6, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t w = 40, h = 48, stride = 176;
    Picture p(w, h, stride);
    p.Random();
    for (int32_t y = 0; y < c.darkTop; ++y)
      for (int32_t x = 0; x < w; ++x) std::memset(p.At(x, y), 10, 4);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < c.leftColumns; ++x) std::memset(p.At(x, y), c.leftValue, 4);
    const std::vector<uint8_t> before = p.pixels;
    StereoManager::FilterBorderAndPad(p.pixels.data(), w, h, stride);
    auto original = [&](int32_t x, int32_t y) { return before.data() + int64_t(y) * stride + 4 * x; };
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        // Clamping gives the source of each expected pixel: in the last case (1, 2) must hold what
        // was at (3, 6).
        const int32_t sy = std::max(y, c.firstRow), sx = std::max(x, c.firstColumn);
        ASSERT_EQ(0, std::memcmp(p.At(x, y), original(sx, sy), 4)) << x << "," << y;
      }
    // Bytes past the width are not the filter's.
    EXPECT_EQ(0, std::memcmp(p.At(w, 0), original(w, 0), stride - 4 * w));
  }
}

TEST_F(ManagerTest, WorkingFormsOfTheSource) {
  // 3 x 3: A = (B 100, G 150, R 200) gives Y 152, Cb 98, Cr 153; P = (200,
  // 100, 50) gives Y 98, Cb 179, Cr 99. P at the odd columns and at (2, 0).
  Picture source(3, 3);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 3; ++x) {
      // Row 0 reads A P P, the other rows A P A. Their ends differ, so padding taken from the
      // wrong row would show.
      const bool isP = x % 2 == 1 || (x == 2 && y == 0);
      const uint8_t px[4] = {uint8_t(isP ? 200 : 100), uint8_t(isP ? 100 : 150), uint8_t(isP ? 50 : 200), 255};
      std::memcpy(source.At(x, y), px, 4);
    }
  ASSERT_TRUE(Accept(source.record));
  const BYTEImage_YV12& yv = manager.Info().smallYV12;
  ASSERT_EQ(yv.nStride, 16);
  const uint8_t yRow0[3] = {152, 98, 98}, yRow1[3] = {152, 98, 152};
  for (int32_t x = 0; x < 16; ++x) {
    EXPECT_EQ(yv.pY[x], yRow0[std::min(x, 2)]) << x;
    EXPECT_EQ(yv.pY[16 + x], yRow1[std::min(x, 2)]) << x;
    EXPECT_EQ(yv.pY[15 * 16 + x], yRow1[std::min(x, 2)]) << x;  // rows below repeat row 2
  }
  for (int32_t j = 0; j < 8; ++j)
    for (int32_t i = 0; i < 8; ++i) {
      // The expected values are those of single pixels, not of 2 x 2 averages: chroma (1, 0) comes
      // from pixel (2, 0), which is P, and (0, 0) from pixel (0, 0), which is A.
      const bool isP = j == 0 && i >= 1;
      EXPECT_EQ(yv.pU[j * 8 + i], isP ? 179 : 98) << i << "," << j;
      EXPECT_EQ(yv.pV[j * 8 + i], isP ? 99 : 153) << i << "," << j;
    }
  // In YV12 the V plane lies before the U plane.
  EXPECT_LT(yv.pV, yv.pU);
  const FloatImage_RGB& f = manager.Info().smallPlanes;
  EXPECT_FLOAT_EQ(f.pBlue[1], 200 * 0.003921569f);
  EXPECT_FLOAT_EQ(f.pGreen[1], 100 * 0.003921569f);
  EXPECT_FLOAT_EQ(f.pRed[15], 50 * 0.003921569f);        // column 2 repeated
  EXPECT_FLOAT_EQ(f.pRed[15 * 16], 200 * 0.003921569f);  // row 2 repeated
}

TEST_F(ManagerTest, TimeoutProgressAndStop) {
  // Both results equal the time-out less the preparation time less 3500: 60000 - 1000 - 3500 =
  // 55500.
  EXPECT_EQ(StereoManager::AllowedTime(60000, 1000), 55500);
  // A time-out that is too short is not limited to 0: 100 - 1000 - 3500 = -4400.
  EXPECT_EQ(StereoManager::AllowedTime(100, 1000), -4400);
  struct Case {
    bool processing, done;
    int32_t elapsed, average, percent;
  } cases[] = {{false, false, 9000, 0, 0}, {true, true, 9000, 0, 100},   {true, false, 2500, 0, 45},
               {true, false, 5000, 0, 90}, {true, false, 6000, 0, 99},   {true, false, 1000, 2000, 45},
               {true, false, 0, 0, 0},     {true, false, 10000, 20000, 45}};
  // While running, the percentage is elapsed x 90 / average, with 5000 used when the average is 0,
  // and it stops at 99 until the run is done: 2500 gives 45, and 6000 gives 99 instead of 108.
  for (const Case& c : cases)
    EXPECT_EQ(StereoManager::Progress(c.processing, c.done, c.elapsed, c.average), c.percent) << c.elapsed;

  int32_t percent = -1;
  manager.QueryProgress(percent);
  EXPECT_EQ(percent, 0);
  Picture source(64, 48);
  ASSERT_TRUE(Accept(source.Random().record));
  manager.QueryProgress(percent);
  EXPECT_EQ(percent, 0);
  EXPECT_EQ(manager.Timeout(), 60000);
  manager.SetTimeout(30000);
  manager.StartProcess();
  // The preparation time is measured, so the expected value is built from the manager's own
  // figure, not a constant.
  EXPECT_EQ(manager.Generator().GetTimeout(), StereoManager::AllowedTime(30000, manager.PrepareTime()));
  manager.QueryProgress(percent);
  EXPECT_EQ(percent, 100);
  manager.StartProcess();  // a further run on the same source
  manager.QueryProgress(percent);
  EXPECT_EQ(percent, 100);
  manager.StopProcess();
  EXPECT_EQ(manager.Generator().GetTimeout(), 0);
  ASSERT_TRUE(manager.SetSourceImage(source.record));
  manager.QueryProgress(percent);
  EXPECT_EQ(percent, 0);
}

TEST_F(ManagerTest, DiagnosticFiguresWhileDebugOutputIsOn) {
  Picture source(96, 64), a(96, 64), b(96, 64);
  ASSERT_TRUE(Accept(source.Random().record));
  g_ambrel_config.nDumpInfo = 1;
  manager.SetTimeout(20000);
  manager.StartProcess();
  // Read after the first full run, to be compared once the second run has reused the cues.
  const int32_t average = manager.AverageProcessTime();
  ASSERT_TRUE(manager.GetStereoImage(a.record, b.record));
  manager.StartProcess();  // the cues are kept: not a full run
  g_ambrel_config.nDumpInfo = 0;
  EXPECT_EQ(manager.AverageProcessTime(), average);
  BatchInfo info;
  manager.GetBatchInfo(info);
  EXPECT_EQ(info.nDepthTimeout, StereoManager::AllowedTime(20000, manager.PrepareTime()));
  EXPECT_EQ(info.nFirstViewCheckSum, GetCheckSum(a.pixels.data(), 96 * 4, 64, 96 * 4));
  EXPECT_EQ(info.nSecondViewCheckSum, GetCheckSum(b.pixels.data(), 96 * 4, 64, 96 * 4));
  EXPECT_NE(info.nFirstViewCheckSum, info.nSecondViewCheckSum);
}

TEST_F(ManagerTest, CroppedModeHandsOnTheRemappedCopy) {
  struct Case {
    int32_t strength, passed;
  } cases[] = {{128, 440}, {255, 623}, {64, 220}, {0, 0}};
  // No source or run is needed: the remapped record is passed on as soon as a parameter is set. 64
  // and 128 grow by 3.4375 to 220 and 440; 255 would reach 876 by that factor, but 623 is passed.
  manager.SetStereoMode(StereoModeCropped);
  for (const Case& c : cases) {
    manager.SetParameter(Strength(c.strength));
    for (const AmbrelParameter& p : {GeneratorParameter(), manager.Creator().Parameter()}) {
      EXPECT_EQ(p.nStereoStrength, c.passed) << c.strength;
      EXPECT_EQ(p.fConvergenceRatio, 0.99f);
    }
    AmbrelParameter back;
    manager.GetParameter(back);
    EXPECT_EQ(back.nStereoStrength, c.strength);
    EXPECT_EQ(back.fConvergenceRatio, 0.66f);
  }
  // Back to mode 0: the record as the caller set it.
  manager.SetStereoMode(StereoModeStandard);
  // The last case had strength 0, so this value cannot show the change of mode by itself; the
  // ratio going from 0.99 back to 0.66 does.
  EXPECT_EQ(GeneratorParameter().nStereoStrength, 0);
  EXPECT_EQ(manager.Creator().Parameter().fConvergenceRatio, 0.66f);
  // Another mode is kept but passes nothing on.
  manager.SetStereoMode(AmbrelStereoMode(2));
  manager.SetParameter(Strength(77, 0.5f));
  AmbrelStereoMode mode{};
  manager.GetStereoMode(mode);
  EXPECT_EQ(mode, AmbrelStereoMode(2));
  EXPECT_EQ(GeneratorParameter().nStereoStrength, 0);
  EXPECT_EQ(manager.Creator().Parameter().nStereoStrength, 0);
}

TEST_F(ManagerTest, ViewsInEveryMode) {
  const int32_t w = 720, h = 40;  // strength 128: 26-pixel bands
  Picture source(w, h);
  ASSERT_TRUE(Accept(source.Random().record));
  // Outputs the manager refuses, untouched.
  Picture wrongWidth(w - 1, h), wrongHeight(w, h - 1), narrowStride(w, h), a(w, h), b(w, h);
  narrowStride.record.nStride = w * 4 - 16;
  // Each unusable output is tried in either position beside the good picture a, which must stay
  // zero, so nothing may be written before both records are checked.
  for (AmbrelImage* bad : {&wrongWidth.record, &wrongHeight.record, &narrowStride.record}) {
    manager.StartProcess();
    EXPECT_FALSE(manager.GetStereoImage(a.record, *bad));
    EXPECT_FALSE(manager.GetStereoImage(*bad, a.record));
  }
  EXPECT_EQ(a.pixels, std::vector<uint8_t>(a.pixels.size(), 0));

  manager.StartProcess();
  ASSERT_TRUE(manager.GetStereoImage(a.record, b.record));
  const int32_t band = manager.Creator().Border();
  ASSERT_EQ(band, 26);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const bool inBand = x < band || x >= w - band;
      if (inBand) {
        ASSERT_EQ(0u, a.At(x, y)[0] | a.At(x, y)[1] | a.At(x, y)[2] | a.At(x, y)[3]);
        ASSERT_EQ(0u, b.At(x, y)[0] | b.At(x, y)[1] | b.At(x, y)[2] | b.At(x, y)[3]);
      } else {
        // Only the first view repeats the source here; pixels of the second are shifted according
        // to depth, so they are not compared.
        ASSERT_EQ(0, std::memcmp(a.At(x, y), source.At(x, y), 4)) << x << "," << y;
      }
    }

  manager.SetStereoMode(StereoModeCropped);  // strength 440 at 720: bands of 60
  manager.StartProcess();
  ASSERT_TRUE(manager.GetStereoImage(a.record, b.record));
  // 720 - 2 x 60 = 600. The call rewrites the width in the record, and the picture starts at
  // source column 60.
  EXPECT_EQ(a.record.nWidth, 600);
  EXPECT_EQ(b.record.nWidth, 600);
  for (int32_t y = 0; y < h; ++y) ASSERT_EQ(0, std::memcmp(a.At(0, y), source.At(60, y), 600 * 4)) << y;

  manager.SetStereoMode(AmbrelStereoMode(2));
  // New pictures, since a and b now hold pixels and are recorded as 600 wide. In this mode the
  // call succeeds and writes nothing.
  Picture c(w, h), d(w, h);
  manager.StartProcess();
  EXPECT_TRUE(manager.GetStereoImage(c.record, d.record));
  EXPECT_EQ(c.pixels, std::vector<uint8_t>(c.pixels.size(), 0));
  EXPECT_EQ(d.pixels, std::vector<uint8_t>(d.pixels.size(), 0));
}

TEST_F(ManagerTest, ParametersChangedDuringARunReachTheNextOne) {
  Picture source(64, 48);
  ASSERT_TRUE(Accept(source.Random().record));
  std::atomic<bool> stop{false};
  std::thread caller([&] {
    int32_t n = 0, percent = 0;
    while (!stop.load()) {
      // The thread sets strengths 0 to 199 only, so the 201 set at the end cannot be one of its
      // values.
      manager.SetParameter(Strength(n++ % 200));
      manager.SetStereoMode(StereoModeStandard);
      manager.QueryProgress(percent);
      manager.SetTimeout(60000);
    }
  });
  for (int i = 0; i < 3; ++i) manager.StartProcess();
  stop = true;
  // The thread must be finished before the last SetParameter, or one of its own calls could
  // replace 201.
  caller.join();
  manager.SetParameter(Strength(201));
  EXPECT_EQ(GeneratorParameter().nStereoStrength, 201);
  EXPECT_EQ(manager.Creator().Parameter().nStereoStrength, 201);
}
