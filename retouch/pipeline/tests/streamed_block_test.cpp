// A block of pointwise tasks alone goes from the source to the output batch
// by batch: a task that fails on some rows fails the render with the code
// the block read, run and written whole gives, wherever those rows lie, and
// the output holds the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "retouch/tasks/EffectFamily.h"
#include "kit/PipelineKit.h"
#include "kit/TestSwitches.h"

using namespace pipelinekit;

namespace {

constexpr uint16_t kMarker = 0x1357;  // a blue value that makes the task fail

// Inverts the colour channels of every pixel it is given and fails on a
// block or stripe that holds a pixel whose blue is the marker.
class MarkedFailProcessor : public CBaseTaskProcessor {
 public:
  int IsSupportInPlace() override { return 1; }
  int IsPointwise(const CBaseTaskInfo*) override { return 1; }
  int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) override { return pA && pB; }
  HRESULT DoTask(const ImageSourceInfo&, const tagVxRECT& rect, const CBaseTaskInfo*, BaseTaskData*,
                 tagPixelBuffer& input, tagPixelBuffer& output, double*) override {
    if (!output.pBuffer || input.pBuffer != output.pBuffer) return E_POINTER;
    const tagVxRECT r = IsEmptyVxRect(rect) ? tagVxRECT{0, 0, output.nWidth, output.nHeight} : rect;
    bool bMarked = false;
    for (int64_t y = r.top; y < r.bottom; ++y)
      for (int64_t x = r.left; x < r.right; ++x) {
        uint16_t* p = output.pBuffer + y * output.nStride + 4 * x;
        bMarked |= p[0] == kMarker;
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint16_t>(65535 - p[c]);
      }
    return bMarked ? E_NOTIMPL : S_OK;
  }
};

class StreamedBlock : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterTestProcessors(); }
  static void TearDownTestSuite() { UnregisterTestProcessors(); }
  ScopedSwitches m_restore;
};

Image16 Render(const Image16& source, const Config& cfg, bool bFuse, HRESULT& hr) {
  RenderOptions options;
  options.prepare = [&](CTestImage& image, const TaskInfoList&) { image.FusePointwise() = bFuse; };
  // Two tasks: the second sees the marker inverted by the first.
  return RenderConfig(source, {std::make_shared<CTestLutSetting>(3, 7), std::make_shared<CTestLutSetting>(5, 1)},
                      cfg, hr, options);
}

// The failing rows at the top, inside, at the bottom of the picture, at a
// block's first row, or nowhere; 1 to 3 blocks, pools of 1, 2 and all.
TEST_F(StreamedBlock, AFailingTaskFailsTheRenderAsTheWholeBlockDoes) {
  const ScopedProcessorRow row(FUNCTION_SET_TONE, TableCode(PROCESSOR_TABLE_CPU, 3),
                               {&CreateProcessor<MarkedFailProcessor>});
  const int width = 300, height = 1201;  // 2.9 MB: several batches and pieces a block
  for (int marked : {-1, 0, 400, 600, height - 1}) {
    SCOPED_TRACE(::testing::Message() << "marked row " << marked);
    Image16 source = MakeImage16(width, height, 2, 21);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (source.at(x, y)[0] == kMarker || source.at(x, y)[0] == 65535 - kMarker) source.at(x, y)[0] = 0;
    if (marked >= 0) source.at(width / 2, marked)[0] = kMarker;
    for (const Config& cfg : {Config{1, true, 1, false}, Config{2, true, 2, false}, Config{3, true, 0, false}}) {
      SCOPED_TRACE(::testing::Message() << cfg);
      HRESULT hrWhole = S_OK, hrStreamed = S_OK;
      const Image16 whole = Render(source, cfg, false, hrWhole);
      const uint64_t before = CImage::s_nStreamedBlocks.load();
      const Image16 streamed = Render(source, cfg, true, hrStreamed);
      EXPECT_GT(CImage::s_nStreamedBlocks.load(), before);
      EXPECT_EQ(hrStreamed, hrWhole);
      EXPECT_EQ(hrWhole == S_OK, marked < 0);
      EXPECT_EQ(streamed.px, whole.px);
    }
  }
}

}  // namespace
