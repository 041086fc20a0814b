// Soft masking's run over regions: the cutting of the run rectangle into
// regions, the matting of one region on its own workers, the result images
// and the ROI history; and the sample images of the workspace.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "platform/ImagePrimitives.h"
#include "engutil/core/Common.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "selection/postprocess/PostProcessing.h"
#include "selection/softmask/SoftMasking.h"

namespace VX_SELECTION_NS {

namespace {

// Regions are matted in pieces of at most this many pixels per side.
constexpr int kRegionSide = 800;
// 800 × 800 gives 640000, formed in 64 bits because DoStrokes compares it with a 64-bit area.
constexpr int64_t kRegionPixels = int64_t{kRegionSide} * kRegionSide;
// Sample images are capped at this many pixels per side.
constexpr int kSampleSide = 1000;

// A rectangle whose last column and row exist as 32-bit values at or after
// its origin (the 32-bit sums neither wrap nor fall short).
bool WellFormed(const QvRect& r) {
  const auto spans = [](int32_t origin, int32_t size) {
    const int64_t last = int64_t{origin} + size - 1;
    // A size of 0 puts the last position one before the origin and is refused, as is a negative
    // size. Origin INT32_MAX with size 1 still passes, since its last position is INT32_MAX
    // itself.
    return last >= origin && last <= INT32_MAX;
  };
  return spans(r.x, r.width) && spans(r.y, r.height) && r.x >= 0 && r.y >= 0;
}

// The count must not be 0; FillUnsolvedUnknowns calls this after it has found at least one
// neighbour.
uint8_t MeanByte(int sum, int count) {
  return uint8_t(std::clamp(RoundHalfAway(float(sum) / float(count)), 0, 255));
}

// The same sequence as the C library's rand() after srand(0), from a state
// of the run's own: another thread's rand() cannot change the draws.
class MattingRandom {
 public:
  MattingRandom() {
    // initstate_r expects the random_data to be zeroed beforehand, which the member initialiser
    // does. Afterwards m_data points into m_state, so a copied object would go on drawing from the
    // state of the one it was copied from.
    initstate_r(0, m_state, sizeof(m_state), &m_data);
    srandom_r(0, &m_data);
  }
  int32_t Next() {
    int32_t value = 0;
    random_r(&m_data, &value);
    return value;
  }

