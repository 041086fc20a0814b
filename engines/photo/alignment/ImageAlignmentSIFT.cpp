/*
 * Turns one grey image into feature points and their descriptors, octave by octave. Each octave is
 * converted to float, smoothed into six levels, subtracted into five differences, searched for
 * extrema, cut to a budget and described. The octaves reuse the same member planes and gradient
 * map, so one has to finish before the next starts. Smoothing and extremum search are shared among
 * the workers through RunJob, while the other steps run on the calling thread. InitialSIFTBuffer
 * has to succeed first, since without its planes ExtractSIFTFeatures returns 0.
 */
#include "photo/alignment/ImageAlignmentSIFT.h"

#include <cmath>
#include <cstring>

#include "engutil/host/CpuCount.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace {

constexpr float kSigma0 = 0.65f;
constexpr float kSigmaStep = 1.2599207f;  // 2^(1/3)

// A header over `plane` as a w x h float image with its own row stride.
QvImage PlaneView(float* plane, int32_t width, int32_t height) {
  QvImage view{};
  view.width = width;
  view.height = height;
  view.depth = 32;
  view.channels = 1;
  // Rows are packed at the octave's own width, not the construction width: 320 columns give 1280
  // bytes. ExtractSIFTFeaturesOneScale depends on this when it clears and subtracts a level as one
  // run of w * h floats.
  view.rowStride = width * int32_t(sizeof(float));
  view.roi = QvRect{0, 0, width, height};
  view.imageData = reinterpret_cast<unsigned char*>(plane);
  view.externalData = true;
  return view;
}

float* Row(const QvImage* image, int32_t y) {
  // The stride is in bytes, so it is added before the cast to float; the 64-bit product keeps
  // large offsets from overflowing.
  return reinterpret_cast<float*>(image->imageData + int64_t(y) * image->rowStride);
}

SIFTPlane AllocatePlane(int64_t count) {
  return SIFTPlane(static_cast<float*>(engutil::g_memory_manager.AlignedMalloc(uint64_t(count) * sizeof(float), 32)));
}

// An image of photo::qvCreateImage, released however the octave ends.
struct OctaveImage {
  QvImage* image = nullptr;
  ~OctaveImage() { photo::qvReleaseImage(&image); }
};

}  // namespace

ImageAlignmentSIFT::ImageAlignmentSIFT(int32_t width, int32_t height, float contrastThreshold, float edgeThreshold)
    : m_nWidth(width),
      m_nHeight(height),
      m_gaussianTable(kLevels, kSigma0, kSigmaStep),
      m_fContrastThreshold(contrastThreshold),
      m_fEdgeThreshold(edgeThreshold) {
  // Done once here, because ConstructSIFTDescriptor reads these cells and weights for every point.
  m_blockStructure.SetupBlockStructure();
  const int32_t count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers(count, &ImageAlignmentSIFT::ImageAlignmentSIFTThreadEntry,
              [this](MultiCoreParameter& p, int32_t i) {
                // Index and owner stay fixed for the life of the worker; RunJob rewrites only the
                // job type and the parameter pointer.
                p.nThreadIndex = i;
                p.pOwner = this;
              },
              m_pThreadParameter, m_pThreadShell);
  // Bounds every later loop over the shells and records, so it is set only once they exist.
  m_nThreadNumber = count;
}

ImageAlignmentSIFT::~ImageAlignmentSIFT() {
  // The shells go before the records they run with.
  m_pThreadShell.reset();
  m_pThreadParameter.reset();
  FreeMemory();
}

void ImageAlignmentSIFT::InitialSIFTBuffer(int32_t width, int32_t height) {
  FreeMemory();
  m_gradientMap.SetSize(width - 1, height - 1);
  // The planes follow the construction size, which is also the limit ExtractSIFTFeatures checks
  // images against; the arguments size only the gradient map. A negative side counts as 0.
  const int64_t count = int64_t(m_nWidth > 0 ? m_nWidth : 0) * (m_nHeight > 0 ? m_nHeight : 0);
  try {
    m_pFloatImage = AllocatePlane(count);
    for (SIFTPlane& plane : m_ppGaussian) plane = AllocatePlane(count);
    for (SIFTPlane& plane : m_ppDoG) plane = AllocatePlane(count);
  } catch (...) {
    // Drops the planes already obtained, so that a half-built set is never taken for a usable one:
    // m_pFloatImage is null again and extraction returns 0.
    UninitialSIFTBuffer();
    throw;
  }
}

