/*
 * Connects the tone, level, curve, split tone and light analysis tasks to the effect objects that
 * do the work. For each picture effect, IsNoEffect tells whether the task can be skipped,
 * GenerateEffectData provides the record computed from the setting, and m_fnProcessTask applies
 * that record to the pixels, so the record has to be in the task data before processing. The light
 * analysis follows the same path but writes its findings into the record and produces no picture.
 * Checks and logging common to the effects are left to the helpers NoEffectOf, GenerateRecord and
 * ProcessBlock.
 */
#include "retouch/tasks/ToneProcessors.h"

#include <new>

#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/tasks/ProcessorSteps.h"

namespace {

// Shared by the processors whose record is a TData initialised under kInitNew; those that need
// another mode call GenerateRecord themselves.
template <class TData, class TEffect>
HRESULT GenerateTableData(TEffect* pEffect, CBaseEffectSetting* pSetting, CBaseEffectData*& pData) {
  return GenerateRecord(pEffect, pSetting, pData, &MakeRecord<TData>, kInitNew);
}

// The tone processors' skip test: 3 without a task (E_POINTER read as an
// answer, logged as the pointer check). A task of another class is not read
// as this setting (that would read fields it does not have), so it is not
// skipped here. NoEffectOfCopy asks on a typed copy, NoEffectOn on the
// task's own setting.
constexpr SkipAnswers kToneSkips{3, 0, true};

// Fixes the skip answers for this file, so the processors below differ only in the setting type
// and the test they pass.
template <class TSetting, class TEffect, class TTest>
int NoEffectOn(const TEffect* m_pProcessor, const CBaseTaskInfo* pTaskInfo, TTest fnTest) {
  return ::NoEffectOf<TSetting>(m_pProcessor, pTaskInfo, fnTest, kToneSkips);
}

template <class TSetting, class TEffect, class TTest>
int NoEffectOfCopy(const TEffect* m_pProcessor, const CBaseTaskInfo* pTaskInfo, TTest fnTest) {
  // Wraps the test so that it sees a copy built by the setting's pointer constructor. fnTest is
  // captured by reference, so the wrapper must be run before this function returns.
  return NoEffectOn<TSetting>(m_pProcessor, pTaskInfo, [&fnTest](const TSetting& s) {
    const TSetting copy(&s);
    return fnTest(copy);
  });
}

}  // namespace

// Instantiates the template's members for these four effects here, so a member that does not
// compile for one of them fails in this file.
template class CToneTableProcessor<CToneLevelControl>;
template class CToneTableProcessor<CToneCurveControl>;
template class CToneTableProcessor<CSplitToneEffect>;
template class CToneTableProcessor<CToneControl>;

// The space is asked for on each call, not fixed, so it follows whatever ProPhotoSwitch answers at
// that time.
COLOR_SPACE CInternalToneInfo::GetInputColorSpace() { return ProPhotoSwitch(); }

int CSetLevel::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  return NoEffectOfCopy<CToneLevelSetting>(m_pProcessor, pTaskInfo,
                                       [this](const CToneLevelSetting& s) { return m_pProcessor->IsNoEffect(s); });
}

HRESULT CSetLevel::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int, int) {
  return GenerateTableData<CToneLevelData>(m_pProcessor, pSetting, pData);
}

// ProcessBlock gets the actual work as a lambda together with a text of the call. That text is a
// plain literal, so it has to be edited by hand when the call changes.
HRESULT CSetLevel::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData* pTaskData, tagPixelBuffer& PixelBufferIn,
                                   tagPixelBuffer& pixelBufferOut) {
  return ProcessBlock("CSetLevel::m_fnProcessTask", m_pProcessor, pTaskData,
                      "m_pProcessor->ApplyToneMapping( PixelBufferIn, pixelBufferOut, pLevelData )", [&] {
                        // The record is asked for by type and setting ID together, so both must
                        // name the level setting; the RGB processor has its own pair.
                        CToneLevelData* pLevelData = DataOf<CToneLevelData>(pTaskData, CToneLevelSetting::kSettingID);
                        return m_pProcessor->ApplyToneMapping(PixelBufferIn, pixelBufferOut, pLevelData);
                      });
}

