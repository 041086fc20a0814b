// The version-4 engine's file-name helper.
#pragma once

#include <string>

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// `path` without the extension of its last component ("/a/b.c.txt" gives
// "/a/b.c"); folder and name as _splitpath cuts them (folders of up to 255
// characters, names of up to 255), the join cut at 255 characters. Null is
// taken as "".
std::string RemoveExtension(const char* path);

}  // namespace VX_PHOTO_NS
}  // namespace photo
