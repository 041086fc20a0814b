/*
 * Resizes, crops and rotates pixel records, mostly through OpenCV. Records are first checked and
 * turned into frames or matrices that point at the caller's pixels, so results land directly in
 * the target; rows reachable only through a pointer table go through a temporary block instead.
 * Resizing runs on the caller for small pictures and on the region thread for larger ones. Turns
 * by an EXIF orientation go to vxpx::OrientPixels, free angles to an affine warp. OpenCV's
 * exceptions are turned into result codes before they reach the caller.
 */
#include "Transform.h"

#include "RegionThread.h"
#include "support/EntryGuard.h"
#include "pixels/PixelGeometry.h"
#include "pixels/RowBands.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace vxcodec {
namespace {

// Three channels of two bytes give CV_16UC3; a sample size other than 2 counts as 8-bit.
int CvType(const PixelLayout& layout) {
  return CV_MAKETYPE(layout.sampleBytes == 2 ? CV_16U : CV_8U, layout.channels);
}

// A header over the frame's own memory, with no copy: writing to the matrix writes the frame,
// which must outlive it.
cv::Mat MatOf(const Frame& f) {
  return cv::Mat(f.height, f.width, CvType(f.layout), f.data, size_t(f.stride));
}

// Quality numbers to OpenCV's interpolation (the table of tagStretchParam).
int InterpolationOf(int quality) {
  // The order of the tests matters: 7 and 14 are area averaging, 8 to 13 cubic, and 15 upward
  // Lanczos.
  if (quality <= 0) return cv::INTER_NEAREST;
  if (quality <= 6) return cv::INTER_LINEAR;
  if (quality == 7 || quality == 14) return cv::INTER_AREA;
  if (quality <= 13) return cv::INTER_CUBIC;
  return cv::INTER_LANCZOS4;
}

// OpenCV's failures (cv::Exception) and a lack of memory both answer E_FAIL.
const vxsupport::EntryAnswers<HRESULT> kTransformAnswers{E_FAIL, E_FAIL};

}  // namespace

// Checks a record and describes its pixels as a frame, without copying. On false the frame must
// not be used, as its layout may already have been changed.
bool FrameOfRecord(const tagImageData& record, Frame* frame) {
  const tagImageBaseInfo& info = record.stBaseInfo;
  if (!record.pData || info.nWidth <= 0 || info.nHeight <= 0) return false;
  if (!LayoutForBytesPerPixel(info.nBytesPerPixel, &frame->layout)) return false;
  const int64_t rowBytes = int64_t(info.nWidth) * info.nBytesPerPixel;
  // A stride of 0 means packed rows. A negative one fails the next test, so bottom-up pictures are
  // refused.
  const int64_t stride = info.nStride == 0 ? rowBytes : info.nStride;
  if (stride < rowBytes) return false;
  // The last row needs no padding: 100 x 10 pixels of 3 bytes at stride 304 need 304 * 9 + 300 =
  // 3036 bytes.
  if (record.nSize < stride * (info.nHeight - 1) + rowBytes) return false;
  frame->data = record.pData;
  frame->stride = stride;
  frame->width = info.nWidth;
  frame->height = info.nHeight;
  return true;
}

HRESULT ResizeFrame(const Frame& source, const Frame& target, int quality) {
  if (source.layout != target.layout) return E_INVALIDARG;
  return vxsupport::GuardEntry(__func__, kTransformAnswers, [&] {
    // The size and type already match, so cv::resize keeps this memory and the pixels land in the
    // target.
    cv::Mat dst = MatOf(target);
    // Capturing by reference works because the region thread's caller waits for the job, and what
    // it throws comes back to the guard here.
    const auto resize = [&] { cv::resize(MatOf(source), dst, dst.size(), 0, 0, InterpolationOf(quality)); };
    // Neither form leaves the caller's thread anything to keep when it
    // ends: a small picture (a thumbnail's) is resized on the caller alone,
    // a larger one over OpenCV's pool from the region thread.
    const int64_t bytes = int64_t(source.width) * source.height * source.layout.BytesPerPixel() +
                          int64_t(target.width) * target.height * target.layout.BytesPerPixel();
    if (bytes < vxpx::kParallelBytes)
      vxpx::RunAsOneBand(resize);
    else
      RunOnRegionThread(resize);
    return S_OK;
  });
}

