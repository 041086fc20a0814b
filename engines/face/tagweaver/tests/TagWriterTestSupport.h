// What the tag writer's tests share: the slot positions of both tables and
// the records they hand over.
#pragma once

#include <cstdio>

#include "face/include/FaceEmbedInterfaces.h"

namespace tagwritertest {

// The reading view's slots (the primary table's first ones).
enum { kQueryInterface = 2, kInitialize = 3, kQueryEmbedFaceCount = 4, kQueryEmbedFaces = 5, kUnInitialize = 6 };
// The editing view's slots; in the primary table they follow the reading
// operations, kExInPrimary further on.
enum {
  kQueryEmbedFacesEx = 3,
  kQueryEmbedFaceExInfo,
  kNewFaceInfo,
  kNewFaceInfoEx,
  kAddFace,
  kRemoveFace,
  kSetFaceName,
  kSetFaceAsOthers,
  kSetFaceAsNotFace,
  kSetFaceRect,
  kSetFaceRepresentative,
  kRemoveFaceName,
};
constexpr int kExInPrimary = 4;

inline FE_Rect Rect(int32_t l, int32_t t, int32_t r, int32_t b) {
  FE_Rect rect;
  rect.left = l;
  rect.top = t;
  rect.right = r;
  rect.bottom = b;
  return rect;
}

inline FE_Face Face(const FE_Rect& r, int32_t type = FE_TAG_NONE, const char* name = "") {
  FE_Face f;
  f.left = r.left;
  f.top = r.top;
  f.right = r.right;
  f.bottom = r.bottom;
  f.tagType = type;
  std::snprintf(f.name, sizeof(f.name), "%s", name);
  return f;
}

}  // namespace tagwritertest
