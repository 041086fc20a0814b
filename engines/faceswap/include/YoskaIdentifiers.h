// The face-swap engine's two interface identifiers. The factory accepts only
// IID_FACE_SWAP; IID_FACE_SWAP_EX is reached through QueryInterface. All 24
// bytes are compared (IsEqualInterfaceId).
#pragma once

#include "platform/VxInterfaceId.h"

inline constexpr VxInterfaceId IID_FACE_SWAP = {
    0xD752A45Cu, 0xD6CC, 0x4023, {0x94, 0xD8, 0x26, 0xDD, 0xCD, 0xAC, 0x8C, 0x46}, 0};
inline constexpr VxInterfaceId IID_FACE_SWAP_EX = {
    0x1019BFBEu, 0x749B, 0x4079, {0x96, 0x5C, 0x0E, 0x76, 0x78, 0x66, 0x3E, 0x95}, 0};
