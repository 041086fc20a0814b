// The version-4 engine object's denoise protocol, with a pass-through
// denoiser linked in place of the engine's: its result is the source
// rectangle, and a gate holds each run until the test opens it, so that
// every overlap below is set up, not raced.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DestructionWatchdog.h"
#include "FacadeLogLines.h"
#include "photo/engine/Ambrel.h"
#include "photo/include/AmbrelIdentifiers.h"

namespace {

// What the pass-through denoiser saw, and the gate of its runs.
struct Denoiser {
  // Guards the gate and the two run counts; StartProcess gives it up while it waits, so the test
  // can still open the gate or read the counts.
  std::mutex mutex;
  // Serves two kinds of waiter: runs waiting for the gate and WaitEntered waiting for a count.
  // Every change therefore wakes all of them, since a single wake could go to the wrong one.
  std::condition_variable changed;
  // Open by default, so a test that never calls Close gets runs that end at once.
  bool open = true;
  int entered = 0;   // runs begun
  int finished = 0;  // runs ended
  DenoiseImage source;
  // -1 stands for "no call seen": neither the modes nor the mapped values in these tests use it,
  // so a test can put it back and tell whether a call got through.
  int lastMode = -1;
  int lastValue = -1;

  // Holds runs that reach the gate from now on; a run that has already passed it is not called
  // back.
  void Close() {
    std::lock_guard<std::mutex> lock(mutex);
    open = false;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    changed.notify_all();
  }
  // Blocks until that many runs have begun, counted from the last reset, and returns at once if
  // they already have. With the gate closed beforehand, the newest run is then held between its
  // two counts. There is no time limit: a run that never begins blocks the test here.
  void WaitEntered(int runs) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return entered >= runs; });
  }
  int Finished() {
    std::lock_guard<std::mutex> lock(mutex);
    return finished;
  }
};
// Shared by every DenoiseManager, whose methods below keep no state of their own. It outlives each
// engine object, so values last from one test to the next unless they are reset.
Denoiser g_denoiser;

}  // namespace

