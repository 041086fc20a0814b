// The 24-byte interface identifiers by which the retouch core asks the photo
// engines and the selection engine for their objects. An engine compares all
// 24 bytes, so the record carries its padding explicitly: the first value
// sits in the low four bytes of an 8-byte field and the last four bytes are
// zero.
#pragma once

#include <cstdint>
#include <cstring>

struct VxInterfaceId {
  uint64_t Data1;  // a 32-bit value, upper four bytes zero
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
  uint32_t Reserved;  // zero
};
static_assert(sizeof(VxInterfaceId) == 24, "engines compare 24 bytes");

inline bool IsEqualInterfaceId(const VxInterfaceId& a, const VxInterfaceId& b) {
  return std::memcmp(&a, &b, sizeof(VxInterfaceId)) == 0;
}

// Photo engine interfaces (handed to the effects, never called here).
inline constexpr VxInterfaceId IID_IDENOISE = {
    0xE1D9FA98u, 0x275F, 0x473C, {0x98, 0x8B, 0x20, 0xA1, 0x9D, 0xD4, 0xE5, 0x00}, 0};
inline constexpr VxInterfaceId IID_IDENOISE2 = {
    0x49DDF962u, 0xACFE, 0x40F7, {0xA3, 0xD5, 0xA9, 0xF2, 0x6C, 0x42, 0xC1, 0x59}, 0};
inline constexpr VxInterfaceId IID_IHDR = {
    0x0D9532A1u, 0xC105, 0x4812, {0x9A, 0x53, 0x82, 0xC2, 0x24, 0x8B, 0xD2, 0xB5}, 0};
inline constexpr VxInterfaceId IID_IBLUR = {
    0x7817A3F1u, 0x210F, 0x46F3, {0x89, 0x50, 0xBB, 0x3E, 0x61, 0x55, 0x22, 0x0E}, 0};
inline constexpr VxInterfaceId IID_ICLONE2 = {
    0x2DBAAC69u, 0x5BDC, 0x4B95, {0xA0, 0xEB, 0x2D, 0xD3, 0x34, 0x60, 0x02, 0xFC}, 0};

// Selection engine objects.
inline constexpr VxInterfaceId IID_POST_PROCESSING = {
    0xF046732Eu, 0xD472, 0x401A, {0x9F, 0x5A, 0xAA, 0x4A, 0x66, 0xB2, 0x64, 0xE0}, 0};
inline constexpr VxInterfaceId IID_SOFT_MASKING = {
    0x76C8231Au, 0x9E63, 0x4BE2, {0x8A, 0x22, 0xEA, 0xF7, 0xA4, 0x98, 0xE6, 0x6E}, 0};
inline constexpr VxInterfaceId IID_SMART_LASSO = {
    0x5DCE2177u, 0x5BAC, 0x4BC1, {0x92, 0x30, 0xBA, 0xDB, 0xE8, 0x7A, 0xAB, 0x83}, 0};
inline constexpr VxInterfaceId IID_MAGIC_SELECTION = {
    0x2B3357F9u, 0x601E, 0x474D, {0x80, 0xBF, 0x60, 0xD2, 0xA3, 0x7E, 0xCD, 0x6F}, 0};

// The photo engine's instance and the interfaces the effects use; the
// engines define them.
class IAmbrel2;
class IDenoise;
class IDenoise2;
class IHdr;
class IBlur;
class IClone2;

// Exports of a photo engine file.
extern "C" {
typedef int32_t (*AmbrelCreateInstanceFn)(IAmbrel2** ppInstance);
typedef void* (*AmbrelQueryInterfaceFn)(const VxInterfaceId* pIID, void* pInstance);
typedef int32_t (*AmbrelDeleteInstanceFn)(IAmbrel2** ppInstance);
}
