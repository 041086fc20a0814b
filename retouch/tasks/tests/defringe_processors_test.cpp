// The masked defringe processor: its answers with and without an effect,
// its effect data, the family's rows, renders under every tiling through the
// fake engine's denoiser (which hands back the picture it was given) against
// the effect run once over the whole picture, and renders without an engine.
#include <gtest/gtest.h>

#include <opencv2/core/utility.hpp>

#include <memory>
#include <string>
#include <vector>

#include "EllipseTestMasks.h"
#include "FakeEngineTree.h"
#include "LogCapture.h"
#include "WholeImage.h"
#include "kit/PipelineKit.h"
#include "kit/TileMatrix.h"
#include "retouch/exec/RetouchHolders.h"
#include "retouch/interface/EffectHandler.h"
#include "retouch/loaders/ModuleInfo.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "retouch/tasks/DefringeProcessors.h"
#include "retouch/tasks/EffectFamily.h"

using namespace pipelinekit;

namespace {

// The resampler's OpenCV workers are threads the race checker cannot see
// into; kept on the calling thread, the checker sees only the project's pools.
const bool kOpenCVOnCallingThread = [] {
  cv::setNumThreads(0);
  return true;
}();

// The version-5 fake engine for the chroma denoise, or an empty tree.
struct Engines {
  explicit Engines(bool bWithEngine = true) {
    if (bWithEngine) tree.Place(FAKE_AMBREL5, "Ambrel5.so");
  }
  FakeEngineTree tree;
  std::shared_ptr<AmbrelLoader> pLoader = std::make_shared<AmbrelLoader>();
  vxretouch::EngineLoaderScope scope{pLoader, nullptr, nullptr};
};

std::shared_ptr<CMaskDefringeParam> Defringe(int nAmount, int nHighLight, std::vector<int> maskAmounts = {}) {
  tagDefringeSetting d{nAmount, nHighLight};
  tagMaskDefringeSetting m;
  m.nCount = static_cast<int>(maskAmounts.size());
  for (size_t i = 0; i < maskAmounts.size(); ++i) {
    m.nMaskID[i] = static_cast<int>(i) + 1;
    m.MaskSettingArray[i] = maskAmounts[i];
  }
  CSettingInfo info{FUNCTION_SET_MASK_DEFRINGE, EFFECT_VERSION_9, CONTENT_TYPE_PICTURE};
  auto s = std::make_shared<CMaskDefringeParam>(d, m, info);
  s->m_vecMaskType.assign(maskAmounts.size(), FUNCTION_EFFECTINFO_EMASK);  // the test maker's kind
  return s;
}

// A bright square on a dark ground with a purple fringe round it, and a
// little texture everywhere.
Image16 FringedSquare(int w, int h) {
  Image16 img;
  img.width = w, img.height = h, img.stride = 4 * w;
  img.px.resize(static_cast<size_t>(img.stride) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int top = h / 2 - 14, bottom = h / 2 + 14;
      const bool inside = x >= 30 && x < 60 && y >= top && y < bottom;
      const bool fringe = !inside && x >= 27 && x < 63 && y >= top - 3 && y < bottom + 3;
      const int t = (x * 7 + y * 13) % 500;
      uint16_t* p = img.at(x, y);
      const int bgr[3] = {inside ? 62000 : fringe ? 40000 : 9000, inside ? 62000 : fringe ? 12000 : 8000,
                          inside ? 62000 : fringe ? 40000 : 8500};
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint16_t>(bgr[c] + t);
      p[3] = 65535;
    }
  return img;
}

}  // namespace

TEST(DefringeProcessors, AnswersWithAndWithoutAnEffect) {
  CSetMaskDefringe processor;
  ImageSourceInfo source;
  auto task = Defringe(12, 40);
  Image16 tile = MakeImage16(4, 4, 0, 3);
  tagPixelBuffer b = View(tile);
  CDefringeEffectData data;
  {
    LogCapture log;
    EXPECT_EQ(processor.IsNoEffect(task.get()), 1);
    EXPECT_EQ(processor.GetNeighborSize(source, task.get()), 1);
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnEx_] m_pProcessor is nullptr!"));
    EXPECT_EQ(processor.IsSupportInPlace(), 0);
    CBaseEffectData* pData = nullptr;
    EXPECT_EQ(processor.GenerateEffectData(task.get(), pData, tile.AsBuffer()), E_POINTER);
    EXPECT_EQ(pData, nullptr);
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_pProcessor is nullptr!"));
    DefringeMaskTaskData taskData;
    taskData.pEffectData = &data;
    EXPECT_EQ(processor.m_fnProcessTask(task.get(), &taskData, b, b), E_POINTER);
  }
  CDefringe effect;
  ASSERT_EQ(processor.Init(&effect), S_OK);
  EXPECT_EQ(processor.IsSupportInPlace(), 1);
  EXPECT_EQ(processor.GetNeighborSize(source, task.get()), 62);
  EXPECT_EQ(processor.GetNeighborSize(source, Defringe(0, 0).get()), 50);
  struct Case {
    std::shared_ptr<CMaskDefringeParam> task;
    int skip;
  } cases[] = {{Defringe(0, 40), 1}, {Defringe(0, 40, {0, 0}), 1}, {Defringe(0, 40, {5}), 0}, {Defringe(1, 0), 0}};
  for (const Case& c : cases) EXPECT_EQ(processor.IsNoEffect(c.task.get()), c.skip);
  {
    LogCapture log;
    EXPECT_EQ(processor.IsNoEffect(nullptr), 1);
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnEx_] p_task_info is nullptr!"));
    EXPECT_EQ(processor.GetNeighborSize(source, nullptr), 1);
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnEx_] p_setting is nullptr!"));
  }
  // Processing wants the masked task data and the effect data.
  BaseTaskData plain;
  plain.pEffectData = &data;
  EXPECT_EQ(processor.m_fnProcessTask(task.get(), &plain, b, b), E_INVALIDARG);
  DefringeMaskTaskData noData;
  EXPECT_EQ(processor.m_fnProcessTask(task.get(), &noData, b, b), E_POINTER);
  const Image16 before = MakeImage16(4, 4, 0, 3);
  EXPECT_EQ(tile.px, before.px);
}

