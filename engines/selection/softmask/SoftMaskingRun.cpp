// Run: the matting result brought up to date for what the view shows.
#include <exception>
#include <new>

#include "platform/ImagePrimitives.h"
#include "engutil/image/QvImage.h"
#include "selection/postprocess/PostProcessing.h"
#include "selection/softmask/SoftMasking.h"

namespace VX_SELECTION_NS {

HRESULT SoftMasking::Run(const float& fScale, const int& nX, const int& nY, const int& nWidth, const int& nHeight) {
  return BusyCall(m_csBusy, [&]() -> HRESULT {
    try {
      if (AcceptRun(fScale, nX, nY, nWidth, nHeight) != S_OK) return E_FAIL;
      if (MatteView(fScale, nX, nY, nWidth, nHeight) != S_OK) {
        // A set-up that stopped part way leaves images of the new workspace
        // size beside images of the last one; the views would read the
        // older ones at the new size. Without any the views refuse.
        ReleaseWorkspaceImages();
        return E_OUTOFMEMORY;
      }

      const int W = m_sizeWorkspace.width, H = m_sizeWorkspace.height;
      QvImage* copy = engutil::qvCreateImage(m_sizeWorkspace, 8, 1);
      // Without the feather's copy the run stays in state 5: every later run
      // is refused until the object is initialised again.
      if (!copy) return E_OUTOFMEMORY;
      ippiCopy_8u_C1R(m_pWorkAlpha->imageData, m_pWorkAlpha->rowStride, copy->imageData, copy->rowStride, {W, H});
      const KT_AlphaImage input{W, H, copy->rowStride, 0, copy->imageData};
      KT_AlphaImage output{W, H, m_pWorkAlpha->rowStride, 0, m_pWorkAlpha->imageData};
      PostProcessing feather;
      const HRESULT feathered = feather.ApplyFeather(input, output, 2);
      engutil::qvReleaseImage(&copy);
      m_nState = 6;
      // A feather or a matting step that lacked memory is reported: S_OK
      // would hand the unfinished alpha on as the run's result.
      if (feathered == E_OUTOFMEMORY || m_bMattingMemoryFailed || m_bWorkspaceMemoryFailed) return E_OUTOFMEMORY;
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (const std::exception&) {
      return E_FAIL;
    }
  });
}

}  // namespace VX_SELECTION_NS
