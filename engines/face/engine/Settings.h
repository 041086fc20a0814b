// The allocation of the texts of the engine's string arrays.
#pragma once

#include <cstddef>
#include <string>

#include "face/include/FaceRecog.h"

namespace face {
inline namespace VX_FACE_NS {

// Gives `bytes` bytes for a text freed with delete[], or null.
using SVTextAllocator = char* (*)(size_t bytes);
// Replaces the allocator CreateSVStrings takes its texts from (null: the
// default, new[]) and answers the one it replaced. Not for use while
// arrays are being made.
SVTextAllocator SetSVTextAllocator(SVTextAllocator allocator);

// Stores a copy of `text` into `record` (its previous text freed), with
// the allocator above; false, the record unchanged, when memory is short.
bool StoreSVString(SV_String& record, const std::string& text);

namespace settings {
// A pointer's value as the debug lines print it (its low 32 bits).
int PointerValue(const void* p);
}  // namespace settings

}  // namespace VX_FACE_NS
}  // namespace face
