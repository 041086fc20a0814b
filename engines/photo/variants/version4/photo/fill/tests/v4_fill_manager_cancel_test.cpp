// A cancel from another thread while the version-4 fill manager works on a
// region: the remaining regions are skipped, the output keeps every byte,
// and the fill still answers true.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "photo/fill/FillManager.h"
#include "v4_fill_manager_fixture.h"

namespace {

using v4fill::Mask;
using v4fill::PaintRefinement;
using v4fill::Picture;

TEST(V4FillManagerCancelThread, CancelDuringARegion) {
  Picture picture(120, 40, 0, 8, 9, 10);
  Mask mask(120, 40);
  for (int i = 0; i < 6; ++i) mask.Box(4 + 19 * i, 12, 12 + 19 * i, 20);
  PaintRefinement search;
  photo::FillManager manager;
  manager.SetRefinement(&search);
  ASSERT_TRUE(manager.SetFillImage(picture.Record()));
  ASSERT_TRUE(manager.SetFillMask(mask.Record()));
  std::mutex lock;
  std::condition_variable changed;
  bool reached = false;
  // Region 1 waits until the cancel from the other thread reached the
  // search (the manager raises its own flag first).
  search.onRegion = [&](int index) {
    if (index != 1) return;
    std::unique_lock<std::mutex> hold(lock);
    reached = true;
    changed.notify_all();
    changed.wait(hold, [&] { return search.cancels.load() > 0; });
  };
  std::thread canceller([&] {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return reached; });
    manager.CancelFillProcess();
    changed.notify_all();
  });
  Picture out = picture;
  FillImage output = out.Record();
  int32_t suggested = 0;
  EXPECT_TRUE(manager.GetFillImage(output, 0, suggested));
  canceller.join();
  EXPECT_EQ(2u, search.scales.size());
  EXPECT_EQ(picture.bytes, out.bytes);
}

}  // namespace
