// The burst-shot background: the plain plate of the boundary detection (the
// base frame with its own subject's region taken from one other frame) and
// the rebuild of the process stage (the region refilled from the frames
// farthest in time first, tone-matched to the base, voted per pixel where
// no frame is free, and blended in with the mean-value clone).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "panorama/engine/PanoramaProcess.h"
#include "panorama/burstshot/MaskToolkit.h"
#include "panorama/geometry/ImageOps.h"

namespace panorama {

using engutil::QvImage;
using engutil::QvRect;

// Copies the base into a new image that the caller owns, then overwrites the rectangle with the
// reference's pixels, found through h, with no tone matching or blending. Returns null without
// either image or when the base does not have three channels.
QvImage* PanoramaProcess::BSBuildBackgroundImage(const QvImage* base, const QvImage* reference, const QvRect& rect,
                                                 const HomographyData& h) {
  if (!base || !reference || base->channels != 3) return nullptr;
  engutil::QvImagePtr plate(qvCreateImageAndChkBuf(engutil::QvSize{base->width, base->height}, 8, 3));
  CopyImagePixels(*base, *plate.get());
  Homography homography;
  std::memcpy(homography.h, h.fH, sizeof(homography.h));
  // The rectangle is clipped to the plate: the host's subject may reach past
  // the frame's edges.
  const int x0 = std::max(rect.x, 0), y0 = std::max(rect.y, 0);
  const int x1 = std::min(rect.x + rect.width, base->width), y1 = std::min(rect.y + rect.height, base->height);
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = plate->imageData + int64_t(y) * plate->rowStride;
    for (int x = x0; x < x1; ++x) {
      uint8_t sample[3];
      // Where no sample can be had, the base's own pixel stays from the copy.
      if (BSGetTransformPixel3(x, y, homography, reference, sample)) std::memcpy(row + int64_t(x) * 3, sample, 3);
    }
  }
  return plate.release();
}

namespace {

// Cleared because the masks made here are read before they are fully written: 0 means not taken
// yet, 255 taken. The caller owns the image.
QvImage* ZeroImage(int width, int height, int channels) {
  QvImage* image = qvCreateImageAndChkBuf(engutil::QvSize{width, height}, 8, channels);
  std::memset(image->imageData, 0, size_t(image->rowStride) * size_t(height));
  return image;
}

bool Inside(const QvRect& r, int x, int y) { return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height; }

// Neither accessor checks its coordinates; the loops that call them clamp the region to the image
// first.
uint8_t& At1(QvImage& image, int x, int y) { return image.imageData[int64_t(y) * image.rowStride + x]; }
uint8_t* At3(QvImage& image, int x, int y) { return image.imageData + int64_t(y) * image.rowStride + int64_t(x) * 3; }

}  // namespace

