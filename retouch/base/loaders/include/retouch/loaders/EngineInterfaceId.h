// The identifiers by which the retouch core asks the photo engines and the
// selection engine for their objects, and the photo engines' exports; each
// engine family publishes its own.
#pragma once

#include "photo/include/AmbrelExports.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "selection/include/KeltoIdentifiers.h"
#include "platform/VxInterfaceId.h"

// The interfaces the effects use; the engines define them.
class IDenoise;
class IDenoise2;
class IHdr;
class IBlur;
class IClone2;
