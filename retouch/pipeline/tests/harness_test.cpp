// Tiles equal the whole image: one task list of the kit's test processors
// rendered under every configuration of the block stage must give the bytes
// of the naive whole-image reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>
#include <cstdlib>

#include "retouch/tasks/FaceCaches.h"
#include "ocl/OclDevice.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "kit/PipelineKit.h"
#include "kit/TileMatrix.h"

using namespace pipelinekit;

namespace {

class Harness : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterTestProcessors(); }

  // Renders `tasks` over `roi` (angle 0) and returns the output region.
  Image16 Render(const Image16& source, const TaskInfoList& tasks, tagROI roi, const Config& cfg, HRESULT& hr) {
    RenderOptions options;
    options.roi = roi;
    int blocks = 0;
    options.pBlockCount = &blocks;
    Image16 out = RenderConfig(source, tasks, cfg, hr, options);
    EXPECT_EQ(blocks, cfg.blocks);
    return out;
  }

  ScopedSwitches m_restore;

  static ::testing::AssertionResult SameRegion(const Image16& ref, const Image16& out, int left, int top) {
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x)
        if (std::memcmp(ref.at(left + x, top + y), out.at(x, y), 8) != 0)
          return ::testing::AssertionFailure() << "first difference at (" << x << ", " << y << ")";
    return ::testing::AssertionSuccess();
  }
};

TaskInfoList Chain() {
  return {std::make_shared<CTestLutSetting>(3, 17),     std::make_shared<CTestBlurSetting>(2),
          std::make_shared<CTestBlurSetting>(1),        std::make_shared<CTestShiftSetting>(5, -3),
          std::make_shared<CTestLutSetting>(40503, 9),  std::make_shared<CTestBlurSetting>(3),
          std::make_shared<CTestShiftSetting>(-2, 4)};
}

TEST_F(Harness, EveryConfigurationEqualsTheWholeImageReference) {
  const Image16 source = MakeImage16(61, 47, 3, 1);
  const TaskInfoList chain = Chain();
  ExpectTilesEqual(source, chain, ReferenceRender(source, chain), 0);
}

