/*
 * Learns a Gaussian mixture from the colours a mask selects, then gives the mixture's value for a
 * pixel. Training seeds the component means from a coarse histogram, then alternates E_Step, which
 * adds each selected pixel to the sums of one component, with UpdateGmm, which turns those sums
 * into means, covariances, weights and a mean shift. Iterate stops once that shift is small or the
 * iteration cap is reached. The sums belong to one iteration, while the estimates carry over to
 * score the next. Allocation comes before seeding and seeding before iterating; Initialize runs
 * all three in that order.
 */
#include "selection/graphcut/MattingColorModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "selection/base/Rounding.h"

namespace kelto {

namespace {

// Returns null instead of throwing, so a component can be half built and HasStorage can report it.
float* ZeroedFloats(size_t n) {
  float* p = new (std::nothrow) float[n];
  if (p) std::memset(p, 0, n * sizeof(float));
  return p;
}

void SetIdentity(float* m, int d) {
  std::memset(m, 0, size_t(d) * size_t(d) * sizeof(float));
  for (int i = 0; i < d; ++i) m[i * d + i] = 1.0f;
}

// The quadratic form of x - mean in the component's inverse covariance,
// over all d x d terms.
float QuadraticForm(const MattingGaussian& g, const float* x) {
  const int d = g.m_nDim;
  float q = 0.0f;
  for (int i = 0; i < d; ++i) {
    const float vi = x[i] - g.m_pMean[i];
    for (int j = 0; j < d; ++j) q += vi * g.m_pInvCov[i * d + j] * (x[j] - g.m_pMean[j]);
  }
  return q;
}

// Both comparisons are false for a NaN, so a component with a NaN determinant is refused as well.
bool Takes(const MattingGaussian& g) { return g.m_fWeight > 0.0f && g.m_fDet > 0.0f; }

const uint8_t* PixelAt(const QvImage* image, int x, int y) {
  return image->imageData + size_t(y) * size_t(image->rowStride) + size_t(x) * size_t(image->channels);
}

// Histogram bins of 255 / 8 levels; a seed sits half a bin above its
// bin's rounding centre.
constexpr float kBinWidth = 31.875f;
constexpr float kSeedOffset = 15.9375f;

}  // namespace

// ---- component ----

// A dimension below 1 leaves no arrays to hold a feature and no weight 1/d:
// such a component is made of dimension 1.
MattingGaussian::MattingGaussian(int32_t dimension)
    : m_nDim(dimension > 0 ? dimension : 1), m_fWeight(1.0f / float(dimension > 0 ? dimension : 1)) {
  const size_t d = size_t(m_nDim);
  m_pMean = ZeroedFloats(d);
  m_pCov = ZeroedFloats(d * d);
  m_pInvCov = ZeroedFloats(d * d);
  m_pSum = ZeroedFloats(d);
  m_pSumSq = ZeroedFloats(d * d);
  if (m_pCov) SetIdentity(m_pCov, m_nDim);
  if (m_pInvCov) SetIdentity(m_pInvCov, m_nDim);
}

MattingGaussian::~MattingGaussian() {
  delete[] m_pMean;
  delete[] m_pCov;
  delete[] m_pInvCov;
  delete[] m_pSum;
  delete[] m_pSumSq;
}

// Adds to the raw sums only; mean and covariance stay as they were until Update divides the sums
// by the count.
void MattingGaussian::AddFeature(const float* x) {
  const int d = m_nDim;
  for (int i = 0; i < d; ++i) {
    m_pSum[i] += x[i];
    for (int j = 0; j < d; ++j) m_pSumSq[i * d + j] += x[i] * x[j];
  }
  ++m_nCount;
}

void MattingGaussian::CleanSum() {
  m_nCount = 0;
  std::memset(m_pSum, 0, size_t(m_nDim) * sizeof(float));
  std::memset(m_pSumSq, 0, size_t(m_nDim) * size_t(m_nDim) * sizeof(float));
}

float MattingGaussian::GetDeterminant3D(const float* m) { return Gaussian::GetDeterminant3D(m); }

float MattingGaussian::GetDeterminant(const float* m, int n) { return Gaussian::GetDeterminant(m, n); }

void MattingGaussian::GetInverse(const float* src, float* dst, int n) const {
  ScaledAdjugate(src, dst, n, 1.0f / m_fDet);
}

void MattingGaussian::GetInverse3D(const float* src, float* dst) const { ScaledAdjugate(src, dst, 3, 1.0f / m_fDet); }

float MattingGaussian::Update() {
  if (m_nCount == 0) {
    m_fWeight = 0.0f;
    return 0.0f;
  }
  const int d = m_nDim;
  // The old mean is kept here because it is overwritten below and the result is the distance
  // between the two.
  float before[3] = {};
  for (int i = 0; i < d && i < 3; ++i) before[i] = m_pMean[i];
  const float r = 1.0f / float(m_nCount);
  for (int i = 0; i < d; ++i) m_pMean[i] = m_pSum[i] * r;
  for (int i = 0; i < d; ++i) {
    // Mean of the products minus product of the means: samples 0.2 and 0.4 in one dimension give
    // 0.1 - 0.09 = 0.01, then 0.011 with the diagonal term. That term keeps a component of
    // identical colours invertible, with a determinant near 1e-9 in three dimensions instead of 0.
    for (int j = 0; j < d; ++j) m_pCov[i * d + j] = m_pSumSq[i * d + j] * r - m_pMean[i] * m_pMean[j];
    m_pCov[i * d + i] += 0.001f;
  }
  // Must be stored before GetInverse runs, which scales by 1 / m_fDet. When it is not above 0 the
  // root and logarithm below are unusable, so readers test m_fDet first.
  m_fDet = GetDeterminant(m_pCov, d);
  m_fSqrtDet = std::sqrt(m_fDet);
  m_fLogSqrtDet = std::log(m_fSqrtDet);
  if (d <= 3) GetInverse(m_pCov, m_pInvCov, d);
  float moved = 0.0f;
  for (int i = 0; i < d && i < 3; ++i) moved += (before[i] - m_pMean[i]) * (before[i] - m_pMean[i]);
  return std::sqrt(moved);
}

// ---- mixture ----

MattingGMM::MattingGMM(int32_t components, int32_t dimension) : m_nComponents(components > 0 ? components : 0) {
  // The table (a member) exists by now; a failure below releases the rest
  // and the table goes with the half-made object.
  m_ppGaussians = new (std::nothrow) MattingGaussian*[size_t(m_nComponents) + 1]();
  // The table was value-initialised to null pointers, so Release can delete all m_nComponents
  // slots however many were built. Its one extra entry keeps the request non-empty for a mixture
  // of 0 components.
  bool built = m_ppGaussians != nullptr;
  for (int32_t k = 0; built && k < m_nComponents; ++k) {
    m_ppGaussians[k] = new (std::nothrow) MattingGaussian(dimension);
    built = m_ppGaussians[k] && m_ppGaussians[k]->HasStorage();
  }
  if (built) m_pMeanShift = ZeroedFloats(size_t(m_nComponents) + 1);
  if (!built || !m_pMeanShift) {
    // The destructor does not run for an object whose constructor throws, so the arrays are
    // released by hand.
    Release();
    throw std::bad_alloc();
  }
}

MattingGMM::~MattingGMM() { Release(); }

void MattingGMM::Release() {
  if (m_ppGaussians)
    for (int32_t k = 0; k < m_nComponents; ++k) delete m_ppGaussians[k];
  delete[] m_ppGaussians;
  delete[] m_pMeanShift;
  m_ppGaussians = nullptr;
  m_pMeanShift = nullptr;
}

float MattingGMM::GetDifference(int k, const float* x) const {
  // An index outside the mixture would read past its components, a null
  // feature through null.
  if (k < 0 || k >= m_nComponents || !x) return 0.0f;
  const MattingGaussian& g = *m_ppGaussians[k];
  if (!(g.m_fWeight > 0.0f)) return 0.0f;
  // A determinant of 0 or below has no square root to divide by: the value
  // would be infinite or not a number. It is taken as the table's floor.
  if (!(g.m_fDet > 0.0f)) return m_ExpTable.table[MattingExpTableLookup::kEntryCount - 1];
  // The constant factor of a normal density is left out, so values compare with one another but
  // are not probabilities. For q = 2 and a root of 0.5 the result is about 0.368 / 0.5 = 0.74.
  return m_ExpTable.Expf(-(QuadraticForm(g, x) * 0.5f)) / g.m_fSqrtDet;
}

// QuadraticForm reads m_nDim entries of x, so the components must have at most three dimensions
// here. Components refused by Takes add nothing, not even the table's floor.
float MattingGMM::GetDifference(float c0, float c1, float c2) const {
  const float x[3] = {c0, c1, c2};
  float value = 0.0f;
  for (int32_t k = 0; k < m_nComponents; ++k) {
    const MattingGaussian& g = *m_ppGaussians[k];
    if (Takes(g)) value += g.m_fWeight * GetDifference(k, x);
  }
  return value;
}

float MattingGMM::UpdateGmm() {
  int64_t total = 0;
  for (int32_t k = 0; k < m_nComponents; ++k) {
    MattingGaussian& g = *m_ppGaussians[k];
    if (g.m_nCount > 0) {
      m_pMeanShift[k] = g.Update();
    } else {
      g.m_fWeight = 0.0f;
      m_pMeanShift[k] = 0.0f;
    }
    total += g.m_nCount;
  }
  if (total <= 0) {
    // Weights of 0 everywhere would make Takes refuse every component in the next E step.
    for (int32_t k = 0; k < m_nComponents; ++k) m_ppGaussians[k]->m_fWeight = 1.0f / float(m_nComponents);
    return 0.0f;
  }
  float shift = 0.0f;
  for (int32_t k = 0; k < m_nComponents; ++k) {
    MattingGaussian& g = *m_ppGaussians[k];
    g.m_fWeight = float(g.m_nCount) / float(total);
    shift += g.m_fWeight * m_pMeanShift[k];
  }
  return shift;
}

// ---- model ----

MattingColorModel::~MattingColorModel() { ReleaseGMMModel(); }

// Leaves m_bInitialized alone, which is why M_Step and EM_Optimize test the pointer as well as the
// mark.
bool MattingColorModel::ReleaseGMMModel() {
  delete m_pGMM;
  m_pGMM = nullptr;
  return true;
}

bool MattingColorModel::Release() { return ReleaseGMMModel(); }

bool MattingColorModel::AllocateGMMModel() {
  // The old mixture goes first, so a failed allocation leaves the model with none.
  ReleaseGMMModel();
  try {
    m_pGMM = new MattingGMM(m_nComponents, 3);
  } catch (const std::bad_alloc&) {
    m_pGMM = nullptr;
    return false;
  }
  // E_Step only asks whether a weight is above 0; the value itself matters to Predict until
  // UpdateGmm sets sample shares.
  for (int32_t k = 0; k < m_pGMM->m_nComponents; ++k) m_pGMM->m_ppGaussians[k]->m_fWeight = 1.0f / 3.0f;
  return true;
}

bool MattingColorModel::Usable(const QvImage* image, const QvImage* mask) {
  return image && mask && image->imageData && mask->imageData && image->width == mask->width &&
         image->height == mask->height && image->channels >= 3 && mask->channels >= 1;
}

bool MattingColorModel::E_Step(const QvImage* image, const QvImage* mask) {
  if (!m_pGMM || !Usable(image, mask)) return false;
  MattingGMM& gmm = *m_pGMM;
  // Without this the pixels of the previous iteration would be counted again.
  for (int32_t k = 0; k < gmm.m_nComponents; ++k) gmm.m_ppGaussians[k]->CleanSum();
  // A mixture without components has none to assign a pixel to.
  if (gmm.m_nComponents <= 0) return false;
  bool selected = false;
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) {
      if (*PixelAt(mask, x, y) == 0) continue;
      const uint8_t* p = PixelAt(image, x, y);
      const float f[3] = {float(p[0]) / 255.0f, float(p[1]) / 255.0f, float(p[2]) / 255.0f};
      int best = 0;
      float bestScore = std::numeric_limits<float>::lowest();
      for (int32_t k = 0; k < gmm.m_nComponents; ++k) {
        const MattingGaussian& g = *gmm.m_ppGaussians[k];
        // On a fresh mixture the inverse is the identity and the log root 0, so the nearest mean
        // wins. Later a tight component gains from its small determinant: q = 4 with determinant
        // 1e-6 scores about -4 + 6.9 = 2.9 and beats q = 1 with determinant 1, which scores -1.
        const float score =
            Takes(g) ? -(QuadraticForm(g, f) + g.m_fLogSqrtDet) : std::numeric_limits<float>::lowest();
        // The strict comparison keeps the lower index on a tie and lets no refused component
        // replace the starting choice 0.
        if (score > bestScore) bestScore = score, best = k;
      }
      gmm.m_ppGaussians[best]->AddFeature(f);
      selected = true;
    }
  return selected;
}

