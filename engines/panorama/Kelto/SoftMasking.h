// The panorama engine's soft-masking object, panorama::kelto::SoftMasking:
// the selection engine's alpha matting compiled into the panorama's
// namespace, driven by a stroke-mask image (ISoftMasking, Run in slot 9).
// Use: construct; Initialize(image, alpha, 1.0f); Run(scale, x, y, width,
// height, strokeMask) with the mask alive and unchanged until the next Run
// or UnInitialize; read the alpha (GetAlphaMattingMask, or the workspace's
// m_pWorkAlpha); UnInitialize; destroy. One call at a time.
#pragma once

#include "selection/SoftMasking/SoftMasking.h"
