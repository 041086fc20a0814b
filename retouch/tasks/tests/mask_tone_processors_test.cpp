// The masked tone family's processors: their answers to the pipeline, their
// effect data, and whole renders through the factory table under every
// block, stripe, pool and OpenCL configuration against the effect applied
// to the whole image.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "EllipseTestMasks.h"
#include "ExposureTask.h"
#include "LogCapture.h"
#include "MaskTestTiles.h"
#include "retouch/tasks/MaskToneProcessors.h"
#include "ocl/OclDevice.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/effect/masks/ShapeMaskAdjustment.h"
#include "kit/PipelineKit.h"
#include "kit/TileMatrix.h"

using namespace pipelinekit;

namespace {

// A handler that has the masked tone family's effects.
class MaskToneHandler : public CEffectHandler {
 public:
  // Versions are tested from the newest down, so a version 7 request falls through the first test
  // and gets m_exposure6. The pointers lead into this object, so the handler has to outlive the
  // image that renders with it.
  void* GetEffectByID(_FUNCTION_ID id, EFFECT_VERSION version) override {
    switch (id) {
      case FUNCTION_SET_EXPOSURE_MASK:
        return version >= EFFECT_VERSION_8 ? static_cast<void*>(&m_exposure8)
               : version >= EFFECT_VERSION_6 ? static_cast<void*>(&m_exposure6)
                                             : static_cast<void*>(&m_exposure3);
      // The change of adjuster comes one version later than for the mask exposure: a version 8
      // request gets m_exposure6 here but m_exposure8 in the case above.
      case FUNCTION_SET_CAMERACORRECT_EXPOSURE:
        return version >= EFFECT_VERSION_9 ? static_cast<void*>(&m_exposure8) : static_cast<void*>(&m_exposure6);
      case FUNCTION_SET_TONE_MASK: return &m_tone;
      case FUNCTION_SET_DODGEBURN_MASK: return &m_dodgeBurn;
      case FUNCTION_SET_WHITENTOOTH_MASK: return &m_teeth;
      default: return nullptr;
    }
  }
  CMaskExposureAdjuster m_exposure3;
  CMaskExposureAdjuster6 m_exposure6;
  CMaskExposureAdjuster8 m_exposure8;
  CMaskToneAdjuster m_tone;
  CMaskDodgeBurnAdjuster m_dodgeBurn;
  CMaskWhitenToothAdjuster m_teeth;
};

// The effect applied directly to the whole source.
Image16 Reference(const Image16& source, const CBaseTaskInfo& task) {
  // The effect runs in place: b describes the pixels of this copy and is passed as both input and
  // output, so the source stays as it was for the comparison.
  Image16 ref = source;
  tagPixelBuffer b;
  b.pBuffer = ref.px.data();
  b.nWidth = ref.width, b.nHeight = ref.height, b.nStride = ref.stride;
  b.nChannelNumber = 4, b.nChannelBoundary = 65535, b.nColorDepth = 16, b.eColorSpace = ROMMRGB_SPACE;
  // The switch below is global, so the guard has to exist before it is changed; otherwise the
  // setting would leak into the renders that follow.
  ScopedSwitches restore;
  RetouchModuleInfo::s_bEnableSBMT = false;
  // The function id decides the cast, and static_cast checks nothing: a task with another id must
  // be a CExposureSetting, or the fields read below are not there.
  if (task.eFunctionID == FUNCTION_SET_CAMERACORRECT_EXPOSURE) {
    const auto& s = static_cast<const CCameraCorrectExpSetting&>(task);
    CExposureData8 data8;
    data8.InitEffectData();
    // With a null mask pointer and an empty list of mask exposures, dExposure alone acts on the
    // whole picture.
    CMaskExposureAdjuster8().AdjustExposure(b, b, s.dExposure, nullptr, {}, &data8);
  } else {
    const auto& s = static_cast<const CExposureSetting&>(task);
    // Both parts go in as one exposure. The split task of the first test gives 0.5 + (-1.25) =
    // -0.75.
    const double e = s.dExposure + s.dCameraCorrectExposure;
    CExposureData data;
    CExposureData8 data8;
    data.InitEffectData();
    data8.InitEffectData();
    // The same descending order as in the handler, so version 9 takes the version 8 adjuster. If
    // the two ladders disagreed, reference and render would come from different effects.
    if (s.eEffectVersion >= EFFECT_VERSION_8) {
      CMaskExposureAdjuster8().AdjustExposure(b, b, e, nullptr, {}, &data8);
    } else if (s.eEffectVersion >= EFFECT_VERSION_6) {
      CMaskExposureAdjuster6().AdjustExposure(b, b, e, nullptr, {}, &data);
    } else {
      CMaskExposureAdjuster v3;
      // GenerateEffectData takes a pointer to a setting it may change, while the task is const,
      // hence the copy. In this function it is the version 3 branch that fills its data from the
      // setting; the others go on with what InitEffectData made.
      CExposureSetting copy(&s);
      v3.GenerateEffectData(&copy, &data);
      v3.AdjustExposure(b, b, e, nullptr, {}, &data);
    }
  }
  return ref;
}

class MaskToneRender : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture object for each test, so the guard spans exactly one test,
  // including the configurations it switches through.
  ScopedSwitches m_restore;
};

