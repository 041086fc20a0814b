/*
 * Answers both transform entry points with E_NOTIMPL, reading no argument and writing no output,
 * so callers must check the result.
 */
#include "ColorManagerImpl.h"

namespace vxcolour {

HRESULT VxColorManagerImpl::ApplyColorTransform(const VxImageContext*, VxImageContext*, bool, bool) {
  return E_NOTIMPL;
}

HRESULT VxColorManagerImpl::ApplyPixelColorTransform(const VxPixel*, const VxColorProfile*, VxPixel*,
                                                     const VxColorProfile*) {
  return E_NOTIMPL;
}

}  // namespace vxcolour
