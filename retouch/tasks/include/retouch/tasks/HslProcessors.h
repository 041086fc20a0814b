// The processors of the whole-image colour adjustments: the HSL bands, the
// hue shift and the saturation. Each holds its effect object (not owned),
// answers the pipeline's questions from it and hands it every block. Only
// the HSL processor keeps effect data (its band curves, in the image's
// effect-data pool); the others read their setting from the task.
#pragma once

#include "retouch/effect/colour/HSVColorControl.h"
#include "retouch/effect/colour/HueShiftSetting.h"
#include "retouch/effect/colour/SaturationControl.h"
#include "retouch/tasks/ProcessorKinds.h"
#include "retouch/tasks/ToneProcessors.h"

// The effect object, the working colour space, the effect's in-place flag
// and the task's own equality are those of the table effects.
template <class TEffect>
using CColourProcessor = CToneTableProcessor<TEffect>;

// Per-band hue, saturation and luminance with the vibrancy
// (FUNCTION_SET_HSLCOLOR).
class CSetHSLColor : public CColourProcessor<CHSVColorControl> {
 public:
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth,
                             int nHeight) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
};

// The device form: the same record with its device tables, mapped on the
// device copies of the buffers.
class CSetHSLColorOCL : public CSetHSLColor {
 public:
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth,
                             int nHeight) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
};

// The rotation of every hue (FUNCTION_SET_HUESHIFT).
class CSetHueShift : public CColourProcessor<CHSVColorControl> {
 public:
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
};

// The global saturation (FUNCTION_SET_SATURATION), and its device form.
class CSetSaturation : public CColourProcessor<CSaturationControl> {
 public:
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
};

class CSetSaturationOCL : public CSetSaturation {
 public:
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
};
