#include "faceswap/models/detector/FaceCascadeArray.h"

namespace yoska {

// A stand-in converted from an OpenCV frontal-face cascade (see
// engutil/tools/cascade), not a trained model of the engine.
const int32_t cascade_array[] = {
#include "faceswap/models/detector/data/cascade_array.inc"
};
const int64_t cascade_array_words = sizeof cascade_array / sizeof cascade_array[0];

const int32_t* BuiltInFaceCascade(int64_t* pWordCount) {
  // The detector reads the words by their count, so a short array is refused.
  if (pWordCount) *pWordCount = cascade_array_words;
  return cascade_array;
}

}  // namespace yoska
