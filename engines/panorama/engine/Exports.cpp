// The plug-in's two exports, and nothing else: the engine object behind them
// is panorama/engine/PanoramaProcess.h. No exception leaves them.
#include <type_traits>

#include "panorama/engine/PanoramaProcess.h"
#include "panorama/include/PanoramaInterfaces.h"
#include "platform/VxExport.h"

extern "C" {

VX_EXPORT HRESULT CreatePanoramaObject(IPanorama** ppObject) { return panorama::CreatePanoramaObject(ppObject); }

VX_EXPORT HRESULT ReleasePanoramaObject(IPanorama** ppObject) { return panorama::ReleasePanoramaObject(ppObject); }

}  // extern "C"

// The exports must keep the callers' types.
static_assert(std::is_same_v<decltype(&CreatePanoramaObject), PA_CreatePanoramaObjectFn>, "CreatePanoramaObject's type");
static_assert(std::is_same_v<decltype(&ReleasePanoramaObject), PA_ReleasePanoramaObjectFn>,
              "ReleasePanoramaObject's type");
