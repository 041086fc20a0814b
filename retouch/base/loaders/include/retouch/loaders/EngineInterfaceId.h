// The identifiers by which the retouch core asks the photo engines and the
// selection engine for their objects, and the photo engines' exports. The
// photo engines' identifiers and export types are theirs; the selection
// engine's stay here until that engine publishes its own.
#pragma once

#include "photo/include/AmbrelExports.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "platform/VxInterfaceId.h"

// Selection engine objects.
inline constexpr VxInterfaceId IID_POST_PROCESSING = {
    0xF046732Eu, 0xD472, 0x401A, {0x9F, 0x5A, 0xAA, 0x4A, 0x66, 0xB2, 0x64, 0xE0}, 0};
inline constexpr VxInterfaceId IID_SOFT_MASKING = {
    0x76C8231Au, 0x9E63, 0x4BE2, {0x8A, 0x22, 0xEA, 0xF7, 0xA4, 0x98, 0xE6, 0x6E}, 0};
inline constexpr VxInterfaceId IID_SMART_LASSO = {
    0x5DCE2177u, 0x5BAC, 0x4BC1, {0x92, 0x30, 0xBA, 0xDB, 0xE8, 0x7A, 0xAB, 0x83}, 0};
inline constexpr VxInterfaceId IID_MAGIC_SELECTION = {
    0x2B3357F9u, 0x601E, 0x474D, {0x80, 0xBF, 0x60, 0xD2, 0xA3, 0x7E, 0xCD, 0x6F}, 0};

// The interfaces the effects use; the engines define them.
class IDenoise;
class IDenoise2;
class IHdr;
class IBlur;
class IClone2;