// Fills the subject's region frame by frame, lets the voting take what is left, then blends a
// copy. It reads the frames' working images, so it has to run before FreeAllSIFTImage. False means
// the base frame or its image is missing, and then nothing has been changed.
bool PanoramaProcess::BSBuildBackgroundAvoidOverlap() {
  const auto baseIt = std::find_if(m_vImages.begin(), m_vImages.end(),
                                   [&](const ImageInfo* info) { return info->nIndex == m_nBaseFrameId; });
  if (baseIt == m_vImages.end() || !(*baseIt)->pSIFTImage) return false;
  const QvImage& base = *(*baseIt)->pSIFTImage;
  const int W = base.width, H = base.height;
  if (!m_pBackgroundWork || m_pBackgroundWork->width != W || m_pBackgroundWork->height != H) {
    engutil::qvReleaseImage(&m_pBackgroundWork);
    m_pBackgroundWork = qvCreateImageAndChkBuf(engutil::QvSize{W, H}, 8, 3);
  }
  CopyImagePixels(base, *m_pBackgroundWork);
  QvImageAutoRelease owned;
  QvImage* filled = ZeroImage(W, H, 1);
  owned.Add(filled);
  // Drops by one for each pixel a frame supplies; reaching 0 ends the search early and makes the
  // voting unnecessary.
  int remaining = m_rcBaseObject.width * m_rcBaseObject.height;

  BSPatchList patches;
  const int n = static_cast<int>(m_vImages.size());
  const int g = static_cast<int>(baseIt - m_vImages.begin());
  bool done = false;
  // Walks inwards from the largest distance to the base, the earlier frame first at equal
  // distance; positions outside the list are refused by the callee. With n = 7 and g = 2, s starts
  // at 4 and the frames tried are 6, 5, 0, 4, 1, 3. The base itself (s = 0) is not tried.
  for (int s = std::max(g, n - g - 1); s >= 1 && !done; --s) {
    done = BSBuildBackgroundImageToneMatching(g - s, filled, m_pBackgroundWork, patches, remaining, owned);
    if (!done) done = BSBuildBackgroundImageToneMatching(g + s, filled, m_pBackgroundWork, patches, remaining, owned);
  }
  QvImage* voting = nullptr;
  if (remaining > 0) BSBuildBackgroundImageByVoting(m_pBackgroundWork, filled, patches, voting, owned);
  if (!m_pBackground || m_pBackground->width != W || m_pBackground->height != H) {
    engutil::qvReleaseImage(&m_pBackground);
    m_pBackground = qvCreateImageAndChkBuf(engutil::QvSize{W, H}, 8, 3);
  }
  // The blend works on this copy, so m_pBackgroundWork keeps the unblended fill.
  CopyImagePixels(*m_pBackgroundWork, *m_pBackground);
  BSSeamlessProcess(m_pBackground, filled, patches, voting);
  return true;
}

// Takes from one frame the region's pixels that are still open. True only when the region is
// complete; false covers both a frame that was skipped, which leaves no patch, and one that left
// pixels open.
bool PanoramaProcess::BSBuildBackgroundImageToneMatching(int position, QvImage* filled, QvImage* background,
                                                         BSPatchList& patches, int& remaining,
                                                         QvImageAutoRelease& owned) {
  if (position < 0 || position >= static_cast<int>(m_vImages.size())) return false;
  ImageInfo* info = m_vImages[size_t(position)];
  const BSObjectSegmentationData* record = GetSegmentationData(info->nIndex);
  if (!record || record->bBlurred || !info->pSIFTImage) return false;
  const ImageInfo* base = GetImageInfo(m_nBaseFrameId);
  if (!base || !base->pSIFTImage) return false;
  const int W = background->width, H = background->height;
  QvImage* patch = ZeroImage(W, H, 1);
  owned.Add(patch);

  const QvRect& region = m_rcBaseObject;
  // An eighth of the region's shorter side, but at least 5 pixels: a 200x120 region gets 15, a
  // 30x30 region gets 5 instead of 3.
  const int margin = std::max(std::min(region.width, region.height) / 8, 5);
  QvRect outer = engutil::qvEnlargeRect(region, margin, margin, margin, margin);
  if (outer.x <= 0) outer.x = 0;
  if (outer.y <= 0) outer.y = 0;
  if (outer.x + outer.width >= W) outer.width = W - outer.x - 1;
  if (outer.y + outer.height >= H) outer.height = H - outer.y - 1;

  Homography h;
  std::memcpy(h.h, record->homography.fH, sizeof(h.h));
  ToneMatchingData tone;
  ToneMatchingADDNLConstraintParam constraint{outer, region, record->rcBaseObject, 0, 0};
  ToneMatchingExposure(*base->pSIFTImage, *info->pSIFTImage, h, tone, false, &IsInArea, &constraint);
  // The tone tables are used only when more than a quarter of the ring between outer and region
  // gave samples. For a 200x120 region inside a 230x150 outer rectangle that is (34500 - 24000) /
  // 4 = 2625, so 2626 samples are enough and 2625 are not; below that the pixels are copied
  // unmapped.
  const int threshold = (outer.width * outer.height - region.width * region.height) / 4;
  const bool mapped = tone.nSampleCount > threshold;

  const int x1 = std::min(region.x + region.width, W), y1 = std::min(region.y + region.height, H);
  for (int y = std::max(region.y, 0); y < y1; ++y) {
    for (int x = std::max(region.x, 0); x < x1; ++x) {
      // The record's rectangle is compared in base coordinates, before the point is mapped into
      // the frame. A pixel already filled is left alone, so the frame tried first keeps it.
      if (Inside(record->rcBaseObject, x, y) || At1(*filled, x, y)) continue;
      uint8_t sample[3];
      if (!BSGetTransformPixel3(x, y, h, info->pSIFTImage, sample)) continue;
      uint8_t* out = At3(*background, x, y);
      if (mapped) {
        // The tables run opposite to the pixel's channels: byte 0 goes through lut[2], byte 2
        // through lut[0].
        out[0] = tone.lut[2][sample[0]];
        out[1] = tone.lut[1][sample[1]];
        out[2] = tone.lut[0][sample[2]];
      } else {
        std::memcpy(out, sample, 3);
      }
      // The patch remembers what came from this frame, so that it can be blended on its own later;
      // filled is the union over all frames.
      At1(*patch, x, y) = 255;
      At1(*filled, x, y) = 255;
      --remaining;
    }
  }
  // The list only refers to the mask, which stays in owned; owned must therefore outlive the
  // blending.
  patches.emplace_back(info->nIndex, patch);
  return remaining == 0;
}