 private:
  char m_state[128] = {};
  random_data m_data{};
};

}  // namespace

void SoftMasking::divide_into_n(unsigned total, unsigned parts, std::vector<int>& out) {
  out.assign(parts, 0);
  if (parts == 0) return;
  // The remainder goes to the first parts, one pixel apiece, so sizes differ by at most 1 and add
  // up to the total: 1700 over 3 gives 567, 567, 566.
  for (unsigned i = 0; i < parts; ++i) out[i] = int(total / parts + (i < total % parts ? 1 : 0));
}

// Appends to the list without clearing it, which lets DoStrokes collect the pieces of several
// rectangles in one list. The side limits a and b must be above 0.
void SoftMasking::split_rois(const QvRect& R, int a, int b, std::vector<QvRect>& out) {
  // Rounds the division up, so a width of 801 with a limit of 800 gives 2 columns. The 64-bit sum
  // keeps a width near INT32_MAX from wrapping.
  const int nx = int(std::max<int64_t>(1, (int64_t{R.width} + a - 1) / a));
  const int ny = int(std::max<int64_t>(1, (int64_t{R.height} + b - 1) / b));
  std::vector<int> widths, heights;
  divide_into_n(unsigned(std::max(0, R.width)), unsigned(nx), widths);
  divide_into_n(unsigned(std::max(0, R.height)), unsigned(ny), heights);
  const int64_t lastX = int64_t{R.x} + R.width - 1, lastY = int64_t{R.y} + R.height - 1;
  int64_t cy = R.y;
  for (int i = 0; i < ny; ++i) {
    int64_t cx = R.x;
    for (int j = 0; j < nx; ++j) {
      out.push_back({int32_t(cx), int32_t(cy), std::max(1, widths[size_t(j)]), std::max(1, heights[size_t(i)])});
      // Pieces join without gap or overlap: from x = 10 and width 1700 the columns start at 10,
      // 577 and 1144, and the last ends at 1709. The clamp holds the position on the last column
      // once the widths are used up.
      cx = std::min(cx + widths[size_t(j)], lastX);
    }
    cy = std::min(cy + heights[size_t(i)], lastY);
  }
}

void SoftMasking::SplitStrokeROI(const QvRect& R, int n, std::vector<QvRect>& out) {
  out.clear();
  // A malformed rectangle is answered with a single empty one, so the caller gets a list with at
  // least one entry either way.
  if (WellFormed(R))
    split_rois(R, n, n, out);
  else
    out.push_back({0, 0, 0, 0});
}

void SoftMasking::RecordValidROI(const QvRect& R) {
  // The test comes before the push, so the history settles at 51 entries, with the oldest dropped
  // first.
  if (m_validRois.size() > 50) m_validRois.pop_front();
  m_validRois.push_back(R);
}

QvRect SoftMasking::GetMaxValidROI(const QvRect& R) const { return LargestOverlap(R); }

int SoftMasking::DoStrokes(const QvRect& R) {
  CTSCTimer timer;
  timer.start();
  // The counters are cleared before the early return, so a run over an empty rectangle does not
  // show the figures of the run before it.
  m_nRoiCount = m_nRoiDone = m_nLastUnknownCount = m_nLastInvalidCount = 0;
  if (R.width == 0 || R.height == 0) {
    timer.stop();
    m_fLastRunTime = 0.0f - timer.m_fElapsedMs;
    return 1;
  }
  int32_t invalid = 0;
  // The rows are read without clipping, so R has to lie inside the working trimap.
  for (int y = R.y; y < R.y + R.height; ++y) {
    const uint8_t* row = m_pWorkTrimap->imageData + size_t(y) * size_t(m_pWorkTrimap->rowStride);
    for (int x = R.x; x < R.x + R.width; ++x) invalid += row[x] & MaskingValue::kInvalidBit;
  }
  m_nLastInvalidCount = invalid;

  std::vector<QvRect> finer, regions;
  // When one earlier region covers R completely, this list comes back empty and the run ends below
  // without matting or post-processing.
  GetFinerROIs(R, finer);
  for (const QvRect& f : finer) {
    // The area decides here, not the sides: 1600 × 400 is exactly 640000 pixels and stays whole,
    // while 1601 × 400 is cut into 3 columns.
    if (int64_t{f.width} * f.height <= kRegionPixels)
      regions.push_back(f);
    else if (WellFormed(f))
      split_rois(f, kRegionSide, kRegionSide, regions);
    else
      regions.push_back({0, 0, 0, 0});
  }
  // Shrinks the piece to the box around its invalid pixels. A piece without such pixels becomes an
  // empty rectangle, which the partition below moves to the end.
  for (QvRect& r : regions) r = InvalidBoundingBox(r);
  // Two-ended partition: the order of the regions matted is the order left.
  const auto empty = [](const QvRect& r) { return r.width == 0 || r.height == 0; };
  // Signed indices let j start at -1 for an empty list. Regions A, empty, B, C end up as A, C, B,
  // empty, so C is matted before B.
  int64_t i = 0, j = int64_t(regions.size()) - 1;
  for (;;) {
    while (i <= j && !empty(regions[size_t(i)])) ++i;
    while (j >= i && empty(regions[size_t(j)])) --j;
    if (i >= j) break;
    std::swap(regions[size_t(i)], regions[size_t(j)]);
  }
  // When the loop stops, i is the number of non-empty regions, so the cut drops just the empty
  // ones.
  regions.resize(size_t(i));
  m_nRoiCount = int32_t(regions.size());
  if (regions.empty()) {
    timer.stop();
    m_fLastRunTime = timer.m_fElapsedMs;
    return 1;
  }
  for (const QvRect& r : regions) {
    if (r.width > 0 && r.height > 0) AlphaMatting(m_pWorkTrimap, nullptr, m_pWorkAlpha, nullptr, r);
    ++m_nRoiDone;
  }
  PostProcessingOfMatting();
  timer.stop();
  m_fLastRunTime = timer.m_fElapsedMs;
  return 1;
}

void SoftMasking::AlphaMatting(const QvImage* trimap, QvImage*, QvImage* alpha, QvImage* confidence,
                               const QvRect& R) {
  m_nMattingStage = 0;
  ReleaseInternal();
  m_bMattingDone = false;
  // A refused region leaves the stage at 0 and the done mark false, with the previous region's
  // pixels already released.
  if (R.width < 1 || R.height < 1 || R.x < 0 || R.y < 0) return;
  // The generator starts afresh for this region, so its draws do not depend on how many regions
  // were matted earlier.
  MattingRandom random;
  MattingInitialize(trimap, nullptr, alpha, confidence, R);

  // InitWorkThreads derives its count by the same formula; the task records and the worker slots
  // have to match in number, as they are paired by index below.
  const int n = std::max(1, m_nThreadCount);
  InitWorkThreads();
  TParam_Matting* params = new (std::nothrow) TParam_Matting[size_t(n)];
  // Without task records the shares run one after another here (the same
  // strides, so the same result).
  if (!params) UnInitWorkThreads();
  if (m_pWorkParams && params)
    for (int i = 0; i < n; ++i) {
      params[i] = {i, trimap, confidence, 0, 0, 0};
      m_pWorkParams[i].pParam = &params[i];
    }
  // The rotations, 0 to 254, are drawn on the calling thread in list order before a matting step
  // starts. The number of workers therefore has no influence on which pixel gets which value.
  for (UnknownPixel& u : m_unknownPixels) u.rayRotation = uint8_t(random.Next() % 255);

  m_nMattingStage = TASK_GATHER_SAMPLES;
  ExpandKnownRegionAndSampleGathering();
  m_nMattingStage = TASK_REFINE_SAMPLES;
  SampleRefinement();
  m_nMattingStage = TASK_LOCAL_SMOOTHING;
  LocalSmoothing();
  m_nMattingStage = 4;
  // The slots let go of the task records before these are deleted, since the workers and their
  // slots live on until UnInitWorkThreads.
  if (m_pWorkParams)
    for (int i = 0; i < n; ++i) m_pWorkParams[i].pParam = nullptr;
  delete[] params;

  // Has to run before the index map is released, because filling the unsolved pixels looks up
  // their neighbours through it.
  FillResultImages(trimap, alpha, confidence, R);
  UnInitWorkThreads();
  m_unknownIndexMap.Release();
  m_bMattingDone = true;
  m_nMattingStage = 5;
}

void* SoftMasking::Thread_AlphaMatting(void* param) {
  auto* slot = static_cast<MattingWorkerSlot*>(param);
  SoftMasking* owner = slot->pOwner;
  PThreadControl& control = owner->m_pWorkThreads[slot->nIndex];
  // The worker sleeps between steps and leaves the loop when WaitForStart answers false. The task
  // code is read after the wake-up, so it must be set before the start is signalled.
  while (control.WaitForStart()) {
    switch (slot->nTask) {
      case TASK_GATHER_SAMPLES: owner->Proc_ExpandAndSampleGathering(slot->pParam); break;
      case TASK_REFINE_SAMPLES: owner->Proc_SampleRefinement(slot->pParam); break;
      case TASK_LOCAL_SMOOTHING: owner->Proc_LocalSmoothing(slot->pParam); break;
      default: break;
    }
    // Signalled for an unrecognised task code too, so that whoever waits for this share is not
    // left waiting.
    control.SignalComplete();
  }
  return nullptr;
}

void SoftMasking::InitWorkThreads() {
  // Closes and frees an earlier set first, so a repeated call does not lose running threads.
  UnInitWorkThreads();
  const int n = std::max(1, m_nThreadCount);
  m_pWorkThreads = new (std::nothrow) PThreadControl[size_t(n)];
  m_pWorkParams = new (std::nothrow) MattingWorkerSlot[size_t(n)];
  if (!m_pWorkThreads || !m_pWorkParams) {
    UnInitWorkThreads();
    return;
  }
  for (int i = 0; i < n; ++i) {
    // The slot is filled before its thread is created, because the thread reads the index and the
    // owner as soon as it runs.
    m_pWorkParams[i].nIndex = i;
    m_pWorkParams[i].pOwner = this;
    // A refused thread leaves its control without one; its share then runs
    // on the calling thread.
    m_pWorkThreads[i].CreateThreadRun(&SoftMasking::Thread_AlphaMatting, &m_pWorkParams[i]);
  }
}

void SoftMasking::UnInitWorkThreads() {
  if (m_pWorkThreads && m_pWorkParams) {
    // The count is derived again rather than stored, so m_nThreadCount must not change between
    // InitWorkThreads and this call; otherwise the loop would miss threads or run past the array.
    const int n = std::max(1, m_nThreadCount);
    for (int i = 0; i < n; ++i) m_pWorkThreads[i].CloseThread();
  }
  // The threads are closed before this point, as their loops still use both arrays.
  delete[] m_pWorkThreads;
  delete[] m_pWorkParams;
  m_pWorkThreads = nullptr;
  m_pWorkParams = nullptr;
}

void SoftMasking::FillUnsolvedUnknowns(const QvImage*, const QvRect& R) {
  const ROIArray2D<int32_t>& map = m_unknownIndexMap;
  for (int y = R.y; y < R.y + R.height; ++y)
    for (int x = R.x; x < R.x + R.width; ++x) {
      const int32_t k = map.Get(x, y);
      if (k < 0 || m_unknownPixels[size_t(k)].IsSolved()) continue;
      int count = 0, a = 0, c[3] = {0, 0, 0};
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          // Neighbours outside R are left out even if they were collected in the margin.
          if ((dx == 0 && dy == 0) || nx < R.x || ny < R.y || nx >= R.x + R.width || ny >= R.y + R.height) continue;
          const int32_t q = map.Get(nx, ny);
          if (q < 0 || !m_unknownPixels[size_t(q)].IsSolved()) continue;
          const UnknownPixel& v = m_unknownPixels[size_t(q)];
          ++count;
          a += v.finalAlpha;
          for (int ch = 0; ch < 3; ++ch) c[ch] += v.finalForeground[ch];
        }
      UnknownPixel& u = m_unknownPixels[size_t(k)];
      if (count > 0) {
        // Solved neighbours with alpha 200, 100 and 90 give 390 / 3 = 130.
        u.finalAlpha = MeanByte(a, count);
        for (int ch = 0; ch < 3; ++ch) u.finalForeground[ch] = MeanByte(c[ch], count);
      }
      // Marked solved even without a solved neighbour, in which case the pixel keeps the values it
      // had. The scan works in place, so a pixel filled here feeds the ones to its right and
      // below.
      u.solved = 1;
    }
}

