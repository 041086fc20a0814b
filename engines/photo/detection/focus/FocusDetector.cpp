/*
 * Builds a trimap from a picture, its detected faces and an optional hint, then runs the grab-cut
 * on it to write a mask. ProcessROI picks the route: detection fills m_faces, empty faces are
 * dropped, and what is left decides with the hint which Build method runs. Each of those
 * initialises the grab-cut from the small picture and marks unknown pixels before any face
 * ellipse. The maps are members reused by each request, so calls on one detector must not overlap.
 */
#include "photo/detection/focus/FocusDetector.h"

#include <algorithm>
#include <cstring>

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Sets `value` over an inclusive rectangle clipped to the W x H map.
void FillClipped(uint8_t* map, int stride, int width, int height, TqRect r, uint8_t value) {
  const int x0 = std::max(0, r.nLeft), x1 = std::min(width - 1, r.nRight);
  const int y0 = std::max(0, r.nTop), y1 = std::min(height - 1, r.nBottom);
  // A rectangle wholly beside the map would otherwise give a negative length, which size_t turns
  // into a huge memset.
  if (x0 > x1) return;
  for (int y = y0; y <= y1; ++y) std::memset(map + size_t(y) * stride + x0, value, size_t(x1 - x0 + 1));
}

}  // namespace

// BuildObjectTrimap divides by the face height, so this has to run before the set-ups.
void FocusDetector::DropEmptyFaces() {
  m_faces.erase(std::remove_if(m_faces.begin(), m_faces.end(),
                               [](const BoostFace& f) { return f.rect.width <= 0 || f.rect.height <= 0; }),
                m_faces.end());
}

bool FocusDetector::DetectFaces() {
  const bool inTime = m_pDetectHook != nullptr ? m_pDetectHook(*this) : ProcessFaceDetection();
  if (!inTime) return false;
  DropEmptyFaces();
  return true;
}

ROIDetectResult FocusDetector::ProcessROI(uint8_t* mask, bool* usedFaces, const uint8_t* hint) {
  // Before Initialize there is no picture and no map buffer to work in: the
  // set-ups below would read and write through null.
  if (!m_bInitialized) return {false, 0};
  // This return leaves both the mask and *usedFaces as the caller had them.
  if (!DetectFaces()) return {false, 0};
  if (!m_faces.empty()) {
    const bool ok = hint != nullptr ? ProcessGrabCut(mask, hint) : ProcessGrabCut(mask);
    *usedFaces = ok;
    return ok ? ROIDetectResult{true, 255} : ROIDetectResult{false, 0};
  }
  *usedFaces = false;
  const bool ok = hint != nullptr ? ProcessSceneGrabCut(mask, hint) : ProcessSceneGrabCut(mask);
  return {ok, 0};
}

// The ellipse fills the face box extended upwards by a third of its height, cut at row 0. A box at
// 10,12 of 20 x 18 gives top 6, bottom 30, a 10, b 12 and centre 20,18; pixel 10,18 yields 144 *
// 100 = 14400, not below 14400, so the edge is out. A half-axis of 0 lets no pixel pass.
bool FocusDetector::InFaceEllipse(const BoostFace& face, int px, int py) {
  const int x = face.rect.x, y = face.rect.y, w = face.rect.width, h = face.rect.height;
  const int top = std::max(0, y - h / 3), bottom = y + h;
  if (py < top || py > bottom || px < x || px > x + w) return false;
  // The fourth-power products leave 32 bits once both half-axes reach 216.
  const int64_t b = (bottom - top) / 2, a = w / 2;
  const int64_t cy = top + b, cx = x + a;
  return a * a * (py - cy) * (py - cy) + b * b * (px - cx) * (px - cx) < a * a * b * b;
}

void FocusDetector::MarkFaceEllipse(const BoostFace& face) {
  const int top = std::max(0, face.rect.y - face.rect.height / 3), bottom = face.rect.y + face.rect.height;
  for (int py = top; py <= bottom; ++py)
    for (int px = face.rect.x; px <= face.rect.x + face.rect.width; ++px)
      if (InFaceEllipse(face, px, py)) m_grabcut.SetTrimap(px, py, px, py, TRIMAP_FOREGROUND);
}

bool FocusDetector::RunGrabcut(uint8_t* mask) {
  if (!m_grabcut.ProcessGrabcut(m_nGrabcutIterations, true)) return false;
  // Rows are written at the grey stride, not at the map stride the hint uses.
  m_grabcut.GetSegmentationResult(mask, m_nMapWidth, m_nMapHeight, m_nGreyStride);
  return true;
}

bool FocusDetector::ProcessSceneGrabCut(uint8_t* mask) {
  if (!m_bInitialized) return false;
  BuildSceneTrimap();
  return RunGrabcut(mask);
}

void FocusDetector::BuildSceneTrimap() {
  m_grabcut.Initialize(SmallSegmentationPicture(*m_pImageInfo), GRABCUT_MODE_DEFAULT);
  ErodeSmoothRegion(m_pImageInfo->smallYV12.pY, TqRect{1, 1, BlockColumns() - 1, BlockRows()});
  SetUnknownTrimap(m_pBlockRegionMap);
}

bool FocusDetector::ProcessSceneGrabCut(uint8_t* mask, const uint8_t* hint) { return ProcessGrabCut(mask, hint); }

bool FocusDetector::ProcessGrabCut(uint8_t* mask, const uint8_t* hint) {
  if (!m_bInitialized) return false;
  BuildHintTrimap(hint);
  return RunGrabcut(mask);
}