// Gathers one sample per usable frame and settles each channel separately, so the result need not
// be a colour that any single frame shows. False when no frame reaches the point.
bool PanoramaProcess::BSGetPixelValueByVoting(int x, int y, uint8_t out[3]) {
  std::vector<int> channels[3];
  for (const ImageInfo* info : m_vImages) {
    // Only excluded frames and those without an image are passed over. Unlike the frame-by-frame
    // fill, blurred frames vote too, and a frame's own subject rectangle is not tested.
    if (!info->pSIFTImage || std::find(m_vecExcludedFrameIds.begin(), m_vecExcludedFrameIds.end(), info->nIndex) !=
                                 m_vecExcludedFrameIds.end())
      continue;
    Homography h;
    if (!m_bIdentityAlignment) {
      const auto pair =
          std::find_if(m_vVerifiedMatchings.begin(), m_vVerifiedMatchings.end(),
                       [&](const ImageMatchingInfo* m) { return m->pImage2 && m->pImage2->nIndex == info->nIndex; });
      // The alignment makes no pair for the base frame, so the base votes only under the identity
      // alignment, where h keeps its initial identity.
      if (pair == m_vVerifiedMatchings.end()) continue;
      std::memcpy(h.h, (*pair)->fHomography, sizeof(h.h));
    }
    uint8_t sample[3];
    if (!BSGetTransformPixel3(x, y, h, info->pSIFTImage, sample)) continue;
    for (int c = 0; c < 3; ++c) channels[c].push_back(sample[c]);
  }
  if (channels[0].empty()) return false;
  for (int c = 0; c < 3; ++c) {
    const double value = BSGetValueInNormalDistribution(channels[c]);
    // The fraction is cut off, not rounded: 108.9 becomes 108.
    out[c] = value > 255.0 ? uint8_t(255) : uint8_t(int(value));
  }
  return true;
}

// Averages the values, each weighted by its density under the normal distribution fitted to them,
// which pulls the result away from outliers. For 100, 100, 100, 200 the mean is 125 and sigma
// about 43.3; the weights stand at about 0.85 to 0.22, and the result is about 108.
double PanoramaProcess::BSGetValueInNormalDistribution(std::vector<int>& values) {
  if (values.empty()) return 0.0;
  const double n = double(values.size());
  int64_t sum = 0;
  double squares = 0.0;
  for (int v : values) {
    sum += v;
    squares += double(v) * double(v);
  }
  const double mean = double(sum) / n;
  // Rounding can take the difference slightly below zero, where the square root would give NaN.
  const double sigma = std::sqrt(std::max(squares / n - mean * mean, 0.0));
  // sqrt(2 pi) as single precision holds it.
  constexpr double kRootTwoPi = 2.5066282749176025;
  std::vector<double> weights(values.size());
  float total = 0.0f;
  for (size_t i = 0; i < values.size(); ++i) {
    const double d = double(values[i]) - mean;
    // With equal values sigma is 0 and the density would divide by zero. The constant -1 cancels
    // against the total: four values of 80 give a total of -4, a share of 1/4 each, and 80 again.
    weights[i] = sigma > 0.0 ? std::exp(-(d * d) / (2.0 * sigma * sigma)) / (kRootTwoPi * sigma) : -1.0;
    total += float(weights[i]);
  }
  double result = 0.0;
  for (size_t i = 0; i < values.size(); ++i) result += double(values[i]) * (weights[i] / double(total));
  return result;
}

