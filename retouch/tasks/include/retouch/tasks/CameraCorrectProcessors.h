// The camera-profile correction processors (FUNCTION_SET_CAMERACORRECT):
// the profile's curves are built once into the effect-data pool and every
// block is mapped through them. Written over the effect, its setting and its
// data record: CSetCameraCorrect is CameraCorrectProcessor<CCameraCorrect,
// CCameraCorrectTable, CCameraCorrectData> (versions 3 to 8) and
// CSetCameraCorrect9 the same over CCameraCorrect9 and CCameraCorrectData9,
// registered with the effect.
#pragma once

#include "retouch/effect/geometry/CameraCorrect9.h"
#include "retouch/effect/geometry/CameraCorrectData.h"
#include "retouch/tasks/ProcessorSteps.h"
#include "retouch/tasks/ToneProcessors.h"

template <class TEffect, class TSetting, class TData>
class CameraCorrectProcessor : public CToneTableProcessor<TEffect> {
 public:
  using CToneTableProcessor<TEffect>::m_pProcessor;

  // Two corrections are never the same task.
  int IsEqualTask(const CBaseTaskInfo*, const CBaseTaskInfo*) override { return 0; }
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override {
    return NoEffectOf<TSetting>(
        m_pProcessor, pTaskInfo, [this](const TSetting& s) { return m_pProcessor->IsNoEffect(s); },
        SkipAnswers{1, 1, true});
  }
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int, int) override {
    return GenerateRecord(m_pProcessor, pSetting, pData, &MakeRecord<TData>, kInitEvery);
  }
  // A mapping that fails fails the task: the block would otherwise go on
  // with whatever part of it the effect had written, reported as a success.
  // Its line therefore says no "(No return)", and no end line follows.
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override {
    return ProcessBlock(
        "CSetCameraCorrect::m_fnProcessTask", m_pProcessor, pTaskData,
        "m_pProcessor->ApplyCameraCorrectMapping(pixelBufferIn,pixelBufferOut,pCCTable, pCameraCorrectData)",
        [&] {
          const TSetting* pCCTable = SettingOf<TSetting>(pTaskInfo);
          TData* pCameraCorrectData = DataOf<TData>(pTaskData, TData::kSettingID);
          return m_pProcessor->ApplyCameraCorrectMapping(pixelBufferIn, pixelBufferOut, pCCTable,
                                                         pCameraCorrectData);
        },
        [pTaskInfo] {
          _ChkPtrRtn_(pTaskInfo);
          return S_OK;
        });
  }
};

using CSetCameraCorrect = CameraCorrectProcessor<CCameraCorrect, CCameraCorrectTable, CCameraCorrectData>;
using CSetCameraCorrect9 = CameraCorrectProcessor<CCameraCorrect9, CCameraCorrectTable, CCameraCorrectData9>;
