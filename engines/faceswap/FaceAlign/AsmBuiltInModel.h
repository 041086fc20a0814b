// The engine's built-in active shape model text, read into Model at load.
#pragma once

#include "faceswap/FaceAlign/AsmRecords.h"

namespace yoska {

// 6,942 lines in the line-array layout, then a null. A synthetic stand-in
// (engines/faceswap/tools/asm_model_write), not a trained model.
extern const char* const asm_model_1[];

// The result of reading asm_model_1 into Model at load; false leaves Model
// empty, and a search then has no model to fit.
extern bool bDummy;

// Reads the built-in text into Model through a temporary file and the file
// reader (an alternative path; load uses the line-array reader).
bool LoadASMModel();

}  // namespace yoska
