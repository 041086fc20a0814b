#include "engutil/FaceAlign/AsmBuiltInModel.h"

#include "engutil/FaceAlign/AsmReader.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// Constant-initialised, so it is complete before Model is read at load.
const char* const asm_model_1[] = {
#include "engutil/FaceAlign/data/asm_model_1.inc"
    nullptr};

bool LoadASMModel() {
  bDummy = LoadASMModel(Model, asm_model_1);
  return bDummy;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