// Made on the first call and recomputed in place on every later one; a
// missing setting makes none.
TEST(DefringeProcessors, EffectDataIsRecomputedOnEveryCall) {
  CDefringe effect;
  CSetMaskDefringe processor;
  processor.Init(&effect);
  Image16 img = FringedSquare(90, 70);
  const tagBufferData whole = img.AsBuffer();
  CBaseEffectData* pData = nullptr;
  ASSERT_EQ(processor.GenerateEffectData(Defringe(2, 40).get(), pData, whole), S_OK);
  std::unique_ptr<CBaseEffectData> owned(pData);
  auto* pDefringe = dynamic_cast<CDefringeEffectData*>(pData);
  ASSERT_NE(pDefringe, nullptr);
  EXPECT_EQ(pDefringe->nSettingID, 50);
  EXPECT_FLOAT_EQ(pDefringe->ratio, 1.0f);
  auto marked = [&] {
    int n = 0;
    const auto* p = reinterpret_cast<const uint16_t*>(pDefringe->pixelBufferEdge.pBuffer);
    for (int i = 0; i < 90 * 70; ++i) n += p[4 * i + 3] != 0;
    return n;
  };
  const int nMarked = marked();
  EXPECT_GT(nMarked, 0);
  CBaseEffectData* pAgain = pData;
  ASSERT_EQ(processor.GenerateEffectData(Defringe(0, 40).get(), pAgain, whole), S_OK);
  EXPECT_EQ(pAgain, pData);
  EXPECT_EQ(marked(), 0);
  CBaseEffectData* pNone = nullptr;
  LogCapture log;
  EXPECT_EQ(processor.GenerateEffectData(nullptr, pNone, whole), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] p_base_setting is nullptr!"));
  EXPECT_EQ(pNone, nullptr);
}

// Both records build the masked setting; the global identifier has a
// processor but no effect object; the detection has its own row.
TEST(DefringeFamily, RowsAtVersionNine) {
  CTaskProcessorTable::RegisterBuiltIn();
  for (_FUNCTION_ID id : {FUNCTION_SET_DEFRINGE, FUNCTION_SET_MASK_DEFRINGE}) {
    const FamilyRow* row = FindFamilyRow(id, 9);
    ASSERT_NE(row, nullptr) << id;
    tagTaskInfo record;
    record.functionId = id;
    record.tagDefringeSetting = tagDefringeSetting{4, 30};
    record.tagMaskDefringeSetting.nCount = 1;
    record.tagMaskDefringeSetting.MaskSettingArray[0] = 20;
    CSettingInfo info{id, EFFECT_VERSION_9, CONTENT_TYPE_PICTURE};
    TaskInfoList tasks, infoTasks;
    auto built = row->pfnBuild(record, info, tasks, infoTasks);
    auto* s = dynamic_cast<CMaskDefringeParam*>(built.get());
    ASSERT_NE(s, nullptr) << id;
    EXPECT_EQ(s->eFunctionID, FUNCTION_SET_MASK_DEFRINGE);
    EXPECT_EQ(s->nAmount, 4);
    EXPECT_EQ(s->vecMaskAmount, std::vector<int>{20});
    EXPECT_TRUE(tasks.empty() && infoTasks.empty());
  }
  ProcessorEntry entry;
  for (_FUNCTION_ID id : {FUNCTION_SET_DEFRINGE, FUNCTION_SET_MASK_DEFRINGE, FUNCTION_DETECT_AUTO_DEFRINGE}) {
    EXPECT_TRUE(CTaskProcessorTable::Find(id, TableCode(PROCESSOR_TABLE_CPU, 9), entry)) << id;
    EXPECT_FALSE(CTaskProcessorTable::Find(id, TableCode(PROCESSOR_TABLE_CPU, 8), entry)) << id;
    EXPECT_FALSE(CTaskProcessorTable::Find(id, TableCode(PROCESSOR_TABLE_OCL, 9), entry)) << id;
  }
  CEffectHandler handler;
  EXPECT_EQ(handler.GetEffectByID(FUNCTION_SET_DEFRINGE, EFFECT_VERSION_9), nullptr);
  EXPECT_NE(dynamic_cast<CDefringe*>(static_cast<CBaseEffect*>(
                handler.GetEffectByID(FUNCTION_SET_MASK_DEFRINGE, EFFECT_VERSION_9))),
            nullptr);
  EXPECT_NE(dynamic_cast<CDefringe*>(static_cast<CBaseEffect*>(
                handler.GetEffectByID(FUNCTION_DETECT_AUTO_DEFRINGE, EFFECT_VERSION_9))),
            nullptr);
}

