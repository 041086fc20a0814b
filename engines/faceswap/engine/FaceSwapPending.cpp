// The operations whose work is not built yet: each answers E_FAIL, and a
// progress or count query writes 0 first. Each moves to the file of its
// concern when that is built.
#include "faceswap/engine/FaceSwap.h"

namespace yoska {

// IFaceSwap
HRESULT FaceSwap::GetCandidateInfoCount(int, int& count) {
  count = 0;
  return E_FAIL;
}
HRESULT FaceSwap::GetCandidateInfos(int, FS_CandidateInfo*, int) { return E_FAIL; }

// IFaceSwapEx
HRESULT FaceSwap::ConfirmManualEditEx(YK_Image, float*, YK_MaskImage) { return E_FAIL; }
HRESULT FaceSwap::DetectEyeInfoCount(YK_Image, int& first, int& second, int& third) {
  first = second = third = 0;
  return E_FAIL;
}
HRESULT FaceSwap::GetEyeInfos(FS_EyeInfo*, int, YK_Image) { return E_FAIL; }
HRESULT FaceSwap::StartManualEdit(YK_Image, YK_Image, YK_Rect&, YK_Rect&, int, int, int, const float*) {
  return E_FAIL;
}
HRESULT FaceSwap::ManualEditCandidateImage(YK_Image, YK_Rect&, YK_Rect&, int, int, int, float) { return E_FAIL; }
HRESULT FaceSwap::ConfirmManualEdit(YK_Image, float*) { return E_FAIL; }
HRESULT FaceSwap::CancelManualEdit() { return E_FAIL; }
HRESULT FaceSwap::GetCandidateInfoCount(YK_MaskImage, int, int& count) {
  count = 0;
  return E_FAIL;
}
HRESULT FaceSwap::GetCandidateInfos(YK_MaskImage, int, FS_CandidateInfo*, int) { return E_FAIL; }
HRESULT FaceSwap::CompositeByBrush(YK_Image, int, YK_MaskImage, int) { return E_FAIL; }

}  // namespace yoska
