// The picture ahead of an engine blur through whole renders with the fake
// engines: the engine's blur and the render's blocks start from the same
// rendering of the tasks ahead, so the noise reduction ahead of a motion
// blur runs once per render (the fake denoiser logs the regions asked), not
// at all while that picture is kept, and again when a task ahead changes.
// The fake denoiser adds the luma detail to the colour channels; the fake
// motion blur is a box mean of the source it was handed, so on a flat
// picture every pixel, blurred or sharp, shows the detail added.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "EllipseTestMasks.h"
#include "FakeEngineTree.h"
#include "retouch/effect/detail/NoiseSetting.h"
#include "retouch/effect/masks/v7/MaskLensBlurAdjuster.h"
#include "retouch/exec/RetouchHolders.h"
#include "retouch/interface/EffectHandler.h"
#include "retouch/loaders/ModuleInfo.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "kit/PipelineKit.h"
#include "kit/TileMatrix.h"

using namespace pipelinekit;

namespace {

struct Engines {
  Engines() {
    tree.Place(FAKE_AMBREL5, "Ambrel5.so");
    tree.Place(FAKE_AMBREL6, "Ambrel6.so");
  }
  // How many denoised regions the blocks asked for since the last call.
  int TakeDenoisedRegions() {
    const std::string calls = tree.Text("Ambrel5.so", "FakeAmbrel_Calls");
    tree.Call("Ambrel5.so", "FakeAmbrel_ClearCalls");
    int n = 0;
    for (size_t at = calls.find("GetDenoiseImage("); at != std::string::npos;
         at = calls.find("GetDenoiseImage(", at + 1))
      ++n;
    return n;
  }
  FakeEngineTree tree;
  std::shared_ptr<AmbrelLoader> pLoader = std::make_shared<AmbrelLoader>();
  std::shared_ptr<GosmerLoaderImp> pGosmer = std::make_shared<GosmerLoaderImp>();
  vxretouch::EngineLoaderScope scope{pLoader, nullptr, pGosmer};
};

std::shared_ptr<CNoiseSetting> Noise(_FUNCTION_ID id, int nLDetail) {
  tagDeNoiseSetting r;
  r.nLAmount = 20;
  r.nLDetail = nLDetail;
  return std::make_shared<CNoiseSetting>(r, CSettingInfo{id, EFFECT_VERSION_5, CONTENT_TYPE_PICTURE});
}

// A motion blur through mask 1 and its source preparation.
TaskInfoList MotionBlur() {
  MaskLensBlurSetting record;
  record.eBlurType = BLUR_TYPE_MOTION;
  record.settingMotion.Strength = 2;
  record.nMaskType = FUNCTION_EFFECTINFO_EMASK;
  record.nMaskID = 1;
  CSettingInfo info;
  info.eFunctionID = FUNCTION_INTERNAL_BLUR_INFO;
  info.eEffectVersion = EFFECT_VERSION_7;
  return {std::make_shared<CMaskBlurInfoSetting>(record, info), std::make_shared<CMaskLensBlurSetting>(record)};
}

Image16 Flat(int w, int h, uint16_t v) {
  Image16 image = MakeImage16(w, h, 0, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.at(x, y)[0] = image.at(x, y)[1] = image.at(x, y)[2] = v, image.at(x, y)[3] = 65535;
  return image;
}

}  // namespace

class BlurSourcePipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CTaskProcessorTable::RegisterBuiltIn(); }
  CEffectHandler m_handler;
};

TEST_F(BlurSourcePipeline, TasksAheadOfAnEngineBlurRunOncePerRenderAndAgainWhenTheyChange) {
  Engines engines;
  const int w = 40, h = 30;
  Image16 source = Flat(w, h, 20000);
  Services services;
  ImageProperty p = services.Property(source.AsBuffer());
  p.pEffectHandler = &m_handler;
  ScopedSwitches restore;
  SetPoolThreads(2);
  CTestImage image;
  image.m_nForcedBlocks = 3;
  ASSERT_EQ(S_OK, image.Initialize(&p));
  TestEllipseMaker maker;
  const auto render = [&](int nDetail, Image16& out, bool bBlur = true) {
    image.ClearTask();
    TaskInfoList list = {Noise(FUNCTION_INTERNAL_NOISE_INFO, nDetail), Noise(FUNCTION_SET_NOISE, nDetail)};
    if (bBlur)
      for (const auto& task : MotionBlur()) list.push_back(task);
    out = MakeImage16(w, h, 0, 7);
    list.push_back(MakeOutputTask(out));
    for (const auto& task : list) {
      image.PushTask(task);
      CBaseTaskProcessor* processor = nullptr;
      if (image.GetTaskProcesor(task, &processor) >= 0 && processor) processor->SetEllipseMaker(&maker);
    }
    image.StartRunAllTask();
    return image.RunAllTask(tagROI{});
  };
  // The regions one render of the noise reduction alone asks for.
  Image16 out;
  ASSERT_EQ(S_OK, render(9, out, false));
  const int nOnce = engines.TakeDenoisedRegions();
  ASSERT_GT(nOnce, 0);
  const struct {
    int nDetail;
    int nRuns;  // renders of the noise reduction
    const char* what;
  } renders[] = {{9, 1, "the tasks ahead render once"},
                 {9, 0, "unchanged, the picture ahead is kept"},
                 {4, 1, "a changed task ahead makes the picture again"}};
  for (const auto& r : renders) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(S_OK, render(r.nDetail, out));
    EXPECT_EQ(r.nRuns * nOnce, engines.TakeDenoisedRegions());
    EXPECT_EQ(0, MaxDifference(Flat(w, h, static_cast<uint16_t>(20000 + r.nDetail)), out));
  }
}