TEST_F(Harness, RandomRegionsAndUnevenBandsEqualTheReference) {
  const Image16 source = MakeImage16(97, 1000, 0, 2);
  const TaskInfoList chain = {std::make_shared<CTestBlurSetting>(4), std::make_shared<CTestShiftSetting>(0, 7),
                              std::make_shared<CTestLutSetting>(7, 1)};
  const Image16 ref = ReferenceRender(source, chain);
  // 1000 rows in 3 blocks: bands of 333, 333 and 334.
  HRESULT hr = E_FAIL;
  Image16 out = Render(source, chain, tagROI{}, Config{3, true, 0, false}, hr);
  ASSERT_EQ(hr, S_OK);
  EXPECT_TRUE(SameRegion(ref, out, 0, 0));
  std::mt19937 rng(5);
  for (int i = 0; i < 12; ++i) {
    const int w = 1 + static_cast<int>(rng() % 97), h = 8 + static_cast<int>(rng() % 400);
    const int l = static_cast<int>(rng() % (98 - w)), t = static_cast<int>(rng() % (1001 - h));
    const Config cfg{1 + static_cast<int>(rng() % 8), (rng() & 1) != 0, static_cast<int>(rng() % 3), false};
    SCOPED_TRACE(::testing::Message() << "region " << l << "," << t << " " << w << "x" << h << ", " << cfg.blocks
                                      << " blocks, sbmt " << cfg.sbmt);
    out = Render(source, chain, tagROI{l, t, w, h, 0.0f}, cfg, hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_TRUE(SameRegion(ref, out, l, t));
  }
}

TEST_F(Harness, RotatedRegionsRenderTheirBoundingRectangle) {
  const Image16 source = MakeImage16(80, 90, 2, 3);
  const TaskInfoList chain = {std::make_shared<CTestBlurSetting>(1), std::make_shared<CTestLutSetting>(5, 3)};
  const Image16 ref = ReferenceRender(source, chain);
  // 30 x 20 at 90 degrees from (10, 40): 20 x 30 whose top is 30 rows higher.
  for (float angle : {90.0f, 180.0f, 270.0f, -90.0f}) {
    SCOPED_TRACE(angle);
    Services services;
    CTestImage probe;
    Image16 s = source;
    ImageProperty property = services.Property(s.AsBuffer());
    probe.Initialize(&property);
    tagVxRECT rect;
    const tagROI roi{40, 45, 30, 20, angle};
    probe.m_fnRotateROIRegion(roi, rect);
    HRESULT hr = E_FAIL;
    const Image16 out = Render(source, chain, roi, Config{2, false, 2, false}, hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_TRUE(SameRegion(ref, out, static_cast<int>(rect.left), static_cast<int>(rect.top)));
  }
}

// A task that keeps the render busy until released, so that a cancel from
// another thread lands while it runs.
TEST_F(Harness, CancelFromAnotherThreadEndsTheRenderAfterTheRunningTask) {
  const Image16 source = MakeImage16(300, 200, 0, 4);
  Services services;
  Image16 src = source;
  ImageProperty property = services.Property(src.AsBuffer());
  CTestImage image;
  image.m_nForcedBlocks = 1;
  ASSERT_EQ(image.Initialize(&property), S_OK);
  SetPoolThreads(2);
  TaskInfoList list;
  for (int i = 0; i < 200; ++i) list.push_back(std::make_shared<CTestBlurSetting>(2));
  Image16 out = MakeImage16(300, 200, 0, 9);
  const Image16 untouched = out;
  list.push_back(MakeOutputTask(out));
  image.StartRunAllTask();
  std::atomic<bool> done{false};
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    image.CancelRunAllTask();
    done = true;
  });
  const HRESULT hr = image.RunAllTaskBlock(tagROI{}, list);
  canceller.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(out.px, untouched.px) << "a cancelled block is not written";
  // The next StartRunAllTask clears the cancel; without it a run stops at once.
  TaskInfoList again = {std::make_shared<CTestLutSetting>(1, 1), MakeOutputTask(out)};
  EXPECT_EQ(image.RunAllTaskBlock(tagROI{}, again), E_FAIL);
  image.StartRunAllTask();
  TaskInfoList third = {std::make_shared<CTestLutSetting>(1, 1), MakeOutputTask(out)};
  EXPECT_EQ(image.RunAllTaskBlock(tagROI{}, third), S_OK);
}

TEST_F(Harness, A360ImageRendersAcrossTheSeam) {
  const Image16 source = MakeImage16(40, 12, 0, 6);
  Services services;
  Image16 src = source;
  ImageProperty property = services.Property(src.AsBuffer());
  property.b360Mode = true;
  CTestImage image;
  image.m_nForcedBlocks = 2;
  ASSERT_EQ(image.Initialize(&property), S_OK);
  EXPECT_EQ(image.GetExpandRadius(), 10);
  EXPECT_EQ(image.GetSourceInfo().nSourceWidth, 60);
  // The widened source, row by row: last 10 pixels, the row, first 10.
  Image16 wide = MakeImage16(60, 12, 0, 0);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 60; ++x) std::memcpy(wide.at(x, y), source.at((x - 10 + 40) % 40, y), 8);
  const TaskInfoList chain = {std::make_shared<CTestBlurSetting>(3), std::make_shared<CTestLutSetting>(9, 2)};
  const Image16 ref = ReferenceRender(wide, chain);
  // Registered columns 35..49 become widened 45..59 (reading the right
  // margin); 50..64 would end past the widened width and start at
  // 50 + 10 + 20 - 60 = 20 instead.
  for (const auto& c : {std::make_pair(35, 45), std::make_pair(50, 20)}) {
    Image16 out = MakeImage16(15, 12, 0, 1);
    TaskInfoList list;
    for (const auto& t : chain) list.emplace_back(t->DeepCopy());
    list.push_back(MakeOutputTask(out));
    image.StartRunAllTask();
    ASSERT_EQ(image.RunAllTaskBlock(tagROI{c.first, 0, 15, 12, 0.0f}, list), S_OK);
    EXPECT_TRUE(image.GetSourceInfo().b360Region);
    EXPECT_TRUE(SameRegion(ref, out, c.second, 0)) << c.first;
  }
}

}  // namespace

