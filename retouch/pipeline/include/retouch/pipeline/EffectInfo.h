// The older effect-information record that the retouch interface hands to
// one image object: one brush point, an array of brush points or one
// selection outline, chosen by the function identifier.
#pragma once

#include "definitions/BrushSettings.h"
#include "definitions/SelectionLineSettings.h"

struct tagEffectInfo {
  int nFunctionID = 0;
  BrushPointSetting brushPoint;
  BrushPointArray brushPointArray;
  SelectionLineSet selectionLineSet;
};
