/*
 * Turns one picture into a subject map and a strength. Initialize sizes and allocates the maps
 * that both paths use as scratch space, so one detector can serve only one run at a time.
 * ProcessROI checks the budget, fills m_faces and lets ProcessFoundFaces choose the face path or
 * the texture-block path. Either path segments the picture, scores the result and then blends in a
 * colour-likelihood map through MixOutput. Workers read the mode and the maps from the detector's
 * members, so these must be set before a stage starts.
 */
#include "photo/detection/roi/ROIDetector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/base/AmbrelConfig.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Frees the header alone: the pixels it points at belong to the ImageInfo. cvReleaseImageHeader
// also nulls the pointer it is given, here the by-value parameter.
struct HeaderDeleter {
  void operator()(IplImage* header) const { cvReleaseImageHeader(&header); }
};

}  // namespace

void ROIDetector::SetParameter(AmbrelParameter parameter) {
  m_parameter = parameter;
  m_grabcut.SetRefinementMode(parameter.nGrabcutMode);
  m_nGrabcutIterations = parameter.nGrabcutIteration;
}

// The pointer is borrowed and must outlive the runs that write to it; null switches the statistics
// off.
void ROIDetector::SetBatchInfo(BatchInfo* info) {
  m_pBatchInfo = info;
}

void ROIDetector::SetTimeout(int ms) {
  m_faceDetector.SetTimeConstraintInMs(ms);
  m_grabcut.SetTimeConstraintMs(ms);
  StoreRemainingTime(ms);
}

// ---- buffers ----

void** ROIDetector::BufferSlot(int index) {
  // The positions are tied to the case numbers in BufferBytes: a slot moved here without its size
  // there would get a buffer of the wrong length.
  void** slots[kBufferCount] = {
      reinterpret_cast<void**>(&m_pSamplePlane0),   reinterpret_cast<void**>(&m_pSamplePlane1),
      reinterpret_cast<void**>(&m_pSamplePlane2),   reinterpret_cast<void**>(&m_pProbabilityMap),
      reinterpret_cast<void**>(&m_pWeightMap),      reinterpret_cast<void**>(&m_pColorRoiMap),
      reinterpret_cast<void**>(&m_pSampleMask),     reinterpret_cast<void**>(&m_pDistanceMap),
      reinterpret_cast<void**>(&m_pWeakSubjectMap), reinterpret_cast<void**>(&m_pWeakAccumMap),
      reinterpret_cast<void**>(&m_pBlockWeakMap),   reinterpret_cast<void**>(&m_pStrongAccumMap),
      reinterpret_cast<void**>(&m_pBlockStrongMap), reinterpret_cast<void**>(&m_pBlockAccumMap),
      reinterpret_cast<void**>(&m_pBlockDetailMap), reinterpret_cast<void**>(&m_pBlockRegionMap),
      reinterpret_cast<void**>(&m_pColumnFlags),    reinterpret_cast<void**>(&m_pSeedMap),
  };
  return slots[index];
}

int64_t ROIDetector::BufferBytes(int index) const {
  // Widened to 64 bits before multiplying. A 150 x 100 map has stride 160, so the probability map
  // (3) takes 100 * 160 * 4 = 64000 bytes and a default byte map 16000.
  const int64_t h = m_nMapHeight, w = m_nMapWidth, s = m_nMapStride;
  const int64_t blocks = int64_t(BlockRows()) * BlockStride();
  switch (index) {
    case 0:
    case 1:
    case 2:
      return h * w * int64_t(sizeof(float));
    case 3:
      return h * s * int64_t(sizeof(float));
    case 7:
      return h * s * int64_t(sizeof(int32_t));
    case 10:
    case 12:
    case 13:
    case 14:
    case 15:
      return blocks;
    case 16:
      return BlockStride();
    default:
      return h * s;
  }
}

void ROIDetector::FreeBuffers() {
  for (int i = 0; i < kBufferCount; ++i) {
    void** slot = BufferSlot(i);
    engutil::g_memory_manager.AlignedFree(*slot);
    *slot = nullptr;
  }
}