void ImageAlignmentSIFT::UninitialSIFTBuffer() { FreeMemory(); }

void ImageAlignmentSIFT::FreeMemory() {
  m_pFloatImage.reset();
  for (SIFTPlane& plane : m_ppGaussian) plane.reset();
  for (SIFTPlane& plane : m_ppDoG) plane.reset();
  m_gradientMap.Release();
}

void ImageAlignmentSIFT::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  for (int32_t i = 0; i < m_nThreadNumber; ++i) m_pThreadShell[i].SetThreadPool(pool);
}

// ---- the workers ----

void* ImageAlignmentSIFT::ImageAlignmentSIFTThreadEntry(void* parameter) {
  if (!parameter) return nullptr;
  MultiCoreParameter& p = *static_cast<MultiCoreParameter*>(parameter);
  // The static entry gets only a record, and pOwner leads from it back to the object whose job is
  // to run.
  static_cast<ImageAlignmentSIFT*>(p.pOwner)->ImageAlignmentSIFTMultiCore(p);
  return nullptr;
}

void ImageAlignmentSIFT::ImageAlignmentSIFTMultiCore(MultiCoreParameter& parameter) {
  switch (parameter.nJobType) {
    case 1:
      ComputeLocalExtremaMultiThread(*static_cast<const ComputeLocalExtremaThreadParameter*>(parameter.pParameter),
                                     parameter.nThreadIndex, m_nThreadNumber);
      break;
    case 3:
      GuassianSmoothMultiThread(*static_cast<const GaussianSmoothParameter*>(parameter.pParameter),
                                parameter.nThreadIndex, m_nThreadNumber);
      break;
    default:
      break;
  }
}

template <typename Rerun>
void ImageAlignmentSIFT::RunJob(int32_t type, void* records, size_t size, Rerun&& rerun) {
  // Every record is filled before any worker is posted. Worker t reads at byte t * size, so `size`
  // must be the exact size of the caller's record type, and the records must live until the join
  // below returns.
  for (int32_t t = 0; t < m_nThreadNumber; ++t) {
    m_pThreadParameter[t].nJobType = type;
    m_pThreadParameter[t].pParameter = static_cast<char*>(records) + size_t(t) * size;
  }
  ForkJoinShares(m_pThreadShell.get(), m_nThreadNumber, rerun);
}

// ---- extraction ----

int32_t ImageAlignmentSIFT::ExtractSIFTFeatures(const QvImage* image, int32_t octaves,
                                                std::vector<FeaturePoint*>& points,
                                                std::vector<float*>& descriptors) {
  if (!image || !image->imageData || image->depth != 8 || image->channels != 1 || image->width > m_nWidth ||
      image->height > m_nHeight || !m_pFloatImage)
    return 0;
  // The full image is processed whatever `octaves` says; the loop adds octaves 1 to octaves - 1.
  int32_t count = ExtractSIFTFeaturesOneScale(image, 1, points, descriptors);
  // Scale factors past 2^30 leave no pixel.
  for (int32_t o = 1; o < octaves && o < 31; ++o) {
    const int32_t s = int32_t(1) << o;
    // Each octave is scaled from the full image, not from the octave before, and the division
    // drops the remainder: a width of 1001 gives 500, then 250.
    const int32_t w = image->width / s, h = image->height / s;
    if (w < 1 || h < 1) break;
    OctaveImage octave;
    octave.image = photo::qvCreateImage(QvSize{w, h}, 8, 1);
    // A failed allocation ends the extraction early, but the points found so far are still
    // returned.
    if (!octave.image) break;
    ippiResize(image, octave.image, 1);
    count += ExtractSIFTFeaturesOneScale(octave.image, s, points, descriptors);
  }
  return count;
}

