// The engine's start shapes of the regression landmark fit, compiled into
// its form of the utility library in place of the library's own
// (engutil/regaligner/InitShape.cpp): five shapes of 40 points, of which
// the fit uses the seven of g_landmark_index_mapping_used_to_all (eye
// corners, nose tip, mouth corners).
//
// Frame: origin at the centre of the face rectangle, which is
// g_init_shape_base_size units wide and high, x to the right and y downward.
// Points 0 to 36 of shape 1 are the library's reference outline (its seven
// used points as the engine's model was made for), 37 to 39 the forehead's
// centre and its two sides. Shapes 2 to 5 are this project's own, made from
// shape 1 by fixed maps (a small turn about the origin, separate x and y
// scales, then a shift, each point rounded half away from zero), so that
// the five starts straddle a detector's rectangle.
#include "engutil/regaligner/InitShape.h"

static_assert(engutil::kInitShapeValues == 80 && engutil::g_init_shape_amount == 5,
              "the engine's form has five initial shapes of 40 points");

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// 1: the reference outline
const float g_init_shape_1[kInitShapeValues] = {
#include "engutil/regaligner/ReferenceOutline.inc"
    , 0, -38, -26, -30, 26, -30};
// 2: turn -4 deg, x 1.05, y 1.05, shift (-3, 0)
const float g_init_shape_2[kInitShapeValues] = {
    -38, -14, -27, -22, -12, -17, -25, -16, -37, -6, -25, -13,
    -14, -11, -24, -5, -25, -8, 3, -21, 18, -27, 27, -21,
    18, -22, 3, -13, 15, -19, 26, -14, 15, -10, 14, -14,
    -13, 14, -1, 8, 10, 10, -1, 18, -17, 30, 1, 26,
    1, 29, 15, 25, 1, 31, 2, 34, 2, 55, -51, -7,
    -46, 11, -38, 32, -23, 48, 34, -15, 34, 3, 32, 26,
    22, 42, -6, -40, -32, -30, 22, -33};
// 3: turn 4 deg, x 1.05, y 1.05, shift (3, 0)
const float g_init_shape_3[kInitShapeValues] = {
    -29, -19, -17, -25, -3, -18, -17, -19, -30, -11, -17, -16,
    -7, -12, -18, -8, -17, -11, 12, -20, 28, -24, 36, -17,
    26, -19, 11, -12, 23, -16, 33, -9, 22, -7, 22, -11,
    -8, 13, 3, 8, 15, 11, 3, 18, -15, 28, 3, 26,
    3, 29, 17, 27, 3, 32, 3, 35, 0, 56, -43, -14,
    -42, 5, -36, 27, -23, 44, 42, -10, 39, 8, 35, 31,
    22, 46, 6, -40, -22, -33, 32, -30};
// 4: turn 0 deg, x 0.95, y 0.95, shift (0, -3)
const float g_init_shape_4[kInitShapeValues] = {
    -30, -18, -20, -24, -7, -19, -19, -19, -30, -11, -19, -16,
    -10, -13, -19, -9, -19, -12, 7, -22, 21, -26, 29, -20,
    20, -22, 7, -14, 17, -19, 27, -13, 17, -11, 16, -14,
    -10, 9, 1, 5, 11, 7, 1, 13, -14, 24, 2, 21,
    2, 24, 14, 21, 2, 26, 2, 28, 1, 47, -43, -13,
    -40, 5, -33, 24, -21, 39, 34, -14, 33, 2, 30, 23,
    20, 37, 0, -39, -25, -32, 25, -32};
// 5: turn 0 deg, x 1.10, y 1.08, shift (0, 3)
const float g_init_shape_5[kInitShapeValues] = {
    -35, -14, -23, -21, -8, -15, -22, -15, -35, -6, -22, -12,
    -11, -9, -22, -3, -22, -7, 8, -19, 24, -23, 33, -16,
    23, -19, 8, -10, 20, -15, 31, -9, 20, -6, 19, -10,
    -11, 17, 1, 12, 13, 14, 1, 21, -17, 33, 2, 30,
    2, 33, 17, 30, 2, 35, 2, 39, 1, 60, -50, -8,
    -46, 12, -39, 33, -24, 51, 40, -10, 39, 8, 35, 32,
    23, 48, 0, -38, -29, -29, 29, -29};

const float* const g_init_shape_selector[g_init_shape_amount] = {g_init_shape_1, g_init_shape_2, g_init_shape_3,
                                                                 g_init_shape_4, g_init_shape_5};

const int32_t g_landmark_index_mapping_used_to_all[kRegFaceLandmarkCount] = {4, 6, 13, 15, 21, 22, 25};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
