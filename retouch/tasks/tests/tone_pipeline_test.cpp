// The tone family through the pipeline: each task reaches its processor
// through the factory table and renders, under every block configuration,
// the bytes its processor gives on the whole image at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "ProcessCall.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "ToneHandler.h"
#include "retouch/tasks/ToneProcessors.h"
#include "kit/PipelineKit.h"
#include "kit/TileMatrix.h"
#include "WholeImage.h"

using namespace pipelinekit;

namespace {

// The setting is built by a function and not stored, so a call to make gives a fresh task that no
// earlier render has touched.
struct Case {
  std::string name;
  std::function<std::shared_ptr<CBaseTaskInfo>()> make;
};

// The four values go in as whites, blacks, brightness, contrast. The cases differ in version as
// well as in values, since the version takes part in choosing the processor.
std::shared_ptr<CBaseTaskInfo> ToneTask(int version, int w, int b, int br, int c) {
  auto s = std::make_shared<CToneSetting>();
  s->eEffectVersion = static_cast<EFFECT_VERSION>(version);
  s->nWhites = w, s->nBlacks = b, s->nBrightness = br, s->nContrast = c;
  return s;
}

std::vector<Case> Cases() {
  return {
      {"tone version 3", [] { return ToneTask(3, -25, 15, 30, -35); }},
      {"tone version 5", [] { return ToneTask(5, 20, -30, 10, 40); }},
      {"tone version 7", [] { return ToneTask(7, -40, 25, -10, 30); }},
      {"tone version 9", [] { return ToneTask(9, 50, 30, 20, -20); }},
      {"levels per channel",
       [] {
         auto s = std::make_shared<CToneLevelSetting>();
         s->nPivotCount = 3;
         // Row c is a channel and column i a pivot, so channel 2 pairs 10 with 0, 100 with 128 and
         // 240 with 255. The rows differ, so a mix-up of channels would change the result.
         const int x[3][3] = {{0, 128, 255}, {0, 64, 255}, {10, 100, 240}};
         const int y[3][3] = {{0, 160, 255}, {0, 40, 230}, {0, 128, 255}};
         for (int c = 0; c < 3; ++c)
           for (int i = 0; i < 3; ++i) s->nPivotX[c][i] = x[c][i], s->nPivotY[c][i] = y[c][i];
         return s;
       }},
      {"levels common",
       [] {
         auto s = std::make_shared<CToneLevelRGBSetting>();
         s->nPivotCount = 2;
         s->nPivotX[0] = 20, s->nPivotY[0] = 0, s->nPivotX[1] = 220, s->nPivotY[1] = 255;
         return s;
       }},
      {"tone curve common",
       [] {
         auto s = std::make_shared<CToneCurveRGBSetting>();
         s->nHighlights = -40, s->nLights = 20, s->nDarks = -10, s->nShadows = 30;
         s->nPivotCount = 3;
         // These pivots are fractions from 0 to 1, unlike the levels cases above, which use 0 to
         // 255.
         const float x[3] = {0.0f, 0.4f, 1.0f}, y[3] = {0.05f, 0.5f, 0.95f};
         for (int i = 0; i < 3; ++i) s->fPivotX[i] = x[i], s->fPivotY[i] = y[i];
         return s;
       }},
      {"tone curve per channel",
       [] {
         auto s = std::make_shared<CToneCurveSetting>();
         s->ChannelSetting[0].nHighlights = 50;
         s->ChannelSetting[1].nShadows = -50;
         s->ChannelSetting[2].nLights = 30, s->ChannelSetting[2].nDarks = 30;
         return s;
       }},
      {"split tone",
       [] {
         auto s = std::make_shared<CSplitToneEffectSetting>();
         s->fLightHue = 40, s->fLightSaturation = 70, s->fDarkHue = 220, s->fDarkSaturation = 50, s->fBalance = 20;
         return s;
       }},
  };
}

class TonePipeline : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, because the renders find their processors
  // through this table.
  static void SetUpTestSuite() { CTaskProcessorTable::RegisterBuiltIn(); }

  ToneHandler m_handler;
  ScopedSwitches m_restore;
};

TEST_F(TonePipeline, EveryTilingGivesTheWholeImageResult) {
  // Both sides are prime, so no split into equal blocks larger than one pixel fits and edge blocks
  // come out uneven.
  const Image16 source = MakeImage16(23, 19, 3, 11);
  RenderOptions options;
  options.pHandler = &m_handler;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const auto task = c.make();
    const Image16 ref = WholeImage(source, task, m_handler);
    // Without this check a case that leaves the pixels alone would pass even if the tiles did no
    // work.
    EXPECT_NE(ref.px, source.px) << "the case must change the picture";
    ExpectTilesEqual(source, {task}, ref, 0, options);
  }
}

// With OpenCL on, the tone tasks of versions 6 and up run on the device and
// give the host's bytes.
TEST_F(TonePipeline, DeviceToneEqualsTheHost) {
  if (!HaveOpenCL()) GTEST_SKIP() << "no OpenCL device";
  const Image16 source = MakeImage16(45, 31, 2, 5);
  for (int version : {7, 9}) {
    SCOPED_TRACE(version);
    const auto task = ToneTask(version, 30, 20, -15, 25);
    // The reference is made once per version, outside the block loop, so both block counts are
    // held to the same bytes.
    const Image16 ref = WholeImage(source, task, m_handler);
    for (int blocks : {1, 3}) {
      LogCapture log;
      RenderOptions options;
      options.pHandler = &m_handler;
      // Starts as a failure, so a render that never sets it cannot pass the assertion below.
      HRESULT hr = E_FAIL;
      const Image16 out = RenderConfig(source, {task}, Config{blocks, true, 2, true}, hr, options);
      ASSERT_EQ(hr, S_OK);
      // Equal bytes alone would not show where the work ran; the entry line does. Version 7 must
      // enter CSetTone6OCL and version 9 CSetTone8OCL.
      EXPECT_TRUE(log.Contains(version == 7 ? "INTERFACE: CSetTone6OCL::m_fnProcessTask() entry"
                                            : "INTERFACE: CSetTone8OCL::m_fnProcessTask() entry"));
      bool same = true;
      // A pixel takes 8 bytes, so a row of 45 compares 360. The loop stops at the first row that
      // differs.
      for (int y = 0; y < source.height && same; ++y)
        same = std::memcmp(ref.at(0, y), out.at(0, y), 8 * static_cast<size_t>(source.width)) == 0;
      EXPECT_TRUE(same) << blocks << " blocks";
    }
  }
}

}  // namespace
