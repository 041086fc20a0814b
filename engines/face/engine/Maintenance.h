// The id lists of the engine's statements: record ids written as decimal
// numbers joined by "," (no blanks), for an "IN (%s)" of a statement text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace face {
inline namespace VX_FACE_NS {

std::string JoinIds(const std::vector<int32_t>& ids);

}  // namespace VX_FACE_NS
}  // namespace face