namespace {

// Large regions are read on the pool while effects spread their work there.
TEST(BlockRead, ARegionReadOnThePoolEqualsTheSerialRead) {
  ScopedSwitches restore;
  for (PIXEL_FORMAT format : {PIXEL_ARGB32, PIXEL_ARGB64}) {
    Image16 big = MakeImage16(1200, 1001, 2, 8);
    tagBufferData buffer = big.AsBuffer();
    std::vector<uint8_t> bytes;
    if (format == PIXEL_ARGB32) {
      bytes.resize(static_cast<size_t>(1200) * 4 * 1001);
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
      buffer.pBuffer = bytes.data();
      buffer.nStride = 1200 * 4;
      buffer.ePixelFormat = PIXEL_ARGB32;
    }
    const tagVxRECT rect{3, 1, 1197, 1001};
    CBufferControl control;
    tagPixelBuffer serial, pooled;
    RetouchModuleInfo::s_bEnableSBMT = false;
    ASSERT_EQ(control.m_fnPreProcessInputBufferROI(buffer, serial, rect), S_OK);
    RetouchModuleInfo::s_bEnableSBMT = true;
    SetPoolThreads(0);
    ASSERT_EQ(control.m_fnPreProcessInputBufferROI(buffer, pooled, rect), S_OK);
    EXPECT_EQ(std::memcmp(serial.pBuffer, pooled.pBuffer, static_cast<size_t>(serial.nStride) * serial.nHeight * 2), 0)
        << format;
    std::free(serial.pBuffer);
    std::free(pooled.pBuffer);
  }
}

}  // namespace

// ---- snapshot resume ----

namespace {

std::atomic<int> g_nCacheWrites{0};
std::atomic<int> g_nCountedPrepares{0};

// The cache task's work: every block that passes it is stored under the
// task's cache type.
class TestCacheWriter : public CBaseTaskProcessor {
 public:
  int IsSupportInPlace() override { return 1; }
  int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) override { return pA && pA->IsEqual(pB); }
  HRESULT LinkOutputData(void* pData) override {
    m_pCache = static_cast<CImageCacheManager*>(pData);
    return S_OK;
  }
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTask, const tagPixelBuffer& input,
                          BaseTaskData** pp) override {
    auto* setting = dynamic_cast<const CCacheBufferSetting*>(pTask);
    if (!setting || !m_pCache) return E_POINTER;
    ++g_nCacheWrites;
    const ImageSourceInfo& info = prepare.imageSourceInfo;
    return m_pCache->WriteCache(input, info.rectGroupInput, info.rectGroupNeeded, info.nBlockIndex,
                                setting->nCacheType);
  }
  CImageCacheManager* m_pCache = nullptr;
};

// An identity task that counts how often a block prepares it.
class TestCountingProcessor : public CBaseTaskProcessor {
 public:
  int IsSupportInPlace() override { return 1; }
  int IsEqualTask(const CBaseTaskInfo*, const CBaseTaskInfo*) override { return 1; }
  HRESULT m_fnPrepareTask(const PrepareInfo&, const CBaseTaskInfo*, const tagPixelBuffer&,
                          BaseTaskData** pp) override {
    ++g_nCountedPrepares;
    *pp = new BaseTaskData;
    return S_OK;
  }
};

class CachedImage : public CTestImage {
 public:
  CImageCacheManager* Snapshots() { return m_pImageCacheManager; }
};

// An image object over a copy of `source`, cut into `blocks` bands.
struct CachedRender {
  CachedRender(const Image16& source, int blocks) : src(source) {
    buffer = src.AsBuffer();
    property = services.Property(buffer);
    image.m_nForcedBlocks = blocks;
    hrInit = image.Initialize(&property);
  }
  Services services;
  Image16 src;
  tagBufferData buffer;
  ImageProperty property;
  CachedImage image;
  HRESULT hrInit = E_FAIL;
};

}  // namespace