void ROIDetector::Initialize(ImageInfo* info) {
  // Lowered first and raised only at the end, so an allocation that throws in between leaves the
  // detector refusing to run.
  m_bInitialized = false;
  m_nGreyWidth = info->smallYV12.nWidth;
  m_nGreyHeight = info->smallYV12.nHeight;
  m_nGreyStride = info->smallYV12.nStride;
  m_nColorWidth = info->smallImage.nWidth;
  m_nColorHeight = info->smallImage.nHeight;
  m_nColorRowBytes = info->smallImage.nStride;
  m_nMapWidth = m_nColorWidth;
  m_nMapHeight = m_nColorHeight;
  // Rounds up to a multiple of 16 (150 gives 160, 160 stays), which matches the likelihood rows
  // that start at a column rounded down to 16.
  m_nMapStride = (m_nMapWidth + 15) & ~15;
  m_pImageInfo = info;
  InitialThread();
  // Each slot is nulled as it is freed, so that a failure part-way leaves
  // nothing to be freed twice.
  for (int i = 0; i < kBufferCount; ++i) {
    // The old buffer goes before its successor is requested. A picture too small for one 8 x 8
    // block gives size 0, hence the minimum request of 1 byte.
    void** slot = BufferSlot(i);
    engutil::g_memory_manager.AlignedFree(*slot);
    *slot = nullptr;
    *slot = engutil::g_memory_manager.AlignedMalloc(uint64_t(std::max<int64_t>(BufferBytes(i), 1)), 32);
  }
  // Only these four buffers are cleared here; the paths must clear the other maps they accumulate
  // into.
  const size_t planeFloats = size_t(m_nMapHeight) * m_nMapWidth;
  std::memset(m_pSamplePlane0, 0, planeFloats * sizeof(float));
  std::memset(m_pSamplePlane1, 0, planeFloats * sizeof(float));
  std::memset(m_pSamplePlane2, 0, planeFloats * sizeof(float));
  std::memset(m_pProbabilityMap, 0, size_t(m_nMapHeight) * m_nMapStride * sizeof(float));
  m_faceDetector.InitializeDetector();
  m_bInitialized = true;
}

// ---- workers ----

void ROIDetector::RunWorker(ThreadParam& p) {
  // Mode 0 writes likelihood rows; any other mode accumulates colour sums. Results stay in the
  // worker's own record, so no lock is needed while the stage runs.
  GMM* model = p.pModel;
  if (m_nThreadMode == 0) {
    p.fRowMax = 0;
    const FloatImage_RGB& planes = m_pImageInfo->smallPlanes;
    // With x0 = 37 the row is computed from column 32, but the maximum below covers only columns
    // 37 to x1.
    const int first = p.x0 & ~15;
    // Rows are interleaved: with 4 workers and y0 = 10, worker 1 takes rows 11, 15, 19 and so on,
    // so no two workers write the same row.
    for (int y = p.y0 + p.nIndex; y <= p.y1; y += m_nThreadCount) {
      const size_t row = size_t(y) * planes.nStride;
      float* out = m_pProbabilityMap + size_t(y) * m_nMapStride;
      model->GetDifferenceRow(planes.pBlue + row, planes.pGreen + row, planes.pRed + row, out, first, p.x1 + 1);
      // A NaN compares false inside std::max and so never replaces the maximum.
      for (int x = p.x0; x <= p.x1; ++x) p.fRowMax = std::max(p.fRowMax, out[x]);
    }
    return;
  }
  const int k = model->m_nComponentCount;
  for (int c = 0; c < k; ++c) {
    std::fill(p.sums[c], p.sums[c] + 3, 0.0);
    std::fill(p.products[c], p.products[c] + 9, 0.0);
    p.counts[c] = 0;
  }
  float* sumRows[kMaxComponents];
  float* productRows[kMaxComponents];
  for (int c = 0; c < k; ++c) {
    sumRows[c] = p.rowSums[c];
    productRows[c] = p.rowProducts[c];
  }
  // Samples are handled in whole rows of m_nMapStride; a remainder of nSampleCount would not be
  // visited.
  const int rows = p.nSampleCount / m_nMapStride;
  for (int r = p.nIndex; r < rows; r += m_nThreadCount) {
    // The float sums restart on each row and are then added to doubles, which keeps rounding error
    // from growing with the picture. The counts are integers, zeroed once above, and run on across
    // rows.
    for (int c = 0; c < k; ++c) {
      std::fill(p.rowSums[c], p.rowSums[c] + 3, 0.0f);
      std::fill(p.rowProducts[c], p.rowProducts[c] + 9, 0.0f);
    }
    const size_t at = size_t(r) * m_nMapStride;
    model->LearnColorModelRow(m_pSamplePlane0 + at, m_pSamplePlane1 + at, m_pSamplePlane2 + at, m_nMapStride,
                              sumRows, productRows, p.counts);
    for (int c = 0; c < k; ++c) {
      for (int j = 0; j < 3; ++j) p.sums[c][j] += p.rowSums[c][j];
      for (int j = 0; j < 9; ++j) p.products[c][j] += p.rowProducts[c][j];
    }
  }
}

