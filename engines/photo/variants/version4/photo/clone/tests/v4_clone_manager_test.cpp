// The version-4 clone manager: its members after construction, its own pool
// started once (by InitlialThreadPool or the first Get), and a clone stamp
// and an object removal end to end through it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../../../../../clone/tests/CloneFixture.h"
#include "photo/clone/CloneManager.h"
#include "engutil/host/CpuCount.h"

namespace {

using namespace clonefix;
using photo::CloneManager;

// The members are public, so the test reads them directly; the pool object exists from
// construction, but CreateThread has not run on it yet.
TEST(V4CloneManager, StartsWithNothingStoredAndAPoolWithoutThreads) {
  CloneManager manager;
  EXPECT_EQ(manager.m_ThreadPool.m_nThreadCount, 0);
  for (uint64_t v : manager.m_ulReserved) EXPECT_EQ(v, 0u);
  EXPECT_EQ(manager.m_Image.pBuffer, nullptr);
  EXPECT_EQ(manager.m_CloneMask.pBuffer, nullptr);
  EXPECT_EQ(manager.m_ObjectRemovalMask.pBuffer, nullptr);
  EXPECT_EQ(manager.m_PatchTool.m_MeanValueClone.m_pThreadPool, nullptr) << "no pool is handed to the clone";
}

TEST(V4CloneManager, InitlialThreadPoolStartsThePoolOnce) {
  CloneManager manager;
  manager.InitlialThreadPool();
  const int32_t threads = manager.m_ThreadPool.m_nThreadCount;
  EXPECT_GT(threads, 0);
  // The thread count depends on the machine, so the test holds only the ratio: 8 threads would
  // need a queue of 16.
  EXPECT_EQ(manager.m_ThreadPool.m_nQueueSize, 2 * threads);
  // A pool torn down and rebuilt could show the same count, so the address of the thread array is
  // kept to tell the two cases apart.
  const pthread_t* started = manager.m_ThreadPool.m_pThreads.get();
  manager.InitlialThreadPool();
  EXPECT_EQ(manager.m_ThreadPool.m_nThreadCount, threads);
  EXPECT_EQ(manager.m_ThreadPool.m_pThreads.get(), started) << "the second call starts no thread";
  EXPECT_EQ(manager.m_PatchTool.m_MeanValueClone.m_pThreadPool, nullptr);
}

// A 40 x 30 picture; the source patch at (2, 2), the destination at (20, 10),
// 16 x 12 each; the mask a 10 x 6 box inside.
struct Stamp {
  Packed source{16, 12, PIXEL_FORMAT_8U, 1}, destination{16, 12, PIXEL_FORMAT_8U, 2};
  Mask mask{16, 12}, handed{16, 12};
  Stamp() {
    // x runs 3 to 12 and y 3 to 8, leaving three clear pixels on every side, so one patch shows
    // both copied and kept pixels.
    for (int y = 3; y < 9; ++y)
      for (int x = 3; x < 13; ++x) mask.At(x, y) = 255;
  }
};

TEST(V4CloneManager, TheFirstGetStartsThePoolAndCopiesInModeZero) {
  for (bool removal : {false, true}) {
    SCOPED_TRACE(removal ? "object removal" : "clone stamp");
    CloneManager manager;
    Stamp s;
    // Taken before the Get call, which writes into the destination's own bytes.
    const std::vector<uint8_t> before = s.destination.bytes;
    ASSERT_EQ(manager.SetImageSize(40, 30), S_OK);
    // Right and bottom are exclusive: 18 - 2 and 36 - 20 both give the patch width 16, 14 - 2 and
    // 22 - 10 the height 12.
    const RECT image = Rect(0, 0, 40, 30), from = Rect(2, 2, 18, 14), to = Rect(20, 10, 36, 22);
    // The removal's mask is placed on the destination rectangle, the clone stamp's on the source
    // rectangle.
    if (removal) {
      ASSERT_EQ(manager.SetObjectRemovalImage(s.source.Record(from, image)), S_OK);
      ASSERT_EQ(manager.SetObjectRemovalMask(s.mask.Record(to)), S_OK);
    } else {
      ASSERT_EQ(manager.SetCloneImage(s.source.Record(from, image), s.mask.Record(from)), S_OK);
    }
    CloneImage target = s.destination.Record(to, image);
    CloneMask back = s.handed.Record(to);
    const HRESULT result = removal ? manager.GetObjectRemovalImage(target, back, BLENDING_NONE)
                                   : manager.GetCloneImage(target, back, BLENDING_NONE);
    EXPECT_EQ(result, S_OK);
    // The test never calls InitlialThreadPool here, so the threads were started from inside the
    // manager.
    EXPECT_GT(manager.m_ThreadPool.m_nThreadCount, 0);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 16; ++x) {
        const bool inside = s.mask.At(x, y) != 0;
        EXPECT_EQ(s.handed.At(x, y), s.mask.At(x, y));
        // Alpha is compared too, because mode 0 copies whole pixels.
        for (int c = 0; c < 4; ++c) {
          // `before` is a flat copy, so it is indexed by stride: pixel (2, 1), channel 3 lies at
          // stride + 11.
          const uint8_t expected = inside ? s.source.At(x, y)[c] : before[size_t(y) * size_t(s.destination.stride) + size_t(x) * 4 + size_t(c)];
          ASSERT_EQ(s.destination.At(x, y)[c], expected) << x << ", " << y << " channel " << c;
        }
      }
  }
}

}  // namespace