// Writes each voted pixel twice, into the background and into a separate picture that the blending
// reads as its source. A pixel without a vote keeps what the background held, the base's pixel,
// and stays out of the patch.
void PanoramaProcess::BSBuildBackgroundImageByVoting(QvImage* background, QvImage* filled, BSPatchList& patches,
                                                     QvImage*& voting, QvImageAutoRelease& owned) {
  const int W = background->width, H = background->height;
  voting = ZeroImage(W, H, 3);
  owned.Add(voting);
  QvImage* patch = ZeroImage(W, H, 1);
  owned.Add(patch);
  const QvRect& region = m_rcBaseObject;
  const int x1 = std::min(region.x + region.width, W), y1 = std::min(region.y + region.height, H);
  for (int y = std::max(region.y, 0); y < y1; ++y) {
    for (int x = std::max(region.x, 0); x < x1; ++x) {
      if (At1(*filled, x, y)) continue;
      uint8_t value[3];
      if (!BSGetPixelValueByVoting(x, y, value)) continue;
      std::memcpy(At3(*background, x, y), value, 3);
      std::memcpy(At3(*voting, x, y), value, 3);
      At1(*filled, x, y) = 255;
      At1(*patch, x, y) = 255;
    }
  }
  // The id -1 marks the voted patch; BSSeamlessProcess picks its source image by it.
  patches.emplace_back(-1, patch);
}

// Blends the patches into the background one after another, in the order they were filled. The
// valid mask is overwritten as scratch, so the caller's record of filled pixels is gone
// afterwards.
void PanoramaProcess::BSSeamlessProcess(QvImage* background, QvImage* valid, BSPatchList& patches, QvImage* voting) {
  const int W = background->width, H = background->height;
  std::memset(valid->imageData, 255, size_t(valid->rowStride) * size_t(H));
  const QvRect& region = m_rcBaseObject;
  const int rx0 = std::max(region.x, 0), ry0 = std::max(region.y, 0);
  const int rx1 = std::min(region.x + region.width, W), ry1 = std::min(region.y + region.height, H);
  for (int y = ry0; y < ry1; ++y)
    for (int x = rx0; x < rx1; ++x) At1(*valid, x, y) = 0;
  // Taken before the first clone: the background changes with every patch, and later patches must
  // still read their unblended pixels.
  engutil::QvImagePtr source(qvCreateImageAndChkBuf(engutil::QvSize{W, H}, 8, 3));
  CopyImagePixels(*background, *source.get());
  m_meanValueClone.SetImageSize(W, H);
  for (const auto& [id, patch] : patches) {
    for (int y = ry0; y < ry1; ++y)
      for (int x = rx0; x < rx1; ++x) At1(*valid, x, y) = At1(*patch, x, y) ? 0 : 255;
    engutil::CloneImage from{}, to{};
    engutil::CloneMask mask{}, validMask{};
    SetCloneImage(from, id == -1 && voting ? voting : source.get());
    SetCloneImage(to, background);
    SetCloneMask(mask, patch);
    SetCloneMask(validMask, valid);
    m_meanValueClone.ProcessMeanValueClone(from, to, mask, engutil::BLENDING_PREVIEW, validMask);
    m_meanValueClone.ReleaseBuffer();
  }
}

}  // namespace panorama
