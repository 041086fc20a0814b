#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "retouch/effect/geometry/Liquify.h"
#include "retouch/effect/geometry/MeshWarp.h"
#include "retouch/effect/geometry/WarpData.h"
#include "retouch/effect/geometry/WarpingContainer.h"
#include "retouch/effect/geometry/WarpingHandler.h"
#include "CachedRenders.h"
#include "LogCapture.h"
#include "kit/PipelineKit.h"
#include "kit/TileMatrix.h"
#include "retouch/interface/EffectHandler.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "retouch/pipeline/Image.h"
#include "retouch/tasks/WarpProcessors.h"
#include "retouch/tasks/EffectFamily.h"

namespace {

struct Built {
  std::shared_ptr<CBaseTaskInfo> main;
  TaskInfoList tasks, infoTasks;
};

Built Build(const tagTaskInfo& record) {
  Built out;
  const FamilyRow* row = FindFamilyRow(static_cast<_FUNCTION_ID>(record.functionId), 3);
  EXPECT_NE(nullptr, row);
  if (!row || !row->pfnBuild) return out;
  CSettingInfo info;
  out.main = row->pfnBuild(record, info, out.tasks, out.infoTasks);
  return out;
}

tagTaskInfo MeshRecord(std::initializer_list<int> ids) {
  tagTaskInfo record;
  record.functionId = FUNCTION_SET_MESHWARP;
  int n = 0;
  for (int id : ids) record.tagMeshWarpSetting.nMeshID[n++] = id;
  record.tagMeshWarpSetting.nCount = n;
  return record;
}

tagTaskInfo LiquifyRecord(int nWarpMaskID) {
  tagTaskInfo record;
  record.functionId = FUNCTION_SET_LIQUIFY;
  record.tagLiquifySetting.nWarpMaskID = nWarpMaskID;
  return record;
}

const CWarpGenerateSetting* AsGenerate(const std::shared_ptr<CBaseTaskInfo>& task) {
  return dynamic_cast<const CWarpGenerateSetting*>(task.get());
}

}  // namespace

TEST(WarpFamily, RecordsBuildAGenerateSettingAndAnApplyTask) {
  const Built mesh = Build(MeshRecord({3, 8}));
  ASSERT_NE(nullptr, mesh.main);
  EXPECT_EQ(FUNCTION_SET_APPLY_WARP, mesh.main->eFunctionID);
  EXPECT_NE(nullptr, dynamic_cast<const CNoSettingTask*>(mesh.main.get()));
  EXPECT_TRUE(mesh.tasks.empty());
  ASSERT_EQ(1u, mesh.infoTasks.size());
  const CWarpGenerateSetting* generate = AsGenerate(mesh.infoTasks[0]);
  ASSERT_NE(nullptr, generate);
  ASSERT_EQ(2u, generate->m_vecMeshWarpSetting.size());
  EXPECT_EQ(8, generate->m_vecMeshWarpSetting[1]->nWarpMaskID);

  const Built liquify = Build(LiquifyRecord(4));
  ASSERT_EQ(1u, liquify.infoTasks.size());
  ASSERT_NE(nullptr, AsGenerate(liquify.infoTasks[0]));
  EXPECT_EQ(1u, AsGenerate(liquify.infoTasks[0])->m_vecLiquifySetting.size());

  // A record whose warp moves nothing yields no task at all.
  for (const tagTaskInfo& record : {MeshRecord({}), MeshRecord({-1}), LiquifyRecord(-1)}) {
    const Built none = Build(record);
    EXPECT_TRUE(none.infoTasks.empty()) << record.functionId;
    EXPECT_TRUE(none.tasks.empty()) << record.functionId;
    EXPECT_EQ(nullptr, none.main) << record.functionId;
  }

  // The pipeline renders them: the translation takes every record.
  for (_FUNCTION_ID id : {FUNCTION_SET_MESHWARP, FUNCTION_SET_LIQUIFY}) {
    const FamilyRow* row = FindFamilyRow(id, 3);
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(nullptr, row->pfnNeedsUnbuilt);
  }
}

// Without the pool's field of the task the apply step has no linked data:
// never equal, and nothing applied.
TEST(WarpFamily, ApplyWithoutItsLinkedFieldNamesTheLink) {
  struct Apply : CSetApplyWarp {
    using CSetApplyWarp::m_fnProcessTask;
  };
  pipelinekit::CFakeCacheAccess caches;
  Apply apply;
  apply.m_pDataCacheManager = &caches;
  const CNoSettingTask task(FUNCTION_SET_APPLY_WARP);
  LogCapture log;
  EXPECT_EQ(0, apply.IsEqualTask(&task, &task));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnEx_] m_pLinkInputData is nullptr!"));
  ApplyWarpTaskData data;
  tagPixelBuffer in, out;
  EXPECT_EQ(E_POINTER, apply.m_fnProcessTask(&task, &data, in, out));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_pLinkInputData is nullptr!"));
}

