// The system's 24-byte interface identifier, by which loaders ask a plug-in's
// exported QueryInterface for one of its interfaces. A plug-in compares all
// 24 bytes, so the record carries its padding explicitly: the first value
// sits in the low four bytes of an 8-byte field (little-endian) and the last
// four bytes are zero.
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
static_assert(sizeof(VxInterfaceId) == 24, "plug-ins compare 24 bytes");

inline bool IsEqualInterfaceId(const VxInterfaceId& a, const VxInterfaceId& b) {
  return std::memcmp(&a, &b, sizeof(VxInterfaceId)) == 0;
}
