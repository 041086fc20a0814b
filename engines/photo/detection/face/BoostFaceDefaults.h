// The face detector's construction defaults and cascade file, the same in
// every engine's form of the detector.
#pragma once

#include <cstdint>

#include "photo/detection/face/BoostFaceGrouping.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// Minimum face size, minimum neighbours, scale step; by orientation, then
// pose (the sixth column is read by no step).
inline const BoostDetectParam kBoostDefaultParams[kBoostOrientationCount][kBoostParamPoseCount] = {
    {{20, 3, 1.1f}, {36, 5, 1.21f}, {36, 4, 1.21f}, {36, 5, 1.21f}, {20, 3, 1.1f}, {20, 3, 1.1f}},
    {{20, 9, 1.1f}, {20, 4, 1.1f}, {20, 4, 1.1f}, {20, 4, 1.1f}, {20, 9, 1.1f}, {20, 3, 1.1f}},
    {{20, 3, 1.1f}, {36, 5, 1.21f}, {36, 4, 1.21f}, {36, 5, 1.21f}, {20, 3, 1.1f}, {20, 3, 1.1f}},
};

// The poses kept from the cascade file: 1, 2 and 3.
inline constexpr uint16_t kBoostCascadePoseMask = 14;
// Joined to the folder that holds the cascade.
inline constexpr char kBoostCascadeFile[] = "/Ambrel.cade";

}  // namespace VX_PHOTO_NS
}  // namespace photo
