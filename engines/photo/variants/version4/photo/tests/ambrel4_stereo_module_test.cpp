// The version-4 engine file's stereo conversion as its loaders see it:
// opened with dlopen and reached through its three exports. The face
// cascade is written into the working directory, where this version reads
// it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "DestructionWatchdog.h"
#include "EngineModule.h"
#include "TestHarness.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "photo/include/IAmbrel.h"
#include "photo/include/IAmbrelInternal.h"

namespace {

constexpr const char* kFrontalFace = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";

struct Picture {
  Picture(int32_t w, int32_t h) : bytes(size_t(w) * h * 4, 0) {
    record.nWidth = w;
    record.nHeight = h;
    record.nStride = w * 4;
    record.nChannels = 4;
    record.pData = bytes.data();
  }
  std::vector<uint8_t> bytes;
  AmbrelImage record;
};

// A sky-to-ground gradient with a bright disc: something for every cue.
Picture Scene(int32_t w, int32_t h) {
  Picture p(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* px = p.bytes.data() + size_t(y) * p.record.nStride + 4 * size_t(x);
      const int32_t dx = x - w / 2, dy = y - h / 2;
      const bool disc = dx * dx + dy * dy < (h / 4) * (h / 4);
      px[0] = uint8_t(disc ? 40 : 200 - y * 150 / h);
      px[1] = uint8_t(disc ? 220 : 120 + (x * 7) % 50);
      px[2] = uint8_t(disc ? 240 : 60 + y * 120 / h);
      px[3] = 255;
    }
  return p;
}

struct Engine {
  Engine() : module(VX_AMBREL4_MODULE) {
    stereo = module.Query<IAmbrel2>(IID_IAMBREL2);
    internal = module.Query<IAmbrelInternalV4>(IID_IAMBRELINTERNAL_V4);
  }
  EngineModule module;
  IAmbrel2* stereo = nullptr;
  IAmbrelInternalV4* internal = nullptr;
};

// A working directory holding the face cascade this version reads, made
// current for the test's life.
class CascadeDirectory {
 public:
  CascadeDirectory() {
    const vxtest::ProcessResult made =
        vxtest::RunProcess(VX_CADE_FROM_OPENCV, {"cade_from_opencv", kFrontalFace, tree_ / "Ambrel.cade"}, tree_.path());
    made_ = made.exitStatus == 0;
    if (getcwd(here_, sizeof here_) && chdir(tree_.path().c_str()) == 0) entered_ = true;
  }
  ~CascadeDirectory() {
    if (entered_ && chdir(here_) != 0) perror("chdir");
  }
  bool Ready() const { return made_ && entered_; }