TEST(WarpFamily, ARunsWarpTasksMergeIntoOne) {
  CImage image;
  const Built mesh = Build(MeshRecord({3}));
  const Built liquify = Build(LiquifyRecord(4));
  const std::shared_ptr<CBaseTaskInfo> first = mesh.infoTasks[0];
  ASSERT_EQ(S_OK, image.PushInfoTasks(mesh.infoTasks));
  ASSERT_EQ(S_OK, image.PushInfoTasks({std::make_shared<CNoSettingTask>(FUNCTION_GET_LIGHTING_INFO)}));
  ASSERT_EQ(S_OK, image.PushInfoTasks(liquify.infoTasks));
  ASSERT_EQ(S_OK, image.PushTask(mesh.main));
  ASSERT_EQ(S_OK, image.PushTask(liquify.main));

  const TaskInfoList info = image.GetInfoTasks();
  int generates = 0;
  for (const auto& task : info) {
    if (task->eFunctionID != FUNCTION_SET_GENERATE_WARP) continue;
    ++generates;
    const CWarpGenerateSetting* merged = AsGenerate(task);
    ASSERT_NE(nullptr, merged);
    ASSERT_EQ(1u, merged->m_vecMeshWarpSetting.size());
    EXPECT_EQ(3, merged->m_vecMeshWarpSetting[0]->nWarpMaskID);
    ASSERT_EQ(1u, merged->m_vecLiquifySetting.size());
    EXPECT_EQ(4, merged->m_vecLiquifySetting[0]->nWarpMaskID);
  }
  EXPECT_EQ(1, generates);
  // The generation, the lighting analysis, and the apply step: the
  // analyses see the warped picture.
  ASSERT_EQ(3u, info.size());
  EXPECT_EQ(FUNCTION_SET_APPLY_WARP, info[2]->eFunctionID);
  // The merge went into a copy: a reader holding the first setting still
  // sees what it held.
  EXPECT_TRUE(AsGenerate(first)->m_vecLiquifySetting.empty());

  int applies = 0;
  for (const auto& task : image.GetTaskInfos()) applies += task->eFunctionID == FUNCTION_SET_APPLY_WARP;
  EXPECT_EQ(1, applies);
}

// ---------------------------------------------------------------------------
// Rendering: the generation and the application through the pipeline.

