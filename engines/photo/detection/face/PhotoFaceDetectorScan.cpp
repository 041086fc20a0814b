// The scan of one orientation: a geometric series of scales, a coarse first
// pass over every second scale (largest first) and every second column,
// looking again beside each hit, then a fine second pass over the scales one
// and three steps from a hit, only near its hits. Rounding is to nearest,
// ties to even; the column and row counts truncate.
#include <algorithm>
#include <cmath>

#include "engutil/face/BoostFaceDetectorSteps.h"
#include "engutil/image/CvImageUtil.h"
#include "photo/detection/face/PhotoFaceDetector.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

constexpr int32_t kRowsPerTimeCheck = 20;

int32_t RoundHalfEven(double v) { return int32_t(std::nearbyint(v)); }

// Column or row i of a scale with stride t.
int32_t Position(int32_t i, float t) { return RoundHalfEven(double(float(i) * t)); }

// The positions of one scale that are scanned (within the search region,
// widened by half a window): the utility library's grid, the same steps.
engutil::facedetect::ScanGrid ScaleGrid(int32_t nWindowSize, double dScale, const IplImage* image,
                                        const CvRect* searchRegion) {
  const engutil::QvRect region =
      searchRegion ? engutil::QvRect{searchRegion->x, searchRegion->y, searchRegion->width,
                                     searchRegion->height}
                   : engutil::QvRect{0, 0, 0, 0};
  return engutil::facedetect::ScanGridOf(nWindowSize, dScale,
                                         engutil::QvSize{image->width, image->height},
                                         searchRegion ? &region : nullptr);
}

}  // namespace

void InsertIntoPendingScaleList(std::deque<BoostScaleInfo>& pending, int32_t nScaleIndex,
                                CvRect region) {
  for (BoostScaleInfo& entry : pending) {
    if (entry.nScaleIndex != nScaleIndex) continue;
    engutil::cvUnionRect(&entry.region, entry.region, region);
    return;
  }
  pending.push_back(BoostScaleInfo{nScaleIndex, region});
}

void BoostFaceDetector::BuildScaleList(int32_t nWindowSize, int32_t width, int32_t height,
                                       BoostOrientation nOrientation) {
  m_scales.clear();
  m_firstPassQueue.clear();
  const BoostDetectParam& param = m_params[nOrientation][2];
  const float step = param.fScaleStep;
  // A step of 1 or less (or not a number) would never leave the loops.
  if (!(step > 1.0f)) return;
  float first = 1.0f;
  // Compared as doubles: a minimum size near the int32 limit must not
  // convert an out-of-range product.
  while (std::nearbyint(double(float(nWindowSize) * first)) < double(param.nMinFaceSize))
    first *= step;
  const double limit = double(std::min(width, height) - 10);
  for (double f = first; f * nWindowSize < limit; f *= double(step)) m_scales.push_back(f);
  for (size_t i = 0; i < m_scales.size(); i += 2) m_firstPassQueue.push_front(int32_t(i));
}

void BoostFaceDetector::m_fnClearScan() {
  m_rawFaces.clear();
  m_scales.clear();
  m_firstPassQueue.clear();
  m_pendingScales.clear();
  m_firstPassBands = {};
  m_secondPassBands = {};
}

int BoostFaceDetector::DetectFace(std::vector<BoostFace>& faces, const IplImage* image,
                                  BoostOrientation nOrientation) {
  if (!image) return 0;
  const CascadeClassifier* cascade =
      m_pEvaluators ? m_pEvaluators[nOrientation].m_pCascade : nullptr;
  // No cascade bound: the window size would be read through null, and an
  // answer of 1 would report a scan that could find nothing as done.
  if (!cascade) return 0;
  m_nWindowSize = std::max(cascade->m_nSampleWidth, cascade->m_nSampleHeight);
  m_nOrientation = nOrientation;
  BuildScaleList(m_nWindowSize, image->width, image->height, nOrientation);

  // A pass a worker could not finish leaves scales unscanned; it answers 0
  // so that the caller does not take the partial hit list for a whole scan.
  bool failed = false;
  if (IsWithinTime()) failed = !m_fnRunPass(0, image);
  if (!failed && IsWithinTime()) failed = !m_fnRunPass(1, image);
  if (!failed && IsWithinTime() && !m_rawFaces.empty())
    std::sort(m_rawFaces.begin(), m_rawFaces.end());
  if (!failed && IsWithinTime()) RefineDetectResult(faces, nOrientation);
  m_fnClearScan();
  return failed ? 0 : 1;
}

int BoostFaceDetector::Proc_DetectFaceFirstPass(ThreadParamDetectFace* param) {
  // Each scale in row bands the workers share (a band's hits merge into the
  // scale's pending regions as the whole scale's would).
  const auto bandsOf = [&](int32_t index) {
    return engutil::facedetect::ScanBandCount(
        ScaleGrid(m_nWindowSize, m_scales[size_t(index)], param->pImage, nullptr), true,
        m_nThreadCount);
  };
  for (;;) {
    int32_t index;
    engutil::facedetect::ScanBand band;
    if (!engutil::facedetect::TakeBand(m_firstPassQueue, m_firstPassBands, m_scaleQueueLock,
                                       bandsOf, index, band))
      return 1;
    CvRect hitRegion{0, 0, 0, 0};
    bool completed = true;
    const int hits = DoDetectFace(hitRegion, completed, param->nThreadIndex,
                                  m_scales[size_t(index)], param->pImage, nullptr, true, band);
    if (hits > 0) {
      PAutoLock lock(m_pendingListLock);
      for (int32_t offset : {-1, 1, -3, 3})
        InsertIntoPendingScaleList(m_pendingScales, index + offset, hitRegion);
    }
    if (!IsWithinTime()) return 1;
  }
}