TEST_F(MaskToneRender, TilesEqualTheWholeImageUnderEveryConfiguration) {
  // Both sides are odd, so a split into two blocks or stripes cannot come out even.
  const Image16 source = MakeImage16(29, 21, 3, 1);
  auto camera = std::make_shared<CCameraCorrectExpSetting>();
  camera->dExposure = 0.3;
  camera->eEffectVersion = EFFECT_VERSION_LATEST;
  // The render must use the sum of -0.75: taking just one of the two parts would brighten by 0.5
  // or darken by 1.25 and miss the reference.
  auto split = Exposure(0.5, EFFECT_VERSION_6);
  split->dCameraCorrectExposure = -1.25;  // the two parts add up
  const std::vector<std::shared_ptr<CBaseTaskInfo>> tasks = {
      Exposure(0.6, EFFECT_VERSION_3), Exposure(-1.0, EFFECT_VERSION_6), split, Exposure(-1.3, EFFECT_VERSION_8),
      Exposure(1.0, EFFECT_VERSION_9), camera};
  MaskToneHandler handler;
  RenderOptions options;
  options.pHandler = &handler;
  for (const auto& task : tasks) {
    SCOPED_TRACE(::testing::Message() << "task " << task->eFunctionID << " v" << task->eEffectVersion);
    const Image16 ref = Reference(source, *task);
    // Without this check, an effect that changed nothing would let a pipeline that skips the task
    // pass too.
    EXPECT_NE(ref.px, source.px);
    // The device may round the last unit differently (version 3 has no
    // device form: its OpenCL render is the host's).
    ExpectTilesEqual(source, {task}, ref, Tolerance(0, 1), options);
  }
}

