// The face path of the ROI detector: per face a face, neck and torso with
// their colour models, the subject marks gathered into 8 x 8 block marks,
// the face ellipses pinned as subject, then the grab-cut.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "photo/detection/roi/ROIDetector.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Sets `value` over an inclusive rectangle clipped to the W x H map.
void FillRect(uint8_t* map, int stride, int width, int height, TqRect r, uint8_t value) {
  const int x0 = std::max(0, r.nLeft), x1 = std::min(width - 1, r.nRight);
  const int y0 = std::max(0, r.nTop), y1 = std::min(height - 1, r.nBottom);
  // An empty column range must stop here, because its negative length would become a huge size_t
  // in memset. An empty row range simply skips the loop.
  if (x0 > x1) return;
  for (int y = y0; y <= y1; ++y) std::memset(map + size_t(y) * stride + x0, value, size_t(x1 - x0 + 1));
}

// Zeroes probability rows over a window from its left column rounded down
// to a multiple of 16.
void ClearProbability(float* map, int stride, TqRect w) {
  // Uses the same rounding as the likelihood pass, which also writes the columns left of the
  // window. The window is not clipped here, so it must already lie inside the map.
  const int x0 = w.nLeft & ~15;
  if (w.nRight < x0) return;
  for (int y = w.nTop; y <= w.nBottom; ++y)
    std::fill(map + size_t(y) * stride + x0, map + size_t(y) * stride + w.nRight + 1, 0.0f);
}

}  // namespace

// For score 0.5 and 3000 of 4000 covered: (0.2 + 0.45) * 255 = 165.75, cut to 165. Without seeds
// the answer is 0, which also avoids the division by zero.
int32_t ROIDetector::SeedCoverageStrength(float score, int64_t covered, int64_t total) {
  if (total == 0) return 0;
  const float v = (score * 0.39999998f + (float(covered) / float(total)) * 0.6f) * 255.0f;
  return std::min(255, int32_t(v));
}

