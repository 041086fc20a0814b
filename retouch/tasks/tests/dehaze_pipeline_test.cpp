// The dehaze processor, alone and through the pipeline: the skip test, the
// neighbourhood of the whole source, the picture's statistics made once, the
// rows of the family, and every tiling of a photo against the effect run on
// the whole picture at once.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <memory>
#include <vector>

#include "LogCapture.h"
#include "retouch/interface/EffectHandler.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "retouch/tasks/DehazeProcessors.h"
#include "retouch/tasks/EffectFamily.h"
#include "kit/PipelineKit.h"
#include "kit/TileMatrix.h"
#include "WholeImage.h"
#include "CachedRenders.h"

using namespace pipelinekit;

namespace {

// The resampler's OpenCV workers are threads the race checker cannot see
// into; kept on the calling thread, the checker sees only the project's pools.
const bool kOpenCVOnCallingThread = [] {
  cv::setNumThreads(0);
  return true;
}();

const char kPhoto[] = "/usr/share/backgrounds/mate/nature/GreenMeadow.jpg";

class DehazeHandler : public CEffectHandler {
 public:
  void* GetEffectByID(_FUNCTION_ID id, EFFECT_VERSION) override {
    return id == FUNCTION_SET_DEHAZE ? &m_dehaze : nullptr;
  }
  CDehaze m_dehaze;
};

std::shared_ptr<CDehazeSetting> Dehaze(float fAmount, int nVersion = 9) {
  auto s = std::make_shared<CDehazeSetting>(tagDehazeSetting{fAmount});
  s->eEffectVersion = static_cast<EFFECT_VERSION>(nVersion);
  return s;
}

// A crop of the photo as 16-bit BGRA, opaque; empty when it is not there.
Image16 PhotoCrop(int width, int height) {
  Image16 img;
  const cv::Mat photo = cv::imread(kPhoto, cv::IMREAD_COLOR);
  if (photo.empty() || photo.cols < width || photo.rows < height) return img;
  img.width = width, img.height = height, img.stride = 4 * width;
  img.px.resize(static_cast<size_t>(img.stride) * height);
  const int x0 = (photo.cols - width) / 2, y0 = (photo.rows - height) / 2;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const cv::Vec3b& bgr = photo.at<cv::Vec3b>(y0 + y, x0 + x);
      uint16_t* p = img.at(x, y);
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint16_t>(bgr[c] * 257);
      p[3] = 65535;
    }
  return img;
}

tagPixelBuffer Pixels(std::vector<uint16_t>& v, int w, int h, int channels) {
  tagPixelBuffer b;
  b.pBuffer = v.data();
  b.nWidth = w, b.nHeight = h, b.nStride = w * channels;
  b.nChannelNumber = channels;
  b.nColorDepth = 16;
  b.nChannelBoundary = 65535;
  return b;
}

// The effect's three steps on the whole picture at once.
Image16 WholeDehaze(CDehaze& effect, const Image16& source, float fAmount) {
  Image16 in = source, out = source;
  tagBufferData whole = in.AsBuffer();
  CDehazeSetting setting(tagDehazeSetting{fAmount});
  CDehazeData data;
  EXPECT_EQ(effect.GenerateEffectData(&setting, &data, whole), S_OK);
  const int w = source.width, h = source.height;
  std::vector<uint16_t> dh(static_cast<size_t>(w) * h * 4), mask(static_cast<size_t>(w) * h);
  tagPixelBuffer input = View(in), output = View(out), bdh = Pixels(dh, w, h, 4), bm = Pixels(mask, w, h, 1);
  tagVxRECT rc{0, 0, w, h};
  const int radius = static_cast<int>(static_cast<float>(std::min(w, h)) * 0.2f + 1.0f);
  EXPECT_EQ(effect.PrepareTask(bdh, bm, data.haze_mask, data.sky_mask, input, data.atm_light, data.atm_light_max,
                               radius, rc, data.scale_ratio),
            S_OK);
  EXPECT_EQ(effect.ProcessTask(output, input, bdh, bm, setting, data.atm_light), S_OK);
  return out;
}