// The same through masks: every block's masks are cut from the image's.
TEST_F(MaskToneRender, MaskedTilesEqualTheWholeImageWithItsMasks) {
  const Image16 source = MakeImage16(27, 19, 2, 4);
  // The masks must have the size of the source, since the reference below applies them to the
  // whole picture without any offset.
  WholeMasks whole(27, 19);
  TestEllipseMaker maker;
  // Gives a setting n ellipse masks with the ids 1 to n. n has to equal the number of per-mask
  // values in the setting, because the processors refuse a mismatch with E_INVALIDARG.
  const auto keys = [](CBaseMaskSettingArray& s, size_t n) {
    s.m_vecMaskType.assign(n, FUNCTION_EFFECTINFO_EMASK);
    s.m_vecMaskID.clear();
    for (size_t i = 0; i < n; ++i) s.m_vecMaskID.push_back(static_cast<int>(i) + 1);
  };
  auto exposure6 = Exposure(-0.3, EFFECT_VERSION_6);
  exposure6->vecExposure = {1.6, -2.2};
  keys(*exposure6, 2);
  auto exposure8 = Exposure(0.2, EFFECT_VERSION_8);
  exposure8->vecExposure = {-3.1, 2.4};
  keys(*exposure8, 2);
  auto tone = std::make_shared<CMaskToneSettingArray>();
  tone->vecMaskToneSetting.resize(2);
  // The first mask changes just the brightness and the second just the contrast, so masks handed
  // over in the wrong order would give another picture.
  tone->vecMaskToneSetting[0].nBrightness = 70, tone->vecMaskToneSetting[1].nContrast = -45;
  keys(*tone, 2);
  auto dodgeBurn = std::make_shared<CMaskDodgeBurnSettingArray>();
  dodgeBurn->vecDodgeBurnSetting = {{2.5, 0.0, DODGEBURN_DODGE}, {-1.5, 0.0, DODGEBURN_BURN}};
  keys(*dodgeBurn, 2);
  auto teeth = std::make_shared<CMaskToothSetting>();
  teeth->nToothBrightness = 40, teeth->nToothThreshold = 9000;
  // Teeth whitening works through a single mask, which is why the reference passes whole.masks[0]
  // and not the list.
  keys(*teeth, 1);

  // The five effects run one after another in this one buffer, each taking the result of the one
  // before as its input.
  Image16 ref = source;
  tagPixelBuffer b;
  b.pBuffer = ref.px.data();
  b.nWidth = ref.width, b.nHeight = ref.height, b.nStride = ref.stride;
  b.nChannelNumber = 4, b.nChannelBoundary = 65535, b.nColorDepth = 16, b.eColorSpace = ROMMRGB_SPACE;
  MaskToneHandler effects;
  CExposureData data;
  CExposureData8 data8;
  data.InitEffectData();
  data8.InitEffectData();
  // The order here has to be that of the direct calls below. Swapping two entries in one place
  // alone changes what the later effects start from.
  const TaskInfoList tasks = {exposure6, exposure8, tone, dodgeBurn, teeth};
  // The literal repeats the base exposure given to exposure6 above, as 0.2 does for exposure8 on
  // the next line; change them in pairs.
  ASSERT_EQ(effects.m_exposure6.AdjustExposure(b, b, -0.3, whole.masks, exposure6->vecExposure, &data), S_OK);
  ASSERT_EQ(effects.m_exposure8.AdjustExposure(b, b, 0.2, whole.masks, exposure8->vecExposure, &data8), S_OK);
  ASSERT_EQ(effects.m_tone.AdjustMaskTone(b, b, whole.masks, tone->vecMaskToneSetting), S_OK);
  ASSERT_EQ(effects.m_dodgeBurn.AdjustMaskDodgeBurn(b, b, whole.masks, *dodgeBurn), S_OK);
  ASSERT_EQ(effects.m_teeth.AdjustMaskWhitenTooth(b, b, whole.masks[0], *teeth), S_OK);
  ASSERT_NE(ref.px, source.px);

  // With masks the device forms run the host pass on the mapped memory.
  MaskToneHandler handler;
  RenderOptions options;
  options.pHandler = &handler;
  // The hook supplies the ellipse masks that the settings name by type and id. maker is a local of
  // the test, so it is still there while the renders run.
  options.prepare = WithEllipseMaker(maker);
  ExpectTilesEqual(source, tasks, ref, 0, options);
}

