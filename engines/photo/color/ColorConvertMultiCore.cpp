// The version-6 job table: each job's share of the rows and its body.
#include <iterator>

#include "photo/color/ColorConvert.h"

namespace photo {
// Turns a job number and a work record into one call of a ColorConvert conversion body. Small
// adapters unpack the record's fields into each body's argument order, and a constant table pairs
// every job number with its adapter and its way of sharing out rows. ColorConvert's RunJob fills
// the records and asks IsBlockJob how to schedule; each worker then comes through Run, which looks
// the job up and calls its entry. Nothing here changes the table, so workers may read it at the
// same time.
inline namespace VX_PHOTO_NS {

namespace {

using P = ColorConvertThreadParam;

// The record's pixel pointers are untyped, so each adapter picks the sample width its job needs.
// The const and non-const overloads keep a read-only source read-only.
const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }
uint8_t* Bytes(void* p) { return static_cast<uint8_t*>(p); }
const uint16_t* Samples(const void* p) { return static_cast<const uint16_t*>(p); }
uint16_t* Samples(void* p) { return static_cast<uint16_t*>(p); }

// The interleaved jobs: each body with the worker's index and the count.

void ToHSL(const P& p, int32_t i, int32_t n) {
  p.pColorConvert->ConvertProPhotoRGBBGRA64ToPlanarHSLFloat(Samples(p.pSrc), p.nSrcStride, p.pFloatPlane[0],
                                                            p.pFloatPlane[1], p.pFloatPlane[2], p.nFloatPlaneStride,
                                                            p.nWidth, p.nHeight, p.bGamma, i, n);
}

void FromHSL(const P& p, int32_t i, int32_t n) {
  p.pColorConvert->ConvertPlanarHSLFloatToProPhotoRGBBGRA64(p.pFloatPlane[0], p.pFloatPlane[1], p.pFloatPlane[2],
                                                            p.nFloatPlaneStride, Samples(p.pDst), p.nDstStride,
                                                            p.nWidth, p.nHeight, p.bGamma, i, n);
}

void ToLightness(const P& p, int32_t i, int32_t n) {
  // Lightness goes to slot 2, the same slot ToHSL uses for it; slots 0 and 1 are not read and may
  // be left unset.
  p.pColorConvert->ConvertProPhotoRGBBGRA64ToHSLsLFloat(Samples(p.pSrc), p.nSrcStride, p.pFloatPlane[2],
                                                        p.nFloatPlaneStride, p.nWidth, p.nHeight, p.bGamma, i, n);
}

void ToYCC(const P& p, int32_t i, int32_t n) {
  // The strides come after the size here but beside their pointers in the HSL bodies. All are
  // plain integers, so a swapped pair would still compile.
  p.pColorConvert->ConvertProPhotoRGBBGRA64ToYCC(Samples(p.pSrc), p.pYCCPlane[0], p.pYCCPlane[1], p.pYCCPlane[2],
                                                 p.nWidth, p.nHeight, p.nSrcStride, p.nYCCStride, i, n);
}

void ChunkToYCC(const P& p, int32_t i, int32_t n) {
  // Rows are reached through the pointer array, so pSrc and nSrcStride play no part in the chunk
  // jobs.
  p.pColorConvert->ConvertProPhotoRGBBGRA64ChunkToYCC(p.ppSrcRows, p.pYCCPlane[0], p.pYCCPlane[1], p.pYCCPlane[2],
                                                      p.nWidth, p.nHeight, p.nYCCStride, i, n);
}

void FromYCC(const P& p, int32_t i, int32_t n) {
  p.pColorConvert->ConvertYCCToProPhotoRGBBGRA64(p.pYCCPlane[0], p.pYCCPlane[1], p.pYCCPlane[2], Samples(p.pDst),
                                                 p.nWidth, p.nHeight, p.nYCCStride, p.nDstStride, i, n);
}

void ToYCCChroma(const P& p, int32_t i, int32_t n) {
  // Chroma sits in slots 1 and 2 as in the full conversion; slot 0 is not read.
  p.pColorConvert->ConvertProPhotoRGBBGRA64ToYCCChroma(Samples(p.pSrc), p.pYCCPlane[1], p.pYCCPlane[2], p.nWidth,
                                                       p.nHeight, p.nSrcStride, p.nYCCStride, i, n);
}

void ChunkToYCCChroma(const P& p, int32_t i, int32_t n) {
  p.pColorConvert->ConvertProPhotoRGBBGRA64ChunkToYCCChroma(p.ppSrcRows, p.pYCCPlane[1], p.pYCCPlane[2], p.nWidth,
                                                            p.nHeight, p.nYCCStride, i, n);
}

void ToHSV(const P& p, int32_t i, int32_t n) {
  p.pColorConvert->ConvertSRGBBGRA32ToPlanarHSVFloat(Bytes(p.pSrc), p.nSrcStride, p.pFloatPlane[0], p.pFloatPlane[1],
                                                     p.pFloatPlane[2], p.nFloatPlaneStride, p.nWidth, p.nHeight, i, n);
}

void FromHSV(const P& p, int32_t i, int32_t n) {
  p.pColorConvert->ConvertPlanarHSVFloatToSRGBBGRA32(p.pFloatPlane[0], p.pFloatPlane[1], p.pFloatPlane[2],
                                                     p.nFloatPlaneStride, Bytes(p.pDst), p.nDstStride, p.nWidth,
                                                     p.nHeight, i, n);
}

// The block jobs: each body with the worker's first and end row.

void SRGBToProPhotoPlanarRows(const P& p, int32_t first, int32_t end) {
  // The 0 fills a parameter the body declares as unused. pSrc stays at row 0 of the picture for
  // every worker, because first and end are picture rows.
  p.pColorConvert->ConvertSRGBBGRA32ToProPhotoRGBBGRA64PlanarRow(Bytes(p.pSrc), p.pUShortPlane, p.nWidth, 0,
                                                                 p.nSrcStride, p.nUShortPlaneStride, first, end);
}

void EncodePlanarGammaRows(const P& p, int32_t first, int32_t end) {
  // The planes are encoded in place, so the blocks must not overlap: a row given to two workers
  // would go through the curve twice.
  p.pColorConvert->EncodeProPhotoRGBPlanarGammaRow(p.pUShortPlane, p.nWidth, p.nUShortPlaneStride, first, end);
}

void DecodeGammaRows(const P& p, int32_t first, int32_t end) {
  p.pColorConvert->DecodeProPhotoRGBGammaRow(Samples(p.pSrc), p.nSrcStride, Samples(p.pDst), p.nDstStride, p.nWidth,
                                             first, end);
}

void DecodeGammaChunkRows(const P& p, int32_t first, int32_t end) {
  p.pColorConvert->DecodeProPhotoRGBGammaRowChunk(p.ppSrcRows, p.ppDstRows, p.nWidth, first, end);
}

// With 3 workers and 8 rows, interleaved worker 1 converts rows 1, 4 and 7, while a block worker
// gets one contiguous range, first up to but not including end.
enum class Share { kInterleaved, kBlock };

struct JobRow {
  ColorConvertJob kind;
  Share share;
  ColorConvertJobs::Entry run;  // null: no body in this form
};

using J = ColorConvertJobs;
// Find indexes this table by job number, so a new job's row goes at the position its number
// dictates.
constexpr JobRow kJobs[] = {
    {kJobProPhotoToPlanarHSLFloat, Share::kInterleaved, &J::Interleaved<&ToHSL>},
    {kJobPlanarHSLFloatToProPhoto, Share::kInterleaved, &J::Interleaved<&FromHSL>},
    {kJobProPhotoToHSLsLFloat, Share::kInterleaved, &J::Interleaved<&ToLightness>},
    {kJobProPhotoToYCC, Share::kInterleaved, &J::Interleaved<&ToYCC>},
    {kJobProPhotoChunkToYCC, Share::kInterleaved, &J::Interleaved<&ChunkToYCC>},
    {kJobYCCToProPhoto, Share::kInterleaved, &J::Interleaved<&FromYCC>},
    {kJobProPhotoToYCCChroma, Share::kInterleaved, &J::Interleaved<&ToYCCChroma>},
    {kJobProPhotoChunkToYCCChroma, Share::kInterleaved, &J::Interleaved<&ChunkToYCCChroma>},
    {kJobSRGBToProPhotoPlanar, Share::kBlock, &J::Block<&SRGBToProPhotoPlanarRows>},
    {kJobEncodeProPhotoPlanarGamma, Share::kBlock, &J::Block<&EncodePlanarGammaRows>},
    {kJobDecodeProPhotoGamma, Share::kBlock, &J::Block<&DecodeGammaRows>},
    {kJobDecodeProPhotoGammaChunk, Share::kBlock, &J::Block<&DecodeGammaChunkRows>},
    {kJobSRGBToPlanarHSVFloat, Share::kInterleaved, &J::Interleaved<&ToHSV>},
    {kJobPlanarHSVFloatToSRGB, Share::kInterleaved, &J::Interleaved<&FromHSV>},
};

// Row k of the table is job k + 1.
constexpr bool InOrder() {
  for (size_t k = 0; k < std::size(kJobs); ++k)
    if (kJobs[k].kind != static_cast<int32_t>(k + 1)) return false;
  return true;
}
// A misplaced row stops the build instead of running another job's body on the record.
static_assert(InOrder());

const JobRow* Find(ColorConvertJob kind) {
  // Kind 0, the converter's value before its first job, gives null, as does 15; kind 14 gives the
  // last row, index 13.
  if (kind < 1 || kind > static_cast<int32_t>(std::size(kJobs))) return nullptr;
  return &kJobs[kind - 1];
}

}  // namespace

// An unknown kind answers false, so RunJob still starts the workers, and Run then does nothing on
// each.
bool ColorConvertJobs::IsBlockJob(ColorConvertJob kind) {
  const JobRow* row = Find(kind);
  return row && row->share == Share::kBlock;
}

// The count must match the number of records sharing the picture. RunJob passes 1 with record 0
// when a block job has fewer rows than workers, so that single call covers all rows.
void ColorConvertJobs::Run(ColorConvertJob kind, const ColorConvertThreadParam& record, int32_t count) {
  const JobRow* row = Find(kind);
  if (row && row->run) row->run(record, count);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
