// The records through which the module describes images and masks to its
// tools and to the selection engine. None of them owns the pixels it
// points at.
#pragma once

#include <cstddef>
#include <cstdint>

#include "definitions/SelectionLineSettings.h"
#include "definitions/RegionOfInterest.h"
#include "platform/VxResult.h"

class CQELImageBuffer;

namespace selkit {

// One image or mask held elsewhere. The region is left, top, right, bottom
// in image coordinates (right and bottom exclusive); when right - left and
// bottom - top are both 0 it is the whole image and pBuffer is pixel (0, 0),
// otherwise pBuffer is pixel (left, top) of a buffer holding the region.
struct tagSelectData {
  unsigned char* pBuffer = nullptr;
  unsigned char* pPlane1 = nullptr;
  unsigned char* pPlane2 = nullptr;
  unsigned char* pPlane3 = nullptr;
  bool bPlanar = false;
  int32_t nPixelFormat = 0;  // 0: 3-byte colour, 1: 1-byte and 4-byte pixels
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nStride = 0;       // bytes
  int32_t nBytesPerPixel = 0;
  int64_t nLeft = 0;
  int64_t nTop = 0;
  int64_t nRight = 0;
  int64_t nBottom = 0;

  bool WholeImage() const { return nRight - nLeft == 0 && nBottom - nTop == 0; }
};
typedef tagSelectData SelectData;

// Pixels, width, height and stride of a mask, nothing else: what a tool
// that draws into a mask held elsewhere keeps of it.
inline tagSelectData MaskGeometry(const tagSelectData& mask) {
  tagSelectData geometry;
  geometry.pBuffer = mask.pBuffer;
  geometry.nWidth = mask.nWidth;
  geometry.nHeight = mask.nHeight;
  geometry.nStride = mask.nStride;
  return geometry;
}

// A 1-byte mask (255 selected, 0 not, values between for soft edges).
struct tagSelectResult {
  unsigned char bFlag = 0;
  tagSelectData mask;
};

// One horizontal run of selected pixels, the record every carrier of runs
// shares; (-1, -1, -1) ends a list early.
using ::tagSelectionLine;

struct SelectionPoint {
  double x;
  double y;
};

using ::tagROI;

// One corner of a lasso outline; the flag marks an engine's control point
// (the polygon lasso's corners all carry 0).
struct tagLassoPoint {
  int32_t nX = 0;
  int32_t nY = 0;
  unsigned char bFlag = 0;
};

// Runs address pixels with 16-bit coordinates.
inline constexpr int32_t kMaxRunCoordinate = 32767;

// Describes an image buffer of width w, height h and b bytes per pixel:
// 1 and 4 bytes keep their depth (pixel format 1), any other depth reads
// as 3-byte colour, or as 1-byte planes when the buffer is planar. The
// region is empty and no pixel pointer is set.
void m_fnImageBufferToSelectData(int nWidth, int nHeight, int nBytesPerPixel, bool bPlanar, tagSelectData& data);

// Whether the engines' images can describe such a buffer: interleaved 1, 3
// or 4 bytes a pixel, planar three or four 8-bit planes. The description
// above of any other depth gives rows longer, or samples narrower, than the
// buffer has, so the tools refuse it before anything is read.
bool m_fnSelectDataTakes(int nBytesPerPixel, bool bPlanar);

}  // namespace selkit
