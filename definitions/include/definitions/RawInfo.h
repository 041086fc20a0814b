// Where an image's pixels came from, with the raw decoder's colour data that
// the white balance works with. Embedded by value in the buffer descriptors
// and in the white-balance setting.
#pragma once

#include "definitions/SharedConstants.h"
#include "definitions/VxBaseTypes.h"

typedef struct tagRawInfo {
  RAWDATA_SRCTYPE eRawDataSrcType = RAWDATA_SRC_JPEG;
  unsigned int nBlackPoint = 0;
  unsigned int nWhitePoint = 0;
  float fCameraXYZMatrix[4][3] = {};       // camera channels to XYZ, a row per channel
  float fDaylightMultiplyMatrix[4] = {};   // white-balance multipliers, one per channel
  float fCameraMultiplyMatrix[4] = {};     // as shot
  float fScaleMultiplyMatrix[4] = {};
  BYTE bReserved[32] = {};
} RawInfo;

#ifndef SWIG
static_assert(sizeof(RawInfo) == 140, "4 + 8 + 48 + 3 * 16 + 32 bytes");
#endif
