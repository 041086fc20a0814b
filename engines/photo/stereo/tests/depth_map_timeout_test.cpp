#include <gtest/gtest.h>

#include <thread>

#include "DepthMapFixture.h"

namespace photo {
namespace {

// The time-out lowered from another thread reaches the subject detector at
// once; the countdown of the next run then ends at its first tick.
TEST(DepthMapTimeout, ZeroFromAnotherThread) {
  DepthPicture pic(64, 48, [](int x, int y) { return (x * 5 + y * 9) % 200; });
  DepthMapGenerator g;
  g.Initialize(&pic.info);
  EXPECT_EQ(g.GetTimeout(), 60000);
  std::thread stopper([&] { g.SetTimeout(0); });
  stopper.join();
  EXPECT_EQ(g.GetTimeout(), 0);
  EXPECT_EQ(g.SubjectDetector().ReadRemainingTime(), 0);
  g.GetDepthMap();
  EXPECT_FALSE(g.IsHighQuality());
  EXPECT_LE(g.SubjectDetector().ReadRemainingTime(), 0);
}

// SetTimeout from another thread while runs go on: both sides keep the
// generator-then-detector lock order.
TEST(DepthMapTimeout, ConcurrentSetTimeout) {
  DepthPicture pic(48, 32, [](int x, int y) { return (x * 3 + y * 11) % 180; });
  DepthMapGenerator g;
  g.Initialize(&pic.info);
  std::thread setter([&] {
    for (int i = 0; i < 50; ++i) g.SetTimeout(i % 2 ? 0 : 60000);
    g.SetTimeout(0);
  });
  for (int i = 0; i < 3; ++i) g.GetDepthMap();
  setter.join();
  EXPECT_EQ(g.GetTimeout(), 0);
}

}  // namespace
}  // namespace photo
