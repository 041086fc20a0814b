// The version-4 denoiser's own operations (the shared ones are in
// photo/multiscale/MultiScaleDenoiserShared.cpp).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

#include "photo/denoise/MultiScaleDenoiserPixels.h"
#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/multiscale/ComplexShrinkage.h"
#include "photo/multiscale/MultiScaleDenoiser.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Scales both U strengths, while V takes the chroma strengths as they are. The high-band threshold
// grows with the square of the strength, so U's comes out 3.24 times V's: a strength of 10 gives V
// a base of 400 and U, at 18, one of 1296.
constexpr float kChromaUFactor = 1.8f;

// Frees the threshold lists, the factor buffers or a set's planes when a
// pass leaves early by an exception.
template <typename Release>
struct ReleaseOnExit {
  Release release;
  ~ReleaseOnExit() { release(); }
};
template <typename Release>
ReleaseOnExit<Release> OnExit(Release release) {
  // Returned as a fresh value, which C++17 builds straight in the caller's variable. A named copy
  // made here could run the release a second time.
  return ReleaseOnExit<Release>{release};
}

// Quadrant orientation of the level-1 orphan removal, by pair: top-right,
// bottom-left, bottom-right.
using FirstLevelOrphanRemoval = void (*)(int, const uint16_t*, int, int, int, int, int, DualTreeCoefficientSet*);
// Rows go by pair, columns by quadrant in the order of RunJob's quadrants array and of the
// records' pWeights. That order is not the threshold entry: column 0 is top-right, whose threshold
// sits at entry 2. Reordering one of the three means reordering all of them.
constexpr FirstLevelOrphanRemoval kFirstLevelOrphanRemoval[2][3] = {
    {OrphanRemovalFirstLevelDegree75, OrphanRemovalFirstLevelDegree15, OrphanRemovalFirstLevelDegree135},
    {OrphanRemovalFirstLevelDegree105, OrphanRemovalFirstLevelDegree165, OrphanRemovalFirstLevelDegree45}};

// Subband entries of a level: 2 top-right, 1 bottom-left, 0 bottom-right.
constexpr int kTopRight = 2, kBottomLeft = 1, kBottomRight = 0;

}  // namespace

MultiScaleDenoiser::MultiScaleDenoiser() {
  SetDenoiseParameter(m_param);
  InitializeThread();
}

MultiScaleDenoiser::~MultiScaleDenoiser() {
  // The shells go before the records, since a record is the argument its worker runs with. The
  // factor arrays need m_nThreadNumber unchanged, as it tells how many buffers to free.
  m_pThreadShell.reset();
  m_pThreadParameter.reset();
  Factor1stLevelUninitial();
  Factor2ndLevelUninitial();
}

void MultiScaleDenoiser::InitializeThread() {
  if (m_nThreadNumber != 0) return;
  SetAndInitializeThread(engutil::g_cpu_count.GetSuggestedThreadNumber());
}

// A count of zero or less changes nothing, and a pool handed over earlier is passed on to the new
// shells. The factor arrays are sized by m_nThreadNumber, so the count must not change while a
// shrinkage is under way.
void MultiScaleDenoiser::SetAndInitializeThread(int n) {
  if (n <= 0) return;
  MakeWorkers(n, &MultiScaleDenoiser::MultiScaleDenoiserMultiCore,
              [this](ThreadParameter& record, int i) {
                record.nThreadIndex = i;
                record.pOwner = this;
              },
              m_pThreadParameter, m_pThreadShell);
  m_nThreadNumber = m_nShellCount = n;
  if (m_pThreadPool)
    for (int i = 0; i < n; ++i) m_pThreadShell[i].SetThreadPool(m_pThreadPool);
}

void MultiScaleDenoiser::SetDenoiseParameter(DenoiseParameter parameter) {
  m_param = parameter;
  const DenoiseInternalParameter& q = parameter.internalParameter;
  m_fChromaHighbandU = q.fChromaHighbandStrength * kChromaUFactor;
  m_fChromaHighbandV = q.fChromaHighbandStrength;
  m_fLumaHighband = q.fLumaHighbandStrength;
  m_fLumaLowerband = q.fLumaLowerbandStrength;
  m_fChromaLowerbandU = q.fChromaLowerbandStrength * kChromaUFactor;
  m_fChromaLowerbandV = q.fChromaLowerbandStrength;
  // Chroma planes have half the luma size, so one level less reaches the same coarsest scale: 2^7
  // = 128 luma samples span the same picture area as 2^6 = 64 chroma samples.
  m_nLumaLevel = 7;
  m_nChromaLevel = 6;
  m_transform.SetDenoiseParameter(parameter);
}

