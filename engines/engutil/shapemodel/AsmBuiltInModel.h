// The engine's built-in active shape model text, read into Model at load.
#pragma once

#include "engutil/shapemodel/AsmRecords.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// 6,942 lines in the line-array layout, then a null. A synthetic stand-in
// (engines/engutil/tools/asm/asm_model_write), not a trained model.
extern const char* const asm_model_1[];

// The result of the last reading of asm_model_1 into Model; false leaves
// Model empty, and a search then has no model to fit. Forms with
// settings::kShapeModelReadAtLoad read it with the line-array reader when
// the library is loaded; the others read nothing until LoadASMModel().
extern bool bDummy;

// Reads the built-in text into Model through a temporary file and the file
// reader (LoadASMModel of AsmReader.h, in the form's temporary folder), or
// with the line reader when that file cannot be written or read, and keeps
// the result in bDummy: false only when neither could read it (a lack of
// memory). Not to be called while a search runs.
bool LoadASMModel();

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
