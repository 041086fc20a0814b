// Pixels enter the engine only through the host's size and buffer callbacks:
// the panorama set when registered, else the burst-shot set, else the
// cinemagraph set. The callbacks are called without a lock; the host makes
// them safe on several threads. Also the batch pipeline's clearing between
// panoramas.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <vector>

#include "engutil/core/RecordChecks.h"
#include "platform/ImagePrimitives.h"

#include "panorama/engine/PanoramaProcess.h"

namespace panorama {

int PanoramaProcess::RequestImageSize(const char* path, int& width, int& height) {
  if (m_pfnRequestImageSize) return m_pfnRequestImageSize(m_pImageContext, path, width, height);
  if (m_pfnBSRequestImageSize) return m_pfnBSRequestImageSize(m_pBSUserData, path, width, height);
  if (m_pfnCGRequestImageSize) return m_pfnCGRequestImageSize(m_pCGUserData, path, width, height);
  return 0;
}

int PanoramaProcess::RequestImageBuffer(const char* path, unsigned char* buffer, int width, int height, int stride) {
  if (m_pfnRequestImageBuffer) return m_pfnRequestImageBuffer(m_pImageContext, path, buffer, width, height, stride);
  if (m_pfnBSRequestImageBuffer)
    return m_pfnBSRequestImageBuffer(m_pBSUserData, path, buffer, width, height, stride);
  if (m_pfnCGRequestImageBuffer)
    return m_pfnCGRequestImageBuffer(m_pCGUserData, path, buffer, width, height, stride);
  return 0;
}

int PanoramaProcess::RequestImage(const char* path, engutil::QvImage*& image) {
  engutil::qvReleaseImage(&image);
  int width = 0;
  int height = 0;
  if (!RequestImageSize(path, width, height)) return 0;
  // A size the image header cannot hold, or memory that cannot be had, is a
  // failed request like the host's own refusal. The host's size is held to
  // the machine's memory before anything is allocated for it.
  if (width <= 0 || height <= 0 || !engutil::WorkingSetFits(width, height, 3)) return 0;
  try {
    image = engutil::qvCreateImage(engutil::QvSize{width, height}, 8, 3);
  } catch (const std::bad_alloc&) {
    image = nullptr;
  }
  if (!image) return 0;
  std::memset(image->imageData, 0, static_cast<size_t>(image->rowStride) * static_cast<size_t>(image->height));
  if (!RequestImageBuffer(path, image->imageData, width, height, image->rowStride)) {
    engutil::qvReleaseImage(&image);
    return 0;
  }
  return 1;
}

int PanoramaProcess::AddImageForStitch(const char* path, int& index) {
  if (!m_pfnRequestImageBuffer || !m_pfnRequestImageSize) return 0;
  const clock_t start = std::clock();
  engutil::QvImage* loaded = nullptr;
  if (!RequestImage(path, loaded)) return 0;
  const std::unique_ptr<engutil::QvImage*, void (*)(engutil::QvImage**)> release(&loaded, &engutil::qvReleaseImage);
  m_fImageFetchTime = static_cast<float>(std::clock() - start) / 1000000.0f;
  const bool taken = DoAddImageForStitch(loaded, index);
  if (taken && !m_vImages.empty()) m_vImages.back()->strPath = path;
  return taken ? 1 : 0;
}

bool PanoramaProcess::IsSourceImageValid(const PA_Image& image) {
  int64_t bytesPerSample = 0;
  switch (image.format) {
    case PA_FORMAT_BGR24:
    case PA_FORMAT_BGRA32:
      bytesPerSample = 1;
      break;
    case PA_FORMAT_BGRA64:
      bytesPerSample = 2;
      break;
    default:
      return false;
  }
  // A record of no or negative samples a pixel would pass any stride, and
  // the row length in 32 bits can wrap and pass a stride shorter than the
  // rows: both would let the engine read past the caller's pixels.
  if (!image.p_data || image.width <= 0 || image.height <= 0 || image.channel <= 0) return false;
  return int64_t{image.stride} >= int64_t{image.width} * image.channel * bytesPerSample;
}

void PanoramaProcess::ComputeImageStatistic(const engutil::QvImage* image, ImageInfo& info) {
  if (!image || !image->imageData || image->depth != 8 || image->channels != 3) return;
  // The HLS lightness is the second sample of each converted pixel; it does
  // not depend on which outer channel is red. One row is converted at a
  // time.
  std::vector<unsigned char> hls(static_cast<size_t>(image->width) * 3);
  int64_t sum = 0;
  int64_t bright = 0;
  int64_t dark = 0;
  for (int y = 0; y < image->height; ++y) {
    const unsigned char* row = image->imageData + static_cast<size_t>(y) * static_cast<size_t>(image->rowStride);
    ippiRGBToHLS_8u_C3R(row, image->rowStride, hls.data(), image->width * 3, IppiSize{image->width, 1});
    for (int x = 0; x < image->width; ++x) {
      const int lightness = hls[static_cast<size_t>(x) * 3 + 1];
      sum += lightness;
      bright += lightness > 235;
      dark += lightness < 20;
    }
  }
  int64_t n = int64_t{image->width} * image->height;
  if (n < 1) n = 1;
  // Each as its count times 1 / n, in single precision.
  const float inverse = 1.0f / static_cast<float>(n);
  info.fMeanLightness = static_cast<float>(sum) * inverse;
  info.fBrightRatio = static_cast<float>(bright) * inverse;
  info.fDarkRatio = static_cast<float>(dark) * inverse;
}

void PanoramaProcess::ClearSequenceData() {
  m_vSequenceImages.clear();
  m_vAdjustSequence.clear();
  FreeUnsavedRegistrationCopies();
}

void PanoramaProcess::ClearPostprocessInfo() {
  ReleasePanoramaImage();
  m_vecRenderInfo.clear();
}

}  // namespace panorama