// ---- plane passes ----

MultiScaleDenoiser::Plane MultiScaleDenoiser::LumaPlane() {
  return Plane{&m_lumaCoefficientSet, m_nHeight, m_nWidth, m_nStride, m_nPaddedHeight, m_nPaddedWidth,
               m_nLumaLevel, true};
}

MultiScaleDenoiser::Plane MultiScaleDenoiser::ChromaPlane() {
  return Plane{&m_chromaCoefficientSet, m_nHeight / 2, m_nWidth / 2, m_nStride / 2, m_nPaddedHalfHeight,
               m_nPaddedHalfWidth, m_nChromaLevel, false};
}

int MultiScaleDenoiser::GetDenoiseImageOnlyY(DenoiseImageYUV& image) {
  if (m_fLumaHighband == 0.0f && m_fLumaLowerband == 0.0f) return 1;
  DenoiseInPlace(LumaPlane(), image.pY, m_fLumaHighband, m_fLumaLowerband);
  return 1;
}

int MultiScaleDenoiser::GetDenoiseImageOnlyU(DenoiseImageYUV& image) {
  // The strengths are cut to whole numbers here, unlike the exact comparison for luma, so the pass
  // is skipped when both lie below 1. U is tested after its factor: a chroma strength of 0.6 gives
  // U 1.08, which runs, while V stays at 0.6 and is skipped.
  if (int(m_fChromaHighbandU) == 0 && int(m_fChromaLowerbandU) == 0) return 1;
  DenoiseInPlace(ChromaPlane(), image.pU, m_fChromaHighbandU, m_fChromaLowerbandU);
  return 1;
}

int MultiScaleDenoiser::GetDenoiseImageOnlyV(DenoiseImageYUV& image) {
  if (int(m_fChromaHighbandV) == 0 && int(m_fChromaLowerbandV) == 0) return 1;
  DenoiseInPlace(ChromaPlane(), image.pV, m_fChromaHighbandV, m_fChromaLowerbandV);
  return 1;
}

// Holds the coefficient set only for the length of one plane, so luma and chroma buffers are not
// kept between calls. Source and destination may be the same plane because DenoisePlane loads all
// of it into the set before the restore job writes the first pixel.
void MultiScaleDenoiser::DenoiseInPlace(const Plane& plane, uint8_t* pPlane, float fHighband, float fLowerband) {
  if (!pPlane || plane.rows <= 0 || plane.cols <= 0) return;
  plane.set->init(plane.paddedRows, plane.paddedCols, false);
  auto release = OnExit([&] { plane.set->Uninitialize(); });
  DenoisePlane(plane, pPlane, pPlane, fHighband, fLowerband, nullptr, nullptr);
}

// Unlike DenoiseInPlace, this and Denoise_UV do not initialise the coefficient set, so its planes
// must already be there at the padded size. The luma reference goes to the forward transform, the
// chroma one to the inverse.
void MultiScaleDenoiser::Denoise_Y(const uint8_t* pSrc, uint8_t* pDst, ReferenceStructure* ref) {
  DenoisePlane(LumaPlane(), pSrc, pDst, m_fLumaHighband, m_fLumaLowerband, ref, nullptr);
}

void MultiScaleDenoiser::Denoise_UV(const uint8_t* pSrc, uint8_t* pDst, float fHighband, float fLowerband,
                                    ReferenceStructure* ref) {
  DenoisePlane(ChromaPlane(), pSrc, pDst, fHighband, fLowerband, nullptr, ref);
}

