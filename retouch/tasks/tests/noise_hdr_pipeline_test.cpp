// The noise, release, video-engine state and HDR processors, alone and
// through the pipeline with the fake engines: the fake denoiser adds the
// luma detail to the colour channels of the prepared picture, the fake HDR
// object adds the glow strength to the picture it was given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EllipseTestMasks.h"
#include "FakeEngineTree.h"
#include "LogCapture.h"
#include "retouch/exec/RetouchHolders.h"
#include "retouch/interface/EffectHandler.h"
#include "retouch/loaders/ModuleInfo.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "retouch/tasks/NoiseHDRProcessors.h"
#include "kit/PipelineKit.h"
#include "kit/TileMatrix.h"

using namespace pipelinekit;

namespace {

struct Engines {
  explicit Engines(bool bWithEngines = true) {
    if (bWithEngines) {
      tree.Place(FAKE_AMBREL4, "Ambrel4.so");
      tree.Place(FAKE_AMBREL5, "Ambrel5.so");
    }
  }
  FakeEngineTree tree;
  std::shared_ptr<AmbrelLoader> pLoader = std::make_shared<AmbrelLoader>();
  std::shared_ptr<GosmerLoaderImp> pGosmer = std::make_shared<GosmerLoaderImp>();
  vxretouch::EngineLoaderScope scope{pLoader, nullptr, pGosmer};
};

std::shared_ptr<CNoiseSetting> Noise(_FUNCTION_ID id, EFFECT_VERSION v, int nLAmount, int nLDetail) {
  tagDeNoiseSetting r;
  r.nLAmount = nLAmount;
  r.nLDetail = nLDetail;
  return std::make_shared<CNoiseSetting>(r, CSettingInfo{id, v, CONTENT_TYPE_PICTURE});
}

// The source with `add` on the colour channels, as both fakes answer.
Image16 Added(const Image16& source, int add) {
  Image16 out = source;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      for (int c = 0; c < 3; ++c) out.at(x, y)[c] = static_cast<uint16_t>(std::min(65535, out.at(x, y)[c] + add));
  return out;
}

class NoiseHDRPipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CTaskProcessorTable::RegisterBuiltIn(); }
  CEffectHandler m_handler;
};

}  // namespace

TEST_F(NoiseHDRPipeline, NoiseRendersEqualTheFakeDenoiserInEveryConfiguration) {
  Engines engines;
  const Image16 source = MakeImage16(25, 20, 3, 11);
  RenderOptions options;
  options.pHandler = &m_handler;
  for (EFFECT_VERSION v : {EFFECT_VERSION_3, EFFECT_VERSION_4, EFFECT_VERSION_5}) {
    SCOPED_TRACE(v);
    ExpectTilesEqual(source, {Noise(FUNCTION_INTERNAL_NOISE_INFO, v, 20, 9), Noise(FUNCTION_SET_NOISE, v, 20, 9)},
                     Added(source, 9), 0, options);
  }
  // A region of the picture: the front step prepared the region only.
  options.roi = tagROI{4, 3, 12, 9, 0.0f};
  HRESULT hr = E_FAIL;
  const Image16 part = RenderConfig(source, {Noise(FUNCTION_INTERNAL_NOISE_INFO, EFFECT_VERSION_4, 20, 9),
                                             Noise(FUNCTION_SET_NOISE, EFFECT_VERSION_4, 20, 9)},
                                    Config{3, false, 2, false}, hr, options);
  ASSERT_EQ(S_OK, hr);
  EXPECT_EQ(source.at(4, 3)[0] + 9, part.at(0, 0)[0]);
  EXPECT_EQ(source.at(15, 11)[2] + 9, part.at(11, 8)[2]);
}

// The release task follows the output, as the order tables place it: the
// tail hands the denoiser back after the blocks wrote the picture.
TEST_F(NoiseHDRPipeline, TheTailReleasesTheDenoiserAfterTheBlocks) {
  Engines engines;
  Image16 source = MakeImage16(25, 20, 3, 15);
  Services services;
  ImageProperty p = services.Property(source.AsBuffer());
  p.pEffectHandler = &m_handler;
  ScopedSwitches restore;
  SetPoolThreads(2);
  CTestImage image;
  image.m_nForcedBlocks = 3;
  ASSERT_EQ(S_OK, image.Initialize(&p));
  Image16 out = MakeImage16(25, 20, 1, 7);
  TaskInfoList list = {Noise(FUNCTION_INTERNAL_NOISE_INFO, EFFECT_VERSION_5, 20, 4),
                       Noise(FUNCTION_SET_NOISE, EFFECT_VERSION_5, 20, 4), MakeOutputTask(out),
                       std::make_shared<CNoSettingTask>(FUNCTION_INTERNAL_RELEASE_DENOISE, EFFECT_VERSION_5)};
  image.StartRunAllTask();
  ASSERT_EQ(S_OK, image.RunAllTaskBlock(tagROI{}, list));
  EXPECT_EQ(0, MaxDifference(Added(source, 4), out));
  EXPECT_EQ(0u, engines.pLoader->GetBusyCount(AMBREL_DENOISE, 5));
  EXPECT_EQ(1u, engines.pLoader->GetInstanceCount(AMBREL_DENOISE, 5));
}

