// The sharpening processors, alone and through the pipeline: the whole
// source scanned once per image object, the blocks' blur and mask kept by
// the image's data cache, and every tiling of the sharpen task equal to the
// effect applied to the whole image.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

#include "retouch/interface/EffectHandler.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "retouch/tasks/DetailProcessors.h"
#include "kit/PipelineKit.h"
#include "kit/TileMatrix.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "CachedRenders.h"

using namespace pipelinekit;

namespace {

class SharpnessHandler : public CEffectHandler {
 public:
  void* GetEffectByID(_FUNCTION_ID id, EFFECT_VERSION) override {
    return id == FUNCTION_INTERNAL_SHARPNESS_INFO || id == FUNCTION_SET_SHARP ? &m_sharpness : nullptr;
  }
  CSharpness m_sharpness;
};

std::shared_ptr<CSharpenSetting> Sharpen(_FUNCTION_ID id, int amount, float radius, int detail, int mask,
                                         int mode = 0) {
  auto s = std::make_shared<CSharpenSetting>();
  s->eFunctionID = id, s->eEffectVersion = EFFECT_VERSION_3;
  s->m_Setting.nAmount = amount, s->m_Setting.fRadius = radius, s->m_Setting.fMidRadius = 8.0f;
  s->m_Setting.nDetail = detail, s->m_Setting.nMask = mask, s->m_Setting.nOutputMode = mode;
  return s;
}

// The analysis and the sharpen task, as the interface always pushes them.
TaskInfoList SharpenPair(int amount, float radius, int detail, int mask) {
  return {Sharpen(FUNCTION_INTERNAL_SHARPNESS_INFO, amount, radius, detail, mask),
          Sharpen(FUNCTION_SET_SHARP, amount, radius, detail, mask)};
}

tagPixelBuffer View(Image16& img) {
  tagPixelBuffer b;
  b.pBuffer = img.px.data();
  b.nWidth = img.width, b.nHeight = img.height, b.nStride = img.stride;
  b.nChannelNumber = 4, b.nColorDepth = 16, b.nChannelBoundary = 65535, b.eColorSpace = ROMMRGB_SPACE;
  return b;
}

struct Planes {
  std::vector<PIXEL> luma;
  std::vector<int> c1, c2, image;
  std::vector<PIXEL> mask;
  tagPixelBuffer L, M;
  tagIntPixelBuffer C1, C2, I;
  Planes(int w, int h)
      : luma(static_cast<size_t>(w) * h), c1(luma.size()), c2(luma.size()), image(luma.size()), mask(luma.size()) {
    for (tagPixelBuffer* p : {&L, &M}) p->nWidth = w, p->nHeight = h, p->nStride = w, p->nChannelNumber = 1;
    for (tagIntPixelBuffer* p : {&C1, &C2, &I}) p->nWidth = w, p->nHeight = h, p->nStride = w;
    L.pBuffer = luma.data(), M.pBuffer = mask.data();
    C1.pBuffer = c1.data(), C2.pBuffer = c2.data(), I.pBuffer = image.data();
    L.nChannelBoundary = M.nChannelBoundary = 65535;
  }
};

// The statistics of the whole image and the staged sharpening over it.
Image16 WholeSharpen(const Image16& source, const CSharpenSetting& s) {
  CSharpness sharp;
  Image16 in = source, out = source;
  tagPixelBuffer input = View(in), output = View(out);
  tagSharpnessInfo info;
  {
    Planes p(source.width, source.height);
    EXPECT_EQ(sharp.RGBToLumiColorSpace(input, p.L, p.C1, p.C2), S_OK);
    EXPECT_EQ(sharp.GetBlurTenfold(p.L.pBuffer, p.I.pBuffer, source.width, source.height, source.width,
                                   s.m_Setting.fMidRadius),
              S_OK);
    EXPECT_EQ(sharp.GetSharpenessInfo(p.L, p.I, info), S_OK);
  }
  Planes p(source.width, source.height);
  EXPECT_EQ(sharp.RGBToLumiColorSpace(input, p.L, p.C1, p.C2), S_OK);
  EXPECT_EQ(sharp.GetBlurTenfold(p.L.pBuffer, p.I.pBuffer, source.width, source.height, source.width,
                                 s.m_Setting.fRadius),
            S_OK);
  EXPECT_EQ(sharp.GetNormalEdge(p.L, p.I, info), S_OK);
  EXPECT_EQ(sharp.GetSharpenessMask(p.L, p.I, p.M, s, info), S_OK);
  EXPECT_EQ(sharp.ApplySharpeness(p.L, p.I, p.M, input, s, info), S_OK);
  EXPECT_EQ(sharp.GetSharpnessOutput(p.L, p.C1, p.C2, output, s), S_OK);
  return out;
}

class SharpnessPipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CTaskProcessorTable::RegisterBuiltIn(); }
  SharpnessHandler m_handler;
  ScopedSwitches m_restore;
  const int32_t m_nSSEVersion = RetouchModuleInfo::s_nSSEVersion;
};

