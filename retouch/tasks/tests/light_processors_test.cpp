// The fill-light and recovery processors of versions 3, 4, 6 and 8, alone
// (the neighbourhood, the skip test, the effect data, the lighting cache)
// and through the pipeline with the light analysis before them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "LogCapture.h"
#include "ToneHandler.h"
#include "kit/PipelineKit.h"
#include "kit/TileMatrix.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/LightProcessors.h"
#include "retouch/tasks/TaskCaches.h"
#include "ocl/OclBuffer.h"

using namespace pipelinekit;

namespace {

// Tests the thresholds from the highest version down, so a version in between gets the nearest
// effect below it: 5 gets the version 4 effect, 7 gets 6 and 10 gets 8. Reversing the order would
// let the lowest threshold catch them all. Other ids go to the base handler.
class LightHandler : public ToneHandler {
 public:
  void* GetEffectByID(_FUNCTION_ID id, EFFECT_VERSION version) override {
    if (id != FUNCTION_SET_LIGHT) return ToneHandler::GetEffectByID(id, version);
    if (version >= EFFECT_VERSION_8) return &m_light8;
    if (version >= EFFECT_VERSION_6) return &m_light6;
    // The two effects have different pointer types, so one side is cast to void* to give the
    // conditional a common type.
    return version >= EFFECT_VERSION_4 ? static_cast<void*>(&m_light4) : &m_light3;
  }
  CLightDetailControl m_light3;
  CLightDetailControl4 m_light4;
  CLightDetailControl6 m_light6;
  CLightDetailControl8 m_light8;
};

// The amounts go in through a tone record and the version through the setting info. The resize
// ratio is no part of either, so it is set on the finished setting.
std::shared_ptr<CLightDetailSetting> Light(int version, int fill, int recovery, float ratio = 1.0f) {
  tagToneSetting tone;
  tone.nFillLight = fill, tone.nRecovery = recovery;
  CSettingInfo info;
  info.eFunctionID = FUNCTION_SET_LIGHT;
  info.eEffectVersion = version;
  auto s = std::make_shared<CLightDetailSetting>(tone, info);
  s->fResizeRatio = ratio;
  return s;
}

// A view that owns nothing: it points into the image's own pixels, so the image must outlive it
// and writes through the view change the image.
tagPixelBuffer View(Image16& img) {
  tagPixelBuffer b;
  b.pBuffer = img.px.data();
  b.nWidth = img.width, b.nHeight = img.height, b.nStride = img.stride;
  b.nChannelNumber = 4, b.nColorDepth = 16, b.nChannelBoundary = 65535, b.eColorSpace = ROMMRGB_SPACE;
  return b;
}

// Fills in only the dimensions, which is all the neighbourhood tests need. There are no pixels
// behind it.
ImageSourceInfo SourceOf(int w, int h) {
  ImageSourceInfo source;
  source.bufferData.nWidth = w, source.bufferData.nHeight = h;
  return source;
}

TEST(LightProcessors, NeighbourhoodFollowsTheImageAndTheRatio) {
  CLightDetailControl effect3;
  CLightDetailControl4 effect4;
  CLightDetailControl6 effect6;
  CLightDetailControl8 effect8;
  CSetLight v3;
  CSetLight4 v4;
  CSetLight6 v6;
  CSetLight8 v8;
  // Without an effect object the answer is 0 even for amounts that need a neighbourhood once Init
  // has run, as the first row of the table shows.
  EXPECT_EQ(v3.GetNeighborSize(SourceOf(3000, 2000), Light(3, 50, 0).get()), 0) << "no effect object";
  EXPECT_EQ(v8.GetNeighborSize(SourceOf(3000, 2000), Light(8, 50, 0).get()), 0) << "no effect object";
  ASSERT_EQ(v3.Init(&effect3), S_OK);
  ASSERT_EQ(v4.Init(&effect4), S_OK);
  ASSERT_EQ(v6.Init(&effect6), S_OK);
  ASSERT_EQ(v8.Init(&effect8), S_OK);
  // Each row gives the image size, the amounts and the ratio. Version 4 expects 18 at 3000 by
  // 2000, and for the same picture at a quarter of the size with ratio 0.25 it expects 4, a
  // quarter of 18 (4.5) cut down. With both amounts at -100 the expected size is 0 even for the
  // large image.
  struct Case {
    CBaseTaskProcessor* p;
    int w, h, fill, recovery;
    float ratio;
    int expected;
  } cases[] = {
      {&v3, 3000, 2000, 50, 0, 1.0f, 18}, {&v3, 1000, 800, 0, 30, 1.0f, 9},  {&v3, 3000, 2000, -100, -100, 1, 0},
      {&v4, 3000, 2000, 50, 0, 1.0f, 18}, {&v4, 750, 500, 50, 0, 0.25f, 4}, {&v4, 400, 300, 50, 0, 1.0f, 3},
      {&v4, 3000, 2000, -100, -100, 1, 0},
      {&v6, 3000, 2000, 50, 0, 0.25f, 2}, {&v8, 400, 300, 0, 30, 1.0f, 2}, {&v8, 3000, 2000, -100, -100, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " ratio " << c.ratio);
    // The setting is built as version 3 for every row, so the differences between the rows'
    // results for versions 3, 4, 6 and 8 come from the processor and its effect.
    EXPECT_EQ(c.p->GetNeighborSize(SourceOf(c.w, c.h), Light(3, c.fill, c.recovery, c.ratio).get()), c.expected);
  }
  EXPECT_EQ(v3.GetNeighborSize(SourceOf(3000, 2000), nullptr), 0);
}

// Amounts up to 100 in size count, and one beyond that makes the whole setting a no-effect: a fill
// of -101 gives 1 although the recovery of 20 beside it is in range. The limit itself still
// counts, so -100 with -100 gives 0.
TEST(LightProcessors, NoEffectOnlyWhenTheAmountsChangeNothing) {
  CSetLight light;
  struct Case {
    int fill, recovery, expected;
  } cases[] = {{0, 0, 1}, {0, 101, 1}, {-101, 20, 1}, {50, 0, 0}, {0, -30, 0}, {-100, -100, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(light.IsNoEffect(Light(3, c.fill, c.recovery).get()), c.expected) << c.fill << " " << c.recovery;
  LogCapture log;
  // A null setting is logged and reported as no effect, so a caller that tests for this skips the
  // step.
  EXPECT_EQ(light.IsNoEffect(nullptr), 1);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnEx_] pTaskInfo is nullptr!"));
}

TEST(LightProcessors, EffectDataCopiesTheLinkedAnalysis) {
  CLightDetailControl effect;
  CSetLight light;
  ASSERT_EQ(light.Init(&effect), S_OK);
  auto setting = Light(3, 50, 20);
  CBaseEffectData* data = nullptr;
  // The analysis has to be linked before data can be made. Until then the call fails and leaves
  // the output pointer null, so there is nothing to free.
  EXPECT_EQ(light.GenerateEffectData(setting.get(), data, 0, 0), E_POINTER) << "no analysis linked";
  EXPECT_EQ(data, nullptr);
  CLightInfoData info;
  info.lightInfo.fMaxGradient = 3.5f, info.lightInfo.fMinGradient = -10.0f;
  for (int c = 0; c < 3; ++c)
    info.lightInfo.nFnv00[c] = 1, info.lightInfo.nFnv25[c] = 60, info.lightInfo.nFnv50[c] = 120,
    info.lightInfo.nFnv75[c] = 180, info.lightInfo.nFnv100[c] = 250;
  // Two valleys give the copy a container to carry over besides the plain numbers; its size is
  // checked below.
  info.lightInfo.valleys.resize(2);
  // The processor keeps a link to this object and does not copy it here: clearing the valleys
  // later shows up in the next generation without linking again. So info has to outlive the calls
  // that generate data.
  ASSERT_EQ(light.LinkInputData(&info), S_OK);
  ASSERT_GE(light.GenerateEffectData(setting.get(), data, 0, 0), 0);
  // The caller owns the generated record. Taking it over at once means that a failing assertion
  // further down does not leak it.
  std::unique_ptr<CBaseEffectData> owned(data);
  auto* pLight = dynamic_cast<CLightDetailData*>(data);
  ASSERT_NE(pLight, nullptr);
  EXPECT_EQ(pLight->lightInfo.fMaxGradient, 3.5f);
  EXPECT_EQ(pLight->lightInfo.nFnv75[1], 180);
  EXPECT_EQ(pLight->lightInfo.valleys.size(), 2u);
  // A regeneration takes a fresh copy into the same record.
  info.lightInfo.valleys.clear();
  // Passing an existing record asks for it to be refilled. The same pointer has to come back, or
  // owned would be left holding a different record from the one in use.
  CBaseEffectData* again = data;
  ASSERT_GE(light.GenerateEffectData(setting.get(), again, 0, 0), 0);
  EXPECT_EQ(again, data);
  EXPECT_TRUE(pLight->lightInfo.valleys.empty());
}

// Versions 6 and 8 make their own kind of data; a failed generation leaves
// nothing behind (version 8 has no curves outside the ProPhoto space).
TEST(LightProcessors, FilterVersionsMakeTheirDataAndCheckTheBlock) {
  // The test turns the ProPhoto switch off further down and does not turn it on again itself; that
  // is left to this object at the end of the scope.
  ScopedSwitches restore;
  CLightDetailControl8 effect;
  CSetLight8 light;
  ASSERT_EQ(light.Init(&effect), S_OK);
  CLightInfoData info;
  info.lightInfo.nFnv100[0] = 65535;
  // Each bin gets a different value, so a copy that is shifted or cut short is noticed: bin 9
  // holds 40 * 10 = 400, the number checked below.
  for (int i = 0; i < HISTOGRAM_SIZE; ++i) info.lightInfo.HistogramGrey8BitCU[i] = 40 * (i + 1);
  info.lightInfo.valleys.resize(1);
  ASSERT_EQ(light.LinkInputData(&info), S_OK);
  const auto setting = Light(8, 50, 0);
  CBaseEffectData* data = nullptr;
  ASSERT_EQ(light.GenerateEffectData(setting.get(), data, 0, 0), S_OK);
  std::unique_ptr<CBaseEffectData> owned(data);
  auto* pData = dynamic_cast<CLightDetailData8*>(data);
  ASSERT_NE(pData, nullptr);
  EXPECT_EQ(pData->m_LightInfo.HistogramGrey8BitCU[9], 400);
  EXPECT_EQ(pData->m_LightInfo.valleys.size(), 1u);
  // Cleared only after the good generation above, whose data the block checks still use.
  RetouchDebug::s_lEnableProPhotoRGB = 0;
  CBaseEffectData* failed = nullptr;
  EXPECT_EQ(light.GenerateEffectData(setting.get(), failed, 0, 0), E_NOTIMPL);
  EXPECT_EQ(failed, nullptr);
  CLightDetailData6 other;
  // Version 6 data offered to the version 8 processor. The call has to refuse it and must not free
  // it, since it lives on the stack. The switch is still off, yet the result is E_INVALIDARG and
  // not E_NOTIMPL, so the kind of data is checked before the curves are made.
  CBaseEffectData* wrong = &other;
  EXPECT_EQ(light.GenerateEffectData(setting.get(), wrong, 0, 0), E_INVALIDARG);

  Image16 source = MakeImage16(12, 9, 1, 3);
  tagPixelBuffer input = View(source);
  tagPixelBuffer none = input;
  // Only the pointer is taken away and the dimensions stay valid, so the failure can only come
  // from the pointer check.
  none.pBuffer = nullptr;
  BaseTaskData task;
  task.pEffectData = data;
  LogCapture log;
  EXPECT_EQ(light.m_fnProcessTask(setting.get(), &task, none, input), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] PixelBufferIn.pBuffer is nullptr!"));
  EXPECT_EQ(light.m_fnProcessTask(setting.get(), nullptr, input, input), E_POINTER);
  tagPixelBuffer narrow = input;
  // One column less than the 12 of the input. The effect itself rejects the mismatch, and the
  // processor logs the failed call with the code of E_INVALIDARG, 80070057 in hexadecimal, and
  // passes it on.
  narrow.nWidth = 11;
  EXPECT_EQ(light.m_fnProcessTask(setting.get(), &task, input, narrow), E_INVALIDARG);
  EXPECT_TRUE(log.Contains("[Assert] m_pProcessor->SetLDFEffect( PixelBufferIn, pixelBufferOut, pLightDetailData8 ) , "
                           "Error! hr=80070057"));
}

// The device processor of version 8 on the device copies of a block gives
// the host processor's colours within float rounding; the pipeline takes
// the host processor off Intel devices.
TEST(LightProcessors, DeviceFilterProcessorFollowsTheHostOne) {
  if (!HaveOpenCL()) GTEST_SKIP() << "no OpenCL device";
  ScopedSwitches restore;
  CLightDetailControl8 effect;
  CLightInfoData info;
  info.lightInfo.nFnv100[0] = 65535;
  for (int i = 0; i < HISTOGRAM_SIZE; ++i) info.lightInfo.HistogramGrey8BitCU[i] = 40 * (i + 1);
  CSetLight8 host;
  CSetLight8OCL device;
  // The casts give both list elements the same type, which the braced list needs. Both processors
  // share one effect and one analysis, so neither can differ through its inputs.
  for (CBaseTaskProcessor* p : {static_cast<CBaseTaskProcessor*>(&host), static_cast<CBaseTaskProcessor*>(&device)}) {
    ASSERT_EQ(p->Init(&effect), S_OK);
    ASSERT_EQ(p->LinkInputData(&info), S_OK);
  }
  const auto setting = Light(8, 60, 20);
  CBaseEffectData* data = nullptr;
  // The data is made once, by the host processor, and used for both runs, so a difference in the
  // colours comes from the filters and not from the curves.
  ASSERT_EQ(host.GenerateEffectData(setting.get(), data, 0, 0), S_OK);
  std::unique_ptr<CBaseEffectData> owned(data);
  BaseTaskData task;
  task.pEffectData = data;
  // The host run writes into its own copy and leaves source unchanged, because source is uploaded
  // to the device afterwards and compared against at the end.
  Image16 source = MakeImage16(53, 29, 2, 5), onHost = source;
  tagPixelBuffer in = View(source), out = View(onHost);
  ASSERT_EQ(host.m_fnProcessTask(setting.get(), &task, in, out), S_OK);
  const size_t n = source.px.size();
  cl_mem ms = ocl::oclBuf::R<uint16_t>(source.px.data(), static_cast<cl_uint>(n));
  // The output buffer also starts as a copy of the source, so pixels the device did not write
  // would show up as source values in the comparison with the host.
  cl_mem md = ocl::oclBuf::create<uint16_t>(source.px.data(), static_cast<cl_uint>(n),
                                            CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR);
  ASSERT_TRUE(ms && md);
  tagPixelBuffer din = in, dout = in;
  // With the host pointers cleared, the device processor can reach the pixels only through the
  // memory objects.
  din.pBuffer = dout.pBuffer = nullptr;
  din.pOclMem = ms, dout.pOclMem = md;
  LogCapture log;
  EXPECT_EQ(device.m_fnProcessTask(setting.get(), &task, din, dout), S_OK);
  EXPECT_TRUE(log.Contains("INTERFACE: CSetLight8OCL::m_fnProcessTask() entry"));
  std::vector<PIXEL> back(n);
  // A blocking read: back is filled when the call returns, so the memory objects can be released
  // straight after it.
  ASSERT_EQ(clEnqueueReadBuffer(ocl::oclGetCommandQueue(), md, CL_TRUE, 0, n * sizeof(PIXEL), back.data(), 0, nullptr,
                                nullptr),
            CL_SUCCESS);
  clReleaseMemObject(ms);
  clReleaseMemObject(md);
  int nWorst = 0;
  for (size_t i = 0; i < n; ++i) nWorst = std::max(nWorst, std::abs(int(back[i]) - int(onHost.px[i])));
  // The worst single sample counts, not an average, so one wrong pixel fails the test. The
  // allowance is 4 units on a scale of 65535.
  EXPECT_LE(nWorst, 4);
  // Makes sure that the filter changed the picture; otherwise two processors that did nothing
  // would agree.
  EXPECT_NE(onHost.px, source.px);
}

// A cache that hands out one record per call, reporting it unchanged or not.
class OneRecordCache : public IDataCacheAccess {
 public:
  bool IsEnabled() const override { return true; }
  // Ignores what is asked for and returns whatever the test has put into the two members. A null
  // record stands for a cache with nothing to offer, and the flag tells the processor whether the
  // contents have to be built again.
  BaseTaskCache* GetCacheData(_FUNCTION_ID, int, tagVxRECT, BaseTaskCache*, signed char& bChanged) override {
    bChanged = m_bChanged;
    return m_pRecord;
  }
  BaseTaskCache* GetCacheData_OCL(_FUNCTION_ID id, int n, tagVxRECT r, BaseTaskCache* p,
                                  signed char& bChanged) override {
    return GetCacheData(id, n, r, p, bChanged);
  }
  HRESULT DeleteCacheData(_FUNCTION_ID, int) override { return S_OK; }
  CBaseDataCache* GetCacheObject(_FUNCTION_ID) override { return nullptr; }
  // Not owned: the record and its pixels belong to the test and have to outlive the calls that use
  // them.
  BaseTaskCache* m_pRecord = nullptr;
  signed char m_bChanged = 1;
};

TEST(LightProcessors, MaskComesFromTheLightingCacheOrTheTaskData) {
  Image16 source = MakeImage16(21, 17, 2, 7);
  tagPixelBuffer input = View(source);
  CLightDetailControl4 effect;
  CSetLight4 light;
  ASSERT_EQ(light.Init(&effect), S_OK);
  CLightInfoData info;
  info.lightInfo.fMaxGradient = 2.0f, info.lightInfo.fMinGradient = -10.0f;
  ASSERT_EQ(light.LinkInputData(&info), S_OK);
  const auto task = Light(4, 60, 0);
  PrepareInfo prepare;
  prepare.imageSourceInfo = SourceOf(21, 17);
  prepare.rectTask = {0, 0, 21, 17};
  BaseTaskData* data = nullptr;
  // The cache manager is required even though a record is optional: with no manager the call
  // fails, while a manager that returns null is served by the block's own mask.
  EXPECT_EQ(light.m_fnPrepareTask(prepare, task.get(), input, &data), E_POINTER) << "no cache manager";

  OneRecordCache cache;
  light.m_pDataCacheManager = &cache;
  // No record: the task data's own mask, freed with it.
  ASSERT_EQ(light.m_fnPrepareTask(prepare, task.get(), input, &data), S_OK);
  auto* own = dynamic_cast<LightTaskData*>(data);
  ASSERT_NE(own, nullptr);
  ASSERT_NE(own->gradientMask.pBuffer, nullptr);
  EXPECT_EQ(own->gradientMask.nChannelNumber, 1);
  // The mask is packed, with one channel and a stride equal to the width of 21. That is why it can
  // be read as 21 * 17 values in a row, whatever the stride of the picture.
  EXPECT_EQ(own->gradientMask.nStride, 21);
  // Copied out before the release frees the mask. It serves as the reference for the mask built
  // into the cache record.
  const std::vector<PIXEL> built(own->gradientMask.pBuffer, own->gradientMask.pBuffer + 21 * 17);
  EXPECT_EQ(light.m_fnRelaseTaskData(data), S_OK);

  // A new record is built in place; the same record reported unchanged is
  // served as it is.
  std::vector<PIXEL> storage(21 * 17, 7);
  LightingTaskCache record;
  // Takes the block's dimensions from the input and then replaces the pointer, stride and channel
  // count, so the record has the shape of the packed mask. The storage behind it starts out filled
  // with 7.
  record.gradientMask = input;
  record.gradientMask.pBuffer = storage.data();
  record.gradientMask.nStride = 21, record.gradientMask.nChannelNumber = 1;
  cache.m_pRecord = &record;
  ASSERT_EQ(light.m_fnPrepareTask(prepare, task.get(), input, &data), S_OK);
  // The task data refers to the record's storage directly and holds no copy, so what is built for
  // the block is also what stays in the cache.
  EXPECT_EQ(dynamic_cast<LightTaskData*>(data)->gradientMask.pBuffer, storage.data());
  EXPECT_EQ(storage, built);
  // Here the release must leave the mask alone, because it belongs to the record. The vector is
  // written again on the next line and frees its memory itself.
  EXPECT_EQ(light.m_fnRelaseTaskData(data), S_OK);
  // The value 9 marks the storage. If it is still there after an unchanged hit, the mask was
  // served and not built again, even though it no longer matches the picture.
  std::fill(storage.begin(), storage.end(), PIXEL{9});
  cache.m_bChanged = 0;
  LogCapture log;
  ASSERT_EQ(light.m_fnPrepareTask(prepare, task.get(), input, &data), S_OK);
  EXPECT_TRUE(log.Contains("[DataCache][CacheHit] Get Lighting mask!"));
  EXPECT_EQ(storage, std::vector<PIXEL>(21 * 17, 9));
  EXPECT_EQ(light.m_fnRelaseTaskData(data), S_OK);

  // A record of another size than the block is not written past its end:
  // the block builds its own mask.
  record.gradientMask.nWidth = 20;
  // Reported as changed again, so a record that fitted would be rebuilt. Its width is now 20
  // against the block's 21, and the 9s have to survive.
  cache.m_bChanged = 1;
  ASSERT_EQ(light.m_fnPrepareTask(prepare, task.get(), input, &data), S_OK);
  EXPECT_NE(dynamic_cast<LightTaskData*>(data)->gradientMask.pBuffer, storage.data());
  EXPECT_EQ(storage, std::vector<PIXEL>(21 * 17, 9));
  EXPECT_EQ(light.m_fnRelaseTaskData(data), S_OK);

  // No effect: an empty mask, which the block step leaves alone.
  ASSERT_EQ(light.m_fnPrepareTask(prepare, Light(4, 0, 0).get(), input, &data), S_OK);
  // The record is still in the cache, but with both amounts at 0 the task data gets no mask at
  // all. Its release has to cope with the null pointer.
  EXPECT_EQ(dynamic_cast<LightTaskData*>(data)->gradientMask.pBuffer, nullptr);
  EXPECT_EQ(light.m_fnRelaseTaskData(data), S_OK);
}

class LightPipeline : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, because the pipeline finds the processors
  // through this table.
  static void SetUpTestSuite() { CTaskProcessorTable::RegisterBuiltIn(); }
  LightHandler m_handler;
  ScopedSwitches m_restore;
};

// The tone record's translation: its fill light brings the analysis and the
// light task of the row's version; amounts that change nothing bring none.
TEST_F(LightPipeline, ToneRecordBringsTheLightTasks) {
  for (int version : {3, 4, 6, 8}) {
    tagTaskInfo record;
    record.functionId = FUNCTION_SET_TONE;
    record.effectVersion = version;
    record.tagToneSetting.nFillLight = 50;
    const FamilyRow* row = FindFamilyRow(FUNCTION_SET_TONE, version);
    ASSERT_NE(row, nullptr);
    // The function pointer may be null, so it is tested before the call. A row without one counts
    // as having nothing unbuilt.
    EXPECT_FALSE(row->pfnNeedsUnbuilt && row->pfnNeedsUnbuilt(record));
    CSettingInfo info;
    info.eFunctionID = FUNCTION_SET_TONE, info.eEffectVersion = version;
    TaskInfoList tasks, infoTasks;
    ASSERT_NE(row->pfnBuild(record, info, tasks, infoTasks), nullptr);
    // The light task is a task, its analysis an information task.
    int nLight = 0;
    for (const auto& t : tasks) {
      EXPECT_NE(t->eFunctionID, FUNCTION_GET_LIGHTING_INFO);
      // The tone record may bring other tasks as well. They are passed over here, and only the
      // light task is counted and checked for its version.
      if (t->eFunctionID != FUNCTION_SET_LIGHT) continue;
      ++nLight;
      EXPECT_EQ(t->eEffectVersion, version);
    }
    EXPECT_EQ(nLight, 1);
    ASSERT_EQ(infoTasks.size(), 1u);
    EXPECT_EQ(infoTasks[0]->eFunctionID, FUNCTION_GET_LIGHTING_INFO);
    EXPECT_EQ(infoTasks[0]->eEffectVersion, version);
    record.tagToneSetting.nFillLight = 0;
    // Both lists are emptied so that a light task left from the first build cannot be taken for
    // output of the second.
    tasks.clear();
    infoTasks.clear();
    // Set again so that the second build starts from the same version, whatever the first one left
    // in info.
    info.eEffectVersion = version;
    row->pfnBuild(record, info, tasks, infoTasks);
    for (const auto& t : tasks) EXPECT_NE(t->eFunctionID, FUNCTION_SET_LIGHT);
    EXPECT_TRUE(infoTasks.empty());
  }
}

// Every version, the whole picture and a region of it, against the
// one-block render. The filter of versions 6 and 8 sees only its block, so
// its result depends on the tiling once a block is large enough for a
// second pyramid level; a picture 18 rows high keeps every block at one
// level, where the filter works pixel by pixel. Versions 5, 7 and 10 are
// served by the processor of the version below them.
TEST_F(LightPipeline, EveryTilingGivesTheOneBlockResult) {
  // The taller picture is for versions 3 and 4. The one of 18 rows is for the filter versions,
  // which have to stay at one pyramid level.
  const Image16 tall = MakeImage16(45, 37, 3, 13), flat = MakeImage16(47, 18, 3, 21);
  struct Case {
    int version, fill, recovery;
    const char* processor;
    bool region;
  } cases[] = {{3, 60, 0, "CSetLight", false},  {3, 0, 70, "CSetLight", false},  {4, 50, 30, "CSetLight4", false},
               {3, 60, 0, "CSetLight", true},   {4, 50, 30, "CSetLight4", true}, {6, 60, 0, "CSetLight6", false},
               {8, 50, 30, "CSetLight8", false}, {8, 0, 70, "CSetLight8", true},  {5, 40, 0, "CSetLight4", false},
               {7, 40, 0, "CSetLight6", false},  {10, 40, 0, "CSetLight8", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "v" << c.version << " fill " << c.fill << " recovery " << c.recovery
                                      << (c.region ? " region" : ""));
    const bool bFilter = c.version >= 6;
    const Image16& source = bFilter ? flat : tall;
    RenderOptions options;
    options.pHandler = &m_handler;
    if (c.region) {
      // The region stays clear of every border: it spans columns 7 to 36 and rows 5 to 28 of the
      // 45 by 37 picture, or rows 3 to 15 of the flat one. Blocks at its edge therefore have
      // picture beyond them on all sides.
      options.roi.nLeft = 7, options.roi.nTop = bFilter ? 3 : 5;
      options.roi.nWidth = 29, options.roi.nHeight = bFilter ? 12 : 23;
    }
    CSettingInfo info;
    info.eFunctionID = FUNCTION_SET_LIGHT, info.eEffectVersion = c.version;
    // The analysis comes first because the light processor needs its result linked before it can
    // make its data.
    const TaskInfoList tasks{std::make_shared<CLightInfoSetting>(info), Light(c.version, c.fill, c.recovery)};
    HRESULT hr = E_FAIL;
    LogCapture log;
    // The reference is one block with OpenCL off, so the other configurations are measured against
    // the host code.
    const Image16 ref = RenderConfig(source, tasks, Config{1, false, 1, false}, hr, options);
    // The assertion below stops the test with only a result code. The logged assertion lines are
    // therefore reported first, to show which step failed.
    if (hr != S_OK)
      for (const auto& line : log.Lines())
        if (line.find("Assert") != std::string::npos) ADD_FAILURE() << line;
    ASSERT_EQ(hr, S_OK);
    // The entry line names the class that did the work, which shows for versions 5, 7 and 10 that
    // the processor of the version below took over.
    EXPECT_TRUE(log.Contains(std::string("INTERFACE: ") + c.processor + "::m_fnProcessTask() entry"));
    EXPECT_NE(ref.px, source.px) << "the case must change the picture";
    // These versions end here, since the tilings of the processors that serve them are covered by
    // the rows for versions 4, 6 and 8.
    if (c.version == 5 || c.version == 7 || c.version == 10) continue;
    // With OpenCL on, version 4 runs on any device and versions 6 and 8 on
    // Intel devices, which may round the last units differently (within
    // what the filter's own device test allows).
    // Version 4's device mask takes its intermediates from the owner's light
    // pool, which only a render whose blocks run one after another
    // prepares: with OpenCL on, blocks rendered at once fail the task.
    const auto fails = [&](const Config& cfg) { return c.version == 4 && cfg.ocl && !cfg.sbmt; };
    std::vector<Config> configs;
    // Splits the configurations in two. Those expected to fail are rendered here and must return a
    // negative result, so a change that makes them work is noticed too. The rest are collected for
    // the comparison with the reference.
    for (const Config& cfg : EveryConfiguration()) {
      if (!fails(cfg)) {
        configs.push_back(cfg);
        continue;
      }
      SCOPED_TRACE(::testing::Message() << cfg);
      RenderConfig(source, tasks, cfg, hr, options);
      EXPECT_LT(hr, 0);
    }
    // The second allowance depends on the version: 0 for version 3, 1 for version 4, and 4 for the
    // filter versions, the same 4 as in the device processor's own test.
    ExpectTilesEqual(source, tasks, ref, Tolerance(0, c.version == 3 ? 0 : c.version == 4 ? 1 : 4), options, configs);
    if (c.version == 3 || c.region || !HaveOpenCL()) continue;
    // A fresh capture, so the entry line looked for below has to come from these renders and not
    // from the reference, which logged the host processor's name.
    LogCapture device;
    for (bool bStripes : {true, false}) {
      // OpenCL is on in both rounds. For version 4 the round without stripes is one of the failing
      // configurations and must return an error; in the other cases both rounds must succeed.
      const Config cfg{2, bStripes, 2, true};
      const Image16 out = RenderConfig(source, tasks, cfg, hr, options);
      if (fails(cfg)) {
        EXPECT_LT(hr, 0);
        continue;
      }
      ASSERT_EQ(hr, S_OK);
    }
    // The log tells which processor to expect. For version 8, if it reports the fallback to the
    // CPU the entry line must name CSetLight8, and otherwise CSetLight8OCL, so the check holds on
    // either kind of device.
    const bool bHost = device.Contains("Not Intel Platform!!! Run CPU code");
    EXPECT_TRUE(device.Contains(std::string("INTERFACE: ") + c.processor + (bHost ? "" : "OCL") +
                                "::m_fnProcessTask() entry"));
  }
}

}  // namespace
