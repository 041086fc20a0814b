// The player: seeks completed on the seek thread, items made ready on the
// item thread and observed in order, the layer's readiness, key loading
// on the loader thread, the end-of-item notification, periodic observers
// and frame steps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/MainQueue.h"
#include "MediaFixtures.h"
#include "platform/MediaPlayer.h"
#include "platform/Notifications.h"
#include "TestHarness.h"

namespace {

std::string PlayerTempPath(const std::string& name) {
  return std::string(::testing::TempDir()) + "/player_" + std::to_string(::getpid()) + "_" + name;
}

// Values observed on other threads.
struct Values {
  std::mutex lock;
  std::condition_variable added;
  std::vector<double> values;
  void Add(double v) {
    std::lock_guard<std::mutex> hold(lock);
    values.push_back(v);
    added.notify_all();
  }
  // What came once there are `n` (or after 10 s times the run's patience).
  std::vector<double> Wait(size_t n) {
    std::unique_lock<std::mutex> hold(lock);
    added.wait_for(hold, vxtest::Patience(std::chrono::seconds(10)), [&] { return values.size() >= n; });
    return values;
  }
};

class MediaPlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(vxmedia_test::WriteGreyVideo(Video(), 64, 48, 25, 25)); }
  static void TearDownTestSuite() { std::remove(Video().c_str()); }
  static std::string Video() { return PlayerTempPath("grey.mp4"); }
};

TEST_F(MediaPlayerTest, AnOvertakenSeekCompletesNotFinished) {
  vxmedia::Player player(Video());
  ASSERT_EQ(player.GetStatus(), vxmedia::Player::Status::ReadyToPlay);
  const vxmedia::Time zero{0, 1};
  Values finished;
  std::promise<void> running, go;
  std::shared_future<void> released = go.get_future().share();
  // The first completion holds the seek thread while two more seeks come:
  // the later one overtakes the one between.
  player.Seek(vxmedia::Time{200, 1000}, zero, zero, [&](bool f) {
    finished.Add(f);
    running.set_value();
    released.wait();
  });
  running.get_future().wait();
  player.Seek(vxmedia::Time{500, 1000}, zero, zero, [&](bool f) { finished.Add(f); });
  player.Seek(vxmedia::Time{700, 1000}, zero, zero, [&](bool f) { finished.Add(f); });
  EXPECT_NEAR(player.CurrentTime().Seconds(), 0.7, 1e-6);  // at once
  go.set_value();
  EXPECT_EQ(finished.Wait(3), (std::vector<double>{1, 0, 1}));
  EXPECT_NEAR(player.CurrentTime().Seconds(), 0.7, 1e-6);
}

TEST_F(MediaPlayerTest, ItemStatusAndLayerReadinessInOrder) {
  vxmedia::Player player;
  EXPECT_EQ(player.GetStatus(), vxmedia::Player::Status::Unknown);
  Values status, ready;
  player.AddObserver("status", [&](double v) { status.Add(v); });
  vxmedia::PlayerLayer layer(&player);
  layer.AddObserver("readyForDisplay", [&](double v) { ready.Add(v); }, true);
  EXPECT_EQ(ready.Wait(1), (std::vector<double>{0}));  // the initial value

  // A video: unknown on this thread at once, then ready; the layer then
  // has a picture.
  auto video = std::make_shared<vxmedia::PlayerItem>(vxmedia::Asset::Open(Video()));
  player.ReplaceCurrentItem(video);
  EXPECT_EQ(status.values.front(), 0);
  EXPECT_EQ(status.Wait(2), (std::vector<double>{0, 1}));
  EXPECT_EQ(ready.Wait(2), (std::vector<double>{0, 1}));
  EXPECT_EQ(player.CurrentItem(), video);
  EXPECT_NEAR(player.ItemDuration().Seconds(), 1.0, 1e-6);

  // An item without a file fails with an error; the layer is not ready.
  auto none = std::make_shared<vxmedia::PlayerItem>(nullptr);
  player.ReplaceCurrentItem(none);
  EXPECT_EQ(status.Wait(4), (std::vector<double>{0, 1, 0, 2}));
  EXPECT_EQ(ready.Wait(3), (std::vector<double>{0, 1, 0}));
  EXPECT_EQ(none->GetStatus(), vxmedia::PlayerItem::Status::Failed);
  EXPECT_FALSE(none->Error().empty());
  player.Play();  // a failed item does not play
  EXPECT_EQ(player.Rate(), 0.0f);
  layer.SetPlayer(nullptr);
}