TEST(DehazeProcessors, SkipTestNeighbourhoodAndLinks) {
  CDehaze effect;
  CSetDehaze processor;
  ImageSourceInfo source;
  source.bufferData.nWidth = 4000, source.bufferData.nHeight = 3000;
  LogCapture log;
  EXPECT_EQ(processor.GetNeighborSize(source, Dehaze(50).get()), 1);  // no effect object
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnEx_] m_pProcessor is nullptr!"));
  EXPECT_EQ(processor.IsSupportInPlace(), 0);
  ASSERT_EQ(processor.Init(&effect), S_OK);
  EXPECT_EQ(processor.GetNeighborSize(source, Dehaze(50).get()), 772);
  source.bUseChunk = true;
  source.bufferDataChunk.nWidth = 8000, source.bufferDataChunk.nHeight = 4000;
  EXPECT_EQ(processor.GetNeighborSize(source, Dehaze(50).get()), 1027);
  struct Case {
    float f;
    int skip;
  } cases[] = {{0.0f, 1}, {100.5f, 1}, {-101.0f, 1}, {100.0f, 0}, {-100.0f, 0}, {0.5f, 0}};
  for (const Case& c : cases) EXPECT_EQ(processor.IsNoEffect(Dehaze(c.f).get()), c.skip) << c.f;
  EXPECT_EQ(processor.IsNoEffect(nullptr), 1);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnEx_] pTaskInfo is nullptr!"));
  EXPECT_EQ(processor.IsEqualTask(Dehaze(5).get(), Dehaze(5).get()), 1);
  EXPECT_EQ(processor.IsEqualTask(Dehaze(5).get(), Dehaze(6).get()), 0);
  EXPECT_EQ(processor.IsEqualTask(Dehaze(5).get(), nullptr), 0);
}

// The statistics follow the source alone: data handed in is kept, and a
// missing setting makes none.
TEST(DehazeProcessors, StatisticsAreMadeOnce) {
  CDehaze effect;
  CSetDehaze processor;
  processor.Init(&effect);
  Image16 img = MakeImage16(64, 48, 0, 5);
  const tagBufferData whole = img.AsBuffer();
  CBaseEffectData* pData = nullptr;
  ASSERT_EQ(processor.GenerateEffectData(Dehaze(50).get(), pData, whole), S_OK);
  std::unique_ptr<CBaseEffectData> owned(pData);
  auto* pDehaze = dynamic_cast<CDehazeData*>(pData);
  ASSERT_NE(pDehaze, nullptr);
  EXPECT_EQ(pDehaze->nSettingID, CDehazeSetting::kSettingID);
  EXPECT_NE(pDehaze->haze_mask.pBuffer, nullptr);
  CBaseEffectData* pAgain = pData;
  EXPECT_EQ(processor.GenerateEffectData(Dehaze(-30).get(), pAgain, whole), S_OK);
  EXPECT_EQ(pAgain, pData);
  CBaseEffectData* pNone = nullptr;
  EXPECT_EQ(processor.GenerateEffectData(nullptr, pNone, whole), E_POINTER);
  EXPECT_EQ(pNone, nullptr);
}