TEST_F(Harness, SnapshotResumeEqualsARenderWithTheCacheOff) {
  const int v3 = TableCode(PROCESSOR_TABLE_CPU, 3);
  const ScopedProcessorRow writer(FUNCTION_INTERNAL_CACHE_BUFFER, v3,
                                  {&CreateProcessor<TestCacheWriter>, &Attach<Nothing, OutputImageCaches>});
  CTaskProcessorTable::Register(FUNCTION_SET_WB, v3, {&CreateProcessor<TestCountingProcessor>, &Attach<Nothing>});
  const Image16 source = MakeImage16(61, 47, 3, 4);
  auto chainWithLast = [](uint32_t b) {
    return TaskInfoList{std::make_shared<CNoSettingTask>(FUNCTION_SET_WB), std::make_shared<CTestLutSetting>(3, 17),
                        std::make_shared<CTestBlurSetting>(2),               std::make_shared<CTestShiftSetting>(5, -3),
                        std::make_shared<CTestBlurSetting>(1),               std::make_shared<CTestLutSetting>(7, b)};
  };
  for (int blocks : {1, 3, 8})
    for (bool sbmt : {true, false}) {
      SCOPED_TRACE(::testing::Message() << blocks << " blocks, sbmt " << sbmt);
      Services services;
      Image16 src = source;
      tagBufferData buffer = src.AsBuffer();
      ImageProperty property = services.Property(buffer);
      property.retouchSetting.bEnableSBMT = sbmt;
      property.retouchSetting.bEnableCacheImage = true;
      CachedImage image;
      image.m_nForcedBlocks = blocks;
      ASSERT_EQ(image.Initialize(&property), S_OK);
      SetPoolThreads(2);
      RetouchModuleInfo::s_bEnableSBMT = sbmt;
      for (uint32_t b = 1; b <= 4; ++b) {
        SCOPED_TRACE(::testing::Message() << "render " << b);
        const TaskInfoList chain = chainWithLast(b);
        const Image16 ref = ReferenceRender(source, chain);
        Image16 out = MakeImage16(source.width, source.height, 1, 7);
        TaskInfoList list;
        for (const auto& t : chain) list.emplace_back(t->DeepCopy());
        list.push_back(MakeOutputTask(out));
        g_nCacheWrites = 0;
        g_nCountedPrepares = 0;
        image.StartRunAllTask();
        ASSERT_EQ(image.RunAllTaskBlock(tagROI{}, list), S_OK);
        EXPECT_TRUE(SameRegion(ref, out, 0, 0));
        // Render 1 has nothing to compare with; render 2 stores the five
        // unchanged tasks; later renders start after them.
        EXPECT_EQ(g_nCacheWrites.load(), b == 2 ? blocks : 0);
        EXPECT_EQ(g_nCountedPrepares.load(), b <= 2 ? blocks : 0);
        EXPECT_EQ(image.Snapshots()->GetSnapShotIndex(), b == 1 ? 0u : 5u);
      }
      // With the cache off the same list runs from the source again.
      image.Snapshots()->SetEnable(false);
      g_nCountedPrepares = 0;
      const TaskInfoList chain = chainWithLast(4);
      Image16 out = MakeImage16(source.width, source.height, 1, 7);
      TaskInfoList list;
      for (const auto& t : chain) list.emplace_back(t->DeepCopy());
      list.push_back(MakeOutputTask(out));
      image.StartRunAllTask();
      ASSERT_EQ(image.RunAllTaskBlock(tagROI{}, list), S_OK);
      EXPECT_EQ(g_nCountedPrepares.load(), blocks);
      EXPECT_TRUE(SameRegion(ReferenceRender(source, chain), out, 0, 0));
    }
  CTaskProcessorTable::Unregister(FUNCTION_SET_WB, v3);
}