TEST_F(MediaPlayerTest, KeysLoadOnTheLoaderThread) {
  const std::string text = PlayerTempPath("text.txt");
  FILE* f = std::fopen(text.c_str(), "w");
  ASSERT_TRUE(f);
  std::fputs("not a video\n", f);
  std::fclose(f);
  EXPECT_FALSE(vxmedia::URLAsset::Create(""));
  struct Case {
    std::string path, key;
    vxmedia::KeyStatus status;
    bool opened;
  } cases[] = {{Video(), "playable", vxmedia::KeyStatus::Loaded, true},
               {Video(), "tracks", vxmedia::KeyStatus::Loaded, true},
               {Video(), "duration", vxmedia::KeyStatus::Failed, true},
               {text, "playable", vxmedia::KeyStatus::Failed, false},
               {PlayerTempPath("missing.mp4"), "tracks", vxmedia::KeyStatus::Failed, false}};
  for (const Case& c : cases) {
    auto asset = vxmedia::URLAsset::Create(c.path);
    ASSERT_TRUE(asset);
    std::promise<std::thread::id> done;
    asset->LoadValuesAsynchronously({c.key}, [&] { done.set_value(std::this_thread::get_id()); });
    EXPECT_NE(done.get_future().get(), std::this_thread::get_id());
    std::string error;
    EXPECT_EQ(asset->StatusOfValue(c.key, &error), c.status) << c.path << c.key;
    EXPECT_EQ(error.empty(), c.status == vxmedia::KeyStatus::Loaded) << c.path << c.key;
    EXPECT_EQ(asset->Loaded() != nullptr, c.opened) << c.path;
    EXPECT_EQ(asset->StatusOfValue("hasProtectedContent", nullptr), vxmedia::KeyStatus::Unknown);
  }
  std::remove(text.c_str());
}

struct Ends {
  std::vector<const void*> objects;
};

void OnEnd(vxwin::NotificationCenter*, void* observer, const std::string&, const void* object, const void*) {
  static_cast<Ends*>(observer)->objects.push_back(object);
}

TEST_F(MediaPlayerTest, TheEndIsNotifiedWithTheItem) {
  auto clock = std::make_shared<vxmedia::ManualPlayerClock>();
  vxmedia::SetDefaultPlayerClock(clock);
  {
    vxmedia::Player player(Video());
    Ends ends;
    vxwin::NotificationCenter::Get().AddObserver(&ends, OnEnd, vxmedia::kPlayerItemDidPlayToEndTime, nullptr);
    player.Play();
    clock->Advance(0.5);
    EXPECT_TRUE(ends.objects.empty());
    clock->Advance(0.6);
    EXPECT_EQ(ends.objects, (std::vector<const void*>{player.CurrentItem().get()}));
    EXPECT_EQ(player.Rate(), 0.0f);  // paused at the end
    EXPECT_NEAR(player.CurrentTime().Seconds(), 1.0, 1e-6);
    vxwin::NotificationCenter::Get().RemoveEveryObserver(&ends);
  }
  vxmedia::SetDefaultPlayerClock(nullptr);
}

// Players on a clock the tests advance.
class ManualClockTest : public MediaPlayerTest {
 protected:
  void SetUp() override { vxmedia::SetDefaultPlayerClock(clock); }
  void TearDown() override { vxmedia::SetDefaultPlayerClock(nullptr); }
  std::shared_ptr<vxmedia::ManualPlayerClock> clock = std::make_shared<vxmedia::ManualPlayerClock>();
};