HRESULT StretchRecord(const tagImageData* source, tagImageData* target,
                      const tagStretchParam* param) {
  if (!source || !target || !param) return E_POINTER;
  Frame src, dst;
  if (!FrameOfRecord(*source, &src) || !FrameOfRecord(*target, &dst) || src.layout != dst.layout)
    return E_INVALIDARG;
  // Right and bottom are inclusive, so they must be below the width and height, and equal edges
  // mean one pixel.
  if (param->nLeft < 0 || param->nTop < 0 || param->nRight < param->nLeft ||
      param->nBottom < param->nTop || param->nRight >= src.width || param->nBottom >= src.height)
    return E_INVALIDARG;
  // The crop is the source frame with a moved start and the old stride. Left 10 and right 19 give
  // a width of 10.
  Frame rect = src;
  rect.data = src.Row(int(param->nTop)) + param->nLeft * src.layout.BytesPerPixel();
  rect.width = int(param->nRight - param->nLeft + 1);
  rect.height = int(param->nBottom - param->nTop + 1);
  return ResizeFrame(rect, dst, param->nQuality);
}

HRESULT RotateRecord(const tagImageData* source, tagImageData* target, int orientation) {
  if (!source || !target) return E_POINTER;
  // Orientation 1 means no turn and is refused like an unknown number.
  if (orientation < 2 || orientation > 8) return E_INVALIDARG;
  Frame src, dst;
  if (!FrameOfRecord(*source, &src) || !FrameOfRecord(*target, &dst) || src.layout != dst.layout)
    return E_INVALIDARG;
  // Orientations 5 to 8 exchange the sides: a 400 x 300 source needs a 300 x 400 target.
  const bool quarter = orientation >= 5;
  if (dst.width != (quarter ? src.height : src.width) ||
      dst.height != (quarter ? src.width : src.height))
    return E_INVALIDARG;
  // Pixels would be overwritten before they were read, so a turn in place is refused.
  if (src.data == dst.data) return E_INVALIDARG;
  return vxpx::OrientPixels(src.View(), dst.View(), orientation) ? S_OK : E_INVALIDARG;
}

namespace {

// The planes or the block of pixels a rotation record reaches.
struct Planes {
  std::vector<cv::Mat> mats;  // one per plane, or one interleaved
  bool ok = false;
};

// Tries three forms in turn: separate planes, one block at pData, or rows listed in ppTable. Any
// early return leaves ok false.
Planes PlanesOfRecord(const tagImageData& r) {
  Planes p;
  const tagImageBaseInfo& info = r.stBaseInfo;
  PixelLayout layout;
  if (info.nWidth <= 0 || info.nHeight <= 0 || !LayoutForBytesPerPixel(info.nBytesPerPixel, &layout))
    return p;
  // In a planar record ppTable[c] is the start of channel c; in the table-only form further down
  // ppTable[y] is the start of row y.
  if (r.bPlanar) {
    if (!r.ppTable) return p;
    const int type = layout.sampleBytes == 2 ? CV_16UC1 : CV_8UC1;
    const int64_t rowBytes = int64_t(info.nWidth) * layout.sampleBytes;
    const int64_t stride = info.nStride == 0 ? rowBytes : info.nStride;
    if (stride < rowBytes) return p;
    for (int c = 0; c < layout.channels; ++c) {
      if (!r.ppTable[c]) return p;
      p.mats.emplace_back(info.nHeight, info.nWidth, type, r.ppTable[c], size_t(stride));
    }
    p.ok = true;
    return p;
  }
  Frame f;
  if (FrameOfRecord(r, &f)) {
    p.mats.push_back(MatOf(f));
    p.ok = true;
    return p;
  }
  // Rows reached only through the table.
  if (r.pData || !r.ppTable) return p;
  // A private copy, unlike the other two forms: what is drawn into it does not reach the record's
  // rows by itself.
  cv::Mat block(info.nHeight, info.nWidth, CvType(layout));
  const size_t rowBytes = size_t(info.nWidth) * layout.BytesPerPixel();
  for (int y = 0; y < info.nHeight; ++y) {
    if (!r.ppTable[y]) return p;
    std::memcpy(block.ptr(y), r.ppTable[y], rowBytes);
  }
  p.mats.push_back(block);
  p.ok = true;
  return p;
}

}  // namespace

