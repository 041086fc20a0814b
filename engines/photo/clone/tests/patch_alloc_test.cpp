// Failed allocations in the clone path. Whichever block cannot be had,
// std::bad_alloc leaves the patch tool and the manager with every block of
// the call given back (none of the manager's blocks stays in use once the
// seamless clone's maps are released), the destination of a copy is not
// written, the manager's records and flags serve the next Get as if nothing
// had failed, and the engine object's slot answers E_OUTOFMEMORY. (The
// program's own posix_memalign fails one chosen call; the memory manager's
// spare blocks are dropped before each try so that every block is asked of
// the system.)
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "CloneFixture.h"
#include "FailingAlloc.h"
#include "photo/clone/CloneManager.h"
#include "photo/engine/Ambrel.h"
#include "engutil/memory/MemoryManager.h"

namespace {

using namespace clonefix;
using engutil::g_memory_manager;

size_t BlocksInUse() { return engutil::g_memory_manager.GetBlockCount() - engutil::g_memory_manager.GetSpareCount(); }

// A 40 x 30 8-bit packed source pasted into a 56 x 44 destination: the
// rescaled patch is large enough to be one of the manager's counted blocks.
struct Scene {
  Packed source{40, 30, PIXEL_FORMAT_8U, 1}, destination{56, 44, PIXEL_FORMAT_8U, 2};
  Mask clone{40, 30}, caller{56, 44};
  Scene() {
    for (int y = 5; y < 25; ++y)
      for (int x = 6; x < 34; ++x) clone.At(x, y) = 255;
  }
  CloneImage Source() { return source.Record(Rect(0, 0, 40, 30)); }
  CloneImage To() { return destination.Record(Rect(10, 10, 66, 54), Rect(0, 0, 80, 80)); }
  CloneMask CloneRecord() { return clone.Record(Rect(0, 0, 40, 30)); }
  CloneMask Back() { return caller.Record(Rect(10, 10, 66, 54)); }
};

// Runs `call` with the failAt-th counted allocation failing, for every
// failAt until one run meets no failure; `check(threw)` after each run.
template <typename Call, typename Check>
int EveryFailure(Call call, Check check) {
  int failures = 0;
  for (int failAt = 0; failAt < 300; ++failAt) {
    SCOPED_TRACE(failAt);
    engutil::g_memory_manager.FreeUnused();
    failalloc::FailAfter(failAt);
    bool threw = false;
    try {
      call();
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    EXPECT_EQ(threw, failed);
    check(threw);
    if (!failed) break;
    ++failures;
  }
  return failures;
}

TEST(PatchAllocation, FailuresGiveEveryBlockBack) {
  for (const CloneBlendingMode mode : {BLENDING_NONE, BLENDING_PRODUCTION}) {
    SCOPED_TRACE(mode);
    Scene reference;
    {
      photo::PatchTool tool(0);
      tool.SetCloneMask(reference.CloneRecord());
      CloneImage to = reference.To();
      CloneMask back = reference.Back();
      ASSERT_TRUE(tool.ProcessClone(reference.Source(), to, back, mode));
    }
    engutil::g_memory_manager.FreeUnused();
    const size_t baseline = BlocksInUse();
    photo::PatchTool tool(0);
    tool.SetCloneMask(reference.CloneRecord());
    Scene scene;
    const int failures = EveryFailure(
        [&] {
          scene = Scene();
          CloneImage to = scene.To();
          CloneMask back = scene.Back();
          tool.ProcessClone(scene.Source(), to, back, mode);
        },
        [&](bool threw) {
          if (threw && mode == BLENDING_NONE) {
            EXPECT_EQ(scene.destination.bytes, Scene().destination.bytes);
          } else if (!threw) {
            EXPECT_EQ(scene.destination.bytes, reference.destination.bytes);
          }
          tool.ReleaseBuffer();
          engutil::g_memory_manager.FreeUnused();
          EXPECT_EQ(BlocksInUse(), baseline);
        });
    EXPECT_GT(failures, 0);
  }
}

TEST(PatchAllocation, TheManagerServesTheNextGetAfterAFailure) {
  Scene reference;
  photo::CloneManager first(0);
  ASSERT_EQ(first.SetImageSize(80, 80), S_OK);
  ASSERT_EQ(first.SetCloneImage(reference.Source(), reference.CloneRecord()), S_OK);
  CloneImage to = reference.To();
  CloneMask back = reference.Back();
  ASSERT_EQ(first.GetCloneImage(to, back, BLENDING_PRODUCTION), S_OK);

  Scene scene;
  photo::CloneManager manager(0);
  ASSERT_EQ(manager.SetImageSize(80, 80), S_OK);
  ASSERT_EQ(manager.SetCloneImage(scene.Source(), scene.CloneRecord()), S_OK);
  const int failures = EveryFailure(
      [&] {
        CloneImage target = scene.To();
        CloneMask mask = scene.Back();
        manager.GetCloneImage(target, mask, BLENDING_PRODUCTION);
      },
      [&](bool threw) {
        if (!threw) return;
        scene.destination = Scene().destination;
        CloneImage target = scene.To();
        CloneMask mask = scene.Back();
        EXPECT_EQ(manager.GetCloneImage(target, mask, BLENDING_PRODUCTION), S_OK);
        EXPECT_EQ(scene.destination.bytes, reference.destination.bytes);
        scene.destination = Scene().destination;
      });
  EXPECT_GT(failures, 0);
}

// The engine object's clone slot keeps the exception inside the engine.
TEST(PatchAllocation, TheEngineSlotAnswersOutOfMemory) {
  IAmbrel2* made = nullptr;
  photo::AmbrelCreateInstance(&made);
  ASSERT_NE(made, nullptr);
  IClone2& clone = *static_cast<photo::Ambrel*>(made);
  Scene scene;
  ASSERT_EQ(clone.SetImageSize(80, 80), S_OK);
  ASSERT_EQ(clone.SetCloneImage(scene.Source(), scene.CloneRecord()), S_OK);
  bool outOfMemory = false;
  EveryFailure(
      [&] {
        CloneImage target = scene.To();
        CloneMask mask = scene.Back();
        const HRESULT result = clone.GetCloneImage(target, mask, BLENDING_PRODUCTION);
        if (result == E_OUTOFMEMORY) {
          outOfMemory = true;
          throw std::bad_alloc();  // counted as the failure it answered
        }
        EXPECT_EQ(result, S_OK);
      },
      [](bool) {});
  EXPECT_TRUE(outOfMemory);
  photo::AmbrelDeleteInstance(&made);
}

}  // namespace
