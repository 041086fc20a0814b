// Tone-family processors: skip tests, building and reusing the effect data,
// and one block mapped through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "LogCapture.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "retouch/tasks/ToneProcessors.h"

namespace {

// The count is set apart from the pivots, so a test can give a curve whose count disagrees with
// them. Both lists need the same length, because y is read at x's indices.
CToneLevelRGBSetting Curve(int n, std::vector<int> x, std::vector<int> y) {
  CToneLevelRGBSetting s;
  s.nPivotCount = n;
  for (size_t i = 0; i < x.size(); ++i) {
    s.nPivotX[i] = x[i];
    s.nPivotY[i] = y[i];
  }
  return s;
}

TEST(ToneProcessors, LevelSkipTestsAndMissingLinks) {
  CToneLevelControl effect;
  CSetLevel level;
  CSetLevelRGB rgb;
  LogCapture log;
  // White (255) goes to 100, so this curve changes pixels and any skip answer for it comes from
  // something else.
  CToneLevelRGBSetting any = Curve(2, {0, 255}, {0, 100});
  // This must run before the Init calls below: without a linked effect the answer is 1, the same
  // as for a curve that does nothing, and only the log tells the two apart.
  EXPECT_EQ(rgb.IsNoEffect(&any), 1);  // no effect object
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnEx_] m_pProcessor is nullptr!"));
  ASSERT_EQ(level.Init(&effect), S_OK);
  ASSERT_EQ(rgb.Init(&effect), S_OK);
  // A null setting has its own answer, 3, distinct from 0 (work to do) and 1 (skip).
  EXPECT_EQ(rgb.IsNoEffect(nullptr), 3);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pTaskInfo is nullptr!"));
  EXPECT_EQ(rgb.IsNoEffect(&any), 0);
  // The pivots are those of the effective curve above; only the count of 0 makes this one a skip.
  CToneLevelRGBSetting zero = Curve(0, {0, 255}, {0, 100});
  // Two pivots are in use here, but each maps to itself, so the curve is the identity.
  CToneLevelRGBSetting same = Curve(2, {0, 255}, {0, 255});
  EXPECT_EQ(rgb.IsNoEffect(&zero), 1);
  EXPECT_EQ(rgb.IsNoEffect(&same), 1);
  CToneLevelSetting none;
  EXPECT_EQ(level.IsNoEffect(&none), 1);
  EXPECT_EQ(level.IsSupportInPlace(), 1);
  // A missing second setting compares as different and is not an error.
  EXPECT_EQ(level.IsEqualTask(&any, nullptr), 0);
  // The copy is another object, so the equality below is one of contents and not of addresses.
  CToneLevelRGBSetting copy(&any);
  EXPECT_EQ(level.IsEqualTask(&any, &copy), 1);
}

TEST(ToneProcessors, LevelDataBuiltReusedAndApplied) {
  CToneLevelControl effect;
  CSetLevelRGB rgb;
  ASSERT_EQ(rgb.Init(&effect), S_OK);
  // A straight line from 0 to 128 roughly halves each sample, which makes the mapped value easy to
  // tell from the input.
  CToneLevelRGBSetting halve = Curve(2, {0, 255}, {0, 128});
  // The pointer is passed by reference: null asks for a new record, and a record already there is
  // filled again.
  CBaseEffectData* pData = nullptr;
  ASSERT_EQ(rgb.GenerateEffectData(&halve, pData, 0, 0), S_OK);
  ASSERT_TRUE(pData);
  // The caller owns the generated record. This pointer frees it when the test ends, and the raw
  // copies below only borrow it.
  std::unique_ptr<CBaseEffectData> owned(pData);
  // A second variable is passed so that a replaced record would show as a different address, while
  // pData keeps the first one.
  CBaseEffectData* pSame = pData;
  ASSERT_EQ(rgb.GenerateEffectData(&halve, pSame, 0, 0), S_OK);
  EXPECT_EQ(pSame, pData);

  // A failing generation leaves no new record behind.
  CToneLevelRGBSetting bad = Curve(2, {0, 300}, {0, 128});
  // It starts as null, so a record left behind by the refused pivot at 300 would be seen.
  CBaseEffectData* pNone = nullptr;
  EXPECT_EQ(rgb.GenerateEffectData(&bad, pNone, 0, 0), E_INVALIDARG);
  EXPECT_EQ(pNone, nullptr);

  // One pixel of four samples. The last, 77, is the fourth channel, which the mapping must leave
  // as it is.
  std::vector<PIXEL> pixels = {65535, 0, 18953, 77};
  tagPixelBuffer buffer;
  buffer.pBuffer = pixels.data();
  buffer.nWidth = 1;
  buffer.nHeight = 1;
  // The stride counts samples, not bytes: one pixel of four channels gives 4.
  buffer.nStride = 4;
  BaseTaskData task;
  task.pEffectData = pData;
  ASSERT_EQ(rgb.m_fnProcessTask(&halve, &task, buffer, buffer), S_OK);  // in place
  // The expected value is read from the record's own table at the input sample 65535. The test
  // thus checks that pixels go through the table, without fixing how the table rounds.
  const int half = static_cast<const CToneLevelRGBData*>(pData)->adjuster.GetTable()[65535];
  EXPECT_EQ(pixels[0], half);
  EXPECT_EQ(pixels[1], 0);
  EXPECT_EQ(pixels[3], 77);

  // The wrong kind of record never reaches the pixel call.
  CSetLevel level;
  // CSetLevel shares the effect object, but the record in the task was built by CSetLevelRGB.
  ASSERT_EQ(level.Init(&effect), S_OK);
  LogCapture log;
  EXPECT_EQ(level.m_fnProcessTask(&halve, &task, buffer, buffer), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert] m_pProcessor->ApplyToneMapping( PixelBufferIn, pixelBufferOut, pLevelData ) , "
                           "Error! hr="));
  // No task data at all gives the same code as a record of the wrong type.
  EXPECT_EQ(level.m_fnProcessTask(&halve, nullptr, buffer, buffer), E_POINTER);
}

