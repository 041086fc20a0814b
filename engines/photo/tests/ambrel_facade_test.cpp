// The engine object's own logic, with the test stereo manager of
// tests/variants/facadeform in place of the real one: the stereo states and their
// refusals, the worker's start and close, the conversions of the stereo
// setters, the catch around every slot, and the object's factory and
// queries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Bounded.h"
#include "FacadeLogLines.h"
#include "platform/SystemLog.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/engine/Ambrel.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "photo/stereo/StereoManager.h"
#include "photo/base/AmbrelConfig.h"

namespace {

using namespace photo;

constexpr int kWatchdogSeconds = 10;

AmbrelImage Picture() {
  static uint8_t pixels[4 * 4 * 4] = {};
  return AmbrelImage{4, 4, 16, 4, 0, pixels};
}

class AmbrelFacade : public ::testing::Test {
 protected:
  void SetUp() override {
    g_stereoTest.Reset();
    IAmbrel2* made = nullptr;
    AmbrelCreateInstance(&made);
    ASSERT_NE(made, nullptr);
    engine_ = static_cast<Ambrel*>(made);
  }
  void TearDown() override {
    g_stereoTest.SetGate(true);
    IAmbrel2* made = engine_;
    bounded::Within(
        "engine destruction", [&] { AmbrelDeleteInstance(&made); }, kWatchdogSeconds);
  }
  // Source set, a run started and held inside the manager.
  void HoldARun() {
    ASSERT_EQ(engine_->SetSourceImage(Picture()), S_OK);
    g_stereoTest.SetGate(false);
    ASSERT_EQ(engine_->StartProcessing(), S_OK);
    g_stereoTest.WaitEntered(1);
  }

  Ambrel* engine_ = nullptr;
};

TEST_F(AmbrelFacade, StrengthSetsTheDepthFactor) {
  struct Case {
    int32_t strength;
    HRESULT result;
    float depthFactor;  // of the manager's record afterwards
  } cases[] = {
      {0, S_OK, 0.66f},                            // at or below 128: the standard factor
      {128, S_OK, 0.66f},                          //
      {129, S_OK, 0.66f - 0.33f * 1.0f / 127.0f},  // then falling linearly
      {255, S_OK, 0.33f},                          //
      {256, E_FAIL, 0.33f},                        // refused: the record keeps the last value
      {-1, E_FAIL, 0.33f},                         //
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine_->SetStereoStrength(c.strength), c.result) << c.strength;
    AmbrelParameter parameter;
    ASSERT_EQ(engine_->GetStereoParameter(parameter), S_OK);
    EXPECT_NEAR(parameter.fConvergenceRatio, c.depthFactor, 1e-6f) << c.strength;
    if (c.result == S_OK) {
      EXPECT_EQ(parameter.nStereoStrength, c.strength);
    }
  }
  // The rest of the record is the facade's, defaults included.
  AmbrelParameter parameter;
  engine_->GetStereoParameter(parameter);
  EXPECT_EQ(parameter.nGrabcutIteration, 3);
  EXPECT_EQ(parameter.nLocalAdjustWeight, 50);
}

TEST_F(AmbrelFacade, TimeoutIsWholeMillisecondsSaturated) {
  struct Case {
    float seconds;
    int32_t milliseconds;
  } cases[] = {
      {2.5f, 2500},
      {0.0004f, 0},
      {-2.5f, -2500},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {1e12f, std::numeric_limits<int32_t>::max()},
      {-1e12f, std::numeric_limits<int32_t>::min()},
      {std::numeric_limits<float>::infinity(), std::numeric_limits<int32_t>::max()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine_->SetStereoTimeout(c.seconds), S_OK);
    EXPECT_EQ(g_stereoTest.nTimeout.load(), c.milliseconds) << c.seconds;
  }
}

