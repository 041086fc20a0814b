// The data cache manager and the per-effect caches: when kept data count as
// changed, what a block record holds over renders, and the failure paths.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "retouch/pipeline/DataCaches.h"
#include "retouch/tasks/BufferCaches.h"
#include "retouch/tasks/WarpCaches.h"
#include "retouch/effect/detail/Sharpness.h"
#include "definitions/MaskBlurSettings.h"
#include "CacheTestTasks.h"
#include "retouch/pipeline/TaskProcessorFactory.h"

namespace {

using cachetest::CValueProcessor;
using cachetest::Task;

// Answers each request with the same processor, a member that the receiver must not delete. The
// factory therefore has to outlive whatever keeps the pointer.
class CTestFactory : public CTaskProcessorFactory {
 public:
  HRESULT GetTaskProcesor(const std::shared_ptr<CBaseTaskInfo>& pTask, CBaseTaskProcessor** pp) override {
    // Counted before the failure switch is looked at, so refused requests show up in calls too.
    ++calls;
    if (bFail) return E_FAIL;
    *pp = &processor;
    return S_OK;
  }
  CValueProcessor processor;
  bool bFail = false;
  int calls = 0;
};

// Right and bottom are exclusive: 16 pixels wide and 8 high, the numbers behind the strides
// expected below.
constexpr tagVxRECT kBlock{0, 0, 16, 8};

// The manager receives the address of factory, so factory is declared first: it is constructed
// before the manager and destroyed after it.
struct DataCacheFixture : ::testing::Test {
  CTestFactory factory;
  CDataCacheManager manager{&factory};

