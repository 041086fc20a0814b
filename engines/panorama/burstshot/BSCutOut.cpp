// The burst shot's cut-out refinement: the grab-cut of the warped frame
// seeded by the segmentation masks' trimap, the grab-cut record filled from
// that frame (its YV12 and float forms), and the alpha matte along the seam
// where a subject meets the subjects cut out before it.
#include <algorithm>
#include <cstring>
#include <new>

#include "engutil/resize/SizeConvert.h"
#include "panorama/grabcut/BurstShotGrabcut.h"
#include "panorama/grabcut/GrabCutImages.h"
#include "selection/softmask/SoftMasking.h"
#include "panorama/engine/PanoramaProcess.h"
#include "panorama/geometry/ImageOps.h"

namespace panorama {

using engutil::QvImage;
using engutil::QvRect;

namespace {

const uint8_t* CutOutRow(const QvImage& image, int y) { return image.imageData + int64_t(y) * image.rowStride; }

// The part of r that lies inside every image of the trimap and the result.
QvRect TrimapRect(const QvRect& r, const QvImage& K, const QvImage& F, const QvImage& B, const QvImage& U,
                  const QvImage& C) {
  const int width = std::min({K.width, F.width, B.width, U.width, C.width});
  const int height = std::min({K.height, F.height, B.height, U.height, C.height});
  const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
  const int x1 = int(std::min<int64_t>(int64_t{r.x} + r.width, width));
  const int y1 = int(std::min<int64_t>(int64_t{r.y} + r.height, height));
  return QvRect{x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

bool CutOutHasPixels(const QvImage& image) { return image.imageData && image.width > 0 && image.height > 0; }

}  // namespace

void ConvertRGB32ToYV12(uint8_t* dst, const uint8_t* src, int width, int rows, int srcStride, int dstStride) {
  if (!dst || !src || width <= 0 || rows <= 0) return;
  // The coefficients are the studio-range BT.601 matrix scaled by 65536;
  // the shift is arithmetic, so negative sums floor as the division does.
  for (int y = 0; y < rows; ++y) {
    const uint8_t* s = src + int64_t(y) * srcStride;
    uint8_t* d = dst + int64_t(y) * dstStride;
    for (int x = 0; x < width; ++x, s += 4) {
      const int32_t b = s[0], g = s[1], r = s[2];
      d[x] = uint8_t(((16763 * r + 32910 * g + 6391 * b) >> 16) + 16);
    }
  }
  uint8_t* const v = dst + int64_t(rows) * dstStride;
  uint8_t* const u = dst + int64_t(rows) * dstStride * 5 / 4;
  const int chromaStride = dstStride / 2;
  for (int j = 0; j < (rows + 1) / 2; ++j) {
    const uint8_t* s = src + int64_t(2 * j) * srcStride;
    uint8_t* vRow = v + int64_t(chromaStride) * j;
    uint8_t* uRow = u + int64_t(chromaStride) * j;
    for (int i = 0; i < (width + 1) / 2; ++i, s += 8) {
      const int32_t b = s[0], g = s[1], r = s[2];
      uRow[i] = uint8_t(((28672 * b - 18981 * g - 9691 * r) >> 16) + 128);
      vRow[i] = uint8_t(((28672 * r - 24027 * g - 4645 * b) >> 16) + 128);
    }
  }
}

void PanoramaProcess::ConvertRGB32ToRGBFloatImage(GRBC_ImageInfo& info) {
  const BYTEImage_RGB32& pixels = info.m_smallImage;
  FloatImage_RGB& planes = info.m_smallFloat;
  // A record not prepared has no planes: they would be written through null.
  if (!pixels.pData || !planes.pChannel0 || !planes.pChannel1 || !planes.pChannel2) return;
  // The single-precision 1/255: 255 times it rounds to exactly 1.0f.
  const float k = 0.003921569f;
  // Every position of the padded stride (whole groups of four pixels); the
  // bytes past the last pixel are the record's zero fill.
  const int positions = std::min(pixels.nStride / 4, planes.nStride);
  const int rows = std::min(pixels.nHeight, planes.nAlignHeight);
  for (int y = 0; y < rows; ++y) {
    const uint8_t* s = pixels.pData + int64_t(y) * pixels.nStride;
    const int64_t row = int64_t(y) * planes.nStride;
    float* p0 = planes.pChannel0 + row;
    float* p1 = planes.pChannel1 + row;
    float* p2 = planes.pChannel2 + row;
    for (int x = 0; x < positions; ++x, s += 4) {
      p0[x] = float(s[0]) * k;
      p1[x] = float(s[1]) * k;
      p2[x] = float(s[2]) * k;
    }
  }
}

void PanoramaProcess::PrepareGRBCBuffer(GRBC_ImageInfo& info, const QvImage& K, engutil::PThreadPool& pool) {
  info.Uninitialize();
  // A cut-out image without pixels, or of another form, would be read
  // through null or past its pixels: the record stays empty.
  if (!CutOutHasPixels(K) || K.depth != 8 || K.channels < 3) return;
  if (!info.Initialize(K.width, K.height)) throw std::bad_alloc();

  BYTEImage_RGB32& full = info.m_fullImage;
  for (int y = 0; y < K.height; ++y) {
    const uint8_t* s = CutOutRow(K, y);
    uint8_t* d = full.pData + int64_t(y) * full.nStride;
    for (int x = 0; x < K.width; ++x, s += K.channels, d += 4) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = 255;
    }
  }

  BYTEImage_RGB32& small = info.m_smallImage;
  {
    // The working size is the full size: the resize is one row copy.
    engutil::SizeConvert resizer;
    resizer.SetThreadPool(&pool);
    resizer.Initialize(full.nWidth, full.nHeight, full.nStride, small.nWidth, small.nHeight, small.nStride);
    resizer.Resize(full.pData, small.pData, engutil::RESIZE_SUPER_SAMPLING, 4);
  }

  BYTEImage_YV12& yv12 = info.m_smallYV12;
  if (small.nWidth > 0 && small.nAlignHeight > 0)
    ConvertRGB32ToYV12(yv12.pY, small.pData, small.nWidth, small.nAlignHeight, small.nStride, yv12.nStride);
  ConvertRGB32ToRGBFloatImage(info);
}

bool PanoramaProcess::BSGrabCut(const QvImage& K, const QvImage& F, const QvImage& B, const QvImage& U, QvImage& C,
                                const QvRect& r) {
  GRBC_ImageInfo info;
  PrepareGRBCBuffer(info, K, m_threadPool);
  Grabcut segmenter;
  segmenter.SetThreadPool(&m_threadPool);
  // A record without planes (no usable K) leaves the segmenter
  // uninitialised, and its run then reports failure.
  segmenter.Initialize(&info);

  const QvRect box = (CutOutHasPixels(F) && CutOutHasPixels(B) && CutOutHasPixels(U) && CutOutHasPixels(C)) ? TrimapRect(r, K, F, B, U, C)
                                                                                     : QvRect{0, 0, 0, 0};
  for (int y = box.y; y < box.y + box.height; ++y) {
    const uint8_t* fRow = CutOutRow(F, y);
    const uint8_t* bRow = CutOutRow(B, y);
    const uint8_t* uRow = CutOutRow(U, y);
    for (int x = box.x; x < box.x + box.width; ++x) {
      // Certain background outranks the certain subject, which outranks
      // the unknown band.
      if (bRow[int64_t(x) * B.channels])
        segmenter.SetTrimap(x, y, x, y, engutil::TRIMAP_BACKGROUND);
      else if (fRow[int64_t(x) * F.channels])
        segmenter.SetTrimap(x, y, x, y, engutil::TRIMAP_FOREGROUND);
      else if (uRow[int64_t(x) * U.channels])
        segmenter.SetTrimap(x, y, x, y, engutil::TRIMAP_UNKNOWN);
    }
  }

  if (!segmenter.ProcessGrabcut(3, true, true)) {
    segmenter.Uninitialize();
    return false;
  }
  if (CutOutHasPixels(C) && C.channels == 1) segmenter.GetSegmentationResult(C.imageData, C.width, C.height, C.rowStride);
  segmenter.Uninitialize();
  info.Uninitialize();
  return true;
}

void BSSoftMaskingDelete::operator()(kelto::SoftMasking* object) const { delete object; }

std::unique_ptr<kelto::SoftMasking, BSSoftMaskingDelete> PanoramaProcess::BSNewSoftMasking() {
  try {
    return std::unique_ptr<kelto::SoftMasking, BSSoftMaskingDelete>(new (std::nothrow) kelto::SoftMasking());
  } catch (...) {
    return nullptr;  // its workers could not be made
  }
}

void PanoramaProcess::BSAlphaMatting(QvImage& A, QvImage& O, QvImage& K) {
  // Without a soft-masking object the core stays the hard mask it was.
  if (!m_pBSSoftMasking || !CutOutHasPixels(A) || !CutOutHasPixels(K) || A.depth != 8 || A.channels != 1 ||
      K.depth != 8 || K.channels != 3 || K.width != A.width || K.height != A.height)
    return;
  const engutil::QvImagePtr output(qvCreateImageAndChkBuf(engutil::QvSize{A.width, A.height}, 8, 1));
  QvImage& R = *output.get();

  KT_Image image;
  image.width = K.width;
  image.height = K.height;
  image.channels = K.channels;
  image.stride = K.rowStride;
  image.format = 0;  // 8-bit B, G, R
  image.pixels = K.imageData;
  KT_AlphaImage mask;
  mask.width = A.width;
  mask.height = A.height;
  mask.stride = A.rowStride;
  mask.pixels = A.imageData;
  KT_AlphaROIImage matte;
  matte.nWidth = A.width;
  matte.nHeight = A.height;
  matte.nPitch = R.rowStride;
  matte.pData = R.imageData;
  // The panorama's soft masking keeps no diagnostics folder, so the print
  // folder of m_debugInfo has nowhere to go.

  // Each call initialises the object for this subject and uninitialises it
  // on every path, so nothing of one subject stays for the next.
  kelto::SoftMasking& matting = *m_pBSSoftMasking;
  struct Uninitialise {
    kelto::SoftMasking& object;
    ~Uninitialise() { object.UnInitialize(); }
  } uninitialise{matting};
  // A failing call leaves A as it is (the left-open case).
  if (matting.Initialize(image, mask, 1.0f) != S_OK) return;
  const float scale = 1.0f;
  const int x = 0, y = 0, width = A.width, height = A.height;
  if (matting.Run(scale, x, y, width, height, &O) != S_OK) return;
  if (matting.GetAlphaMattingMask(matte) != S_OK) return;
  CopyImagePixels(R, A);
}

}  // namespace panorama