int32_t ImageAlignmentSIFT::ExtractSIFTFeaturesOneScale(const QvImage* image, int32_t scale,
                                                        std::vector<FeaturePoint*>& points,
                                                        std::vector<float*>& descriptors) {
  const int32_t w = image->width, h = image->height;
  QvImage floatImage = PlaneView(m_pFloatImage.get(), w, h);
  for (int32_t y = 0; y < h; ++y) {
    // The source may have padded rows, so it is stepped by its own stride while the float copy is
    // packed.
    const uint8_t* from = image->imageData + int64_t(y) * image->rowStride;
    float* to = Row(&floatImage, y);
    for (int32_t x = 0; x < w; ++x) to[x] = float(from[x]);
  }

  QvImage levels[kLevels], differences[kDifferences];
  QvImage* levelPointers[kLevels];
  for (int32_t i = 0; i < kLevels; ++i) {
    levels[i] = PlaneView(m_ppGaussian[i].get(), w, h);
    levelPointers[i] = &levels[i];
    // Smoothing writes only rows 3 to h - 4 and columns 3 to w - 4. Without the clearing, the
    // border would keep values of an earlier octave or image; with it, border differences are 0.
    std::memset(levels[i].imageData, 0, size_t(w) * size_t(h) * sizeof(float));
  }
  SmoothLevels(&floatImage, levelPointers);
  const int64_t pixels = int64_t(w) * h;
  for (int32_t i = 0; i < kDifferences; ++i) {
    differences[i] = PlaneView(m_ppDoG[i].get(), w, h);
    const float *upper = m_ppGaussian[i].get(), *lower = m_ppGaussian[i + 1].get();
    float* d = m_ppDoG[i].get();
    // Each difference is a level minus the next one, so five differences use up all six levels.
    for (int64_t k = 0; k < pixels; ++k) d[k] = upper[k] - lower[k];
  }

  FeaturePointList candidates;
  FindCandidates(image, levels, differences, scale, candidates);
  // Kept as an index, not a pointer, because SelectFeaturePoints may reallocate `points`. Only the
  // points appended after it get descriptors here, which keeps both lists in step.
  const size_t first = points.size();
  const int32_t kept = SelectFeaturePoints(candidates, w, h, scale, points);
  DescribePoints(levels, scale, points.data() + first, kept, descriptors);
  return kept;
}

void ImageAlignmentSIFT::SmoothLevels(const QvImage* floatImage, QvImage* const* levels) {
  GaussianSmoothParameter record;
  record.pFloatImage = floatImage;
  record.ppGaussian = levels;
  record.pTable = &m_gaussianTable;
  // The bands are cut from h - 14 rows, which leaves nothing to divide at 14 or fewer, so a single
  // call as band 0 of 1 does the work.
  if (floatImage->height <= 14) {
    GuassianSmoothMultiThread(record, 0, 1);
    return;
  }
  std::vector<GaussianSmoothParameter> records(size_t(m_nThreadNumber), record);
  RunJob(3, records.data(), sizeof(GaussianSmoothParameter),
         [&](int32_t t) { GuassianSmoothMultiThread(records[size_t(t)], t, m_nThreadNumber); });
}

void ImageAlignmentSIFT::FindCandidates(const QvImage* image, const QvImage* levels, const QvImage* differences,
                                        int32_t scale, FeaturePointList& candidates) {
  // A side of 23 pixels leaves just coordinate 11 to search.
  const int32_t xStart = kSearchBorder, xEnd = image->width - kSearchBorder;
  const int32_t yStart = kSearchBorder, yEnd = image->height - kSearchBorder;
  // An octave of 22 pixels or fewer across has no search area.
  if (xStart >= xEnd || yStart >= yEnd) return;
  std::vector<FeaturePointList> found(static_cast<size_t>(m_nThreadNumber));
  std::vector<ComputeLocalExtremaThreadParameter> records(static_cast<size_t>(m_nThreadNumber));
  // Levels 1 to 3 read differences 0 to 4, so the neighbours above and below always exist.
  for (int32_t level = 1; level <= 3; ++level) {
    for (int32_t t = 0; t < m_nThreadNumber; ++t) {
      ComputeLocalExtremaThreadParameter& r = records[size_t(t)];
      r.pOctaveImage = image;
      r.pGaussian = &levels[level];
      r.pLowerDoG = &differences[level - 1];
      r.pMiddleDoG = &differences[level];
      r.pUpperDoG = &differences[level + 1];
      // Each worker appends to its own list, so the search needs no lock.
      r.pOutput = &found[size_t(t)];
      r.nScale = scale;
      r.nLevel = level;
      r.nXStart = xStart, r.nXEnd = xEnd;
      r.nYStart = yStart, r.nYEnd = yEnd;
    }
    RunJob(1, records.data(), sizeof(ComputeLocalExtremaThreadParameter), [&](int32_t t) {
      // Starts the share from an empty list, so that nothing already put there is counted twice.
      found[size_t(t)].clear();
      ComputeLocalExtremaMultiThread(records[size_t(t)], t, m_nThreadNumber);
    });
    // Lists are joined in worker order, so the order of candidates varies with the thread count;
    // the sort in SelectFeaturePoints removes that dependence.
    for (FeaturePointList& list : found) {
      candidates.reserve(candidates.size() + list.size());
      for (std::unique_ptr<FeaturePoint>& point : list) candidates.push_back(std::move(point));
      // The moves leave null pointers behind, which must be gone before the next level appends to
      // the same list.
      list.clear();
    }
  }
}