namespace {

using namespace pipelinekit;

constexpr int kW = 60, kH = 40;

tagLiquifyPointSetting Dab(int nMaskID, int x, int y, int nRadius, int nFlow, bool bNewStroke) {
  tagLiquifyPointSetting p;
  p.nMaskID = nMaskID;
  p.nPosX = x;
  p.nPosY = y;
  p.nRadius = nRadius;
  p.nFlow = nFlow;
  p.bNewStroke = bNewStroke;
  p.nWarpType = LIQUIFY_WARP;
  return p;
}

LiquifyData DabsOf(std::vector<tagLiquifyPointSetting>& dabs) {
  LiquifyData liquify;
  liquify.pLiquifyPointArray = dabs.data();
  liquify.nPointCount = static_cast<int>(dabs.size());
  return liquify;
}

// A mesh whose middle control point moves, and a liquify stroke beside it.
std::shared_ptr<CWarpingContainer> EditedContainer(const PictureStates& picture) {
  EXPECT_EQ(S_OK, picture.hr);
  std::shared_ptr<CWarpingContainer> container = picture.WarpingContainer();
  tagMeshPoint moved{kW / 2, kH / 2, kW / 2 + 6, kH / 2 - 4};
  MeshData mesh;
  mesh.eMeshMode = MESHMODE_REGULAR_UPDATE;
  mesh.nWarpMaskID = 2;
  mesh.nRows = 3;
  mesh.nColumns = 3;
  mesh.nCount = 1;
  mesh.pMeshPoints = &moved;
  mesh.nRadius = 10;
  EXPECT_EQ(S_OK, container->AddMeshData(mesh));
  std::vector<tagLiquifyPointSetting> dabs;
  for (int i = 0; i < 3; ++i) dabs.push_back(Dab(4, 12 + 5 * i, 26, 9, 100, i == 0));
  EXPECT_EQ(S_OK, container->AddLiquifyData(DabsOf(dabs)));
  return container;
}

// The tasks of a run holding both records, merged as an image merges them.
TaskInfoList WarpTasks() {
  const Built mesh = Build(MeshRecord({2}));
  const Built liquify = Build(LiquifyRecord(4));
  auto generate = std::shared_ptr<CBaseTaskInfo>(AsGenerate(mesh.infoTasks.at(0))->DeepCopy());
  auto* merged = dynamic_cast<CWarpGenerateSetting*>(generate.get());
  merged->m_vecLiquifySetting = AsGenerate(liquify.infoTasks.at(0))->m_vecLiquifySetting;
  return {generate, mesh.main};
}

tagPixelBuffer PixelsOf(Image16& image) {
  tagPixelBuffer b;
  b.pBuffer = image.px.data();
  b.nWidth = image.width, b.nHeight = image.height, b.nStride = image.stride;
  b.nChannelNumber = 4, b.nChannelBoundary = 65535, b.eColorSpace = ROMMRGB_SPACE;
  return b;
}

// The field of the whole picture applied in one pass on this thread.
// fScale: picture pixels per pixel of the source.
Image16 WholeImage(const Image16& source, const std::shared_ptr<CWarpingContainer>& container,
                   const CWarpGenerateSetting& setting, float fScale = 1.0f) {
  Image16 src = source, out = source;
  tagPixelBuffer in = PixelsOf(src), o = PixelsOf(out);
  CWarpingHandler handler(container, fScale);
  CWarpInfoData info;
  EXPECT_EQ(S_OK, info.SizeField(source.width, source.height));
  EXPECT_EQ(S_OK, handler.GenerateWarpVector(in, &info, &setting));
  EXPECT_FALSE(info.vecWarpData.empty());
  EXPECT_EQ(S_OK, handler.ApplyWarp(in, o, &info, tagVxRECT{0, 0, source.width, source.height}));
  return out;
}

// One run of copies of the tasks on the image, as the master runs an
// image's information tasks before a render.
void RunTasks(CTestImage& image, const TaskInfoList& tasks) {
  TaskInfoList copies;
  for (const auto& t : tasks) copies.emplace_back(t->DeepCopy());
  image.StartRunAllTask();
  EXPECT_EQ(S_OK, image.RunAllTaskBlock(tagROI{}, copies));
}

class WarpPipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CTaskProcessorTable::RegisterBuiltIn(); }
  // Renders over the picture's warp history after an information run of
  // infoTasks.
  RenderOptions WarpOptions(const PictureStates& picture, const TaskInfoList& infoTasks) {
    RenderOptions options;
    options.pHandler = &m_handler;
    options.pMasterStates = &picture.states;
    options.prepare = [infoTasks](CTestImage& image, const TaskInfoList&) { RunTasks(image, infoTasks); };
    return options;
  }
  CEffectHandler m_handler;
};

}  // namespace

TEST_F(WarpPipeline, TilesEqualTheWholeImageWarp) {
  const Image16 source = MakeImage16(kW, kH, 3, 41);
  const PictureStates picture(kW, kH);
  const std::shared_ptr<CWarpingContainer> container = EditedContainer(picture);
  const TaskInfoList tasks = WarpTasks();
  const Image16 reference =
      WholeImage(source, container, *static_cast<const CWarpGenerateSetting*>(tasks[0].get()));
  ASSERT_GT(MaxDifference(reference, source), 1000);
  // The information run leaves the field in the pool before the render.
  const RenderOptions options = WarpOptions(picture, {tasks[0]});
  // The whole block and the stripes resample one field the same way; with
  // the device on the block is mapped for the host step.
  ExpectTilesEqual(source, {tasks[1]}, reference, Tolerance(0), options, EveryConfiguration());
}

// The field may reach the pool after the apply step's processor exists (a
// render ran before the first generation): the warp must still apply.
TEST_F(WarpPipeline, ApplyReadsAFieldGeneratedAfterItsProcessorWasMade) {
  const Image16 source = MakeImage16(kW, kH, 3, 41);
  const PictureStates picture(kW, kH);
  const std::shared_ptr<CWarpingContainer> container = EditedContainer(picture);
  const TaskInfoList tasks = WarpTasks();
  const Image16 reference =
      WholeImage(source, container, *static_cast<const CWarpGenerateSetting*>(tasks[0].get()));
  RenderOptions options = WarpOptions(picture, {tasks[0]});
  options.prepare = [&](CTestImage& image, const TaskInfoList&) {
    Image16 unwarped = MakeImage16(kW, kH, 1, 7);
    RunTasks(image, {tasks[1], MakeOutputTask(unwarped)});
    EXPECT_GT(image.GetProcessorCount(), 0u);
    RunTasks(image, {tasks[0]});
  };
  const Config whole = HostConfigurations().front();
  ScopedSwitches keep;
  HRESULT hr = E_FAIL;
  const Image16 out = RenderConfig(source, {tasks[1]}, whole, hr, options);
  ASSERT_EQ(S_OK, hr);
  EXPECT_EQ(0, MaxDifference(reference, out));
}

