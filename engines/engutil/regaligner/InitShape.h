// The built-in start shapes of the landmark fit: kRegFaceInitShapePoints
// points each (37 here, 40 in the face-swap engine's form), x then y per
// point, in a frame whose origin is the centre of the face rectangle and in
// which the rectangle is g_init_shape_base_size units wide and high. A
// placed shape's landmark j is point g_landmark_index_mapping_used_to_all[j]
// of a start shape. The library's shapes are InitShape.cpp's; a form with
// shapes of its own (kRegFaceInitShapeAmount, kRegFaceInitShapePoints)
// compiles its engine's file in that one's place.
#pragma once

#include <cstdint>

#include "engutil/regaligner/RegFaceCommon.h"
#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

constexpr int kInitShapeValues = 2 * settings::kRegFaceInitShapePoints;
constexpr int32_t g_init_shape_base_size = 100;
constexpr int32_t g_init_shape_amount = settings::kRegFaceInitShapeAmount;

extern const float g_init_shape_1[kInitShapeValues];
extern const float g_init_shape_2[kInitShapeValues];
extern const float g_init_shape_3[kInitShapeValues];
extern const float g_init_shape_4[kInitShapeValues];
extern const float g_init_shape_5[kInitShapeValues];
// The library's own shapes past the fifth (its form has twenty).
extern const float g_init_shape_6[kInitShapeValues];
extern const float g_init_shape_7[kInitShapeValues];
extern const float g_init_shape_8[kInitShapeValues];
extern const float g_init_shape_9[kInitShapeValues];
extern const float g_init_shape_10[kInitShapeValues];
extern const float g_init_shape_11[kInitShapeValues];
extern const float g_init_shape_12[kInitShapeValues];
extern const float g_init_shape_13[kInitShapeValues];
extern const float g_init_shape_14[kInitShapeValues];
extern const float g_init_shape_15[kInitShapeValues];
// 16 to 20 are 11 to 15 again.
extern const float (&g_init_shape_16)[kInitShapeValues];
extern const float (&g_init_shape_17)[kInitShapeValues];
extern const float (&g_init_shape_18)[kInitShapeValues];
extern const float (&g_init_shape_19)[kInitShapeValues];
extern const float (&g_init_shape_20)[kInitShapeValues];

// Entry k is g_init_shape_(k+1).
extern const float* const g_init_shape_selector[g_init_shape_amount];
// Landmark j of a placed shape takes point mapping[j] of the start shape.
extern const int32_t g_landmark_index_mapping_used_to_all[kRegFaceLandmarkCount];

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
