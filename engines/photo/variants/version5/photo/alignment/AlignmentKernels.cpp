/*
 * Solves homographies from point matches and reads 8-bit and 16-bit images at fractional
 * positions. A batch starts in EstimateHomographiesOnWorkers, which gives each worker a record of
 * its own; HomographyBatch walks that worker's share, and HomographyEstimation solves one sample
 * at a time straight into the shared output, where no two workers touch the same entry. The
 * samplers split a position with CornersOf and mix the four neighbours with Blend.
 */
#include "photo/alignment/AlignmentVersion5Kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engutil/numerics/LapackCalls.h"
#include "photo/variants/version5/photo/hdr/multiframe/MKLSolveSVD.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace ImageAlignment {
namespace version5 {
namespace {

// The four neighbours' samples blended, rounded (ties to even) and clamped.
template <typename T>
T Blend(float a, float b, float c, float d, float fx, float fy, float most) {
  const float v = a + fx * (b - a) + fy * ((c - a) + fx * (d - c - (b - a)));
  return T(std::min(std::max(std::nearbyint(v), 0.0f), most));
}

struct Corners {
  int64_t x0, x1, y0, y1;
  float fx, fy;
  bool whole;
};

Corners CornersOf(float x, float y) {
  const double dx = double(x), dy = double(y);
  // Ceil rather than floor + 1 makes both neighbours coincide on a whole coordinate, so position 1
  // in a row of two pixels does not reach for pixel 2. Bounds are not checked here: the caller
  // keeps the floor and ceil of the position inside the image.
  const double x0 = std::floor(dx), x1 = std::ceil(dx), y0 = std::floor(dy), y1 = std::ceil(dy);
  return Corners{int64_t(x0),        int64_t(x1), int64_t(y0), int64_t(y1), float(dx - x0), float(dy - y0),
                 x0 == x1 && y0 == y1};
}

template <typename T>
void SamplePlanar(float x, float y, const MHDRImagePlanar* image, T* out, float most) {
  if (!image || !image->planes) return;
  const Corners k = CornersOf(x, y);
  for (int32_t p = 0; p < image->channels; ++p) {
    const uint8_t* plane = image->planes[p];
    // The stride counts bytes, so it is applied before the cast to T.
    const T* r0 = reinterpret_cast<const T*>(plane + k.y0 * image->stride);
    const T* r1 = reinterpret_cast<const T*>(plane + k.y1 * image->stride);
    if (k.whole) {
      out[p] = r0[k.x0];
      continue;
    }
    out[p] = Blend<T>(float(r0[k.x0]), float(r0[k.x1]), float(r1[k.x0]), float(r1[k.x1]), k.fx, k.fy, most);
  }
}

}  // namespace

void HomographyEstimation(const FeatureMatchInfo* const* matches, int32_t n, float* homography, float* a,
                          float* s, float* u, float* vt) {
  if (n < 1) {
    std::fill_n(homography, 9, 0.0f);
    return;
  }
  const int64_t rows = 2 * int64_t(n);
  engutil::MakeHomographySystem(n, a, [matches](int64_t i) {
    return engutil::HomographyPair{matches[i]->pQuery->fX, matches[i]->pQuery->fY, matches[i]->pReference->fX,
                                   matches[i]->pReference->fY};
  });
  std::vector<float> own;
  // A null u gets a local buffer of rows x rows floats, 64 for four matches; a, s and vt have no
  // such fallback.
  if (!u) {
    own.resize(size_t(rows) * size_t(rows));
    u = own.data();
  }
  // The status is not looked at: a failed decomposition gives what the
  // factors hold.
  MKLSolveSVD(MKLColumnMajor, a, int(rows), 9, s, u, vt);
  // vt is column-major, so vt[k * 9 + 8] walks its last row, the singular vector of the smallest
  // singular value. Dividing by its last element scales homography[8] to 1; a zero or NaN there
  // fails the test below and gives nine zeros.
  const float g8 = vt[8 * 9 + 8];
  if (std::fabs(g8) > 0.0f) {
    const float reciprocal = 1.0f / g8;
    for (int k = 0; k < 9; ++k) homography[k] = vt[k * 9 + 8] * reciprocal;
  } else {
    std::fill_n(homography, 9, 0.0f);
  }
}

void HomographyBatch(HomographyBatchJob& job, int32_t index, int32_t count) {
  if (!job.pSample || !job.pHomography || count < 1) return;
  // With 3 workers and 12 samples, worker 1 solves 1, 4, 7 and 10.
  for (int32_t f = index; f < job.nHomographyNumber; f += count)
    HomographyEstimation((*job.pSample)[size_t(f)].data(), ImageAlignment::kSampleSize,
                         (*job.pHomography)[size_t(f)].data(), job.a, job.s, job.u, job.vt);
}

void EstimateHomographiesOnWorkers(ImageAlignment& aligner,
                                   const std::vector<std::array<const FeatureMatchInfo*, 4>>& samples,
                                   std::vector<std::array<float, 9>>& homographies) {
  const int32_t workers = aligner.m_nThreadNumber;
  if (workers < 1) return;
  std::vector<HomographyBatchJob> records(static_cast<size_t>(workers));
  const int32_t total = int32_t(std::min(samples.size(), homographies.size()));
  for (int32_t t = 0; t < workers; ++t) {
    HomographyBatchJob& r = records[size_t(t)];
    r.nHomographyNumber = total;
    r.pSample = &samples;
    r.pHomography = &homographies;
    aligner.m_pThreadParameter[t].nJobType = 1;
    aligner.m_pThreadParameter[t].pParameter = &r;
  }
  // The slots point into the local records, so they are emptied on the normal and the throwing
  // path alike; otherwise the aligner would keep dangling pointers.
  auto clear = [&] {
    for (int32_t t = 0; t < workers; ++t) {
      aligner.m_pThreadParameter[t].nJobType = 0;
      aligner.m_pThreadParameter[t].pParameter = nullptr;
    }
  };
  try {
    ForkJoinShares(aligner.m_pThreadShell.get(), workers,
                   [&](int32_t t) { HomographyBatch(records[size_t(t)], t, workers); });
  } catch (...) {
    clear();
    throw;
  }
  clear();
}

void InterpolateImagePixelBGRA64(float x, float y, const uint16_t* pixels, int32_t stride, uint16_t* out) {
  const Corners k = CornersOf(x, y);
  const auto* base = reinterpret_cast<const uint8_t*>(pixels);
  // A pixel is four 16-bit samples, hence 8 bytes; the fourth is not copied to out.
  const auto at = [&](int64_t px, int64_t py) {
    return reinterpret_cast<const uint16_t*>(base + py * int64_t(stride) + px * 8);
  };
  const uint16_t *a = at(k.x0, k.y0), *b = at(k.x1, k.y0), *c = at(k.x0, k.y1), *d = at(k.x1, k.y1);
  for (int s = 0; s < 3; ++s)
    out[s] = k.whole ? a[s]
                     : Blend<uint16_t>(float(a[s]), float(b[s]), float(c[s]), float(d[s]), k.fx, k.fy, 65535.0f);
}

void InterpolateImagePixel8U(float x, float y, const MHDRImagePlanar* image, uint8_t* out) {
  SamplePlanar<uint8_t>(x, y, image, out, 255.0f);
}

void InterpolateImagePixel16U(float x, float y, const MHDRImagePlanar* image, uint16_t* out) {
  SamplePlanar<uint16_t>(x, y, image, out, 65535.0f);
}

void ComputePointContrast(const float* const* rows, engutil::QvPoint2D32f offset, float* contrast) {
  // Left 2, right 6, above 1, below -1 and offset (0.5, 0.25) give half = 0.5 * (2 - 0.5) = 0.75,
  // which adds 0.375 to the centre.
  const float half = 0.5f * ((rows[1][2] - rows[1][0]) * offset.x + (rows[2][1] - rows[0][1]) * offset.y);
  *contrast = float(double(rows[1][1]) + 0.5 * double(half));
}

}  // namespace version5
}  // namespace ImageAlignment
}  // namespace VX_PHOTO_NS
}  // namespace photo
