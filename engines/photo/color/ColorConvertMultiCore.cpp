// The version-6 job table: each job's share of the rows and its body.
#include <iterator>

#include "photo/color/ColorConvert.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }
const uint16_t* Samples(const void* p) { return static_cast<const uint16_t*>(p); }
uint16_t* Samples(void* p) { return static_cast<uint16_t*>(p); }

void SRGBToProPhotoPlanarRows(const ColorConvertThreadParam& p, int32_t first, int32_t end) {
  p.pColorConvert->ConvertSRGBBGRA32ToProPhotoRGBBGRA64PlanarRow(Bytes(p.pSrc), p.pUShortPlane, p.nWidth, 0,
                                                                 p.nSrcStride, p.nUShortPlaneStride, first, end);
}

void EncodePlanarGammaRows(const ColorConvertThreadParam& p, int32_t first, int32_t end) {
  p.pColorConvert->EncodeProPhotoRGBPlanarGammaRow(p.pUShortPlane, p.nWidth, p.nUShortPlaneStride, first, end);
}

void DecodeGammaRows(const ColorConvertThreadParam& p, int32_t first, int32_t end) {
  p.pColorConvert->DecodeProPhotoRGBGammaRow(Samples(p.pSrc), p.nSrcStride, Samples(p.pDst), p.nDstStride,
                                             p.nWidth, first, end);
}

void DecodeGammaChunkRows(const ColorConvertThreadParam& p, int32_t first, int32_t end) {
  p.pColorConvert->DecodeProPhotoRGBGammaRowChunk(p.ppSrcRows, p.ppDstRows, p.nWidth, first, end);
}

enum class Share { kInterleaved, kBlock };

struct JobRow {
  ColorConvertJob kind;
  Share share;
  ColorConvertJobs::Entry run;  // null: no body in this form
};

using J = ColorConvertJobs;
constexpr JobRow kJobs[] = {
    {kJobProPhotoToPlanarHSLFloat, Share::kInterleaved, nullptr},
    {kJobPlanarHSLFloatToProPhoto, Share::kInterleaved, nullptr},
    {kJobProPhotoToHSLsLFloat, Share::kInterleaved, nullptr},
    {kJobProPhotoToYCC, Share::kInterleaved, nullptr},
    {kJobProPhotoChunkToYCC, Share::kInterleaved, nullptr},
    {kJobYCCToProPhoto, Share::kInterleaved, nullptr},
    {kJobProPhotoToYCCChroma, Share::kInterleaved, nullptr},
    {kJobProPhotoChunkToYCCChroma, Share::kInterleaved, nullptr},
    {kJobSRGBToProPhotoPlanar, Share::kBlock, &J::Block<&SRGBToProPhotoPlanarRows>},
    {kJobEncodeProPhotoPlanarGamma, Share::kBlock, &J::Block<&EncodePlanarGammaRows>},
    {kJobDecodeProPhotoGamma, Share::kBlock, &J::Block<&DecodeGammaRows>},
    {kJobDecodeProPhotoGammaChunk, Share::kBlock, &J::Block<&DecodeGammaChunkRows>},
    {kJobSRGBToPlanarHSVFloat, Share::kInterleaved, nullptr},
    {kJobPlanarHSVFloatToSRGB, Share::kInterleaved, nullptr},
};

// Row k of the table is job k + 1.
constexpr bool InOrder() {
  for (size_t k = 0; k < std::size(kJobs); ++k)
    if (kJobs[k].kind != static_cast<int32_t>(k + 1)) return false;
  return true;
}
static_assert(InOrder());

const JobRow* Find(ColorConvertJob kind) {
  if (kind < 1 || kind > static_cast<int32_t>(std::size(kJobs))) return nullptr;
  return &kJobs[kind - 1];
}

}  // namespace

bool ColorConvertJobs::IsBlockJob(ColorConvertJob kind) {
  const JobRow* row = Find(kind);
  return row && row->share == Share::kBlock;
}

void ColorConvertJobs::Run(ColorConvertJob kind, const ColorConvertThreadParam& record, int32_t count) {
  const JobRow* row = Find(kind);
  if (row && row->run) row->run(record, count);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
