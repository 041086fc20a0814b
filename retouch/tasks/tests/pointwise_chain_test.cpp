// Pointwise tasks side by side in a block run as one chain of row stripes:
// the render keeps the bytes of the same tasks run one pass over the block
// each, under every block, stripe and pool configuration; a masked exposure
// keeps its own pass.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EllipseTestMasks.h"
#include "ExposureTask.h"
#include "ToneHandler.h"
#include "retouch/tasks/MaskToneProcessors.h"
#include "kit/PipelineKit.h"
#include "kit/TestSwitches.h"

using namespace pipelinekit;

namespace {


class ChainHandler : public ToneHandler {
 public:
  void* GetEffectByID(_FUNCTION_ID id, EFFECT_VERSION version) override {
    if (id != FUNCTION_SET_EXPOSURE_MASK) return ToneHandler::GetEffectByID(id, version);
    return version >= EFFECT_VERSION_8   ? static_cast<void*>(&m_exposure8)
           : version >= EFFECT_VERSION_6 ? static_cast<void*>(&m_exposure6)
                                         : static_cast<void*>(&m_exposure3);
  }
  CMaskExposureAdjuster m_exposure3;
  CMaskExposureAdjuster6 m_exposure6;
  CMaskExposureAdjuster8 m_exposure8;
};

std::shared_ptr<CBaseTaskInfo> Tone(EFFECT_VERSION version, int contrast, int brightness) {
  auto s = std::make_shared<CToneSetting>();
  s->eEffectVersion = version;
  s->nContrast = contrast, s->nBrightness = brightness;
  return s;
}

std::shared_ptr<CBaseTaskInfo> Levels() {
  auto s = std::make_shared<CToneLevelSetting>();
  s->nPivotCount = 3;
  const int x[3] = {5, 120, 250}, y[3] = {0, 135, 255};
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 3; ++i) s->nPivotX[c][i] = x[i] + c, s->nPivotY[c][i] = y[i];
  return s;
}

std::shared_ptr<CBaseTaskInfo> LevelsRGB() {
  auto s = std::make_shared<CToneLevelRGBSetting>();
  s->nPivotCount = 2;
  s->nPivotX[0] = 20, s->nPivotY[0] = 0, s->nPivotX[1] = 220, s->nPivotY[1] = 255;
  return s;
}

std::shared_ptr<CBaseTaskInfo> CurveRGB() {
  auto s = std::make_shared<CToneCurveRGBSetting>();
  s->nHighlights = -20, s->nShadows = 25;
  return s;
}

std::shared_ptr<CBaseTaskInfo> CurvePerChannel() {
  auto s = std::make_shared<CToneCurveSetting>();
  s->ChannelSetting[0].nHighlights = 50;
  s->ChannelSetting[1].nShadows = -50;
  s->ChannelSetting[2].nLights = 30;
  return s;
}

std::shared_ptr<CBaseTaskInfo> SplitTone() {
  auto s = std::make_shared<CSplitToneEffectSetting>();
  s->fLightHue = 45, s->fLightSaturation = 40, s->fDarkHue = 220, s->fDarkSaturation = 30;
  return s;
}

// An exposure through the two test ellipse masks.
std::shared_ptr<CBaseTaskInfo> MaskedExposure() {
  auto s = Exposure(-0.3, EFFECT_VERSION_6);
  s->vecExposure = {1.6, -2.2};
  s->m_vecMaskType.assign(2, FUNCTION_EFFECTINFO_EMASK);
  s->m_vecMaskID = {1, 2};
  return s;
}

struct Case {
  std::string name;
  TaskInfoList tasks;
  bool bChained;  // the render runs some of its tasks as a chain
};

