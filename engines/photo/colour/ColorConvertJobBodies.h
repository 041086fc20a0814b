// What the converter's job tables (each engine's ColorConvertMultiCore.cpp)
// share: the bodies that every form runs alike, the table's row and its
// lookup.
#pragma once

#include <cstddef>
#include <cstdint>

#include "photo/colour/ColorConvert.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace color_jobs {

using P = ColorConvertThreadParam;

inline const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }
inline uint8_t* Bytes(void* p) { return static_cast<uint8_t*>(p); }
inline const uint16_t* Samples(const void* p) { return static_cast<const uint16_t*>(p); }
inline uint16_t* Samples(void* p) { return static_cast<uint16_t*>(p); }

// Interleaved bodies: the worker's index and the count.

inline void ToHSL(const P& p, int32_t i, int32_t n) {
  p.pColorConvert->ConvertProPhotoRGBBGRA64ToPlanarHSLFloat(Samples(p.pSrc), p.nSrcStride, p.pFloatPlane[0],
                                                            p.pFloatPlane[1], p.pFloatPlane[2], p.nFloatPlaneStride,
                                                            p.nWidth, p.nHeight, p.bGamma, i, n);
}

inline void FromHSL(const P& p, int32_t i, int32_t n) {
  p.pColorConvert->ConvertPlanarHSLFloatToProPhotoRGBBGRA64(p.pFloatPlane[0], p.pFloatPlane[1], p.pFloatPlane[2],
                                                            p.nFloatPlaneStride, Samples(p.pDst), p.nDstStride,
                                                            p.nWidth, p.nHeight, p.bGamma, i, n);
}

inline void ToLightness(const P& p, int32_t i, int32_t n) {
  p.pColorConvert->ConvertProPhotoRGBBGRA64ToHSLsLFloat(Samples(p.pSrc), p.nSrcStride, p.pFloatPlane[2],
                                                        p.nFloatPlaneStride, p.nWidth, p.nHeight, p.bGamma, i, n);
}

inline void FromYCC(const P& p, int32_t i, int32_t n) {
  p.pColorConvert->ConvertYCCToProPhotoRGBBGRA64(p.pYCCPlane[0], p.pYCCPlane[1], p.pYCCPlane[2], Samples(p.pDst),
                                                 p.nWidth, p.nHeight, p.nYCCStride, p.nDstStride, i, n);
}

// Block bodies: the worker's first and end row.

inline void SRGBToProPhotoPlanarRows(const P& p, int32_t first, int32_t end) {
  p.pColorConvert->ConvertSRGBBGRA32ToProPhotoRGBBGRA64PlanarRow(Bytes(p.pSrc), p.pUShortPlane, p.nWidth, 0,
                                                                 p.nSrcStride, p.nUShortPlaneStride, first, end);
}

inline void EncodePlanarGammaRows(const P& p, int32_t first, int32_t end) {
  p.pColorConvert->EncodeProPhotoRGBPlanarGammaRow(p.pUShortPlane, p.nWidth, p.nUShortPlaneStride, first, end);
}

inline void DecodeGammaRows(const P& p, int32_t first, int32_t end) {
  p.pColorConvert->DecodeProPhotoRGBGammaRow(Samples(p.pSrc), p.nSrcStride, Samples(p.pDst), p.nDstStride, p.nWidth,
                                             first, end);
}

inline void DecodeGammaChunkRows(const P& p, int32_t first, int32_t end) {
  p.pColorConvert->DecodeProPhotoRGBGammaRowChunk(p.ppSrcRows, p.ppDstRows, p.nWidth, first, end);
}

struct JobRow {
  ColorConvertJob kind;
  bool block;  // blocks of rows; else interleaved
  ColorConvertJobs::Entry run;
};

// Row k of a table is job k + 1.
template <size_t N>
constexpr bool InOrder(const JobRow (&table)[N]) {
  for (size_t k = 0; k < N; ++k)
    if (table[k].kind != static_cast<int32_t>(k + 1)) return false;
  return true;
}

// The row of `kind`, or null for a number past the table.
template <size_t N>
const JobRow* Find(const JobRow (&table)[N], ColorConvertJob kind) {
  if (kind < 1 || kind > static_cast<int32_t>(N)) return nullptr;
  return &table[kind - 1];
}

template <size_t N>
bool IsBlock(const JobRow (&table)[N], ColorConvertJob kind) {
  const JobRow* row = Find(table, kind);
  return row && row->block;
}

// Nothing for a number past the table or a row without a body.
template <size_t N>
void RunRow(const JobRow (&table)[N], ColorConvertJob kind, const P& record, int32_t count) {
  const JobRow* row = Find(table, kind);
  if (row && row->run) row->run(record, count);
}

}  // namespace color_jobs
}  // namespace VX_PHOTO_NS
}  // namespace photo
