// The library's two entry points, found by name.
#include <new>

#include "ColorManagerImpl.h"

extern "C" {

VX_EXPORT VxColorManager* CreateColorMGRInstance(bool /*bEnableOpenCL*/) {
  return new (std::nothrow) vxcolour::VxColorManagerImpl();
}

VX_EXPORT void DeleteColorMGRInstance(VxColorManager* pManager) { delete pManager; }

}  // extern "C"