// Single and RGB levels run on the same effect class, so the RGB task needs IsNoRGBEffect;
// IsNoEffect is the test for the single-channel setting.
int CSetLevelRGB::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  return NoEffectOfCopy<CToneLevelRGBSetting>(
      m_pProcessor, pTaskInfo, [this](const CToneLevelRGBSetting& s) { return m_pProcessor->IsNoRGBEffect(s); });
}

HRESULT CSetLevelRGB::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int, int) {
  return GenerateTableData<CToneLevelRGBData>(m_pProcessor, pSetting, pData);
}

HRESULT CSetLevelRGB::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData* pTaskData, tagPixelBuffer& PixelBufferIn,
                                      tagPixelBuffer& pixelBufferOut) {
  return ProcessBlock("CSetLevelRGB::m_fnProcessTask", m_pProcessor, pTaskData,
                      "m_pProcessor->ApplyToneRGBMapping( PixelBufferIn, pixelBufferOut, pLevelRGBData )", [&] {
                        CToneLevelRGBData* pLevelRGBData =
                            DataOf<CToneLevelRGBData>(pTaskData, CToneLevelRGBSetting::kSettingID);
                        return m_pProcessor->ApplyToneRGBMapping(PixelBufferIn, pixelBufferOut, pLevelRGBData);
                      });
}

// ---- tone ----

int CSetTone::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  return NoEffectOfCopy<CToneSetting>(m_pProcessor, pTaskInfo,
                                  [this](const CToneSetting& s) { return m_pProcessor->IsNoEffect(s); });
}

// Without an effect object no neighbourhood is requested.
int CSetTone::GetNeighborSize(const ImageSourceInfo& source, const CBaseTaskInfo*) {
  if (!m_pProcessor) return 0;
  // Width and height follow the same flag, so they describe the same image: with a 512 x 512 chunk
  // of a 4000 x 3000 picture in use, the effect is asked about 512 x 512.
  const int nWidth = source.bUseChunk ? source.bufferDataChunk.nWidth : source.bufferData.nWidth;
  const int nHeight = source.bUseChunk ? source.bufferDataChunk.nHeight : source.bufferData.nHeight;
  return m_pProcessor->GetNeighborSize(nWidth, nHeight);
}

CBaseEffectData* CSetTone::NewToneData() const { return new (std::nothrow) CToneData(); }
// SetTone of version 8 works with its own record type. A failed allocation gives null, as for the
// other tone record, instead of throwing.
CBaseEffectData* CSetTone8::NewToneData() const { return new (std::nothrow) CToneData8(); }

// The record comes from NewToneData, not from a fixed type, so a processor with another tone
// record replaces that method and keeps this one. Unlike the level records it is requested with
// kInitNone.
HRESULT CSetTone::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int, int) {
  return GenerateRecord(
      m_pProcessor, pSetting, pData, [this] { return NewToneData(); }, kInitNone);
}

HRESULT CSetTone::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData* pTaskData, tagPixelBuffer& PixelBufferIn,
                                  tagPixelBuffer& pixelBufferOut) {
  return ProcessBlock("CSetTone::m_fnProcessTask", m_pProcessor, pTaskData,
                      "m_pProcessor->SetTone(PixelBufferIn, pixelBufferOut, pToneData)", [&] {
                        // The record is passed on as its base type, because its class depends on
                        // NewToneData; a lookup for one fixed class would not fit each tone
                        // version. pTaskData is read without a test, so the lambda must run only
                        // after ProcessBlock has accepted it.
                        CBaseEffectData* pToneData = pTaskData->pEffectData;
                        return m_pProcessor->SetTone(PixelBufferIn, pixelBufferOut, pToneData);
                      });
}

// Differs from the host path in calling SetTone_OCL, so the buffers are expected with their pixels
// in device memory, as m_fnReallocateBuffer leaves them in OpenCL mode.
HRESULT CSetTone6OCL::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData* pTaskData, tagPixelBuffer& input,
                                      tagPixelBuffer& output) {
  return ProcessBlock("CSetTone6OCL::m_fnProcessTask", m_pProcessor, pTaskData,
                      "m_pProcessor->SetTone_OCL(PixelBufferIn, pixelBufferOut, pToneData)",
                      [&] { return m_pProcessor->SetTone_OCL(input, output, pTaskData->pEffectData); });
}

