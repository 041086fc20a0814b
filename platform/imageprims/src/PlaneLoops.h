// Argument checks and per-sample loops over one-channel planes, shared by
// the primitives' own sources. Plain loops, which the compiler vectorises.
#pragma once

#include <cstdint>

#include "platform/ImagePrimitives.h"
#include "RowAt.h"

namespace imageprims {

inline IppStatus CheckPlane(const void* p, int step, int64_t rowBytes) {
  if (!p) return ippStsNullPtrErr;
  return step < rowBytes ? ippStsStepErr : ippStsNoErr;
}

inline IppStatus CheckSize(IppiSize roi) {
  return roi.width <= 0 || roi.height <= 0 ? ippStsSizeErr : ippStsNoErr;
}

// A source and a destination region of `rowBytes` a row: pointers first,
// then the size, then both steps.
inline IppStatus CheckRegion(const void* pSrc, int64_t srcStep, const void* pDst, int64_t dstStep, int64_t rowBytes,
                             IppiSize roi) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (const IppStatus st = CheckSize(roi); st != ippStsNoErr) return st;
  return srcStep < rowBytes || dstStep < rowBytes ? ippStsStepErr : ippStsNoErr;
}

// The same for rows of `roi.width` samples of T.
template <class T>
IppStatus CheckRegion(const T* pSrc, int srcStep, const T* pDst, int dstStep, IppiSize roi) {
  return CheckRegion(pSrc, srcStep, pDst, dstStep, int64_t(roi.width) * int64_t(sizeof(T)), roi);
}

// out[x] = op(a[x]) over every row.
template <class TA, class TOut, class Op>
IppStatus Unary(const TA* a, int aStep, TOut* out, int outStep, IppiSize roi, Op op) {
  if (const IppStatus st = CheckSize(roi); st != ippStsNoErr) return st;
  const int64_t w = roi.width;
  for (const IppStatus st : {CheckPlane(a, aStep, w * int64_t(sizeof(TA))),
                             CheckPlane(out, outStep, w * int64_t(sizeof(TOut)))})
    if (st != ippStsNoErr) return st;
  for (int y = 0; y < roi.height; ++y) {
    const TA* s = RowAt(a, aStep, y);
    TOut* d = RowAt(out, outStep, y);
    for (int x = 0; x < roi.width; ++x) d[x] = op(s[x]);
  }
  return ippStsNoErr;
}

// out[x] = op(a[x], b[x]) over every row.
template <class TA, class TB, class TOut, class Op>
IppStatus Binary(const TA* a, int aStep, const TB* b, int bStep, TOut* out, int outStep, IppiSize roi, Op op) {
  if (const IppStatus st = CheckSize(roi); st != ippStsNoErr) return st;
  const int64_t w = roi.width;
  for (const IppStatus st : {CheckPlane(a, aStep, w * int64_t(sizeof(TA))),
                             CheckPlane(b, bStep, w * int64_t(sizeof(TB))),
                             CheckPlane(out, outStep, w * int64_t(sizeof(TOut)))})
    if (st != ippStsNoErr) return st;
  for (int y = 0; y < roi.height; ++y) {
    const TA* s = RowAt(a, aStep, y);
    const TB* t = RowAt(b, bStep, y);
    TOut* d = RowAt(out, outStep, y);
    for (int x = 0; x < roi.width; ++x) d[x] = op(s[x], t[x]);
  }
  return ippStsNoErr;
}

}  // namespace imageprims