// Fits three colour models per face: the face alone, neck plus torso, and a strip from face to
// torso. The first two feed m_pColorRoiMap, the third the subject marks. The marks of all faces
// are merged before a single grab-cut runs. Pixel rectangles here are inclusive.
bool ROIDetector::ProcessGrabCut(uint8_t* roiMap) {
  // Before Initialize the maps and the picture are null: every step below
  // would write through them.
  if (!m_bInitialized) return false;
  const int W = m_nMapWidth, H = m_nMapHeight, S = m_nMapStride;
  const int wb = BlockColumns(), hb = BlockRows(), sb = BlockStride();
  const uint8_t* grey = m_pImageInfo->smallYV12.pY;
  m_grabcut.Initialize(SmallSegmentationPicture(*m_pImageInfo), GRABCUT_MODE_DEFAULT);
  const size_t mapBytes = size_t(H) * S;
  std::memset(m_pWeightMap, 0, mapBytes);
  std::memset(m_pProbabilityMap, 0, mapBytes * sizeof(float));
  std::memset(m_pColorRoiMap, 0, mapBytes);
  std::memset(m_pSampleMask, 0, mapBytes);
  std::memset(m_pWeakSubjectMap, 0, mapBytes);
  std::memset(m_pWeakAccumMap, 0, mapBytes);
  std::memset(m_pStrongAccumMap, 0, mapBytes);
  std::memset(m_pSeedMap, 0, mapBytes);
  std::memset(m_pBlockAccumMap, 0, size_t(hb) * sb);

  auto clipX = [W](int x) { return std::min(W - 1, std::max(0, x)); };
  auto clipY = [H](int y) { return std::min(H - 1, std::max(0, y)); };
  auto fill = [&](uint8_t* map, TqRect r, uint8_t v) { FillRect(map, S, W, H, r, v); };
  auto haveTime = [this] { return ReadRemainingTime() > 0; };
  // Starts inverted, so the first weakBox replaces it entirely through the min and max below.
  TqRect subject{W - 1, H - 1, 0, 0};

  for (const BoostFace& face : m_faces) {
    const int x = face.rect.x, y = face.rect.y, w = face.rect.width, h = face.rect.height;
    // A face of height 0 would divide the torso's reach H / h by zero.
    if (w <= 0 || h <= 0) continue;
    // For a face at (80, 60) of 64 x 64 on a map 240 rows high: F spans x 88 to 136, y 44 to 124;
    // N x 96 to 128, y 92 to 156; T x 79 to 145, y 156 to 239.
    const TqRect F{x + (w >> 3), std::max(0, y - (h >> 2)), x + w - (w >> 3), clipY(y + h)};
    const TqRect N{x + (w >> 2), y + (h >> 1), x + w - (w >> 2), clipY(y + h + (h >> 1))};
    // The torso reaches down by as many whole face heights as the map holds, at most 8. The sum
    // below is formed in 64 bits and capped before clipping, so a large face cannot overflow it.
    const int n = std::min(8, H / h);
    const TqRect T{clipX(x - (w >> 6)), clipY(y + h + (h >> 1)), clipX(x + w + (w >> 6)),
                   clipY(int32_t(std::min<int64_t>(INT32_MAX, int64_t(y) + h + int64_t(n) * h)))};
    // B bounds the neck and torso samples for the histogram; P is the strip of the face's width
    // from the top of F to the bottom of T.
    const TqRect B{std::min(N.nLeft, T.nLeft), std::min(N.nTop, T.nTop), std::max(N.nRight, T.nRight),
                   std::max(N.nBottom, T.nBottom)};
    const TqRect P{F.nLeft, F.nTop, F.nRight, T.nBottom};

    if (!haveTime()) return false;
    auto faceModel = std::make_unique<GMM>(5, 3);
    fill(m_pSeedMap, F, 255);
    fill(m_pSampleMask, F, 1);
    BuildGmmUseHistogram(faceModel.get(), m_pSampleMask, F.nTop, F.nBottom, F.nLeft, F.nRight);
    LearnColorModel(faceModel.get(), m_pSampleMask, S);
    // LearnColorModel takes no rectangle and reads the whole mask, so marks left behind would leak
    // into the next model's samples.
    fill(m_pSampleMask, F, 0);
    if (!haveTime()) return false;

    TqRect window1, window2;
    float max = 0;
    // Returns in window1 the area that the following steps work on. Their order matters:
    // likelihoods, normalisation by their maximum, position weight, then the merge into
    // m_pColorRoiMap. The weight and probability maps are cleared afterwards for the next model.
    GetWeightImage(m_pWeightMap, F.nTop, F.nBottom, F.nLeft, F.nRight, &window1, w, true);
    GetColorProbabilityImage(faceModel.get(), max, window1);
    GetNormalizeProbabilityLog(m_pProbabilityMap, std::log(max), window1);
    CombinePositionWeight(m_pProbabilityMap, m_pWeightMap, window1);
    fill(m_pWeightMap, window1, 0);
    CombineColorModel(m_pProbabilityMap, m_pColorRoiMap, window1);
    ClearProbability(m_pProbabilityMap, S, window1);
    if (!haveTime()) return false;

    fill(m_pSeedMap, N, 255);
    fill(m_pSampleMask, N, 1);
    fill(m_pSampleMask, T, 1);
    const int torsoRows = T.nBottom - T.nTop + 1;
    // The seed weight fades down the torso: with 84 rows it is 255 at the top, 191 at k = 42 and
    // 129 in the last row, so missing the lower body costs less coverage.
    for (int k = 0; k < torsoRows; ++k)
      fill(m_pSeedMap, TqRect{T.nLeft, T.nTop + k, T.nRight, T.nTop + k}, uint8_t(255 - k * 128 / torsoRows));
    auto bodyModel = std::make_unique<GMM>(8, 3);
    BuildGmmUseHistogram(bodyModel.get(), m_pSampleMask, B.nTop, B.nBottom, B.nLeft, B.nRight);
    LearnColorModel(bodyModel.get(), m_pSampleMask, S);
    fill(m_pSampleMask, N, 0);
    fill(m_pSampleMask, T, 0);
    if (!haveTime()) return false;

    // The body model learns from neck and torso but is applied around P, which takes in the face
    // as well.
    GetWeightImage(m_pWeightMap, P.nTop, P.nBottom, P.nLeft, P.nRight, &window2, w, false);
    GetColorProbabilityImage(bodyModel.get(), max, window2);
    GetNormalizeProbabilityLog(m_pProbabilityMap, std::log(max), window2);
    CombinePositionWeight(m_pProbabilityMap, m_pWeightMap, window2);
    fill(m_pWeightMap, window2, 0);
    CombineColorModel(m_pProbabilityMap, m_pColorRoiMap, window2);
    ClearProbability(m_pProbabilityMap, S, window2);
    if (!haveTime()) return false;

    auto stripModel = std::make_unique<GMM>(5, 3);
    fill(m_pSampleMask, P, 1);
    BuildGmmUseHistogram(stripModel.get(), m_pSampleMask, P.nTop, P.nBottom, P.nLeft, P.nRight);
    LearnColorModel(stripModel.get(), m_pSampleMask, S);
    if (!haveTime()) return false;
    // These likelihoods stay raw, neither normalised nor weighted by position, and go to
    // EstimateForegroundRect in that form.
    GetColorProbabilityImage(stripModel.get(), max, window2);

    TqRect weakBox;
    // m_pSampleMask changes role here: it held the strip's samples and is now passed as the map of
    // strong marks, so it is cleared only after those have been merged.
    EstimateForegroundRect(stripModel.get(), m_pSampleMask, m_pWeakSubjectMap, m_pProbabilityMap, window2, P,
                           &weakBox);
    subject.nLeft = std::min(subject.nLeft, weakBox.nLeft);
    subject.nTop = std::min(subject.nTop, weakBox.nTop);
    subject.nRight = std::max(subject.nRight, weakBox.nRight);
    subject.nBottom = std::max(subject.nBottom, weakBox.nBottom);
    // Converts inclusive pixels to half-open blocks: columns 79 to 145 become 9 to 19, that is
    // blocks 9 to 18.
    ErodeSmoothRegion(grey, TqRect{weakBox.nLeft / 8, weakBox.nTop / 8, std::min(wb, weakBox.nRight / 8 + 1),
                                   std::min(hb, weakBox.nBottom / 8 + 1)});
    // Merged per face, because the next ErodeSmoothRegion call reuses m_pBlockRegionMap.
    CombineErosionMap(m_pBlockRegionMap, m_pBlockAccumMap);

    CombineProbability(m_pSampleMask, m_pStrongAccumMap, window2);
    CombineProbability(m_pWeakSubjectMap, m_pWeakAccumMap, window2);
    // The per-face maps must be empty again before the next face; only the accumulated maps carry
    // over.
    fill(m_pWeakSubjectMap, window2, 0);
    fill(m_pSampleMask, window2, 0);
    ClearProbability(m_pProbabilityMap, S, window2);
  }

  if (wb >= 3 && hb >= 3) {
    GetForegroundMap(m_pBlockAccumMap, nullptr, m_pWeakAccumMap, subject);
    SetUnknownTrimap(m_pBlockRegionMap);
  }
  // Without a grid of 3 x 3 blocks the block map still holds the last
  // face's carving, not subject marks: marking it would hand the cut blocks
  // no face vouched for, so only the ellipses seed it.
  // Value 1 after the block marks, so that an ellipse pixel inside a marked
  // block ends as subject.
  for (const BoostFace& face : m_faces) {
    const int x = face.rect.x, y = face.rect.y, w = face.rect.width, h = face.rect.height;
    // The ellipse starts a third of the face height above the rectangle: y = 60, h = 64 gives top
    // 39, bottom 124, b = 42 and centre row 81.
    const int top = std::max(0, y - h / 3), bottom = y + h;
    // 64-bit because a * a * b * b reaches 2^32 already at a = b = 256. The test is the ellipse
    // equation multiplied out, so it needs no division: a face of zero width or height makes the
    // right side 0 and marks nothing.
    const int64_t b = (bottom - top) >> 1, a = w >> 1;
    const int64_t cy = top + b, cx = x + a;
    for (int py = top; py <= bottom; ++py)
      for (int px = x; px <= x + w; ++px)
        if (b * b * (px - cx) * (px - cx) + a * a * (py - cy) * (py - cy) < a * a * b * b)
          m_grabcut.SetTrimap(px, py, px, py, TRIMAP_FOREGROUND);
  }

  const clock_t start = clock();
  m_grabcut.SetTimeConstraintMs(ReadRemainingTime());
  if (!m_grabcut.ProcessGrabcut(m_nGrabcutIterations, true)) {
    RecordGrabcutTime(start);
    return false;
  }
  m_grabcut.GetSegmentationResult(roiMap, W, H, m_nGreyStride);
  const float score = EvaluateSegmentation(roiMap);
  // Coverage is the seed weight falling on non-zero segmentation pixels, relative to all seed
  // weight. It has to be summed before MixOutput changes roiMap.
  int64_t total = 0, covered = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int seed = m_pSeedMap[size_t(y) * S + x];
      if (seed == 0) continue;
      total += seed;
      if (roiMap[size_t(y) * m_nGreyStride + x] != 0) covered += seed;
    }
  // Must be set before MixOutput, which derives its blend weight from it.
  m_nRoiStrength = SeedCoverageStrength(score, covered, total);
  RecordGrabcutTime(start);
  MixOutput(roiMap, true);
  return true;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
