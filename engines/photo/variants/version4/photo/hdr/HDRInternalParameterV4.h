// The version-4 single-image HDR tuning record, passed by value through the
// version-4 engine's internal interface (IAmbrelInternalV4): the later
// record (HDRInternalParameter, photo/include/IHdr.h) with two reserved
// bytes before the edge balance, 60 bytes in all. The processors read the
// later record; FromV4 drops the reserved bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "photo/include/IHdr.h"

struct HDRInternalParameterV4 {
  int32_t colorModel = 4;  // 4 = planar HSL, the only model processed
  bool edgeEnabled = true;
  int32_t edgeFilterSwitch = 1;  // 1 = the edge-preserving filter is on
  int32_t edgeEpsilonRoot = 8;   // the filter's epsilon is its square
  int32_t edgeRadius = 1;        // window radius for a picture whose shorter side is 2400
  float reservedFactor = 1.0f;   // carried along, never read
  float edgeStrength = 1.0f;
  int32_t highlightRange = 0;
  int32_t shadowRange = 0;
  bool reserved1 = false;  // never read
  bool reserved2 = false;  // never read
  int32_t edgeBalance = 0;
  bool glowEnabled = true;
  int32_t glowRadius = 4;
  int32_t glowStrength = 0;
  int32_t glowBalance = 0;
};
static_assert(sizeof(HDRInternalParameterV4) == 60, "HDRInternalParameterV4 is 60 bytes");
static_assert(offsetof(HDRInternalParameterV4, colorModel) == 0 && offsetof(HDRInternalParameterV4, edgeEnabled) == 4 &&
                  offsetof(HDRInternalParameterV4, edgeFilterSwitch) == 8 &&
                  offsetof(HDRInternalParameterV4, edgeEpsilonRoot) == 12 &&
                  offsetof(HDRInternalParameterV4, edgeRadius) == 16 &&
                  offsetof(HDRInternalParameterV4, reservedFactor) == 20 &&
                  offsetof(HDRInternalParameterV4, edgeStrength) == 24 &&
                  offsetof(HDRInternalParameterV4, highlightRange) == 28 &&
                  offsetof(HDRInternalParameterV4, shadowRange) == 32 &&
                  offsetof(HDRInternalParameterV4, reserved1) == 36 &&
                  offsetof(HDRInternalParameterV4, reserved2) == 37 &&
                  offsetof(HDRInternalParameterV4, edgeBalance) == 40 &&
                  offsetof(HDRInternalParameterV4, glowEnabled) == 44 &&
                  offsetof(HDRInternalParameterV4, glowRadius) == 48 &&
                  offsetof(HDRInternalParameterV4, glowStrength) == 52 &&
                  offsetof(HDRInternalParameterV4, glowBalance) == 56,
              "HDRInternalParameterV4: int32, a flag, seven 32-bit values, two reserved bytes, int32, a flag, "
              "three int32");

// The same settings in the later record.
inline HDRInternalParameter FromV4(const HDRInternalParameterV4& v4) {
  HDRInternalParameter p;
  p.colorModel = v4.colorModel;
  p.edgeEnabled = v4.edgeEnabled;
  p.edgeFilterSwitch = v4.edgeFilterSwitch;
  p.edgeEpsilonRoot = v4.edgeEpsilonRoot;
  p.edgeRadius = v4.edgeRadius;
  p.reservedFactor = v4.reservedFactor;
  p.edgeStrength = v4.edgeStrength;
  p.highlightRange = v4.highlightRange;
  p.shadowRange = v4.shadowRange;
  p.edgeBalance = v4.edgeBalance;
  p.glowEnabled = v4.glowEnabled;
  p.glowRadius = v4.glowRadius;
  p.glowStrength = v4.glowStrength;
  p.glowBalance = v4.glowBalance;
  return p;
}