// Same step as for version 6; the type of m_pProcessor decides which SetTone_OCL runs.
HRESULT CSetTone8OCL::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData* pTaskData, tagPixelBuffer& input,
                                      tagPixelBuffer& output) {
  return ProcessBlock("CSetTone8OCL::m_fnProcessTask", m_pProcessor, pTaskData,
                      "m_pProcessor->SetTone_OCL(PixelBufferIn, pixelBufferOut, pToneData)",
                      [&] { return m_pProcessor->SetTone_OCL(input, output, pTaskData->pEffectData); });
}

// ---- tone curves ----

int CSetToneCurve::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  // The test reads the task's own setting without the copy that levels and tone make, so it must
  // not change or keep it.
  return NoEffectOn<CToneCurveSetting>(m_pProcessor, pTaskInfo,
                                       [this](const CToneCurveSetting& s) { return m_pProcessor->IsNoEffect(s); });
}

HRESULT CSetToneCurve::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int, int) {
  return GenerateTableData<CToneCurveData>(m_pProcessor, pSetting, pData);
}

HRESULT CSetToneCurve::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData* pTaskData, tagPixelBuffer& PixelBufferIn,
                                       tagPixelBuffer& pixelBufferOut) {
  return ProcessBlock("CSetToneCurve::m_fnProcessTask", m_pProcessor, pTaskData,
                      "m_pProcessor->ApplyCurveMapping( PixelBufferIn, pixelBufferOut, pCurveData )", [&] {
                        // Asks for the single-curve record; the RGB curves below use another
                        // record class and ID although both processors share the effect class.
                        CToneCurveData* pCurveData = DataOf<CToneCurveData>(pTaskData, CToneCurveSetting::kSettingID);
                        return m_pProcessor->ApplyCurveMapping(PixelBufferIn, pixelBufferOut, pCurveData);
                      });
}

// The effect is handed the RGB setting, so a task that holds a single-curve setting is not judged
// here.
int CSetToneCurveRGB::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  return NoEffectOn<CToneCurveRGBSetting>(
      m_pProcessor, pTaskInfo, [this](const CToneCurveRGBSetting& s) { return m_pProcessor->IsNoEffect(s); });
}

// Calls GenerateRecord directly because this record uses kInitEvery, where GenerateTableData would
// pass kInitNew. Switching to the shared helper would change when the record is initialised.
HRESULT CSetToneCurveRGB::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int, int) {
  return GenerateRecord(m_pProcessor, pSetting, pData, &MakeRecord<CToneCurveRGBData>, kInitEvery);
}

HRESULT CSetToneCurveRGB::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData* pTaskData, tagPixelBuffer& PixelBufferIn,
                                          tagPixelBuffer& pixelBufferOut) {
  return ProcessBlock("CSetToneCurveRGB::m_fnProcessTask", m_pProcessor, pTaskData,
                      "m_pProcessor->ApplyCurveRGBMapping( PixelBufferIn, pixelBufferOut, pCurveData )", [&] {
                        CToneCurveRGBData* pCurveData =
                            DataOf<CToneCurveRGBData>(pTaskData, CToneCurveRGBSetting::kSettingID);
                        return m_pProcessor->ApplyCurveRGBMapping(PixelBufferIn, pixelBufferOut, pCurveData);
                      });
}

// ---- split tone ----

int CSetSplitToneEffect::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  // The setting answers for itself here, so the lambda captures nothing and the effect object is
  // only passed along for the helper.
  return NoEffectOn<CSplitToneEffectSetting>(m_pProcessor, pTaskInfo,
                                             [](const CSplitToneEffectSetting& s) { return s.IsNoEffect(); });
}

HRESULT CSetSplitToneEffect::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int, int) {
  return GenerateTableData<CSplitToneEffectData>(m_pProcessor, pSetting, pData);
}

HRESULT CSetSplitToneEffect::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData* pTaskData,
                                             tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  return ProcessBlock("CSetSplitToneEffect::m_fnProcessTask", m_pProcessor, pTaskData,
                      "m_pProcessor->ApplySplitTone( pixelBufferIn, pixelBufferOut,pSplitToneData)", [&] {
                        // The record type and the ID must match what GenerateEffectData made for
                        // this setting.
                        CSplitToneEffectData* pSplitToneData =
                            DataOf<CSplitToneEffectData>(pTaskData, CSplitToneEffectSetting::kSettingID);
                        return m_pProcessor->ApplySplitTone(pixelBufferIn, pixelBufferOut, pSplitToneData);
                      });
}

