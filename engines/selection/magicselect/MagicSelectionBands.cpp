// The magic selection's simple 8-bit one-channel operations spread over its
// workers in horizontal row bands: band i of n covers rows i h / n ...
// (i + 1) h / n - 1. Each band writes only its own destination rows (and
// its own result slot), so bands need no lock; sources and masks are only
// read. Regions too small to pay for a hand-over run on the caller's
// thread.
#include <algorithm>
#include <vector>

#include "selection/graphcut/GrabcutMorphology.h"
#include "selection/magicselect/MagicSelection.h"
#include "platform/VxBandSplit.h"

namespace kelto {

namespace {

// Rows per band below which a band is not worth a hand-over.
constexpr int kMaskRowsPerBand = 300;
// Rows a morphology band needs for each unit of the kernel's half width f. Kernel 7 has f = 3, so
// a band is at least 60 rows high and the 4f = 12 rows redone at each seam stay a small extra.
constexpr int kMorphologyRowsPerFactor = 20;
constexpr int kSmoothRowsPerKernel = 10;

// The end of band i is the start of band i + 1, so bands neither overlap nor leave a gap, and the
// last edge is h itself. With h = 1000 and n = 3 the edges are 0, 333, 666 and 1000.
int BandStart(int i, int n, int h) { return int(vxplatform::FloorEdge(i, h, n)); }

// Stops at the first value strictly between 0 and 255. The rectangle is not checked here, so the
// caller must have it inside the plane. The row offset is computed in ptrdiff_t because row times
// step can exceed an int on a large image.
bool HasSoftPixel(const Ipp8u* data, int step, int x, int y, int width, int height) {
  for (int r = 0; r < height; ++r) {
    const Ipp8u* row = data + ptrdiff_t(y + r) * step + x;
    for (int c = 0; c < width; ++c)
      if (row[c] != 0 && row[c] != 255) return true;
  }
  return false;
}

// A region test takes only a rectangle that lies inside the image, as every
// region operation of the engine does; any other answers "no soft pixel".
bool LiesInside(const QvImage* image, const QvRect& rect) {
  // The sums are taken in 64 bits: x + width of a huge rectangle would overflow an int and could
  // pass as small.
  return rect.width >= 1 && rect.height >= 1 && rect.x >= 0 && rect.y >= 0 &&
         int64_t(rect.x) + rect.width <= image->width && int64_t(rect.y) + rect.height <= image->height;
}

const Ipp8u* RowOf(const Ipp8u* p, int step, int row) { return p + ptrdiff_t(row) * step; }
Ipp8u* RowOf(Ipp8u* p, int step, int row) { return p + ptrdiff_t(row) * step; }

}  // namespace

int MagicSelection::BandCount(int h, int rowsPerBand) const {
  // An answer of 1 means that the caller does the work itself and must not touch m_pThreadParams,
  // which may be null then. The division rounds down, so a band never has fewer than rowsPerBand
  // rows: 1000 rows at 300 per band give 3 bands on four threads, and 299 rows give 0, raised to
  // 1.
  if (h <= 0 || !m_pThreads || !m_pThreadParams || m_nThreadCount < 2 || rowsPerBand <= 0) return 1;
  return std::max(1, std::min(h / rowsPerBand, m_nThreadCount));
}

// ---- the band bodies ----

// A morphology step that could not get its scratch leaves its destination
// unwritten: that must fail the operation, not pass stale bytes on.
static void CheckMorphology(int status, const IppiSize& roi) {
  if (status != 0 && roi.width > 0 && roi.height > 0) throw LocalBufferBadAlloc();
}

bool MagicSelection::Proc_Erosion(MS_TParam_Erosion* p) {
  CheckMorphology(tq_SafeErode(p->pSrc, p->nSrcStep, p->pDst, p->nDstStep, p->roiSize, p->nKernel), p->roiSize);
  return true;
}

bool MagicSelection::Proc_Dilation(MS_TParam_Dilation* p) {
  CheckMorphology(tq_SafeDilate(p->pSrc, p->nSrcStep, p->pDst, p->nDstStep, p->roiSize, p->nKernel), p->roiSize);
  return true;
}

// Rewrites `was` in place into a 0/255 map of the pixels that are 255 now and were not before: 254
// then and 255 now gives 255, while 255 both times gives 0. The old values are lost, so whatever
// else needs them must run first. `was` is packed at w bytes a row, while `now` has its own
// stride.
void MagicSelection::MarkNewlyFull(const unsigned char* now, int stride, unsigned char* was, int w, int h) {
  for (int y = 0; y < h; ++y) {
    const unsigned char* __restrict n = now + size_t(y) * size_t(stride);
    unsigned char* __restrict b = was + size_t(y) * size_t(w);
    for (int i = 0; i < w; ++i) b[i] = (b[i] != 255) & (n[i] == 255) ? 255 : 0;
  }
}

bool MagicSelection::Proc_Smooth(MS_TParam_Smooth* p) {
  // The filter reads source pixels around its roi, so a band sees the rows of its neighbours and
  // needs no seam repair as the morphology does. For the same reason src must not be the plane
  // that the bands write.
  const int half = (p->nKernel - 1) / 2;
  ippiFilterBox_8u_C1R(p->pSrc, p->nSrcStep, p->pDst, p->nDstStep, p->roiSize, IppiSize{p->nKernel, p->nKernel},
                       IppiPoint{half, half});
  // With both flags the mean is cut to two values, 127 to 0 and 128 to 255. With the low flag
  // alone, 128 and above stay graded; with the high flag alone, 127 and below do.
  if (p->bThresholdLow) ippiThreshold_LTVal_8u_C1IR(p->pDst, p->nDstStep, p->roiSize, 128, 0);
  if (p->bThresholdHigh) ippiThreshold_GTVal_8u_C1IR(p->pDst, p->nDstStep, p->roiSize, 127, 255);
  return true;
}

bool MagicSelection::Proc_MaskedCopy(MS_TParam_MaskedCopy* p) {
  ippiCopy_8u_C1MR(p->pSrc, p->nSrcStep, p->pDst, p->nDstStep, p->roiSize, p->pMask, p->nMaskStep);
  return true;
}

bool MagicSelection::Proc_MaskedSet(MS_TParam_MaskedSet* p) {
  ippiSet_8u_C1MR(p->nValue, p->pDst, p->nDstStep, p->roiSize, p->pMask, p->nMaskStep);
  return true;
}

bool MagicSelection::Proc_CheckAlphaMatting(MS_TParam_CheckAlphaMatting* p) {
  const QvImage* image = p->pImage;
  *p->pResult = image && image->imageData &&
                        HasSoftPixel(image->imageData, image->rowStride, p->nX, p->nY, p->nWidth, p->nHeight)
                    ? 1
                    : 0;
  return true;
}

// ---- the soft-alpha check ----

bool MagicSelection::CheckAlphaMatting(const Ipp8u* data, int step, const QvSize&, const QvRect& rect) const {
  // The plane's size is ignored, so the caller of this overload answers for rect lying inside it;
  // the image overload tests that first.
  if (!data || rect.width <= 0 || rect.height <= 0) return false;
  return HasSoftPixel(data, step, rect.x, rect.y, rect.width, rect.height);
}

bool MagicSelection::CheckAlphaMatting(const QvImage* image, const QvRect& rect) const {
  if (!image || !image->imageData || !LiesInside(image, rect)) return false;
  return CheckAlphaMatting(image->imageData, image->rowStride, engutil::qvGetSize(image), rect);
}

int MagicSelection::MultiThreadCheckAlphaMatting(const QvImage* alpha, const QvRect& rect) {
  // Tested once for the whole rectangle, since the bands pass their rows to HasSoftPixel
  // unchecked.
  if (!alpha || !alpha->imageData || !LiesInside(alpha, rect)) return 0;
  const QvRect& r = rect;
  const int n = BandCount(r.height, kMaskRowsPerBand);
  if (n == 1) return CheckAlphaMatting(alpha, r) ? 1 : 0;
  // Both vectors get their final size here because the task records keep addresses of their
  // elements. They live in this frame, so the code relies on DoMultiThreadProcess returning only
  // when the n bands are done.
  std::vector<MS_TParam_CheckAlphaMatting> records(static_cast<size_t>(n));
  std::vector<int> results(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    const int y0 = BandStart(i, n, r.height);
    const int y1 = BandStart(i + 1, n, r.height);
    records[size_t(i)] = MS_TParam_CheckAlphaMatting{alpha, r.x, r.y + y0, r.width, y1 - y0, &results[size_t(i)]};
    m_pThreadParams[i].nTaskType = MS_TASK_CHECK_ALPHA_MATTING;
    m_pThreadParams[i].pTaskParam = &records[size_t(i)];
  }
  DoMultiThreadProcess(n);
  return std::any_of(results.begin(), results.end(), [](int v) { return v != 0; }) ? 1 : 0;
}

// ---- masked set and copy ----

void MagicSelection::MultiThreadMaskedSet(Ipp8u value, Ipp8u* dst, int dstStep, const IppiSize& size,
                                          const Ipp8u* mask, int maskStep) {
  const int n = BandCount(size.height, kMaskRowsPerBand);
  if (n == 1) {
    ippiSet_8u_C1MR(value, dst, dstStep, size, mask, maskStep);
    return;
  }
  std::vector<MS_TParam_MaskedSet> records(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int y0 = BandStart(i, n, size.height);
    const int y1 = BandStart(i + 1, n, size.height);
    // Destination and mask start at the same row y0 but move by their own steps, which keeps the
    // mask aligned with the pixels it governs.
    records[size_t(i)] = MS_TParam_MaskedSet{value, RowOf(dst, dstStep, y0), dstStep, IppiSize{size.width, y1 - y0},
                                             RowOf(mask, maskStep, y0), maskStep};
    m_pThreadParams[i].nTaskType = MS_TASK_MASKED_SET;
    m_pThreadParams[i].pTaskParam = &records[size_t(i)];
  }
  DoMultiThreadProcess(n);
}

void MagicSelection::MultiThreadMaskedCopy(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep,
                                           const IppiSize& size, const Ipp8u* mask, int maskStep) {
  const int n = BandCount(size.height, kMaskRowsPerBand);
  if (n == 1) {
    ippiCopy_8u_C1MR(src, srcStep, dst, dstStep, size, mask, maskStep);
    return;
  }
  std::vector<MS_TParam_MaskedCopy> records(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int y0 = BandStart(i, n, size.height);
    const int y1 = BandStart(i + 1, n, size.height);
    records[size_t(i)] = MS_TParam_MaskedCopy{RowOf(src, srcStep, y0), srcStep,    RowOf(dst, dstStep, y0),
                                              dstStep, IppiSize{size.width, y1 - y0}, RowOf(mask, maskStep, y0),
                                              maskStep};
    m_pThreadParams[i].nTaskType = MS_TASK_MASKED_COPY;
    m_pThreadParams[i].pTaskParam = &records[size_t(i)];
  }
  DoMultiThreadProcess(n);
}

// ---- erosion and dilation ----

void MagicSelection::MultiThreadErode(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, const IppiSize& size,
                                      int kernel, AdaptiveBuffer<unsigned char>& buffer) {
  MultiThreadMorphology(false, src, srcStep, dst, dstStep, size, kernel, buffer);
}

void MagicSelection::MultiThreadDilate(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep,
                                       const IppiSize& size, int kernel, AdaptiveBuffer<unsigned char>& buffer) {
  MultiThreadMorphology(true, src, srcStep, dst, dstStep, size, kernel, buffer);
}

void MagicSelection::MultiThreadMorphology(bool dilate, const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep,
                                           const IppiSize& size, int kernel,
                                           AdaptiveBuffer<unsigned char>& buffer) {
  auto whole = [&](const Ipp8u* from, int fromStep, Ipp8u* to, int toStep, IppiSize roi) {
    CheckMorphology(dilate ? tq_SafeDilate(from, fromStep, to, toStep, roi, kernel)
                           : tq_SafeErode(from, fromStep, to, toStep, roi, kernel),
                    roi);
  };
  const int f = (kernel - 1) / 2;
  const int64_t seamBytes = int64_t(size.width) * 4 * f;
  const int n = kernel <= 1 ? 1 : BandCount(size.height, kMorphologyRowsPerFactor * std::max(f, 1));
  // The buffer is only measured, not grown. When it cannot hold one seam strip of 4f rows, the
  // region is done in one piece on the caller's thread.
  if (n == 1 || size.width <= 0 || !buffer.data || int64_t(buffer.capacity) < seamBytes) {
    whole(src, srcStep, dst, dstStep, size);
    return;
  }
  std::vector<MS_TParam_Erosion> records(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int y0 = BandStart(i, n, size.height);
    const int y1 = BandStart(i + 1, n, size.height);
    records[size_t(i)] = MS_TParam_Erosion{RowOf(src, srcStep, y0), srcStep, RowOf(dst, dstStep, y0), dstStep,
                                           IppiSize{size.width, y1 - y0}, kernel};
    m_pThreadParams[i].nTaskType = dilate ? MS_TASK_DILATION : MS_TASK_EROSION;
    m_pThreadParams[i].pTaskParam = &records[size_t(i)];
  }
  // The seams have to wait for the bands: a band still writing its border rows would overwrite
  // repaired ones.
  DoMultiThreadProcess(n);
  // Each band took its first and last rows for image borders; the 2f rows
  // about every inner boundary are redone from 4f source rows. Bands are at
  // least 20f rows high, so a window never leaves the region or meets
  // another seam.
  for (int j = 1; j < n; ++j) {
    // Take kernel 7 (f = 3) and a boundary at row 100. Source rows 94 to 105 are processed into 12
    // buffer rows; buffer rows 3 to 8 had their full window and replace destination rows 97 to
    // 102, the last three of one band and the first three of the next. The strip is read from src,
    // which must therefore still hold the unprocessed pixels.
    const int b = BandStart(j, n, size.height);
    whole(RowOf(src, srcStep, b - 2 * f), srcStep, buffer.data, size.width, IppiSize{size.width, 4 * f});
    for (int r = 0; r < 2 * f; ++r)
      std::copy_n(buffer.data + size_t(f + r) * size_t(size.width), size_t(size.width),
                  RowOf(dst, dstStep, b - f + r));
  }
}

// ---- box smoothing ----

void MagicSelection::MultiThreadSmooth(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep,
                                       const IppiSize& size, int kernel, bool low, bool high) {
  const int n = BandCount(size.height, kSmoothRowsPerKernel * std::max(kernel, 1));
  std::vector<MS_TParam_Smooth> records(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int y0 = BandStart(i, n, size.height);
    const int y1 = BandStart(i + 1, n, size.height);
    records[size_t(i)] = MS_TParam_Smooth{RowOf(src, srcStep, y0), srcStep, RowOf(dst, dstStep, y0), dstStep,
                                          IppiSize{size.width, y1 - y0}, kernel, low, high};
  }
  // The thread parameters may be null with one band, so the record goes straight to the band body.
  if (n == 1) {
    Proc_Smooth(&records[0]);
    return;
  }
  for (int i = 0; i < n; ++i) {
    m_pThreadParams[i].nTaskType = MS_TASK_SMOOTH;
    m_pThreadParams[i].pTaskParam = &records[size_t(i)];
  }
  DoMultiThreadProcess(n);
}

}  // namespace kelto