// Pixel queries come from the interface's thread while renders write the
// map store.
TEST_F(Harness, MapPixelQueriesDuringRendersReadWholePixels) {
  const int v3 = TableCode(PROCESSOR_TABLE_CPU, 3);
  const ScopedProcessorRow writer(FUNCTION_INTERNAL_CACHE_BUFFER, v3,
                                  {&CreateProcessor<TestCacheWriter>, &Attach<Nothing, OutputImageCaches>});
  const Image16 source = MakeImage16(64, 96, 0, 9);
  CachedRender render(source, 4);
  CachedImage& image = render.image;
  ASSERT_EQ(render.hrInit, S_OK);
  SetPoolThreads(2);
  RetouchModuleInfo::s_bEnableSBMT = false;  // the bands themselves on the pool

  std::atomic<bool> stop{false};
  std::atomic<int> answered{0}, wrong{0};
  std::thread query([&] {
    std::mt19937 rng(3);
    while (!stop) {
      const int x = static_cast<int>(rng() % 64), y = static_cast<int>(rng() % 96);
      WORD rgb[3] = {};
      // The interface's map query takes the same road (grey pixels answer,
      // coloured ones need the HSL control, not carried).
      tagPixelInfo info;
      const HRESULT hrQuery = image.QueryTATMapInfo(x, y, info);
      if (hrQuery != S_OK && hrQuery != E_NOTIMPL) continue;
      if (image.Snapshots()->ReadCachePixel(rgb, x, y, TAT_MAP_CACHE) != S_OK) continue;
      ++answered;
      // The store holds the source after a lookup of a = 1, b = 0 or 1.
      const uint16_t* p = source.at(x, y);
      if (!((rgb[0] == p[2] && rgb[2] == p[0]) || (rgb[0] == uint16_t(p[2] + 1) && rgb[2] == uint16_t(p[0] + 1))))
        ++wrong;
    }
  });
  for (int i = 0; i < 24; ++i) {
    Image16 out = MakeImage16(source.width, source.height, 0, 7);
    // Bands of changing sizes make the store reallocate its slots.
    image.m_nForcedBlocks = 1 + i % 4;
    TaskInfoList list{std::make_shared<CTestLutSetting>(1, static_cast<uint32_t>(i & 1)),
                      std::make_shared<CCacheBufferSetting>(TAT_MAP_CACHE), MakeOutputTask(out)};
    image.StartRunAllTask();
    ASSERT_EQ(image.RunAllTaskBlock(tagROI{}, list), S_OK);
  }
  stop = true;
  query.join();
  EXPECT_EQ(wrong.load(), 0);
  WORD rgb[3] = {};
  ASSERT_EQ(image.Snapshots()->ReadCachePixel(rgb, 5, 90, TAT_MAP_CACHE), S_OK);
  EXPECT_EQ(rgb[1], uint16_t(source.at(5, 90)[1] + 1));
}

// The two map getters of a script become cache tasks at their places in the
// block list: each store holds the image as it stands there, over every band.
// A task that moves pixels after the getters makes each band's group cover
// another rectangle than the band: a store answers exactly the pixels the
// groups hold, which are the ones the move reads.
TEST_F(Harness, MapGettersStoreTheImageWhereTheyStand) {
  const Image16 source = MakeImage16(40, 61, 2, 12);
  CachedRender render(source, 3);
  CachedImage& image = render.image;
  ASSERT_EQ(render.hrInit, S_OK);
  SetPoolThreads(2);
  // A moving task before the getters, a neighbourhood between them, a
  // lookup after the last one and a move after that.
  const TaskInfoList atHslTasks{std::make_shared<CTestShiftSetting>(1, -2), std::make_shared<CTestLutSetting>(3, 17)};
  TaskInfoList atCurveTasks = atHslTasks;
  atCurveTasks.push_back(std::make_shared<CTestBlurSetting>(2));
  TaskInfoList chain = atCurveTasks;
  chain.push_back(std::make_shared<CTestLutSetting>(40503, 9));
  const CTestShiftSetting lastMove(1, -2);
  chain.push_back(std::make_shared<CTestShiftSetting>(lastMove));
  Image16 out = MakeImage16(source.width, source.height, 0, 7);
  auto copy = [](const std::shared_ptr<CBaseTaskInfo>& t) { return std::shared_ptr<CBaseTaskInfo>(t->DeepCopy()); };
  TaskInfoList list{copy(chain[0]),
                    copy(chain[1]),
                    std::make_shared<CNoSettingTask>(FUNCTION_GET_HSL_TAT_MAP),
                    copy(chain[2]),
                    std::make_shared<CNoSettingTask>(FUNCTION_GET_TONECURVE_TAT_MAP),
                    copy(chain[3]),
                    copy(chain[4]),
                    MakeOutputTask(out)};
  image.StartRunAllTask();
  ASSERT_EQ(image.RunAllTaskBlock(tagROI{}, list), S_OK);
  EXPECT_TRUE(SameRegion(ReferenceRender(source, chain), out, 0, 0));
  const Image16 atHsl = ReferenceRender(source, atHslTasks), atCurve = ReferenceRender(source, atCurveTasks);
  // The pixels the last move reads (it clamps at the image's edges).
  std::vector<bool> read(static_cast<size_t>(source.width) * source.height);
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < source.width; ++x)
      read[std::clamp(y + lastMove.dy, 0, source.height - 1) * source.width +
           std::clamp(x + lastMove.dx, 0, source.width - 1)] = true;
  int misses = 0, answers = 0;
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < source.width; ++x) {
      WORD hsl[3] = {}, curve[3] = {};
      const HRESULT hrHsl = image.Snapshots()->ReadCachePixel(hsl, x, y, TAT_MAP_CACHE);
      const HRESULT hrCurve = image.Snapshots()->ReadCachePixel(curve, x, y, TONE_CURVE_MAP_CACHE);
      const HRESULT expected = read[y * source.width + x] ? S_OK : E_FAIL;
      ASSERT_EQ(hrHsl, expected) << x << ", " << y;
      ASSERT_EQ(hrCurve, expected) << x << ", " << y;
      if (expected != S_OK) continue;
      ++answers;
      for (int c = 0; c < 3; ++c)
        misses += (hsl[c] != atHsl.at(x, y)[2 - c]) + (curve[c] != atCurve.at(x, y)[2 - c]);
    }
  EXPECT_EQ(answers, (source.width - 1) * (source.height - 2));
  EXPECT_EQ(misses, 0);
}

