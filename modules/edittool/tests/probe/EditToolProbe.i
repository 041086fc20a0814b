/* _EditToolProbe: a test-only module generated with the edit tool module's
 * conventions; it knows the module's classes only as imported types, so
 * objects of _PyEditToolkit reach it through the shared type registry. */
%include "EditToolConventions.i"

%{
#include "EditToolProbe.h"

int EditToolProbe::Clone(int nWidth, int nHeight, PyObject* pSrcRect, CQELImageBuffer* pSrcImage,
                         CQELImageBuffer* pSrcMask, PyObject* pDstRect, CQELImageBuffer* pDstImage,
                         CQELImageBuffer* pDstMask, int nMode) {
  return nWidth + nHeight + nMode + (pSrcImage != nullptr) + (pSrcMask != nullptr) + (pDstImage != nullptr) +
         (pDstMask != nullptr) + 10 * (pSrcRect != Py_None) + 10 * (pDstRect != Py_None);
}
%}

class CQELImageBuffer;
%import "edittool/Loaders.h"
%import "edittool/CAFWrapper.h"
%import "edittool/MHDR.h"
%import "edittool/FaceSwapWrapper.h"
%import "edittool/PanoramaWrapper.h"
%import "edittool/SkinBeautifyWrapper.h"
%import "edittool/BurstShotWrapper.h"
%import "edittool/CinemaGraphWrapper.h"
%import "edittool/CloneWrapper.h"
%import "edittool/PyEditToolkit.h"
%include "EditToolProbe.h"
