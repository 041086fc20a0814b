// The multi-frame HDR manager, where the facade looks for it.
#pragma once

#include "photo/hdr/multiframe/MultiFrameHDRManager.h"