// The noise panel's estimate: the image's denoise object asks the engine for
// its proposal, and the caller's record receives exactly the five strengths
// the fake engine proposes (11, 22, 33, 44, 55), the rest as the image's
// result record holds it.
TEST_F(NoiseHDRPipeline, AutoDenoiseFillsExactlyTheFiveStrengthsOfTheEngine) {
  Engines engines;
  Image16 source = MakeImage16(25, 20, 3, 17);
  Services services;
  ImageProperty p = services.Property(source.AsBuffer());
  p.pEffectHandler = &m_handler;
  CTestImage image;
  ASSERT_EQ(S_OK, image.Initialize(&p));
  tagDeNoiseSetting expected;
  expected.nLAmount = 11;
  expected.nLDetail = 22;
  expected.nLContrast = 33;
  expected.nCAmount = 44;
  expected.nCDetail = 55;
  tagTaskInfo info;
  info.functionId = FUNCTION_DETECT_AUTO_DENOISE;
  info.effectVersion = EFFECT_VERSION_5;
  info.tagDeNoiseSetting.nLRadius = 7;
  info.tagDeNoiseSetting.nISO = 400;
  ASSERT_EQ(S_OK, image.DetectAutoDenoise(info));
  EXPECT_EQ(0, std::memcmp(&expected, &info.tagDeNoiseSetting, sizeof expected));
  // Before version 5 there is no estimate, and the record stays.
  tagTaskInfo early;
  early.functionId = FUNCTION_DETECT_AUTO_DENOISE;
  early.effectVersion = EFFECT_VERSION_4;
  early.tagDeNoiseSetting.nLAmount = 3;
  EXPECT_EQ(E_INVALIDARG, image.DetectAutoDenoise(early));
  EXPECT_EQ(3, early.tagDeNoiseSetting.nLAmount);
}

TEST_F(NoiseHDRPipeline, WithoutAnEngineTheNoiseRenderFailsWithTheLoadersAnswer) {
  Engines engines(false);
  const Image16 source = MakeImage16(25, 20, 3, 12);
  RenderOptions options;
  options.pHandler = &m_handler;
  HRESULT hr = S_OK;
  RenderConfig(source, {Noise(FUNCTION_INTERNAL_NOISE_INFO, EFFECT_VERSION_5, 20, 9),
                        Noise(FUNCTION_SET_NOISE, EFFECT_VERSION_5, 20, 9)},
               Config{1, false, 1, false}, hr, options);
  EXPECT_EQ(E_POINTER, hr);
  // No amount: neither the preparation nor the blocks ask for the engine.
  const Image16 out = RenderConfig(source, {Noise(FUNCTION_INTERNAL_NOISE_INFO, EFFECT_VERSION_5, 0, 9),
                                            Noise(FUNCTION_SET_NOISE, EFFECT_VERSION_5, 0, 9)},
                                   Config{2, false, 1, false}, hr, options);
  EXPECT_EQ(S_OK, hr);
  EXPECT_EQ(0, MaxDifference(source, out));
}

TEST_F(NoiseHDRPipeline, TheReleaseIsAVersionFourTaskAndTheStateTasksVersionFive) {
  ProcessorEntry entry;
  EXPECT_FALSE(CTaskProcessorTable::Find(FUNCTION_INTERNAL_RELEASE_DENOISE, TableCode(PROCESSOR_TABLE_CPU, 3), entry));
  EXPECT_TRUE(CTaskProcessorTable::Find(FUNCTION_INTERNAL_RELEASE_DENOISE, TableCode(PROCESSOR_TABLE_CPU, 4), entry));
  EXPECT_TRUE(entry.pfnAttach == &Attach<TheImageDenoiser>);
  for (_FUNCTION_ID id : {FUNCTION_INTERNAL_CREATE_NOISE, FUNCTION_INTERNAL_CREATE_HDR, FUNCTION_SET_NEW_SEGMENT,
                          FUNCTION_SET_GOSMER_PROPERTY}) {
    EXPECT_TRUE(CTaskProcessorTable::Find(id, TableCode(PROCESSOR_TABLE_CPU, 5), entry)) << id;
    EXPECT_FALSE(CTaskProcessorTable::Find(id, TableCode(PROCESSOR_TABLE_CPU, 4), entry)) << id;
    EXPECT_NE(nullptr, m_handler.GetEffectByID(id, EFFECT_VERSION_5)) << id;
  }
}