TEST(DehazeProcessors, PreparationAndProcessingRefuseWhatIsMissing) {
  CDehaze effect;
  CSetDehaze processor;
  processor.Init(&effect);
  Image16 img = MakeImage16(32, 32, 0, 9);
  tagPixelBuffer input = View(img);
  PrepareInfo prepare;
  prepare.imageSourceInfo.bufferData.nWidth = 32, prepare.imageSourceInfo.bufferData.nHeight = 32;
  prepare.rectTask = {0, 0, 32, 32};
  const auto task = Dehaze(50);
  LogCapture log;
  BaseTaskData* pData = nullptr;
  EXPECT_EQ(processor.m_fnPrepareTask(prepare, task.get(), input, &pData, nullptr), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_pDataCacheManager is nullptr!"));
  CFakeCacheAccess cache;
  processor.m_pDataCacheManager = &cache;
  EXPECT_EQ(processor.m_fnPrepareTask(prepare, task.get(), input, &pData, nullptr), E_POINTER);
  std::unique_ptr<BaseTaskData> owned(pData);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pDehazeData is nullptr!"));
  EXPECT_EQ(processor.m_fnPrepareTask(prepare, nullptr, input, &pData, nullptr), E_POINTER);
  EXPECT_EQ(processor.m_fnProcessTask(task.get(), nullptr, input, input), E_POINTER);
  // No task: the output is left alone.
  EXPECT_EQ(processor.m_fnProcessTask(nullptr, owned.get(), input, input), S_OK);
  // The release writes its entry and end lines around the record it frees.
  EXPECT_EQ(processor.TearDownTaskData(nullptr), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pTaskData is nullptr!"));
  EXPECT_EQ(processor.TearDownTaskData(owned.release()), S_OK);
  EXPECT_TRUE(log.Contains("INTERFACE: CSetDehaze::m_fnRelaseTaskData() entry"));
  EXPECT_TRUE(log.Contains("INTERFACE: CSetDehaze::m_fnRelaseTaskData() end"));
}

// A block prepared whole and processed in one region view gives the
// effect's whole-picture result on that region, the rest untouched.
// A 120 x 90 picture with its statistics, the effect's whole-picture result
// at 60, and the preparation of the picture as one block.
class DehazeBlock : public ::testing::Test {
 protected:
  void SetUp() override {
    processor.Init(&effect);
    processor.m_pDataCacheManager = &cache;
    const tagBufferData whole = in.AsBuffer();
    CBaseEffectData* pData = nullptr;
    ASSERT_EQ(processor.GenerateEffectData(task.get(), pData, whole), S_OK);
    ownedEffect.reset(pData);
    pEffect = pData;
    prepare.imageSourceInfo.bufferData.nWidth = w, prepare.imageSourceInfo.bufferData.nHeight = h;
    prepare.rectTask = {0, 0, w, h};
  }
  static constexpr int w = 120, h = 90;
  CDehaze effect;
  CSetDehaze processor;
  CFakeCacheAccess cache;
  const Image16 source = MakeImage16(w, h, 0, 4);
  const Image16 ref = WholeDehaze(effect, source, 60.0f);
  Image16 in = source;
  tagPixelBuffer input = View(in);
  const std::shared_ptr<CDehazeSetting> task = Dehaze(60);
  std::unique_ptr<CBaseEffectData> ownedEffect;
  CBaseEffectData* pEffect = nullptr;
  PrepareInfo prepare;
};

TEST_F(DehazeBlock, RegionViewsOfThePreparedBlock) {
  BaseTaskData* pData = nullptr;
  ASSERT_EQ(processor.m_fnPrepareTask(prepare, task.get(), input, &pData, pEffect), S_OK);
  std::unique_ptr<BaseTaskData> owned(pData);
  const tagVxRECT region{25, 10, 95, 70};
  BaseTaskData* pView = nullptr;
  ASSERT_EQ(processor.m_fnROI_ConvertTaskData(region, pData, &pView), S_OK);
  std::unique_ptr<BaseTaskData> ownedView(pView);
  Image16 out = source;
  tagPixelBuffer output = View(out), inView, outView;
  ASSERT_EQ(CBaseTaskProcessor::m_fnROI_ConvertPixelBuffer(region, input, inView, 4), S_OK);
  ASSERT_EQ(CBaseTaskProcessor::m_fnROI_ConvertPixelBuffer(region, output, outView, 4), S_OK);
  ASSERT_EQ(processor.m_fnProcessTask(task.get(), pView, inView, outView), S_OK);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120; ++x) {
      const bool inside = x >= 25 && x < 95 && y >= 10 && y < 70;
      const uint16_t* want = inside ? ref.at(x, y) : source.at(x, y);
      for (int c = 0; c < 4; ++c) ASSERT_EQ(out.at(x, y)[c], want[c]) << x << "," << y << " channel " << c;
    }
}

constexpr char kDehazeHit[] = "[DataCache][CacheHit] Apply Dehazing!";

// The restored block and its haze map are the cache's whenever the cache
// supplied them: made when new, used as they are when unchanged, and never
// freed with the task data.
TEST_F(DehazeBlock, BlockDataComeFromTheCacheAndStayWithIt) {
  prepare.imageSourceInfo.nBlockIndex = 1;
  cache.bEnabled = true;
  std::vector<uint16_t> restored(static_cast<size_t>(w) * h * 4), haze(static_cast<size_t>(w) * h);
  DehazeTaskCache entry;
  entry.dehazeBuf = Pixels(restored, w, h, 4);
  entry.hazeMask = Pixels(haze, w, h, 1);
  cache.pRecord = &entry;
  Image16 out;
  auto run = [&] {
    return PrepareAndProcess(
        [&](BaseTaskData** pp) { return processor.m_fnPrepareTask(prepare, task.get(), input, pp, pEffect); },
        [&](BaseTaskData* p) {
          EXPECT_EQ(static_cast<DehazeTaskData*>(p)->dehazeBuf.pBuffer, restored.data());
          EXPECT_EQ(static_cast<DehazeTaskData*>(p)->hazeMask.pBuffer, haze.data());
        },
        [&](BaseTaskData* p) {
          out = source;
          tagPixelBuffer output = View(out);
          return processor.m_fnProcessTask(task.get(), p, input, output);
        },
        kDehazeHit);
  };
  EXPECT_FALSE(run());
  EXPECT_EQ(cache.eLastID, FUNCTION_SET_DEHAZE);
  EXPECT_EQ(cache.nLastIndex, 1);
  EXPECT_EQ(out.px, ref.px);
  cache.bChanged = 0;
  std::fill(restored.begin(), restored.end(), 0);
  EXPECT_TRUE(run());
  EXPECT_EQ(restored, std::vector<uint16_t>(restored.size(), 0));
  EXPECT_NE(out.px, ref.px);
}

TEST(DehazeFamily, ProcessorAtVersionNineOnly) {
  CTaskProcessorTable::RegisterBuiltIn();
  ProcessorEntry entry{};
  EXPECT_TRUE(CTaskProcessorTable::Find(FUNCTION_SET_DEHAZE, TableCode(PROCESSOR_TABLE_CPU, 9), entry));
  EXPECT_FALSE(CTaskProcessorTable::Find(FUNCTION_SET_DEHAZE, TableCode(PROCESSOR_TABLE_CPU, 8), entry));
  EXPECT_FALSE(CTaskProcessorTable::Find(FUNCTION_SET_DEHAZE, TableCode(PROCESSOR_TABLE_OCL, 9), entry));
  const FamilyRow* row = FindFamilyRow(FUNCTION_SET_DEHAZE, 9);
  ASSERT_NE(row, nullptr);
  tagTaskInfo record{};
  record.functionId = FUNCTION_SET_DEHAZE;
  record.tagDehazeSetting.fAmount = 35.0f;
  CSettingInfo info;
  info.eEffectVersion = static_cast<EFFECT_VERSION>(9);
  TaskInfoList a, b;
  const auto built = row->pfnBuild(record, info, a, b);
  const CDehazeSetting* pSetting = SettingOf<CDehazeSetting>(built.get());
  ASSERT_NE(pSetting, nullptr);
  EXPECT_EQ(pSetting->fAmount, 35.0f);
}

class DehazePipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CTaskProcessorTable::RegisterBuiltIn(); }
  DehazeHandler m_handler;
  ScopedSwitches m_restore;
};

