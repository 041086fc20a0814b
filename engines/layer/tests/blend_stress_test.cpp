#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/HostInfo.h"
#include "layer/blend/BlendTool.h"

using namespace Dorvik;

namespace {

BufferData View(std::vector<uint8_t>& bytes, int w, int h) {
  BufferData data;
  data.pBuffer = bytes.data();
  data.nWidth = w;
  data.nHeight = h;
  data.nStride = w * 4;
  data.rectROI = {0, 0, w, h};
  return data;
}

// Many large blends on four workers give, every time, the bytes of the same
// strips run one after another on this thread.
TEST(LayerBlendStress, PoolMatchesOneThread) {
  // Under the thread sanitizer, whose checks are about the hand-overs, the
  // same rounds on a smaller image (still four strips).
#if defined(__SANITIZE_THREAD__)
  constexpr int kW = 160, kH = 120, kRounds = 1000;
#else
  constexpr int kW = 640, kH = 480, kRounds = 1000;
#endif
  std::mt19937 random(11);
  std::vector<uint8_t> layer(kW * kH * 4), base(kW * kH * 4);
  for (uint8_t& b : layer) b = uint8_t(random());
  for (uint8_t& b : base) b = uint8_t(random());
  BufferData layerData = View(layer, kW, kH);

  LayerWorkerPool pool;
  ASSERT_EQ(pool.Initialize(4), S_OK);
  for (int sse = 0; sse < 2; ++sse) {
    if (sse && !vxsys::CpuAllows(vxsys::CpuFeature::kSSE41)) continue;
    CBlendTool tool(&pool);
    CBlendTool single(nullptr);
    tool.EnableSSE4(sse ? 1 : 0);
    single.EnableSSE4(sse ? 1 : 0);
    const BLEND_MODE modes[] = {BLEND_MODE_NORMAL, BLEND_MODE_CLEAR};
    std::vector<uint8_t> expected[2][2];
    for (int m = 0; m < 2; ++m)
      for (int style = 0; style < 2; ++style) {
        // The same four strips, in turn, on this thread.
        std::vector<uint8_t> out = base;
        BufferData outData = View(out, kW, kH), baseData = View(base, kW, kH);
        for (int k = 0; k < 4; ++k) {
          BlendSliceTask task{&single, &layerData, &baseData, &outData, k * (kW / 4), 0, (k + 1) * (kW / 4), kH, 73 * 256 / 100, style == 1};
          int result = -1;
          single.SliceFunctionForTest(sse, modes[m])(&task, &result);
          EXPECT_EQ(result, S_OK);
        }
        expected[m][style] = out;
      }
    for (int round = 0; round < kRounds; ++round) {
      const int m = round % 2, style = (round / 2) % 2;
      std::vector<uint8_t> out = base;
      BufferData outData = View(out, kW, kH), baseData = View(base, kW, kH);
      BlendParam param;
      param.enBlendMode = modes[m];
      param.nOpacity = 73;
      tool.Process(layerData, baseData, outData, Rect{0, 0, kW, kH}, param, style == 1);
      ASSERT_EQ(out, expected[m][style]) << "round " << round << " sse " << sse;
    }
  }
}

}  // namespace
