// The colour records and numbers the codec module shows to scripts beside its
// colour profiles: a colour context (white point and RGB-to-XYZ matrix), a
// buffer description for colour transforms and the profile's enumerations;
// with them the pixel and the standard conversion matrices, which the
// colour manager shares (buffers/VxPixel.h, buffers/ColorSpaceMatrices.h).
#pragma once

#include <cstdint>

#include "definitions/VxBaseTypes.h"
#include "buffers/ColorSpaceMatrices.h"
#include "buffers/VxColorProfile.h"
#include "buffers/VxPixel.h"

// A white point (CIE XYZ) and a linear RGB to XYZ matrix, rows X, Y, Z. The
// same layout as the tail of `VxColorProfile`, which scripts reach as one.
struct VxColorContext {
  double dWhiteColorX = 0.0;
  double dWhiteColorY = 0.0;
  double dWhiteColorZ = 0.0;
  double pColorMatrix[3][3] = {};
};

// Pixels reached through a table of row (or plane) addresses.
struct cmm_BufferData {
  int32_t nHeight = 0;
  int32_t nWidth = 0;
  int32_t nBytePerPixel = 0;
  int32_t nStride = 0;
  BYTE** pBufferArray = nullptr;  // not owned
};

enum { GAMMA_MAX_CAPACITY = 65536 };  // entries of a full 16-bit curve table

enum INTENT_METHOD : int32_t {
  Vx_ICM_INTENT_GRAPHIC = 0,
  Vx_ICM_INTENT_PICTURE = 1,
  Vx_ICM_INTENT_PROOF = 2,
  Vx_ICM_INTENT_MATCH = 3,
};

enum GAMMA_TYPE : int32_t {
  Vx_GAMMA_TYPE_FLOAT = 0,  // three gamma exponents
  Vx_GAMMA_TYPE_ARRAY = 1,  // three curve tables
};

// Bytes per pixel of 8-bit and 16-bit RGBA pixels.
enum { Vx_BIT_RGB_8BIT = 4, Vx_BIT_RGB_16BIT = 8 };

enum CHANNEL_ORDER_TYPE : int32_t {
  Vx_CHANNEL_ORDER_RGBA = 0,
  Vx_CHANNEL_ORDER_UNKNOWN = 1,
};

enum CMM_GAMMA_TABLE : int32_t {
  CMM_GAMMA_TABLE_DEFAULT = 0,
  CMM_GAMMA_TABLE_LINEAR_UNIFORM = 1,
  CMM_GAMMA_TABLE_GENERATED = 2,
  CMM_GAMMA_TABLE_SRGB = 3,
};

// Bytes per pixel of image buffers, as read-only script variables.
extern const int Vx_PIXEL_1BYTES;
extern const int Vx_PIXEL_3BYTES;
extern const int Vx_PIXEL_4BYTES;
extern const int Vx_PIXEL_6BYTES;
extern const int Vx_PIXEL_8BYTES;

#ifndef SWIG
// A profile's white point and matrix seen as one context, in place.
VxColorContext* ColorContextOf(VxColorProfile* profile);
#endif