// Versions reach the generation of their row: 5 the base, 7 the version-6
// processor, 9 and 10 the version-8 one (and its version-8 data).
TEST(ToneProcessors, ToneVersionsAndTheirData) {
  struct Row {
    int version;
    // True where the version must end at CSetTone8, which then needs a CToneControl8 and produces
    // a CToneData8.
    bool eight;
  };
  for (const Row& r : {Row{4, false}, Row{5, false}, Row{7, false}, Row{9, true}, Row{10, true}}) {
    // The search starts no higher than 9 and steps down until a row is found: 10 starts at 9 and
    // must reach the version-8 row, 7 must reach the version-6 one.
    int v = std::min(r.version, 9);
    ProcessorEntry entry;
    while (v > 3 && !CTaskProcessorTable::Find(FUNCTION_SET_TONE, TableCode(PROCESSOR_TABLE_CPU, v), entry)) --v;
    // The loop stops at 3 without looking that row up, so v == 3 means the entry was not filled.
    // The test has to end here, before pfnCreate is called through it.
    ASSERT_GT(v, 3) << r.version;
    std::unique_ptr<CBaseTaskProcessor> p(entry.pfnCreate());
    EXPECT_EQ(dynamic_cast<CSetTone8*>(p.get()) != nullptr, r.eight) << r.version;
    EXPECT_EQ(dynamic_cast<CSetTone6*>(p.get()) != nullptr, r.version == 7) << r.version;
    CToneControl tone;
    CToneControl8 tone8;
    // The effect has to be of the processor's generation, so the version-8 processor gets tone8.
    p->Init(r.eight ? &tone8 : &tone);
    CToneSetting s;
    s.nBrightness = 30;
    CBaseEffectData* pData = nullptr;
    ASSERT_EQ(p->GenerateEffectData(&s, pData, 0, 0), S_OK);
    std::unique_ptr<CBaseEffectData> owned(pData);
    EXPECT_EQ(dynamic_cast<CToneData8*>(pData) != nullptr, r.eight);
    // The same setting that just produced a record becomes a skip once the brightness is 101: an
    // out-of-range value is passed over, not reported as an error.
    s.nBrightness = 101;
    EXPECT_EQ(p->IsNoEffect(&s), 1);
    EXPECT_EQ(p->IsNoEffect(nullptr), 3);
  }
}

TEST(ToneProcessors, CurveAndSplitToneRecords) {
  CToneCurveControl curve;
  CSetToneCurveRGB rgb;
  ASSERT_EQ(rgb.Init(&curve), S_OK);
  CToneCurveRGBSetting s;
  s.nShadows = 40;
  CBaseEffectData* pData = nullptr;
  // Success is any code that is not negative, so S_FALSE would pass here as well as S_OK.
  ASSERT_GE(rgb.GenerateEffectData(&s, pData, 0, 0), 0);
  std::unique_ptr<CBaseEffectData> owned(pData);
  // This is a second view of the record held by owned. It stays valid through the next generation
  // only because that call reuses the record.
  auto* pCurve = static_cast<CToneCurveRGBData*>(pData);
  // A reused composite record has its modes set again.
  ASSERT_EQ(pCurve->mergeAdjuster.SetMappingStrategy(RGB_STRATEGY), S_OK);
  // pData is not null now, so the record is filled again. The RGB strategy set by hand just above
  // must give way to the hue-fixed one.
  ASSERT_GE(rgb.GenerateEffectData(&s, pData, 0, 0), 0);
  EXPECT_TRUE(dynamic_cast<CRGBHueFixedMappingStrategy*>(pCurve->mergeAdjuster.UseMappingStrategy()));
  CToneCurveRGBSetting none;
  EXPECT_EQ(rgb.IsNoEffect(&none), 1);
  EXPECT_EQ(rgb.IsNoEffect(&s), 0);

  CSplitToneEffect split;
  CSetSplitToneEffect splitter;
  ASSERT_EQ(splitter.Init(&split), S_OK);
  CSplitToneEffectSetting a;
  a.fLightSaturation = 50;
  CSplitToneEffectSetting b(&a);
  EXPECT_EQ(splitter.IsEqualTask(&a, &b), 0);  // never the same task
  EXPECT_EQ(splitter.IsNoEffect(&a), 0);
  // The light saturation was the one value changed from the defaults, so putting it back to 0
  // leaves nothing to apply.
  a.fLightSaturation = 0;
  EXPECT_EQ(splitter.IsNoEffect(&a), 1);
  EXPECT_EQ(splitter.IsSupportInPlace(), 1);
}