// ---- statistics ----

bool ROIDetector::StatisticsOn() const { return g_ambrel_config.nDumpInfo != 0 && m_pBatchInfo != nullptr; }

void ROIDetector::RecordFaceDetection(clock_t start, bool withCount, int32_t count) {
  if (!StatisticsOn()) return;
  // Dividing by 1000000 gives seconds where CLOCKS_PER_SEC has that value, as on POSIX systems.
  // There clock() measures processor time summed over the threads, not elapsed time.
  m_pBatchInfo->fFaceDetectionTime = float(clock() - start) / 1000000.0f;
  if (withCount) m_pBatchInfo->nFaceCount = count;
}

void ROIDetector::RecordGrabcutTime(clock_t start) {
  if (!StatisticsOn()) return;
  m_pBatchInfo->fGrabcutTime = float(clock() - start) / 1000000.0f;
}

bool ROIDetector::HasUsableFace() const {
  for (const BoostFace& face : m_faces)
    if (face.rect.width > 0 && face.rect.height > 0) return true;
  return false;
}

// ---- the run ----

bool ROIDetector::ProcessFaceDetection() {
  std::unique_ptr<IplImage, HeaderDeleter> header(
      cvCreateImageHeader(cvSize(m_nGreyWidth, m_nGreyHeight), IPL_DEPTH_8U, 1));
  cvSetData(header.get(), m_pImageInfo->smallYV12.pY, m_nGreyStride);
  const clock_t start = clock();
  m_faces.clear();
  m_faceDetector.SetTimeConstraintInMs(ReadRemainingTime());
  m_nFaceDetectResult = m_faceDetector.DetectGreyImage(m_faces, header.get());
  // Any result other than 1 counts as success, even with no faces found; the scene path then takes
  // over.
  if (m_nFaceDetectResult == 1) {
    RecordFaceDetection(start, false, 0);
    return false;
  }
  RecordFaceDetection(start, true, int32_t(m_faces.size()));
  return true;
}

ROIDetectResult ROIDetector::ProcessROI(uint8_t* roiMap, bool* fromFaces) {
  if (!m_bInitialized) return {false, 0};
  // A budget of 100 ms is refused and 101 accepted. None of these early returns writes roiMap or
  // fromFaces.
  if (ReadRemainingTime() <= 100) return {false, 0};
  if (!ProcessFaceDetection()) return {false, 0};
  return ProcessFoundFaces(roiMap, fromFaces);
}

ROIDetectResult ROIDetector::ProcessFoundFaces(uint8_t* roiMap, bool* fromFaces) {
  if (!m_bInitialized) return {false, 0};
  if (HasUsableFace()) {
    // A failed face path is not retried as a scene. On success the strength answered is a fixed
    // 255; the computed m_nRoiStrength only weights the blend in MixOutput.
    const bool ok = ProcessGrabCut(roiMap);
    *fromFaces = ok;
    return ok ? ROIDetectResult{true, 255} : ROIDetectResult{false, 0};
  }
  *fromFaces = false;
  if (!ProcessSceneGrabCut(roiMap)) return {false, 0};
  return {true, m_nRoiStrength};
}

// Score 0 gives 102, 0.5 gives 166 and 1 gives 230, where the cap sets in.
int32_t ROIDetector::SceneStrength(float score) { return int32_t(std::min(230.0f, 128.0f * score + 102.0f)); }