// Face processors ask their caches for records of new faces from pool
// threads: the records of one cache are made under its lock, and every
// thread gets a record of its own key that nobody else writes.
TEST(FaceCacheThreads, NewFacesFromSeveralThreadsGetTheirOwnRecords) {
  class NoFactory : public CTaskProcessorFactory {
   public:
    HRESULT GetTaskProcesor(const std::shared_ptr<CBaseTaskInfo>&, CBaseTaskProcessor**) override { return E_FAIL; }
  } factory;
  CDataCacheManager manager(&factory);
  manager.SetEnable(1);
  constexpr int kThreads = 6, kFaces = 40;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int f = t; f < kFaces; f += kThreads)
        for (int side = 0; side < 2; ++side) {
          signed char changed = 0;
          const tagVxRECT eye{0, 0, 4 + f % 3, 3};
          auto* bag = dynamic_cast<EyeBagRemovalTaskCache*>(
              manager.GetCacheData(FUNCTION_SET_EYEBAGREMOVAL, 2 * f + side, eye, nullptr, changed));
          auto* warp = dynamic_cast<EyeEnlargeTaskCache*>(
              manager.GetCacheData(FUNCTION_SET_EYEENLARGE, 2 * f + side, eye, nullptr, changed));
          auto* thin = dynamic_cast<FaceThinningTaskCache*>(
              manager.GetCacheData(FUNCTION_SET_FACETHINNING, f, eye, nullptr, changed));
          if (!bag || !bag->EyeMask.pBuffer || !warp || !warp->pEyeWarpWeightMask || !thin) {
            ++failures;
            continue;
          }
          bag->EyeMask.pBuffer[0] = static_cast<BYTE>(f);
          bag->rectMaskEye = eye;
          warp->rectWarpArea = eye;
          thin->nValues[side] = f;
        }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(0, failures.load());
  auto* bags = dynamic_cast<CEyeBagRemovalDataCache*>(manager.GetCacheObject(FUNCTION_SET_EYEBAGREMOVAL));
  auto* thins = dynamic_cast<CFaceThinningDataCache*>(manager.GetCacheObject(FUNCTION_SET_FACETHINNING));
  EXPECT_EQ(size_t(2 * kFaces), bags->GetRecordCount());
  EXPECT_EQ(size_t(kFaces), thins->GetRecordCount());
  for (int f = 0; f < kFaces; ++f)
    EXPECT_EQ(f, static_cast<EyeBagRemovalTaskCache*>(bags->GetCacheData(2 * f + 1))->EyeMask.pBuffer[0]);
}

