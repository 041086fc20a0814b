// Moving-object boundary detection, the last step of the burst-shot analyze
// stage: every aligned frame is compared with the background plate in base
// coordinates, the difference map is thresholded at a level that keeps the
// changed area plausible, cleaned and reduced to its largest region, whose
// bounding box becomes the frame's subject rectangle.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "panorama/burstshot/MaskToolkit.h"
#include "panorama/engine/PanoramaProcess.h"
#include "panorama/geometry/ImageOps.h"

namespace panorama {

using engutil::QvImage;
using engutil::QvRect;

namespace {

// Matches by frame id (nIndex), not by position in the list.
bool IsExcluded(const std::vector<int32_t>& excluded, int id) {
  return std::find(excluded.begin(), excluded.end(), id) != excluded.end();
}

}  // namespace

// Builds one side of the comparison: the borrowed image, its blurred copy and the mask saying
// where that blur counts. The two new images leave as raw pointers with every own flag cleared, so
// the caller must raise bOwnBlurredImage and bOwnValidMask itself, while bOwnImage stays 0 for the
// borrowed image.
void PanoramaProcess::BSPrepareSubtractionData(QvImage* image, float residualX, float residualY,
                                               BSSubtractionData& out) {
  const int width = image->width, height = image->height;
  // A worse alignment gets a wider blur. With a base width of 5 and residuals 0.3 and 0.4, the
  // error of 0.5 gives table step 2 and a box of 11.
  const int g = BSWeightBlurBoxWidth(GetBlurBoxWidth(width, height), residualX, residualY);
  engutil::QvImagePtr blurred(qvCreateImageAndChkBuf(engutil::QvSize{width, height}, 8, 3));
  BSBlurProcess(image, blurred.get(), g);
  engutil::QvImagePtr valid(qvCreateImageAndChkBuf(engutil::QvSize{width, height}, 8, 1));
  std::memset(valid->imageData, 0, size_t(valid->rowStride) * size_t(height));
  // The box filter leaves border pixels as unblurred source copies, so the subtraction needs this
  // mask to avoid comparing a blurred pixel with a sharp one.
  BSSetEdgeValidMask(*valid.get(), g);
  out.pImage = image;
  out.pBlurredImage = blurred.release();
  out.pValidMask = valid.release();
  out.bOwnImage = out.bOwnBlurredImage = out.bOwnValidMask = 0;
}

// Walks the plate's pixels and samples the frame through h, so the map is in base coordinates.
// Pixels that h takes outside the frame are not written, which is why the caller must clear the
// map first.
bool PanoramaProcess::BSBackgroundSubtraction4Blur(const BSSubtractionData& background, const BSSubtractionData& frame,
                                                   const Homography& h, QvImage& map) {
  const QvImage& b = *background.pImage;
  for (int y = 0; y < b.height; ++y) {
    const int64_t rowOffset = int64_t(y) * b.rowStride;
    const int64_t validOffset = int64_t(y) * background.pValidMask->rowStride;
    uint8_t* out = map.imageData + int64_t(y) * map.rowStride;
    for (int x = 0; x < b.width; ++x) {
      uint8_t sample[3];
      if (!BSGetTransformPixel3(x, y, h, frame.pImage, sample)) continue;
      const uint8_t m = background.pValidMask->imageData[validOffset + x];
      uint8_t v = 0;
      if (!BSGetTransformPixel1(x, y, h, frame.pValidMask, v)) v = 0;
      const uint8_t* ours = nullptr;
      // Both sides must come from the same kind of image: blurred against blurred where both masks
      // agree, otherwise the sharp plate pixel against the sharp sample already fetched.
      if (v != 0 && m != 0) {
        ours = background.pBlurredImage->imageData + int64_t(y) * background.pBlurredImage->rowStride + int64_t(x) * 3;
        BSGetTransformPixel3(x, y, h, frame.pBlurredImage, sample);
      } else {
        ours = b.imageData + rowOffset + int64_t(x) * b.channels;
      }
      const uint8_t value = BSPixelSubtraction(ours, sample);
      uint8_t* p = out + int64_t(x) * map.channels;
      for (int c = 0; c < map.channels; ++c) p[c] = value;
    }
  }
  return true;
}

// Picks the threshold from the cumulative histogram, so that fewer than area pixels lie above the
// starting level c.
void PanoramaProcess::BSFindConvergenceThreshold(const QvImage& map, int area, int& low, int& high) {
  int64_t cum[256] = {};
  for (int y = 0; y < map.height; ++y) {
    const uint8_t* row = map.imageData + int64_t(y) * map.rowStride;
    for (int x = 0; x < map.width; ++x) ++cum[row[int64_t(x) * map.channels]];
  }
  for (int v = 1; v < 256; ++v) cum[v] += cum[v - 1];
  const int64_t total = int64_t(map.width) * map.height;
  int c = 0;
  for (int v = 0; v < 256; ++v) {
    // With 1000 pixels and an area of 400, c is the first level that has more than 600 pixels at
    // or below it.
    if (total - cum[v] < area) {
      c = v;
      break;
    }
  }
  int run = 0;
  for (int i = c + 1; i < 256; ++i) {
    if (cum[i] == 0) {
      run = 0;
      continue;
    }
    if (++run == 1) low = i - 1;
    if (run == 3) {
      high = i;
      return;
    }
  }
  // Reached when no three levels in a row follow, for example when c is 253 or more; both results
  // then fall back to c.
  low = high = c;
}

// Turns the difference map, in place, into the mask of its largest region and returns that
// region's bounding box. The grey differences are lost, so a caller that needs them must copy the
// map first.
void PanoramaProcess::BSBoundaryDetection(QvImage& map, int threshold, int openingSize, int finalSize,
                                          int joiningSize, QvRect& rect) {
  Thresholding1C(map, map, uint8_t(threshold), 255, 0);
  // Opening and dilation both use this buffer as scratch, so it must have the map's size before
  // either runs.
  BSConfigTempBuffer(map.width, map.height, 1);
  Opening1C(map, openingSize, *m_pTempBuffer);
  // Labelling overwrites its image, so it works on a copy, and the map is then rewritten from the
  // labels.
  engutil::QvImagePtr labels(qvCreateAndCopyImage(&map));
  if (!labels || !labels->imageData) throw std::bad_alloc();
  if (joiningSize == 1) {
    Label1C(*labels.get(), 1, 128);
  } else {
    NeightboringLabel1C(*labels.get(), joiningSize, 1, 128);
  }
  const int largest = GetMaxCountLabel(*labels.get(), 1, 128);
  // No region was found: the map is cleared, so the dilation and the rectangle see an empty mask.
  if (largest < 0) {
    std::memset(map.imageData, 0, size_t(map.rowStride) * size_t(map.height));
  } else {
    FilterMask1C(*labels.get(), map, uint8_t(largest));
  }
  Dilate1C(map, finalSize, *m_pTempBuffer);
  GetBoundaryRect1C(map, rect);
}

// Appends one record for the base frame and one for each other frame that has a homography.
// Records follow list order, and each search is bounded by the subject size in the record before
// it.
bool PanoramaProcess::BSObjectBoundaryDetection() {
  SetBurstShotState(BS_OBJECT_BOUNDARY_DETECTION);
  BSProgressElement* row = BSGetProgressElement(BS_OBJECT_BOUNDARY_DETECTION);
  BSInitializeProgressBar(row, static_cast<int32_t>(m_vImages.size()) + 1);

  std::vector<ImageInfo*> aligned;
  int b = -1;
  for (ImageInfo* info : m_vImages) {
    if (IsExcluded(m_vecExcludedFrameIds, info->nIndex)) continue;
    // b is the base's position among the frames kept, which differs from its id once earlier
    // frames are excluded.
    if (info->nIndex == m_nBaseFrameId) b = static_cast<int>(aligned.size());
    aligned.push_back(info);
  }
  if (b < 0) return false;
  const int after = static_cast<int>(aligned.size()) - b - 1;
  // Takes the end of the list farther from the base. With 7 frames and b = 4, 2 follow and 4
  // precede, so the first is used; a tie takes the last.
  ImageInfo* reference = after < b ? aligned.front() : aligned.back();
  HomographyData referenceData;
  if (!GetHomographyData(reference->nIndex, referenceData)) return false;

  const ImageInfo* base = aligned[size_t(b)];
  if (base->pSIFTImage && reference->pSIFTImage) {
    QvImage* plate = BSBuildBackgroundImage(base->pSIFTImage, reference->pSIFTImage, m_rcBaseObject, referenceData);
    // The old plate is released only after the new one has been built, so an exception during the
    // build leaves the member valid.
    engutil::qvReleaseImage(&m_pBackgroundWork);
    m_pBackgroundWork = plate;
  }
  BSPlusOneLevelProgressBar(row);

  engutil::QvImagePtr map(qvCreateImageAndChkBuf(engutil::QvSize{m_nWorkWidth, m_nWorkHeight}, 8, 1));
  const int openingSize = 2 * GetOpeningRadius(m_nWorkWidth, m_nWorkHeight) + 1;
  const int finalSize = 2 * GetClosingRadius(m_nWorkWidth, m_nWorkHeight) + 1;
  // Forced odd; neighbour distances below 8 give 1, which selects plain labelling, and 20 gives 5.
  const int joiningSize = (GetNeighborDistance(m_nWorkWidth, m_nWorkHeight) / 4) | 1;
  m_debugInfo.strStage = "BLUR";

  for (ImageInfo* info : m_vImages) {
    // The records made so far stay in the list; the stage worker sees the failure and runs the
    // clean-up given by BSAnalyze.
    if (IsCancelled()) return false;
    if (IsExcluded(m_vecExcludedFrameIds, info->nIndex)) continue;
    BSObjectSegmentationData record;
    record.nBaseFrameId = m_nBaseFrameId;
    record.nFrameId = info->nIndex;
    record.nShowIndex = 255;
    if (info->nIndex == m_nBaseFrameId) {
      record.homography = HomographyData{};
      record.homography.fMeanResidualX = referenceData.fMeanResidualX;
      record.homography.fMeanResidualY = referenceData.fMeanResidualY;
      record.rcBaseObject = m_rcBaseObject;
      m_vecSegmentationData.push_back(record);
    } else {
      // A missing image fails the whole stage, whereas a missing homography only leaves this frame
      // without a record.
      if (!info->pSIFTImage) return false;
      if (GetHomographyData(info->nIndex, record.homography)) {
        // Without a plate there is nothing to compare against.
        if (!m_pBackgroundWork) return false;
        // The map is shared by all frames, and the subtraction skips pixels outside the frame, so
        // old differences would otherwise remain there.
        std::memset(map->imageData, 0, size_t(map->rowStride) * size_t(map->height));
        const float rx = record.homography.fMeanResidualX, ry = record.homography.fMeanResidualY;
        BSSubtractionData background;
        // The plate is blurred again for each frame because the box size depends on that frame's
        // residual.
        BSPrepareSubtractionData(m_pBackgroundWork, rx, ry, background);
        background.bOwnBlurredImage = background.bOwnValidMask = 1;
        BSSubtractionData frame;
        BSPrepareSubtractionData(info->pSIFTImage, rx, ry, frame);
        frame.bOwnBlurredImage = frame.bOwnValidMask = 1;

        int pw = 0, ph = 0;
        if (!m_vecSegmentationData.empty()) {
          pw = m_vecSegmentationData.back().rcBaseObject.width;
          ph = m_vecSegmentationData.back().rcBaseObject.height;
        }
        const Homography h = BSRecordHomography(record.homography);
        BSBackgroundSubtraction4Blur(background, frame, h, *map.get());
        // Keeps the grey differences, since the boundary detection below overwrites the map.
        engutil::QvImagePtr detection(qvCreateImageAndChkBuf(engutil::QvSize{map->width, map->height}, 8, 1));
        CopyImagePixels(*map.get(), *detection.get());
        m_debugInfo.nFrameIndex = static_cast<int32_t>(m_vecSegmentationData.size()) + 1;

        // For a 1000 x 800 frame the limit is 320000 pixels. A previous subject of 200 x 300
        // allows 240000; with no previous record the size is 0 x 0 and the full limit applies.
        const int area = BSCalculatePixelSizeLowBound(QvRect{0, 0, pw, ph}, m_nWorkWidth, m_nWorkHeight);
        int low = 0, high = 0;
        BSFindConvergenceThreshold(*map.get(), area, low, high);
        // The floor of 5 matters for nearly equal images: an all-zero map gives high = 3. The
        // detection mask below uses high without this floor.
        BSBoundaryDetection(*map.get(), std::max(high, 5), openingSize, finalSize, joiningSize, record.rcBaseObject);
        Thresholding1C(*detection.get(), *detection.get(), uint8_t(high), 255, 0);
        // Room is made before release() gives up the mask's owner, so push_back need not allocate
        // while only a raw pointer holds the mask.
        m_vecSegmentationData.reserve(m_vecSegmentationData.size() + 1);
        record.pDetectionMask = detection.release();
        m_vecSegmentationData.push_back(record);
      }
    }
    BSPlusOneLevelProgressBar(row);
  }
  return true;
}

}  // namespace panorama
