// The clarity processors, alone and through the pipeline: the skip test, the
// neighbourhood of the whole image, the block's blur mask (its own or the
// data cache's) and its region views, and every tiling against the whole
// image blurred at once.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "LogCapture.h"
#include "retouch/interface/EffectHandler.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "retouch/tasks/ClarityProcessors.h"
#include "kit/PipelineKit.h"
#include "kit/TileMatrix.h"
#include "WholeImage.h"
#include "CachedRenders.h"

using namespace pipelinekit;

namespace {

class ClarityHandler : public CEffectHandler {
 public:
  void* GetEffectByID(_FUNCTION_ID id, EFFECT_VERSION) override {
    return id == FUNCTION_SET_CLARITY ? &m_clarity : nullptr;
  }
  CClarityAdjuster m_clarity;
};

std::shared_ptr<CClaritySetting> Clarity(int n) {
  auto s = std::make_shared<CClaritySetting>();
  s->nClarity = n;
  return s;
}

// The effect on the whole image at once, blur included.
Image16 WholeClarity(CClarityAdjuster& effect, const Image16& source, int nClarity) {
  Image16 in = source, out = source;
  tagPixelBuffer input = View(in), output = View(out);
  std::vector<PIXEL> blur(static_cast<size_t>(source.width) * source.height * 4);
  tagPixelBuffer mask = input;
  mask.pBuffer = blur.data();
  mask.nStride = 4 * source.width;
  EXPECT_EQ(effect.GetBlur(input, source.width, source.height, mask), S_OK);
  EXPECT_EQ(effect.SetClarity(input, output, mask, nClarity), S_OK);
  return out;
}

TEST(ClarityProcessors, SkipTestAndLinks) {
  CClarityAdjuster effect;
  CSetClarity processor;
  EXPECT_EQ(processor.IsSupportInPlace(), 0);
  ASSERT_EQ(processor.Init(&effect), S_OK);
  EXPECT_EQ(processor.IsSupportInPlace(), 1);
  struct Case {
    int n, skip;
  } cases[] = {{0, 1}, {-101, 1}, {101, 1}, {-100, 0}, {100, 0}, {7, 0}};
  for (const Case& c : cases) EXPECT_EQ(processor.IsNoEffect(Clarity(c.n).get()), c.skip) << c.n;
  LogCapture log;
  EXPECT_EQ(processor.IsNoEffect(nullptr), 1);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnEx_] pTaskInfo is nullptr!"));
  EXPECT_EQ(processor.IsEqualTask(Clarity(5).get(), Clarity(5).get()), 1);
  EXPECT_EQ(processor.IsEqualTask(Clarity(5).get(), Clarity(6).get()), 0);
  EXPECT_EQ(processor.IsEqualTask(Clarity(5).get(), nullptr), 0);
}

TEST(ClarityProcessors, NeighbourhoodOfTheWholeImage) {
  CClarityAdjuster effect;
  CSetClarity processor;
  ImageSourceInfo source;
  source.bufferData.nWidth = 6000, source.bufferData.nHeight = 4000;
  EXPECT_EQ(processor.GetNeighborSize(source, Clarity(50).get()), 0);  // no effect object
  processor.Init(&effect);
  EXPECT_EQ(processor.GetNeighborSize(source, Clarity(50).get()), 62);
  source.bufferData.nWidth = 4000, source.bufferData.nHeight = 3000;
  for (int n : {-100, 0, 100}) EXPECT_EQ(processor.GetNeighborSize(source, Clarity(n).get()), 46);
  source.bUseChunk = true;
  source.bufferDataChunk.nWidth = 63, source.bufferDataChunk.nHeight = 5000;
  EXPECT_EQ(processor.GetNeighborSize(source, Clarity(50).get()), 0);
}

