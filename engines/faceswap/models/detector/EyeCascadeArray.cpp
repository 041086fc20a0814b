#include "faceswap/models/detector/EyeCascadeArray.h"

namespace yoska {

// A stand-in converted from an OpenCV eye cascade (see engutil/tools/cascade),
// not a trained model of the engine.
const int32_t eye_cascade_array[] = {
#include "faceswap/models/detector/data/eye_cascade_array.inc"
};
const int64_t eye_cascade_array_words = sizeof eye_cascade_array / sizeof eye_cascade_array[0];

}  // namespace yoska
