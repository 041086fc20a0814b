// What the two forms of the warp application share: how a source position
// finds its field and how one pixel is resampled. Defined in
// WarpingHandler.cpp only, so that the SSE4.1 file calls the plain forms.
#pragma once

#include "retouch/effect/geometry/WarpData.h"
#include "definitions/BufferDescriptors.h"
#include "platform/VxResult.h"

namespace warpapply {

struct Field {
  const WarpVector* pVector = nullptr;
  int nStride = 0;
  tagVxRECT rect{};
};

// Scales from source pixels to field units and the two fields.
struct Frame {
  double sx = 1.0;
  double sy = 1.0;
  Field full;
  Field area;
  bool bArea = false;

  Frame(const CWarpInfoData& info, int nSrcWidth, int nSrcHeight);
  // The area field where the position and its right and lower neighbours
  // lie inside the area, the full field elsewhere.
  const Field& Choose(double X, double Y) const;
};

// Step-4 bilinear sampling in the given precision.
template <class T>
void BilinearVector(T X, T Y, const WarpVector* pVector, int nStride, const tagVxRECT& rect, T& dx, T& dy);

// Destination pixel pDst for source position (x, y): copied when it does
// not move, otherwise bicubic colour and nearest alpha.
HRESULT WarpPixel(const Frame& frame, const PIXEL* pSourceBuf, int nSrcWidth, int nSrcHeight, int nSrcStride,
                  int nSrcStep, int x, int y, PIXEL* pDst);

// The checks every stripe routine makes.
HRESULT CheckStripe(const PIXEL* pSrc, const PIXEL* pDst, const PIXEL* pSourceBuf,
                    const CWarpInfoData* pWarpInfoData);

}  // namespace warpapply
