// Out of memory inside the multi-frame HDR manager's initialisation
// (FailingAlloc puts its own posix_memalign in front of the C library's):
// each large block from the last frame of the first pass on fails in turn,
// through the facade's restore protocol. The manager ends the merge before
// the exception leaves, so the roll-back finds nothing still held, later
// requests fail, and the next initialisation works.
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

TEST(MultiFrameHDRManagerAllocation, OutOfMemoryEndsTheMergeAndTheNextInitialisationWorks) {
  const std::vector<float> scene = WaveScene(kW, kH);
  FrameSource source({Exposed(scene, kW, kH, 0.25f), Exposed(scene, kW, kH, 1.0f), Exposed(scene, kW, kH, 4.0f)});
  Merge merge;
  MultiFrameHDRInternalParameter parameter;
  parameter.manualSetting = 1;
  merge->SetInternalParameter(parameter);
  merge->setting.enableAlignment = false;
  // No spare block is kept, so that every block comes from the C library.
  engutil::g_memory_manager.SetMaxMemorySize(0);
  engutil::g_memory_manager.FreeUnused();
  const size_t held = engutil::g_memory_manager.GetBlockCount();

  int failures = 0;
  for (int k = 0; k < 1000; ++k) {
    SCOPED_TRACE(testing::Message() << "large block " << k);
    bool armed = false;
    source.onDelivery = [&](int index) {
      if (!armed && index == 2) {
        armed = true;
        failalloc::FailAfter(k, &Large);
      }
    };
    size_t heldAfterEnd = 0;
    const HRESULT hr = engutil::RunMemoryGuarded(
        engutil::MemoryGuard::kHdr, [&] { return merge->InitMultiFrameHDR(source.Info()); },
        [&] {
          engutil::g_memory_manager.FreeUnused();
          heldAfterEnd = engutil::g_memory_manager.GetBlockCount();
        });
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    source.onDelivery = nullptr;
    if (!failed) {
      EXPECT_EQ(hr, S_OK);
      break;
    }
    ++failures;
    ASSERT_EQ(hr, E_OUTOFMEMORY);
    // Once the merge has ended, only planes of the image being made when
    // the memory ran out are listed (held by no one; the restore frees
    // them), and after the restore nothing is.
    EXPECT_LE(heldAfterEnd, held + 2);
    EXPECT_EQ(engutil::g_memory_manager.GetBlockCount(), held);
    MultiFrameHDRSetting value;
    int32_t w = 0, h = 0;
    bool valid[3];
    EXPECT_EQ(merge->GetMultiFrameHDRSuggestedSetting(value), E_FAIL);
    EXPECT_EQ(merge->GetMultiFrameHDRPreviewSize(w, h), E_FAIL);
    EXPECT_EQ(merge->QueryMultiFrameHDRValidImage(valid), E_FAIL);
    ASSERT_EQ(merge->InitMultiFrameHDR(source.Info()), S_OK);
    ASSERT_EQ(merge->GetMultiFrameHDRPreviewSize(w, h), S_OK);
    EXPECT_EQ(w, kW);
  }
  engutil::g_memory_manager.SetMaxMemorySize(engutil::kDefaultMaxMemorySize);
  // The last frame's copy, the preview frames with their copies and the
  // camera curve's tables.
  EXPECT_GE(failures, 12);
}

}  // namespace
}  // namespace merge_test
