// The tag of one face (its person's name or a marker, and whether it is its
// person's representative face), kept in a list parallel to the face list.
#pragma once

#include <string>
#include <vector>

namespace face {
inline namespace VX_FACE_NS {

// The names that mark a face as belonging to the Others group and as not a
// face.
inline constexpr const char* kOthersTagName = "Vx_UQ_OT_NM";
inline constexpr const char* kNotAFaceTagName = "Vx_UQ_NAF_NM";

struct AuxTagInfo {
  bool representative = false;
  std::string name;  // empty: no tag
};

// True when some tag's name is not empty (a marker counts).
bool IsNameTagged(const std::vector<AuxTagInfo>& tags);

}  // namespace VX_FACE_NS
}  // namespace face
