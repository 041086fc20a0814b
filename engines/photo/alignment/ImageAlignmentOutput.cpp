// The output side of the aligner: the crop rectangle that every aligned
// frame covers, and the frames warped onto the target frame, whole or cut
// to that rectangle, at 8 and 16 bits.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "photo/alignment/AlignmentSettings.h"
#include "photo/alignment/ImageAlignment.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/resizesmooth/ResamplerSizeConvert.h"
#include "photo/alignment/AlignmentVersion5Kernels.h"
#include "platform/VxBandSplit.h"

namespace photo {
// Finds the largest rectangle that the aligned frames have in common and resamples frames onto the
// target's pixel grid, whole or cut to that rectangle. GetAutoCropRect selects the target and
// stores m_rcCrop, which the cropped calls later read, so it has to run before them. For a frame
// that needs moving, the pair homographies are chained into one map, scaled to the image sizes,
// and warped in row bands by the workers; a frame whose map is the identity is copied or resized
// instead. Failures inside a band are kept in its record and raised on the posting thread after
// the join.
inline namespace VX_PHOTO_NS {
namespace ImageAlignment {
namespace {

// Rounds a nonnegative count up to a multiple of 16: 1920 stays 1920 and 1921 becomes 1936.
int64_t RoundUp16(int64_t n) { return (n + 15) / 16 * 16; }

template <typename T>
const T* PlaneRow(const MHDRImagePlanar* image, int32_t plane, int64_t row) {
  // The stride is in bytes, so the row offset is added before the cast to the sample type.
  return reinterpret_cast<const T*>(image->planes[plane] + row * image->stride);
}

template <typename T>
T* PlaneRow(const MHDRImagePlanar* image, int32_t plane, int64_t row, int64_t column) {
  // The row offset counts bytes but the column counts samples, so the column is added after the
  // cast.
  return reinterpret_cast<T*>(image->planes[plane] + row * image->stride) + column;
}

// Checks the descriptor and its plane pointers, not sizes or strides; those remain the caller's
// duty.
bool HasPlanes(const MHDRImagePlanar* image) {
  if (!image || !image->planes || image->channels < 1) return false;
  for (int32_t c = 0; c < image->channels; ++c)
    if (!image->planes[c]) return false;
  return true;
}

// Rows top ... bottom - 1, columns left ... right - 1 of `planes` planes of
// a frame-space image (row stride `stride` bytes) into the destination's
// first rows.
template <typename T>
void CopyRect(const uint8_t* const* planes, int64_t stride, int32_t count, const AlignmentRect& rect,
              const MHDRImagePlanar* destination) {
  // Right and bottom are exclusive: left 10 and right 110 copy 100 samples a row, 200 bytes at 16
  // bits. An empty rectangle leaves the destination untouched.
  const int64_t width = rect.right - rect.left;
  if (width <= 0) return;
  for (int32_t c = 0; c < count; ++c)
    for (int64_t y = rect.top; y < rect.bottom; ++y)
      std::memcpy(PlaneRow<T>(destination, c, y - rect.top, 0),
                  reinterpret_cast<const T*>(planes[c] + y * stride) + rect.left, size_t(width) * sizeof(T));
}

// The first position that holds frame `index`; 0 when none does.
int32_t PositionOf(const MultiFrameHDRExposure* order, int32_t count, int32_t index) {
  for (int32_t p = 0; p < count; ++p)
    if (order[p].index == index) return p;
  return 0;
}

template <typename T>
void Bilinear(float x, float y, const T* const* rows0, const T* const* rows1, int64_t x0, int64_t x1, int64_t step,
              int32_t samples, T* out, float most) {
  const float fx = x - std::floor(x), fy = y - std::floor(y);
  // A whole-number position returns the stored sample exactly, without passing through float
  // arithmetic.
  if (fx == 0.0f && fy == 0.0f) {
    for (int32_t s = 0; s < samples; ++s) out[s] = rows0[s][x0 * step];
    return;
  }
  for (int32_t s = 0; s < samples; ++s) {
    const float top = (1.0f - fx) * float(rows0[s][x0 * step]) + fx * float(rows0[s][x1 * step]);
    const float bottom = (1.0f - fx) * float(rows1[s][x0 * step]) + fx * float(rows1[s][x1 * step]);
    // With 10 and 20 above, 30 and 40 below, fx = 0.25 and fy = 0.5, top is 12.5, bottom is 32.5
    // and the blend 22.5. In the default rounding mode halves go to the even number, giving 22.
    const float v = std::nearbyint((1.0f - fy) * top + fy * bottom);
    out[s] = T(std::min(std::max(v, 0.0f), most));
  }
}

template <typename T>
void InterpolateInterleaved(float x, float y, const T* pixels, int32_t stride, T* out, float most) {
  // Using ceil rather than floor + 1 keeps x1 equal to x0 at whole coordinates, so sampling the
  // last column or row does not read past it. The coordinates themselves are not clamped and must
  // lie inside the image.
  const int64_t x0 = int64_t(std::floor(x)), x1 = int64_t(std::ceil(x));
  const int64_t y0 = int64_t(std::floor(y)), y1 = int64_t(std::ceil(y));
  const auto* base = reinterpret_cast<const uint8_t*>(pixels);
  const T* r0 = reinterpret_cast<const T*>(base + y0 * stride);
  const T* r1 = reinterpret_cast<const T*>(base + y1 * stride);
  const T* rows0[3] = {r0, r0 + 1, r0 + 2};
  const T* rows1[3] = {r1, r1 + 1, r1 + 2};
  // Pixels are four samples apart but three are blended, so the fourth sample is ignored and out
  // needs room for three.
  Bilinear(x, y, rows0, rows1, x0, x1, 4, 3, out, most);
}

template <typename T>
void InterpolatePlanar(float x, float y, const MHDRImagePlanar* image, T* out, float most) {
  // The row tables below hold four planes; with more, or with a plane missing, out is left
  // unwritten.
  if (!HasPlanes(image) || image->channels > 4) return;
  const int64_t x0 = int64_t(std::floor(x)), x1 = int64_t(std::ceil(x));
  const int64_t y0 = int64_t(std::floor(y)), y1 = int64_t(std::ceil(y));
  const T* rows0[4];
  const T* rows1[4];
  for (int32_t c = 0; c < image->channels; ++c) {
    rows0[c] = PlaneRow<T>(image, c, y0);
    rows1[c] = PlaneRow<T>(image, c, y1);
  }
  Bilinear(x, y, rows0, rows1, x0, x1, 1, image->channels, out, most);
}

// The pointer `bytes` before `plane`, as an address: the warp adds the
// area's offsets back before it writes.
uint8_t* MovedBack(uint8_t* plane, int64_t bytes) {
  // The arithmetic is done on integers because the moved address can lie before the plane's
  // allocation, where pointer arithmetic is undefined.
  return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(plane) - uintptr_t(bytes));
}

template <typename T>
using WarpFunction = IppStatus (*)(const T* const*, IppiSize, int, IppiRect, T* const*, int, IppiRect,
                                   const double[3][3], int);

// One worker's band: rows split as evenly as they go, the first
// (rows mod count) workers one more.
template <typename T>
void WarpBand(GetAlignedImageParameter& job, int32_t index, int32_t count, bool checkBound, WarpFunction<T> three,
              WarpFunction<T> four) {
  const MHDRImagePlanar* src = job.pSrcImage;
  const MHDRImagePlanar* dst = job.pDstImage;
  if (!HasPlanes(src) || !HasPlanes(dst) || !job.pHomography || count < 1) return;
  // The split is over the rows of the area, counted from nTop. Ten rows among 4 workers give 3, 3,
  // 2 and 2, so the bands do not overlap and need no locking.
  const vxplatform::Band<int64_t> band = vxplatform::EvenBand<int64_t>(job.nBottom - job.nTop, count, index);
  const int64_t rows = band.end - band.first;
  const int64_t first = job.nTop + band.first;
  const int64_t columns = job.nRight - job.nLeft;
  if (rows <= 0 || columns <= 0) return;
  const int32_t planes = src->channels;
  // Only three- and four-plane frames are warped, into as many planes.
  if ((planes != 3 && planes != 4) || dst->channels < planes) return;
  // Shifts the plane so that area pixel (nLeft, nTop) lands on the destination's first sample.
  // With nLeft 8, nTop 2, 16-bit samples and a stride of 1000 bytes, back is 16 + 2000 = 2016,
  // just what the warp adds again for that pixel.
  const int64_t back = job.nLeft * int64_t(sizeof(T)) + job.nTop * int64_t(dst->stride);
  for (int32_t c = 0; c < planes; ++c) {
    job.pSrcPlane[c] = src->planes[c];
    job.pDstPlane[c] = MovedBack(dst->planes[c], back);
  }
  // The warp takes its coefficients as doubles and uses them from destination to source, so the
  // matrix goes in without being inverted.
  double coeffs[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) coeffs[i][j] = double(job.pHomography[i * 3 + j]);
  const IppiRect source{0, 0, src->width, src->height};
  if (checkBound) {
    double bound[2][2];
    // The bound is asked for its status alone and the values are dropped. A map that is refused
    // leaves the band unwritten and does not set bFailed.
    if (ippiGetPerspectiveBound(source, bound, coeffs) != ippStsNoErr) return;
  }
  const T* srcPlanes[4];
  T* dstPlanes[4];
  for (int32_t c = 0; c < planes; ++c) {
    srcPlanes[c] = reinterpret_cast<const T*>(job.pSrcPlane[c]);
    dstPlanes[c] = reinterpret_cast<T*>(job.pDstPlane[c]);
  }
  // The rectangle is given in area coordinates, not relative to the band, so the workers share one
  // map and one shifted plane address.
  const IppiRect area{int(job.nLeft), int(first), int(columns), int(rows)};
  (planes == 3 ? three : four)(srcPlanes, IppiSize{src->width, src->height}, src->stride, source, dstPlanes,
                               dst->stride, area, coeffs, IPPI_INTER_LINEAR);
}

}  // namespace

// ---- the crop ----

void ImageAlignment::GetAutoCropRect(AlignmentRect& rect) {
  // The frames' alignment data are gone: run again, the target search would
  // find every pair without points and mark every frame invalid.
  if (m_bAlignmentDataReleased) return;
  FindTargetImage(m_nMaxWidth, m_nMaxHeight);
  // An invalid alignment returns before the release below, so rect keeps the caller's value and
  // the call can be repeated.
  if (!m_bAlignmentValid) return;
  const int64_t w = m_nMaxWidth, h = m_nMaxHeight, n = m_nImageNumber;
  // When the frames are all static no mask is built, and the rectangle already held in m_rcCrop is
  // returned.
  if (!m_bAllStatic && w > 0 && h > 0) {
    const int64_t stride = RoundUp16(w);
    uint8_t* mask = nullptr;
    engutil::AutoAlignedMallocByManager<uint8_t> holder(mask, uint64_t(stride * h));
    // The mask starts as fully covered, and each moved frame clears the pixels it cannot supply.
    // What remains nonzero is covered by the frames together.
    std::memset(mask, 255, size_t(stride * h));
    for (int32_t p = 0; p < n; ++p) {
      // The target needs no map, and static frames are skipped below, as neither can clear a
      // pixel.
      if (p == m_nTargetOrder) continue;
      float m[9];
      GetIndirectHomography(p, m_nTargetOrder, m_pForwardHomography, m_pBackwardHomography, m);
      if (IsStaticHomography(m)) continue;
      NormalizeHormography(m);
      const float right = float(w - 1), bottom = float(h - 1);
      for (int64_t y = 0; y < h; ++y) {
        uint8_t* row = mask + y * stride;
        for (int64_t x = 0; x < w; ++x) {
          float px, py;
          CalculateProjectPixel(float(x), float(y), px, py, m);
          // With a pure shift m[2] = 5, px = x + 5 exceeds w - 1 from x = w - 5 on, so the last
          // five columns are cleared.
          if (px < 0 || px > right || py < 0 || py > bottom) row[x] = 0;
        }
      }
    }
    FindCropRect(mask, w, h, stride);
  }
  // The aligned frames need only the pair homographies and the target.
  if (m_ppImageInfo) {
    for (int32_t f = 0; f < m_nImageNumber; ++f) {
      // The entries are set to null after deletion so that a later delete of the same slots does
      // nothing. The flag set below stops a second run from searching for the target with these
      // data gone.
      delete m_ppImageInfo[f];
      m_ppImageInfo[f] = nullptr;
    }
  }
  m_bAlignmentDataReleased = true;
  rect = m_rcCrop;
}

// Finds the largest all-nonzero rectangle in one pass over the mask, treating each row as a
// histogram of the nonzero runs that end there. A stack of rising heights gives each rectangle's
// left edge, so the work grows with width times height. A null or empty mask, or one with no
// nonzero pixel, gives the rectangle 0, 0, 0, 0.
void ImageAlignment::FindCropRect(const uint8_t* mask, int64_t width, int64_t height, int64_t stride) {
  AlignmentRect best{0, 0, 0, 0};
  if (!mask || width <= 0 || height <= 0) {
    m_rcCrop = best;
    return;
  }
  // Run heights and the two stacks; 32-bit counters and 64-bit areas, so
  // that no frame size a caller can allocate overflows them.
  uint32_t* heights = nullptr;
  uint32_t* starts = nullptr;
  uint32_t* belows = nullptr;
  engutil::AutoAlignedMallocByManager<uint32_t> heightBlock(heights, uint64_t(width));
  engutil::AutoAlignedMallocByManager<uint32_t> startBlock(starts, uint64_t(width));
  engutil::AutoAlignedMallocByManager<uint32_t> belowBlock(belows, uint64_t(width));
  // The heights carry over from row to row, so they have to start at zero.
  std::fill_n(heights, width, 0u);
  int64_t bestArea = 0;
  auto consider = [&](int64_t t, int64_t s, int64_t right, int64_t r) {
    const int64_t area = t * (right - s);
    // The strict comparison keeps the first of equal areas, which is the one whose bottom edge
    // lies highest.
    if (area > bestArea) {
      bestArea = area;
      // As r counts rows from 1, it serves directly as the exclusive bottom edge, and r - t is the
      // first row of the rectangle.
      best = AlignmentRect{s, r - t, right, r};
    }
  };
  for (int64_t r = 1; r <= height; ++r) {
    const uint8_t* row = mask + (r - 1) * stride;
    int64_t depth = 0, t = 0;
    for (int64_t j = 0; j < width; ++j) {
      // A zero pixel ends the column's run; otherwise the run is one row taller than on the row
      // above.
      heights[j] = row[j] ? heights[j] + 1 : 0;
      const int64_t hj = heights[j];
      // t is the height on top of the stack. A rise opens a rectangle at column j and remembers
      // the height beneath it; an equal height simply extends what is open. A column adds at most
      // one entry, so width entries are enough.
      if (hj > t) {
        starts[depth] = uint32_t(j);
        belows[depth] = uint32_t(t);
        ++depth;
        t = hj;
      } else if (hj < t) {
        int64_t s, b;
        // A drop closes the rectangles taller than hj. For heights 2, 3, 1 the third column closes
        // height 3 over one column, area 3, then height 2 over two columns, area 4, the best of
        // the row.
        do {
          --depth;
          s = starts[depth];
          b = belows[depth];
          consider(t, s, j, r);
          t = b;
        } while (hj < b);
        t = hj;
        if (hj > 0) {
          // The lower rectangle starts at s, the left edge of the last one closed, because the
          // columns since then were at least as tall. In the example height 1 reopens at column 0.
          starts[depth] = uint32_t(s);
          belows[depth] = uint32_t(b);
          ++depth;
        }
      }
    }
    // Rectangles still open reach the right edge of the mask, so they are closed there with width
    // as their exclusive end.
    if (t > 0) {
      while (depth > 0) {
        --depth;
        consider(t, starts[depth], width, r);
        t = belows[depth];
      }
    }
  }
  m_rcCrop = best;
}

// ---- aligned frames ----

namespace {

// Posts the warp of `area` with map `m` to every worker and waits for all;
// a band that failed anywhere throws std::bad_alloc afterwards.
struct WarpPost {
  ImageAlignment& aligner;
  void operator()(const MHDRImagePlanar* source, const MHDRImagePlanar* destination, const float* m,
                  const AlignmentRect& area, int32_t depthMode) const {
    const int32_t workers = aligner.m_nThreadNumber;
    // The workers get pointers into this vector, so it is sized once and outlives the join.
    std::vector<GetAlignedImageParameter> records(size_t(std::max(workers, 0)));
    for (int32_t t = 0; t < workers; ++t) {
      GetAlignedImageParameter& r = records[size_t(t)];
      r.pSrcImage = source;
      r.pDstImage = destination;
      r.pHomography = m;
      r.nLeft = area.left;
      r.nTop = area.top;
      r.nRight = area.right;
      r.nBottom = area.bottom;
      r.nDepthMode = depthMode;
      aligner.m_pThreadParameter[t].nJobType = 4;
      aligner.m_pThreadParameter[t].pParameter = &r;
    }
    auto run = [&](int32_t t) {
      GetAlignedImageParameter& r = records[size_t(t)];
      // Depth mode 1 selects the 16-bit warp and other values the 8-bit one.
      if (depthMode == 1)
        aligner.PerspectiveTransformBGRA64MultiThread(r, t, workers);
      else
        aligner.PerspectiveTransformBGRA32MultiThread(r, t, workers);
    };
    auto clear = [&] {
      for (int32_t t = 0; t < workers; ++t) {
        aligner.m_pThreadParameter[t].nJobType = 0;
        aligner.m_pThreadParameter[t].pParameter = nullptr;
      }
    };
    try {
      ForkJoinShares(aligner.m_pThreadShell.get(), workers, run);
    } catch (...) {
      // The job slots point into records, which is destroyed when the exception leaves, so they
      // are cleared before it is passed on.
      clear();
      throw;
    }
    clear();
    // Checked after the join: the other bands may already have been written, so the destination
    // holds a partial picture when this throws.
    for (const GetAlignedImageParameter& r : records)
      if (r.bFailed) throw std::bad_alloc();
  }
};

}  // namespace

void ImageAlignment::GetAlignedImageBGRA64(const MHDRImagePlanar* source, int32_t index,
                                           const MHDRImagePlanar* destination) {
  if (!HasPlanes(source) || !HasPlanes(destination) || !m_pExposureOrder) return;
  const int32_t p = PositionOf(m_pExposureOrder, m_nImageNumber, index);
  bool copy = p == m_nTargetOrder;
  float m[9];
  if (!copy) {
    // The size is looked up through the position found, not through the caller's index; the two
    // differ when the index is absent and PositionOf gave 0.
    const int32_t f = m_pExposureOrder[p].index;
    const int32_t wp = f >= 0 && f < m_nImageNumber ? m_pImageWidth[f] : 0;
    const int32_t hp = f >= 0 && f < m_nImageNumber ? m_pImageHeight[f] : 0;
    GetIndirectHomography(p, m_nTargetOrder, m_pForwardHomography, m_pBackwardHomography, m);
    // Folds both image sizes into the map: destination pixels are scaled up to frame space,
    // mapped, then scaled to the source. With a 4000-wide frame, a 2000-wide source and a
    // 1000-wide destination, an identity map sends x = 100 to 400 and then to 200.
    RescaleHomography(m, ImageResizeScale{float(m_nMaxWidth) / float(wp), float(m_nMaxHeight) / float(hp)},
                      ImageResizeScale{float(m_nMaxWidth) / float(destination->width),
                                       float(m_nMaxHeight) / float(destination->height)});
    NormalizeHormography(m);
    // Tested after the rescaling, so an unmoved frame still takes the warp when its source and
    // destination differ in size.
    copy = IsStaticHomography(m);
  }
  if (copy) {
    ResamplerSizeConvert resize;
    if (m_pThreadPool) resize.SetThreadPool(m_pThreadPool);
    // The resampler takes strides in samples, hence the byte strides are halved for 16-bit data.
    resize.Initialize(source->width, source->height, source->stride / 2, destination->width, destination->height,
                      destination->stride / 2);
    const int32_t planes = std::min(source->channels, destination->channels);
    for (int32_t c = 0; c < planes; ++c)
      resize.Resize(reinterpret_cast<const uint16_t*>(source->planes[c]),
                    reinterpret_cast<uint16_t*>(destination->planes[c]), RESIZE_LANCZOS, 1);
    return;
  }
  WarpPost{*this}(source, destination, m, AlignmentRect{0, 0, m_nMaxWidth, m_nMaxHeight}, 1);
}

namespace {

// The cropped operations at one sample size.
template <typename T>
void CroppedAligned(ImageAlignment& a, const MHDRImagePlanar* source, int32_t index,
                    const MHDRImagePlanar* destination, int32_t depthMode) {
  if (!HasPlanes(source) || !HasPlanes(destination) || !a.m_pExposureOrder) return;
  const int32_t p = PositionOf(a.m_pExposureOrder, a.m_nImageNumber, index);
  const int64_t w = a.m_nMaxWidth, h = a.m_nMaxHeight;
  bool copy = p == a.m_nTargetOrder;
  float m[9];
  if (!copy) {
    const int32_t f = a.m_pExposureOrder[p].index;
    const int32_t wp = f >= 0 && f < a.m_nImageNumber ? a.m_pImageWidth[f] : 0;
    const int32_t hp = f >= 0 && f < a.m_nImageNumber ? a.m_pImageHeight[f] : 0;
    ImageAlignment::GetIndirectHomography(p, a.m_nTargetOrder, a.m_pForwardHomography, a.m_pBackwardHomography, m);
    // The crop is cut at frame scale, so just the output of the map is scaled, from frame size to
    // the frame's own size. For wp = 2000 and w = 4000 the factor is 0.5, and a mapped x of 400
    // reads source column 200.
    const float left[3] = {float(wp) / float(w), float(hp) / float(h), 1.0f};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m[r * 3 + c] *= left[r];
    ImageAlignment::NormalizeHormography(m);
    copy = ImageAlignment::IsStaticHomography(m);
  }
  if (!copy) {
    // The warp covers m_rcCrop in frame coordinates, and WarpBand shifts the planes so that its
    // corner becomes the destination's first pixel.
    WarpPost{a}(source, destination, m, a.m_rcCrop, depthMode);
    return;
  }
  const int32_t planes = std::min(source->channels, destination->channels);
  // The pointer list below has four entries; beyond that the destination stays untouched.
  if (planes > 4) return;
  const AlignmentRect& rect = a.m_rcCrop;
  // At frame size the rectangle's coordinates are valid in the source itself, so the rows are
  // copied without resampling.
  if (source->width == w && source->height == h) {
    const uint8_t* list[4];
    for (int32_t c = 0; c < planes; ++c) list[c] = source->planes[c];
    CopyRect<T>(list, source->stride, planes, rect, destination);
    return;
  }
  // Another size: through one frame-space plane at a time.
  const int64_t stride = RoundUp16(w);
  // The crop is defined in frame space, so each plane is resized to the whole frame first and cut
  // afterwards. Reusing one buffer keeps the extra memory to a single plane.
  T* plane = nullptr;
  engutil::AutoAlignedMallocByManager<T> holder(plane, uint64_t(stride * h));
  ResamplerSizeConvert resize;
  if (a.m_pThreadPool) resize.SetThreadPool(a.m_pThreadPool);
  // This stride counts samples while CopyRect wants bytes: at w = 1921 and 16 bits it is 1936 here
  // and 3872 there.
  resize.Initialize(source->width, source->height, source->stride / int32_t(sizeof(T)), int32_t(w), int32_t(h),
                    int32_t(stride));
  for (int32_t c = 0; c < planes; ++c) {
    resize.Resize(reinterpret_cast<const T*>(source->planes[c]), plane, RESIZE_LANCZOS, 1);
    // A copy of the descriptor with a one-entry plane list lets CopyRect write plane c as its
    // plane 0, without altering the caller's descriptor.
    MHDRImagePlanar single = *destination;
    uint8_t* target[1] = {destination->planes[c]};
    single.planes = target;
    const uint8_t* list[1] = {reinterpret_cast<const uint8_t*>(plane)};
    CopyRect<T>(list, stride * int64_t(sizeof(T)), 1, rect, &single);
  }
}

}  // namespace

void ImageAlignment::GetCroppedAlignedImageBGRA32(const MHDRImagePlanar* source, int32_t index,
                                                  const MHDRImagePlanar* destination) {
  CroppedAligned<uint8_t>(*this, source, index, destination, 0);
}

void ImageAlignment::GetCroppedAlignedImageBGRA64(const MHDRImagePlanar* source, int32_t index,
                                                  const MHDRImagePlanar* destination) {
  CroppedAligned<uint16_t>(*this, source, index, destination, 1);
}

// ---- the warp workers ----

namespace {

// A worker's band; whatever stops it is kept in its record for the poster.
template <typename T>
void GuardedBand(GetAlignedImageParameter& job, int32_t index, int32_t count, int32_t failing, bool checkBound,
                 WarpFunction<T> three, WarpFunction<T> four) {
  // The worker with this index reports failure without warping, which makes the poster throw
  // std::bad_alloc. A number outside 0 ... count - 1 matches no worker.
  if (index == failing) {
    job.bFailed = true;
    return;
  }
  try {
    WarpBand<T>(job, index, count, checkBound, three, four);
  } catch (...) {
    job.bFailed = true;
  }
}

}  // namespace

void ImageAlignment::PerspectiveTransformBGRA64MultiThread(GetAlignedImageParameter& parameter, int32_t index,
                                                           int32_t count) {
  // At 16 bits the bound check is on whatever the version setting.
  GuardedBand<Ipp16u>(parameter, index, count, m_nWarpFailureWorker, true, &ippiWarpPerspectiveBack_16u_P3R,
                      &ippiWarpPerspectiveBack_16u_P4R);
}

void ImageAlignment::PerspectiveTransformBGRA32MultiThread(GetAlignedImageParameter& parameter, int32_t index,
                                                           int32_t count) {
  // Version 5 checks the bound at both depths.
  GuardedBand<Ipp8u>(parameter, index, count, m_nWarpFailureWorker, settings::kAlignmentVersion5Kernels,
                     &ippiWarpPerspectiveBack_8u_P3R,
                     &ippiWarpPerspectiveBack_8u_P4R);
}

// ---- single-pixel samplers ----

void ImageAlignment::InterpolateImagePixelSRGB(float x, float y, const uint8_t* pixels, int32_t stride,
                                               uint8_t* out) {
  InterpolateInterleaved<uint8_t>(x, y, pixels, stride, out, 255.0f);
}

void ImageAlignment::InterpolateImagePixelBGRA64(float x, float y, const uint16_t* pixels, int32_t stride,
                                                 uint16_t* out) {
  // The setting is a compile-time constant, so a build uses one of the two samplers throughout.
  // The last argument of the local one is the clamp limit for 16-bit samples.
  if constexpr (settings::kAlignmentVersion5Kernels)
    return version5::InterpolateImagePixelBGRA64(x, y, pixels, stride, out);
  InterpolateInterleaved<uint16_t>(x, y, pixels, stride, out, 65535.0f);
}

void ImageAlignment::InterpolateImagePixel8U(float x, float y, const MHDRImagePlanar* image, uint8_t* out) {
  if constexpr (settings::kAlignmentVersion5Kernels) return version5::InterpolateImagePixel8U(x, y, image, out);
  InterpolatePlanar<uint8_t>(x, y, image, out, 255.0f);
}

void ImageAlignment::InterpolateImagePixel16U(float x, float y, const MHDRImagePlanar* image, uint16_t* out) {
  if constexpr (settings::kAlignmentVersion5Kernels) return version5::InterpolateImagePixel16U(x, y, image, out);
  InterpolatePlanar<uint16_t>(x, y, image, out, 65535.0f);
}

}  // namespace ImageAlignment
}  // namespace VX_PHOTO_NS
}  // namespace photo