// ---------------------------------------------------------------------------
// How often the steps run: the field once per change of the warp data, the
// application once per block of every render.

namespace {

std::atomic<int> g_nGenerated{0};
std::atomic<int> g_nApplied{0};

class CountingGenerate : public CSetGenerateWarp {
 protected:
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override {
    ++g_nGenerated;
    return CSetGenerateWarp::m_fnProcessTask(pTaskInfo, pTaskData, input, output);
  }
};

class CountingApply : public CSetApplyWarp {
 protected:
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override {
    ++g_nApplied;
    return CSetApplyWarp::m_fnProcessTask(pTaskInfo, pTaskData, input, output);
  }
};

}  // namespace

TEST_F(WarpPipeline, TheFieldIsGeneratedOnceAndAppliedInEveryBlock) {
  constexpr int kCpu3 = TableCode(PROCESSOR_TABLE_CPU, 3);
  ScopedProcessorRow generateRow(FUNCTION_SET_GENERATE_WARP, kCpu3,
                                 {&CreateProcessor<CountingGenerate>, &Attach<TheWarpingHandler>});
  ScopedProcessorRow applyRow(FUNCTION_SET_APPLY_WARP, kCpu3,
                              {&CreateProcessor<CountingApply>, &Attach<TheWarpingHandler, InputEffectPool>});
  const Image16 source = MakeImage16(kW, kH, 3, 41);
  const PictureStates picture(kW, kH);
  const std::shared_ptr<CWarpingContainer> container = EditedContainer(picture);
  const TaskInfoList tasks = WarpTasks();
  const Image16 reference =
      WholeImage(source, container, *static_cast<const CWarpGenerateSetting*>(tasks[0].get()));
  ScopedSwitches keep;
  for (int blocks : {1, 3, 8}) {
    SCOPED_TRACE(blocks);
    g_nGenerated = 0;
    g_nApplied = 0;
    int nBlocks = 0;
    RenderOptions options = WarpOptions(picture, {tasks[0]});
    options.pBlockCount = &nBlocks;
    options.prepare = [&](CTestImage& image, const TaskInfoList&) {
      auto runInfo = [&] { RunTasks(image, {tasks[0]}); };
      runInfo();
      runInfo();
      EXPECT_EQ(1, g_nGenerated.load()) << "the second information run finds the field up to date";
      // Released caches no longer say what the field was made from.
      EXPECT_EQ(S_OK, image.ReleaseWarpCaches());
      runInfo();
    };
    HRESULT hr = E_FAIL;
    const Image16 out = RenderConfig(source, {tasks[1]}, Config{blocks, false, 2, false}, hr, options);
    ASSERT_EQ(S_OK, hr);
    EXPECT_EQ(0, MaxDifference(reference, out));
    EXPECT_EQ(2, g_nGenerated.load());
    EXPECT_EQ(blocks, nBlocks);
    EXPECT_EQ(nBlocks, g_nApplied.load());
  }
}

// A liquify dab that only starts a stroke moves nothing.
TEST_F(WarpPipeline, ALiquifyPointOfANewStrokeAloneLeavesTheInput) {
  const Image16 source = MakeImage16(kW, kH, 3, 41);
  const PictureStates picture(kW, kH);
  const std::shared_ptr<CWarpingContainer> container = picture.WarpingContainer();
  std::vector<tagLiquifyPointSetting> dabs{Dab(4, 30, 20, 9, 100, true)};
  ASSERT_EQ(S_OK, container->AddLiquifyData(DabsOf(dabs)));
  const Built built = Build(LiquifyRecord(4));
  const RenderOptions options = WarpOptions(picture, built.infoTasks);
  ScopedSwitches keep;
  for (const Config& cfg : {HostConfigurations().front(), Config{3, true, 2, false}}) {
    SCOPED_TRACE(::testing::Message() << cfg);
    HRESULT hr = E_FAIL;
    const Image16 out = RenderConfig(source, {built.main}, cfg, hr, options);
    ASSERT_EQ(S_OK, hr);
    EXPECT_EQ(0, MaxDifference(source, out));
  }
}

