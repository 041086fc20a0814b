// The multi-frame HDR merge's way to the caller's photographs. The caller
// hands over a user pointer and two callbacks; the handler asks them for a
// frame whenever a full-size one is needed, gamma-encodes the delivered
// linear samples to ProPhoto RGB in place, keeps the frame's EXIF values
// and caches the frame until it is released. It also caches one
// preview-sized frame per source frame, which its user fills.
//
// Callback results: positive is success, negative means the frame cannot
// be delivered, 0 means the caller ran out of memory (std::bad_alloc here).
// A size callback that reports success with a width or height below 1
// counts as a negative answer. The callbacks run on the requesting thread.
//
// Every cached frame is a 16-bit three-plane MHDRImagePlanar owned by the
// handler; a pointer handed out stays valid until that frame is released.
#pragma once

#include <cstdint>
#include <memory>

#include "photo/colour/ColorConvert.h"
#include "photo/image/MHDRImagePlanar.h"
#include "photo/include/IHdr.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

struct MHDRImageEXIF {
  float exposureTime;
  float fNumber;
  int32_t isoSpeed;
};

using MultiFrameHDRImageBufferCallback = int (*)(void* userData, int index, MultiFrameHDRImagePlanar& image);
using MultiFrameHDRImageSizeCallback = int (*)(void* userData, int index, int& width, int& height);

class SourceImageHandler {
 public:
  SourceImageHandler() = default;
  ~SourceImageHandler();
  SourceImageHandler(const SourceImageHandler&) = delete;
  SourceImageHandler& operator=(const SourceImageHandler&) = delete;

  // Drops every cached frame and table, clears the preview size, and starts
  // empty caches and a zeroed EXIF table for `imageNumber` frames. Returns 1.
  int Initialize(int imageNumber);
  // Drops every cached frame and table; count and preview size 0. Returns 1.
  int Uninitialize();
  void SetMultiFrameHDRCallback(void* userData, MultiFrameHDRImageBufferCallback imageBufferCallback,
                                MultiFrameHDRImageSizeCallback imageSizeCallback);
  // 0 (nothing changes) when either value is below 1.
  int SetPreviewImageSize(int width, int height);
  // The cached preview frame, or a new one of the preview size (pixels not
  // set). 0 for an index out of range or before the preview size is set.
  int RequestPreviewImagePtr(int index, MHDRImagePlanar*& image);
  // The cached full-size frame, or one fetched through the callbacks.
  // 0 for an index out of range or a negative callback answer (then
  // nothing is cached and `image` is null or untouched).
  int RequestProductionImagePtr(int index, MHDRImagePlanar*& image);
  // 0 for an index out of range, else 1.
  int ReleasePreviewImage(int index);
  int ReleaseProductionImage(int index);
  int ReleasePreviewImageAll();
  int ReleaseProductionImageAll();
  // Copies the frame count's records; 0 when there is no table.
  int GetImageEXIF(MHDRImageEXIF* exif) const;
  // Asks the size callback; 1 for a positive answer.
  int RequestImageSize(int index, int& width, int& height);
  // Fetches frame `index` at the given size into a new image that the
  // caller owns and releases, whatever the answer (1 when positive).
  int RequestImageEncode(int index, MHDRImagePlanar*& image, int width, int height, MHDRImageEXIF& exif);
  void SetThreadPool(PThreadPool* pool);

 private:
  struct PlanarDeleter {
    void operator()(MHDRImagePlanar* image) const { ReleaseMHDRImagePlanar(&image); }
  };
  using PlanarHolder = std::unique_ptr<MHDRImagePlanar, PlanarDeleter>;

  bool InRange(int index) const { return index >= 0 && index < imageNumber; }
  // Calls the buffer callback for `image`, copies the EXIF values out and
  // encodes the samples; returns the callback's answer (0 throws).
  int FillFrame(int index, MHDRImagePlanar* image, MHDRImageEXIF& exif);
  void ReleaseTables();

  void* userData = nullptr;
  MultiFrameHDRImageBufferCallback imageBufferCallback = nullptr;
  MultiFrameHDRImageSizeCallback imageSizeCallback = nullptr;
  int32_t previewWidth = 0;
  int32_t previewHeight = 0;
  int32_t imageNumber = 0;
  std::unique_ptr<MHDRImagePlanar*[]> previewCache;
  std::unique_ptr<MHDRImagePlanar*[]> productionCache;
  std::unique_ptr<MHDRImageEXIF[]> exifTable;
  ColorConvert convert;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
