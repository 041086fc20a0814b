#include "engutil/shapemodel/AsmBuiltInModel.h"

#include "engutil/shapemodel/AsmReader.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// Constant-initialised, so it is complete before Model is read at load.
const char* const asm_model_1[] = {
#include "engutil/shapemodel/data/asm_model_1.inc"
    nullptr};

bool LoadASMModel() {
  // A temporary file that cannot be written (a missing home folder, a full
  // disk, a file-size limit) would leave the model empty and every face
  // unaligned; the line reader gives the same model from the text itself.
  bDummy = LoadASMModel(Model, asm_model_1) || LoadASM(Model, asm_model_1);
  return bDummy;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