TEST_F(NoiseHDRPipeline, StateTasksVanishOutOfVideoModeAndNeedVersionFiveInIt) {
  const Image16 source = MakeImage16(25, 20, 3, 13);
  auto state = [](EFFECT_VERSION v) {
    return TaskInfoList{std::make_shared<CNoSettingTask>(FUNCTION_INTERNAL_CREATE_NOISE, v),
                        std::make_shared<CNoSettingTask>(FUNCTION_INTERNAL_CREATE_HDR, v),
                        std::make_shared<CNoSettingTask>(FUNCTION_SET_NEW_SEGMENT, v),
                        std::make_shared<CGosmerProertySetting>(GosmerProertySetting{42},
                                                                CSettingInfo{FUNCTION_SET_GOSMER_PROPERTY, v})};
  };
  RenderOptions options;
  options.pHandler = &m_handler;
  for (bool bVideo : {false, true}) {
    options.bVideoMode = bVideo;
    HRESULT hr = E_FAIL;
    const Image16 out = RenderConfig(source, state(EFFECT_VERSION_5), Config{2, true, 2, false}, hr, options);
    EXPECT_EQ(S_OK, hr) << bVideo;
    EXPECT_EQ(0, MaxDifference(source, out)) << bVideo;
    RenderConfig(source, state(EFFECT_VERSION_4), Config{1, false, 1, false}, hr, options);
    EXPECT_EQ(bVideo ? E_FAIL : S_OK, hr) << bVideo;
    // A property task without its setting ends the front stage in video
    // mode, with the step's message.
    LogCapture log;
    RenderConfig(source, {std::make_shared<CNoSettingTask>(FUNCTION_SET_GOSMER_PROPERTY, EFFECT_VERSION_5)},
                 Config{1, false, 1, false}, hr, options);
    EXPECT_EQ(bVideo ? E_POINTER : S_OK, hr) << bVideo;
    EXPECT_EQ(bVideo, log.Contains("[Assert][_ChkPtrRtn_] pGosmerSetting is nullptr!"));
    EXPECT_EQ(bVideo, log.Contains("[Assert] m_fnSetGosmerSetting( gosmerPropertyTask, pGosmerPropertySetting ) , "
                                   "Error! hr=80004003"));
  }
}

// Each mask entry denoises the block in its block's slot and blends it in:
// tiles equal the effect on the whole picture with the whole masks.
TEST_F(NoiseHDRPipeline, MaskedNoiseBlendsThroughItsMasksInEveryConfiguration) {
  Engines engines;
  const Image16 source = MakeImage16(27, 19, 2, 5);
  auto task = std::make_shared<CMaskNoiseSettingArray>(CONTENT_TYPE_PICTURE);
  for (int nDetail : {9, 40}) task->vecCNoiseSetting.push_back(*Noise(FUNCTION_ID_UNKNOWN, EFFECT_VERSION_4, 30, nDetail));
  task->eEffectVersion = EFFECT_VERSION_4;
  task->m_vecMaskType = {FUNCTION_EFFECTINFO_EMASK, FUNCTION_EFFECTINFO_EMASK};
  task->m_vecMaskID = {1, 2};

  WholeMasks whole(27, 19);
  Image16 expected = source;
  tagPixelBuffer view;
  view.pBuffer = expected.px.data();
  view.nWidth = expected.width, view.nHeight = expected.height, view.nStride = expected.stride;
  view.nChannelNumber = 4, view.nChannelBoundary = 65535, view.nColorDepth = 16;
  CVxNoiseRemove reference;
  ASSERT_EQ(S_OK, reference.MaskNoiseRemove(view, 0, whole.masks, task->vecCNoiseSetting));
  ASSERT_NE(expected.px, source.px);

  TestEllipseMaker maker;
  RenderOptions options;
  options.pHandler = &m_handler;
  options.prepare = WithEllipseMaker(maker);
  ExpectTilesEqual(source, {task}, expected, 0, options, EveryConfiguration());

  // A task whose entries do not match its masks is refused.
  auto unmatched = std::shared_ptr<CMaskNoiseSettingArray>(static_cast<CMaskNoiseSettingArray*>(task->DeepCopy()));
  unmatched->m_vecMaskType.pop_back();
  unmatched->m_vecMaskID.pop_back();
  HRESULT hr = S_OK;
  RenderConfig(source, {unmatched}, Config{1, false, 1, false}, hr, options);
  EXPECT_LT(hr, 0);
}