bool ROIDetector::ProcessSceneGrabCut(uint8_t* roiMap) {
  if (!m_bInitialized) return false;
  const int wb = BlockColumns(), hb = BlockRows();
  const int W = m_nMapWidth, H = m_nMapHeight, S = m_nMapStride;
  m_grabcut.Initialize(SmallSegmentationPicture(*m_pImageInfo), GRABCUT_MODE_DEFAULT);
  // Half-open block rectangle: with 40 x 22 blocks it covers columns 1 to 38 and rows 1 to 21,
  // leaving out the top row and both side columns but not the bottom row.
  ErodeSmoothRegion(m_pImageInfo->smallYV12.pY, TqRect{1, 1, wb - 1, hb});
  SetUnknownTrimap(m_pBlockRegionMap);

  const clock_t start = clock();
  m_grabcut.SetTimeConstraintMs(ReadRemainingTime());
  if (!m_grabcut.ProcessGrabcut(m_nGrabcutIterations, true)) {
    RecordGrabcutTime(start);
    return false;
  }
  m_grabcut.GetSegmentationResult(roiMap, W, H, m_nGreyStride);
  // Scored before MixOutput, which may overwrite the segmentation in roiMap.
  const float score = EvaluateSegmentation(roiMap);
  m_nRoiStrength = SceneStrength(score);
  RecordGrabcutTime(start);

  std::memset(m_pColorRoiMap, 0, size_t(H) * S);
  std::memset(m_pSampleMask, 0, size_t(H) * S);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (roiMap[size_t(y) * m_nGreyStride + x] == 255) m_pSampleMask[size_t(y) * S + x] = 1;

  const TqRect all{0, 0, W - 1, H - 1};
  {
    GMM model(5, 3);
    BuildGmmUseHistogram(&model, m_pSampleMask, 0, H - 1, 0, W - 1);
    LearnColorModel(&model, m_pSampleMask, S);
    // From here on a false return leaves the unblended segmentation in roiMap.
    if (ReadRemainingTime() <= 0) return false;
    float maxLikelihood = 0;
    GetColorProbabilityImage(&model, maxLikelihood, all);
    // Needs the maximum from the call above. If every likelihood is 0, both logarithms are minus
    // infinity and their quotient is NaN, which NormalizeLog maps to 0.
    GetNormalizeProbabilityLog(m_pProbabilityMap, std::log(maxLikelihood), all);
    CombineColorModel(m_pProbabilityMap, m_pColorRoiMap, all);
  }
  MixOutput(roiMap, false);
  return true;
}

void ROIDetector::MixOutput(uint8_t* roiMap, bool byStrength) {
  // With the cue off, roiMap stays the plain segmentation.
  if (!m_parameter.bSubjectCue) return;
  const int W = m_nMapWidth, H = m_nMapHeight, S = m_nMapStride;
  // The segmentation's share is at most a quarter: strength 255 gives a = 0.25, strength 102 gives
  // 0.1. For roi 255 and color 100 the results are 138 and 115; the fixed 1:3 mix below also gives
  // 138.
  const float a = float(m_nRoiStrength) * 0.25f / 255.0f;
  for (int y = 0; y < H; ++y) {
    uint8_t* roi = roiMap + size_t(y) * m_nGreyStride;
    const uint8_t* color = m_pColorRoiMap + size_t(y) * S;
    // Row by row at the output's own stride: one flat copy of H x S bytes
    // would shift the rows, and run past the output, where the strides
    // differ.
    if (!m_parameter.bSubjectBlend)
      std::memcpy(roi, color, size_t(std::min(S, m_nGreyStride)));
    else if (byStrength)
      for (int x = 0; x < W; ++x) roi[x] = uint8_t(std::min(255.0f, float(roi[x]) * a + float(color[x]) * (1.0f - a)));
    else
      for (int x = 0; x < W; ++x) roi[x] = uint8_t((roi[x] + 3 * color[x]) >> 2);
  }
}

void ROIDetector::GetFaceDetectionInfo(int& count, TqRect* rects) {
  (void)count;
  (void)rects;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