void MultiScaleDenoiser::DenoisePlane(const Plane& plane, const uint8_t* pSrc, uint8_t* pDst, float fHighband,
                                      float fLowerband, ReferenceStructure* forwardRef,
                                      ReferenceStructure* inverseRef) {
  DualTreeCoefficientSet& set = *plane.set;
  // One list for each complex pair, three directions a level: the entry of level j and direction d
  // is at 3 * (j - 1) + d, so seven luma levels take 21 floats.
  float** lists = allocate_2d_float(2, 3 * plane.levels);
  auto release = OnExit([&] { free_2d_float(lists, 2); });
  load_pixel(set.m_pSrcCoef->m_p1LvData, pSrc, plane.rows, plane.cols, plane.stride, set.m_n1LvStride,
             plane.paddedRows, plane.paddedCols);
  m_transform.cplxWaveletFwdTrsf(&set, plane.levels, plane.paddedRows, plane.paddedCols, plane.isLuma, forwardRef);
  // Width comes before height here, the reverse of the transform calls around it. The high-band
  // strength acts on the mixed trees and so must come between the two transforms; the low-band
  // strength is used inside the inverse.
  ThresholdComplexNormal(&set, lists, plane.paddedCols, plane.paddedRows, fHighband, plane.levels);
  m_transform.cplxWaveletInvTrsf(&set, plane.levels, plane.paddedRows, plane.paddedCols, fLowerband, plane.isLuma,
                                 inverseRef);
  // The shrinkage left the padded size in the shared job fields. They are set again with the
  // plane's own rows and columns, so that the padding stays in the set and is not written to the
  // destination.
  m_pJobCoef = set.m_pSrcCoef->m_p1LvData;
  m_nJobCoefStride = set.m_n1LvStride;
  m_pJobDst = pDst;
  m_nJobDstStride = plane.stride;
  m_nJobHeight = plane.rows;
  m_nJobWidth = plane.cols;
  Post(JOB_RESTORE);
}

// ---- conversions and buffers ----

void MultiScaleDenoiser::load_pixel(int16_t* pDst, const uint8_t* pSrc, int rows, int cols, int srcStride,
                                    int dstStride, int paddedRows, int paddedCols) {
  LoadPlaneTimes16(pDst, pSrc, rows, cols, srcStride, dstStride, paddedRows, paddedCols);
}

void MultiScaleDenoiser::restore_pixel(const int16_t* pSrc, uint8_t* pDst, int cols, int dstStride, int srcStride,
                                       int firstRow, int rowCount) {
  RestorePlaneDithered(pSrc, pDst, cols, dstStride, srcStride, firstRow, rowCount);
}

float** MultiScaleDenoiser::allocate_2d_float(int rows, int cols) { return Allocate2dFloat(rows, cols); }

void MultiScaleDenoiser::free_2d_float(float** array, int rows) { Free2dFloat(array, rows); }

namespace {

// Frees the buffers of a factor array and the array itself.
template <typename T>
void FreeFactorBuffers(T**& array, int count) {
  if (!array) return;
  for (int i = 0; i < count; ++i) engutil::g_memory_manager.AlignedFree(array[i]);
  engutil::g_memory_manager.AlignedFree(array);
  array = nullptr;
}

// One pointer a worker, each null until its buffer is had.
template <typename T>
T** NewFactorArray(int count) {
  auto** array = static_cast<T**>(engutil::g_memory_manager.AlignedMalloc(std::max<size_t>(size_t(count) * sizeof(T*), 1), 32));
  if (!array) throw std::bad_alloc();
  // The whole array is walked on release, even when a later buffer could not be had, so the slots
  // not yet filled must hold null rather than stray values.
  std::fill_n(array, count, nullptr);
  return array;
}

template <typename T>
T* NewFactorBuffer(size_t samples) {
  auto* buffer = static_cast<T*>(engutil::g_memory_manager.AlignedMalloc(std::max<size_t>(samples * sizeof(T), 1), 32));
  if (!buffer) throw std::bad_alloc();
  return buffer;
}

}  // namespace