// The interface edits and asks the picture's warping container while a
// render generates and applies from it: every call and the render finish.
TEST_F(WarpPipeline, EditsAndMeshQueriesDuringARenderFinish) {
  const Image16 source = MakeImage16(kW, kH, 3, 41);
  const PictureStates picture(kW, kH);
  const std::shared_ptr<CWarpingContainer> container = EditedContainer(picture);
  const TaskInfoList tasks = WarpTasks();
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::thread editor([&] {
    std::vector<tagMeshPoint> points(9);
    for (int i = 0; !done.load() || i < 20; ++i) {
      int nRows = 3, nColumns = 3;
      if (container->QueryMeshCtrlTable(2, nColumns, nRows, points.data()) != S_OK) ++failures;
      bool bEnable = false;
      if (container->QueryEnableAddMeshPoint(2, 4, tagMeshPoint{10, 10, 10, 10}, bEnable) != S_OK) ++failures;
      std::vector<tagLiquifyPointSetting> dabs{Dab(9, 40, 10, 6, 50, i % 2 == 0)};
      if (container->AddLiquifyData(DabsOf(dabs)) != S_OK) ++failures;
      if (i % 3 == 2 && container->ClearLiquifyData(dabs[0]) != S_OK) ++failures;
    }
  });
  const RenderOptions options = WarpOptions(picture, {tasks[0]});
  ScopedSwitches keep;
  for (int run = 0; run < 3; ++run) {
    HRESULT hr = E_FAIL;
    RenderConfig(source, {tasks[1]}, Config{3, true, 2, false}, hr, options);
    EXPECT_EQ(S_OK, hr);
  }
  done = true;
  editor.join();
  EXPECT_EQ(0, failures.load());
}

// A buffer registered at half the picture's size warps with the picture's
// edits scaled down to it: its handler works at the buffer's scale.
TEST_F(WarpPipeline, AReducedBufferWarpsAtItsScale) {
  const Image16 source = MakeImage16(kW / 2, kH / 2, 3, 43);
  const PictureStates picture(kW, kH);
  const std::shared_ptr<CWarpingContainer> container = EditedContainer(picture);
  const TaskInfoList tasks = WarpTasks();
  const auto& setting = *static_cast<const CWarpGenerateSetting*>(tasks[0].get());
  const Image16 reference = WholeImage(source, container, setting, 2.0f);
  ASSERT_GT(MaxDifference(reference, WholeImage(source, container, setting, 1.0f)), 1000)
      << "the fixture must tell the scales apart";
  Services services;
  Image16 src = source;
  ImageProperty p = services.Property(src.AsBuffer());
  p.pEffectHandler = &m_handler;
  p.pMasterStates = &picture.states;
  p.fScale = 2.0f;
  CTestImage image;
  image.SetRatio(0.5f);
  ASSERT_EQ(S_OK, image.Initialize(&p));
  RunTasks(image, {tasks[0]});
  Image16 out = MakeImage16(source.width, source.height, 1, 7);
  RunTasks(image, {tasks[1], MakeOutputTask(out)});
  EXPECT_EQ(0, MaxDifference(reference, out));
}

// Clearing all warps (the master clears the history, then the image's warp
// caches) leaves nothing to apply: the same render shows the source again.
TEST_F(WarpPipeline, ClearedWarpsNoLongerRender) {
  const Image16 source = MakeImage16(kW, kH, 3, 41);
  const PictureStates picture(kW, kH);
  const std::shared_ptr<CWarpingContainer> container = EditedContainer(picture);
  const TaskInfoList tasks = WarpTasks();
  RenderOptions options = WarpOptions(picture, {tasks[0]});
  options.prepare = [&](CTestImage& image, const TaskInfoList&) {
    RunTasks(image, {tasks[0]});
    Image16 warped = MakeImage16(kW, kH, 1, 7);
    RunTasks(image, {tasks[1], MakeOutputTask(warped)});
    EXPECT_GT(MaxDifference(source, warped), 1000);
    EXPECT_EQ(S_OK, container->ClearAllWarpData());
    EXPECT_EQ(S_OK, image.ReleaseWarpCaches());
    RunTasks(image, {tasks[0]});
  };
  ScopedSwitches keep;
  HRESULT hr = E_FAIL;
  const Image16 out = RenderConfig(source, {tasks[1]}, Config{3, true, 2, false}, hr, options);
  ASSERT_EQ(S_OK, hr);
  EXPECT_EQ(0, MaxDifference(source, out));
}
