// The engine object's single-image HDR manager, at the path the facade
// tests' form replaces with its own.
#pragma once

#include "photo/hdr/single/HDRManager.h"