std::vector<Case> Cases() {
  return {
      {"the tone render", {Exposure(0.4, EFFECT_VERSION_6), Tone(EFFECT_VERSION_6, 30, 0), Levels(), CurveRGB(),
                           SplitTone()}, true},
      {"other versions and forms",
       {Exposure(-0.7, EFFECT_VERSION_3), Tone(EFFECT_VERSION_3, -25, 20), LevelsRGB(), CurvePerChannel(),
        Exposure(0.5, EFFECT_VERSION_8), Tone(EFFECT_VERSION_9, 20, -10)},
       true},
      // Its masks sit at the block's place: it runs as it always did, and
      // the one task after it makes no chain of its own.
      {"a masked exposure", {MaskedExposure(), Tone(EFFECT_VERSION_6, 30, 0)}, false},
  };
}

// The render of the case under cfg, as a chain or task by task.
Image16 Render(const Image16& source, const Case& c, const Config& cfg, bool bFuse, TestEllipseMaker& maker,
               CEffectHandler& handler) {
  RenderOptions options;
  options.pHandler = &handler;
  const auto masks = WithEllipseMaker(maker);
  options.prepare = [&](CTestImage& image, const TaskInfoList& list) {
    masks(image, list);
    image.FusePointwise() = bFuse;
  };
  HRESULT hr = E_FAIL;
  Image16 out = RenderConfig(source, c.tasks, cfg, hr, options);
  EXPECT_EQ(hr, S_OK);
  return out;
}

class PointwiseChain : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CTaskProcessorTable::RegisterBuiltIn(); }
  ScopedSwitches m_restore;
  ChainHandler m_handler;
  TestEllipseMaker m_maker;
};

// Tall enough for several stripes per block and several pieces per pool.
TEST_F(PointwiseChain, GivesTheBytesOfOnePassPerTaskUnderEveryConfiguration) {
  const Image16 source = MakeImage16(160, 600, 3, 9);
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Image16 ref = Render(source, c, Config{1, true, 0, false}, false, m_maker, m_handler);
    ASSERT_NE(ref.px, source.px);
    {
      // A chain runs as row stripes in the task loop or in a streamed block.
      auto fused = [] { return CImage::s_nFusedChains.load() + CImage::s_nStreamedBlocks.load(); };
      const uint64_t before = fused();
      Render(source, c, Config{2, true, 0, false}, true, m_maker, m_handler);
      EXPECT_EQ(fused() > before, c.bChained);
      // With performance logging on each task is timed on its own: no chain.
      RetouchModuleInfo::s_bEnablePerf = true;
      const uint64_t timed = fused();
      Render(source, c, Config{2, true, 0, false}, true, m_maker, m_handler);
      RetouchModuleInfo::s_bEnablePerf = false;
      EXPECT_EQ(fused(), timed);
    }
    for (const Config& cfg : HostConfigurations()) {
      SCOPED_TRACE(::testing::Message() << cfg);
      EXPECT_EQ(Render(source, c, cfg, true, m_maker, m_handler).px, ref.px);
    }
  }
}

// ---- blocks streamed from the source to the output ----


struct OutputLayout {
  PIXEL_FORMAT format;
  bool chunk;
  int bytesPerPixel;
  COLOR_SPACE space;
};