// ---- light information ----

HRESULT CInternalToneInfo::GenerateEffectData(CBaseEffectSetting*, CBaseEffectData*& pData, int, int) {
  // The record lives as long as the pool keeps it; every analysis
  // overwrites it.
  if (pData) return S_OK;
  CLightInfoData* pLightData = new (std::nothrow) CLightInfoData();
  if (!pLightData) {
    DebugMsg("[Assert][_ChkPtrRtnNoMemory_] pData is nullptr!");
    return E_OUTOFMEMORY;
  }
  // pData is set only after the allocation succeeded, so after a failure it is still null and the
  // next call tries again.
  pData = pLightData;
  return S_OK;
}

// Creates the task data without attaching effect data. The light record has to be put into
// pEffectData before processing, since m_fnProcessTask refuses task data without one.
HRESULT CInternalToneInfo::m_fnPrepareTask(const PrepareInfo&, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer&,
                                           BaseTaskData** ppTaskData) {
  DebugMsg("INTERFACE: %s%s", "CInternalToneInfo::m_fnPrepareTask", "() entry");
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(ppTaskData);
  *ppTaskData = new (std::nothrow) BaseTaskData;
  if (!*ppTaskData) return E_OUTOFMEMORY;
  return PreparedResult();
}

// Reads the input and writes only the light record; the output buffer is left alone. The checks
// run before Analyse, so a refused call does not change an earlier result.
HRESULT CInternalToneInfo::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                           tagPixelBuffer& input, tagPixelBuffer&) {
  DebugMsg("INTERFACE: %s%s", Name(), "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  _ChkPtrRtn_(pTaskInfo);
  // Effect data of another kind has no light record to write into; writing
  // one through it would corrupt the other record.
  auto* pData = dynamic_cast<CLightInfoData*>(pTaskData->pEffectData);
  // The cast also gives null when no effect data was attached, so both cases end here.
  if (!pData) return E_POINTER;
  // A task of another class would be read as a light setting it is not.
  const CLightInfoSetting* pSetting = SettingOf<CLightInfoSetting>(pTaskInfo);
  if (!pSetting) return E_INVALIDARG;
  // Analyse is the step that differs by version; the checks and the record around it are common.
  const HRESULT hr = Analyse(input, pSetting, pData->lightInfo);
  // Logged after a failed analysis too, but not after one of the early returns, so an entry line
  // without an end line points to a refused argument.
  DebugMsg("INTERFACE: %s%s", Name(), "() end");
  return hr;
}

// Null is reported as an error here, while the base class accepts it silently.
HRESULT CInternalToneInfo::m_fnRelaseTaskData(BaseTaskData* pTaskData) {
  _ChkPtrRtn_(pTaskData);
  delete pTaskData;
  return S_OK;
}

HRESULT CInternalToneInfo::Analyse(const tagPixelBuffer& input, const CLightInfoSetting* pSetting,
                                   tagLightInfo& info) const {
  return m_pProcessor->FindDistribution(input, pSetting, info);
}

// The qualified name switches off virtual dispatch: even when m_pProcessor is a CLightInfo8,
// version 4 runs the search of CLightInfo and its results stay those of that version.
HRESULT CInternalToneInfo4::Analyse(const tagPixelBuffer& input, const CLightInfoSetting* pSetting,
                                    tagLightInfo& info) const {
  return m_pProcessor->CLightInfo::FindValley(input, pSetting, info);
}

HRESULT CInternalToneInfo8::Analyse(const tagPixelBuffer& input, const CLightInfoSetting* pSetting,
                                    tagLightInfo& info) const {
  // An earlier analysis object has no version-8 valley search to call.
  const auto* pLightInfo8 = dynamic_cast<const CLightInfo8*>(m_pProcessor);
  if (!pLightInfo8) return E_INVALIDARG;
  // Called through the CLightInfo8 pointer, so the search of that class is the one found, not the
  // one version 4 names explicitly.
  return pLightInfo8->FindValley(input, pSetting, info);
}