  // One render's calls to the manager as the block stage makes them; the
  // changed flag the processor of (id, block) would see.
  bool Render(const TaskInfoList& tasks, tagVxRECT region, _FUNCTION_ID id, int blocks = 2) {
    tagBufferData source;
    // The new list and region are compared before the records are prepared, and the block is asked
    // for last, so that the flag it reports already includes both steps.
    manager.CheckCacheChange(region, tasks);
    EXPECT_EQ(S_OK, manager.PreparePreDataCache(tasks, source, blocks));
    // Neither 0 nor 1, so a flag that GetCacheData never writes reads as changed and fails the
    // tests that expect unchanged data.
    signed char changed = -1;
    EXPECT_NE(nullptr, manager.GetCacheData(id, 0, kBlock, nullptr, changed));
    manager.ReleasePreDataCache();
    return changed != 0;
  }
};

// While caching is off, the warp cache still answers, but with a single record: index 1 gives
// null. Deleting reports S_FALSE when off and S_OK when on, even for tone, which has no cache
// object at all.
TEST_F(DataCacheFixture, OffServesOnlyTheWarpCaches) {
  signed char changed = 0;
  EXPECT_EQ(nullptr, manager.GetCacheData(FUNCTION_SET_SHARP, 0, kBlock, nullptr, changed));
  EXPECT_NE(nullptr, dynamic_cast<WarpTaskCache*>(
                         manager.GetCacheData(FUNCTION_SET_GENERATE_WARP, 0, kBlock, nullptr, changed)));
  EXPECT_EQ(nullptr, manager.GetCacheData(FUNCTION_SET_GENERATE_WARP, 1, kBlock, nullptr, changed));
  EXPECT_EQ(S_FALSE, manager.DeleteCacheData(FUNCTION_SET_DEHAZE, 0));
  manager.SetEnable(1);
  EXPECT_EQ(S_OK, manager.DeleteCacheData(FUNCTION_SET_TONE, 0));
  EXPECT_EQ(nullptr, manager.GetCacheObject(FUNCTION_SET_TONE));
  EXPECT_EQ(nullptr, manager.GetCacheData(FUNCTION_SET_TONE, 0, kBlock, nullptr, changed));
}

TEST_F(DataCacheFixture, ChangedOnlyByWhatTheDataDependOn) {
  manager.SetEnable(1);
  const tagVxRECT region{0, 0, 64, 64};
  TaskInfoList tasks{Task(FUNCTION_SET_TONE, 1), Task(FUNCTION_SET_SHARP), Task(FUNCTION_SET_SATURATION, 1)};
  EXPECT_TRUE(Render(tasks, region, FUNCTION_SET_SHARP));  // first render: nothing kept
  EXPECT_FALSE(Render(tasks, region, FUNCTION_SET_SHARP));  // equal list, same region and size

  // Only tasks ahead of the sharpening, and the region, may invalidate its data. The last three
  // lists also drop the trailing saturation task, so what makes them count as changed lies before
  // the effect or in the region. The moved region keeps its 64 by 64 size, which shows that
  // position matters by itself.
  struct Case {
    const char* what;
    TaskInfoList tasks;
    tagVxRECT region;
    bool bChanged;
  } cases[] = {
      {"a task after the effect",
       {Task(FUNCTION_SET_TONE, 1), Task(FUNCTION_SET_SHARP), Task(FUNCTION_SET_SATURATION, 2)}, region, false},
      {"a task before the effect",
       {Task(FUNCTION_SET_TONE, 2), Task(FUNCTION_SET_SHARP), Task(FUNCTION_SET_SATURATION, 1)}, region, true},
      {"a task inserted before it",
       {Task(FUNCTION_SET_WB), Task(FUNCTION_SET_TONE, 1), Task(FUNCTION_SET_SHARP)}, region, true},
      {"another identifier ahead",
       {Task(FUNCTION_SET_WB, 1), Task(FUNCTION_SET_SHARP)}, region, true},
      {"the region moved",
       {Task(FUNCTION_SET_TONE, 1), Task(FUNCTION_SET_SHARP)}, tagVxRECT{1, 0, 65, 64}, true},
  };
  for (auto& c : cases) {
    // Start every case from a settled state of the first list.
    Render(tasks, region, FUNCTION_SET_SHARP);
    // The first of the two renders may still differ from the previous case's list. The second
    // repeats it and brings the flag back to unchanged.
    Render(tasks, region, FUNCTION_SET_SHARP);
    EXPECT_EQ(c.bChanged, Render(c.tasks, c.region, FUNCTION_SET_SHARP)) << c.what;
  }

  // A processor that cannot be found ahead of the effect counts as a change.
  Render(tasks, region, FUNCTION_SET_SHARP);
  // List and region equal those of the render just made, so the failing lookup is the only thing
  // that can raise the flag. It is read from the cache object directly, without preparing or
  // requesting a block.
  factory.bFail = true;
  manager.CheckCacheChange(region, tasks);
  EXPECT_TRUE(manager.GetCacheObject(FUNCTION_SET_SHARP)->m_bCacheChanged);
}

TEST_F(DataCacheFixture, BlockRecordsKeepTheirBuffersWhileTheSizeHolds) {
  CDehazeDataCache cache(&factory);
  // Set before any creation, because creating dehaze buffers asks the factory for a processor.
  factory.processor.m_eInputColorSpace = ROMMRGB_SPACE;
  tagBufferData source;
  EXPECT_EQ(S_OK, cache.PreparePreCacheData(source, 0));
  EXPECT_EQ(0u, cache.RecordCount());
  // Preparing only sets the number of records. Their buffers stay null until CreateCacheData is
  // called for the block.
  EXPECT_EQ(S_OK, cache.PreparePreCacheData(source, 3));
  ASSERT_EQ(3u, cache.RecordCount());
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(nullptr, static_cast<DehazeTaskCache*>(cache.GetCacheData(i))->dehazeBuf.pBuffer);
  EXPECT_EQ(nullptr, cache.GetCacheData(3));

  ASSERT_EQ(S_OK, cache.CreateCacheData(0, kBlock));
  ASSERT_EQ(S_OK, cache.CreateCacheData(1, kBlock));
  auto* r0 = static_cast<DehazeTaskCache*>(cache.GetCacheData(0));
  auto* r1 = static_cast<DehazeTaskCache*>(cache.GetCacheData(1));
  EXPECT_EQ(16, r0->dehazeBuf.nColorDepth);
  EXPECT_EQ(0xFFFF, r0->dehazeBuf.nChannelBoundary);
  // 16 pixels of four channels give 64 elements per row, and the single-channel mask has 16.
  EXPECT_EQ(64, r0->dehazeBuf.nStride);
  EXPECT_EQ(1, r0->hazeMask.nChannelNumber);
  EXPECT_EQ(16, r0->hazeMask.nStride);
  // The addresses are remembered to tell a kept buffer from a reallocated one.
  PIXEL* kept0 = r0->dehazeBuf.pBuffer;
  PIXEL* kept1 = r1->dehazeBuf.pBuffer;

  // Lowered by hand, so that the following calls show whether they raise it themselves.
  cache.m_bCacheChanged = false;
  // 21 - 5 and 13 - 5 are again 16 and 8. Only the size decides whether a buffer is kept, not the
  // place of the block.
  EXPECT_EQ(S_OK, cache.CreateCacheData(0, tagVxRECT{5, 5, 21, 13}));  // same size elsewhere
  EXPECT_EQ(kept0, r0->dehazeBuf.pBuffer);
  EXPECT_FALSE(cache.m_bCacheChanged);

  // A new height replaces the buffers of this record alone and marks the cache as changed, since
  // the new memory holds no earlier results. Record 1 keeps its own.
  EXPECT_EQ(S_OK, cache.CreateCacheData(0, tagVxRECT{0, 0, 16, 9}));  // one row taller
  EXPECT_EQ(9, r0->dehazeBuf.nHeight);
  EXPECT_TRUE(cache.m_bCacheChanged);
  EXPECT_EQ(kept1, r1->dehazeBuf.pBuffer);

  EXPECT_EQ(S_OK, cache.DeleteCacheData(1));
  // There is no record 7, and deleting it still succeeds.
  EXPECT_EQ(S_OK, cache.DeleteCacheData(7));
  EXPECT_EQ(nullptr, cache.GetCacheData(1));
  // Left equals right, so the rectangle is empty and creation is refused.
  EXPECT_EQ(E_INVALIDARG, cache.CreateCacheData(2, tagVxRECT{4, 0, 4, 8}));
}

TEST_F(DataCacheFixture, FailedCreationHandsOutNoRecord) {
  manager.SetEnable(1);
  TaskInfoList tasks{Task(FUNCTION_SET_DEHAZE)};
  tagBufferData source;
  // The steps of Render are written out here so that the factory starts to fail only after
  // preparation, in the middle of the render.
  manager.CheckCacheChange(kBlock, tasks);
  manager.PreparePreDataCache(tasks, source, 1);
  factory.bFail = true;  // no processor for the probe
  signed char changed = 0;
  EXPECT_EQ(nullptr, manager.GetCacheData(FUNCTION_SET_DEHAZE, 0, kBlock, nullptr, changed));
  // Although no record is handed out, the flag is written and says changed.
  EXPECT_EQ(1, changed);
  CDehazeDataCache orphan(nullptr);
  EXPECT_EQ(E_POINTER, orphan.CreateCacheData(0, kBlock));
  // The factory is present but still failing, which gives E_FAIL, where a cache without a factory
  // gives E_POINTER.
  EXPECT_EQ(E_FAIL, CLightingDataCache(&factory).CreateCacheData(0, kBlock));
}

TEST_F(DataCacheFixture, AbsentEffectFreesItsDataAndSwitchingOffFreesAll) {
  manager.SetEnable(1);
  const tagVxRECT region{0, 0, 64, 64};
  Render({Task(FUNCTION_SET_DEHAZE), Task(FUNCTION_SET_CLARITY)}, region, FUNCTION_SET_DEHAZE, 3);
  // The cache objects stay in place when their records are freed, so these pointers remain usable
  // over the following renders.
  auto* dehaze = static_cast<CDehazeDataCache*>(manager.GetCacheObject(FUNCTION_SET_DEHAZE));
  auto* clarity = static_cast<CClarityDataCache*>(manager.GetCacheObject(FUNCTION_SET_CLARITY));
  EXPECT_EQ(3u, dehaze->RecordCount());
  Render({Task(FUNCTION_SET_CLARITY)}, region, FUNCTION_SET_CLARITY, 3);
  EXPECT_EQ(0u, dehaze->RecordCount());
  EXPECT_EQ(3u, clarity->RecordCount());

  signed char changed = 0;
  auto* warp = static_cast<WarpTaskCache*>(
      manager.GetCacheData(FUNCTION_SET_GENERATE_WARP, 0, kBlock, nullptr, changed));
  // A stand-alone entry is enough to see whether switching off empties the warp data.
  warp->vecWarpData.emplace_back();
  warp->bGenerated = true;
  manager.SetEnable(0);
  EXPECT_EQ(0u, clarity->RecordCount());
  EXPECT_TRUE(warp->vecWarpData.empty());
  // Switching off clears the data but leaves this flag, so bGenerated being true does not mean
  // that vecWarpData has entries.
  EXPECT_TRUE(warp->bGenerated);
}

TEST_F(DataCacheFixture, SharpnessBuffersAndTheOpenClFormReallocates) {
  CSharpnessDataCache cache(&factory);
  ASSERT_EQ(S_OK, cache.CreateCacheData(0, kBlock));
  auto* r = static_cast<SharpnessTaskCache*>(cache.GetCacheData(0));
  // One channel per pixel: 16 elements for a block 16 wide.
  EXPECT_EQ(16, r->sharpnessData.ImageBuffer.nStride);
  EXPECT_NE(nullptr, r->sharpnessData.ImageBuffer.pBuffer);
  EXPECT_EQ(0, factory.calls);  // no probe for sharpness
  cache.m_bCacheChanged = false;
  ASSERT_EQ(S_OK, cache.CreateCacheData(0, kBlock));
  EXPECT_FALSE(cache.m_bCacheChanged);
  // Same block and size as the host call that kept its buffers, yet the OpenCL form allocates
  // again and therefore marks the data as changed.
  ASSERT_EQ(S_OK, cache.CreateCacheData_OCL(0, kBlock));
  EXPECT_TRUE(cache.m_bCacheChanged);
  EXPECT_NE(nullptr, r->sharpnessData.MaskBuffer.pBuffer);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(CSharpnessDataCache::IsSharpSettingChanged(1.0f, 1, 1.0f, 1));
  EXPECT_TRUE(CSharpnessDataCache::IsSharpSettingChanged(1.0f, 1, 1.5f, 1));
  EXPECT_TRUE(CSharpnessDataCache::IsSharpSettingChanged(1.0f, 1, 1.0f, 0));
  // NaN is not equal to itself, so a NaN radius counts as changed even against the same setting.
  EXPECT_TRUE(CSharpnessDataCache::IsSharpSettingChanged(nan, 1, nan, 1));
  // With one setting absent there is nothing to compare, and the answer is unchanged. The
  // following test covers the other argument being null.
  EXPECT_FALSE(cache.IsMaskSettingChanged(nullptr, Task(FUNCTION_SET_SHARP)));
}

// The sharpening block data follow the radius and the mask switch; the
// amount and the other values are applied afterwards.
TEST_F(DataCacheFixture, SharpnessDataFollowTheRadiusAndTheMaskOnly) {
  manager.SetEnable(1);
  const tagVxRECT region{0, 0, 64, 64};
  // Each call makes new task objects behind an identical tone task, so equal lists must be
  // recognised by value and only the sharpening values can make a difference.
  auto sharpen = [](float radius, int mask, int amount, int detail) {
    auto s = std::make_shared<CSharpenSetting>();
    s->eFunctionID = FUNCTION_SET_SHARP;
    s->m_Setting.fRadius = radius, s->m_Setting.nMask = mask;
    s->m_Setting.nAmount = amount, s->m_Setting.nDetail = detail;
    return TaskInfoList{Task(FUNCTION_SET_TONE, 1), s};
  };
  const TaskInfoList base = sharpen(1.0f, 20, 50, 25);
  const struct {
    const char* what;
    TaskInfoList tasks;
    bool bChanged;
  } cases[] = {{"the same setting", sharpen(1.0f, 20, 50, 25), false},
               {"another amount and detail", sharpen(1.0f, 20, 90, 5), false},
               {"another radius", sharpen(1.5f, 20, 50, 25), true},
               {"another mask", sharpen(1.0f, 0, 50, 25), true}};
  for (const auto& c : cases) {
    Render(base, region, FUNCTION_SET_SHARP);
    Render(base, region, FUNCTION_SET_SHARP);
    EXPECT_EQ(c.bChanged, Render(c.tasks, region, FUNCTION_SET_SHARP)) << c.what;
  }
  CSharpnessDataCache cache(&factory);
  EXPECT_FALSE(cache.IsMaskSettingChanged(base[1], nullptr));
}

TEST(DataCacheLensBlur, OnlyTheSubSettingOfTheBlurTypeCounts) {
  MaskLensBlurSetting a, b;
  a.eBlurType = b.eBlurType = static_cast<BLUR_TYPE>(0);
  // Zoom strength and mask identifier differ, but blur type 0 looks at settingNormal only.
  b.settingZoom.fStrength = 3.0f;
  b.nMaskID = 9;
  EXPECT_FALSE(CMaskBlurDataCache::IsBlurSettingChanged(a, b));
  b.settingNormal.dBlurLevel = 2.0;
  EXPECT_TRUE(CMaskBlurDataCache::IsBlurSettingChanged(a, b));
  // Makes the two equal again, so that the type is the only difference in the next check.
  b = a;
  b.eBlurType = static_cast<BLUR_TYPE>(3);
  EXPECT_TRUE(CMaskBlurDataCache::IsBlurSettingChanged(a, b));
  // For type 7 no sub-setting is compared, so the differing zoom strength goes unnoticed.
  a.eBlurType = b.eBlurType = static_cast<BLUR_TYPE>(7);
  a.settingZoom.fStrength = 1.0f;
  EXPECT_FALSE(CMaskBlurDataCache::IsBlurSettingChanged(a, b));
}

TEST_F(DataCacheFixture, AnalysisCachesCompareTheAnalysisAndBrushesByIdentifier) {
  manager.SetEnable(1);
  const tagVxRECT region{0, 0, 32, 32};
  TaskInfoList tasks{Task(FUNCTION_INTERNAL_CREATE_BRUSH, 1), Task(FUNCTION_GET_SKINTONE_INFO, 1)};
  Render(tasks, region, FUNCTION_GET_SKINTONE_INFO);
  // The processor would call brush values 1 and 2 different. The result stays unchanged because
  // brush tasks ahead of an analysis are matched by identifier alone.
  EXPECT_FALSE(Render({Task(FUNCTION_INTERNAL_CREATE_BRUSH, 2), Task(FUNCTION_GET_SKINTONE_INFO, 1)}, region,
                      FUNCTION_GET_SKINTONE_INFO));
  // The brush value equals that of the render before, so the change comes from the analysis task
  // itself.
  EXPECT_TRUE(Render({Task(FUNCTION_INTERNAL_CREATE_BRUSH, 2), Task(FUNCTION_GET_SKINTONE_INFO, 2)}, region,
                     FUNCTION_GET_SKINTONE_INFO));
  auto* skin = manager.GetCacheObject(FUNCTION_GET_SKINTONE_INFO);
  // The render prepared two blocks, yet an analysis cache keeps one record for the whole render.
  EXPECT_EQ(nullptr, skin->GetCacheData(1));
  auto* record = static_cast<SkinToneInfoTaskCache*>(skin->GetCacheData(0));
  EXPECT_EQ(PIXEL_GRAY8, record->mask.ePixelFormat);
  EXPECT_EQ(kBlock.right, record->mask.nStride);
  EXPECT_EQ(3 * kBlock.right, record->labInfoData.nStride);
  // The index plays no part here: any value frees the buffers of the one record, while the record
  // itself stays at its address.
  skin->DeleteCacheData(5);
  EXPECT_EQ(nullptr, record->mask.pBuffer);
  EXPECT_EQ(record, skin->GetCacheData(0));

  CColorSplashInfoDataCache splash(&factory);
  ASSERT_EQ(S_OK, splash.CreateCacheData(0, tagVxRECT{0, 0, 5, 2}));
  // Rows are padded: a width of 5 takes a stride of 8, while the width of 16 above needed no
  // padding.
  EXPECT_EQ(8, static_cast<ColorSplashInfoTaskCache*>(splash.GetCacheData(0))->dropperMask.nStride);
}

// The copy is made when the first block's apply step asks for it, not
// before the blocks: it is not resident under the tasks ahead of the warp.
TEST(DataCacheApplyWarp, WholeSourceCopyIsMadeAtFirstUseAndLivesForOneRender) {
  CTestFactory factory;
  CDataCacheManager manager(&factory);
  std::vector<BYTE> pixels(4 * 3 * 2, 7);
  tagBufferData source;
  source.pBuffer = pixels.data();
  source.nWidth = 3;
  source.nHeight = 2;
  source.nStride = 12;
  source.nColorDepth = 8;
  source.nChannelBoundary = 255;
  // Caching was never switched on in this manager. The apply cache works regardless.
  auto* warp = static_cast<CWarpApplyDataCache*>(manager.GetCacheObject(FUNCTION_SET_APPLY_WARP));
  // The block count of 2 is what BlockDone counts against below.
  ASSERT_EQ(S_OK, manager.PreparePreDataCache({Task(FUNCTION_SET_APPLY_WARP)}, source, 2));
  EXPECT_FALSE(warp->HoldsCopy());
  HRESULT hr = E_FAIL;
  tagPixelBuffer* pCopy = warp->GetPixelBuffer(hr);
  ASSERT_EQ(S_OK, hr);
  ASSERT_NE(nullptr, pCopy);
  ASSERT_NE(nullptr, pCopy->pBuffer);
  // 12 elements, 3 pixels of four channels. The source's stride has the same number but counts
  // bytes. The value 7 arrives unscaled.
  EXPECT_EQ(12, pCopy->nStride);
  EXPECT_EQ(7, pCopy->pBuffer[5]);
  // A second block gets the same copy; it goes once both blocks are done
  // with it, and a late request makes it again.
  EXPECT_EQ(pCopy->pBuffer, warp->GetPixelBuffer(hr)->pBuffer);
  warp->BlockDone();
  EXPECT_TRUE(warp->HoldsCopy());
  warp->BlockDone();
  EXPECT_FALSE(warp->HoldsCopy());
  // The source is still noted at this point, so the copy can be rebuilt. After ReleasePreDataCache
  // it no longer can.
  pCopy = warp->GetPixelBuffer(hr);
  ASSERT_EQ(S_OK, hr);
  ASSERT_NE(nullptr, pCopy->pBuffer);
  EXPECT_EQ(7, pCopy->pBuffer[5]);
  manager.ReleasePreDataCache();
  EXPECT_FALSE(warp->HoldsCopy());
  // With no source noted there is nothing to copy.
  pCopy = warp->GetPixelBuffer(hr);
  // Having nothing to copy is no error: hr is S_OK and the returned buffer has a null pBuffer, so
  // a caller must look at both.
  EXPECT_EQ(S_OK, hr);
  ASSERT_NE(nullptr, pCopy);
  EXPECT_EQ(nullptr, pCopy->pBuffer);
  tagBufferData empty;
  // An empty source already fails at preparation. Failing HRESULT values are negative.
  EXPECT_LT(manager.PreparePreDataCache({Task(FUNCTION_SET_APPLY_WARP)}, empty, 1), 0);
}

}  // namespace
