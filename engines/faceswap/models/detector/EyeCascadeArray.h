// The eye cascade built into the engine, in the integer-array layout that
// CascadeClassifier::LoadArray reads: a 20 x 20 window and one chain of
// pose-0 nodes whose last child index lies past the end (a leaf once loaded
// with the leaf-fixing flag).
#pragma once

#include <cstdint>

namespace yoska {

extern const int32_t eye_cascade_array[];
extern const int64_t eye_cascade_array_words;

}  // namespace yoska