TEST_F(SharpnessPipeline, EveryTilingGivesTheWholeImageResult) {
  RenderOptions options;
  options.pHandler = &m_handler;
  struct Case {
    int w, h, amount;
    float radius;
    int detail, mode;
  } cases[] = {{25, 20, 80, 1.0f, 10, 0}, {25, 21, 100, 2.0f, 0, 2},
               // A buffer narrower than the blur's window is blurred with a
               // smaller radius: keep every block and its margins wider
               // than 2r + 1.
               {37, 61, 50, 3.0f, 30, 0}, {37, 61, 50, 3.6f, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " radius " << c.radius << " mode " << c.mode);
    const Image16 source = MakeImage16(c.w, c.h, 3, 29);
    const auto task = Sharpen(FUNCTION_SET_SHARP, c.amount, c.radius, c.detail, 0, c.mode);
    const auto scan = Sharpen(FUNCTION_INTERNAL_SHARPNESS_INFO, c.amount, c.radius, c.detail, 0, c.mode);
    const Image16 ref = WholeSharpen(source, *task);
    EXPECT_NE(ref.px, source.px);
    ExpectTilesEqual(source, {scan, task}, ref, 0, options, HostConfigurations());
    // The device converts as the plain host form does, in double precision
    // (the vector form rounds in single precision, which the sharpening
    // amplifies): against the plain forms it differs by the normal edge's
    // single-precision bound only.
    RetouchModuleInfo::s_nSSEVersion = 0;
    const Image16 plain = WholeSharpen(source, *task);
    ExpectTilesEqual(source, {scan, task}, plain, Tolerance(0, 1), options);
    RetouchModuleInfo::s_nSSEVersion = m_nSSEVersion;
  }
}

constexpr char kSharpnessHit[] = "[DataCache][CacheHit] Get Sharpness Data!";
constexpr char kScanEntry[] = "INTERFACE: CInternalSharpnessInfo::m_fnPrepareTask() entry";

TEST_F(SharpnessPipeline, UnchangedSecondRenderHitsTheCacheForEveryBlock) {
  RenderOptions options;
  options.pHandler = &m_handler;
  const Image16 source = MakeImage16(37, 61, 3, 11);
  ExpectSecondRenderHitsEveryBlock(source, SharpenPair(80, 2.0f, 10, 30), options, kSharpnessHit);
}

// The kept blur and mask follow the radius and the mask switch only: a new
// amount and detail reuse them, a new radius makes them again.
TEST_F(SharpnessPipeline, KeptBlurAndMaskServeANewAmountButNotANewRadius) {
  RenderOptions options;
  options.pHandler = &m_handler;
  const Image16 source = MakeImage16(37, 61, 0, 12);
  const TaskInfoList first = SharpenPair(80, 2.0f, 10, 30);
  ExpectKeptDataServeTheNextSetting(source, first, SharpenPair(35, 2.0f, 40, 30), options, kSharpnessHit, true);
  ExpectKeptDataServeTheNextSetting(source, first, SharpenPair(80, 3.0f, 10, 30), options, kSharpnessHit, false);
}

// The statistics are the image object's: its second render does not scan,
// whatever the new setting, and a new image object scans again.
TEST_F(SharpnessPipeline, TheSourceIsScannedOncePerImageObject) {
  RenderOptions options;
  options.pHandler = &m_handler;
  const Image16 source = MakeImage16(37, 61, 0, 13);
  const TaskInfoList first = SharpenPair(50, 2.0f, 10, 0), second = SharpenPair(90, 2.5f, 0, 20);
  for (int object = 0; object < 2; ++object) {
    const TwoRenders r = RenderTwice(source, first, second, Config{3, true, 0, false}, false, options);
    ASSERT_EQ(r.hrFirst, S_OK);
    ASSERT_EQ(r.hrSecond, S_OK);
    EXPECT_GE(CountLines(r.firstLog, kScanEntry), 1u) << "image object " << object;
    EXPECT_EQ(CountLines(r.secondLog, kScanEntry), 0u) << "image object " << object;
    EXPECT_NE(r.second.px, r.first.px);
  }
}

// The amount's range ends at 100: a larger one is refused when the block
// is sharpened, and the render fails rather than reporting an unsharpened
// picture as done.
TEST_F(SharpnessPipeline, AnAmountAboveTheRangeFailsTheRender) {
  RenderOptions options;
  options.pHandler = &m_handler;
  const Image16 source = MakeImage16(37, 61, 0, 14);
  for (int amount : {101, 150}) {
    LogCapture log;
    HRESULT hr = S_OK;
    RenderConfig(source, SharpenPair(amount, 2.0f, 10, 0), Config{2, true, 0, false}, hr, options);
    EXPECT_LT(hr, 0) << amount;
    EXPECT_TRUE(log.Contains("[Assert] m_pProcessor->ApplySharpeness(")) << amount;
  }
}

