// Small steps the tagging operations and the face region replays share:
// how a debug line shows a pointer and a name, the host's rectangle as the
// tag writer's, and one integer read from the first row of a query.
#pragma once

#include <cstdint>

#include "face/base/BoundStatement.h"
#include "face/include/FaceEmbedInterfaces.h"
#include "face/include/FaceRecog.h"

namespace face {
inline namespace VX_FACE_NS {
namespace tagsteps {

// A list's address in the low 32 bits.
inline int32_t Low32(const void* pointer) {
  return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)));
}

inline const char* Shown(const char* text) { return text ? text : "(null)"; }

inline FE_Rect ToFeRect(const SV_Rect& r) {
  FE_Rect rect;
  rect.left = r.left;
  rect.top = r.top;
  rect.right = r.right;
  rect.bottom = r.bottom;
  return rect;
}

// Column 0 of the first row of `sql` with `value` bound; false on failure
// or without a row.
inline bool FirstInt(CppSQLite3DB& db, const char* sql, int value, int& out) {
  BoundStatement query(db, sql);
  bool row = false;
  if (!query.Int(1, value).Step(row) || !row) return false;
  out = query.Column(0);
  return true;
}

}  // namespace tagsteps
}  // namespace VX_FACE_NS
}  // namespace face
