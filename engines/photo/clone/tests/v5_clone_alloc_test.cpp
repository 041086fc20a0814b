// Memory that runs out inside the version-5 engine object's clone calls:
// whichever block cannot be had, the Get answers E_OUTOFMEMORY instead of
// letting std::bad_alloc leave the engine, the stored pictures, masks and
// flags stay, and the next Get, with nothing stored again, gives the result
// of a Get that never failed. (The program's own posix_memalign fails one
// chosen call; the memory manager's spare blocks are dropped before each
// try so that every block is asked of it.)
#include <gtest/gtest.h>

#include <vector>

#include "CloneFixture.h"
#include "FailingAlloc.h"
#include "photo/engine/Ambrel.h"
#include "engutil/memory/MemoryManager.h"

namespace {

using namespace clonefix;

const RECT kImage = Rect(0, 0, 120, 90);
const RECT kSource = Rect(4, 4, 40, 36);        // 36 x 32, rescaled onto the destination
const RECT kDestination = Rect(60, 40, 108, 80);  // 48 x 40

struct Scene {
  Planar source{36, 32, PIXEL_FORMAT_16U, 5}, destination{48, 40, PIXEL_FORMAT_16U, 6};
  Mask object{48, 40}, back{48, 40};
  Scene() {
    for (int y = 6; y < 34; ++y)
      for (int x = 5; x < 43; ++x) object.At(x, y) = 255;
  }
  void Store(photo::Ambrel& engine) {
    ASSERT_EQ(engine.SetImageSize(120, 90), S_OK);
    ASSERT_EQ(engine.SetObjectRemovalImagePlanar(source.Record(kSource, kImage)), S_OK);
    ASSERT_EQ(engine.SetObjectRemovalMask(object.Record(kDestination)), S_OK);
  }
  HRESULT Get(photo::Ambrel& engine, Planar& into) {
    CloneImagePlanarRGB to = into.Record(kDestination, kImage);
    CloneMask handed = back.Record(kDestination);
    return engine.GetObjectRemovalImagePlanar(to, handed, BLENDING_PRODUCTION);
  }
};

TEST(V5CloneAllocation, OutOfMemoryIsAnsweredAndTheStoresStay) {
  Scene reference;
  {
    photo::Ambrel engine(nullptr, nullptr);
    reference.Store(engine);
    ASSERT_EQ(reference.Get(engine, reference.destination), S_OK);
  }
  int failures = 0;
  for (int failAt = 0; failAt < 300; ++failAt) {
    SCOPED_TRACE(failAt);
    photo::Ambrel engine(nullptr, nullptr);
    Scene scene;
    scene.Store(engine);
    engutil::g_memory_manager.FreeUnused();
    failalloc::FailAfter(failAt);
    Planar first{48, 40, PIXEL_FORMAT_16U, 6};
    const HRESULT result = scene.Get(engine, first);
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    if (!failed) {
      EXPECT_EQ(result, S_OK);
      for (int p = 0; p < 3; ++p) EXPECT_TRUE(first.planes[p] == reference.destination.planes[p]);
      break;
    }
    ++failures;
    EXPECT_EQ(result, E_OUTOFMEMORY);
    Planar second{48, 40, PIXEL_FORMAT_16U, 6};
    ASSERT_EQ(scene.Get(engine, second), S_OK);
    for (int p = 0; p < 3; ++p) EXPECT_TRUE(second.planes[p] == reference.destination.planes[p]) << p;
  }
  EXPECT_GT(failures, 3);
  RecordProperty("failures", failures);
}

}  // namespace