// A block's planes are its own; its blur and mask are the cache's whenever
// the cache supplied them, and then survive the release.
TEST(SharpnessProcessors, BlurAndMaskComeFromTheCacheAndStayWithIt) {
  const int w = 40, h = 30;
  const Image16 source = MakeImage16(w, h, 0, 21);
  CSharpness effect;
  SharpnessInfoData record;
  CSetSharpness sharpen;
  ASSERT_EQ(sharpen.Init(&effect), S_OK);
  ASSERT_EQ(sharpen.LinkInputData(&record), S_OK);
  const auto task = Sharpen(FUNCTION_SET_SHARP, 90, 2.0f, 5, 40);
  {
    CInternalSharpnessInfo scan;
    scan.Init(&effect);
    scan.LinkOutputData(&record);
    PrepareInfo whole;
    Image16 scanned = source;
    whole.imageSourceInfo.bufferData = scanned.AsBuffer();
    ASSERT_EQ(scan.m_fnPrepareTask(whole, task.get(), tagPixelBuffer(), nullptr), S_OK);
  }
  PrepareInfo prepare;
  prepare.imageSourceInfo.nBlockIndex = 3;
  prepare.imageSourceInfo.rectGroupInput = {10, 20, 10 + w, 20 + h};
  Image16 in = source;
  tagPixelBuffer input = View(in);

  CFakeCacheAccess cache;
  BaseTaskData* pData = nullptr;
  {
    LogCapture log;
    EXPECT_EQ(sharpen.m_fnPrepareTask(prepare, task.get(), input, &pData), E_POINTER);
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_pDataCacheManager is nullptr!"));
  }
  sharpen.m_pDataCacheManager = &cache;
  // One block prepared and processed; the output and the prepared data.
  auto run = [&](Image16& out) {
    pData = nullptr;
    EXPECT_EQ(sharpen.m_fnPrepareTask(prepare, task.get(), input, &pData), S_OK);
    out = source;
    tagPixelBuffer output = View(out);
    EXPECT_EQ(sharpen.m_fnProcessTask(task.get(), pData, input, output), S_OK);
    return static_cast<SharpnessTaskData*>(pData);
  };

  // Cache off, or on without a record for the block: the block's own.
  Image16 own, viaCache, hit;
  for (bool bEnabled : {false, true}) {
    cache.bEnabled = bEnabled;
    Image16 out;
    EXPECT_TRUE(run(out)->bOwnsMaskAndImage);
    EXPECT_EQ(sharpen.m_fnRelaseTaskData(pData), S_OK);
    if (!bEnabled) own = out;
    EXPECT_EQ(out.px, own.px);
  }
  EXPECT_NE(own.px, source.px);
  EXPECT_EQ(cache.eLastID, FUNCTION_SET_SHARP);
  EXPECT_EQ(cache.nLastIndex, 3);
  EXPECT_EQ(cache.rectLast.left, 10);
  EXPECT_EQ(cache.rectLast.top, 20);
  EXPECT_EQ(cache.rectLast.right, 10 + w);
  EXPECT_EQ(cache.rectLast.bottom, 20 + h);

  // A record to fill: the same result, and its buffers outlive the release.
  std::vector<PIXEL> mask(static_cast<size_t>(w) * h, 7);
  std::vector<int> image(mask.size(), 7);
  SharpnessTaskCache entry;
  entry.sharpnessData.MaskBuffer.pBuffer = mask.data();
  entry.sharpnessData.ImageBuffer.pBuffer = image.data();
  for (auto* b : {&entry.sharpnessData.MaskBuffer.nWidth, &entry.sharpnessData.ImageBuffer.nWidth,
                  &entry.sharpnessData.MaskBuffer.nStride, &entry.sharpnessData.ImageBuffer.nStride})
    *b = w;
  entry.sharpnessData.MaskBuffer.nHeight = entry.sharpnessData.ImageBuffer.nHeight = h;
  cache.pRecord = &entry;
  cache.bChanged = 1;
  {
    LogCapture log;
    SharpnessTaskData* pPrepared = run(viaCache);
    EXPECT_FALSE(pPrepared->bOwnsMaskAndImage);
    EXPECT_EQ(pPrepared->sharpnessData.MaskBuffer.pBuffer, mask.data());
    EXPECT_EQ(pPrepared->sharpnessData.ImageBuffer.pBuffer, image.data());
    EXPECT_EQ(sharpen.m_fnRelaseTaskData(pData), S_OK);
    EXPECT_FALSE(log.Contains(kSharpnessHit));
  }
  EXPECT_EQ(viaCache.px, own.px);
  EXPECT_NE(mask, std::vector<PIXEL>(mask.size(), 7));

  // Unchanged: the kept data are used as they are, neither blurred nor
  // masked again.
  const std::vector<PIXEL> keptMask = mask;
  const std::vector<int> keptImage = image;
  cache.bChanged = 0;
  {
    LogCapture log;
    run(hit);
    EXPECT_TRUE(log.Contains(kSharpnessHit));
    EXPECT_EQ(sharpen.m_fnRelaseTaskData(pData), S_OK);
  }
  EXPECT_EQ(hit.px, own.px);
  EXPECT_EQ(mask, keptMask);
  EXPECT_EQ(image, keptImage);
  std::fill(image.begin(), image.end(), 0);
  run(hit);
  EXPECT_EQ(sharpen.m_fnRelaseTaskData(pData), S_OK);
  EXPECT_EQ(image, std::vector<int>(image.size(), 0));
  EXPECT_NE(hit.px, own.px) << "the kept blur is what the block sharpens with";
}

