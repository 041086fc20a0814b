// The selection engine's records, interfaces and exports, as the engine
// publishes them: the retouch core calls the engine through these and no
// declarations of its own.
#pragma once

#include "selection/include/KeltoExports.h"
#include "selection/include/KeltoInterfaces.h"