TEST_F(ManualClockTest, PeriodicObserverAtIntervalsJumpsAndRateChanges) {
  vxmedia::Player player(Video());
  EXPECT_EQ(player.AddPeriodicTimeObserver(vxmedia::Time{0, 3}, [](vxmedia::Time) {}), 0);
  EXPECT_EQ(player.AddPeriodicTimeObserver(vxmedia::Time{-1, 3}, [](vxmedia::Time) {}), 0);
  std::vector<double> times;  // written on the main queue, read after a drain
  bool onQueue = true;
  const auto token = player.AddPeriodicTimeObserver(vxmedia::Time{1, 3}, [&](vxmedia::Time t) {
    onQueue = onQueue && vxmedia::MainQueue::Get().IsCurrentThread();
    times.push_back(t.Seconds());
  });
  ASSERT_NE(token, 0);
  clock->Advance(0.5);  // paused: nothing
  player.Play();        // a rate change at 0
  for (double step : {0.2, 0.2, 0.1, 0.2}) clock->Advance(step);  // thirds passed at 0.4 and 0.7
  player.Seek(vxmedia::Time{100, 1000});                            // a jump
  player.SetRate(2.0f);                                             // a rate change
  player.CurrentItem()->StepByCount(1);                             // a jump to 0.12, paused
  player.Play();
  clock->Advance(1.0);  // thirds passed and the end in one check: once
  vxmedia_test::DrainMainQueue();
  const std::vector<double> want = {0, 0.4, 0.7, 0.1, 0.1, 0.12, 0.12, 1.0};
  ASSERT_EQ(times.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(times[i], want[i], 1e-6) << i;
  EXPECT_TRUE(onQueue);

  player.RemoveTimeObserver(token);
  player.Seek(vxmedia::Time{0, 1});
  player.Play();
  clock->Advance(0.5);
  vxmedia_test::DrainMainQueue();
  EXPECT_EQ(times.size(), want.size());
}

TEST_F(ManualClockTest, RemovalDropsQueuedCallsAndWaitsForARunningOne) {
  vxmedia::Player player(Video());
  std::atomic<int> calls{0};
  // A call queued behind a task that holds the queue: removed, it never runs.
  std::promise<void> hold;
  std::shared_future<void> held = hold.get_future().share();
  vxmedia::MainQueue::Get().Post([held] { held.wait(); });
  const auto queued = player.AddPeriodicTimeObserver(vxmedia::Time{1, 3}, [&](vxmedia::Time) { ++calls; });
  player.Seek(vxmedia::Time{500, 1000});
  player.RemoveTimeObserver(queued);
  hold.set_value();
  vxmedia_test::DrainMainQueue();
  EXPECT_EQ(calls.load(), 0);

  // A running call: the removal on another thread returns after it ended.
  std::promise<void> running, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> ended{false};
  const auto token = player.AddPeriodicTimeObserver(vxmedia::Time{1, 3}, [&](vxmedia::Time) {
    running.set_value();
    released.wait();
    ended = true;
  });
  player.Seek(vxmedia::Time{0, 1});
  running.get_future().wait();
  bool endedAtReturn = false;
  std::thread remover([&] {
    player.RemoveTimeObserver(token);
    endedAtReturn = ended.load();
  });
  release.set_value();
  remover.join();
  EXPECT_TRUE(endedAtReturn);
  player.Seek(vxmedia::Time{200, 1000});
  vxmedia_test::DrainMainQueue();  // nothing more: the promise is set once
}

TEST_F(ManualClockTest, StepByCountMovesByWholeFramesWithinTheItem) {
  vxmedia::Player player(Video());  // 25 frames per second, 1 s
  std::shared_ptr<vxmedia::PlayerItem> item = player.CurrentItem();
  struct Case {
    double from;
    int64_t count;
    double to;
  } cases[] = {{0, 1, 0.04},   {0, -1, 0},  {0.41, 1, 0.44}, {0.5, 3, 0.6},
               {0.96, 1, 1.0}, {0.9, 10, 1.0}, {1.0, -1, 0.96}, {0.2, -10, 0}};
  for (const Case& c : cases) {
    player.Seek(vxmedia::Time::FromSeconds(c.from, 1000000));
    player.Play();
    item->StepByCount(c.count);
    EXPECT_NEAR(player.CurrentTime().Seconds(), c.to, 1e-6) << c.from << " " << c.count;
    EXPECT_EQ(player.Rate(), 0.0f) << c.from << " " << c.count;
  }
  // An item that is no player's current one moves nothing.
  player.Seek(vxmedia::Time{200, 1000});
  vxmedia::PlayerItem loose(vxmedia::Asset::Open(Video()));
  loose.StepByCount(1);
  player.ReplaceCurrentItem(std::make_shared<vxmedia::PlayerItem>(vxmedia::Asset::Open(Video())));
  item->StepByCount(5);
  EXPECT_NEAR(player.CurrentTime().Seconds(), 0, 1e-6);
}

}  // namespace
