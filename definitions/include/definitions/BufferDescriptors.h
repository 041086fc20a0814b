// Descriptors of images in memory, as the retouch module hands them to the
// retouch core and as the core works on them. A descriptor never owns what it
// points to; the pixels must outlive every use of it.
//
// Strides differ: the byte descriptors count nStride in bytes, the pixel
// buffers in values. rectROI is left, top, right, bottom with right and bottom
// exclusive; a region that is empty or leaves the buffer means the whole one.
#pragma once

#include "definitions/RawInfo.h"
#include "definitions/SharedConstants.h"
#include "definitions/VxBaseTypes.h"

typedef struct tagBufferData {
  BYTE* pBuffer = nullptr;    // row r begins nStride * r bytes after it
  int nWidth = 0;             // pixels
  int nHeight = 0;            // rows
  int nStride = 0;            // bytes from one row to the next
  int nColorDepth = 0;        // bits per channel: 8 or 16
  int nChannelBoundary = 0;   // largest channel value: 255 or 65535
  PIXEL_FORMAT ePixelFormat = PIXEL_ARGB32;
  COLOR_SPACE eColorSpace = sRGB_SPACE;
  RawInfo rawInfo = {};
  RECT rectROI = {};
  BYTE bReserved[32] = {};
} BufferData;

// The same image with its rows anywhere: ppBuffer holds nHeight row pointers.
typedef struct tagBufferDataChunk {
  BYTE** ppBuffer = nullptr;
  int nWidth = 0;
  int nHeight = 0;
  int nStride = 0;            // bytes of each row
  int nColorDepth = 0;
  int nChannelBoundary = 0;
  PIXEL_FORMAT ePixelFormat = PIXEL_ARGB32;
  COLOR_SPACE eColorSpace = sRGB_SPACE;
  RawInfo rawInfo = {};
  RECT rectROI = {};
  BYTE bReserved[32] = {};
} BufferDataChunk;

// The retouch core's working image of 16-bit values. Value c of pixel x in
// row y is element y * nStride + x * nChannelNumber + c from pBuffer;
// interleaved pixels are blue, green, red, alpha. On the host pBuffer holds
// the values; prepared for OpenCL, pOclBuffer holds them and pOclMem is the
// device buffer over it.
typedef struct tagPixelBuffer {
  PIXEL* pBuffer = nullptr;
  PIXEL* pSrcBuffer = nullptr;    // host view of the source values, when mapped
  PIXEL* pOclBuffer = nullptr;
  cl_mem pSrcOclMem = nullptr;
  cl_mem pOclMem = nullptr;       // nHeight * nStride values
  int nWidth = 0;
  int nHeight = 0;
  int nStride = 0;                // values from one row to the next
  int nColorDepth = 0;            // bits per channel of the data: 8 or 16
  int nChannelBoundary = 0;       // 255 or 65535: the range the values keep
  int nChannelNumber = 4;         // 4 interleaved, 1 for a plane
  RECT rectROI = {};
  COLOR_SPACE eColorSpace = sRGB_SPACE;
  RawInfo rawInfo = {};
  BYTE bReserved[32] = {};
} PixelBuffer;

// A plane of 32-bit integers: one value per pixel, nStride counted in values.
typedef struct tagIntPixelBuffer {
  int* pBuffer = nullptr;
  int* pOclBuffer = nullptr;
  int nWidth = 0;
  int nHeight = 0;
  int nStride = 0;
  int nColorDepth = 0;
  int nChannelBoundary = 0;
  RECT rectROI = {};
  BYTE bReserved[32] = {};
} IntPixelBuffer;

#ifndef SWIG
static_assert(sizeof(BufferData) == 240 && sizeof(BufferDataChunk) == 240,
              "a pointer, seven 32-bit values, RawInfo, RECT and 32 bytes");
static_assert(sizeof(PixelBuffer) == 272 && sizeof(IntPixelBuffer) == 104,
              "the pixel buffers' declared layouts");
#endif
