// The selection engine's soft masking as the panorama engine carries it
// (read through VX_SELECTION_SETTINGS, selection/base/SelectionSettings.h):
// the object is driven by a stroke-mask image, its interface the panorama's.
// Compiled so (vx_panorama_softmasking, with this folder as an include root
// searched first), "selection/softmask/SoftMasking.h" is the panorama's
// object, panorama::kelto::SoftMasking (ISoftMasking, Run in slot 9).
// Use: construct; Initialize(image, alpha, 1.0f); Run(scale, x, y, width,
// height, strokeMask) with the mask alive and unchanged until the next Run
// or UnInitialize; read the alpha (GetAlphaMattingMask, or the workspace's
// m_pWorkAlpha); UnInitialize; destroy. One call at a time.
#pragma once

#define VX_SOFT_MASKING_STROKE_MASK 1

#include "panorama/variants/softmaskform/selection/softmask/ISoftMasking.h"
