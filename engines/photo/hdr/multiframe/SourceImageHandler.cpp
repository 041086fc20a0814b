#include "photo/hdr/multiframe/SourceImageHandler.h"

#include <algorithm>
#include <new>

#include "engutil/core/RecordChecks.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// A frame's three 16-bit planes, its 8-bit copy and the merge's float
// planes over it take at least 16 bytes a pixel. Memory is overcommitted:
// planes larger than the machine are handed out all the same, and the
// caller's writes into them get the process killed. Such a frame is
// answered as memory that ran out, before anything is sized for it.
bool FrameFits(int width, int height) { return engutil::WorkingSetFits(width, height, 16); }

}  // namespace

SourceImageHandler::~SourceImageHandler() { Uninitialize(); }

void SourceImageHandler::ReleaseTables() {
  ReleasePreviewImageAll();
  ReleaseProductionImageAll();
  previewCache.reset();
  productionCache.reset();
  exifTable.reset();
}

int SourceImageHandler::Initialize(int count) {
  ReleaseTables();
  previewWidth = 0;
  previewHeight = 0;
  imageNumber = 0;
  // A negative count would wrap to a table size no allocation can give.
  const size_t n = size_t(std::max(count, 0));
  auto preview = std::make_unique<MHDRImagePlanar*[]>(n);
  auto production = std::make_unique<MHDRImagePlanar*[]>(n);
  auto exif = std::make_unique<MHDRImageEXIF[]>(n);
  previewCache = std::move(preview);
  productionCache = std::move(production);
  exifTable = std::move(exif);
  imageNumber = int32_t(n);
  return 1;
}

int SourceImageHandler::Uninitialize() {
  ReleaseTables();
  imageNumber = 0;
  previewWidth = 0;
  previewHeight = 0;
  return 1;
}

void SourceImageHandler::SetMultiFrameHDRCallback(void* data, MultiFrameHDRImageBufferCallback bufferCallback,
                                                  MultiFrameHDRImageSizeCallback sizeCallback) {
  userData = data;
  imageBufferCallback = bufferCallback;
  imageSizeCallback = sizeCallback;
}

int SourceImageHandler::SetPreviewImageSize(int width, int height) {
  if (width < 1 || height < 1) return 0;
  previewWidth = width;
  previewHeight = height;
  return 1;
}

int SourceImageHandler::RequestPreviewImagePtr(int index, MHDRImagePlanar*& image) {
  if (!InRange(index)) return 0;
  if (!previewCache[index]) {
    if (previewWidth < 1 || previewHeight < 1) return 0;
    previewCache[index] = CreateMHDRImagePlanar(previewWidth, previewHeight, MHDRFormat16U, 3);
  }
  image = previewCache[index];
  return 1;
}

int SourceImageHandler::FillFrame(int index, MHDRImagePlanar* image, MHDRImageEXIF& exif) {
  MultiFrameHDRImagePlanar record;
  record.width = image->width;
  record.height = image->height;
  record.stride = image->stride;
  record.reserved = 0;
  for (int c = 0; c < 3; ++c) record.plane[c] = image->planes[c];
  record.exposureTime = 0.0f;
  record.fNumber = 0.0f;
  record.isoSpeed = 0;
  const int answer = imageBufferCallback(userData, index, record);
  if (answer == 0) throw std::bad_alloc();
  exif.exposureTime = record.exposureTime;
  exif.fNumber = record.fNumber;
  exif.isoSpeed = record.isoSpeed;
  uint16_t* const planes[3] = {reinterpret_cast<uint16_t*>(image->planes[0]),
                               reinterpret_cast<uint16_t*>(image->planes[1]),
                               reinterpret_cast<uint16_t*>(image->planes[2])};
  convert.EncodeProPhotoRGBPlanarGamma(planes, image->width, image->height, image->stride);
  return answer;
}

int SourceImageHandler::RequestProductionImagePtr(int index, MHDRImagePlanar*& image) {
  if (!InRange(index)) return 0;
  if (productionCache[index]) {
    image = productionCache[index];
    return 1;
  }
  int width = 0;
  int height = 0;
  const int sized = imageSizeCallback(userData, index, width, height);
  if (sized == 0) throw std::bad_alloc();
  // A frame without pixels would reach the exposure estimator's means and
  // the aligner's features as an empty picture, dividing by its zero count.
  if (sized < 0 || width < 1 || height < 1) return 0;
  if (!FrameFits(width, height)) throw std::bad_alloc();

  // Held until cached, so a failing callback leaves nothing behind.
  PlanarHolder frame(CreateMHDRImagePlanar(width, height, MHDRFormat16U, 3));
  image = frame.get();
  MHDRImageEXIF exif = {};
  int answer = 0;
  try {
    answer = FillFrame(index, frame.get(), exif);
  } catch (...) {
    // The holder frees the frame: `image` must not point at it.
    image = nullptr;
    throw;
  }
  exifTable[index] = exif;
  if (answer < 0) {
    image = nullptr;
    return 0;
  }
  productionCache[index] = frame.release();
  return 1;
}

int SourceImageHandler::ReleasePreviewImage(int index) {
  if (!InRange(index)) return 0;
  ReleaseMHDRImagePlanar(&previewCache[index]);
  return 1;
}

int SourceImageHandler::ReleaseProductionImage(int index) {
  if (!InRange(index)) return 0;
  ReleaseMHDRImagePlanar(&productionCache[index]);
  return 1;
}

int SourceImageHandler::ReleasePreviewImageAll() {
  if (previewCache)
    for (int i = 0; i < imageNumber; ++i) ReleaseMHDRImagePlanar(&previewCache[i]);
  return 1;
}

int SourceImageHandler::ReleaseProductionImageAll() {
  if (productionCache)
    for (int i = 0; i < imageNumber; ++i) ReleaseMHDRImagePlanar(&productionCache[i]);
  return 1;
}

int SourceImageHandler::GetImageEXIF(MHDRImageEXIF* exif) const {
  if (!exifTable) return 0;
  std::copy(exifTable.get(), exifTable.get() + imageNumber, exif);
  return 1;
}

int SourceImageHandler::RequestImageSize(int index, int& width, int& height) {
  const int answer = imageSizeCallback(userData, index, width, height);
  if (answer == 0) throw std::bad_alloc();
  return answer > 0 ? 1 : 0;
}

int SourceImageHandler::RequestImageEncode(int index, MHDRImagePlanar*& image, int width, int height,
                                           MHDRImageEXIF& exif) {
  if (!FrameFits(width, height)) throw std::bad_alloc();
  PlanarHolder frame(CreateMHDRImagePlanar(width, height, MHDRFormat16U, 3));
  image = frame.get();
  int answer = 0;
  try {
    answer = FillFrame(index, frame.get(), exif);
  } catch (...) {
    image = nullptr;
    throw;
  }
  frame.release();
  return answer > 0 ? 1 : 0;
}

void SourceImageHandler::SetThreadPool(PThreadPool* pool) { convert.SetThreadPool(pool); }

}  // namespace VX_PHOTO_NS
}  // namespace photo
