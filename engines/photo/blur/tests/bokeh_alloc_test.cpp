// Allocation failures in the bokeh manager: every block a Set or a Get asks
// for is failed in turn (FailingAlloc puts its own posix_memalign in front of
// the C library's). The call ends with std::bad_alloc; a Set that failed
// leaves no source for a Get to read, and the next good calls give the
// picture an undisturbed manager gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

#include "FailingAlloc.h"
#include "photo/base/AmbrelConfig.h"
#include "platform/VxResult.h"
#include "photo/blur/BokehManager.h"
#include "engutil/memory/MemoryManager.h"

namespace {

using namespace photo;

struct Picture {
  int32_t w, h;
  std::vector<uint16_t> px;
  explicit Picture(int32_t width, int32_t height) : w(width), h(height), px(size_t(width) * height * 4) {}
  BokehImage Image() {
    BokehImage r;
    r.nWidth = r.nFullWidth = w;
    r.nHeight = r.nFullHeight = h;
    r.nStride = w * 8;
    r.pData = reinterpret_cast<uint8_t*>(px.data());
    return r;
  }
};

Picture Source() {
  Picture p(1300, 700);
  for (size_t i = 0; i < p.px.size(); ++i) p.px[i] = uint16_t(i % 4 == 3 ? 65535 : (i * 7919) % 65536);
  return p;
}

TEST(BokehAllocation, EveryFailedBlockThrowsAndTheNextCallsWork) {
  PThreadPool pool;
  pool.CreateThread(3, 0);
  Picture src = Source();
  Picture reference(1300, 700), small(700, 500);
  {
    BokehManager m;
    m.SetThreadPool(&pool);
    ASSERT_EQ(m.SetBokehImage(src.Image()), S_OK);
    ASSERT_EQ(m.GetBokehImage(reference.Image(), kBokehPreview, kBokehHeart, 60), S_OK);
  }
  for (bool inSet : {true, false}) {
    int failures = 0;
    for (int k = 0; k < 200; ++k) {
      SCOPED_TRACE(testing::Message() << (inSet ? "Set" : "Get") << ", block " << k);
      BokehManager m;
      m.SetThreadPool(&pool);
      Picture out(1300, 700);
      engutil::g_memory_manager.FreeUnused();
      // A Set fails over an earlier, smaller source of one level.
      ASSERT_EQ(m.SetBokehImage(inSet ? small.Image() : src.Image()), S_OK);
      failalloc::FailAfter(k);
      bool threw = false;
      try {
        if (inSet)
          m.SetBokehImage(src.Image());
        else
          m.GetBokehImage(out.Image(), kBokehPreview, kBokehHeart, 60);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      const bool failed = failalloc::Failed();
      failalloc::FailNone();
      engutil::g_memory_manager.bMemoryAllocationFailed = false;
      if (!failed) break;
      ++failures;
      EXPECT_TRUE(threw);
      if (inSet) {
        EXPECT_EQ(m.GetBokehImage(out.Image(), kBokehPreview, kBokehHeart, 60), E_FAIL) << "no source after a failed Set";
        ASSERT_EQ(m.SetBokehImage(src.Image()), S_OK);
      }
      ASSERT_EQ(m.GetBokehImage(out.Image(), kBokehPreview, kBokehHeart, 60), S_OK);
      ASSERT_EQ(out.px, reference.px);
    }
    EXPECT_GT(failures, 3) << (inSet ? "Set" : "Get");
  }
}

}  // namespace