void SoftMasking::FillResultImages(const QvImage* trimap, QvImage* alpha, QvImage* confidence, const QvRect& R) {
  FillUnsolvedUnknowns(trimap, R);
  for (const UnknownPixel& u : m_unknownPixels) {
    // The list also holds margin pixels collected around R; they served as neighbours and their
    // results are not written.
    if (u.x < R.x || u.y < R.y || u.x >= int64_t{R.x} + R.width || u.y >= int64_t{R.y} + R.height) continue;
    if ((*MattingPixel(trimap, u.x, u.y) & MaskingValue::kClassMask) != MaskingValue::kUnknownPainted) continue;
    if (u.IsSolved()) {
      if (m_pWorkForeground) {
        uint8_t* f = m_pWorkForeground->imageData + size_t(u.y) * size_t(m_pWorkForeground->rowStride) +
                     size_t(u.x) * size_t(m_pWorkForeground->channels);
        f[0] = u.finalForeground[0], f[1] = u.finalForeground[1], f[2] = u.finalForeground[2];
      }
      if (alpha) alpha->imageData[size_t(u.y) * size_t(alpha->rowStride) + size_t(u.x)] = u.finalAlpha;
    } else if (confidence) {
      confidence->imageData[size_t(u.y) * size_t(confidence->rowStride) + size_t(u.x)] = 0;
    }
  }
}

