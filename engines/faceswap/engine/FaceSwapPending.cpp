// The operations whose work is not built yet: each answers E_FAIL, and a
// progress or count query writes 0 first. Each moves to the file of its
// concern when that is built.
#include "faceswap/engine/FaceSwap.h"

namespace yoska {

// IFaceSwap
HRESULT FaceSwap::SetProductionBaseImage(int) { return E_FAIL; }
HRESULT FaceSwap::GetProductionImageSize(int& width, int& height) {
  width = height = 0;
  return E_FAIL;
}
HRESULT FaceSwap::GetProductionCompositeImage(YK_Image) { return E_FAIL; }
HRESULT FaceSwap::CancelProduction() { return E_FAIL; }

// IFaceSwapEx
HRESULT FaceSwap::GetProductionCompositeImageEx(YK_Image, YK_MaskImage) { return E_FAIL; }

}  // namespace yoska
