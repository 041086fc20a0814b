// One exposure gain per rendering record by a weighted linear least-squares
// solve over the records' overlaps, and an image's gained lightness.
//
// Unknowns: the n gains. Each gain has a prior row 10 g = 10, pulling it
// towards 1; each shared area gives one row L_j g_j - L_k g_k = 0 from the
// record with the smaller position (both records list the area, so only
// entries with k > j make rows). The lightness means are linear (de-gamma)
// values, so the solved gains are linear too; their gamma form, gain^(1/2.2),
// is what scales 8-bit lightness.
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "engutil/numerics/LapackCalls.h"
#include "panorama/engine/PanoramaProcess.h"

namespace panorama {

namespace {

constexpr float kPriorWeight = 10.0f;

}  // namespace

void PanoramaProcess::ComputeGainCompensationLeastSquare(std::vector<ImageRenderingInfo>& records) {
  const int n = static_cast<int>(records.size());
  if (n > 0) {
    // Rows: the priors and half of all entries (each area is listed twice).
    // An entry whose partner lies outside the list makes no row, and a list
    // that is not symmetric may need more pair rows than half its entries:
    // those get rows of their own (extra all-zero rows would change nothing).
    int64_t entries = 0;
    int64_t pairRows = 0;
    for (int j = 0; j < n; ++j) {
      entries += static_cast<int64_t>(records[j].vecOverlaps.size());
      for (const OverlapInfo& entry : records[j].vecOverlaps) pairRows += entry.nIndex > j && entry.nIndex < n;
    }
    const int64_t rows64 = n + std::max(entries / 2, pairRows);
    bool solved = false;
    engutil::TqMatrix<float> x;
    engutil::TqMatrix<float> a;
    engutil::TqMatrix<float> b;
    // A system whose blocks cannot be had is a failed solve.
    if (rows64 <= INT32_MAX / n) {
      x.Alloc(n, 1);
      a.Alloc(static_cast<int>(rows64), n);
      b.Alloc(static_cast<int>(rows64), 1);
    }
    if (x.m_pData && a.m_pData && b.m_pData) {
      const int rows = static_cast<int>(rows64);
      std::memset(a.m_pData, 0, sizeof(float) * static_cast<size_t>(rows) * static_cast<size_t>(n));
      std::memset(b.m_pData, 0, sizeof(float) * static_cast<size_t>(rows));
      for (int j = 0; j < n; ++j) {
        a(j, j) = kPriorWeight;
        b(j, 0) = kPriorWeight;
      }
      int row = n;
      for (int j = 0; j < n; ++j) {
        for (const OverlapInfo& entry : records[j].vecOverlaps) {
          const int k = entry.nIndex;
          if (k <= j || k >= n) continue;
          a(row, j) = entry.fLightness;
          a(row, k) = -entry.fOtherLightness;
          ++row;
        }
      }
      solved = engutil::clapackSolveOverDeterminedSystem(a, rows, n, b, x);
      // A solution that is not finite (a lightness that was not), or a gain
      // of 0 or below (a nearly singular system), would poison every pixel
      // of its image through gain^(1/2.2): it counts as a failed solve.
      for (int j = 0; solved && j < n; ++j) solved = std::isfinite(x(j, 0)) && x(j, 0) > 0.0f;
    }
    for (int j = 0; j < n; ++j) {
      records[j].fGain = solved ? x(j, 0) : 1.0f;
      records[j].fGammaGain = std::pow(records[j].fGain, kGammaExponent);
    }
  }
  m_nProgressCount.fetch_add(1, std::memory_order_relaxed);
}

void PanoramaProcess::DoGainCompensationL(const engutil::QvImage* source, float gain, engutil::QvImage* destination) {
  if (IsCancelled()) return;
  if (!source || !destination || !source->imageData || !destination->imageData || source->depth != 8 ||
      source->channels != 3 || destination->depth != 32 || destination->channels != 1 ||
      destination->width != source->width || destination->height != source->height)
    return;
  const float scale = std::pow(gain, kGammaExponent) / 255.0f;
  std::vector<unsigned char> hls(static_cast<size_t>(source->width) * 3);
  for (int y = 0; y < source->height; ++y) {
    const unsigned char* row = source->imageData + static_cast<size_t>(y) * static_cast<size_t>(source->rowStride);
    ippiRGBToHLS_8u_C3R(row, source->rowStride, hls.data(), source->width * 3, IppiSize{source->width, 1});
    float* out = reinterpret_cast<float*>(destination->imageData +
                                          static_cast<size_t>(y) * static_cast<size_t>(destination->rowStride));
    for (int x = 0; x < source->width; ++x) out[x] = static_cast<float>(hls[static_cast<size_t>(x) * 3 + 1]) * scale;
  }
}

}  // namespace panorama