// The scan step alone with its record.
TEST(SharpnessProcessors, ScanCoversEveryColumnOnceAndThenReportsNoEffect) {
  Image16 source = MakeImage16(2049, 1024, 0, 5);
  CSharpness effect;
  SharpnessInfoData record;
  CInternalSharpnessInfo scan;
  ASSERT_EQ(scan.Init(&effect), S_OK);
  const auto setting = Sharpen(FUNCTION_INTERNAL_SHARPNESS_INFO, 40, 1.0f, 0, 0);
  EXPECT_EQ(scan.IsNoEffect(setting.get()), 1) << "no record linked";
  ASSERT_EQ(scan.LinkOutputData(&record), S_OK);
  EXPECT_EQ(scan.IsNoEffect(setting.get()), 0);
  EXPECT_EQ(scan.IsNoEffect(Sharpen(FUNCTION_INTERNAL_SHARPNESS_INFO, 0, 1.0f, 0, 0).get()), 1);
  EXPECT_EQ(record.sharpnessInfo.nPivot, 1);
  EXPECT_EQ(record.sharpnessInfo.nMaxEdge, -65535);
  EXPECT_EQ(record.sharpnessInfo.nMinEdge, 65535);

  PrepareInfo prepare;
  prepare.imageSourceInfo.bufferData = source.AsBuffer();
  const tagPixelBuffer unused;
  ASSERT_EQ(scan.m_fnPrepareTask(prepare, setting.get(), unused, nullptr), S_OK);
  const uint64_t counted = std::accumulate(std::begin(record.sharpnessInfo.nRangeNumber),
                                           std::end(record.sharpnessInfo.nRangeNumber), uint64_t{0});
  EXPECT_EQ(counted, 2049u * 1024u);
  EXPECT_TRUE(record.bReady);
  EXPECT_EQ(scan.IsNoEffect(setting.get()), 1);
  // A second set-up finds the record ready and counts nothing more.
  ASSERT_EQ(scan.m_fnPrepareTask(prepare, setting.get(), unused, nullptr), S_OK);
  EXPECT_EQ(std::accumulate(std::begin(record.sharpnessInfo.nRangeNumber),
                            std::end(record.sharpnessInfo.nRangeNumber), uint64_t{0}),
            counted);
}

TEST(SharpnessProcessors, NeighbourhoodFollowsTheRadius) {
  CSharpness effect;
  CSetSharpness sharpen;
  const ImageSourceInfo source;
  const auto setting = Sharpen(FUNCTION_SET_SHARP, 40, 3.0f, 0, 0);
  EXPECT_EQ(sharpen.GetNeighborSize(source, setting.get()), 0) << "no effect object";
  ASSERT_EQ(sharpen.Init(&effect), S_OK);
  const struct {
    float radius;
    int size;
  } cases[] = {{3.0f, 3}, {3.4f, 3}, {3.6f, 4}, {10.0f, 10}, {1.95f, 3}, {1.6f, 3}};
  for (const auto& c : cases)
    EXPECT_EQ(sharpen.GetNeighborSize(source, Sharpen(FUNCTION_SET_SHARP, 40, c.radius, 0, 0).get()), c.size)
        << c.radius;
  EXPECT_EQ(sharpen.IsNoEffect(Sharpen(FUNCTION_SET_SHARP, 0, 1.0f, 0, 0).get()), 1);
  EXPECT_EQ(sharpen.IsNoEffect(Sharpen(FUNCTION_SET_SHARP, -3, 1.0f, 0, 0).get()), 1);
  EXPECT_EQ(sharpen.IsNoEffect(setting.get()), 0);
}

}  // namespace