// With several blocks the noise task's copy carries the most by which the
// inputs of neighbouring blocks overlap (the rows between one block's input
// top and the previous one's input bottom), logged after each pair; with
// one block it stays 0.
TEST_F(NoiseHDRPipeline, TheDenoiseOverlapIsTheMostNeighbouringInputsOverlap) {
  Engines engines;
  Image16 source = MakeImage16(40, 200, 1, 3);
  Services services;
  ImageProperty p = services.Property(source.AsBuffer());
  p.pEffectHandler = &m_handler;
  CTestImage image;
  ASSERT_EQ(S_OK, image.Initialize(&p));
  auto masked = std::make_shared<CMaskNoiseSettingArray>(CONTENT_TYPE_PICTURE);
  masked->vecCNoiseSetting.push_back(*Noise(FUNCTION_ID_UNKNOWN, EFFECT_VERSION_4, 30, 5));
  masked->eEffectVersion = EFFECT_VERSION_4;
  masked->m_vecMaskType = {FUNCTION_EFFECTINFO_EMASK};
  masked->m_vecMaskID = {1};
  // The masked pass after the noise task needs 50 pixels round each block.
  const TaskInfoList block = {Noise(FUNCTION_SET_NOISE, EFFECT_VERSION_4, 20, 4), masked};
  struct Case {
    std::vector<tagVxRECT> blocks;
    int nOverlap;
    std::vector<std::string> logged;
  } cases[] = {
      // Each inner edge: 50 rows on either side.
      {{{0, 0, 40, 60}, {0, 60, 40, 130}, {0, 130, 40, 200}}, 100,
       {"Denoise Overlap Size (100)", "Denoise Overlap Size (100)"}},
      // The second block's input starts at the picture's top, the first
      // block's reaches 50 rows down: 80 rows of both.
      {{{0, 0, 40, 30}, {0, 30, 40, 200}}, 80, {"Denoise Overlap Size (80)"}},
      {{{0, 0, 40, 200}}, 0, {}},
  };
  for (const Case& c : cases) {
    std::vector<TaskInfoGroup*> groups;
    LogCapture log;
    ASSERT_EQ(S_OK, image.m_fnPrepareTaskGroup(block, c.blocks.data(), groups, static_cast<int>(c.blocks.size())));
    std::vector<std::string> logged;
    for (const std::string& line : log.Lines()) {
      const size_t at = line.find("Denoise Overlap Size");
      if (at != std::string::npos) logged.push_back(line.substr(at));
    }
    EXPECT_EQ(logged, c.logged) << c.blocks.size();
    const CNoiseSetting* pNoise = nullptr;
    for (TaskInfoGroup* g : groups)
      for (const auto& t : g->vecPtrTaskInfos)
        if (t->eFunctionID == FUNCTION_SET_NOISE) pNoise = dynamic_cast<const CNoiseSetting*>(t.get());
    ASSERT_NE(nullptr, pNoise);
    EXPECT_EQ(c.nOverlap, pNoise->nOverlapSize) << c.blocks.size();
    for (TaskInfoGroup* g : groups) delete g;
  }
  // The task in the list is not changed: the overlap is the run's.
  EXPECT_EQ(0, std::dynamic_pointer_cast<CNoiseSetting>(block[0])->nOverlapSize);
}

TEST_F(NoiseHDRPipeline, HDRRendersFromTheWholePictureCopy) {
  Engines engines;
  const Image16 source = MakeImage16(25, 20, 3, 14);
  tagHDRSetting r;
  r.nGlow_strength = 7;
  r.nGlow_radius = 3;
  auto hdr = std::make_shared<CHDRSetting>(r, CONTENT_TYPE_PICTURE);
  auto info = std::make_shared<CHDRInfoSetting>();
  RenderOptions options;
  options.pHandler = &m_handler;
  ExpectTilesEqual(source, {info, hdr}, Added(source, 7), 0, options);
  EXPECT_EQ(0u, engines.pLoader->GetBusyCount(AMBREL_HDR, 4));
}