// A block prepared whole and processed in one region view gives the
// effect's result on that region.
TEST(ClarityProcessors, RegionViewsOfTheBlockMask) {
  CClarityAdjuster effect;
  CSetClarity processor;
  processor.Init(&effect);
  CFakeCacheAccess cache;
  processor.m_pDataCacheManager = &cache;
  const Image16 source = MakeImage16(200, 150, 0, 3);
  const Image16 ref = WholeClarity(effect, source, 80);
  Image16 in = source;
  tagPixelBuffer input = View(in);
  PrepareInfo prepare;
  prepare.imageSourceInfo.bufferData.nWidth = 200, prepare.imageSourceInfo.bufferData.nHeight = 150;
  prepare.rectTask = {0, 0, 200, 150};
  const auto task = Clarity(80);
  LogCapture log;
  BaseTaskData* pData = nullptr;
  ASSERT_EQ(processor.m_fnPrepareTask(prepare, task.get(), input, &pData), S_OK);
  std::unique_ptr<BaseTaskData> owned(pData);
  EXPECT_TRUE(log.Contains("INTERFACE: CSetClarity::m_fnPrepareTask() end"));
  const tagVxRECT region{30, 20, 130, 90};
  BaseTaskData* pView = nullptr;
  ASSERT_EQ(processor.m_fnROI_ConvertTaskData(region, pData, &pView), S_OK);
  std::unique_ptr<BaseTaskData> ownedView(pView);
  Image16 out = source;
  tagPixelBuffer output = View(out), inView, outView;
  ASSERT_EQ(CBaseTaskProcessor::m_fnROI_ConvertPixelBuffer(region, input, inView, 4), S_OK);
  ASSERT_EQ(CBaseTaskProcessor::m_fnROI_ConvertPixelBuffer(region, output, outView, 4), S_OK);
  ASSERT_EQ(processor.m_fnProcessTask(task.get(), pView, inView, outView), S_OK);
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) {
      const bool inside = x >= 30 && x < 130 && y >= 20 && y < 90;
      const uint16_t* want = inside ? ref.at(x, y) : source.at(x, y);
      for (int c = 0; c < 4; ++c) ASSERT_EQ(out.at(x, y)[c], want[c]) << x << "," << y << " channel " << c;
    }
  EXPECT_EQ(processor.m_fnProcessTask(task.get(), nullptr, inView, outView), E_POINTER);
  EXPECT_EQ(processor.m_fnROI_ConvertTaskData(region, nullptr, &pView), E_POINTER);
}

constexpr char kClarityHit[] = "[DataCache][CacheHit] Get Clarity mask!";

// The blur mask is the cache's whenever the cache supplied it: filled when
// new, used as it is when unchanged, and never freed with the task data.
TEST(ClarityProcessors, BlurMaskComesFromTheCacheAndStaysWithIt) {
  CClarityAdjuster effect;
  CSetClarity processor;
  processor.Init(&effect);
  const int w = 96, h = 64;
  const Image16 source = MakeImage16(w, h, 0, 8);
  const Image16 ref = WholeClarity(effect, source, 70);
  Image16 in = source;
  tagPixelBuffer input = View(in);
  PrepareInfo prepare;
  prepare.imageSourceInfo.bufferData.nWidth = w, prepare.imageSourceInfo.bufferData.nHeight = h;
  prepare.imageSourceInfo.nBlockIndex = 2;
  prepare.imageSourceInfo.rectGroupInput = {0, 0, w, h};
  const auto task = Clarity(70);
  BaseTaskData* pData = nullptr;
  {
    LogCapture log;
    EXPECT_EQ(processor.m_fnPrepareTask(prepare, task.get(), input, &pData), E_POINTER);
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_pDataCacheManager is nullptr!"));
  }
  CFakeCacheAccess cache;
  cache.bEnabled = true;
  processor.m_pDataCacheManager = &cache;
  std::vector<PIXEL> kept(static_cast<size_t>(w) * h * 4, 0);
  ClarityTaskCache entry;
  entry.blurMask.pBuffer = kept.data();
  entry.blurMask.nWidth = w, entry.blurMask.nHeight = h, entry.blurMask.nStride = 4 * w;
  entry.blurMask.nColorDepth = 16, entry.blurMask.nChannelBoundary = 65535;
  cache.pRecord = &entry;
  Image16 out;
  auto run = [&] {
    return PrepareAndProcess(
        [&](BaseTaskData** pp) { return processor.m_fnPrepareTask(prepare, task.get(), input, pp); },
        [&](BaseTaskData* p) { EXPECT_EQ(static_cast<ClarityTaskData*>(p)->blurMask.pBuffer, kept.data()); },
        [&](BaseTaskData* p) {
          out = source;
          tagPixelBuffer output = View(out);
          return processor.m_fnProcessTask(task.get(), p, input, output);
        },
        kClarityHit);
  };
  EXPECT_FALSE(run());
  EXPECT_EQ(cache.eLastID, FUNCTION_SET_CLARITY);
  EXPECT_EQ(cache.nLastIndex, 2);
  EXPECT_EQ(entry.blurMask.nChannelNumber, 4);
  EXPECT_EQ(out.px, ref.px);
  // Unchanged: no new blur; what the record holds is what the block uses.
  cache.bChanged = 0;
  std::fill(kept.begin(), kept.end(), 0);
  EXPECT_TRUE(run());
  EXPECT_EQ(kept, std::vector<PIXEL>(kept.size(), 0));
  EXPECT_NE(out.px, ref.px);
}

class ClarityPipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CTaskProcessorTable::RegisterBuiltIn(); }
  ClarityHandler m_handler;
  ScopedSwitches m_restore;
};

// The neighbourhood (6 pixels at this size; one fewer and every tiling
// misses by hundreds of levels) holds every pixel the blur of a block
// reads. The running-sum blur rounds in its vector middle run and
// truncates near the ends of its column stripes, so how a block is striped
// can move the blurred value, and the result, by one level.
TEST_F(ClarityPipeline, EveryTilingGivesTheWholeImageResult) {
  const Image16 source = MakeImage16(600, 400, 2, 17);
  RenderOptions options;
  options.pHandler = &m_handler;
  for (int n : {100, -60}) {
    SCOPED_TRACE(n);
    const Image16 ref = WholeClarity(m_handler.m_clarity, source, n);
    EXPECT_NE(ref.px, source.px);
    const std::vector<Config> host = HostConfigurations();
    ExpectTilesEqual(source, {Clarity(n)}, ref, 1, options, host);
  }
}

TEST_F(ClarityPipeline, UnchangedSecondRenderHitsTheCacheForEveryBlock) {
  RenderOptions options;
  options.pHandler = &m_handler;
  const Image16 source = MakeImage16(256, 192, 1, 19);
  ExpectSecondRenderHitsEveryBlock(source, {Clarity(80)}, options, kClarityHit);
}

// The kept blur does not depend on the amount.
TEST_F(ClarityPipeline, KeptBlurServesANewAmount) {
  RenderOptions options;
  options.pHandler = &m_handler;
  const Image16 source = MakeImage16(256, 192, 0, 20);
  ExpectKeptDataServeTheNextSetting(source, {Clarity(80)}, {Clarity(-45)}, options, kClarityHit, true);
}

// With OpenCL on, the block runs in one call on the device: the eight bands
// blurred on the host while the device applies the previous one. A band's
// blur sees the band and its margins of the blur radius, as a block sees
// its neighbourhood, so the result is the whole image's within the one
// level of the host path and of single precision.
TEST_F(ClarityPipeline, OnTheDeviceEveryTilingGivesTheWholeImageResult) {
  if (!HaveOpenCL()) GTEST_SKIP() << "no OpenCL device";
  const Image16 source = MakeImage16(1200, 800, 0, 21);
  RenderOptions options;
  options.pHandler = &m_handler;
  LogCapture log;
  for (int n : {100, -60}) {
    SCOPED_TRACE(n);
    const Image16 ref = WholeClarity(m_handler.m_clarity, source, n);
    std::vector<Config> device;
    for (const Config& cfg : EveryConfiguration())
      if (cfg.ocl && cfg.threads == 0) device.push_back(cfg);
    ASSERT_FALSE(device.empty());
    ExpectTilesEqual(source, {Clarity(n)}, ref, 1, options, device);
  }
  EXPECT_TRUE(log.Contains("INTERFACE: CSetClarityOCL::ProcessTask() end"));
}

}  // namespace