// One buffer a worker of (count + 4) rows of `columns` factors, the worker's
// rows of `rows` split as the shrink jobs split them, widened by the two
// rows at each end that its orphan removal reads.
template <typename T, typename Range>
void MultiScaleDenoiser::MakeFactorBuffers(T**& array, int rows, int columns, Range range) {
  // The member takes the array before the first buffer is made, so an allocation that throws in
  // the loop leaves everything had so far within reach of the release guard in
  // ThresholdComplexNormal.
  array = NewFactorArray<T>(m_nThreadNumber);
  for (int t = 0; t < m_nThreadNumber; ++t) {
    int start = 0, count = 0;
    SplitShrinkRows(rows, m_nThreadNumber, t, start, count);
    // The split covers the inner rows only, counted from 0, and the four extra rows turn it into
    // plane rows. With 32 quadrant rows, 28 are split; shares of 14 and 14 give the ranges 0 to 18
    // and 14 to 32, whose middles, 2 to 16 and 16 to 30, meet without overlapping.
    range(m_pThreadParameter[t], start, start + count + 4);
    array[t] = NewFactorBuffer<T>(size_t(count + 4) * size_t(std::max(columns, 0)));
  }
}

void MultiScaleDenoiser::Factor1stLevelInitial(int width, int height) {
  Factor1stLevelUninitial();
  MakeFactorBuffers(m_ppFirstLevelFactor, height / 2 - 4, width / 2, [](ThreadParameter& r, int s, int e) {
    r.nFirstLevelStartRow = s;
    r.nFirstLevelEndRow = e;
  });
}

void MultiScaleDenoiser::Factor2ndLevelInitial(int width, int height) {
  Factor2ndLevelUninitial();
  MakeFactorBuffers(m_ppSecondLevelFactor, height / 4 - 4, width / 4, [](ThreadParameter& r, int s, int e) {
    r.nSecondLevelStartRow = s;
    r.nSecondLevelEndRow = e;
  });
}

void MultiScaleDenoiser::Factor1stLevelUninitial() { FreeFactorBuffers(m_ppFirstLevelFactor, m_nThreadNumber); }

void MultiScaleDenoiser::Factor2ndLevelUninitial() { FreeFactorBuffers(m_ppSecondLevelFactor, m_nThreadNumber); }

// ---- shrinkage ----

void MultiScaleDenoiser::ThresholdComplexNormal(DualTreeCoefficientSet* set, float** thresholds, int width,
                                                int height, float strength, int levels) {
  // Set up before the two allocations, so that a failure in the second also frees the first.
  auto release = OnExit([&] {
    Factor1stLevelUninitial();
    Factor2ndLevelUninitial();
  });
  Factor1stLevelInitial(width, height);
  Factor2ndLevelInitial(width, height);
  const DenoiseInternalParameter& q = m_param.internalParameter;
  // The growth is a percentage compounded from level to level. With strength 10 and a growth of 50
  // the base is 400, and levels 1, 2 and 3 get 400, 600 and 900. The three directions of a level
  // and both pairs share the value.
  const double growth = 1.0 + double(q.nLevelThresholdGrowth) / 100.0;
  const float base = 4.0f * strength * strength;
  for (int m = 0; m < 2; ++m) {
    for (int j = 1; j <= levels; ++j) {
      const float t = float(std::pow(growth, double(j - 1)) * double(base));
      std::fill_n(thresholds[m] + 3 * (j - 1), 3, t);
    }
    // The pairs are worked one after the other, which lets both use the same factor buffers and
    // job fields. The magnitude job reads these fields and not the records, which are filled only
    // afterwards.
    m_pJobSet = set;
    m_nJobHeight = height;
    m_nJobWidth = width;
    m_nJobPair = m;
    Post(JOB_MAGNITUDE);
    // With refinement, levels 1 and 2 each get a job of their own that computes factors and
    // removes orphans, and the plain rule starts at index 2. Without it, level 1 still needs its
    // own job because its coefficients are 16-bit, and the float levels start at index 1.
    if (q.bFirstLevelThresholding) {
      RefineFirstLevelThresholding(m, set, thresholds, 0, width, height, strength);
      RefineSecondLevelThresholding(m, set, thresholds, 1, width, height, strength);
      SetShrinkRecords(m, set, thresholds, 2, levels, width, height, strength);
      Post(JOB_REMAINING_LEVELS);
    } else {
      SetShrinkRecords(m, set, thresholds, 0, levels, width, height, strength);
      Post(JOB_FIRST_LEVEL);
      SetShrinkRecords(m, set, thresholds, 1, levels, width, height, strength);
      Post(JOB_REMAINING_LEVELS);
    }
  }
}

