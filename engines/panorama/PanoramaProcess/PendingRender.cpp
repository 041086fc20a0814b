// The composition of a group is not built yet: a render of two or more
// images draws nothing.
#include "panorama/PanoramaProcess/PanoramaProcess.h"

namespace panorama {

HRESULT PanoramaProcess::RenderSphericalPanorama() { return E_NOTIMPL; }

}  // namespace panorama