TEST(MaskToneProcessors, AnswersToThePipeline) {
  CSetExposureMask8 processor;
  CMaskExposureAdjuster8 effect;
  auto setting = Exposure(0.0, EFFECT_VERSION_8);
  {
    LogCapture log;
    // Without an effect the answer is 1, the same as for a setting that changes nothing, so it
    // takes the logged line to tell the two apart.
    EXPECT_EQ(processor.IsNoEffect(setting.get()), 1);
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnEx_] m_pProcessor is nullptr!"));
  }
  // In-place support also depends on Init: 0 before an effect is attached, 1 afterwards.
  EXPECT_EQ(processor.IsSupportInPlace(), 0);
  ASSERT_EQ(processor.Init(&effect), S_OK);
  EXPECT_EQ(processor.IsSupportInPlace(), 1);
  EXPECT_EQ(processor.GetInputColorSpace(), ROMMRGB_SPACE);
  // The colour space follows a global switch and is read at the time of the call. This test has no
  // fixture guard, so the switch is set back to 1 by hand before the other checks.
  RetouchDebug::s_lEnableProPhotoRGB = 0;
  EXPECT_EQ(processor.GetInputColorSpace(), sRGB_SPACE);
  RetouchDebug::s_lEnableProPhotoRGB = 1;
  EXPECT_EQ(processor.IsNoEffect(setting.get()), 1);
  // The base exposure stays 0, so the answer now rests on the mask's exposure alone. One exposure
  // goes with one mask type and one id.
  setting->vecExposure = {4.5};
  setting->m_vecMaskType = {38};
  setting->m_vecMaskID = {1};
  EXPECT_EQ(processor.IsNoEffect(setting.get()), 0) << "4.5 stops is within version 8's range";
  // An exposure beyond the range counts as no effect and is not cut down to the limit. For version
  // 8 the limit lies between 4.5 and 5.5 stops.
  setting->vecExposure = {5.5};
  EXPECT_EQ(processor.IsNoEffect(setting.get()), 1);
  CSetExposureMask6 v6;
  CMaskExposureAdjuster6 effect6;
  v6.Init(&effect6);
  // The setting was made for version 8, yet 4.5 is out of range here: the limit belongs to the
  // processor that is asked, not to the setting's version.
  setting->vecExposure = {4.5};
  EXPECT_EQ(v6.IsNoEffect(setting.get()), 1);

  // A mask count that does not match the per-mask list touches no pixel.
  Image16 tile = MakeImage16(4, 4, 0, 3);
  const Image16 before = tile;
  tagPixelBuffer b;
  b.pBuffer = tile.px.data();
  b.nWidth = b.nHeight = 4, b.nStride = tile.stride, b.nChannelNumber = 4, b.eColorSpace = ROMMRGB_SPACE;
  // The data is left as constructed, without masks, while the setting still lists one exposure;
  // that is the mismatch being refused.
  MaskTaskData data;
  EXPECT_EQ(processor.m_fnProcessTask(setting.get(), &data, b, b), E_INVALIDARG);
  EXPECT_EQ(tile.px, before.px);
  {
    LogCapture log;
    EXPECT_EQ(processor.m_fnProcessTask(setting.get(), nullptr, b, b), E_POINTER);
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pTaskData is nullptr!"));
  }

  // The camera-correction exposure: 0 and -0 have no effect, a NaN has one.
  CSetCameraCorrectExp9 camera;
  camera.Init(&effect);
  CCameraCorrectExpSetting cc;
  // Negative zero compares equal to zero, so both signs must give the same answer.
  for (double e : {0.0, -0.0}) {
    cc.dExposure = e;
    EXPECT_EQ(camera.IsNoEffect(&cc), 1);
  }
  // A NaN is equal to no number, 0 included, so it does not pass as a zero exposure.
  cc.dExposure = std::nan("");
  EXPECT_EQ(camera.IsNoEffect(&cc), 0);
}

TEST(MaskToneProcessors, EffectDataIsMadeOnceAndReused) {
  CSetExposureMask processor;
  CMaskExposureAdjuster effect;
  processor.Init(&effect);
  auto setting = Exposure(-0.5, EFFECT_VERSION_3);
  // The pointer goes in by reference: null asks for a new record, which then belongs to the caller
  // and is deleted below.
  CBaseEffectData* data = nullptr;
  ASSERT_EQ(processor.GenerateEffectData(setting.get(), data, 0, 0), S_OK);
  ASSERT_NE(data, nullptr);
  auto* exposure = dynamic_cast<CExposureData*>(data);
  ASSERT_NE(exposure, nullptr);
  EXPECT_EQ(exposure->nSettingID, 45);
  float* tables = exposure->pfExpGrowthTable;
  // The second call gets the finished record and must leave its growth table in place, so a
  // pointer taken earlier still holds.
  ASSERT_EQ(processor.GenerateEffectData(setting.get(), data, 0, 0), S_OK);
  EXPECT_EQ(exposure->pfExpGrowthTable, tables);
  // A record of the other version's kind is refused, not misread.
  CSetExposureMask8 v8;
  CMaskExposureAdjuster8 effect8;
  v8.Init(&effect8);
  // data holds a CExposureData while this processor works with CExposureData8. After the refusal
  // the record still belongs to the caller, so the delete below is due.
  EXPECT_EQ(v8.GenerateEffectData(setting.get(), data, 0, 0), E_INVALIDARG);
  delete data;
  // A setting of another kind: the new record is discarded.
  CCameraCorrectExpSetting other;
  CBaseEffectData* none = nullptr;
  // On failure the pointer stays null, so the caller has nothing to free.
  EXPECT_EQ(processor.GenerateEffectData(&other, none, 0, 0), E_INVALIDARG);
  EXPECT_EQ(none, nullptr);
  {
    LogCapture log;
    EXPECT_EQ(processor.GenerateEffectData(nullptr, none, 0, 0), E_POINTER);
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pSetting is nullptr!"));
  }
  CSetCameraCorrectExp9 camera;
  camera.Init(&effect8);
  CBaseEffectData* data8 = nullptr;
  // The setting refused by the mask exposure processor above is the right kind for this one.
  ASSERT_EQ(camera.GenerateEffectData(&other, data8, 0, 0), S_OK);
  auto* curves = dynamic_cast<CExposureData8*>(data8);
  ASSERT_NE(curves, nullptr);
  EXPECT_TRUE(curves->m_bInitialized);
  delete data8;
}

