// The lens-correction task: it moves pixels, so each block reads the source
// rectangle its output needs (GetBoundRect) and the effect is told where
// both tiles lie in the image.
#pragma once

#include "retouch/effect/lensmarks/CorrectionHandler.h"
#include "retouch/tasks/FamilyState.h"
#include "retouch/tasks/ProcessorKinds.h"

class CLensCorrect;

// The handler that keeps an image object's brush strokes, gradients,
// selections and red-eye ellipses on the lens-corrected picture (the lens
// family's state): the twin task hands it each run's setting.
struct CorrectionState : CFamilyState {
  CCorrectionHandler handler;
};
extern const StateKey<CorrectionState> kCorrection;

struct LensCorrectTaskData : BaseTaskData {
  tagVxRECT rectROIIn;
  tagVxRECT rectROIOut;
  int nSrcWidth = 0;
  int nSrcHeight = 0;
};

class CSetLensCorrect : public CGlobalEffectTaskProcessor {
 public:
  HRESULT Init(void* pEffect) override;
  int IsSupportInPlace() override { return 0; }
  COLOR_SPACE GetInputColorSpace() override { return ProPhotoSwitch(); }
  int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) override {
    return pA && pB && pA->IsEqual(pB) ? 1 : 0;
  }
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  HRESULT GetBoundRect(int nWidth, int nHeight, const CBaseTaskInfo* pTaskInfo, tagVxRECT rectOutput,
                       tagVxRECT& rectInput) override;

  CLensCorrect* m_pProcessor = nullptr;  // not owned

 protected:
  using CBaseTaskProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
};
