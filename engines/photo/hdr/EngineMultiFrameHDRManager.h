// The engine object's multi-frame HDR manager, at the path the facade
// tests' form replaces with its own.
#pragma once

#include "photo/hdr/multiframe/MultiFrameHDRManager.h"