bool MattingColorModel::M_Step() {
  if (!m_bInitialized || !m_pGMM) return false;
  return m_pGMM->UpdateGmm() > m_fConvergeThreshold;
}

// The loop body runs before the cap is tested, so callers must rule out a cap of 0 or below. An
// iteration that E_Step ends early is counted too.
int32_t MattingColorModel::Iterate(const QvImage* image, const QvImage* mask) {
  int32_t count = 0;
  float shift = 0.0f;
  do {
    ++count;
    if (!E_Step(image, mask) || !m_bInitialized) break;
    shift = m_pGMM->UpdateGmm();
  } while (shift > m_fConvergeThreshold && count < m_nMaxIterations);
  return count;
}

int32_t MattingColorModel::EM_Optimize(const QvImage* image, const QvImage* mask) {
  if (!m_bInitialized || !m_pGMM) return -1;
  if (m_nMaxIterations <= 0) return 0;
  return Iterate(image, mask);
}

bool MattingColorModel::Learning(const QvImage* image, const QvImage* mask) {
  return EM_Optimize(image, mask) > 0;
}

void MattingColorModel::SeedFromHistogram(const QvImage* image, const QvImage* mask) {
  MattingGMM& gmm = *m_pGMM;
  int64_t bins[512] = {};
  int64_t selected = 0;
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) {
      if (*PixelAt(mask, x, y) == 0) continue;
      const uint8_t* p = PixelAt(image, x, y);
      int b[3];
      // Levels from 240 up round to 8 and are brought back to bin 7, which therefore covers 208 to
      // 255, while bin 0 covers only 0 to 15.
      for (int c = 0; c < 3; ++c) b[c] = std::min(RoundHalfAway(float(p[c]) / kBinWidth), 7);
      // Bins (2, 5, 1) give index 128 + 40 + 1 = 169, which the seeding below takes apart again by
      // division and remainder.
      ++bins[b[0] * 64 + b[1] * 8 + b[2]];
      ++selected;
    }
  // m_nComponents is a public field and may have changed since the mixture was allocated.
  const int32_t components = std::min(m_nComponents, gmm.m_nComponents);
  const int64_t quota = components > 0 ? selected / components : 0;
  int64_t running = 0;
  int32_t seeded = 0;
  for (int i = 0; i < 512 && seeded < components; ++i) {
    running += bins[i];
    // Places a seed each time the running count passes the quota and carries the rest on. With
    // quota 20, a bin of 50 gives two seeds of the same colour and carries 10. With fewer pixels
    // than components the quota is 0, and only the bound on seeded ends this loop.
    while (running > quota && seeded < components) {
      float* mean = gmm.m_ppGaussians[seeded++]->m_pMean;
      mean[0] = float(i / 64) * kBinWidth + kSeedOffset;
      mean[1] = float(i / 8 % 8) * kBinWidth + kSeedOffset;
      mean[2] = float(i % 8) * kBinWidth + kSeedOffset;
      running -= quota;
    }
  }
  // Seeds are in byte levels up to here, while E_Step's features lie in 0 to 1: bin 7's 239.0625
  // becomes 0.9375.
  for (int32_t k = 0; k < gmm.m_nComponents; ++k)
    for (int c = 0; c < 3; ++c) gmm.m_ppGaussians[k]->m_pMean[c] /= 255.0f;
}