namespace photo {
inline namespace VX_PHOTO_NS {

DenoiseManager::DenoiseManager() = default;
DenoiseManager::~DenoiseManager() = default;
// Accepts whatever it is given, so the refusals of bad sources that the tests expect must come
// from the engine object.
bool DenoiseManager::SetSourceImage(const DenoiseImage& image) {
  std::lock_guard<std::mutex> lock(g_denoiser.mutex);
  g_denoiser.source = image;
  return true;
}
bool DenoiseManager::SetSourceImageChunk(const DenoiseImageChunk&) { return false; }
// Counts the run as begun before it waits, so that WaitEntered can return while the gate is still
// closed; counting after the wait would deadlock the tests that close the gate first. The end is
// counted under the same lock, so Finished does not include a held run.
void DenoiseManager::StartProcess() {
  std::unique_lock<std::mutex> lock(g_denoiser.mutex);
  ++g_denoiser.entered;
  g_denoiser.changed.notify_all();
  g_denoiser.changed.wait(lock, [] { return g_denoiser.open; });
  ++g_denoiser.finished;
}
// Does not open the gate: a held run ends only through Denoiser::Open.
void DenoiseManager::StopProcess() {}
// Mode 1 writes black, any other mode copies the rectangle at (start_x, start_y), and only mode 0
// reports success. The tests can thus tell a blacked-out delivery from a real one by the pixels,
// by the result and by lastMode.
bool DenoiseManager::GetDenoiseImage(DenoiseImage& image, int32_t nMode) {
  std::lock_guard<std::mutex> lock(g_denoiser.mutex);
  g_denoiser.lastMode = nMode;
  const DenoiseImage& from = g_denoiser.source;
  for (int32_t y = 0; y < image.height; ++y) {
    // Strides are in bytes and a pixel is 4 bytes. For the fixture's output at (3, 4) and source
    // stride 32, row 0 is read from byte 4 x 32 + 3 x 4 = 140 and row 1 from byte 172.
    uint8_t* row = image.buffer + size_t(y) * image.stride;
    if (nMode == 1)
      std::memset(row, 0, size_t(image.width) * 4);
    else
      std::memcpy(row, from.buffer + size_t(y + image.start_y) * from.stride + size_t(image.start_x) * 4,
                  size_t(image.width) * 4);
  }
  return nMode == 0;
}
// All four setters record into the same field, so a test must put lastValue back to -1 before each
// call to know which call wrote it.
void DenoiseManager::SetDenoiseLumaStrength(int32_t nValue) { g_denoiser.lastValue = nValue; }
void DenoiseManager::SetDenoiseChromaStrength(int32_t nValue) { g_denoiser.lastValue = nValue; }
void DenoiseManager::SetDenoiseLumaDetail(int32_t nValue) { g_denoiser.lastValue = nValue; }
void DenoiseManager::SetDenoiseChromaDetail(int32_t nValue) { g_denoiser.lastValue = nValue; }
void DenoiseManager::SetDenoiseMaxMemoryUsageMB(int32_t) {}
void DenoiseManager::ReleaseBuffer() {}
// This and the unit size are fixed numbers that the first test expects back through the engine's
// getters.
int32_t DenoiseManager::GetWienerMaskStrength() const { return 7; }
int32_t DenoiseManager::GetUnitSize() const { return 256; }
void DenoiseManager::SetDenoiseInternalParameter(const DenoiseInternalParameter&) {}
void DenoiseManager::GetMultiScaleStrength(float& fLumaHigh, float& fChromaHigh, float& fLumaLower,
                                           float& fChromaLower) const {
  fLumaHigh = fChromaHigh = fLumaLower = fChromaLower = 0.0f;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo

namespace {

using photo::Ambrel;

class Ambrel4Denoise : public ::testing::Test {
 protected:
  // Resets the gate and the run counts, which outlive a test; lastMode and lastValue carry over,
  // so tests set or check them after their own calls.
  void SetUp() override {
    g_denoiser.Open();
    g_denoiser.entered = g_denoiser.finished = 0;
    pixels_.resize(8 * 8 * 4);
    // 256 bytes holding 0 to 255, each value once, so a copy from a wrong offset cannot match by
    // chance.
    for (size_t i = 0; i < pixels_.size(); ++i) pixels_[i] = uint8_t(i);
    source_.width = 8;
    source_.height = 8;
    source_.stride = 32;
    source_.pixel_format = 0;
    source_.buffer = pixels_.data();
    engine_ = std::make_unique<Ambrel>(nullptr, nullptr);
  }
  // The gate opens first because destroying the engine joins its worker: a test that stopped at a
  // failed ASSERT with the gate closed would otherwise hang here.
  void TearDown() override {
    g_denoiser.Open();
    engine_.reset();
  }
  // A 2 x 2 output at (3, 4) of the source.
  DenoiseImage Output() {
    // 0xEE (238) is neither black nor among the expected bytes, so an unwritten output is noticed.
    // The returned image points into output_, and the next call overwrites it.
    output_.assign(2 * 2 * 4, 0xEE);
    DenoiseImage out;
    out.width = 2;
    out.height = 2;
    out.stride = 8;
    out.pixel_format = 0;
    out.buffer = output_.data();
    out.start_x = 3;
    out.start_y = 4;
    return out;
  }
  // Rows 4 and 5, columns 3 and 4 of the source: bytes 140 to 147, then 172 to 179.
  std::vector<uint8_t> Expected() const {
    std::vector<uint8_t> expected;
    for (int y = 4; y < 6; ++y)
      for (int x = 3 * 4; x < 5 * 4; ++x) expected.push_back(pixels_[size_t(y) * 32 + size_t(x)]);
    return expected;
  }

  std::vector<uint8_t> pixels_;
  std::vector<uint8_t> output_;
  DenoiseImage source_;
  std::unique_ptr<Ambrel> engine_;
};

// No run is asked for: the delivery itself must start one and wait for it, which the finished
// count of 1 shows.
TEST_F(Ambrel4Denoise, DeliveryRunsItselfAfterAPixelFormatZeroSource) {
  LogLines log;
  ASSERT_EQ(S_OK, engine_->SetDenoiseImage(source_));
  EXPECT_TRUE(log.Has("Ambrel::SetDenoiseImage OK"));
  DenoiseImage out = Output();
  EXPECT_EQ(S_OK, engine_->GetDenoiseImage(out));
  EXPECT_EQ(Expected(), output_);
  EXPECT_EQ(1, g_denoiser.Finished());
  EXPECT_EQ(0, g_denoiser.lastMode);
  EXPECT_TRUE(log.Has("Ambrel::GetDenoiseImage OK"));
  int32_t value = 0;
  EXPECT_EQ(S_OK, engine_->GetWienerMaskStrength(value));
  EXPECT_EQ(7, value);
  EXPECT_EQ(S_OK, engine_->GetUnitSize(value));
  EXPECT_EQ(256, value);
}

TEST_F(Ambrel4Denoise, WithoutASourceRunsAndDeliveriesAreRefused) {
  LogLines log;
  DenoiseImage out = Output();
  struct Case {
    const char* name;
    HRESULT result;
  };
  // The four calls run here, in the order written, while the table is initialised; the loop only
  // checks their results and log lines.
  const Case cases[] = {
      {"DoDenoise", engine_->DoDenoise()},
      {"GetDenoiseImage", engine_->GetDenoiseImage(out)},
      {"StartDenoiseProcessing", engine_->StartDenoiseProcessing()},
      {"StopDenoiseProcessing", engine_->StopDenoiseProcessing()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(E_FAIL, c.result) << c.name;
    EXPECT_TRUE(log.Has(std::string("Ambrel::") + c.name + " Fail : Not set source")) << c.name;
  }
  EXPECT_EQ(0, g_denoiser.Finished());
}

TEST_F(Ambrel4Denoise, InvalidSourcesAreRefusedAndEndTheLeasesValues) {
  struct Case {
    const char* name;
    void (*spoil)(DenoiseImage&);
  };
  const Case cases[] = {
      {"width 0", [](DenoiseImage& i) { i.width = 0; }},
      {"height -1", [](DenoiseImage& i) { i.height = -1; }},
      {"stride 0", [](DenoiseImage& i) { i.stride = 0; }},
      {"stride below the row", [](DenoiseImage& i) { i.stride = i.width * 4 - 1; }},
      {"pixel format 7", [](DenoiseImage& i) { i.pixel_format = 7; }},
      {"no buffer", [](DenoiseImage& i) { i.buffer = nullptr; }},
      {"ratio 0", [](DenoiseImage& i) { i.resize_ratio = 0.0f; }},
      {"ratio 1.5", [](DenoiseImage& i) { i.resize_ratio = 1.5f; }},
      {"iso -1", [](DenoiseImage& i) { i.raw_iso_speed = -1; }},
  };
  for (const Case& c : cases) {
    // The lookup makes the parameters valid again. Without it, the refusal of the previous case
    // would already account for the false that is checked below.
    engine_->QueryInterfaceFor(IID_IDENOISE);
    DenoiseImage image = source_;
    c.spoil(image);
    EXPECT_EQ(E_INVALIDARG, engine_->SetDenoiseImage(image)) << c.name;
    EXPECT_FALSE(engine_->DenoiseParametersValid()) << c.name;
  }
}

TEST_F(Ambrel4Denoise, StrengthsAreMappedToTheDenoisersRange) {
  struct Case {
    int32_t percent;
    int32_t value;
  };
  // The expected values are percent x 2.55 rounded to the nearest: 1 gives 2.55, so 3; 50 gives
  // 127.5, so 128; 99 gives 252.45, so 252.
  const Case cases[] = {{0, 0}, {1, 3}, {50, 128}, {99, 252}, {100, 255}};
  using Setter = HRESULT (Ambrel::*)(int32_t);
  const Setter setters[] = {&Ambrel::SetDenoiseLumaStrength, &Ambrel::SetDenoiseChromaStrength,
                            &Ambrel::SetDenoiseLumaDetail, &Ambrel::SetDenoiseChromaDetail};
  for (Setter set : setters)
    for (const Case& c : cases) {
      g_denoiser.lastValue = -1;
      EXPECT_EQ(S_OK, (engine_.get()->*set)(c.percent)) << c.percent;
      EXPECT_EQ(c.value, g_denoiser.lastValue) << c.percent;
    }
  for (Setter set : setters)
    for (int32_t bad : {101, -1}) {
      // Here too a fresh lookup precedes each bad value, this time through the other interface id.
      // lastValue staying at -1 shows that the refused value never reached the denoiser.
      engine_->QueryInterfaceFor(IID_IDENOISE2);
      g_denoiser.lastValue = -1;
      EXPECT_EQ(E_INVALIDARG, (engine_.get()->*set)(bad)) << bad;
      EXPECT_EQ(-1, g_denoiser.lastValue) << bad;
      EXPECT_FALSE(engine_->DenoiseParametersValid()) << bad;
    }
}

TEST_F(Ambrel4Denoise, ARefusedValueBlacksOutTheLeaseUntilTheNextLookup) {
  ASSERT_EQ(S_OK, engine_->SetDenoiseImage(source_));
  EXPECT_EQ(E_INVALIDARG, engine_->SetDenoiseLumaStrength(101));
  // Two deliveries, because the first black one must not use up the refusal.
  for (int call = 0; call < 2; ++call) {
    DenoiseImage out = Output();
    EXPECT_EQ(E_FAIL, engine_->GetDenoiseImage(out));
    EXPECT_EQ(1, g_denoiser.lastMode);
    EXPECT_EQ(std::vector<uint8_t>(16, 0), output_);
  }
  // Only the parameters are renewed: the source set at the start still serves the next delivery.
  ASSERT_NE(nullptr, engine_->QueryInterfaceFor(IID_IDENOISE));
  DenoiseImage out = Output();
  EXPECT_EQ(S_OK, engine_->GetDenoiseImage(out));
  EXPECT_EQ(0, g_denoiser.lastMode);
  EXPECT_EQ(Expected(), output_);
}

TEST_F(Ambrel4Denoise, AStartedRunRefusesASecondStartAndTheSetters) {
  LogLines log;
  ASSERT_EQ(S_OK, engine_->SetDenoiseImage(source_));
  g_denoiser.Close();
  ASSERT_EQ(S_OK, engine_->StartDenoiseProcessing());
  // Makes sure the run is held at the gate, so that the refusals below meet a run in progress.
  g_denoiser.WaitEntered(1);
  EXPECT_EQ(E_FAIL, engine_->StartDenoiseProcessing());
  EXPECT_TRUE(log.Has("Ambrel::StartDenoiseProcessing Fail : Already start"));
  EXPECT_EQ(E_FAIL, engine_->SetDenoiseLumaStrength(40));
  EXPECT_TRUE(log.Has("Ambrel::SetDenoiseLumaStrength Fail : In processing"));
  EXPECT_EQ(E_FAIL, engine_->SetDenoiseImage(source_));
  EXPECT_TRUE(log.Has("Ambrel::SetDenoiseImage Fail : In processing"));
  // The memory limit and the tuning record drop the denoiser's result, so
  // they wait for no run either.
  EXPECT_EQ(E_FAIL, engine_->SetDenoiseMaxMemoryUsageMB(300));
  EXPECT_TRUE(log.Has("Ambrel::SetDenoiseMaxMemoryUsageMB Fail : In processing"));
  EXPECT_EQ(E_FAIL, engine_->SetDenoiseInternalParameter(::DenoiseInternalParameterV4()));
  EXPECT_TRUE(log.Has("Ambrel::SetDenoiseInternalParameter Fail : In processing"));
  // A refusal for being busy leaves the parameters valid, unlike a refusal of a bad value.
  EXPECT_TRUE(engine_->DenoiseParametersValid());
  g_denoiser.Open();
  EXPECT_EQ(S_OK, engine_->ReleaseBuffer());  // waits for the run
  EXPECT_TRUE(engine_->DenoiseWorkerIdle());
  // A finished run does not block a new one, and the source need not be set again after
  // ReleaseBuffer.
  EXPECT_EQ(S_OK, engine_->StartDenoiseProcessing());
  EXPECT_EQ(S_OK, engine_->ReleaseBuffer());  // waits for the second run
  EXPECT_EQ(2, g_denoiser.Finished());
}

TEST_F(Ambrel4Denoise, CallsDuringAnotherThreadsDeliveryAreRefusedAtOnce) {
  LogLines log;
  ASSERT_EQ(S_OK, engine_->SetDenoiseImage(source_));
  g_denoiser.Close();
  DenoiseImage first = Output();
  // The delivery needs its own thread, since it blocks in the held run until this thread opens the
  // gate.
  auto delivery = std::async(std::launch::async, [&] { return engine_->GetDenoiseImage(first); });
  g_denoiser.WaitEntered(1);
  std::vector<uint8_t> other(12);
  DenoiseImage second = first;
  second.buffer = other.data();
  // These calls must answer without waiting: the gate opens only further down on this same thread,
  // so a call that waited for the delivery would never return. The log text is "Fail call" here,
  // not the "In processing" given during a started run.
  EXPECT_EQ(E_FAIL, engine_->GetDenoiseImage(second));
  EXPECT_TRUE(log.Has("Ambrel::GetDenoiseImage Fail : Fail call"));
  EXPECT_EQ(E_FAIL, engine_->SetDenoiseChromaDetail(10));
  EXPECT_TRUE(log.Has("Ambrel::SetDenoiseChromaDetail Fail : Fail call"));
  EXPECT_EQ(E_FAIL, engine_->DoDenoise());
  EXPECT_TRUE(log.Has("Ambrel::DoDenoise Fail : Fail call"));
  g_denoiser.Open();
  // Joins the delivery before output_ is read; the refused calls must not have disturbed it.
  EXPECT_EQ(S_OK, delivery.get());
  EXPECT_EQ(Expected(), output_);
}

TEST_F(Ambrel4Denoise, StopAnswersNotImplementedAfterTheRun) {
  LogLines log;
  ASSERT_EQ(S_OK, engine_->SetDenoiseImage(source_));
  g_denoiser.Close();
  ASSERT_EQ(S_OK, engine_->StartDenoiseProcessing());
  g_denoiser.WaitEntered(1);
  // Stop waits for the run, so it is called on a second thread while this one opens the gate. The
  // finished count is taken right after the call returns: 1 shows that the run had ended by then.
  auto stop = std::async(std::launch::async, [&] {
    const HRESULT result = engine_->StopDenoiseProcessing();
    return std::make_pair(result, g_denoiser.Finished());
  });
  g_denoiser.Open();
  const auto [result, finishedBefore] = stop.get();
  EXPECT_EQ(E_NOTIMPL, result);
  EXPECT_EQ(1, finishedBefore);
  EXPECT_TRUE(log.Has("Ambrel::StopDenoiseProcessing Fail : Not implement yet"));
}

TEST_F(Ambrel4Denoise, UnofferedOperationsChangeNothing) {
  DenoiseAutoParameter parameter;
  HDRImage hdr;
  EXPECT_EQ(E_NOTIMPL, engine_->SetMultipleHDRInternalParameter(MultipleHDRInternalParameter()));
  EXPECT_EQ(E_NOTIMPL, engine_->SetHDRMultipleImage(&hdr, 1));
  EXPECT_EQ(E_NOTIMPL, engine_->GetHDRMergeImage(hdr));
  EXPECT_EQ(E_NOTIMPL, engine_->GetDenoiseAutoParameter(source_, parameter));
  // An operation that is not offered does not count as a refused value, so the parameters stay
  // valid.
  EXPECT_TRUE(engine_->DenoiseParametersValid());
}

// The second argument matters on failure: non-zero, as with 4096, reads as out of memory, and zero
// as an invalid argument.
TEST(Ambrel4FillResult, MapsTheFillersYesOrNo) {
  EXPECT_EQ(S_OK, Ambrel::FillResult(true, 0));
  EXPECT_EQ(E_OUTOFMEMORY, Ambrel::FillResult(false, 4096));
  EXPECT_EQ(E_INVALIDARG, Ambrel::FillResult(false, 0));
}

TEST(Ambrel4Destruction, EndsTheWorkerWithAndWithoutAnOutstandingRun) {
  // This test has no fixture, so the gate and the counts are as earlier tests left them.
  g_denoiser.Open();
  {
    // Scoped to this block, so that the idle object's time limit ends before the busy case starts
    // its own.
    Watchdog watchdog;
    auto idle = std::make_unique<Ambrel>(nullptr, nullptr);
    idle.reset();
  }
  std::vector<uint8_t> pixels(4 * 4 * 8, 1);
  DenoiseImage image;
  image.width = 4;
  image.height = 4;
  // Rows are 16 bytes of pixels in a stride of 32, which makes the 128 bytes allocated above.
  image.stride = 32;
  image.buffer = pixels.data();
  Watchdog watchdog;
  // A raw pointer, because the deletion is handed to another thread below.
  Ambrel* busy = new Ambrel(nullptr, nullptr);
  ASSERT_EQ(S_OK, busy->SetDenoiseImage(image));
  // The base for the wait and the final check: if earlier tests left 2, the run started here is
  // number 3.
  const int entered = [] {
    std::lock_guard<std::mutex> lock(g_denoiser.mutex);
    return g_denoiser.entered;
  }();
  g_denoiser.Close();
  ASSERT_EQ(S_OK, busy->StartDenoiseProcessing());
  g_denoiser.WaitEntered(entered + 1);
  // The close comes while the run is held (the object cannot be gone
  // before the gate opens: its worker is joined first); the run ends after.
  auto destroy = std::async(std::launch::async, [busy] { delete busy; });
  while (!busy->DenoiseWorkerClosing()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // From here on the object may vanish at any moment, so busy must not be used again.
  g_denoiser.Open();
  // Returns once the destructor has ended; if it hangs, the watchdog ends the program.
  destroy.get();
  EXPECT_EQ(entered + 1, g_denoiser.Finished());
}

}  // namespace