// One block is the whole picture and gives its result exactly. More blocks
// restore themselves from the same statistics, but each block's guided
// filter samples and resizes the coarse maps in the block's own coordinates
// and its box blurs clamp at the block's edges, so tilings are not
// byte-equal. The bound is chosen: above the 96 levels those differences
// reach on this photo, far below what a misplaced block or a wrongly scaled
// map gives.
TEST_F(DehazePipeline, EveryTilingIsCloseToTheWholePicture) {
  const Image16 source = PhotoCrop(640, 400);
  if (source.px.empty()) GTEST_SKIP() << "mate-backgrounds is not installed";
  RenderOptions options;
  options.pHandler = &m_handler;
  const std::vector<Config> host = HostConfigurations();
  for (float f : {50.0f, -40.0f}) {
    SCOPED_TRACE(f);
    const Image16 ref = WholeDehaze(m_handler.m_dehaze, source, f);
    EXPECT_GT(MaxDifference(ref, source), 1000);
    for (size_t i = 3; i < ref.px.size(); i += 4) ASSERT_EQ(ref.px[i], 65535);
    ExpectTilesEqual(source, {Dehaze(f)}, ref, 256, options, host);
  }
}

TEST_F(DehazePipeline, UnchangedSecondRenderHitsTheCacheForEveryBlock) {
  RenderOptions options;
  options.pHandler = &m_handler;
  const Image16 source = MakeImage16(96, 64, 1, 23);
  ExpectSecondRenderHitsEveryBlock(source, {Dehaze(50)}, options, kDehazeHit);
}

// The kept blocks do not depend on the amount, which only the blend uses.
TEST_F(DehazePipeline, KeptBlocksServeANewAmount) {
  RenderOptions options;
  options.pHandler = &m_handler;
  const Image16 source = MakeImage16(96, 64, 0, 24);
  ExpectKeptDataServeTheNextSetting(source, {Dehaze(50)}, {Dehaze(-30)}, options, kDehazeHit, true);
}

}  // namespace
