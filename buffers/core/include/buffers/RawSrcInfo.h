// The colour data the raw decoder reports for a picture, as an image buffer
// keeps it. Scripts see it as the structure "RawSrcInfo".
#pragma once

#include <cstdint>

struct tagRawSrcInfo {
  int32_t nRawSrcType;           // raw-source type number as the decoder reports it
  float wp_x, wp_y, wp_z;        // white point, CIE XYZ
  float fCameraXYZMatrix[4][3];  // camera to XYZ, four rows of three
  float fDaylightMultiplyMatrix[4];
  float fCameraMultiplyMatrix[4];
  float fScaleMultiplyMatrix[4];
  bool bHalfSizeDecode;          // the picture was decoded at half size
};
