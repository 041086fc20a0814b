// Two threads drawing selection-mask borders on one drawing object: each
// draw holds the surface for the whole of its work, so the surface ends up
// holding one thread's border whole.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "DrawTestKit.h"

namespace drawtest {
namespace {

// The one-pixel ring of the block [x0, x1] × [y0, y1].
std::set<std::pair<int, int>> Ring(int x0, int y0, int x1, int y1) {
  std::set<std::pair<int, int>> ring;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (x == x0 || x == x1 || y == y0 || y == y1) ring.insert({x, y});
  return ring;
}

class OutlineThreads : public StagedDraw {};

TEST_F(OutlineThreads, TwoThreadsDrawMasksOnOneObject) {
  ASSERT_EQ(Init(16, 12, true), S_OK);
  unsigned char colour[4] = {255, 0, 0, 0};
  ASSERT_EQ(CallSlot(draw, kSetIrregularLineStyle, true, colour, false), S_OK);
  CQELImageBuffer* masks[2] = {MaskBuffer(16, 12, 4, 3, 10, 9), MaskBuffer(16, 12, 1, 1, 6, 5)};
  HRESULT answers[2] = {S_OK, S_OK};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40 && answers[t] == S_OK; ++i) {
        tagMaskPara para = Request(masks[t], {0, 0, 16, 12, 0}, {0, 0, 16, 12, 0}, 16);
        unsigned count = 0;
        VxGDI_STRUCT::tagSelectionLine* none = nullptr;
        answers[t] = CallSlot(draw, kUpdateSelectionMask, none, &count, &para);
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(answers[0], S_OK);
  EXPECT_EQ(answers[1], S_OK);

  std::set<std::pair<int, int>> opaque;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x)
      if (At(x, y).a) opaque.insert({x, y});
  EXPECT_TRUE(opaque == Ring(4, 3, 9, 8) || opaque == Ring(1, 1, 5, 4)) << opaque.size();
  for (CQELImageBuffer* mask : masks) mask->Release();
}

}  // namespace
}  // namespace drawtest