// Warps each plane with one matrix. Whatever goes wrong inside the guard, even a lack of memory,
// is answered with E_INVALIDARG.
HRESULT RotateRecordByAngle(const tagImageData* source, tagImageData* target, double angle) {
  if (!source || !target) return E_POINTER;
  if (!std::isfinite(angle)) return E_INVALIDARG;
  if (source->stBaseInfo.nBytesPerPixel != target->stBaseInfo.nBytesPerPixel ||
      source->bPlanar != target->bPlanar)
    return E_INVALIDARG;
  return vxsupport::GuardEntry(__func__, kTransformAnswers, [&] {
    Planes in = PlanesOfRecord(*source), out = PlanesOfRecord(*target);
    // Thrown so that the guard turns it into a failure like OpenCV's own.
    if (!in.ok || !out.ok || in.mats.size() != out.mats.size())
      throw cv::Exception(cv::Error::StsBadArg, "records", __func__, __FILE__, __LINE__);
    const double w = source->stBaseInfo.nWidth, h = source->stBaseInfo.nHeight;
    const double W = target->stBaseInfo.nWidth, H = target->stBaseInfo.nHeight;
    // Positive angles turn counter-clockwise as seen with rows top to bottom;
    // the source centre lands on the target centre.
    const double radians = angle * CV_PI / 180.0;
    const double c = std::cos(radians), s = std::sin(radians);
    // Centres are in pixel indices, hence the minus one: five columns, 0 to 4, have their centre
    // at 2.
    const double cx = (w - 1) * 0.5, cy = (h - 1) * 0.5, tx = (W - 1) * 0.5, ty = (H - 1) * 0.5;
    // Maps source to target; warpAffine inverts it itself. For 90 degrees from 4 x 2 to 2 x 4 it
    // gives x' = y and y' = 3 - x, so the top left pixel goes to the bottom left.
    const cv::Matx23d forward(c, s, tx - c * cx - s * cy, -s, c, ty + s * cx - c * cy);
    const bool rowsOnly = !target->bPlanar && !target->pData;
    for (size_t i = 0; i < in.mats.size(); ++i) {
      cv::Mat& dst = out.mats[i];
      // Target pixels that no source pixel reaches become 0 in all channels, alpha included.
      cv::warpAffine(in.mats[i], dst, cv::Mat(forward), dst.size(), cv::INTER_LINEAR,
                     cv::BORDER_CONSTANT, cv::Scalar::all(0));
    }
    // The target's matrix was the private block of PlanesOfRecord, so its rows are copied out
    // through the table.
    if (rowsOnly) {
      const size_t rowBytes = size_t(target->stBaseInfo.nWidth) * target->stBaseInfo.nBytesPerPixel;
      for (int y = 0; y < target->stBaseInfo.nHeight; ++y)
        std::memcpy(target->ppTable[y], out.mats[0].ptr(y), rowBytes);
    }
    return S_OK;
  }) == S_OK ? S_OK : E_INVALIDARG;
}

}  // namespace vxcodec
