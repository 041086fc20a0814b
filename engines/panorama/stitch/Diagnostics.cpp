// What a finished stitch tells its host and its developer: which added
// paths each panorama uses, and pictures of the feature matches of a pair
// or of one image's features.
//
// The match pictures go to the working directory under fixed names; the
// paths the host passes are only handed back to its own image callbacks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/draw/QvImageDraw.h"
#include "panorama/engine/PanoramaProcess.h"
#include "panorama/geometry/ImageOps.h"

namespace panorama {

namespace {

// Between and below the two pictures of a match canvas, in pixels.
constexpr int32_t kMatchMargin = 50;
// Colours are packed with one channel per byte, the way DrawMatchingPair builds them.
constexpr int32_t kWhite = 0xffffff;
// Only the highest of the three bytes is set, the one that r3 fills in DrawMatchingPair.
constexpr int32_t kFeatureColour = 0xff0000;

// The picture resized bilinearly into `rect` of the canvas.
void ResizeIntoRect(const engutil::QvImage* picture, engutil::QvImage* canvas, const engutil::QvRect& rect) {
  // The region of interest confines the resize to `rect`. It has to be reset afterwards, because
  // the circles, lines and text are placed in whole-canvas coordinates.
  engutil::qvSetImageROI(canvas, rect);
  (void)engutil::ippiResize(picture, canvas, engutil::kResizeLinear);
  engutil::qvResetImageROI(canvas);
}

// Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
engutil::QvPoint NearestPoint(float x, float y) {
  return engutil::QvPoint{static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y))};
}

}  // namespace

// The scan stops one character past the limit, so an overlong or unterminated string is not read
// to its end. A path of exactly kMaxHostPathLength characters is accepted, one more is refused,
// and so is null.
bool PanoramaProcess::IsHostPathUsable(const char* path) {
  return path && strnlen(path, kMaxHostPathLength + 1) <= kMaxHostPathLength;
}

