// What the setting records take from the shared definitions: the scalar
// types, the enumerations and bounds their fields are declared with, and the
// shared records they embed or derive from.
#pragma once

#include <cstdint>

#include "definitions/BufferDescriptors.h"
#include "definitions/FaceFeatures.h"
#include "definitions/Histogram.h"
#include "definitions/MaskInfoBase.h"
#include "definitions/RawInfo.h"
#include "definitions/RegionOfInterest.h"
#include "definitions/SharedConstants.h"
#include "definitions/VxBaseTypes.h"

#ifndef SWIG
// The per-mask arrays spell their bounds as numbers (23, 23*2), which
// messages quote.
static_assert(MAX_MASK_COUNT == 23 && MAX_MASK_ARRAY_COUNT == 23 * 2,
              "the per-mask arrays are declared with these bounds");
#endif
