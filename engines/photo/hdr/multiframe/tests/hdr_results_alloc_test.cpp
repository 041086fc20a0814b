// Out of memory inside a production request (FailingAlloc puts its own
// posix_memalign in front of the C library's): each large block of the
// request fails in turn, through the facade's restore protocol. The
// request ends the merge before the exception leaves, so the roll-back
// frees nothing still held (under ASan a later use would be seen), later
// requests fail, and the next initialisation merges again.
#include <gtest/gtest.h>

#include <vector>

#include "FailingAlloc.h"
#include "MergeFrames.h"
#include "engutil/memory/MemoryManager.h"
#include "engutil/memory/MemoryRestoreScope.h"

namespace merge_test {
namespace {

constexpr int kW = 64, kH = 48;

bool Large(size_t size) { return size >= 4096; }

HRESULT Production(Merge& merge, std::vector<uint8_t>& pixels) {
  MultiFrameHDRImage image;
  image.width = kW;
  image.height = kH;
  image.stride = kW * 8;
  image.data = pixels.data();
  return merge->GetMultiFrameHDRProductionResult(image);
}

TEST(MultiFrameHDRResultsAllocation, OutOfMemoryInAProductionEndsTheMergeAndTheNextOneWorks) {
  const std::vector<float> scene = WaveScene(kW, kH);
  FrameSource source({Exposed(scene, kW, kH, 0.25f), Exposed(scene, kW, kH, 1.0f), Exposed(scene, kW, kH, 4.0f)});
  std::vector<uint8_t> pixels(size_t(kW) * kH * 8);
  for (bool ghost : {false, true}) {
    SCOPED_TRACE(ghost ? "ghost mode" : "plain");
    Merge merge;
    MultiFrameHDRInternalParameter parameter;
    parameter.manualSetting = 1;
    merge->SetInternalParameter(parameter);
    merge->setting.enableAlignment = false;
    merge->setting.enableGhostMode = ghost;
    int failures = 0;
    for (int k = 0; k < 5000; ++k) {
      SCOPED_TRACE(testing::Message() << "large block " << k);
      ASSERT_EQ(merge->InitMultiFrameHDR(source.Info()), S_OK);
      // No spare block is kept, so that every block comes from the C library.
      engutil::g_memory_manager.SetMaxMemorySize(0);
      engutil::g_memory_manager.FreeUnused();
      const size_t held = engutil::g_memory_manager.GetBlockCount();
      failalloc::FailAfter(k, &Large);
      const HRESULT hr = engutil::RunMemoryGuarded(
          engutil::MemoryGuard::kHdr, [&] { return Production(merge, pixels); }, [] {});
      const bool failed = failalloc::Failed();
      failalloc::FailNone();
      if (!failed) {
        EXPECT_EQ(hr, S_OK);
        break;
      }
      ++failures;
      ASSERT_EQ(hr, E_OUTOFMEMORY);
      // The merge ended: nothing the request made is listed after the
      // restore, and every request fails until the next initialisation.
      EXPECT_LE(engutil::g_memory_manager.GetBlockCount(), held);
      EXPECT_EQ(Production(merge, pixels), E_FAIL);
    }
    // The preview pass, the production radiance map and the fusion each
    // take new blocks (the request's cap lets later ones reuse freed ones).
    EXPECT_GE(failures, 10);
    ASSERT_EQ(merge->InitMultiFrameHDR(source.Info()), S_OK);
    EXPECT_EQ(Production(merge, pixels), S_OK);
  }
  engutil::g_memory_manager.SetMaxMemorySize(engutil::kDefaultMaxMemorySize);
}

}  // namespace
}  // namespace merge_test
