// A 3 x 3 projective matrix (the full homography, perspective terms
// included) applied to points and rectangles (forward) and to images
// (backward: each target pixel takes the bilinear source sample at H(x, y)).
// The image warp runs in bands of rows on a pool made for the call.
#pragma once

#include <cstdint>

#include "engutil/image/QvImage.h"
#include "faceswap/models/imagealignment/AlignmentRecords.h"
#include "faceswap/models/imagealignment/WorkerPool.h"

namespace yoska {

using engutil::QvImage;

// One warp worker's band of target rows, [firstRow, endRow).
struct AT_TParam_Transform {
  int32_t firstRow = 0;
  int32_t endRow = 0;
  const QvImage* source = nullptr;
  QvRect roi{0, 0, 0, 0};
  const float* matrix = nullptr;
  QvImage* target = nullptr;
  QvImage* mask = nullptr;
};

class AffineTransform {
 public:
  // The warp's worker count: the hardware thread count, at least 1.
  AffineTransform();

  // A null matrix leaves the output as it was.
  static void Transform(const QvPoint2D32f& p, const float* H, QvPoint2D32f& out);
  // The corners (x, y), (x, y + h), (x + w, y + h), (x + w, y), mapped.
  static void Transform(const QvRect& r, const float* H, QvPoint2D32f* out);
  // The integer bounding box of the mapped corners.
  static void Transform(const QvRect& r, const float* H, QvRect& out);
  // Floors of the smallest coordinates, ceilings of the largest; all zero
  // when a corner is not finite or lies beyond the int range.
  static QvRect QuadToBoundRect(const QvPoint2D32f* quad);
  // Warps source into the region of target (the whole target for a null
  // roi, else roi clipped to it), mask 255 where the sample lies inside the
  // source and 0 (pixel 0) where not. Nothing for a null image or matrix, a
  // mask that is not one channel of the target's size, or channel counts
  // that differ.
  void Transform(QvImage* source, QvImage* target, QvImage* mask, const float* H, const QvRect* roi);

  // Band i of `height` rows over `workers` workers: q + 1 rows for the first
  // height mod workers, q = height / workers for the rest.
  static void BandOf(int height, int workers, int i, int& first, int& count);
  // Warps one band; 1.
  static int Proc_Transform(AT_TParam_Transform* band);

  int ThreadCount() const { return m_nThreadCount; }

 private:
  static void RunBand(void* owner, void* task);
  static constexpr int32_t kTaskTransform = 2;

  int32_t m_nThreadCount = 1;
  TWorkerPool<kTaskTransform, &AffineTransform::RunBand> m_Pool;
};

}  // namespace yoska