TEST_F(AmbrelFacade, WithoutASourceNothingRuns) {
  LogLines log;
  AmbrelImage left, right;
  EXPECT_EQ(engine_->StartProcessing(), E_FAIL);
  EXPECT_EQ(engine_->StopProcessing(), E_FAIL);
  EXPECT_EQ(engine_->GetStereoImage(left, right), E_FAIL);
  EXPECT_TRUE(log.Has("Ambrel::StartProcessing Fail : Not set source"));
  EXPECT_TRUE(log.Has("Ambrel::StopProcessing Fail : Not set source"));
  EXPECT_TRUE(log.Has("Ambrel::GetStereoImage Fail : Not set source"));
  // A refused picture leaves the engine without one, too.
  ASSERT_EQ(engine_->SetSourceImage(Picture()), S_OK);
  g_stereoTest.bAcceptSource = false;
  EXPECT_EQ(engine_->SetSourceImage(Picture()), E_FAIL);
  EXPECT_TRUE(log.Has("Ambrel::SetSourceImage Fail"));
  EXPECT_EQ(engine_->StartProcessing(), E_FAIL);
  EXPECT_EQ(g_stereoTest.RunsDone(), 0);
}

TEST_F(AmbrelFacade, ARunGoesThroughItsStates) {
  LogLines log;
  HoldARun();
  EXPECT_TRUE(log.Has("Ambrel::StartProcessing OK"));
  // Running: a second start and a new picture are refused.
  EXPECT_EQ(engine_->StartProcessing(), E_FAIL);
  EXPECT_TRUE(log.Has("Ambrel::StartProcessing Fail : Already start"));
  EXPECT_EQ(engine_->SetSourceImage(Picture()), E_FAIL);
  EXPECT_TRUE(log.Has("Ambrel::StartProcessing Fail : In processing"));
  g_stereoTest.SetGate(true);
  AmbrelImage left, right;
  EXPECT_EQ(engine_->GetStereoImage(left, right), S_OK);
  EXPECT_TRUE(log.Has("Ambrel::GetStereoImage High Quality"));
  // Read after its run ended (a run that ended before the call was a
  // finished engine's, and the call started one of its own).
  EXPECT_EQ(left.nWidth, g_stereoTest.RunsDone());
  EXPECT_TRUE(g_stereoTest.bRunOffCallerThread);
  // Finished: a new start runs again; a low-quality pair is a success.
  g_stereoTest.bHighQuality = false;
  EXPECT_EQ(engine_->StartProcessing(), S_OK);
  EXPECT_EQ(engine_->GetStereoImage(left, right), S_FALSE);
  EXPECT_TRUE(log.Has("Ambrel::GetStereoImage Low Quality"));
  EXPECT_EQ(left.nWidth, g_stereoTest.RunsDone());
  int32_t percent = -1;
  EXPECT_EQ(engine_->QueryProgress(percent), S_OK);
  EXPECT_EQ(percent, 100);
}

TEST_F(AmbrelFacade, GetStereoImageStartsAnIdleWorkerAndWaits) {
  ASSERT_EQ(engine_->SetSourceImage(Picture()), S_OK);
  AmbrelImage left, right;
  EXPECT_EQ(engine_->GetStereoImage(left, right), S_OK);
  EXPECT_EQ(g_stereoTest.RunsDone(), 1);
  EXPECT_EQ(left.nWidth, 1);
  // Each call on a finished engine is a run of its own.
  EXPECT_EQ(engine_->GetStereoImage(left, right), S_OK);
  EXPECT_EQ(left.nWidth, 2);
}

TEST_F(AmbrelFacade, StopEndsARunOrAnswersAtOnce) {
  ASSERT_EQ(engine_->SetSourceImage(Picture()), S_OK);
  EXPECT_EQ(engine_->StopProcessing(), S_OK);  // idle: nothing to wait for
  EXPECT_EQ(g_stereoTest.RunsDone(), 0);
  g_stereoTest.SetGate(false);
  ASSERT_EQ(engine_->StartProcessing(), S_OK);
  g_stereoTest.WaitEntered(1);
  bounded::Within(
      "StopProcessing", [&] { EXPECT_EQ(engine_->StopProcessing(), S_OK); }, kWatchdogSeconds);
  EXPECT_EQ(g_stereoTest.RunsDone(), 1);  // it returned after the run
  EXPECT_EQ(engine_->StartProcessing(), S_OK);
}