 private:
  vxtest::TempDir tree_;
  char here_[4096] = {};
  bool made_ = false;
  bool entered_ = false;
};

// Before any picture: the worker operations refuse, the others answer with
// the defaults kept from construction.
TEST(Ambrel4StereoModule, BeforeAPictureTheWorkerOperationsRefuse) {
  Engine e;
  ASSERT_EQ("", e.module.Error());
  ASSERT_TRUE(e.stereo && e.internal);
  EXPECT_EQ(E_FAIL, e.stereo->StartProcessing());
  EXPECT_EQ(E_FAIL, e.stereo->StopProcessing());
  Picture first(64, 48), second(64, 48);
  EXPECT_EQ(E_FAIL, e.stereo->GetStereoImage(first.record, second.record));
  int32_t percent = -1;
  EXPECT_EQ(S_OK, e.stereo->QueryProgress(percent));
  EXPECT_EQ(0, percent);
  AmbrelStereoMode mode = StereoModeCropped;
  EXPECT_EQ(S_OK, e.stereo->GetAmbrelStereoMode(mode));
  EXPECT_EQ(StereoModeStandard, mode);
  AmbrelParameter p;
  p.nGrabcutIteration = -7;
  p.bEdgeRefine = true;
  ASSERT_EQ(S_OK, e.internal->GetStereoParameter(p));
  EXPECT_EQ(3, p.nGrabcutIteration);
  EXPECT_EQ(1, p.nGrabcutMode);
  for (bool on : {p.bSlopeCue, p.bGeometryCue, p.bFocusCue, p.bSubjectCue, p.bSubjectBlend, p.bLocalAdjustCue})
    EXPECT_TRUE(on);
  EXPECT_EQ(96, p.nSlopeWeight);
  EXPECT_EQ(30, p.nGeometryWeight);
  EXPECT_EQ(20, p.nFocusWeight);
  EXPECT_EQ(64, p.nSubjectWeight);
  EXPECT_EQ(50, p.nLocalAdjustWeight);
  EXPECT_FLOAT_EQ(0.66f, p.fConvergenceRatio);
  EXPECT_EQ(128, p.nStereoStrength);
  EXPECT_FALSE(p.bEdgeRefine);
  // No source yet: the depth getters hand out nothing to read.
  BatchInfo info;
  EXPECT_EQ(S_OK, e.internal->GetStereoBatchInfo(info));
  EXPECT_EQ(S_OK, e.stereo->SetStereoTimeout(2.5f));
  EXPECT_EQ(S_OK, e.stereo->SetAmbrelStereoMode(StereoModeCropped));
  EXPECT_EQ(S_OK, e.stereo->GetAmbrelStereoMode(mode));
  EXPECT_EQ(StereoModeCropped, mode);
}

// The strength: 0 to 255 taken with its depth factor, anything else refused
// with the stored record unchanged.
TEST(Ambrel4StereoModule, StrengthSetsTheDepthFactorOrIsRefused) {
  Engine e;
  ASSERT_TRUE(e.stereo && e.internal);
  struct Case {
    int32_t strength;
    HRESULT result;
    int32_t stored;
    float factor;
  };
  const Case cases[] = {
      {0, S_OK, 0, 0.66f},
      {128, S_OK, 128, 0.66f},
      {255, S_OK, 255, 0.33f},
      {191, S_OK, 191, 0.66f - 0.33f * 63.0f / 127.0f},
      {256, E_FAIL, 191, 0.66f - 0.33f * 63.0f / 127.0f},
      {-1, E_FAIL, 191, 0.66f - 0.33f * 63.0f / 127.0f},
      {129, S_OK, 129, 0.66f - 0.33f / 127.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, e.stereo->SetStereoStrength(c.strength)) << c.strength;
    AmbrelParameter p;
    ASSERT_EQ(S_OK, e.internal->GetStereoParameter(p));
    EXPECT_EQ(c.stored, p.nStereoStrength) << c.strength;
    EXPECT_FLOAT_EQ(c.factor, p.fConvergenceRatio) << c.strength;
  }
  // A whole record is kept as given.
  AmbrelParameter mine;
  mine.nSlopeWeight = 11;
  mine.bEdgeRefine = true;
  ASSERT_EQ(S_OK, e.internal->SetStereoParameter(mine));
  AmbrelParameter back;
  ASSERT_EQ(S_OK, e.internal->GetStereoParameter(back));
  EXPECT_EQ(11, back.nSlopeWeight);
  EXPECT_TRUE(back.bEdgeRefine);
}

// Records the conversion cannot read are refused and leave no source.
TEST(Ambrel4StereoModule, UnusableSourcesAreRefused) {
  CascadeDirectory dir;
  if (!dir.Ready()) GTEST_SKIP() << kFrontalFace << " not installed";
  Engine e;
  ASSERT_TRUE(e.stereo);
  Picture good = Scene(64, 48);
  struct Case {
    const char* name;
    void (*spoil)(AmbrelImage&);
  };
  const Case cases[] = {
      {"three channels", [](AmbrelImage& r) { r.nChannels = 3; }},
      {"format 1", [](AmbrelImage& r) { r.nFormat = 1; }},
      {"no pixels", [](AmbrelImage& r) { r.pData = nullptr; }},
      {"no width", [](AmbrelImage& r) { r.nWidth = 0; }},
      {"negative height", [](AmbrelImage& r) { r.nHeight = -48; }},
      {"rows overlap", [](AmbrelImage& r) { r.nStride = r.nWidth * 4 - 4; }},
  };
  for (const Case& c : cases) {
    AmbrelImage record = good.record;
    c.spoil(record);
    // Every unusable picture, overlapping rows among them, is refused as
    // the manager refuses one.
    EXPECT_EQ(E_FAIL, e.stereo->SetSourceImage(record)) << c.name;
    EXPECT_EQ(E_FAIL, e.stereo->StartProcessing()) << c.name;
  }
}

// Without a cascade in the working directory the source is refused.
TEST(Ambrel4StereoModule, NoCascadeNoSource) {
  vxtest::TempDir empty;
  char here[4096];
  ASSERT_TRUE(getcwd(here, sizeof here));
  ASSERT_EQ(0, chdir(empty.path().c_str()));
  Engine e;
  ASSERT_TRUE(e.stereo);
  Picture source = Scene(64, 48);
  EXPECT_EQ(E_FAIL, e.stereo->SetSourceImage(source.record));
  EXPECT_EQ(E_FAIL, e.stereo->StartProcessing());
  ASSERT_EQ(0, chdir(here));
}

// A small picture made into a depth map and a pair.
TEST(Ambrel4StereoModule, SmallPictureToDepthMapAndPair) {
  CascadeDirectory dir;
  if (!dir.Ready()) GTEST_SKIP() << kFrontalFace << " not installed";
  Engine e;
  ASSERT_TRUE(e.stereo && e.internal);
  const int32_t w = 160, h = 120;
  Picture source = Scene(w, h);
  const std::vector<uint8_t> original = source.bytes;
  ASSERT_EQ(S_OK, e.stereo->SetStereoStrength(255));
  ASSERT_EQ(S_OK, e.stereo->SetSourceImage(source.record));
  ASSERT_EQ(S_OK, e.stereo->StartProcessing());
  Picture first(w, h), second(w, h);
  const HRESULT got = e.stereo->GetStereoImage(first.record, second.record);
  EXPECT_TRUE(got == S_OK || got == S_FALSE) << got;
  int32_t percent = -1;
  ASSERT_EQ(S_OK, e.stereo->QueryProgress(percent));
  EXPECT_EQ(100, percent);
  EXPECT_EQ(original, source.bytes);  // the source is read only

  // The depth cues cover the working picture, which is the picture itself.
  uint8_t* map = nullptr;
  int32_t mw = 0, mh = 0;
  ASSERT_EQ(S_OK, e.internal->GetDepthCueBuffer(&map, &mw, &mh, DEPTH_CUE_SLOPE));
  EXPECT_NE(nullptr, map);
  EXPECT_GE(mw, w);
  EXPECT_GE(mh, h);

  // Both views hold picture; the second is not the first.
  auto blank = [](const Picture& p) {
    for (uint8_t b : p.bytes)
      if (b != 0) return false;
    return true;
  };
  EXPECT_FALSE(blank(first));
  EXPECT_FALSE(blank(second));
  EXPECT_NE(first.bytes, second.bytes);

  // Views of another size are refused.
  Picture small(w / 2, h), other(w / 2, h);
  EXPECT_EQ(E_FAIL, e.stereo->GetStereoImage(small.record, other.record));
  // Idle with a source: a stop answers at once.
  EXPECT_EQ(S_OK, e.stereo->StopProcessing());
}

// Destroying the engine with a run outstanding ends its workers.
TEST(Ambrel4StereoModule, DestroyedWithARunOutstanding) {
  CascadeDirectory dir;
  if (!dir.Ready()) GTEST_SKIP() << kFrontalFace << " not installed";
  Watchdog watchdog;
  auto e = std::make_unique<Engine>();
  ASSERT_TRUE(e->stereo);
  Picture source = Scene(320, 240);
  ASSERT_EQ(S_OK, e->stereo->SetSourceImage(source.record));
  ASSERT_EQ(S_OK, e->stereo->StartProcessing());
  e.reset();
  // And an engine that never ran.
  e = std::make_unique<Engine>();
  e.reset();
}

}  // namespace
