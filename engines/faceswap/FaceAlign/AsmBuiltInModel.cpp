#include "faceswap/FaceAlign/AsmBuiltInModel.h"

#include "faceswap/FaceAlign/AsmReader.h"

namespace yoska {

// Constant-initialised, so it is complete before Model is read at load.
const char* const asm_model_1[] = {
#include "faceswap/data/asm_model_1.inc"
    nullptr};

bool LoadASMModel() { return LoadASMModel(Model, asm_model_1); }

}  // namespace yoska
