// The selection engine's soft masking as the panorama engine carries it
// (read through VX_SELECTION_SETTINGS, selection/common/SelectionSettings.h): the
// object is driven by a stroke-mask image, its interface the panorama's.
#pragma once

#define VX_SOFT_MASKING_STROKE_MASK 1

#include "panorama/keltoform/selection/softmask/ISoftMasking.h"
