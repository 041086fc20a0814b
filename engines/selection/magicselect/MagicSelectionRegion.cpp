// The region boundary refinement of each brush update: the boundary the
// upsampling left (the coarse working-scale cut, enlarged) is snapped onto
// the photo's edges and smoothed inside the changed part of the update,
// widened by the search radius, while the pixels the upsampling protected
// keep their alpha exactly.
//
// Sizes: roi the full-resolution update region; C (m_upsampleRoi) the
// changed part, relative to roi; W the work rectangle, C grown by the
// search radius e and cut to roi. The search radius is two working pixels
// (at least 5 full-resolution pixels); transitions closer than 2e + 1 are
// a thin structure the snapping would erase and are left alone.
#include <algorithm>
#include <cmath>

#include "selection/magicselect/MagicSelection.h"

namespace kelto {

namespace {

bool ValidFor(const QvRect& r, const QvImage* image) {
  return image && image->imageData && r.width >= 1 && r.height >= 1 && r.x >= 0 && r.y >= 0 &&
         int64_t(r.x) + r.width <= image->width && int64_t(r.y) + r.height <= image->height;
}

}  // namespace

int MagicSelection::RegionSearchRadius(float invScale) { return std::max(5, int(std::lround(2.0f * invScale))); }

void MagicSelection::RefineRegionBoundary(QvImage* alpha, const QvRect& roi) {
  if (!ValidFor(roi, alpha)) return;
  const QvRect& C = m_upsampleRoi;
  if (C.width < 1 || C.height < 1 || C.x < 0 || C.y < 0 || int64_t(C.x) + C.width > roi.width ||
      int64_t(C.y) + C.height > roi.height)
    return;
  const int e = RegionSearchRadius(m_fInvScaleX);
  const int gap = 2 * e + 1;
  if (roi.width < gap || roi.height < gap) return;
  const int left = std::max(C.x - e, 0);
  const int right = int(std::min<int64_t>(int64_t(C.x) + C.width + e, roi.width));
  const int top = std::max(C.y - e, 0);
  const int bottom = int(std::min<int64_t>(int64_t(C.y) + C.height + e, roi.height));
  const int m = right - left, n = bottom - top;
  const int S = ReleaseKernel();

  const int64_t workBytes = int64_t(m) * n;
  const int64_t borderedBytes = int64_t(m + S - 1) * (n + S - 1);
  // The pool's sizes are 32-bit; a request whose bookkeeping could not be
  // allocated has no entries.
  if (borderedBytes > INT32_MAX) throw LocalBufferBadAlloc();
  ScatterBufferStructure<unsigned char> request(2);
  if (request.count != 2) throw LocalBufferBadAlloc();
  request.sizes[0] = int32_t(workBytes);
  request.sizes[1] = int32_t(borderedBytes);
  RequestScatterAdaptiveBuffer(request, kScatterPoolLimit);
  unsigned char* A = request.pointers[0];
  unsigned char* B = request.pointers[1];

  const int x = roi.x + left, y = roi.y + top;
  const IppiSize size{m, n};
  unsigned char* P = alpha->imageData + ptrdiff_t(y) * alpha->rowStride + x;
  ippiCopy_8u_C1R(P, alpha->rowStride, A, m, size);
  const unsigned char* protect =
      m_pLocalSourceBuffer ? m_pLocalSourceBuffer + ptrdiff_t(top) * roi.width + left : nullptr;
  if (m_pEdgeMap && m_pEdgeMap->width >= roi.x + roi.width && m_pEdgeMap->height >= roi.y + roi.height) {
    const unsigned char* edges = m_pEdgeMap->imageData + ptrdiff_t(y) * m_pEdgeMap->rowStride + x;
    MultiThreadRefineBoundary(A, B, size, e, gap, edges, m_pEdgeMap->rowStride, x, y, protect, roi.width);
  }
  SmoothAlphaMap(A, B, size, S);
  if (protect) MultiThreadMaskedCopy(P, alpha->rowStride, A, m, size, protect, roi.width);
  ippiCopy_8u_C1R(A, m, P, alpha->rowStride, size);
}

}  // namespace kelto