void MultiScaleDenoiser::SetShrinkRecords(int pair, DualTreeCoefficientSet* set, float** thresholds, int levelIndex,
                                          int levels, int width, int height, float strength) {
  // The records may be rewritten here because Post returns only after every worker has finished.
  // They keep the thresholds pointer after DenoisePlane has freed the lists, so a shrink job must
  // not be posted without filling them again.
  for (int t = 0; t < m_nThreadNumber; ++t) {
    ThreadParameter& record = m_pThreadParameter[t];
    record.nLevelIndex = levelIndex;
    record.nPair = pair;
    record.ppThreshold = thresholds;
    record.pSet = set;
    record.nPlaneWidth = width;
    record.nPlaneHeight = height;
    record.fStrength = strength;
    record.nLevels = levels;
    record.pWeights[0] = OrphanRemovalWeights(pair, kTopRight);
    record.pWeights[1] = OrphanRemovalWeights(pair, kBottomLeft);
    record.pWeights[2] = OrphanRemovalWeights(pair, kBottomRight);
  }
}

void MultiScaleDenoiser::RefineFirstLevelThresholding(int pair, DualTreeCoefficientSet* set, float** thresholds,
                                                      int levelIndex, int width, int height, float strength) {
  // The refine job works on one level and does not read nLevels, so the value already in the
  // records is passed through.
  SetShrinkRecords(pair, set, thresholds, levelIndex, m_pThreadParameter ? m_pThreadParameter[0].nLevels : 0, width,
                   height, strength);
  // The strips run on the calling thread while the workers have their turn. They take the two rows
  // at each quadrant edge, where orphan removal would lack the two neighbouring rows it reads.
  Post(JOB_REFINE_FIRST_LEVEL,
       [&] { FirstLevelBorderStrips(pair, set, thresholds[pair], levelIndex, width, height); });
}

void MultiScaleDenoiser::RefineSecondLevelThresholding(int pair, DualTreeCoefficientSet* set, float** thresholds,
                                                       int levelIndex, int width, int height, float strength) {
  SetShrinkRecords(pair, set, thresholds, levelIndex, m_pThreadParameter ? m_pThreadParameter[0].nLevels : 0, width,
                   height, strength);
  Post(JOB_REFINE_SECOND_LEVEL,
       [&] { SecondLevelBorderStrips(pair, set, thresholds[pair], levelIndex, width, height); });
}

// The two rows at each end of the three level-1 quadrants, plain rule.
void MultiScaleDenoiser::FirstLevelBorderStrips(int pair, DualTreeCoefficientSet* set, const float* list,
                                                int levelIndex, int W, int H) {
  // Level 1 fills the whole plane, with the bottom quadrants starting at row H / 2. For H = 64 the
  // top-right strips are rows 0 to 2 and 30 to 32, the bottom ones 32 to 34 and 62 to 64, end rows
  // excluded.
  const float* e = list + 3 * levelIndex;
  const struct {
    int r0, r1, c0, c1, entry;
  } strips[] = {{0, 2, W / 2, W, kTopRight},           {H / 2 - 2, H / 2, W / 2, W, kTopRight},
                {H / 2, H / 2 + 2, 0, W / 2, kBottomLeft}, {H - 2, H, 0, W / 2, kBottomLeft},
                {H / 2, H / 2 + 2, W / 2, W, kBottomRight}, {H - 2, H, W / 2, W, kBottomRight}};
  for (const auto& s : strips)
    OriginFirstLevelThresolding(pair, s.r0, s.r1, s.c0, s.c1, set, e[s.entry], e[s.entry]);
}

// The same at level 2, in the float planes.
void MultiScaleDenoiser::SecondLevelBorderStrips(int pair, DualTreeCoefficientSet* set, const float* list,
                                                 int levelIndex, int W, int H) {
  // Level 2 lies inside the low-low quarter of level 1, so all bounds are halved: for H = 64 the
  // strips start at rows 0, 14, 16 and 30.
  const float* e = list + 3 * levelIndex;
  const struct {
    int r0, r1, c0, c1, entry;
  } strips[] = {{0, 2, W / 4, W / 2, kTopRight},           {H / 4 - 2, H / 4, W / 4, W / 2, kTopRight},
                {H / 4, H / 4 + 2, 0, W / 4, kBottomLeft},     {H / 2 - 2, H / 2, 0, W / 4, kBottomLeft},
                {H / 4, H / 4 + 2, W / 4, W / 2, kBottomRight}, {H / 2 - 2, H / 2, W / 4, W / 2, kBottomRight}};
  for (const auto& s : strips) RemainLevelThresolding(pair, s.r0, s.r1, s.c0, s.c1, set, e[s.entry], e[s.entry]);
}