TEST(NoiseHDRProcessors, NoEffectAndNullChecks) {
  CSetNoise noise;
  struct Case {
    int l, c, expected;
  } cases[] = {{0, 0, 1}, {-3, 0, 1}, {1, 0, 0}, {0, 1, 0}, {-1, -1, 1}};
  for (const Case& k : cases) {
    auto s = Noise(FUNCTION_SET_NOISE, EFFECT_VERSION_4, k.l, 0);
    s->nCAmount = k.c;
    EXPECT_EQ(k.expected, noise.IsNoEffect(s.get())) << k.l << "," << k.c;
  }
  EXPECT_EQ(1, noise.IsNoEffect(nullptr));
  EXPECT_EQ(0, noise.IsSupportInPlace());
  EXPECT_EQ(0, noise.GetNeighborSize(ImageSourceInfo(), nullptr));
  tagPixelBuffer in, out;
  DenoiseTaskData data;
  EXPECT_EQ(E_POINTER, noise.m_fnProcessTask(Noise(FUNCTION_SET_NOISE, EFFECT_VERSION_4, 1, 0).get(), &data, in, out));

  CSetHDR hdr;
  CHDRSetting glow;
  glow.nGlow_strength = 1;
  EXPECT_EQ(0, hdr.IsNoEffect(&glow));
  glow.nEdge_radius = 51;
  EXPECT_EQ(1, hdr.IsNoEffect(&glow));
  EXPECT_EQ(1, hdr.IsNoEffect(nullptr));
  EXPECT_EQ(0, hdr.GetNeighborSize(ImageSourceInfo(), &glow));
  CBaseEffectData* pData = nullptr;
  EXPECT_EQ(E_POINTER, hdr.GenerateEffectData(&glow, pData, 10, 10));

  CNewSegmentProcessor segment;
  EXPECT_EQ(E_POINTER, segment.SetNewSegment());
  CGosmerControl control;
  segment.Init(&control);
  CCreateNoiseInstProcessor create;
  create.Init(&control);
  CGosmertSettingProcessor property;
  property.Init(&control);
  EXPECT_EQ(S_OK, segment.SetNewSegment());
  EXPECT_EQ(S_OK, create.CreateGosmerInst(EFFECT_VERSION_5));
  EXPECT_EQ(S_OK, property.SetGosmerProperty(CGosmerProertySetting()));
  EXPECT_EQ(1, create.IsSupportInPlace());
  CInternalReleaseDenoise release;
  EXPECT_EQ(E_POINTER, release.ReleaseDenoise());
  CVxNoiseRemove remover;
  release.Init(&remover);
  EXPECT_EQ(S_OK, release.ReleaseDenoise());
}

TEST(NoiseHDRProcessors, TheInformationCopyKeepsToItsPictureSize) {
  CSetHDRInfo info;
  CHDRControl control;
  info.Init(&control);
  CHDRInfoSetting setting;
  CBaseEffectData* pData = nullptr;
  ASSERT_EQ(S_OK, info.GenerateEffectData(&setting, pData, 6, 4));
  std::unique_ptr<CBaseEffectData> first(pData);
  ASSERT_EQ(S_OK, info.GenerateEffectData(&setting, pData, 6, 4));
  EXPECT_EQ(first.get(), pData);
  // Another picture size gets a record of that size; the old one stays with
  // its owner, the pool.
  ASSERT_EQ(S_OK, info.GenerateEffectData(&setting, pData, 8, 5));
  std::unique_ptr<CBaseEffectData> second(pData);
  ASSERT_NE(first.get(), second.get());
  auto* record = static_cast<CHDRInfoData*>(second.get());
  EXPECT_EQ(8, record->pixelBuf.nWidth);

  Image16 whole = MakeImage16(8, 5, 2, 3);
  tagPixelBuffer in;
  in.pBuffer = whole.px.data();
  in.nWidth = 8, in.nHeight = 5, in.nStride = whole.stride;
  tagPixelBuffer out;
  BaseTaskData data;
  data.pEffectData = record;
  ASSERT_EQ(S_OK, info.m_fnProcessTask(&setting, &data, in, out));
  EXPECT_EQ(whole.at(7, 4)[2], record->pixelBuf.pBuffer[4 * record->pixelBuf.nStride + 4 * 7 + 2]);
  EXPECT_EQ(whole.at(0, 0)[0], record->pixelBuf.pBuffer[0]);
  // A smaller input cannot be copied whole and is not read past.
  in.nHeight = 4;
  EXPECT_EQ(E_INVALIDARG, info.m_fnProcessTask(&setting, &data, in, out));
}
