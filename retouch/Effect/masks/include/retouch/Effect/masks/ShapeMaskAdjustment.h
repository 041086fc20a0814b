// The shape masks of an image: linear gradients, ellipses, bitmap masks and
// the circle and linear focus masks: the makers the mask preparation asks.
// An unknown mask answers E_INVALIDARG and never needs an update.
#pragma once

#include "definitions/BufferDescriptors.h"
#include "definitions/SettingRecords.h"
#include "platform/VxResult.h"
#include "retouch/Effect/masks/EllipseAdjustment.h"
#include "retouch/Effect/masks/FocusAdjustment.h"
#include "retouch/Effect/masks/GradientAdjustment.h"
#include "retouch/Effect/masks/RawMaskAdjustment.h"