// ---- workers ----

template <typename Between>
void MultiScaleDenoiser::Post(int32_t kind, Between&& between) {
  // The kind must be stored before the first signal, since a worker switches on it as soon as it
  // starts. The other job fields and the records have to be in place before Post is called, for
  // the same reason.
  m_nJobKind = kind;
  for (int t = 0; t < m_nThreadNumber; ++t) m_pThreadShell[t].SignalBegin();
  between();
  WorkResults results;
  for (int t = 0; t < m_nThreadNumber; ++t) results.Record(m_pThreadShell[t].WaitComplete(-1), m_pThreadShell[t]);
  // Reached only after all workers have been waited for, so the repeated turns run one at a time
  // on the calling thread. Each uses its own record and therefore the same slice of rows.
  if (!results.Answer()) {
    // A turn the pool handed back unrun is run here, so the step is whole.
    for (int t = 0; t < m_nThreadNumber; ++t)
      if (m_pThreadShell[t].bFailed) RunJob(m_pThreadParameter[t]);
  }
}

void MultiScaleDenoiser::Post(int32_t kind) {
  Post(kind, [] {});
}

void* MultiScaleDenoiser::MultiScaleDenoiserMultiCore(void* argument) {
  if (!argument) return nullptr;
  const ThreadParameter& record = *static_cast<const ThreadParameter*>(argument);
  if (record.pOwner) record.pOwner->RunJob(record);
  return nullptr;
}