// While GetStereoImage waits for a run on another thread it holds the result
// lock: the operations that must not overlap it refuse at once.
TEST_F(AmbrelFacade, BusyLocksRefuseWithoutWaiting) {
  LogLines log;
  ASSERT_EQ(engine_->SetSourceImage(Picture()), S_OK);
  g_stereoTest.SetGate(false);
  HRESULT reader = E_NOTIMPL;
  std::thread waiting([&] {
    AmbrelImage left, right;
    reader = engine_->GetStereoImage(left, right);
  });
  g_stereoTest.WaitEntered(1);
  AmbrelImage left, right;
  EXPECT_EQ(engine_->StartProcessing(), E_FAIL);
  EXPECT_TRUE(log.Has("Ambrel::StartProcessing Fail : Fail call"));
  EXPECT_EQ(engine_->SetSourceImage(Picture()), E_FAIL);
  EXPECT_TRUE(log.Has("Ambrel::SetSourceImage Fail : Fail call"));
  EXPECT_EQ(engine_->GetStereoImage(left, right), E_FAIL);
  EXPECT_TRUE(log.Has("Ambrel::GetStereoImage Fail : Fail call"));
  EXPECT_FALSE(log.Has("Ambrel::StopProcessing Fail : Fail call"));
  g_stereoTest.SetGate(true);
  waiting.join();
  EXPECT_EQ(reader, S_OK);
}

TEST_F(AmbrelFacade, AThrowingManagerAnswersAResultCode) {
  ASSERT_EQ(engine_->SetSourceImage(Picture()), S_OK);
  struct Case {
    StereoThrow kind;
    HRESULT result;
  } cases[] = {{StereoThrow::kBadAlloc, E_OUTOFMEMORY}, {StereoThrow::kOther, E_FAIL}};
  AmbrelImage left, right;
  for (const Case& c : cases) {
    // A source that failed part-way is no source.
    g_stereoTest.eSourceThrow = c.kind;
    EXPECT_EQ(engine_->SetSourceImage(Picture()), c.result);
    EXPECT_EQ(engine_->StartProcessing(), E_FAIL);
    g_stereoTest.eSourceThrow = StereoThrow::kNone;
    // A run that threw hands out nothing, and the next one works.
    ASSERT_EQ(engine_->SetSourceImage(Picture()), S_OK);
    g_stereoTest.eRunThrow = c.kind;
    EXPECT_EQ(engine_->GetStereoImage(left, right), c.result);
    g_stereoTest.eRunThrow = StereoThrow::kNone;
    EXPECT_EQ(engine_->GetStereoImage(left, right), S_OK);
  }
  EXPECT_FALSE(engutil::g_memory_manager.bMemoryAllocationFailed);
}

// Internal getters pass their arguments through; mode round-trips.
TEST_F(AmbrelFacade, InternalStereoSlotsForward) {
  BatchInfo info;
  EXPECT_EQ(engine_->GetStereoBatchInfo(info), S_OK);
  EXPECT_EQ(info.nFaceCount, 7);
  int32_t count = 0, a = 0, b = 0, c = 0, d = 0, e = 0;
  HistogramUnit* colours = nullptr;
  int32_t* profile = nullptr;
  uint8_t* map = nullptr;
  EXPECT_EQ(engine_->GetColorModelDebug(&colours, &count, COLOR_MODEL_DEBUG_GEOMETRY), S_OK);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(engine_->GetSlopeInfo(&profile, &a, &b, &c, &d, &e), S_OK);
  EXPECT_EQ(a + e, 10);
  EXPECT_EQ(engine_->GetDepthCueBuffer(&map, &a, &b, DEPTH_CUE_FOCUS), S_OK);
  EXPECT_EQ(a, 4);
  TqRect face;
  EXPECT_EQ(engine_->GetFaceDetectionInfo(count, &face), S_OK);
  EXPECT_EQ(count, 1);
  AmbrelStereoMode mode = StereoModeStandard;
  EXPECT_EQ(engine_->SetAmbrelStereoMode(StereoModeCropped), S_OK);
  EXPECT_EQ(engine_->GetAmbrelStereoMode(mode), S_OK);
  EXPECT_EQ(mode, StereoModeCropped);
  // Every manager got the one pool.
  EXPECT_NE(g_stereoTest.pPool.load(), nullptr);
}

