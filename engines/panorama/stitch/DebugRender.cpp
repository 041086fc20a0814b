// The developer's view of a render by steps: the registration before
// straightening, one coverage mask per image, and at every seam the cut
// composite, the blended result and the image's mask band.
//
// Every picture lands in the folder the host named for the render; names
// are the image's file name (no folder, no extension) joined with "/".
// Masks and pictures live on the output canvas (m_pPanoramaImage).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "panorama/engine/PanoramaProcess.h"
#include "panorama/geometry/ImageOps.h"

namespace panorama {

namespace {

// Colour (0, 0, 255) in channel order, around the written area of the
// demonstration picture.
constexpr uint8_t kDemoBorder[3] = {0, 0, 255};
// The registration's picture, before the straightened stages.
constexpr const char* kBundleAdjustmentPicture = "1_BuddleAdjustment.png";

// The file name of `path` without its folder and its extension.
std::string StemOfPath(const std::string& path) {
  // Both separators count, so a Windows path and a POSIX path give the same stem; a path without
  // either is taken whole.
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  // Just the last extension goes: "a.b.jpg" becomes "a.b". A dot in first place is kept, since
  // cutting there would leave an empty name.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// `mask` (8-bit, one channel) minus its size x size erosion: the band just
// inside its edge.
void KeepInnerBand(engutil::QvImage* mask, int size) {
  // A missing or empty mask is left as it is.
  if (!mask || !mask->imageData || mask->width <= 0 || mask->height <= 0) return;
  engutil::QvImagePtr eroded(qvCreateImageAndChkBuf(engutil::QvSize{mask->width, mask->height}, 8, 1));
  // The erosion goes to a separate image because the loop below still needs the unchanged mask. If
  // it fails, the mask keeps its full area instead of a band.
  if (engutil::ippiSafeErode(reinterpret_cast<const Ipp8u*>(mask->imageData), mask->rowStride,
                             reinterpret_cast<Ipp8u*>(eroded->imageData), eroded->rowStride,
                             IppiSize{mask->width, mask->height}, size) != 0)
    return;
  for (int64_t y = 0; y < mask->height; ++y) {
    uint8_t* row = reinterpret_cast<uint8_t*>(mask->imageData) + y * mask->rowStride;
    const uint8_t* inner = reinterpret_cast<const uint8_t*>(eroded->imageData) + y * eroded->rowStride;
    // With masks of 0 and 255, an interior pixel gives 255 & ~255 = 0, a pixel near the edge gives
    // 255 & ~0 = 255, and a 0 stays 0.
    for (int32_t x = 0; x < mask->width; ++x) row[x] = static_cast<uint8_t>(row[x] & ~inner[x]);
  }
}

// There is no bounds check here, so callers clip or test the position first. The mask must have
// one channel, as x is used directly as a byte offset; the 64-bit y keeps the row product from
// overflowing on large canvases.
uint8_t* MaskPixel(engutil::QvImage* mask, int64_t x, int64_t y) {
  return reinterpret_cast<uint8_t*>(mask->imageData) + y * mask->rowStride + x;
}

}  // namespace

// Scale and size are picked together because the offsets in the size are pixels at that scale.
// Mixing the pair would shift the masks against the canvas.
PanoramaProcess::DebugCanvas PanoramaProcess::GetDebugCanvas() const {
  return m_bOutputScaled ? DebugCanvas{m_fOutputScale, m_outputSizeInfo} : DebugCanvas{m_fScale, m_sizeInfo};
}

// `format` must take an int and then a string, in that order. For example "step%d_mask-%s.png"
// with step 3 and "in/a.jpg" gives "step3_mask-a.png" under the folder. A file name longer than
// 255 characters is cut off by snprintf, extension included; the folder is not limited.
std::string PanoramaProcess::DebugPicturePath(const std::string& folder, const char* format, int step,
                                              const std::string& imagePath) {
  char name[256];
  std::snprintf(name, sizeof name, format, step, StemOfPath(imagePath).c_str());
  return folder + "/" + name;
}

// Runs the engine's ordinary layout and spherical render on the registered cameras by temporarily
// replacing the engine's own members, then saves the canvas. It must not overlap with other work
// on the same engine, which would see the temporary layout.
void PanoramaProcess::RenderBundleAdjustResult(const std::string& folder) {
  // The selected panorama's own copies (the engine's list may hold another
  // group's when the setting changed since the stitch).
  const size_t selected = static_cast<size_t>(m_nRenderIndex);
  // A negative index turns into a huge size_t in the cast above, so this one comparison rejects it
  // too.
  if (IsCancelled() || selected >= m_vecRenderState.size()) return;
  const std::vector<ImageInfo*>& registered = m_vecRenderState[selected]->vecRegistrationImages;
  if (registered.empty()) return;
  // Everything the layout below replaces comes back however it ends.
  struct LayoutKept {
    PanoramaProcess& engine;
    std::vector<ImageRenderingInfo> records;
    std::vector<ImageInfo*> images;
    float scale, outputScale, outputRatio;
    PanoramaSizeInfo size, outputSize;
    SphericalROI roi;
    bool outputScaled, memoryFits;
    engutil::QvImage* target;
    int32_t recordCount;
    // Runs on each early return and on an exception as well. `kept` is declared before `canvas`,
    // so the canvas is freed first and the engine's target pointer is put back right after;
    // nothing may use the target in between.
    ~LayoutKept() {
      engine.m_vecRenderInfo = std::move(records);
      engine.m_vSequenceImages = std::move(images);
      engine.m_fScale = scale;
      engine.m_fOutputScale = outputScale;
      engine.m_fOutputRatio = outputRatio;
      engine.m_sizeInfo = size;
      engine.m_outputSizeInfo = outputSize;
      engine.m_roiPanorama = roi;
      engine.m_bOutputScaled = outputScaled;
      engine.m_bMemoryFits = memoryFits;
      engine.m_pPanoramaImage = target;
      engine.m_nRenderingInfoCount.store(recordCount, std::memory_order_relaxed);
    }
  } kept{*this,           m_vecRenderInfo,   m_vSequenceImages, m_fScale,
         m_fOutputScale,  m_fOutputRatio,    m_sizeInfo,        m_outputSizeInfo,
         m_roiPanorama,   m_bOutputScaled,   m_bMemoryFits,     m_pPanoramaImage,
         m_nRenderingInfoCount.load(std::memory_order_relaxed)};
  // Default records (gain 1) of the registered cameras at the working scale.
  m_vSequenceImages = registered;
  // The old records are already copied into `kept`, so emptying the list loses nothing.
  m_vecRenderInfo.clear();
  GetImageRenderingInfo();
  DoComputeImageROIInPanorama();
  // The canvas below takes its size from m_sizeInfo, the working-scale size, so the scaled output
  // is switched off before the size is computed and the render runs.
  m_bOutputScaled = false;
  ComputePanoramaImageSize();
  if (IsCancelled() || m_sizeInfo.nWidth <= 0 || m_sizeInfo.nHeight <= 0) return;
  engutil::QvImagePtr canvas(qvCreateImageAndChkBuf(engutil::QvSize{m_sizeInfo.nWidth, m_sizeInfo.nHeight}, 8, 3));
  // The engine borrows the canvas as its target; ownership stays with the local pointer.
  m_pPanoramaImage = canvas.get();
  // A failed or cancelled render writes no file, so a half-drawn picture never reaches the folder.
  if (RenderSphericalPanorama() != S_OK || IsCancelled()) return;
  engutil::qvSaveImage((folder + "/" + kBundleAdjustmentPicture).c_str(), canvas.get());
}

// Builds the masks by going backwards: each canvas pixel inside a record's bounds is projected
// into the source image and set to 255 if it lands there. Going forwards from image pixels could
// leave holes. Mask i belongs to render record i, and SaveDebugMask depends on that order.
void PanoramaProcess::CreateDebugMask() {
  ReleaseDebugMask();
  const engutil::QvImage* target = m_pPanoramaImage;
  // Without a target the list stays empty, and the index checks in the later steps then skip their
  // mask work.
  if (!target || target->width <= 0 || target->height <= 0) return;
  const DebugCanvas canvas = GetDebugCanvas();
  const float s = canvas.scale;
  const PanoramaSizeInfo& size = canvas.size;
  for (const ImageRenderingInfo& record : m_vecRenderInfo) {
    engutil::QvImagePtr mask(qvCreateImageAndChkBuf(engutil::QvSize{target->width, target->height}, 8, 1));
    // Stride times height clears the row padding along with the pixels.
    std::memset(mask->imageData, 0, static_cast<size_t>(mask->rowStride) * static_cast<size_t>(mask->height));
    // Guards the divisions by the scale below. The blank mask is still added to the list, so the
    // indices stay in line with the records.
    if (s > 0.0f) {
      // Bounds are rounded outwards so that no edge pixel is missed: at scale 1000, a minimum of
      // -1.2345 gives -1235 and a maximum of 0.5004 gives 501. The exact test in the loop drops
      // the surplus.
      const int64_t x0 = static_cast<int64_t>(std::floor(record.sphericalROI.fMinTheta * s));
      const int64_t x1 = static_cast<int64_t>(std::ceil(record.sphericalROI.fMaxTheta * s));
      const int64_t y0 = static_cast<int64_t>(std::floor(record.sphericalROI.fMinPhi * s));
      const int64_t y1 = static_cast<int64_t>(std::ceil(record.sphericalROI.fMaxPhi * s));
      const int64_t width = std::min<int64_t>(size.nWidth, mask->width);
      const int64_t height = std::min<int64_t>(size.nHeight, mask->height);
      // Only rows and columns that land on the canvas are looked at.
      const int64_t ya = std::max(y0, -int64_t{size.nOffsetY});
      // A canvas position is the scaled coordinate plus the offset, and both loop ends are
      // inclusive. With height 1000 and offset 600, y runs from -600 to 399, which is canvas rows
      // 0 to 999; the columns work the same way. This clipping is what lets MaskPixel be used
      // unchecked below.
      const int64_t yb = std::min(y1, height - 1 - size.nOffsetY);
      const int64_t xa = std::max(x0, -int64_t{size.nOffsetX});
      const int64_t xb = std::min(x1, width - 1 - size.nOffsetX);
      // Cancelling is noticed between rows; the mask then stays partly filled but is still added.
      for (int64_t y = ya; y <= yb && !IsCancelled(); ++y) {
        for (int64_t x = xa; x <= xb; ++x) {
          engutil::QvPoint2D32f point{0.0f, 0.0f};
          SphericalPointToImagePoint(point, SphericalPoint{static_cast<float>(x) / s, static_cast<float>(y) / s},
                                     record.matProjection);
          // The last pixel centre is included: a width of 640 accepts x from 0 to 639.
          if (point.x >= 0.0f && point.y >= 0.0f && point.x <= static_cast<float>(record.nWidth - 1) &&
              point.y <= static_cast<float>(record.nHeight - 1))
            *MaskPixel(mask.get(), x + size.nOffsetX, y + size.nOffsetY) = 255;
        }
      }
    }
    m_vecDebugMask.push_back(std::move(mask));
  }
}

// Gives overlap pixels to one side of the seam by clearing masks. A cut value of 0 takes the pixel
// from the current image, 255 takes it from the images before it, and other values change nothing.
// It only clears, so pixels that were never covered stay 0. CreateDebugMask has to run first.
void PanoramaProcess::RefineDebugMask(const engutil::QvImage* cutMap, const engutil::QvRect& overlap, int current) {
  if (!cutMap || !cutMap->imageData || current < 0 || static_cast<size_t>(current) >= m_vecDebugMask.size()) return;
  const PanoramaSizeInfo& size = GetDebugCanvas().size;
  // The smaller of the two sizes is walked, so the cut map is never read past its width or height.
  const int32_t width = std::min(overlap.width, cutMap->width);
  const int32_t height = std::min(overlap.height, cutMap->height);
  for (int32_t v = 0; v < height; ++v) {
    for (int32_t u = 0; u < width; ++u) {
      // Overlap coordinates are relative to the panorama's origin and may be negative: overlap.x =
      // -100, u = 5 and an offset of 600 give canvas column 505.
      const int64_t x = int64_t{overlap.x} + u + size.nOffsetX;
      const int64_t y = int64_t{overlap.y} + v + size.nOffsetY;
      const uint8_t cut = reinterpret_cast<const uint8_t*>(cutMap->imageData)[int64_t{v} * cutMap->rowStride + u];
      if (cut == 0) {
        engutil::QvImage* mask = m_vecDebugMask[static_cast<size_t>(current)].get();
        if (!IsOutOfRange(static_cast<int>(x), static_cast<int>(y), mask->width, mask->height))
          *MaskPixel(mask, x, y) = 0;
      } else if (cut == 255) {
        // Masks after `current` are left alone.
        for (int k = 0; k < current; ++k) {
          engutil::QvImage* mask = m_vecDebugMask[static_cast<size_t>(k)].get();
          if (!IsOutOfRange(static_cast<int>(x), static_cast<int>(y), mask->width, mask->height))
            *MaskPixel(mask, x, y) = 0;
        }
      }
    }
  }
}

// The bands replace the filled masks in place, so this belongs after any step that still needs the
// full coverage, such as RefineDebugMask. The result is false whatever the masks hold.
bool PanoramaProcess::GetDebugMaskBoundary() {
  for (engutil::QvImagePtr& mask : m_vecDebugMask) KeepInnerBand(mask.get(), 5);
  return false;
}

void PanoramaProcess::ReleaseDebugMask() { m_vecDebugMask.clear(); }

// Writes one picture per distinct image path. With records A, B, A, the first pass merges mask 2
// into mask 0 and saves it, the second saves B, and the third is skipped as handled. The merge
// alters the stored masks.
void PanoramaProcess::SaveDebugMask(const std::string& folder) {
  const size_t count = std::min(m_vecDebugMask.size(), m_vecRenderInfo.size());
  std::vector<bool> handled(count, false);
  for (size_t i = 0; i < count; ++i) {
    if (handled[i]) continue;
    handled[i] = true;
    engutil::QvImage* mask = m_vecDebugMask[i].get();
    // The parts of an image split at the +-pi seam are one picture.
    for (size_t j = count; j-- > 0;) {
      // Parts are recognised by an equal path. Each is marked as handled once merged, so it gets
      // no file of its own.
      if (j == i || handled[j] || m_vecRenderInfo[j].strPath != m_vecRenderInfo[i].strPath) continue;
      const engutil::QvImage* other = m_vecDebugMask[j].get();
      for (int64_t y = 0; y < std::min(mask->height, other->height); ++y)
        for (int64_t x = 0; x < std::min(mask->width, other->width); ++x)
          *MaskPixel(mask, x, y) |= reinterpret_cast<const uint8_t*>(other->imageData)[y * other->rowStride + x];
      handled[j] = true;
    }
    engutil::qvSaveImage((folder + "/" + StemOfPath(m_vecRenderInfo[i].strPath) + "-mask.png").c_str(), mask);
  }
}

// The blended canvas is saved for any step, but the mask band needs a mask with that index.
void PanoramaProcess::SaveBlendImageStepByStep(const std::string& imagePath, int step) {
  if (!m_pPanoramaImage) return;
  engutil::qvSaveImage(DebugPicturePath(m_strDebugFolder, "step%d_result-%s.png", step, imagePath).c_str(),
                       m_pPanoramaImage);
  if (step < 0 || static_cast<size_t>(step) >= m_vecDebugMask.size()) return;
  // The band is cut from a copy, because the stored mask must stay filled for later seams and for
  // SaveDebugMask.
  engutil::QvImagePtr band(qvCreateAndCopyImage(m_vecDebugMask[static_cast<size_t>(step)].get()));
  if (!band || !band->imageData) return;
  KeepInnerBand(band.get(), 5);
  engutil::qvSaveImage(DebugPicturePath(m_strDebugFolder, "step%d_mask-%s.png", step, imagePath).c_str(),
                       band.get());
}

// Draws the cut without blending onto a copy, so the real canvas stays untouched. The caller owns
// the returned image; null means there was no canvas or the copy failed.
engutil::QvImage* PanoramaProcess::ComposeGraphCutStep(const engutil::QvImage* warped,
                                                      const engutil::QvImage* warpedMask,
                                                      const engutil::QvImage* cutMap, const engutil::QvRect& imageRect,
                                                      const engutil::QvRect& overlap) {
  if (!m_pPanoramaImage) return nullptr;
  engutil::QvImagePtr composite(qvCreateAndCopyImage(m_pPanoramaImage));
  if (!composite || !composite->imageData) return nullptr;
  RenderNoBlendPanorama(composite.get(), warped, warpedMask, cutMap, imageRect, overlap, GetDebugCanvas().size);
  return composite.release();
}

void PanoramaProcess::SaveGraphCutStepbyStep(const engutil::QvImage* warped, const engutil::QvImage* warpedMask,
                                             const engutil::QvImage* cutMap, const engutil::QvRect& imageRect,
                                             const engutil::QvRect& overlap, int step, const std::string& imagePath) {
  // Takes ownership of the composite, which is freed on every way out.
  engutil::QvImagePtr composite(ComposeGraphCutStep(warped, warpedMask, cutMap, imageRect, overlap));
  if (!composite) return;
  engutil::qvSaveImage(DebugPicturePath(m_strDebugFolder, "step%d_graphcut-%s.png", step, imagePath).c_str(),
                       composite.get());
}

// Shows the host the cut composite with a coloured border around the area this image contributes.
// The composite is freed on return, so the picture passed to the callback is valid only until
// then.
void PanoramaProcess::SaveGraphCutStepbyStepDemo(const engutil::QvImage* warped, const engutil::QvImage* warpedMask,
                                                 const engutil::QvImage* cutMap, const engutil::QvRect& imageRect,
                                                 const engutil::QvRect& overlap, int) {
  if (!m_pfnShowImage || !m_pPanoramaImage) return;
  engutil::QvImagePtr composite(ComposeGraphCutStep(warped, warpedMask, cutMap, imageRect, overlap));
  if (!composite) return;
  // The written area: the warped mask's pixels the cut keeps, on the
  // canvas.
  const PanoramaSizeInfo& size = GetDebugCanvas().size;
  // Has the composite's size, so the final loop can use one pair of coordinates for both images.
  engutil::QvImagePtr written(qvCreateImageAndChkBuf(engutil::QvSize{composite->width, composite->height}, 8, 1));
  std::memset(written->imageData, 0, static_cast<size_t>(written->rowStride) * static_cast<size_t>(written->height));
  if (warpedMask && warpedMask->imageData) {
    for (int64_t v = 0; v < std::min(imageRect.height, warpedMask->height); ++v) {
      for (int64_t u = 0; u < std::min(imageRect.width, warpedMask->width); ++u) {
        if (reinterpret_cast<const uint8_t*>(warpedMask->imageData)[v * warpedMask->rowStride + u] == 0) continue;
        const int64_t x = imageRect.x + u;
        const int64_t y = imageRect.y + v;
        // The cut map counts only where the overlap and the map both reach; elsewhere the image
        // keeps its pixel. With overlap.x = 100 and width 50, x = 149 reads map column 49, while x
        // = 150 is outside and kept.
        if (cutMap && cutMap->imageData && x >= overlap.x && y >= overlap.y &&
            x < int64_t{overlap.x} + std::min(overlap.width, cutMap->width) &&
            y < int64_t{overlap.y} + std::min(overlap.height, cutMap->height) &&
            reinterpret_cast<const uint8_t*>(cutMap->imageData)[(y - overlap.y) * cutMap->rowStride +
                                                                (x - overlap.x)] == 0)
          continue;
        const int64_t cx = x + size.nOffsetX;
        const int64_t cy = y + size.nOffsetY;
        // Pixels that fall outside the canvas are dropped before the unchecked write.
        if (cx < 0 || cy < 0 || cx >= written->width || cy >= written->height) continue;
        *MaskPixel(written.get(), cx, cy) = 255;
      }
    }
  }
  // The filled area becomes an outline here; without this the loop below would paint over the
  // whole image.
  KeepInnerBand(written.get(), 7);
  for (int64_t y = 0; y < composite->height; ++y)
    for (int64_t x = 0; x < composite->width; ++x)
      if (*MaskPixel(written.get(), x, y))
        std::memcpy(reinterpret_cast<uint8_t*>(composite->imageData) + y * composite->rowStride + x * 3, kDemoBorder,
                    3);
  (void)m_pfnShowImage(nullptr, composite.get());
  std::this_thread::yield();
}

}  // namespace panorama
