// The colour replace processor: through the pipeline under every block
// configuration it gives what it gives on the whole image at once; its skip
// test and refusals.
#include <gtest/gtest.h>

#include <memory>

#include "ProcessCall.h"
#include "WholeImage.h"
#include "kit/PipelineKit.h"
#include "kit/TileMatrix.h"
#include "retouch/interface/EffectHandler.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "retouch/tasks/ColourProcessors.h"

using namespace pipelinekit;

namespace {

// Hands out its own member for the colour replace id and null for any other. The fixture gives
// this one handler to both the whole-image reference and the tiled renders, so both sides run the
// same effect object, and it has to outlive them.
class ReplaceHandler : public CEffectHandler {
 public:
  void* GetEffectByID(_FUNCTION_ID id, EFFECT_VERSION) override {
    return id == FUNCTION_SET_COLORREPLACE ? &m_replace : nullptr;
  }
  CColorReplace m_replace;
};

// The pixel comes with channel 2 as the record's first colour component, so the outer two channels
// swap: a pixel {100, 200, 300} gives srcColor {300, 200, 100}.
std::shared_ptr<CColorReplaceSetting> Replace(const PIXEL* bgr, float fTol) {
  tagColorReplaceSetting r;
  r.srcColor[0] = bgr[2], r.srcColor[1] = bgr[1], r.srcColor[2] = bgr[0];
  r.dstColor[0] = 9000, r.dstColor[1] = 30000, r.dstColor[2] = 52000;
  r.fSrcTolerance = r.fDstTolerance = fTol;
  r.eColorSpace = ROMMRGB_SPACE;
  return std::make_shared<CColorReplaceSetting>(r);
}

class ColourReplacePipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CTaskProcessorTable::RegisterBuiltIn(); }
  ReplaceHandler m_handler;
  ScopedSwitches m_restore;
};

TEST_F(ColourReplacePipeline, EveryTilingGivesTheWholeImage) {
  const Image16 source = MakeImage16(23, 19, 3, 5);
  RenderOptions options;
  options.pHandler = &m_handler;
  // The source colour is a pixel of the picture itself, so the tolerance range has at least one
  // pixel to catch.
  const auto task = Replace(source.at(4, 7), 0.3f);
  const Image16 ref = WholeImage(source, task, m_handler);
  // Counts pixels by channel 2 alone. The count must lie strictly between 0 and 437 (23 by 19): a
  // reference that changed nothing, or everything, would hardly show whether tiles select the
  // right pixels.
  int nChanged = 0;
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < source.width; ++x) nChanged += ref.at(x, y)[2] != source.at(x, y)[2] ? 1 : 0;
  EXPECT_GT(nChanged, 0);
  EXPECT_LT(nChanged, source.width * source.height);
  ExpectTilesEqual(source, {task}, ref, 0, options, EveryConfiguration());
}

TEST_F(ColourReplacePipeline, SkipTestAndRefusals) {
  CSetColorReplace processor;
  processor.Init(&m_handler.m_replace);
  const PIXEL grey[3] = {100, 200, 300};
  auto task = Replace(grey, 0.2f);
  EXPECT_EQ(processor.IsNoEffect(task.get()), 0);
  // Copying the source colour over the target leaves nothing to replace, which makes the setting
  // skippable even though its tolerances stay at 0.2.
  CColorReplaceSetting same(task.get());
  std::copy(same.srcColor, same.srcColor + 3, same.dstColor);
  EXPECT_EQ(processor.IsNoEffect(&same), 1);
  EXPECT_EQ(processor.IsNoEffect(nullptr), 1);

  Image16 img = MakeImage16(4, 3, 0, 1);
  tagPixelBuffer view = View(img);
  BaseTaskData data;
  EXPECT_EQ(processor.m_fnProcessTask(task.get(), nullptr, view, view), E_POINTER);
  EXPECT_EQ(processor.m_fnProcessTask(nullptr, &data, view, view), E_POINTER);
  // Differs from the accepted task of the last call in its colour space only, so E_NOTIMPL can
  // come from nothing else.
  CColorReplaceSetting otherSpace(task.get());
  otherSpace.eColorSpace = static_cast<COLOR_SPACE>(2);
  EXPECT_EQ(processor.m_fnProcessTask(&otherSpace, &data, view, view), E_NOTIMPL);
  EXPECT_EQ(processor.m_fnProcessTask(task.get(), &data, view, view), S_OK);
}

}  // namespace
