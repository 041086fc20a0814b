/*
 * Compiles the three built-in smile models into the program as arrays of 32-bit integers, each
 * filled from its own .inc file, with element counts derived by sizeof so that they follow the
 * data when it changes.
 */
#include "faceswap/models/smile/SmileModelArrays.h"

namespace yoska {

const int32_t g_full_smile_model_array[] = {
#include "faceswap/models/smile/data/g_full_smile_model_array.inc"
};
const int64_t g_full_smile_model_array_count = int64_t(sizeof g_full_smile_model_array / sizeof(int32_t));

const int32_t g_teeth_model_array[] = {
#include "faceswap/models/smile/data/g_teeth_model_array.inc"
};
const int64_t g_teeth_model_array_count = int64_t(sizeof g_teeth_model_array / sizeof(int32_t));

const int32_t g_unexposed_smile_model_array[] = {
#include "faceswap/models/smile/data/g_unexposed_smile_model_array.inc"
};
const int64_t g_unexposed_smile_model_array_count =
    int64_t(sizeof g_unexposed_smile_model_array / sizeof(int32_t));

}  // namespace yoska