void FocusDetector::BuildHintTrimap(const uint8_t* hint) {
  const int W = m_nMapWidth, H = m_nMapHeight, P = m_nMapStride;
  m_grabcut.Initialize(SmallSegmentationPicture(*m_pImageInfo), GRABCUT_MODE_DEFAULT);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (hint[size_t(y) * P + x] == 255) m_grabcut.SetTrimap(x, y, x, y, TRIMAP_UNKNOWN);
  // Only faces whose every ellipse pixel lies on a non-zero hint byte.
  for (const BoostFace& face : m_faces) {
    const int top = std::max(0, face.rect.y - face.rect.height / 3), bottom = face.rect.y + face.rect.height;
    // One ellipse pixel on a zero hint byte rejects the whole face; marking waits for the full
    // check, so no face is half fixed.
    bool inside = true;
    for (int py = top; py <= bottom && inside; ++py)
      for (int px = face.rect.x; px <= face.rect.x + face.rect.width && inside; ++px)
        if (InFaceEllipse(face, px, py))
          inside = px < W && py < H && hint[size_t(py) * P + px] != 0;
    if (inside) MarkFaceEllipse(face);
  }
}

bool FocusDetector::ProcessGrabCut(uint8_t* mask) {
  if (!m_bInitialized) return false;
  BuildObjectTrimap();
  return RunGrabcut(mask);
}

void FocusDetector::BuildObjectTrimap() {
  const int W = m_nMapWidth, H = m_nMapHeight, P = m_nMapStride;
  const int a = BlockColumns(), b = BlockRows(), S = BlockStride();
  const uint8_t* luma = m_pImageInfo->smallYV12.pY;
  m_grabcut.Initialize(SmallSegmentationPicture(*m_pImageInfo), GRABCUT_MODE_DEFAULT);
  const size_t mapBytes = size_t(H) * P;
  std::memset(m_pWeightMap, 0, mapBytes);
  std::memset(m_pProbabilityMap, 0, mapBytes * sizeof(float));
  std::memset(m_pSeedMap, 0, mapBytes);
  std::memset(m_pWeakSubjectMap, 0, mapBytes);  // the weak marks of one face
  std::memset(m_pWeakAccumMap, 0, mapBytes);    // of all faces
  std::memset(m_pStrongAccumMap, 0, mapBytes);  // seeds and strong marks of all faces
  std::memset(m_pBlockAccumMap, 0, size_t(b) * S);  // the carved regions of all faces

  // Starts inside out so that min and max can grow it to the union of the faces' rectangles.
  TqRect U{W - 1, H - 1, 0, 0};
  for (const BoostFace& face : m_faces) {
    const int x = face.rect.x, y = face.rect.y, w = face.rect.width, h = face.rect.height;
    const int N = std::max(0, y - h / 4);
    // Reaches up to eight face heights below the face. With H 160, y 24 and h 32, H / h is 5, so
    // 24 + 32 + 160 = 216 is cut to 159.
    const int K = std::min(H - 1, y + h + h * std::min(H / h, 8));
    const int L = x + w / 8, Rt = x + w - w / 8;
    TqRect R{};
    GetWeightImage(m_pWeightMap, N, K, L, Rt, &R, w, false);
    const TqRect seed{L, N, Rt, K};
    FillClipped(m_pSeedMap, P, W, H, seed, 1);
    {
      GMM model(5, 3);
      BuildGmmUseHistogram(&model, m_pSeedMap, N, K, L, Rt);
      LearnColorModel(&model, m_pSeedMap, P);
      float maximum = 0;
      GetColorProbabilityImage(&model, maximum, R);
      TqRect E{};
      EstimateForegroundRect(&model, m_pSeedMap, m_pWeakSubjectMap, m_pProbabilityMap, R, seed, &E);
      m_lastSubject = E;
      U = TqRect{std::min(U.nLeft, E.nLeft), std::min(U.nTop, E.nTop), std::max(U.nRight, E.nRight),
                 std::max(U.nBottom, E.nBottom)};
      // Pixels become 8 x 8 blocks, the end being one past the last block touched: right edge 60
      // gives 60 / 8 + 1 = 8, capped at the grid.
      ErodeSmoothRegion(luma, TqRect{E.nLeft / 8, E.nTop / 8, std::min(a, E.nRight / 8 + 1),
                                     std::min(b, E.nBottom / 8 + 1)});
    }
    // The next face reuses the block, seed and weak maps, so their marks go into the accumulators
    // before they are overwritten or cleared.
    CombineErosionMap(m_pBlockRegionMap, m_pBlockAccumMap);
    CombineProbability(m_pSeedMap, m_pStrongAccumMap, R);
    CombineProbability(m_pWeakSubjectMap, m_pWeakAccumMap, R);
    FillClipped(m_pWeakSubjectMap, P, W, H, R, 0);
    FillClipped(m_pSeedMap, P, W, H, R, 0);
    // Clearing starts at nLeft rounded down to a multiple of 16, so a left edge of 52 clears from
    // column 48.
    for (int row = R.nTop; row <= R.nBottom; ++row)
      std::fill(m_pProbabilityMap + size_t(row) * P + (R.nLeft & ~15), m_pProbabilityMap + size_t(row) * P + R.nRight + 1,
                0.0f);
  }
  if (a > 2 && b > 2) GetForegroundMap(m_pBlockAccumMap, m_pStrongAccumMap, m_pWeakAccumMap, U);
  SetUnknownTrimap(m_pBlockRegionMap);
  // Has to follow SetUnknownTrimap, so that face pixels inside unknown blocks end as foreground.
  for (const BoostFace& face : m_faces) MarkFaceEllipse(face);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
