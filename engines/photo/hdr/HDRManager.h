// The single-image HDR manager, where the facade looks for it.
#pragma once

#include "photo/hdr/single/HDRManager.h"
