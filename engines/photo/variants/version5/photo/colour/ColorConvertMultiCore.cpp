// The version-5 job table of the colour converter: jobs 1 to 12 (no HSV
// jobs), the forward YCC jobs written out on the scaled gamma table.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "photo/colour/ColorConvert.h"
#include "photo/colour/ColorConvertJobBodies.h"
#include "photo/colour/ColorRows.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

using namespace color_jobs;
using color_rows::Rows;

// Rounded to the nearest integer (halves to even), then kept within
// 0 ... 32767.
int16_t Nearest15(float v, int32_t offset) {
  const long n = std::lrint(std::clamp(v, -65536.0f, 65536.0f)) + offset;
  return static_cast<int16_t>(std::clamp<long>(n, 0, 32767));
}

// Y = G' + R', Cb = B' - (G' + R') / 2 + 16384, Cr = R' - G' + 16384 with
// B', G', R' the scaled gamma values; rows i, i + n, ...
template <bool kLuma, typename Source>
void ForwardYCC(Source src, const P& p, int32_t i, int32_t n) {
  const float* scaled = ColorTables::ProPhotoRGBGammaEncodeTableScaled;
  int16_t* const Y = p.pYCCPlane[0];
  int16_t* const Cb = p.pYCCPlane[1];
  int16_t* const Cr = p.pYCCPlane[2];
  for (int y = i; y < p.nHeight; y += n) {
    const uint16_t* s = src(y);
    const int64_t row = int64_t{y} * p.nYCCStride;
    for (int x = 0; x < p.nWidth; ++x, s += 4) {
      const float b = scaled[s[0]], g = scaled[s[1]], r = scaled[s[2]];
      if constexpr (kLuma) Y[row + x] = Nearest15(g + r, 0);
      Cb[row + x] = Nearest15(b - (g + r) / 2.0f, 16384);
      Cr[row + x] = Nearest15(r - g, 16384);
    }
  }
}

// The interleaved jobs: each body with the worker's index and the count.

void ToYCC(const P& p, int32_t i, int32_t n) { ForwardYCC<true>(Rows(Samples(p.pSrc), p.nSrcStride), p, i, n); }
void ChunkToYCC(const P& p, int32_t i, int32_t n) { ForwardYCC<true>(Rows(p.ppSrcRows), p, i, n); }
void ToYCCChroma(const P& p, int32_t i, int32_t n) { ForwardYCC<false>(Rows(Samples(p.pSrc), p.nSrcStride), p, i, n); }
void ChunkToYCCChroma(const P& p, int32_t i, int32_t n) { ForwardYCC<false>(Rows(p.ppSrcRows), p, i, n); }

using J = ColorConvertJobs;
constexpr JobRow kJobs[] = {
#include "photo/colour/ColorJobRows.inc"
};

static_assert(InOrder(kJobs));

}  // namespace

// Jobs 13 and 14, and every other number: none.
bool ColorConvertJobs::IsBlockJob(ColorConvertJob kind) { return IsBlock(kJobs, kind); }

void ColorConvertJobs::Run(ColorConvertJob kind, const ColorConvertThreadParam& record, int32_t count) {
  RunRow(kJobs, kind, record, count);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