// The bytes of a render of `tasks` into an output of layout `l` (rows of
// rowBytes, padding kept at 0xEE); hr receives the render's result.
std::vector<BYTE> RenderInto(const Image16& source, const TaskInfoList& tasks, const OutputLayout& l, int rowBytes,
                             const Config& cfg, bool bFuse, CEffectHandler& handler, TestEllipseMaker& maker,
                             HRESULT& hr) {
  CImageAnalyzer analyzer;
  CEffectDataPool pool;
  Image16 src = source;
  ImageProperty p;
  p.bufferData = p.masterBufferData = src.AsBuffer();
  p.pEffectHandler = &handler;
  p.pImageAnalyzer = &analyzer;
  p.pEffectDataPool = &pool;
  p.retouchSetting.bEnableSBMT = cfg.sbmt;
  CTestImage image;
  image.m_nForcedBlocks = cfg.blocks;
  hr = image.Initialize(&p);
  if (hr != S_OK) return {};
  image.FusePointwise() = bFuse;
  SetPoolThreads(cfg.threads);
  RetouchModuleInfo::s_bEnableSBMT = cfg.sbmt;
  std::vector<BYTE> dst(static_cast<size_t>(rowBytes) * source.height, 0xEE);
  std::vector<BYTE*> rows;
  for (int y = 0; y < source.height; ++y) rows.push_back(dst.data() + static_cast<size_t>(y) * rowBytes);
  auto out = std::make_shared<COutputBufferSetting>();
  out->eFunctionID = FUNCTION_GET_BUFFER;
  out->ePixelFormat = l.format, out->eColorSpace = l.space;
  out->nWidth = source.width, out->nHeight = source.height, out->nStride = rowBytes;
  out->bBufferChunk = l.chunk;
  if (l.chunk) out->ppBuffer = rows.data(); else out->pBuffer = dst.data();
  TaskInfoList list;
  for (const auto& t : tasks) list.emplace_back(t->DeepCopy());
  WithEllipseMaker(maker)(image, list);
  list.push_back(out);
  image.StartRunAllTask();
  hr = image.RunAllTaskBlock(tagROI{}, list);
  return dst;
}

// A block of pointwise tasks alone (one task or several) goes from the
// source to the output batch by batch, in every output layout and colour
// space and for blocks the batches and pieces do not divide evenly: the
// output's bytes, its padding and the result are those of the block read
// into a working block, run and written whole. Under any other list (a
// masked exposure) it takes the whole-block way.
TEST_F(PointwiseChain, AStreamedBlockWritesWhatTheWholeBlockWrites) {
  const Image16 source = MakeImage16(700, 451, 3, 11);  // 2.5 MB: several batches and pieces a block
  const std::vector<std::pair<std::string, TaskInfoList>> lists = {
      {"exposure alone", {Exposure(0.4, EFFECT_VERSION_8)}},
      {"the tone render", {Exposure(-0.3, EFFECT_VERSION_8), Tone(EFFECT_VERSION_9, 20, -10), CurveRGB()}},
      {"a masked exposure", {MaskedExposure()}},
  };
  const OutputLayout layouts[] = {{PIXEL_ARGB64, false, 8, ROMMRGB_SPACE},
                                  {PIXEL_ARGB64, true, 8, sRGB64_SPACE},
                                  {PIXEL_ARGB32, false, 4, sRGB_SPACE},
                                  {PIXEL_RGB24, true, 3, sRGB_SPACE}};
  for (const auto& [name, tasks] : lists) {
    const bool bStreams = name != "a masked exposure";
    for (const OutputLayout& l : layouts) {
      SCOPED_TRACE(::testing::Message() << name << ", format " << l.format << " chunk " << l.chunk << " space "
                                        << l.space);
      const int rowBytes = source.width * l.bytesPerPixel + 10;
      const TaskInfoList& list = tasks;
      HRESULT hrRef = E_FAIL;
      const std::vector<BYTE> ref =
          RenderInto(source, list, l, rowBytes, Config{1, true, 1, false}, false, m_handler, m_maker, hrRef);
      for (const Config& cfg : {Config{1, true, 0, false}, Config{3, true, 2, false}, Config{2, true, 0, false},
                                Config{1, false, 0, false}}) {
        SCOPED_TRACE(::testing::Message() << cfg);
        const uint64_t before = CImage::s_nStreamedBlocks.load();
        HRESULT hr = E_FAIL;
        const std::vector<BYTE> got = RenderInto(source, list, l, rowBytes, cfg, true, m_handler, m_maker, hr);
        EXPECT_EQ(hr, hrRef);
        EXPECT_EQ(CImage::s_nStreamedBlocks.load() > before, bStreams && cfg.sbmt);
        ASSERT_EQ(got.size(), ref.size());
        EXPECT_EQ(std::memcmp(got.data(), ref.data(), ref.size()), 0);
      }
    }
  }
}

}  // namespace
