// An effect handler that has the tone family's effects, for the tests and
// tools that render tone tasks through the pipeline.
#pragma once

#include "retouch/interface/EffectHandler.h"
#include "retouch/pipeline/PipelineServices.h"
#include "retouch/tasks/ToneProcessors.h"

class ToneHandler : public CEffectHandler {
 public:
  void* GetEffectByID(_FUNCTION_ID id, EFFECT_VERSION version) override {
    switch (id) {
      case FUNCTION_SET_TONE:
        return version >= EFFECT_VERSION_8 ? &m_tone8 : version >= EFFECT_VERSION_6 ? &m_tone6 : &m_tone;
      case FUNCTION_SET_LEVEL:
      case FUNCTION_SET_LEVEL_RGB: return &m_level;
      case FUNCTION_SET_TONECURVE:
      case FUNCTION_SET_TONECURVE_RGB: return &m_curve;
      case FUNCTION_SET_SPLITTONE: return &m_split;
      case FUNCTION_GET_LIGHTING_INFO:
        return version >= EFFECT_VERSION_8 ? static_cast<CLightInfo*>(&m_light8) : &m_light;
      default: return nullptr;
    }
  }
  CToneControl m_tone;
  CToneControl6 m_tone6;
  CToneControl8 m_tone8;
  CToneLevelControl m_level;
  CToneCurveControl m_curve;
  CSplitToneEffect m_split;
  CLightInfo m_light;
  CLightInfo8 m_light8;
};