TEST(MaskToneProcessors, FactoryTablesServeTheVersionsAsStated) {
  struct Row {
    _FUNCTION_ID id;
    // The code joins the table kind (CPU or OpenCL) and the version into one number.
    int table;
    bool found;
  };
  // The false rows mark where the tables have no entry: OpenCL exposure at version 3 and CPU
  // camera correction at version 6.
  const Row rows[] = {
      {FUNCTION_SET_EXPOSURE_MASK, TableCode(PROCESSOR_TABLE_CPU, 3), true},
      {FUNCTION_SET_EXPOSURE_MASK, TableCode(PROCESSOR_TABLE_OCL, 3), false},
      {FUNCTION_SET_EXPOSURE_MASK, TableCode(PROCESSOR_TABLE_OCL, 6), true},
      {FUNCTION_SET_EXPOSURE_MASK, TableCode(PROCESSOR_TABLE_OCL, 8), true},
      {FUNCTION_SET_CAMERACORRECT_EXPOSURE, TableCode(PROCESSOR_TABLE_CPU, 6), false},
      {FUNCTION_SET_CAMERACORRECT_EXPOSURE, TableCode(PROCESSOR_TABLE_CPU, 8), true},
      {FUNCTION_SET_CAMERACORRECT_EXPOSURE, TableCode(PROCESSOR_TABLE_OCL, 9), true},
  };
  for (const Row& r : rows) {
    ProcessorEntry entry;
    EXPECT_EQ(CTaskProcessorTable::Find(r.id, r.table, entry), r.found) << r.id << " " << r.table;
  }
  // A version-10 camera correction with OpenCL on is served by the version-9
  // OpenCL processor; versions 3 to 7 find none.
  MaskToneHandler handler;
  // The image is given plain pointers to the analyzer, the pool and the handler. They are declared
  // before it and so are destroyed after it.
  CImageAnalyzer analyzer;
  CEffectDataPool pool;
  Image16 src = MakeImage16(8, 8, 0, 1);
  ImageProperty p;
  p.bufferData = p.masterBufferData = src.AsBuffer();
  p.pEffectHandler = &handler;
  p.pImageAnalyzer = &analyzer;
  p.pEffectDataPool = &pool;
  p.retouchSetting.bEnableOCL = true;
  CTestImage image;
  ASSERT_EQ(image.Initialize(&p), S_OK);
  auto cc = std::make_shared<CCameraCorrectExpSetting>();
  cc->eEffectVersion = EFFECT_VERSION_LATEST;
  // task and cc share one object, so the version set through cc further down is what the next
  // lookup sees.
  std::shared_ptr<CBaseTaskInfo> task = cc;
  CBaseTaskProcessor* found = nullptr;
  // The OpenCL processor can be expected just where there is a device; the version 7 lookup below
  // must fail on either kind of machine.
  if (HaveOpenCL()) {
    ASSERT_EQ(image.GetTaskProcesor(task, &found), S_OK);
    EXPECT_NE(dynamic_cast<CSetCameraCorrectExp9OCL*>(found), nullptr);
  }
  cc->eEffectVersion = EFFECT_VERSION_7;
  EXPECT_LT(image.GetTaskProcesor(task, &found), 0);
}