bool MattingColorModel::InitializeGMM(const QvImage* image, const QvImage* mask) {
  if (!m_pGMM || !Usable(image, mask)) return false;
  // Replaces means only; covariances and weights from earlier training still shape the first E
  // step.
  SeedFromHistogram(image, mask);
  m_bInitialized = true;
  const int32_t count = m_nMaxIterations <= 0 ? 0 : Iterate(image, mask);
  return count > 0;
}

bool MattingColorModel::Initialize(const QvImage* image, const QvImage* mask) {
  // Allocation comes first, so refused images still replace an earlier mixture with a fresh,
  // unseeded one.
  if (!AllocateGMMModel() || !Usable(image, mask)) {
    m_bInitialized = false;
    return false;
  }
  SeedFromHistogram(image, mask);
  int32_t count = 0;
  if (m_nMaxIterations >= 1) {
    // Iterate stops after its first E step unless the mark is already set.
    m_bInitialized = true;
    count = Iterate(image, mask);
  }
  m_bInitialized = count > 0;
  return m_bInitialized;
}

// Does not look at m_bInitialized: an allocated but untrained mixture gives a value too. The
// scaling must match E_Step's.
float MattingColorModel::Predict(const uint8_t* pixel) const {
  if (!m_pGMM || !pixel || m_pGMM->m_nComponents <= 0) return 0.0f;
  return m_pGMM->GetDifference(float(pixel[0]) / 255.0f, float(pixel[1]) / 255.0f, float(pixel[2]) / 255.0f);
}

}  // namespace kelto