// Each block reads the picture's highlight mask at its own place and blurs
// its chroma within its margin: every tiling equals the effect run once
// over the whole picture with the whole picture's masks. The picture is
// tall enough for blocks beside the square to start well inside it.
TEST(DefringeRender, TilesEqualTheWholePictureThroughTheEnginesDenoiser) {
  Engines engines;
  ScopedSwitches restore;
  const int w = 90, h = 180;
  const Image16 source = FringedSquare(w, h);
  WholeMasks whole(w, h);
  TestEllipseMaker maker;
  CEffectHandler handler;
  RenderOptions options;
  options.pHandler = &handler;
  options.prepare = WithEllipseMaker(maker);
  CDefringe effect;
  struct Case {
    const char* what;
    std::shared_ptr<CMaskDefringeParam> task;
  } cases[] = {{"global", Defringe(3, 40)},
               {"global and two masks", Defringe(2, 30, {100, -60})},
               {"a mask alone", Defringe(0, 40, {80})}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image16 in = source, ref = source;
    CDefringeEffectData data;
    ASSERT_EQ(effect.GenerateEffectData(c.task.get(), &data, in.AsBuffer()), S_OK);
    tagPixelBuffer bin = View(in), bref = View(ref);
    const int nMasks = static_cast<int>(c.task->vecMaskAmount.size());
    ASSERT_EQ(effect.ProcessTask(bref, bin, nMasks, whole.masks, tagVxRECT{0, 0, w, h}, data.ratio, data, *c.task),
              S_OK);
    ASSERT_GT(MaxDifference(ref, source), 0);
    ExpectTilesEqual(source, {c.task}, ref, 0, options);
  }
}

// Without the engine's file the loader answers E_POINTER: the tile pass and
// the render fail, never report success.
TEST(DefringeRender, WithoutAnEngineTheRenderFails) {
  Engines engines(false);
  const Image16 source = FringedSquare(90, 70);
  CDefringe effect;
  auto task = Defringe(3, 40);
  Image16 in = source, out = source;
  CDefringeEffectData data;
  ASSERT_EQ(effect.GenerateEffectData(task.get(), &data, in.AsBuffer()), S_OK);
  tagPixelBuffer bin = View(in), bout = View(out);
  EXPECT_EQ(effect.ProcessTask(bout, bin, 0, nullptr, tagVxRECT{0, 0, 90, 70}, 1.0f, data, *task), E_POINTER);
  CEffectHandler handler;
  RenderOptions options;
  options.pHandler = &handler;
  // With the stripe switch on the blocks run on this thread, inside the
  // loader scope that has no engine.
  HRESULT hr = S_OK;
  RenderConfig(source, {task}, Config{3, true, 2, false}, hr, options);
  EXPECT_LT(hr, 0);
}

// A denoiser that refuses the tile delivers nothing: the tile is left as it
// was and the refusal is answered, never blended with an empty picture.
TEST(DefringeRender, ARefusedDenoiseLeavesTheTile) {
  Engines engines;
  CDefringe effect;
  std::vector<uint16_t> t = {30000, 20000, 10000, 65535}, d = {1, 1, 1, 32767}, e = {0, 0, 0, 65535};
  auto view = [](std::vector<uint16_t>& v, int nStride) {
    tagPixelBuffer b;
    b.pBuffer = v.data();
    b.nWidth = 1, b.nHeight = 1, b.nStride = nStride, b.nChannelNumber = 4;
    return b;
  };
  tagPixelBuffer tb = view(t, 0), db = view(d, 4), eb = view(e, 4);  // a row of no bytes: refused
  EXPECT_EQ(effect.DoChromaDenoise(tb, db, eb), E_INVALIDARG);
  EXPECT_EQ(t, (std::vector<uint16_t>{30000, 20000, 10000, 65535}));
  tb.nStride = 4;
  EXPECT_EQ(effect.DoChromaDenoise(tb, db, eb), S_OK);
  EXPECT_EQ(t, (std::vector<uint16_t>{30000, 20000, 10000, 65535}));  // the fake hands the tile back
}
