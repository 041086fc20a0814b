// The face cascade built into the engine, in the integer-array layout that
// CascadeClassifier::LoadArray reads: a 20 x 20 window, a trunk of four
// nodes and five pose branches (labels 0 to 4). Every face detector of the
// engine loads it when built (engutil/variants/yoska.h).
#pragma once

#include <cstdint>

namespace yoska {

extern const int32_t cascade_array[];
extern const int64_t cascade_array_words;

// The hook of the utility library's face detector: the array and its length.
const int32_t* BuiltInFaceCascade(int64_t* pWordCount);

}  // namespace yoska
