// The denoise locks of the engine object: while a GetDenoiseImage runs
// (held inside its first large allocation, see posix_memalign below), the
// setters, the source setters and ReleaseBuffer refuse at once, and a
// second GetDenoiseImage waits for the first.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "FacadeLogLines.h"
#include "photo/engine/Ambrel.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "photo/stereo/StereoManager.h"

namespace {

// The first aligned allocation of at least kHeldSize bytes after Arm()
// waits in posix_memalign until Release().
constexpr size_t kHeldSize = 256 << 10;

class Latch {
 public:
  void Arm() { armed_ = true; }
  void HoldIfArmed(size_t size) {
    if (size < kHeldSize) return;
    bool expected = true;
    if (!armed_.compare_exchange_strong(expected, false)) return;
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  // Whether the allocation was entered, false when the call ended first.
  bool WaitEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return entered_ || ended_; });
    return entered_;
  }
  void Ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::atomic<bool> armed_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false, released_ = false, ended_ = false;
};

Latch g_latch;

}  // namespace

extern "C" int posix_memalign(void** block, size_t alignment, size_t size) {
  using Real = int (*)(void**, size_t, size_t);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "posix_memalign"));
  g_latch.HoldIfArmed(size);
  return real(block, alignment, size);
}

namespace {

using namespace photo;

TEST(AmbrelDenoiseLocks, CallsDuringADenoise) {
#if defined(__SANITIZE_THREAD__)
  // The resampler's row bands run on their caller: OpenCV's pool joins
  // them through a library the checker does not see.
  cv::setNumThreads(1);
#endif
  g_stereoTest.Reset();
  IAmbrel2* made = nullptr;
  AmbrelCreateInstance(&made);
  ASSERT_NE(made, nullptr);
  Ambrel* engine = static_cast<Ambrel*>(made);
  ASSERT_NE(engine->QueryInterfaceFor(IID_IDENOISE2), nullptr);

  const int w = 512, h = 384;
  std::vector<uint16_t> source(size_t(4) * w * h), first(source.size()), second(source.size());
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint16_t(20000 + (i * 7919) % 3000);
  DenoiseImage image;
  image.width = w;
  image.height = h;
  image.stride = 8 * w;
  image.buffer = reinterpret_cast<uint8_t*>(source.data());
  ASSERT_EQ(engine->SetDenoiseImage(image), S_OK);
  ASSERT_EQ(engine->SetDenoiseLumaStrength(50), S_OK);
  ASSERT_EQ(engine->SetDenoiseChromaStrength(50), S_OK);
  const auto output = [&](std::vector<uint16_t>& px) {
    DenoiseImage o = image;
    o.buffer = reinterpret_cast<uint8_t*>(px.data());
    return o;
  };

  g_latch.Arm();
  HRESULT firstResult = S_FALSE, secondResult = S_FALSE;
  std::atomic<bool> secondDone{false};
  std::thread running([&] {
    DenoiseImage o = output(first);
    firstResult = engine->GetDenoiseImage(o);
    g_latch.Ended();
  });
  if (!g_latch.WaitEntered()) {
    running.join();
    AmbrelDeleteInstance(&made);
    FAIL() << "the denoise took no large allocation";
  }

  {
    LogLines log;
    EXPECT_EQ(engine->SetDenoiseLumaStrength(60), E_FAIL);
    EXPECT_TRUE(log.Has("Ambrel::SetDenoiseLumaStrength Fail : Fail call"));
    EXPECT_EQ(engine->SetDenoiseChromaDetail(60), E_FAIL);
    EXPECT_TRUE(log.Has("Ambrel::SetDenoiseChromaDetail Fail : Fail call"));
    EXPECT_EQ(engine->ReleaseBuffer(), E_FAIL);
    EXPECT_TRUE(log.Has("Ambrel::ReleaseBuffer Fail : Fail call"));
    EXPECT_EQ(engine->SetDenoiseImage(image), E_FAIL);
    // A refused value still wins over the busy lock.
    EXPECT_EQ(engine->SetDenoiseLumaStrength(101), E_INVALIDARG);
  }
  std::thread waiting([&] {
    DenoiseImage o = output(second);
    secondResult = engine->GetDenoiseImage(o);
    secondDone = true;
  });
  EXPECT_FALSE(secondDone.load());  // it cannot pass the first's run lock
  g_latch.Release();
  running.join();
  waiting.join();
  // The refused value of this lease blacks both deliveries' successors,
  // not the first one, which read its mode before; a new lease renders.
  EXPECT_EQ(firstResult, S_OK);
  EXPECT_EQ(secondResult, E_FAIL);
  ASSERT_NE(engine->QueryInterfaceFor(IID_IDENOISE2), nullptr);
  DenoiseImage o = output(second);
  EXPECT_EQ(engine->GetDenoiseImage(o), S_OK);
  EXPECT_EQ(second, first);
  AmbrelDeleteInstance(&made);
}

}  // namespace