HRESULT PanoramaProcess::GetIsImagesPickedSequence(int32_t index, std::vector<bool>& picked) {
  try {
    // The index must fit both the panorama count and the list itself, as the two are separate
    // members. On a bad index `picked` is left unchanged.
    if (index < 0 || index >= m_nPanoramaCount || static_cast<size_t>(index) >= m_vPickedSequences.size())
      return E_FAIL;
    picked = m_vPickedSequences[static_cast<size_t>(index)];
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// Looks up the pair by its two image indices, fetches both pictures through the host at working
// size and passes them to DumpMatching. S_OK says that the drawing ran, not that the file was
// written, since the save reports nothing back.
HRESULT PanoramaProcess::DumpImageMatchingResult(const char* pathA, int32_t indexA, const char* pathB,
                                                 int32_t indexB, bool inliersOnly) {
  try {
    if (!m_pfnRequestImageBuffer || !m_pfnRequestImageSize) return E_FAIL;
    if (!IsHostPathUsable(pathA) || !IsHostPathUsable(pathB)) return E_FAIL;
    // The pairs and the image records of the same run: a pair of one mode
    // is never drawn with the other mode's working sizes.
    const std::vector<ImageMatchingInfo*>* pairs = nullptr;
    const std::vector<ImageInfo*>* images = nullptr;
    if (m_nMode == kProductionMode) {
      pairs = &m_vVerifiedMatchings;
      images = &m_vImages;
    } else if (m_nMode == kIncrementalMode) {
      pairs = &m_vIncrementalMatchings;
      images = &m_vIncrementalImages;
    } else {
      return E_FAIL;
    }
    ImageMatchingInfo* found = nullptr;
    for (ImageMatchingInfo* pair : *pairs) {
      // The order of the indices matters: a pair stored as (2, 5) is not found when asked for as
      // (5, 2).
      if (pair && pair->pImage1 && pair->pImage2 && pair->pImage1->nIndex == indexA &&
          pair->pImage2->nIndex == indexB) {
        found = pair;
        break;
      }
    }
    if (!found) return E_FAIL;
    // The indices are also positions in the image list, so a matching pair alone does not prove
    // them in range.
    if (indexA < 0 || indexB < 0 || static_cast<size_t>(indexA) >= images->size() ||
        static_cast<size_t>(indexB) >= images->size())
      return E_FAIL;
    const ImageInfo* first = (*images)[static_cast<size_t>(indexA)];
    const ImageInfo* second = (*images)[static_cast<size_t>(indexB)];
    if (!first || !second) return E_FAIL;
    engutil::QvImagePtr pictureA(LoadWorkingPicture(pathA, *first));
    if (!pictureA) return E_FAIL;
    engutil::QvImagePtr pictureB(LoadWorkingPicture(pathB, *second));
    if (!pictureB) return E_FAIL;
    DumpMatching(*first, *second, found, pictureA.get(), pictureB.get(), inliersOnly);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// Fetches a picture from the host and resizes it to the size the features were measured at, so
// their coordinates can be drawn without scaling. The caller owns the result; null means the image
// has no working size or the request failed.
engutil::QvImage* PanoramaProcess::LoadWorkingPicture(const char* path, const ImageInfo& image) {
  if (image.nScaledWidth <= 0 || image.nScaledHeight <= 0) return nullptr;
  engutil::QvImage* fetched = nullptr;
  if (!RequestImage(path, fetched)) return nullptr;
  // Owns the fetched picture from here on, so it is freed even if the allocation below throws.
  const engutil::QvImagePtr source(fetched);
  engutil::QvImagePtr working(
      qvCreateImageAndChkBuf(engutil::QvSize{image.nScaledWidth, image.nScaledHeight}, 8, 3));
  (void)engutil::ippiResize(source.get(), working.get(), engutil::kResizeLinear);
  return working.release();
}

// Puts the pictures side by side, tops aligned. Sizes of 640 x 480 and 480 x 640 give a canvas 640
// + 480 + 50 = 1170 wide and 640 + 50 = 690 high, with the second picture starting at column 690.
void PanoramaProcess::DumpMatching(const ImageInfo& first, const ImageInfo& second, const ImageMatchingInfo* pair,
                                   const engutil::QvImage* pictureA, const engutil::QvImage* pictureB,
                                   bool inliersOnly) {
  if (!pair || !pictureA || !pictureB) return;
  const int32_t w1 = first.nScaledWidth;
  const int32_t h1 = first.nScaledHeight;
  const int32_t w2 = second.nScaledWidth;
  const int32_t h2 = second.nScaledHeight;
  // The margins are left as allocated (cleared here).
  engutil::QvImagePtr canvas(
      qvCreateImageAndChkBuf(engutil::QvSize{w1 + w2 + kMatchMargin, std::max(h1, h2) + kMatchMargin}, 8, 3));
  std::memset(canvas->imageData, 0, static_cast<size_t>(canvas->rowStride) * static_cast<size_t>(canvas->height));
  // Drawn before the pictures, which then cover the outline where they touch the top and left
  // edges.
  engutil::qvRectangle(canvas.get(), engutil::QvRect{0, 0, canvas->width, canvas->height}, kWhite, 1);
  ResizeIntoRect(pictureA, canvas.get(), engutil::QvRect{0, 0, w1, h1});
  ResizeIntoRect(pictureB, canvas.get(), engutil::QvRect{w1 + kMatchMargin, 0, w2, h2});
  int drawn = 0;
  if (inliersOnly) {
    for (const FeatureMatchInfo* match : pair->vecInliers) {
      if (match && match->pPoint1 && match->pPoint2)
        DrawMatchingPair(canvas.get(), *match->pPoint1, *match->pPoint2, w1, drawn);
      // Counts skipped entries too, so a label is the match's position in the list and the final
      // value is the length of the list.
      ++drawn;
    }
  } else {
    for (int i = 0; pair->pMatches && i < pair->nMatchCount; ++i) {
      const FeatureMatchInfo& match = pair->pMatches[i];
      if (match.pPoint1 && match.pPoint2) DrawMatchingPair(canvas.get(), *match.pPoint1, *match.pPoint2, w1, drawn);
      ++drawn;
    }
  }
  char name[64];
  // The middle number is the match count, not an index: images 2 and 5 with 37 matches give
  // "debug_matching_result_002_037_005.bmp". Even three 11-character numbers make 61 characters,
  // which fits the buffer.
  std::snprintf(name, sizeof name, "debug_matching_result_%03d_%03d_%03d.bmp", first.nIndex, drawn, second.nIndex);
  engutil::qvSaveImage(name, canvas.get());
}

// The same drawing for the engine's own use, with the paths stored in the image records. Nothing
// is reported to the caller, and exceptions other than bad_alloc pass through.
void PanoramaProcess::DumpImageMatching(const ImageMatchingInfo* pair, bool inliersOnly) {
  try {
    if (!pair || !pair->pImage1 || !pair->pImage2) return;
    if (!m_pfnRequestImageBuffer || !m_pfnRequestImageSize) return;
    engutil::QvImagePtr pictureA(LoadWorkingPicture(pair->pImage1->strPath.c_str(), *pair->pImage1));
    if (!pictureA) return;
    engutil::QvImagePtr pictureB(LoadWorkingPicture(pair->pImage2->strPath.c_str(), *pair->pImage2));
    if (!pictureB) return;
    DumpMatching(*pair->pImage1, *pair->pImage2, pair, pictureA.get(), pictureB.get(), inliersOnly);
  } catch (const std::bad_alloc&) {
    // A debug picture that cannot be had is left out.
  }
}

// Marks the features on a resized copy, so `picture` itself is not drawn on. The feature
// coordinates are already in working size and need no scaling.
void PanoramaProcess::DumpFeature(const ImageInfo& image, const engutil::QvImage* picture, const char* name) {
  try {
    if (!picture || !name || image.nScaledWidth <= 0 || image.nScaledHeight <= 0) return;
    engutil::QvImagePtr working(
        qvCreateImageAndChkBuf(engutil::QvSize{image.nScaledWidth, image.nScaledHeight}, 8, 3));
    (void)engutil::ippiResize(picture, working.get(), engutil::kResizeLinear);
    for (const FeaturePoint* point : image.vecFeatures)
      if (point) engutil::qvFillCircle(working.get(), NearestPoint(point->fX, point->fY), 2, kFeatureColour);
    engutil::qvSaveImage(name, working.get());
  } catch (const std::bad_alloc&) {
    // As above.
  }
}

void PanoramaProcess::DrawMatchingPair(engutil::QvImage* canvas, const FeaturePoint& a, const FeaturePoint& b,
                                       int32_t firstWidth, int number) {
  // Three draws of the engine's own generator: a dump leaves the stitch's
  // samples elsewhere unchanged.
  const int32_t r1 = m_random.Next() % 255;
  const int32_t r2 = m_random.Next() % 255;
  const int32_t r3 = m_random.Next() % 255;
  // One byte per channel: draws of 10, 20 and 30 give 10 + 5120 + 1966080 = 1971210.
  const int32_t colour = r1 + 256 * r2 + 65536 * r3;
  const engutil::QvPoint pointA = NearestPoint(a.fX, a.fY);
  // Moves the second point to where DumpMatching placed its picture: with a first width of 640, x
  // = 100 is drawn at 790. The margin must be the same in both places or the lines miss their
  // features.
  const engutil::QvPoint pointB = NearestPoint(b.fX + static_cast<float>(firstWidth + kMatchMargin), b.fY);
  engutil::qvFillCircle(canvas, pointA, 3, colour);
  engutil::qvFillCircle(canvas, pointB, 3, colour);
  engutil::qvLine(canvas, pointA, pointB, colour);
  engutil::qvPutText(canvas, pointA, "%d", number);
}

void PanoramaProcess::DumpMatchingOfVerifiedPairs() {
  if (!m_setting.bDumpMatching) return;
  for (const ImageMatchingInfo* pair : m_vVerifiedMatchings) {
    // Tested before each pair, so a cancel lets the current picture finish and starts no other.
    if (IsCancelled()) return;
    DumpImageMatching(pair, m_setting.bDumpMatchingOption);
  }
}

void PanoramaProcess::DumpBlendingStepInfo(const char*) {}

void PanoramaProcess::DumpRenderingInfo() {}

}  // namespace panorama