// The close's wake-up comes while a run is held; the worker's reset of its
// start event after the run must not leave the join waiting.
TEST(StereoWorker, ClosesWhetherItRanOrNot) {
  g_stereoTest.Reset();
  IAmbrel2* idle = nullptr;
  AmbrelCreateInstance(&idle);
  ASSERT_NE(idle, nullptr);
  bounded::Within(
      "destroying an idle engine", [&] { AmbrelDeleteInstance(&idle); }, kWatchdogSeconds);
  EXPECT_EQ(idle, nullptr);

  IAmbrel2* made = nullptr;
  AmbrelCreateInstance(&made);
  ASSERT_NE(made, nullptr);
  Ambrel* engine = static_cast<Ambrel*>(made);
  ASSERT_EQ(engine->SetSourceImage(Picture()), S_OK);
  g_stereoTest.SetGate(false);
  ASSERT_EQ(engine->StartProcessing(), S_OK);
  g_stereoTest.WaitEntered(1);
  bounded::Within(
      "destroying an engine in a run",
      [&] {
        std::thread destroyer([&] { AmbrelDeleteInstance(&made); });
        while (!engine->StereoWorkerClosing()) std::this_thread::yield();
        g_stereoTest.SetGate(true);
        destroyer.join();
      },
      kWatchdogSeconds);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(g_stereoTest.RunsDone(), 1);
}

// Eight callers at once: every answer is one the states allow, and the
// engine ends usable.
TEST_F(AmbrelFacade, ManyCallersAtOnce) {
  Ambrel* engine = engine_;
  ASSERT_EQ(engine->SetSourceImage(Picture()), S_OK);
  std::atomic<int> unexpected{0};
  bounded::Within(
      "eight callers",
      [&] {
        std::vector<std::thread> callers;
        for (int t = 0; t < 8; ++t) {
          callers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
              AmbrelImage left, right;
              int32_t percent = 0;
              HRESULT r = S_OK;
              switch ((t + i) % 6) {
                case 0:
                  r = engine->SetSourceImage(Picture());
                  break;
                case 1:
                  r = engine->StartProcessing();
                  break;
                case 2:
                  r = engine->GetStereoImage(left, right);
                  break;
                case 3:
                  r = engine->StopProcessing();
                  break;
                case 4:
                  r = engine->QueryProgress(percent);
                  break;
                default:
                  r = engine->SetStereoStrength((t * 37 + i) % 256);
                  break;
              }
              if (r != S_OK && r != E_FAIL) ++unexpected;
            }
          });
        }
        for (std::thread& caller : callers) caller.join();
      },
      kWatchdogSeconds * 3);
  EXPECT_EQ(unexpected.load(), 0);
  // A run the last start began may still go on: stopping waits for it.
  EXPECT_EQ(engine->StopProcessing(), S_OK);
  AmbrelImage left, right;
  EXPECT_EQ(engine->SetSourceImage(Picture()), S_OK);
  EXPECT_EQ(engine->GetStereoImage(left, right), S_OK);
}

