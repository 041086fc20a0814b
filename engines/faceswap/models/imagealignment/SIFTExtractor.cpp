/*
 * Finds scale-space keypoints in an 8-bit image at full and half size and gives each a normalised
 * gradient descriptor. Each octave is blurred into several Gaussian levels, neighbouring levels
 * are subtracted, and extrema of the differences become candidates that are thinned by contrast
 * and position before they are described. The heavy passes are split over worker slots: a pass
 * fills m_pThreadParams, DoMultiThreadProcess runs them and waits, and the results are then
 * gathered on the calling thread. Init must succeed before an octave runs, because both octaves
 * share the float buffers, stride and gradient map sized there.
 */
#include "faceswap/models/imagealignment/SIFTExtractor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "engutil/core/Common.h"
#include "platform/VxResult.h"

namespace yoska {

namespace {

constexpr float kSigma0 = 0.65f;
// Three steps double the blur scale: 0.65, 0.819, 1.032, 1.3.
constexpr float kSigmaStep = 1.2599207f;            // cube root of 2
constexpr float kDeterminantFloor = 1.1920929e-7f;  // 2^-23
// For two curvatures of the same sign in the ratio r, trace^2 / determinant is (r + 1)^2 / r,
// which reaches 12.1 at r = 10.
constexpr float kEdgeRatio = 12.1f;
constexpr float kWeakResponse = 0.15f;
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr double kBinsPerRadian = 1.2732395447351628;  // 8 / (2 pi)
constexpr float kDescriptorClamp = 0.3f;

// The task kind decides which struct pTaskParam is cast to, so the two are set together. A worker
// also writes -1, outside this list, to mark a failed task.
enum Task : int32_t { kIdle = 0, kDetect = 1, kDescribe = 2, kConvolve = 3 };

bool Saturated(int value) { return value <= 5 || value >= 250; }

// rowStride counts bytes, so the offset is added before the cast to float; the 64-bit product
// keeps large images from overflowing int32_t.
const float* FloatRow(const QvImage* image, int32_t y) {
  return reinterpret_cast<const float*>(image->imageData + int64_t(y) * image->rowStride);
}
float* FloatRow(QvImage* image, int32_t y) {
  return reinterpret_cast<float*>(image->imageData + int64_t(y) * image->rowStride);
}

// value strictly beyond all of the 3 x 3 block about (x, y), the centre
// itself skipped when `skipCentre`.
template <bool kGreater>
bool Beyond(float value, const QvImage* level, int32_t x, int32_t y, bool skipCentre) {
  for (int32_t r = -1; r <= 1; ++r) {
    const float* row = FloatRow(level, y + r) + x;
    for (int32_t c = -1; c <= 1; ++c) {
      if (skipCentre && r == 0 && c == 0) continue;
      // The negated comparison makes an equal neighbour fail, so a flat patch has no extremum, and
      // a NaN fails as well.
      if (kGreater ? !(value > row[c]) : !(value < row[c])) return false;
    }
  }
  return true;
}

// The curvatures of three rows centred at rows[1][1].
struct Hessian {
  float dxx, dyy, dxy;
};
// Second differences at unit spacing. rows is indexed [y][x], so dxy takes the four corners with
// alternating signs.
Hessian HessianOf(const float* const rows[3]) {
  const float c = rows[1][1];
  Hessian h;
  h.dxx = rows[1][2] + rows[1][0] - 2.0f * c;
  h.dyy = rows[2][1] + rows[0][1] - 2.0f * c;
  h.dxy = (rows[2][2] - rows[2][0] + rows[0][0] - rows[0][2]) / 4.0f;
  return h;
}

// Releases the header alone. The pixels belong to the extractor's buffers and are deleted in
// FreeSIFTExtractionBuffers.
struct HeaderFree {
  void operator()(QvImage* image) const { engutil::qvReleaseImageHeader(&image); }
};
using Header = std::unique_ptr<QvImage, HeaderFree>;

// A w x h float header over `plane` with the extractor's row stride.
Header FloatHeader(float* plane, int32_t w, int32_t h, int32_t stride) {
  // The stride is set explicitly because the half-size octave lays its shorter rows over the
  // full-size buffers. The result is empty when the header cannot be made or set.
  Header header(engutil::qvCreateImageHeader(engutil::QvSize{w, h}, 32, 1));
  if (header && engutil::qvSetImageData(header.get(), reinterpret_cast<unsigned char*>(plane), stride) != 0)
    header.reset();
  return header;
}

}  // namespace

SiftExtractor::SiftExtractor() : m_GaussianTables(kLevels, kSigma0, kSigmaStep) {
  // At least one slot, since the passes size their task arrays by this number and the row loops
  // step by it.
  m_nThreadNumber = std::max(engutil::GetHardwareThreadCount(), 1);
  m_BlockStructure.SetupBlockStructure();
}

// The workers go first, since their tasks read the buffers that UnInit frees. Both calls accept an
// extractor that is already released.
SiftExtractor::~SiftExtractor() {
  UnInitWorkThreads();
  UnInit();
  m_GradientMap.Release();
}

// The features go to a local vector and replace the caller's contents only on success; they are
// not appended. Buffers and workers are given back on success and failure alike, so no image state
// carries over between calls except the storage of the gradient map.
int32_t SiftExtractor::ExtractFeatures(QvImage* image, std::vector<SIFTFeature>& features) {
  std::vector<SIFTFeature> found;
  bool ok = false;
  // The image library's headers throw std::bad_alloc; whatever could not
  // be had ends the call with everything freed.
  try {
    ok = Init(image) && DoExtractFeatures(m_pGreyImage, 1, found);
    // A 641 x 480 image gives a 320 x 240 second octave with scale 2. An image one pixel wide or
    // high has no second octave, which is not a failure.
    const engutil::QvSize half{m_nWidth / 2, m_nHeight / 2};
    if (ok && half.width >= 1 && half.height >= 1) {
      engutil::QvImagePtr small(engutil::qvCreateImage(half, 8, 1));
      ok = small && engutil::ippiResize(m_pGreyImage, small.get(), 1) == 0 &&
           DoExtractFeatures(small.get(), 2, found);
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  UnInitWorkThreads();
  UnInit();
  // An octave whose buffers, workers or half-size copy could not be had
  // gives no complete set: the failure is answered and the caller's vector
  // stays as it was.
  if (!ok) return E_FAIL;
  features.swap(found);
  return S_OK;
}

// Takes 8-bit images with one or three channels and returns 1, or 0 with everything it allocated
// released. The stored width and height size the buffers and are the limit DoExtractFeatures
// checks each octave against.
int32_t SiftExtractor::Init(QvImage* image) {
  UnInit();
  m_GradientMap.Release();
  if (!image || !image->imageData || image->depth != 8 || (image->channels != 1 && image->channels != 3) ||
      image->width <= 0 || image->height <= 0)
    return 0;
  m_nWidth = image->width;
  m_nHeight = image->height;
  m_pGreyImage = engutil::qvCreateImage(engutil::QvSize{m_nWidth, m_nHeight}, 8, 1);
  bool ok = m_pGreyImage != nullptr;
  if (ok)
    ok = (image->channels == 1 ? engutil::ippiCopy(image, m_pGreyImage)
                               : engutil::ippiBGRToGray(image, m_pGreyImage)) == 0;
  if (ok) {
    try {
      // Sized for the larger octave up front. One less than the image each way is enough, because
      // the last column and row have no central difference.
      m_GradientMap.SetSize(m_nWidth - 1, m_nHeight - 1);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  ok = ok && AllocateSIFTExtractionBuffers();
  if (!ok) {
    UnInit();
    m_GradientMap.Release();
    return 0;
  }
  m_bInitialized = true;
  return 1;
}

void SiftExtractor::UnInit() {
  FreeSIFTExtractionBuffers();
  engutil::qvReleaseImage(&m_pGreyImage);
  m_bInitialized = false;
}

int32_t SiftExtractor::AllocateSIFTExtractionBuffers() {
  FreeSIFTExtractionBuffers();
  int32_t stride = 0;
  size_t bytes = 0;
  if (m_nWidth <= 0 || m_nHeight <= 0 ||
      !engutil::ImageLayout(engutil::QvSize{m_nWidth, m_nHeight}, 32, 1, &stride, &bytes))
    return 0;
  // ImageLayout answers in bytes, while the buffers are allocated in floats.
  const size_t floats = bytes / sizeof(float);
  const size_t rowFloats = size_t(stride) / sizeof(float);
  m_pfBaseBuffer = new (std::nothrow) float[floats + rowFloats]();
  // The trailing () nulls the pointers, so that after a failure part way FreeSIFTExtractionBuffers
  // can delete every entry, filled or not.
  m_ppfGaussianBuffers = new (std::nothrow) float*[kLevels]();
  m_ppfDoGBuffers = new (std::nothrow) float*[kDifferences]();
  bool ok = m_pfBaseBuffer && m_ppfGaussianBuffers && m_ppfDoGBuffers;
  // ok turns false at the first null result and stops this loop and the next.
  for (int32_t i = 0; ok && i < kLevels; ++i) ok = (m_ppfGaussianBuffers[i] = new (std::nothrow) float[floats]);
  for (int32_t i = 0; ok && i < kDifferences; ++i) ok = (m_ppfDoGBuffers[i] = new (std::nothrow) float[floats]);
  if (!ok) {
    FreeSIFTExtractionBuffers();
    return 0;
  }
  m_nStride = stride;
  return 1;
}

// Each pointer is nulled after its delete, so repeated calls do nothing. The pointer arrays are
// checked first because their entries must be freed before the array itself.
void SiftExtractor::FreeSIFTExtractionBuffers() {
  delete[] m_pfBaseBuffer;
  m_pfBaseBuffer = nullptr;
  if (m_ppfGaussianBuffers)
    for (int32_t i = 0; i < kLevels; ++i) delete[] m_ppfGaussianBuffers[i];
  delete[] m_ppfGaussianBuffers;
  m_ppfGaussianBuffers = nullptr;
  if (m_ppfDoGBuffers)
    for (int32_t i = 0; i < kDifferences; ++i) delete[] m_ppfDoGBuffers[i];
  delete[] m_ppfDoGBuffers;
  m_ppfDoGBuffers = nullptr;
  m_nStride = 0;
}

// ---- workers ----

bool SiftExtractor::InitWorkThreads() {
  // Workers of an earlier octave are closed first, so each octave starts with idle slots.
  UnInitWorkThreads();
  const int32_t count = std::max(m_nThreadNumber, 1);
  m_pThreadControls = new (std::nothrow) engutil::PThreadControl[size_t(count)];
  m_pThreadParams = new (std::nothrow) SE_ThreadParam[size_t(count)];
  if (!m_pThreadControls || !m_pThreadParams) {
    UnInitWorkThreads();
    return false;
  }
  m_nThreadNumber = count;
  // A slot's index and owner are written before its thread is created: the thread reads both at
  // once to find its control, which is also why m_pThreadControls is assigned before this loop.
  for (int32_t i = 0; i < count; ++i) {
    m_pThreadParams[i].nIndex = i;
    m_pThreadParams[i].pOwner = this;
    // A refused thread leaves the control without one; its tasks then run
    // on the calling thread (DoMultiThreadProcess).
    m_pThreadControls[i].CreateThreadRun(&SiftExtractor::Thread_SiftExtractor, &m_pThreadParams[i]);
  }
  return true;
}

// Threads are closed before the arrays are deleted, since a running thread still uses its control
// and its slot.
void SiftExtractor::UnInitWorkThreads() {
  if (m_pThreadControls)
    for (int32_t i = 0; i < m_nThreadNumber; ++i) m_pThreadControls[i].CloseThread();
  delete[] m_pThreadControls;
  m_pThreadControls = nullptr;
  delete[] m_pThreadParams;
  m_pThreadParams = nullptr;
}

namespace {

// One task of a slot; false when it threw.
bool RunTask(SE_ThreadParam& slot) {
  // Exceptions must not leave a worker thread, so the task runs inside RunHandedWork and a failure
  // comes back as a flag. An idle slot falls to the default case and counts as success.
  const engutil::WorkOutcome outcome = engutil::RunHandedWork(engutil::GetWorkContext(), [&slot] {
    SiftExtractor* owner = slot.pOwner;
    switch (slot.nTask) {
      case kDetect:
        SiftExtractor::Proc_ExtractBasicFeatures(static_cast<SE_TParam_ExtractBasicFeatures*>(slot.pTaskParam),
                                                 owner->m_nThreadNumber);
        break;
      case kDescribe:
        owner->Proc_ExtractFeaturesDescriptors(static_cast<SE_TParam_ExtractFeaturesDescriptors*>(slot.pTaskParam),
                                               owner->m_nThreadNumber);
        break;
      case kConvolve:
        SiftExtractor::Proc_ValidConvolution(static_cast<const SE_TParam_ValidConvolution*>(slot.pTaskParam));
        break;
      default:
        break;
    }
  });
  return !outcome.bFailed;
}

}  // namespace

// Sleeps between passes and ends when WaitForStart returns false. The failure mark is written
// before SignalComplete, so the caller sees it once its wait is over.
void* SiftExtractor::Thread_SiftExtractor(void* param) {
  SE_ThreadParam& slot = *static_cast<SE_ThreadParam*>(param);
  engutil::PThreadControl& control = slot.pOwner->m_pThreadControls[slot.nIndex];
  while (control.WaitForStart()) {
    // A task that failed is marked for the caller (DoMultiThreadProcess).
    if (!RunTask(slot)) slot.nTask = -1;
    control.SignalComplete();
  }
  return nullptr;
}

// Runs whatever the slots hold and returns only after each slot is done, which lets callers keep
// the task structs in local arrays. Slots without a thread are run here, after the threads have
// been started, so that they overlap with them.
bool SiftExtractor::DoMultiThreadProcess() {
  for (int32_t i = 0; i < m_nThreadNumber; ++i)
    if (m_pThreadControls[i].m_bThreadCreated) m_pThreadControls[i].SignalStart();
  bool ok = true;
  for (int32_t i = 0; i < m_nThreadNumber; ++i) {
    SE_ThreadParam& slot = m_pThreadParams[i];
    // The wait or the task stands left of && so that it still happens after an earlier slot has
    // failed; skipping a wait would let the caller free a task still in use.
    if (m_pThreadControls[i].m_bThreadCreated)
      ok = m_pThreadControls[i].WaitCycleComplete() == 0 && ok;
    else
      ok = RunTask(slot) && ok;
    if (slot.nTask < 0) ok = false;
    // Slots are emptied after each pass, so one that the next pass leaves out does nothing instead
    // of repeating an old task.
    slot.nTask = kIdle;
    slot.pTaskParam = nullptr;
  }
  return ok;
}

// ---- the scale space ----

void SiftExtractor::Proc_ValidConvolution(const SE_TParam_ValidConvolution* task) {
  if (!task) return;
  // One task makes its rows for all levels, so a single split of the rows serves the whole scale
  // space.
  for (int32_t i = 0; i < kLevels; ++i) {
    QvImage* level = task->ppDstImages[i];
    ippiConvValid_32f_C1R(task->pSrc, task->nSrcStep, task->srcSize, task->pTables->GetTable(i),
                          int(task->kernelSize.width * sizeof(float)), task->kernelSize,
                          FloatRow(level, task->nDstRow) + task->nDstColumn, level->rowStride);
  }
}

bool SiftExtractor::MultiThreadValidConvolution(const GaussianTableGenerator& tables, IppiSize size,
                                                const QvImage* base, QvImage* const* gaussians) {
  const int32_t T = m_nThreadNumber;
  const int32_t w = size.width, h = size.height;
  if (T <= 1) {
    SE_TParam_ValidConvolution whole;
    whole.pTables = &tables;
    whole.srcSize = size;
    whole.pSrc = FloatRow(base, 0);
    whole.nSrcStep = base->rowStride;
    whole.nDstRow = 3;
    whole.ppDstImages = gaussians;
    // Below the 7 x 7 kernel there is no valid output (the convolution
    // refuses it): the levels stay as they are, 0.
    if (h >= 7 && w >= 7) Proc_ValidConvolution(&whole);
    return true;
  }
  std::unique_ptr<SE_TParam_ValidConvolution[]> bands(new (std::nothrow) SE_TParam_ValidConvolution[size_t(T)]);
  if (!bands) return false;
  for (int32_t k = 0; k < T; ++k) {
    // A 7 x 7 kernel loses 3 pixels on each side, so only rows 3 to h - 4 are shared out. With h =
    // 106 and T = 4 the bands are 3-28, 28-53, 53-78 and 78-103, ends excluded; no row is written
    // twice.
    const int32_t begin = int32_t(int64_t(k) * (h - 6) / T) + 3;
    const int32_t end = k + 1 < T ? int32_t(int64_t(k + 1) * (h - 6) / T) + 3 : h - 3;
    // A band without rows (more workers than rows, or an image below the
    // kernel) is left out.
    if (end <= begin || w < 7) continue;
    SE_TParam_ValidConvolution& band = bands[size_t(k)];
    band.pTables = &tables;
    // The source takes 3 more rows above and below: band 28-53 reads the 31 rows from 25 to 55 and
    // yields 25. Neighbouring bands share source rows, which are only read.
    band.srcSize = IppiSize{w, end - begin + 6};
    band.pSrc = FloatRow(base, begin - 3);
    band.nSrcStep = base->rowStride;
    band.nDstRow = begin;
    band.ppDstImages = gaussians;
    m_pThreadParams[k].nTask = kConvolve;
    m_pThreadParams[k].pTaskParam = &band;
  }
  return DoMultiThreadProcess();
}

// ---- detection ----

void SiftExtractor::GetAcuratePointOffset(const float* const rows[3], QvPoint2D32f* offset) {
  // One Newton step to the peak of a quadratic fitted within the level: offset = -H^-1 * gradient.
  // With a middle row of 1, 4, 3, a 2 above and below the centre and equal corners, dx = 1, dxx =
  // dyy = -4 and det = 16, so the offset is (0.25, 0).
  const Hessian h = HessianOf(rows);
  const float dx = (rows[1][2] - rows[1][0]) / 2.0f;
  const float dy = (rows[2][1] - rows[0][1]) / 2.0f;
  // A determinant near zero is moved out to the floor with its sign kept, and exactly 0 goes to
  // the negative side, so the division below stays finite.
  float det = h.dxx * h.dyy - h.dxy * h.dxy;
  if (det > 0.0f && det < kDeterminantFloor)
    det = kDeterminantFloor;
  else if (det <= 0.0f && det > -kDeterminantFloor)
    det = -kDeterminantFloor;
  const float inv = 1.0f / det;
  float ox = -(h.dyy * dx - h.dxy * dy) * inv;
  float oy = -(h.dxx * dy - h.dxy * dx) * inv;
  // Written so that an offset that is not a number is dropped too.
  if (!(std::fabs(ox) < 1.0f && std::fabs(oy) < 1.0f)) ox = oy = 0.0f;
  offset->x = ox;
  offset->y = oy;
}

// Adds half of gradient times offset to the centre value; the differences are not yet halved,
// hence 0.25. For a centre of 4, a difference of 2 and an offset of 0.25 this gives 4.125, the
// height of the fitted peak.
void SiftExtractor::ComputePointContrast(const float* const rows[3], const QvPoint2D32f& offset, float* contrast) {
  const double c = double(rows[1][1]) + 0.25 * (double(rows[1][2] - rows[1][0]) * double(offset.x) +
                                                double(rows[2][1] - rows[0][1]) * double(offset.y));
  *contrast = float(c);
}

// True means the point is dropped. Curvatures of -4 and -4 give 64 / 16 = 4 and stay; -20 and -1
// give 441 / 20 = 22.05 and are dropped. A zero determinant counts as an edge.
bool SiftExtractor::IsEdgePoint(const float* const rows[3]) {
  const Hessian h = HessianOf(rows);
  const float trace = h.dxx + h.dyy;
  const float det = h.dxx * h.dyy - h.dxy * h.dxy;
  // A determinant of -0 would give a ratio of minus infinity.
  return !(det != 0.0f && trace * trace / det < kEdgeRatio);
}

// Returns 0 only when all nine pixels about the point are saturated. Without an image, or on its
// outermost pixels where the block is incomplete, the answer is 1 and the point is kept.
int32_t SiftExtractor::IsValidNeighbor(const QvImage* grey, int32_t x, int32_t y) {
  if (!grey || !grey->imageData || x <= 0 || y <= 0 || x >= grey->width - 1 || y >= grey->height - 1) return 1;
  for (int32_t r = -1; r <= 1; ++r) {
    const unsigned char* row = grey->imageData + int64_t(y + r) * grey->rowStride + x;
    for (int32_t c = -1; c <= 1; ++c)
      if (!Saturated(row[c])) return 1;
  }
  return 0;
}

// Needs a difference level on both sides of nLevel, and a range at least one pixel inside the
// image, since the 3 x 3 blocks are read without bounds checks.
void SiftExtractor::Proc_ExtractBasicFeatures(SE_TParam_ExtractBasicFeatures* task, int32_t workers) {
  if (!task) return;
  const QvImage* const lower = task->ppDoGImages[task->nLevel - 1];
  const QvImage* const middle = task->ppDoGImages[task->nLevel];
  const QvImage* const upper = task->ppDoGImages[task->nLevel + 1];
  const QvImage* const gauss = task->pGaussianImage;
  const QvImage* const grey = task->pGreyImage;
  const int32_t step = middle->rowStride;
  const int32_t T = std::max(workers, 1);
  // Rows are dealt out in turn: with 4 workers, worker 1 takes rows 1, 5, 9 and so on of the
  // range. This spreads textured areas over the workers, and each has its own result vector, so no
  // lock is needed.
  for (int32_t y = task->nYBegin + task->nIndex; y < task->nYEnd; y += T) {
    for (int32_t x = task->nXBegin; x < task->nXEnd; ++x) {
      const float c = FloatRow(middle, y)[x];
      const bool extremum = (Beyond<true>(c, middle, x, y, true) && Beyond<true>(c, lower, x, y, false) &&
                             Beyond<true>(c, upper, x, y, false)) ||
                            (Beyond<false>(c, middle, x, y, true) && Beyond<false>(c, lower, x, y, false) &&
                             Beyond<false>(c, upper, x, y, false));
      if (!extremum) continue;

      const float* rows[3];
      RetrieveNeighboringData(FloatRow(middle, y - 1) + (x - 1), step, rows);
      QvPoint2D32f offset{0.0f, 0.0f};
      GetAcuratePointOffset(rows, &offset);
      // Nearest, ties to even (the default rounding mode).
      const int32_t X = std::min(std::max(x + int32_t(std::nearbyint(offset.x)), task->nXBegin), task->nXEnd - 1);
      const int32_t Y = std::min(std::max(y + int32_t(std::nearbyint(offset.y)), task->nYBegin), task->nYEnd - 1);

      // Only weak responses are tested for clipped grey values; a strong one is kept even in a
      // saturated patch.
      if (std::fabs(c) <= kWeakResponse && grey) {
        const int value = grey->imageData[int64_t(Y) * grey->rowStride + X];
        if (Saturated(value) && !IsValidNeighbor(grey, X, Y)) continue;
      }
      const float* moved[3];
      RetrieveNeighboringData(FloatRow(middle, Y - 1) + (X - 1), step, moved);
      if (IsEdgePoint(moved)) continue;

      const float* gRow = FloatRow(gauss, Y);
      // Central differences without the halving, which does not alter the angle. The rows run
      // downwards, so the angle grows from +x towards +y.
      float orientation = std::atan2(FloatRow(gauss, Y + 1)[X] - FloatRow(gauss, Y - 1)[X], gRow[X + 1] - gRow[X - 1]);
      if (orientation < 0.0f) orientation += kTwoPi;
      // A tiny negative angle plus 2 pi rounds to 2 pi in floats.
      if (orientation >= kTwoPi) orientation = 0.0f;
      float contrast = 0.0f;
      // Uses the block of the original pixel, not the moved one, because the offset is measured
      // from that centre.
      ComputePointContrast(rows, offset, &contrast);

      // Held by the unique_ptr until push_back has succeeded, so a failed push frees the point.
      // After release() the vector's raw pointer owns it.
      std::unique_ptr<SIFTFeature> point(new SIFTFeature());
      // Stored in full-image pixels: X = 50 in the half-size octave becomes 100. Only the rounded
      // position is kept, not the fractional offset.
      point->fX = float(int64_t(X) * task->nScale);
      point->fY = float(int64_t(Y) * task->nScale);
      point->nLevel = task->nLevel;
      point->nOctaveScale = task->nScale;
      point->fOrientation = orientation;
      point->fContrast = std::fabs(contrast);
      point->nLocationType = 0;
      point->fLocationWeight = 1.0f;
      task->vecFeatures.push_back(point.get());
      point.release();
    }
  }
}

bool SiftExtractor::MultiThreadExtractBasicFeatures(const QvImage* grey, const QvImage* gaussian, QvImage* const* dogs,
                                                    int32_t level, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                                                    int32_t s, std::vector<SIFTFeature*>& candidates) {
  const int32_t T = m_nThreadNumber;
  std::unique_ptr<SE_TParam_ExtractBasicFeatures[]> tasks(new (std::nothrow) SE_TParam_ExtractBasicFeatures[size_t(T)]);
  if (!tasks) return false;
  for (int32_t t = 0; t < T; ++t) {
    SE_TParam_ExtractBasicFeatures& task = tasks[size_t(t)];
    task.nIndex = t;
    task.pGreyImage = grey;
    task.pGaussianImage = gaussian;
    task.ppDoGImages = dogs;
    task.nLevel = level;
    task.nXBegin = x0;
    task.nXEnd = x1;
    task.nYBegin = y0;
    task.nYEnd = y1;
    task.nScale = s;
    m_pThreadParams[t].nTask = kDetect;
    m_pThreadParams[t].pTaskParam = &task;
  }
  bool ok = DoMultiThreadProcess();
  // Every keypoint found is handed over, also after a failed pass, so that
  // the caller frees it.
  for (int32_t t = 0; t < T; ++t) {
    std::vector<SIFTFeature*>& found = tasks[size_t(t)].vecFeatures;
    try {
      // If the vector cannot grow, it keeps its old contents, so these points are owned by nobody
      // else and are deleted here.
      candidates.insert(candidates.end(), found.begin(), found.end());
    } catch (const std::bad_alloc&) {
      for (SIFTFeature* point : found) delete point;
      ok = false;
    }
  }
  return ok;
}

// Takes the head of the sorted list, then tops up thin cells of a 3 x 3 grid so that the points do
// not all crowd into one area. chosen only borrows its pointers; candidates remains the owner.
void SiftExtractor::SelectFeatures(std::vector<SIFTFeature*>& candidates, int32_t w, int32_t h, int32_t s,
                                   std::vector<SIFTFeature*>& chosen) {
  std::sort(candidates.begin(), candidates.end(), CompareFeaturePtrByContrast);
  // Budget and quota shrink with the octave's area: at s = 2 both are a quarter of their full
  // value.
  const int32_t s2 = std::max(s * s, 1);
  const size_t first = std::min(size_t(kFeatureBudget / s2), candidates.size());
  const int32_t quota = kCellQuota / s2;
  int32_t counts[3][3] = {};
  std::vector<SIFTFeature*> cells[3][3];
  auto cellOf = [w, h, s](const SIFTFeature* point, int& bx, int& by) {
    PixelPositionToBlockIndex(int(point->fX), int(point->fY), s, w, h, &bx, &by);
    // Keypoints of the octave always fall inside the grid; kept there for
    // any other list.
    bx = std::min(std::max(bx, 0), 2);
    by = std::min(std::max(by, 0), 2);
  };
  chosen.clear();
  chosen.reserve(first + size_t(8 * quota));
  for (size_t i = 0; i < candidates.size(); ++i) {
    int bx = 0, by = 0;
    cellOf(candidates[i], bx, by);
    if (i < first) {
      chosen.push_back(candidates[i]);
      ++counts[bx][by];
    } else {
      cells[bx][by].push_back(candidates[i]);
    }
  }
  for (int bx = 0; bx < 3; ++bx)
    for (int by = 0; by < 3; ++by) {
      if (counts[bx][by] >= quota) continue;
      // With a quota of 10, a cell that has 7 points from the head gains at most 3. The cell lists
      // were filled in sorted order, so the front entries come first.
      const size_t more = std::min(cells[bx][by].size(), size_t(quota - counts[bx][by]));
      chosen.insert(chosen.end(), cells[bx][by].begin(), cells[bx][by].begin() + std::ptrdiff_t(more));
    }
}

// ---- descriptors ----

void SiftExtractor::ComputeGradientMap(const QvImage* gaussian) {
  const int32_t w = gaussian->width, h = gaussian->height;
  // The map is shared by all descriptor workers, so it is filled completely before their pass
  // starts and only read during it.
  m_GradientMap.SetSize(w - 1, h - 1);
  const int32_t mw = m_GradientMap.m_nWidth, mh = m_GradientMap.m_nHeight;
  if (mw <= 0 || mh <= 1) return;
  // Row 0 and column 0 have no central difference; they are cleared so that
  // a map reused at another width shows no earlier entries there.
  std::memset(m_GradientMap.Entry(0, 0), 0, size_t(mw) * 2 * sizeof(float));
  for (int32_t y = 1; y < mh; ++y) m_GradientMap.Entry(0, y)[0] = m_GradientMap.Entry(0, y)[1] = 0.0f;
  for (int32_t y = 1; y <= h - 2; ++y) {
    const float* up = FloatRow(gaussian, y - 1);
    const float* mid = FloatRow(gaussian, y);
    const float* down = FloatRow(gaussian, y + 1);
    float* e = m_GradientMap.Entry(0, y);
    for (int32_t x = 1; x <= w - 2; ++x) {
      // Entries are pairs, x gradient then y gradient. Both loops end at the map's last column and
      // row, w - 2 and h - 2.
      e[2 * x] = (mid[x + 1] - mid[x - 1]) / 2.0f;
      e[2 * x + 1] = (down[x] - up[x]) / 2.0f;
    }
  }
}

// Samples a kPatch x kPatch grid turned by the keypoint's angle, with index 8 on the point itself.
// The first index runs along the orientation: a = 10, b = 8 is (x + 2, y) at angle 0 and (x, y +
// 2) at a quarter turn.
void SiftExtractor::GetFeatureRotateBlock(float x, float y, float angle, float magnitude[kPatch][kPatch],
                                          float orientation[kPatch][kPatch]) const {
  const float cs = std::cos(angle), sn = std::sin(angle);
  const int32_t xMax = m_GradientMap.m_nWidth - 1, yMax = m_GradientMap.m_nHeight - 1;
  for (int32_t a = 0; a < kPatch; ++a) {
    const float u = float(a - 8);
    for (int32_t b = 0; b < kPatch; ++b) {
      const float v = float(b - 8);
      const float X = x + u * cs - v * sn;
      const float Y = y + u * sn + v * cs;
      const float fX = std::floor(X), fY = std::floor(Y);
      // Samples outside the map take the nearest border entry, so a patch may hang over the image
      // edge.
      const QvPoint p0{std::min(std::max(int32_t(fX), 0), xMax), std::min(std::max(int32_t(fY), 0), yMax)};
      const QvPoint p1{std::min(std::max(int32_t(std::ceil(X)), 0), xMax),
                       std::min(std::max(int32_t(std::ceil(Y)), 0), yMax)};
      float g[2];
      // Both corners coincide when the sample falls on a whole pixel or is clamped to one entry;
      // no interpolation is needed then.
      if (p0.x == p1.x && p0.y == p1.y) {
        const float* e = m_GradientMap.Entry(p0.x, p0.y);
        g[0] = e[0];
        g[1] = e[1];
      } else {
        const float fx = X - fX, fy = Y - fY;
        for (int32_t k = 0; k < 2; ++k) {
          // B (x0, y0), C (x0, y1), A (x1, y0), E (x1, y1).
          float B, C, A, E;
          GetGradientValue(p0, p1, B, C, A, E, k == 0);
          // Bilinear: fx = fy = 0 gives B, and fx = fy = 1 reduces to E.
          g[k] = B + fx * (A - B) + fy * ((C - B) + fx * (E - C - A + B));
        }
      }
      magnitude[a][b] = std::sqrt(g[0] * g[0] + g[1] * g[1]);
      float direction = 0.0f;
      if (g[0] != 0.0f || g[1] != 0.0f) {
        direction = std::atan2(g[1], g[0]);
        if (direction < 0.0f) direction += kTwoPi;
      }
      // Measuring directions against the keypoint's own angle makes the descriptor independent of
      // image rotation. Direction 0.5 at angle 1.0 gives -0.5, stored as 5.78.
      float relative = direction - angle;
      if (relative < 0.0f) relative += kTwoPi;
      orientation[a][b] = relative;
    }
  }
}

// Each cell adds its weighted samples to its own 8 direction bins, so cell k fills entries 8k to
// 8k + 7.
void SiftExtractor::ConstructSIFTDescriptor(const float magnitude[kPatch][kPatch],
                                            const float orientation[kPatch][kPatch], float* descriptor) const {
  std::fill(descriptor, descriptor + kDescriptorLength, 0.0f);
  for (int32_t k = 0; k < SIFTLocalBlockStructure::kCells; ++k) {
    const engutil::SIFTLocalBlock& block = m_BlockStructure.m_Blocks[k];
    float* histogram = descriptor + 8 * k;
    for (int32_t a = block.nFirstBegin; a < block.nFirstEnd; ++a)
      for (int32_t b = block.nSecondBegin; b < block.nSecondEnd; ++b) {
        const float m = magnitude[a][b] * block.Weight(a, b);
        // A sample is split between the two nearest bins: 1.0 radian is 1.273, so bin 1 gets 0.727
        // of it and bin 2 gets 0.273. A full turn is held at 8, which makes bin 7 with f = 1, and
        // the & 7 puts all of it in bin 0.
        const double o = std::min(std::max(double(orientation[a][b]) * kBinsPerRadian, 0.0), 8.0);
        const int32_t bin = std::min(int32_t(o), 7);
        const float f = float(o - bin);
        histogram[bin] += m * (1.0f - f);
        histogram[(bin + 1) & 7] += m * f;
      }
  }
  NormalizeFeatureDescriptor(descriptor);
}

// Scales to unit length and then limits each entry, so that a few strong gradients cannot dominate
// a comparison. Entries 3 and 4 have norm 5 and become 0.6 and 0.8, both cut to 0.3. The vector is
// not rescaled after the cut, and one that is all zero stays so.
void SiftExtractor::NormalizeFeatureDescriptor(float* descriptor) {
  float sum = 0.0f;
  for (int32_t i = 0; i < kDescriptorLength; ++i) sum += descriptor[i] * descriptor[i];
  const float norm = std::sqrt(sum);
  if (norm == 0.0f) return;
  const float inv = 1.0f / norm;
  for (int32_t i = 0; i < kDescriptorLength; ++i) descriptor[i] = std::min(descriptor[i] * inv, kDescriptorClamp);
}

void SiftExtractor::Proc_ExtractFeaturesDescriptors(SE_TParam_ExtractFeaturesDescriptors* task, int32_t workers) {
  if (!task) return;
  const int32_t T = std::max(workers, 1);
  float magnitude[kPatch][kPatch];
  float orientation[kPatch][kPatch];
  // Workers take every T-th feature and write only to that element, so the vector can be shared as
  // long as nobody resizes it during the pass.
  for (int32_t i = task->nFirst + task->nIndex; i < task->nEnd; i += T) {
    SIFTFeature& point = (*task->pFeatures)[size_t(i)];
    const float s = float(task->nScale);
    // The stored position is divided by the scale to get back to octave pixels, where the gradient
    // map lives: 100 at s = 2 is 50.
    GetFeatureRotateBlock(std::nearbyint(point.fX / s), std::nearbyint(point.fY / s), point.fOrientation, magnitude,
                          orientation);
    ConstructSIFTDescriptor(magnitude, orientation, point.fDescriptor);
  }
}

bool SiftExtractor::MultiThreadExtractFeaturesDescriptors(const QvImage* gaussian, int32_t first, int32_t end,
                                                          int32_t s, std::vector<SIFTFeature>& features) {
  const int32_t T = m_nThreadNumber;
  std::unique_ptr<SE_TParam_ExtractFeaturesDescriptors[]> tasks(new (std::nothrow)
                                                                    SE_TParam_ExtractFeaturesDescriptors[size_t(T)]);
  if (!tasks) return false;
  for (int32_t t = 0; t < T; ++t) {
    SE_TParam_ExtractFeaturesDescriptors& task = tasks[size_t(t)];
    task.nIndex = t;
    task.pGaussianImage = gaussian;
    task.nFirst = first;
    task.nEnd = end;
    task.nScale = s;
    task.pFeatures = &features;
    m_pThreadParams[t].nTask = kDescribe;
    m_pThreadParams[t].pTaskParam = &task;
  }
  return DoMultiThreadProcess();
}

// ---- one octave ----

bool SiftExtractor::DoExtractFeatures(const QvImage* grey, int32_t s, std::vector<SIFTFeature>& features) {
  // The octave's buffers were sized by Init for the first octave: a larger
  // image, or none, would be written past them.
  if (!grey || !m_pfBaseBuffer || grey->width > m_nWidth || grey->height > m_nHeight) return false;
  const int32_t w = grey->width, h = grey->height;
  const IppiSize roi{w, h};
  const int32_t stride = m_nStride;

  // These headers view the extractor's buffers at the size of this octave but with the stride of
  // the first, so every later call has to pass m_nStride as well.
  Header base = FloatHeader(m_pfBaseBuffer, w, h, stride);
  Header gauss[kLevels], dogs[kDifferences];
  QvImage* gaussian[kLevels];
  QvImage* dog[kDifferences];
  bool ok = bool(base);
  for (int32_t i = 0; i < kLevels; ++i)
    ok = ok && (gaussian[i] = (gauss[i] = FloatHeader(m_ppfGaussianBuffers[i], w, h, stride)).get());
  for (int32_t i = 0; i < kDifferences; ++i)
    ok = ok && (dog[i] = (dogs[i] = FloatHeader(m_ppfDoGBuffers[i], w, h, stride)).get());
  if (!ok || !InitWorkThreads()) return false;

  // Every keypoint detected, chosen or not; the output holds copies.
  std::vector<SIFTFeature*> candidates;
  // Frees the candidates on each way out, including an exception. It is declared after the vector
  // it refers to, so it runs while that vector still exists.
  struct Owned {
    std::vector<SIFTFeature*>& points;
    ~Owned() {
      for (SIFTFeature* point : points) delete point;
    }
  } owned{candidates};

  ippiConvert_8u32f_C1R(grey->imageData, grey->rowStride, m_pfBaseBuffer, stride, roi);
  // The convolution leaves a 3-pixel margin unwritten. Without this clearing the margin would hold
  // values left from the previous octave or from fresh memory.
  for (int32_t i = 0; i < kLevels; ++i) ippiSet_32f_C1R(0.0f, m_ppfGaussianBuffers[i], stride, roi);
  ok = MultiThreadValidConvolution(m_GaussianTables, roi, base.get(), gaussian);
  // D_j = G_j - G_(j+1): the first source is the one subtracted.
  for (int32_t j = 0; ok && j < kDifferences; ++j)
    ippiSub_32f_C1R(m_ppfGaussianBuffers[j + 1], stride, m_ppfGaussianBuffers[j], stride, m_ppfDoGBuffers[j], stride,
                    roi);

  // An image no larger than twice the border in either direction gives an empty range; the octave
  // then succeeds without features.
  const int32_t x0 = kBorder, x1 = w - kBorder, y0 = kBorder, y1 = h - kBorder;
  if (ok && x1 > x0 && y1 > y0)
    for (int32_t j = 1; ok && j <= 3; ++j)
      ok = MultiThreadExtractBasicFeatures(grey, gaussian[j], dog, j, x0, x1, y0, y1, s, candidates);

  if (ok && !candidates.empty()) {
    try {
      std::vector<SIFTFeature*> chosen;
      SelectFeatures(candidates, w, h, s, chosen);
      // Sorting by level puts the points of one level next to each other, which the search for
      // begin and end below relies on.
      std::sort(chosen.begin(), chosen.end(), CompareFeaturePtrByLevel);
      // features already holds the earlier octave's points, which are complete; only entries from
      // here on are described.
      const size_t first = features.size();
      features.reserve(first + chosen.size());
      for (const SIFTFeature* point : chosen) features.push_back(*point);
      for (int32_t j = 1; ok && j <= 3; ++j) {
        size_t begin = first;
        while (begin < features.size() && features[begin].nLevel != j) ++begin;
        size_t end = begin;
        while (end < features.size() && features[end].nLevel == j) ++end;
        if (begin == end) continue;
        // There is one gradient map for all levels, so it is rebuilt for each level that has
        // points, just before that level's descriptors.
        ComputeGradientMap(gaussian[j]);
        ok = MultiThreadExtractFeaturesDescriptors(gaussian[j], int32_t(begin), int32_t(end), s, features);
      }
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  // The workers last for one octave only; the next call of InitWorkThreads creates them anew.
  UnInitWorkThreads();
  return ok;
}

}  // namespace yoska
