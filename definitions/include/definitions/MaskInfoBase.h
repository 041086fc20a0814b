// The roots of the mask information, mask clearing and warp data families,
// and the grain setting that the masked grain setting extends.
//
// Each derived class begins with its root, so a pointer to the derived object
// is also a pointer to the root; the roots have virtual destructors, so
// deleting through a root runs the derived destructor. No class of these
// families owns what its pointer fields point to.
#pragma once

#include "definitions/SharedConstants.h"
#include "definitions/VxBaseTypes.h"

struct BaseMaskInfo {
  FUNCTION_ID InfoType = FUNCTION_ID_UNKNOWN;   // kind of the content (an effect-information identifier)
  virtual ~BaseMaskInfo() = default;
};

struct BaseMaskClearInfo {
  FUNCTION_ID effectID = FUNCTION_ID_UNKNOWN;   // kind of mask to remove
  virtual ~BaseMaskClearInfo() = default;
};

struct BaseWarpData {
  virtual ~BaseWarpData() = default;
};

typedef struct tagGrainSetting {
  double dAmount = 0.0;     // 0..100; 0: no effect
  double dRadius = 25.0;    // 0..100
  double dStrength = 50.0;  // 0..100
  BYTE bReserved[32] = {};
} GrainSetting;

#ifndef SWIG
static_assert(sizeof(BaseMaskInfo) == 16 && sizeof(BaseMaskClearInfo) == 16 &&
                  sizeof(BaseWarpData) == 8,
              "a virtual table pointer and, for the mask roots, one 32-bit kind");
static_assert(sizeof(GrainSetting) == 56, "three doubles and 32 reserved bytes");
#endif
