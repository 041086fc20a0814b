// The folder of the engine's own file, where the tag writer is looked for.
#pragma once

#include <string>

#include "face/engine/PathSplit.h"

namespace face {
inline namespace VX_FACE_NS {

// `path` up to and including the later of its last "/" and its last "\\";
// empty when it has neither.
inline std::string EngineFolderOf(const std::string& path) { return tq_GetFilePath(path); }

}  // namespace VX_FACE_NS
}  // namespace face
