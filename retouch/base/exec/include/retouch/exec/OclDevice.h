// The OpenCL layer lives in platform/ocl; the core's sources keep this name.
#pragma once

#include "ocl/OclDevice.h"