TEST(MaskToneProcessors, ToneDodgeBurnAndTeethCheckTheirMasks) {
  CMaskToneAdjuster tone;
  CMaskDodgeBurnAdjuster dodgeBurn;
  CMaskWhitenToothAdjuster teeth;
  CSetToneMask toneProcessor;
  CSetDodgeBurnMask dodgeBurnProcessor;
  CSetWhitenToothMask teethProcessor;
  toneProcessor.Init(&tone);
  dodgeBurnProcessor.Init(&dodgeBurn);
  teethProcessor.Init(&teeth);
  // The list type is spelled out because a braced list of three different pointer types gives the
  // loop no common type to deduce.
  for (CBaseTaskProcessor* p : std::initializer_list<CBaseTaskProcessor*>{&toneProcessor, &dodgeBurnProcessor,
                                                                          &teethProcessor}) {
    EXPECT_EQ(p->IsSupportInPlace(), 1);
    EXPECT_EQ(p->GetInputColorSpace(), ROMMRGB_SPACE);
  }

  Image16 image = MakeImage16(6, 4, 0, 5);
  const Image16 before = image;
  tagPixelBuffer b;
  b.pBuffer = image.px.data();
  b.nWidth = 6, b.nHeight = 4, b.nStride = image.stride, b.nChannelNumber = 4, b.nChannelBoundary = 65535;
  b.eColorSpace = ROMMRGB_SPACE;
  // One byte per pixel: the first mask covers the whole picture, the second covers nothing.
  std::vector<uint8_t> full(6 * 4, 255), none(6 * 4, 0);
  tagBufferData masks[2];
  for (int i = 0; i < 2; ++i) {
    masks[i].pBuffer = i == 0 ? full.data() : none.data();
    masks[i].nWidth = 6, masks[i].nHeight = 4, masks[i].nStride = 6, masks[i].nChannelBoundary = 255;
    masks[i].ePixelFormat = PIXEL_GRAY8;
  }
  MaskTaskData data;  // owns its copy of the mask records
  // The array keeps two records throughout; the checks below vary nMaskCount alone, through 1, 0
  // and 2.
  data.pMaskArray = new tagBufferData[2]{masks[0], masks[1]};
  data.nMaskCount = 1;

  tagMaskToneSettingArray record;
  // Two tone entries against one mask is a mismatch. The same setting is accepted at the end of
  // the test, once nMaskCount is 2.
  record.nCount = 2;
  record.toneSettingArray[0].nBrightness = 60;
  CMaskToneSettingArray toneSetting(record);
  EXPECT_EQ(toneProcessor.IsNoEffect(&toneSetting), 0);
  EXPECT_EQ(toneProcessor.m_fnProcessTask(&toneSetting, &data, b, b), E_INVALIDARG);
  MaskDodgeBurnSetting dbRecord;
  // One dodge and one burn exposure become two entries, so this setting needs two masks as well.
  dbRecord.nDodgeMaskID = 1, dbRecord.dDodgeExposure = 2.0;
  dbRecord.nBurnMaskID = 2, dbRecord.dBurnExposure = -1.0;
  CMaskDodgeBurnSettingArray dbSetting(dbRecord);
  EXPECT_EQ(dodgeBurnProcessor.IsNoEffect(&dbSetting), 0);
  EXPECT_EQ(dodgeBurnProcessor.m_fnProcessTask(&dbSetting, &data, b, b), E_INVALIDARG);
  EXPECT_EQ(image.px, before.px) << "a count mismatch writes nothing";

  // Teeth with two masks use the first only: the empty second one would
  // leave the pixels as they were.
  MaskToothSetting toothRecord;
  toothRecord.nToothThreshold = 0;
  toothRecord.nToothBrightness = 50;
  CMaskToothSetting tooth(toothRecord);
  EXPECT_EQ(teethProcessor.IsNoEffect(&tooth), 0);
  data.nMaskCount = 0;
  EXPECT_EQ(teethProcessor.m_fnProcessTask(&tooth, &data, b, b), E_INVALIDARG);
  data.nMaskCount = 2;
  EXPECT_EQ(teethProcessor.m_fnProcessTask(&tooth, &data, b, b), S_OK);
  EXPECT_NE(image.px, before.px);
  // A threshold of -1 turns the effect off although the brightness is still 50, whereas the 0 used
  // above is a working threshold.
  toothRecord.nToothThreshold = -1;
  CMaskToothSetting off(toothRecord);
  EXPECT_EQ(teethProcessor.IsNoEffect(&off), 1);

  data.nMaskCount = 2;
  // The settings refused earlier now match their masks. The teeth pass has already changed the
  // picture, so the results alone are checked.
  EXPECT_EQ(toneProcessor.m_fnProcessTask(&toneSetting, &data, b, b), S_OK);
  EXPECT_EQ(dodgeBurnProcessor.m_fnProcessTask(&dbSetting, &data, b, b), S_OK);
}

}  // namespace
