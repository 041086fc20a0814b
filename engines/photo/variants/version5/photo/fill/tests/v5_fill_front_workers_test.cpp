// A version-5 fill on a pool of 8 threads (also under ThreadSanitizer):
// the request ends, and only the hole is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ThreadNumber.h"
#include "photo/fill/FillManager.h"
#include "photo/base/AmbrelThreads.h"

namespace {

// Fills two separate holes with the manager attached to a pool of 8 threads, then compares what
// was written with the mask, pixel by pixel. The pool is created before the manager and freed
// after the manager is gone, so no fill can outlast its threads.
TEST(V5FillFrontWorkers, AFillOnEightPoolThreads) {
  multiscale_test::ThreadNumber threads(8);
  photo::PThreadPool pool;
  pool.CreateThread(8, 0);
  const int w = 96, h = 64;
  std::vector<uint8_t> pixels(size_t(w) * h * 4), mask(size_t(w) * h, 0);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 13 % 241);
  for (int y = 10; y < 24; ++y)
    for (int x = 12; x < 30; ++x) mask[size_t(y) * w + x] = 255;
  for (int y = 36; y < 50; ++y)
    for (int x = 60; x < 74; ++x) mask[size_t(y) * w + x] = 255;
  std::vector<uint8_t> out(pixels.size(), 0xEE);
  {
    photo::FillManager manager;
    manager.SetThreadPool(&pool);
    manager.SetUsedThreadNumber(8);
    ASSERT_TRUE(manager.SetFillImage(FillImage{w, h, w * 4, 0, pixels.data()}));
    ASSERT_TRUE(manager.SetFillMask(FillMask{w, h, w, mask.data()}));
    FillImage output{w, h, w * 4, 0, out.data()};
    int32_t suggested = 0;
    ASSERT_EQ(manager.GetFillImage(output, 11, suggested), S_OK);
    EXPECT_EQ(manager.RegionNumber(), 2);
    // The pool is detached while it still exists; the manager is then destroyed at the end of this
    // scope, ahead of FreeThread.
    manager.SetThreadPool(nullptr);
  }
  pool.FreeThread();
  int wrong = 0;
  for (size_t i = 0; i < mask.size(); ++i) {
    const bool written = out[4 * i] != 0xEE || out[4 * i + 1] != 0xEE || out[4 * i + 2] != 0xEE;
    // Counts both kinds of error: a hole pixel left unwritten and a written pixel outside the
    // holes.
    wrong += written != (mask[i] != 0);
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
