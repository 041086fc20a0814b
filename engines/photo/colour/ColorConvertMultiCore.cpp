// The version-6 job table: each job's share of the rows and its body.
#include <iterator>

#include "photo/colour/ColorConvert.h"
#include "photo/colour/ColorConvertJobBodies.h"

namespace photo {
// Maps a job number to the function that runs one worker's share of that job.
// ColorConvertJobs::Run looks up the row, whose entry derives the share from the record's thread
// index and the count; the body then unpacks the record into a call of a ColorConvert method. The
// table is constant and the bodies keep no state of their own.
inline namespace VX_PHOTO_NS {

namespace {

using namespace color_jobs;

// The interleaved jobs: each body with the worker's index and the count.

void ToYCC(const P& p, int32_t i, int32_t n) {
  p.pColorConvert->ConvertProPhotoRGBBGRA64ToYCC(Samples(p.pSrc), p.pYCCPlane[0], p.pYCCPlane[1], p.pYCCPlane[2],
                                                 p.nWidth, p.nHeight, p.nSrcStride, p.nYCCStride, i, n);
}

void ChunkToYCC(const P& p, int32_t i, int32_t n) {
  p.pColorConvert->ConvertProPhotoRGBBGRA64ChunkToYCC(p.ppSrcRows, p.pYCCPlane[0], p.pYCCPlane[1], p.pYCCPlane[2],
                                                      p.nWidth, p.nHeight, p.nYCCStride, i, n);
}

// Plane 0 is not passed on, so a chroma job needs only the Cb and Cr planes of its record.
void ToYCCChroma(const P& p, int32_t i, int32_t n) {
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

using J = ColorConvertJobs;
// Position is the key: Find takes row kind - 1. The two HSV rows are jobs 13 and 14, so the
// included list has to supply exactly the twelve rows before them.
constexpr JobRow kJobs[] = {
#include "photo/colour/ColorJobRows.inc"
    {kJobSRGBToPlanarHSVFloat, false, &J::Interleaved<&ToHSV>},
    {kJobPlanarHSVFloatToSRGB, false, &J::Interleaved<&FromHSV>},
};

// Stops the build when a row is out of place, since the lookup would then run another job's body.
static_assert(InOrder(kJobs));

}  // namespace

bool ColorConvertJobs::IsBlockJob(ColorConvertJob kind) { return IsBlock(kJobs, kind); }

// The workers of one job must all get the same count, or their shares overlap or leave gaps. Count
// 1 with the record of index 0 covers the whole image.
void ColorConvertJobs::Run(ColorConvertJob kind, const ColorConvertThreadParam& record, int32_t count) {
  RunRow(kJobs, kind, record, count);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