TEST(AmbrelObject, FactoryAndQueries) {
  g_stereoTest.Reset();
  EXPECT_EQ(Ambrel::CreateInstance(nullptr, nullptr), nullptr);
  HRESULT hr = S_OK;
  std::unique_ptr<Ambrel> engine(Ambrel::CreateInstance(nullptr, &hr));
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(hr, S_OK);
  // The IAmbrel2 sub-object is the object's start.
  EXPECT_EQ(static_cast<void*>(static_cast<IAmbrel2*>(engine.get())), static_cast<void*>(engine.get()));

  void* out = &hr;
  EXPECT_EQ(engine->NonDelegatingQueryInterface(IID_IBLUR, nullptr), E_POINTER);
  VxInterfaceId unknown = IID_IBLUR;
  unknown.Data4[0] ^= 0x80;
  EXPECT_EQ(engine->NonDelegatingQueryInterface(unknown, &out), E_NOTIMPL);
  EXPECT_EQ(out, static_cast<void*>(&hr));
  EXPECT_EQ(engine->NonDelegatingQueryInterface(IID_IBLUR, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(static_cast<IBlur*>(engine.get())));
  EXPECT_EQ(AmbrelQueryInterface(&IID_INOTE, static_cast<IAmbrel2*>(engine.get())),
            static_cast<void*>(static_cast<INote*>(engine.get())));
  EXPECT_EQ(AmbrelQueryInterface(&IID_INOTE, nullptr), nullptr);
  EXPECT_TRUE(engine->DenoiseParametersValid());
  EXPECT_NE(engine->QueryInterfaceFor(IID_IDENOISE2), nullptr);
  EXPECT_TRUE(engine->DenoiseParametersValid());

  // A place holding a failure after construction gets no object.
  hr = E_FAIL;
  EXPECT_EQ(Ambrel::CreateInstance(nullptr, &hr), nullptr);
}

// A member that cannot be built: nothing is stored, what was built is torn
// down (the sanitizer build sees a leak or a thread left behind), and the
// next engine is made as usual.
TEST(AmbrelObject, FailedConstructionStoresNull) {
  g_stereoTest.Reset();
  g_stereoTest.bThrowOnConstruction = true;
  IAmbrel2* made = reinterpret_cast<IAmbrel2*>(&made);
  AmbrelCreateInstance(&made);
  EXPECT_EQ(made, nullptr);
  HRESULT hr = S_OK;
  EXPECT_EQ(Ambrel::CreateInstance(nullptr, &hr), nullptr);
  EXPECT_EQ(hr, E_FAIL);
  g_stereoTest.bThrowOnConstruction = false;
  AmbrelCreateInstance(&made);
  ASSERT_NE(made, nullptr);
  AmbrelDeleteInstance(&made);
}

// Document capture and smart focus forward to their managers: their
// answers, not success. Releasing holds nothing
// back.
TEST_F(AmbrelFacade, NoteAndSmartFocusAnswerTheirManagers) {
  Ambrel* engine = engine_;
  AutoNoteImage image;
  AutoNoteCorners corners;
  int32_t width = 0, height = 0;
  // The document-capture manager's own answers: an empty photograph is
  // refused, so there are no corners to detect, no size to propose and no
  // document to rectify; no debug picture is ever made.
  EXPECT_EQ(engine->SetAutoNoteImage(image), E_INVALIDARG);
  EXPECT_EQ(engine->GetAutoNoteCorners(0, corners), S_OK);
  EXPECT_EQ(engine->SetAutoNoteCorners(corners, width, height), E_FAIL);
  EXPECT_EQ(engine->GetAutoNoteImage(image, AutoNoteEnhanceParameter{}), E_FAIL);
  EXPECT_EQ(engine->GetAutoNoteDebugImage(image, AutoNoteDebugMode(0)), E_FAIL);
  EXPECT_EQ(engine->SetAutoNoteInternalParameter(AutoNoteInternalParameter{}), S_OK);
  EXPECT_EQ(engine->ReleaseAutoNoteBuffers(), S_OK);
  SmartFocusImage picture;
  SmartFocusMask mask;
  EXPECT_EQ(engine->SetSmartFocusImage(picture, mask), E_INVALIDARG);
  EXPECT_EQ(engine->GetSmartFocusMask(mask), E_INVALIDARG);
}

}  // namespace