void SoftMasking::GetMattingSampleSize(QvSize& size, float* ratio) const {
  QvSize result = m_sizeSource;
  if (result.width > kSampleSide || result.height > kSampleSide) {
    // The smaller factor keeps the proportions and fits both sides: 4000 × 3000 gives 0.25 and so
    // 1000 × 750. A smaller source is not enlarged.
    const float k = std::min(float(kSampleSide) / float(result.width), float(kSampleSide) / float(result.height));
    result = {RoundHalfAway(float(result.width) * k), RoundHalfAway(float(result.height) * k)};
  }
  // On entry size holds the size to compare with, and it is overwritten just below. For a 2000 ×
  // 1500 workspace and a 1000 × 750 sample the ratio is 0.5.
  const float r = (result.width == size.width && result.height == size.height)
                      ? 1.0f
                      : std::min(float(result.width) / float(size.width), float(result.height) / float(size.height));
  size = result;
  if (ratio) *ratio = r;
}

HRESULT SoftMasking::BuildSampleImages() {
  if (!m_pSourceImage || !m_pWorkAlpha) return E_OUTOFMEMORY;
  QvSize sample = m_sizeWorkspace;
  GetMattingSampleSize(sample, &m_fSampleToWorkScale);
  // A very thin source can round to 0 on one side: 5000 × 1 is scaled by 0.2, and the height is
  // raised back to 1.
  m_sizeSample = {std::max(1, sample.width), std::max(1, sample.height)};
  m_fSampleToSourceScale = compute_scale_ratio(m_sizeSource, m_sizeSample);

  engutil::qvReleaseImage(&m_pSampleTrimap);
  m_pSampleTrimap = engutil::qvCreateImage(m_sizeSample, 8, 1);
  QvImage* strokes = engutil::qvCreateImage(m_sizeSample, 8, 1);
  bool ok = m_pSampleTrimap && strokes;
  if (ok) {
    RasterizeStrokes(strokes, m_fSampleToSourceScale, kStrokeMapValues);
    // FillMattingTrimap returns nothing and reports a shortage through this mark, so it is cleared
    // first and read right after.
    m_bWorkspaceMemoryFailed = false;
    FillMattingTrimap(strokes, kStrokeMapValues, m_pSampleTrimap);
    ok = !m_bWorkspaceMemoryFailed;
  }
  engutil::qvReleaseImage(&strokes);
  if (!ok) return E_OUTOFMEMORY;

  bool foreground = false, background = false;
  // The search stops after the row in which both classes have been seen.
  for (int y = 0; y < m_sizeSample.height && !(foreground && background); ++y) {
    const uint8_t* row = m_pSampleTrimap->imageData + size_t(y) * size_t(m_pSampleTrimap->rowStride);
    for (int x = 0; x < m_sizeSample.width; ++x) {
      foreground = foreground || MaskingValue::IsForeground(row[x]);
      background = background || MaskingValue::IsBackground(row[x]);
    }
  }
  m_bNoForeground = !foreground;
  m_bNoBackground = !background;

  engutil::qvReleaseImage(&m_pSampleGray);
  m_pSampleGray = engutil::qvCreateImage(m_sizeSample, 8, 1);
  engutil::qvReleaseImage(&m_pSampleImage);
  m_pSampleImage = engutil::qvCreateImage(m_sizeSample, 8, m_pSourceImage->channels);
  if (!m_pSampleGray || !m_pSampleImage) return E_OUTOFMEMORY;
  ippiMattingResize(m_pSourceImage, m_pSampleImage);
  const IppiSize size{m_sizeSample.width, m_sizeSample.height};
  if (m_pSampleImage->channels == 4)
    ippiColorToGray_8u_AC4C1R(m_pSampleImage->imageData, m_pSampleImage->rowStride, m_pSampleGray->imageData,
                              m_pSampleGray->rowStride, size, engutil::ipp_bgr_to_gray_coeff);
  else
    ippiColorToGray_8u_C3C1R(m_pSampleImage->imageData, m_pSampleImage->rowStride, m_pSampleGray->imageData,
                             m_pSampleGray->rowStride, size, engutil::ipp_bgr_to_gray_coeff);

  // An integral image has one extra row and column for the zero sums: a 1000 × 750 sample needs
  // 1001 × 751 entries, with a step of 4004 bytes.
  m_nIntegralWidth = m_sizeSample.width + 1;
  m_nIntegralHeight = m_sizeSample.height + 1;
  engutil::tq_FreeMem(m_pSampleIntegral);
  engutil::tq_FreeMem(m_pSampleSqIntegral);
  const int32_t entries = m_nIntegralWidth * m_nIntegralHeight;
  m_pSampleIntegral = static_cast<int32_t*>(engutil::tq_GetMem1D(4, entries));
  m_pSampleSqIntegral = static_cast<int32_t*>(engutil::tq_GetMem1D(4, entries));
  if (!m_pSampleIntegral || !m_pSampleSqIntegral) return E_OUTOFMEMORY;
  const int step = m_nIntegralWidth * int(sizeof(int32_t));
  ippiSqrIntegral_8u32s_C1R(m_pSampleGray->imageData, m_pSampleGray->rowStride, m_pSampleIntegral, step,
                            m_pSampleSqIntegral, step, size, 0, 0);
  return S_OK;
}

}  // namespace VX_SELECTION_NS
