// The processors of the colour replace and (to come) colour splash effects:
// each holds its effect object (not owned) and hands it every block with the
// task's setting.
#pragma once

#include "retouch/Effect/colour/ColorReplace.h"
#include "retouch/tasks/HslProcessors.h"

// Colours near a source colour moved to a destination colour
// (FUNCTION_SET_COLORREPLACE).
class CSetColorReplace : public CColourProcessor<CColorReplace> {
 public:
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
};
