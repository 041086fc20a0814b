// The id lists of the engine's statements: record ids written as decimal
// numbers joined by "," (no blanks), and that list as the JSON array a
// statement binds as one value ("IN (SELECT value FROM json_each(?N))").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace face {
inline namespace VX_FACE_NS {

std::string JoinIds(const std::vector<int32_t>& ids);
// "[" + `joined` + "]" for a list JoinIds (or the export's photo list) wrote.
std::string JsonIdArray(const std::string& joined);

}  // namespace VX_FACE_NS
}  // namespace face
