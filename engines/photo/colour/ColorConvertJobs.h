// The converter's multi-threaded jobs: their numbers, the work record every
// worker reads, and how a job's rows are shared among n workers.
//
// Shares. Interleaved: worker i converts rows i, i + n, i + 2n, ...; its body
// takes (i, n) and converts the whole image when called with (0, 1). Block:
// with q = height / n and s = height mod n, workers below s take q + 1 rows
// and the others q, in order, so the blocks tile the image; a block job on
// fewer rows than workers is run on the calling thread.
//
// A converter's form of the worker (ColorConvertMultiCore.cpp) is one table
// from job number to share and body; Interleaved<> and Block<> make its
// entries from a body.
#pragma once

#include <cstdint>

#include "photo/base/EngineSettings.h"
#include "platform/VxBandSplit.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class ColorConvert;

enum ColorConvertJob : int32_t {
  kJobProPhotoToPlanarHSLFloat = 1,
  kJobPlanarHSLFloatToProPhoto = 2,
  kJobProPhotoToHSLsLFloat = 3,
  kJobProPhotoToYCC = 4,
  kJobProPhotoChunkToYCC = 5,
  kJobYCCToProPhoto = 6,
  kJobProPhotoToYCCChroma = 7,
  kJobProPhotoChunkToYCCChroma = 8,
  kJobSRGBToProPhotoPlanar = 9,
  kJobEncodeProPhotoPlanarGamma = 10,
  kJobDecodeProPhotoGamma = 11,
  kJobDecodeProPhotoGammaChunk = 12,
  kJobSRGBToPlanarHSVFloat = 13,
  kJobPlanarHSVFloatToSRGB = 14,
};

// One worker's record: its index (fixed at construction), its owner, and a
// field for every parameter of every job; a job writes the same values into
// every record it uses.
struct ColorConvertThreadParam {
  int32_t nThreadIndex = 0;
  ColorConvert* pColorConvert = nullptr;
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  const void* pSrc = nullptr;                  // packed source
  int32_t nSrcStride = 0;                      // bytes
  void* pDst = nullptr;                        // packed destination
  int32_t nDstStride = 0;                      // bytes
  const uint16_t* const* ppSrcRows = nullptr;  // chunk source, BGRA64
  uint16_t* const* ppDstRows = nullptr;        // chunk destination, BGRA64
  float* pFloatPlane[3] = {};                  // HSL or HSV
  int32_t nFloatPlaneStride = 0;               // bytes
  int16_t* pYCCPlane[3] = {};                  // Y, Cb, Cr
  int32_t nYCCStride = 0;                      // elements
  uint16_t* pUShortPlane[3] = {};              // blue, green, red
  int32_t nUShortPlaneStride = 0;              // bytes
  bool bGamma = false;

  void SetSource(const void* src, int32_t stride) { pSrc = src, nSrcStride = stride; }
  void SetDestination(void* dst, int32_t stride) { pDst = dst, nDstStride = stride; }
  // Planes a job only reads are kept in the same fields as those it writes.
  void SetFloatPlanes(const float* a, const float* b, const float* c, int32_t stride) {
    pFloatPlane[0] = const_cast<float*>(a), pFloatPlane[1] = const_cast<float*>(b);
    pFloatPlane[2] = const_cast<float*>(c), nFloatPlaneStride = stride;
  }
  void SetYCCPlanes(const int16_t* y, const int16_t* cb, const int16_t* cr, int32_t stride) {
    pYCCPlane[0] = const_cast<int16_t*>(y), pYCCPlane[1] = const_cast<int16_t*>(cb);
    pYCCPlane[2] = const_cast<int16_t*>(cr), nYCCStride = stride;
  }
  void SetUShortPlanes(uint16_t* const planes[3], int32_t stride) {
    for (int c = 0; c < 3; ++c) pUShortPlane[c] = planes[c];
    nUShortPlaneStride = stride;
  }
};

struct RowSpan {
  int32_t first;
  int32_t end;  // exclusive
};

// Worker `index`'s block of `height` rows among `count` workers (count >= 1).
inline RowSpan BlockRows(int32_t index, int32_t count, int32_t height) {
  const vxplatform::Band<int32_t> band = vxplatform::EvenBand(height, count, index);
  return {band.first, band.end};
}

struct ColorConvertJobs {
  using Entry = void (*)(const ColorConvertThreadParam& record, int32_t count);
  using RowsBody = void (*)(const ColorConvertThreadParam& record, int32_t first, int32_t end);
  using StrideBody = void (*)(const ColorConvertThreadParam& record, int32_t index, int32_t count);

  template <StrideBody body>
  static void Interleaved(const ColorConvertThreadParam& record, int32_t count) {
    body(record, record.nThreadIndex, count);
  }
  template <RowsBody body>
  static void Block(const ColorConvertThreadParam& record, int32_t count) {
    const RowSpan rows = BlockRows(record.nThreadIndex, count, record.nHeight);
    body(record, rows.first, rows.end);
  }

  // From the converter's job table: whether `kind` shares blocks of rows,
  // and running `kind` on `record`'s share among `count` workers (nothing
  // for a number the table has no body for).
  static bool IsBlockJob(ColorConvertJob kind);
  static void Run(ColorConvertJob kind, const ColorConvertThreadParam& record, int32_t count);
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