void ImageAlignmentSIFT::DescribePoints(const QvImage* levels, int32_t scale, FeaturePoint* const* points,
                                        int32_t count, std::vector<float*>& descriptors) {
  float magnitude[kPatchSize * kPatchSize], direction[kPatchSize * kPatchSize];
  descriptors.reserve(descriptors.size() + size_t(count));
  // No point has level 0, so the first one always fills the map. Points arrive grouped by level,
  // which limits the filling to three times per octave; unsorted points would still be right but
  // slower.
  int32_t filledLevel = 0;
  for (int32_t i = 0; i < count; ++i) {
    const FeaturePoint& point = *points[i];
    if (point.nLevel != filledLevel) {
      FillGradientMap(&levels[point.nLevel]);
      filledLevel = point.nLevel;
    }
    // Undoes the scale factor: 84 at scale 2 is octave pixel 42. Rounding rather than truncating
    // absorbs any float error in the division.
    const int32_t x = int32_t(std::lrint(point.fRoundX / float(scale)));
    const int32_t y = int32_t(std::lrint(point.fRoundY / float(scale)));
    GetFeatureRotateBlock(x, y, point.fOrientation, magnitude, direction);
    std::unique_ptr<float[]> descriptor(new float[kDescriptorLength]);
    ConstructSIFTDescriptor(magnitude, direction, descriptor.get());
    // The reserve above guarantees room, so push_back cannot throw after the descriptor has been
    // released and leak it.
    descriptors.push_back(descriptor.release());
  }
}

// ---- helpers off the extraction road ----

void ImageAlignmentSIFT::RotateByAngle(float x, float y, float angle, float& rx, float& ry) {
  // A quarter turn takes (1, 0) to (0, 1). The inputs are copies, so the outputs may be the
  // caller's same variables.
  const float c = std::cos(angle), s = std::sin(angle);
  rx = x * c - y * s;
  ry = x * s + y * c;
}

void ImageAlignmentSIFT::GetGradientValue(QvPoint p1, QvPoint p2, float& a, float& b, float& c, float& d,
                                          bool useX) const {
  // Entries are pairs as FillGradientMap writes them, dx first and dy second.
  const int component = useX ? 0 : 1;
  a = m_gradientMap.Entry(p1.x, p1.y)[component];
  b = m_gradientMap.Entry(p1.x, p2.y)[component];
  c = m_gradientMap.Entry(p2.x, p1.y)[component];
  d = m_gradientMap.Entry(p2.x, p2.y)[component];
}

bool ImageAlignmentSIFT::IsLowContrastPoint(float response) const {
  // The sign is ignored, and a response equal to the threshold is not low.
  return std::fabs(response) < m_fContrastThreshold;
}

void ImageAlignmentSIFT::RetrieveNeighboringData(const float* p, int32_t step, const float* rows[3]) {
  // Stepping through a byte pointer is needed because `step` counts bytes: 1280 moves 320 floats.
  const char* bytes = reinterpret_cast<const char*>(p);
  for (int r = 0; r < 3; ++r) rows[r] = reinterpret_cast<const float*>(bytes + int64_t(r) * step);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