void MultiScaleDenoiser::RunJob(const ThreadParameter& p) {
  const int N = m_nThreadNumber, t = p.nThreadIndex;
  // These come from the record and are meant for the shrink jobs. The magnitude and restore jobs
  // take their sizes from the m_nJob fields, as the records may still describe an earlier plane.
  const int W = p.nPlaneWidth, H = p.nPlaneHeight, m = p.nPair, i = p.nLevelIndex;
  // The records keep the lists of the last shrinkage, freed since: only
  // the shrink jobs, posted with fresh lists, read them.
  const bool shrink = m_nJobKind == JOB_FIRST_LEVEL || m_nJobKind == JOB_REMAINING_LEVELS ||
                      m_nJobKind == JOB_REFINE_FIRST_LEVEL || m_nJobKind == JOB_REFINE_SECOND_LEVEL;
  const float* list = shrink && p.ppThreshold ? p.ppThreshold[m] : nullptr;
  int s = 0, count = 0;
  switch (m_nJobKind) {
    case JOB_MAGNITUDE: {
      SplitRoundedRows(m_nJobHeight / 2, N, t, s, count);
      // A plane with few rows can leave some workers without a share.
      if (count <= 0) return;
      if (engutil::g_cpu_count.HasSSSE3())
        compute_ctrfMag_ssse3(m_nJobPair, m_pJobSet, m_nJobHeight, m_nJobWidth, s, count);
      else
        compute_ctrfMag(m_nJobPair, m_pJobSet, m_nJobHeight, m_nJobWidth, s, count);
      return;
    }
    case JOB_RESTORE:
      SplitRoundedRows(m_nJobHeight, N, t, s, count);
      if (count > 0) restore_pixel(m_pJobCoef, m_pJobDst, m_nJobWidth, m_nJobDstStride, m_nJobCoefStride, s, count);
      return;
    case JOB_FIRST_LEVEL: {
      if (!list) return;
      // No border is set aside here: the plain rule covers all H / 2 rows. One slice serves three
      // quadrants, the bottom two shifted by H / 2, so with H = 64 the share 0 to 16 also means
      // rows 32 to 48.
      SplitShrinkRows(H / 2, N, t, s, count);
      const int e = s + count;
      const float* x = list + 3 * i;
      OriginFirstLevelThresolding(m, s, e, W / 2, W, p.pSet, x[kTopRight], x[kTopRight]);
      OriginFirstLevelThresolding(m, s + H / 2, e + H / 2, 0, W / 2, p.pSet, x[kBottomLeft], x[kBottomLeft]);
      OriginFirstLevelThresolding(m, s + H / 2, e + H / 2, W / 2, W, p.pSet, x[kBottomRight], x[kBottomRight]);
      return;
    }
    case JOB_REMAINING_LEVELS: {
      if (!list) return;
      // Each worker goes through the levels without waiting for the others. The loop ends at index
      // nLevels - 2: for seven levels, a start at index 2 covers indexes 2 to 5, which are levels
      // 3 to 6.
      for (int x = i; x <= p.nLevels - 2; ++x) {
        // Size of one quadrant at this level, halved each time, so the rows are split afresh. For
        // a plane 1024 wide and 768 high, index 1 gives h = 192 and c = 256: top-right is rows 0
        // to 192, columns 256 to 512.
        const int h = H >> (x + 1), c = W >> (x + 1);
        SplitShrinkRows(h, N, t, s, count);
        const int e = s + count;
        const float* y = list + 3 * x;
        RemainLevelThresolding(m, s, e, c, W >> x, p.pSet, y[kTopRight], y[kTopRight]);
        RemainLevelThresolding(m, s + h, e + h, 0, c, p.pSet, y[kBottomLeft], y[kBottomLeft]);
        RemainLevelThresolding(m, s + h, e + h, c, W >> x, p.pSet, y[kBottomRight], y[kBottomRight]);
      }
      return;
    }
    case JOB_REFINE_FIRST_LEVEL: {
      if (!list || !m_ppFirstLevelFactor) return;
      // One buffer for each worker, used again for all three quadrants, so a quadrant's factors
      // must be consumed by its orphan removal before the next are computed. The strength is cut
      // to a whole number for this level, 12.7 to 12; level 2 keeps the fraction.
      uint16_t* F = m_ppFirstLevelFactor[t];
      const int s1 = p.nFirstLevelStartRow, e1 = p.nFirstLevelEndRow, k = int(p.fStrength);
      const float* x = list + 3 * i;
      const struct {
        int rowOffset, c0, c1, entry;
      } quadrants[3] = {{0, W / 2, W, kTopRight}, {H / 2, 0, W / 2, kBottomLeft}, {H / 2, W / 2, W, kBottomRight}};
      for (int q = 0; q < 3; ++q) {
        const auto& Q = quadrants[q];
        FirstLevelFactorComputation(s1 + Q.rowOffset, e1 + Q.rowOffset, Q.c0, Q.c1, p.pSet, x[Q.entry], x[Q.entry], F,
                                    W / 2);
        // The row range includes the two extra rows at each end and must match the one just given
        // to the factor computation, since both address F by it.
        kFirstLevelOrphanRemoval[m & 1][q](m, F, k, s1 + Q.rowOffset, e1 + Q.rowOffset, Q.c0, Q.c1, p.pSet);
      }
      return;
    }
    case JOB_REFINE_SECOND_LEVEL: {
      if (!list || !m_ppSecondLevelFactor) return;
      float* F = m_ppSecondLevelFactor[t];
      const int s2 = p.nSecondLevelStartRow, e2 = p.nSecondLevelEndRow;
      const float* x = list + 3 * i;
      const struct {
        int rowOffset, c0, c1, entry;
      } quadrants[3] = {{0, W / 4, W / 2, kTopRight}, {H / 4, 0, W / 4, kBottomLeft}, {H / 4, W / 4, W / 2, kBottomRight}};
      for (int q = 0; q < 3; ++q) {
        const auto& Q = quadrants[q];
        SecondLevelFactorComputation(s2 + Q.rowOffset, e2 + Q.rowOffset, Q.c0, Q.c1, p.pSet, x[Q.entry], x[Q.entry], F,
                                     W / 4);
        // One function serves all directions here, the weights carrying the orientation that level
        // 1 gets from its function table. pWeights follows the quadrant order q, not the threshold
        // entry.
        OrphanRemovalSecondLevel(m, F, p.pWeights[q], p.fStrength, s2 + Q.rowOffset, e2 + Q.rowOffset, Q.c0, Q.c1,
                                 p.pSet);
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
