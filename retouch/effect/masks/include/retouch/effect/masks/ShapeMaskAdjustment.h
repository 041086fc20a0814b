// The shape masks of an image: linear gradients, ellipses, bitmap masks and
// the circle and linear focus masks: the makers the mask preparation asks.
// An unknown mask answers E_INVALIDARG and never needs an update.
#pragma once

#include "definitions/BufferDescriptors.h"
#include "definitions/SettingRecords.h"
#include "platform/VxResult.h"
#include "retouch/effect/masks/EllipseAdjustment.h"
#include "retouch/effect/masks/FocusAdjustment.h"
#include "retouch/effect/masks/GradientAdjustment.h"
#include "retouch/effect/masks/RawMaskAdjustment.h"
