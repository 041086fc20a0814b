// The built-in regression model of the landmark aligner, in the binary form
// that CascadeFaceShapeRegressor::LoadBinaryFromArray reads. A stand-in
// fitted by tools/reg_train on synthetic faces, not a trained model of real
// faces; rerun the tool to remake models/regression/data/face_align_regressor.inc.
#include "faceswap/models/regression/FaceAlignRegressor.h"

namespace yoska {

// The text's string lines hold the bytes; the terminator the literal adds
// is not part of the model.
const unsigned char face_align_regressor[] =
#include "faceswap/models/regression/data/face_align_regressor.inc"
    ;
const int64_t face_align_regressor_bytes = int64_t(sizeof face_align_regressor) - 1;

const unsigned char* BuiltInFaceAlignRegressor(int64_t* pLength) {
  if (pLength) *pLength = face_align_regressor_bytes;
  return face_align_regressor;
}

}  // namespace yoska
