// Tone matching between frames: per colour channel, the exposure curve
// under which a frame's mean over the area it shares with the base frame is
// the base frame's, kept as a 256-entry table; the tables applied in place
// or to the frame fetched again; and the Laplacian and histogram
// comparisons of the shadow mask.
//
// Pixels are B, G, R bytes; channel 0 of the tables is red (byte 2), 1
// green (byte 1), 2 blue (byte 0).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "panorama/engine/PanoramaProcess.h"
#include "panorama/geometry/ExposureAdjuster8.h"
#include "panorama/geometry/ImageOps.h"
#include "platform/ImagePrimitives.h"

namespace panorama {

namespace {

constexpr int kRed = 0, kGreen = 1, kBlue = 2;
constexpr int kToneBoundary = 255;

bool Contains(const engutil::QvRect& r, int32_t x, int32_t y) {
  return int64_t{r.x} <= x && x < int64_t{r.x} + r.width && int64_t{r.y} <= y && y < int64_t{r.y} + r.height;
}

}  // namespace

bool IsInArea(ToneMatchingADDNLConstraintParam& param) {
  return Contains(param.rcOuter, param.nX, param.nY) && !Contains(param.rcRegion, param.nX, param.nY) &&
         !Contains(param.rcExcluded, param.nX, param.nY);
}

bool PanoramaProcess::ToneMatchingExposure(engutil::QvImage& reference, engutil::QvImage& frame, const Homography& h,
                                           ToneMatchingData& data, bool apply, ToneMatchingConstraintFn constraint,
                                           ToneMatchingADDNLConstraintParam* param) {
  int64_t count = 0;
  double sums[3] = {0.0, 0.0, 0.0};
  const int64_t channels = reference.channels;
  for (int y = 0; y < reference.height; ++y) {
    const uint8_t* row = reference.imageData + int64_t{y} * reference.rowStride;
    for (int x = 0; x < reference.width; ++x) {
      if (constraint && param) {
        param->nX = x;
        param->nY = y;
        if (!constraint(*param)) continue;
      }
      uint8_t sample[3];
      if (!PanoramaProcess::BSGetTransformPixel3(x, y, h, &frame, sample)) continue;
      const uint8_t* p = row + x * channels;
      ++count;
      sums[kRed] += p[2];
      sums[kGreen] += p[1];
      sums[kBlue] += p[0];
      ++data.nSampleCount;
      data.dSampleSum[kRed] += sample[2];
      data.dSampleSum[kGreen] += sample[1];
      data.dSampleSum[kBlue] += sample[0];
      ++data.nHistogram[kRed][sample[2]];
      ++data.nHistogram[kGreen][sample[1]];
      ++data.nHistogram[kBlue][sample[0]];
    }
  }
  // With no pixel pair the target mean is 0 / 0: the tables stay as they
  // are (fresh ones are the identity).
  if (count > 0) {
    CExposureAdjuster8 adjuster;
    adjuster.SetBoundary(kToneBoundary);
    for (int c = 0; c < 3; ++c) {
      BinarySearchExposure(data.nSampleCount, adjuster, reinterpret_cast<unsigned int*>(data.nHistogram[c]),
                           data.lut[c], sums[c] / static_cast<double>(count));
    }
  }
  if (apply) ToneAdjust(frame, data);
  return true;
}

void PanoramaProcess::ToneAdjust(engutil::QvImage& image, const ToneMatchingData& data) {
  // Without pixels, or with fewer than three channels, there is nothing to
  // map (the third byte would lie in the next pixel).
  if (!image.imageData || image.channels < 3) return;
  const int64_t channels = image.channels;
  for (int y = 0; y < image.height; ++y) {
    uint8_t* p = image.imageData + int64_t{y} * image.rowStride;
    for (int x = 0; x < image.width; ++x, p += channels) {
      p[2] = data.lut[kRed][p[2]];
      p[1] = data.lut[kGreen][p[1]];
      p[0] = data.lut[kBlue][p[0]];
    }
  }
}

engutil::QvImage* PanoramaProcess::LoadImageByIdAndDoToneAdjustment(int id) {
  const ImageInfo* info = GetImageInfo(id);
  if (!info) return nullptr;
  engutil::QvImage* image = nullptr;
  if (!RequestImage(info->strPath.c_str(), image)) return nullptr;
  ToneAdjust(*image, info->toneData);
  return image;
}

bool PanoramaProcess::BSToneMatching() {
  ImageInfo* base = GetImageInfo(m_nBaseFrameId);
  if (!base || !base->pSIFTImage) return false;
  m_debugInfo.strStage = "TONE_MATCHED";
  for (size_t j = 0; j < m_vImages.size(); ++j) {
    if (IsCancelled()) return false;
    ImageInfo* info = m_vImages[j];
    if (info->nIndex == base->nIndex ||
        std::find(m_vecExcludedFrameIds.begin(), m_vecExcludedFrameIds.end(), info->nIndex) !=
            m_vecExcludedFrameIds.end())
      continue;
    if (!info->pSIFTImage) return false;
    Homography h;
    if (!m_bIdentityAlignment) {
      const auto pair =
          std::find_if(m_vVerifiedMatchings.begin(), m_vVerifiedMatchings.end(), [&](const ImageMatchingInfo* m) {
            return m->pImage2 && m->pImage2->nIndex == info->nIndex;
          });
      // A frame without an accepted pair is not aligned: nothing to match.
      if (pair == m_vVerifiedMatchings.end()) continue;
      std::memcpy(h.h, (*pair)->fHomography, sizeof(h.h));
    }
    ToneMatchingExposure(*base->pSIFTImage, *info->pSIFTImage, h, info->toneData, true, nullptr, nullptr);
    m_debugInfo.nFrameIndex = static_cast<int32_t>(j + 1);
  }
  return true;
}

// ---- frame comparisons of the shadow mask ----

bool PanoramaProcess::BSGetLaplacianImage(const engutil::QvImage* colour, engutil::QvImage* target) {
  // Missing images would be read or written through null.
  if (!colour || !target) return false;
  const int width = colour->width;
  const int height = colour->height;
  engutil::QvImagePtr grey;
  std::vector<Ipp16s> response;
  try {
    grey.reset(qvCreateImageAndChkBuf(engutil::QvSize{width, height}, 8, 1));
    response.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (engutil::ippiBGRToGray(colour, grey.get()) != 0) return false;
  const int responseStep = width * static_cast<int>(sizeof(Ipp16s));
  if (ippiFilterLaplacianBorder_8u16s_C1R(grey->imageData, grey->rowStride, response.data(), responseStep,
                                          IppiSize{width, height}, ippMskSize5x5, ippBorderMirror, 0,
                                          nullptr) != ippStsNoErr)
    return false;
  // A grey image or filter that could not be had wrote nothing: false, as
  // for the grey image. A target smaller than the colour image is written
  // only within its own size.
  const int outWidth = std::min(width, target->width);
  const int outHeight = std::min(height, target->height);
  const int64_t channels = target->channels;
  for (int y = 0; y < outHeight; ++y) {
    uint8_t* out = target->imageData + int64_t{y} * target->rowStride;
    const Ipp16s* in = response.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (int x = 0; x < outWidth; ++x) {
      // -14336 ... 14336, the response range of 8-bit samples, onto 0 ... 256.
      const double mapped = std::trunc((in[x] + 14336) / 28672.0 * 256.0);
      const uint8_t v = static_cast<uint8_t>(std::min(255.0, std::max(0.0, mapped)));
      for (int64_t c = 0; c < channels; ++c) out[x * channels + c] = v;
    }
  }
  return true;
}

int PanoramaProcess::BSGetHistogram(const engutil::QvImage* image, int cx, int cy, int r, uint8_t* bins) {
  // Missing image or bins: nothing is counted (read or written through null).
  if (!image || !bins) return image ? image->height : 0;
  for (int64_t y = int64_t{cy} - r; y <= int64_t{cy} + r; ++y) {
    if (y < 0 || y >= image->height) continue;
    const uint8_t* row = image->imageData + y * image->rowStride;
    for (int64_t x = int64_t{cx} - r; x <= int64_t{cx} + r; ++x) {
      if (x >= 0 && x < image->width) ++bins[row[x]];
    }
  }
  return image->height;
}

double PanoramaProcess::BSCompareHistogram(const uint8_t* a, const uint8_t* b, double divisor) {
  int sum = 0;
  for (int i = 0; i < 256; ++i) sum += std::min(a[i], b[i]);
  return static_cast<double>(sum) / divisor;
}

}  // namespace panorama