TEST(ToneProcessors, LightInformationRecordAndAnalyses) {
  CLightInfo info;
  CLightInfo8 info8;
  CInternalToneInfo v3;
  // The first two analyses share one effect object; the version-8 one is given its own type.
  CInternalToneInfo4 v4;
  CInternalToneInfo8 v8;
  ASSERT_EQ(v3.Init(&info), S_OK);
  ASSERT_EQ(v4.Init(&info), S_OK);
  ASSERT_EQ(v8.Init(&info8), S_OK);
  CLightInfoSetting setting;
  CBaseEffectData* pData = nullptr;
  ASSERT_EQ(v4.GenerateEffectData(&setting, pData, 0, 0), S_OK);
  std::unique_ptr<CBaseEffectData> owned(pData);
  auto* pLight = dynamic_cast<CLightInfoData*>(pData);
  ASSERT_TRUE(pLight);
  // The range starts inverted, with the maximum below the minimum, as a running maximum and
  // minimum do before the first sample.
  EXPECT_EQ(pLight->lightInfo.fMaxGradient, -32767.0f);
  EXPECT_EQ(pLight->lightInfo.fMinGradient, 32767.0f);

  // All 64 pixels hold 20000 in every channel, so whichever pixels an analysis looks at, the level
  // it finds is 20000.
  std::vector<PIXEL> px(4 * 64, 20000);
  tagPixelBuffer buffer;
  buffer.pBuffer = px.data(), buffer.nWidth = 8, buffer.nHeight = 8, buffer.nStride = 32, buffer.nChannelNumber = 4;
  PrepareInfo prepare;
  BaseTaskData* pTask = nullptr;
  // S_FALSE is a success code here: the task data is still handed out, as the next check requires.
  EXPECT_EQ(v4.m_fnPrepareTask(prepare, &setting, buffer, &pTask), S_FALSE);
  ASSERT_TRUE(pTask);
  EXPECT_EQ(v4.m_fnProcessTask(&setting, pTask, buffer, buffer), E_POINTER);  // no record yet
  pTask->pEffectData = pData;
  ASSERT_EQ(v4.m_fnProcessTask(&setting, pTask, buffer, buffer), S_OK);
  EXPECT_EQ(pLight->lightInfo.nFnv100[0], 20000);
  // A level of 20000 out of 65535 is far from the top grey, so 64 at index 255 means that the
  // counts add up along the table: the last entry holds all 8 x 8 pixels.
  EXPECT_EQ(pLight->lightInfo.HistogramGrey8BitCU[255], 64);
  // A second generation keeps the record and its last analysis.
  CBaseEffectData* pSame = pData;
  ASSERT_EQ(v4.GenerateEffectData(&setting, pSame, 0, 0), S_OK);
  EXPECT_EQ(pSame, pData);
  EXPECT_EQ(pLight->lightInfo.nFnv100[0], 20000);
  // The version-3 analysis works on the task data and the record that the version-4 processor
  // made.
  ASSERT_EQ(v3.m_fnProcessTask(&setting, pTask, buffer, buffer), S_OK);
  EXPECT_EQ(pLight->lightInfo.nFnv50[2], 20000);
  // Releasing the task data leaves the record alone: owned still holds it, and the version-8 run
  // below links it again.
  EXPECT_EQ(v4.m_fnRelaseTaskData(pTask), S_OK);
  EXPECT_EQ(v4.m_fnRelaseTaskData(nullptr), E_POINTER);

  BaseTaskData* pTask8 = nullptr;
  EXPECT_EQ(v8.m_fnPrepareTask(prepare, &setting, buffer, &pTask8), S_OK);
  pTask8->pEffectData = pData;
  EXPECT_EQ(v8.m_fnProcessTask(&setting, pTask8, buffer, buffer), S_OK);
  EXPECT_EQ(v8.m_fnRelaseTaskData(pTask8), S_OK);
  // Without Init, preparing fails for lack of an effect, while the in-place question is answered
  // all the same.
  CInternalToneInfo bare;
  EXPECT_EQ(bare.m_fnPrepareTask(prepare, &setting, buffer, &pTask), E_POINTER);
  EXPECT_EQ(bare.IsSupportInPlace(), 1);
}

}  // namespace
