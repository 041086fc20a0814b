// The engine's built-in regression model (its form of the utility library
// reads it through kRegFaceBuiltInModel, engutil/variants/yoska.h).
#pragma once

#include <cstdint>

namespace yoska {

extern const unsigned char face_align_regressor[];
// The model's length in bytes (5,220,460: 100 stages of 50 ferns of 5
// features and 32 delta shapes).
extern const int64_t face_align_regressor_bytes;

const unsigned char* BuiltInFaceAlignRegressor(int64_t* pLength);

}  // namespace yoska