int BoostFaceDetector::Proc_DetectFaceSecondPass(ThreadParamDetectFace* param) {
  const auto inList = [this](const BoostScaleInfo& entry) {
    return entry.nScaleIndex >= 0 && size_t(entry.nScaleIndex) < m_scales.size();
  };
  const auto bandsOf = [&](const BoostScaleInfo& entry) {
    if (!inList(entry)) return 1;
    return engutil::facedetect::ScanBandCount(
        ScaleGrid(m_nWindowSize, m_scales[size_t(entry.nScaleIndex)], param->pImage,
                  &entry.region),
        false, m_nThreadCount);
  };
  for (;;) {
    BoostScaleInfo entry;
    engutil::facedetect::ScanBand band;
    if (!engutil::facedetect::TakeBand(m_pendingScales, m_secondPassBands, m_scaleQueueLock,
                                       bandsOf, entry, band))
      return 1;
    if (!inList(entry)) continue;
    CvRect hitRegion{0, 0, 0, 0};
    bool completed = true;
    DoDetectFace(hitRegion, completed, param->nThreadIndex, m_scales[size_t(entry.nScaleIndex)],
                 param->pImage, &entry.region, false, band);
    if (!IsWithinTime()) return 1;
  }
}

bool BoostFaceDetector::m_fnEvaluateWindow(int32_t nThreadIndex, int32_t x, int32_t y,
                                           int32_t side, CvRect& hitRegion, int32_t& count,
                                           int32_t& stageScore, int32_t& pose) {
  int32_t flags[kBoostPoseCount] = {};
  // A shell without a cascade leaves its outputs unwritten, and the early
  // skip then reads them.
  stageScore = 0;
  pose = 2;
  CascadeClassifierShell& shell = m_pEvaluators[3 * nThreadIndex + m_nOrientation];
  if (shell.Evaluate(flags, stageScore, pose, x, y) <= 0) return false;
  const CvRect window{x, y, side, side};
  if (hitRegion.width == 0)
    hitRegion = window;
  else
    engutil::cvUnionRect(&hitRegion, hitRegion, window);
  for (int32_t p = 0; p < kBoostPoseCount; ++p) {
    if (!flags[p]) continue;
    BoostFace face;
    face.rect = window;
    face.nNeighbors = 1;
    face.nPose = p;
    face.nOrientation = kBoostOrientationUpright;
    {
      PAutoLock lock(m_resultsLock);
      m_rawFaces.push_back(face);
    }
    ++count;
  }
  return true;
}

int BoostFaceDetector::DoDetectFace(CvRect& hitRegion, bool& completed, int32_t nThreadIndex,
                                    double dScale, const IplImage* image,
                                    const CvRect* searchRegion, bool bFirstPass,
                                    engutil::facedetect::ScanBand band) {
  completed = true;
  hitRegion = CvRect{0, 0, 0, 0};
  CascadeClassifierShell& shell = m_pEvaluators[3 * nThreadIndex + m_nOrientation];
  // Bands of one scale mostly come to the same worker one after another.
  shell.UpdateForScale(m_sum, m_sqsum, m_tiltedSum, dScale);
  const engutil::facedetect::ScanGrid grid = ScaleGrid(m_nWindowSize, dScale, image, searchRegion);
  const int32_t side = grid.side;
  const float t = grid.step;
  const int32_t xStart = grid.i0, xEnd = grid.i1;
  int32_t yStart = grid.j0, yEnd = grid.j1;
  engutil::facedetect::NarrowToBand(band, yStart, yEnd);
  const int32_t k = bFirstPass ? 2 : 1;
  int32_t count = 0;
  if (yStart >= yEnd) return 0;

  std::vector<int32_t> neighbours;
  for (int32_t j = yStart; j < yEnd; ++j) {
    if ((j - yStart) % kRowsPerTimeCheck == 0 && !IsWithinTime()) {
      completed = false;
      return count;
    }
    const int32_t y = Position(j, t);
    neighbours.clear();
    for (int32_t i = xStart; i < xEnd;) {
      int32_t stageScore, pose;
      if (m_fnEvaluateWindow(nThreadIndex, Position(i, t), y, side, hitRegion, count, stageScore,
                             pose)) {
        if (neighbours.empty() || neighbours.back() != i - 1) neighbours.push_back(i - 1);
        neighbours.push_back(i + 1);
      } else if (stageScore <= g_threshold_enough_nonface[pose]) {
        i += k;
      }
      i += k;
    }
    if (!bFirstPass) continue;
    for (int32_t c : neighbours) {
      if (c < xStart || c >= xEnd) continue;
      int32_t stageScore, pose;
      m_fnEvaluateWindow(nThreadIndex, Position(c, t), y, side, hitRegion, count, stageScore,
                         pose);
    }
  }
  return count;
}

// A worker's entry, in every engine's form of the detector: the pass its
// record names.
void* BoostFaceDetector::DetectFaceMultiCore(void* param) {
  auto* p = static_cast<ThreadParamDetectFace*>(param);
  if (p->nPass == 0)
    p->pDetector->Proc_DetectFaceFirstPass(p);
  else
    p->pDetector->Proc_DetectFaceSecondPass(p);
  return nullptr;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
