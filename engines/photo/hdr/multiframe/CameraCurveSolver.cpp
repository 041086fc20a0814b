#include "photo/hdr/multiframe/CameraCurveSolver.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "engutil/core/Common.h"
#include "engutil/numerics/LapackCalls.h"
#include "engutil/numerics/tqMatrix.h"
#include "engutil/random/RandCompatible.h"
#include "photo/hdr/multiframe/CameraCurveSolverMemory.h"
#include "photo/base/AmbrelConfig.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// The smoothing matrix depends on the weight table alone: the last one made
// in the process, with the weights it was made from, so that a series with
// the same weights copies it in place of a new decomposition (the same
// floats either way).
struct SmoothMatrixMemo {
  std::mutex lock;
  std::vector<float> weights;
  std::vector<float> matrix;
};
SmoothMatrixMemo& SmoothMemo() {
  static SmoothMatrixMemo memo;
  return memo;
}

// The smoothing system: 256 weight rows over 254 second-difference rows.
constexpr int kSmoothRows = 2 * CameraCurveSolver::kLevels - 2;
constexpr float kSecondDifferenceScale = 20.0f;

// A working matrix of the smoothing decomposition: C heap, released on
// every way out.
engutil::TqMatrix<float> WorkMatrix(int rows, int cols) {
  engutil::TqMatrix<float> matrix(rows, cols);
  if (!matrix.m_pData) throw std::bad_alloc();
  return matrix;
}

}  // namespace

CameraCurveSolver::CameraCurveSolver() = default;

CameraCurveSolver::~CameraCurveSolver() { Uninitialize(); }

void CameraCurveSolver::SetThreadPool(PThreadPool* pool) { morphology.SetThreadPool(pool); }

void CameraCurveSolver::SetInternalParameter(MultiFrameHDRInternalParameter parameter) { parameters = parameter; }

void CameraCurveSolver::ReleaseFrameBuffers() {
  curve_memory::Release(exposureTimes);
  curve_memory::Release(previousInterleaved);
  ReleaseMHDRImagePlanar(&previousFrame);
  for (int16_t*** maps : {&forwardMaps, &backwardMaps}) {
    if (!*maps) continue;
    for (int f = 0; f < frameCount; ++f) curve_memory::Release((*maps)[f]);
    curve_memory::Release(*maps);
  }
  curve_memory::Release(pairTable);
  curve_memory::Release(weights);
  curve_memory::Release(smoothingMatrix);
}

void CameraCurveSolver::Uninitialize() {
  ReleaseFrameBuffers();
  if (responseCurves) {
    for (int c = 0; c < channelCount; ++c) curve_memory::Release(responseCurves[c]);
    curve_memory::Release(responseCurves);
  }
  initialized = false;
}

void CameraCurveSolver::ReleaseTempBuffer() { ReleaseFrameBuffers(); }

void CameraCurveSolver::Initialize(int32_t newWidth, int32_t newHeight, int32_t newChannelCount,
                                   int32_t newFrameCount) {
  assert(newWidth > 0 && newHeight > 0 && newFrameCount > 0);
  assert(newChannelCount > 0 && newChannelCount <= kMaxChannels);
  Uninitialize();
  width = newWidth;
  height = newHeight;
  channelCount = newChannelCount;
  frameCount = newFrameCount;

  // A negative count (release builds skip the asserts) would wrap the sizes.
  const uint64_t frames = uint64_t(frameCount > 0 ? frameCount : 0);
  const uint64_t channels = uint64_t(channelCount > 0 ? channelCount : 0);
  exposureTimes = curve_memory::Allocate<float>(frames);
  // The slot tables start null, so that a failure half-way releases only
  // what was made.
  forwardMaps = curve_memory::Allocate<int16_t*>(frames);
  std::memset(forwardMaps, 0, frames * sizeof(int16_t*));
  backwardMaps = curve_memory::Allocate<int16_t*>(frames);
  std::memset(backwardMaps, 0, frames * sizeof(int16_t*));
  pairTable = curve_memory::Allocate<IndexPair>(kPairCount);
  InitialRandomPairTable(pairTable);

  responseCurves = curve_memory::Allocate<float*>(channels);
  std::memset(responseCurves, 0, channels * sizeof(float*));
  for (uint64_t f = 0; f < frames; ++f) {
    forwardMaps[f] = curve_memory::Allocate<int16_t>(channels * kLevels);
    backwardMaps[f] = curve_memory::Allocate<int16_t>(channels * kLevels);
  }
  for (uint64_t c = 0; c < channels; ++c) {
    responseCurves[c] = curve_memory::Allocate<float>(kLevels);
    std::memset(responseCurves[c], 0, kLevels * sizeof(float));
  }

  weights = curve_memory::Allocate<float>(kLevels);
  ConstructWeightSum(weights, parameters.curveWeightType);
  smoothingMatrix = curve_memory::Allocate<float>(uint64_t(kLevels) * kLevels);
  {
    constexpr size_t cells = size_t(kLevels) * kLevels;
    SmoothMatrixMemo& memo = SmoothMemo();
    std::lock_guard<std::mutex> hold(memo.lock);
    if (memo.matrix.size() == cells && std::memcmp(memo.weights.data(), weights, kLevels * sizeof(float)) == 0) {
      std::memcpy(smoothingMatrix, memo.matrix.data(), cells * sizeof(float));
    } else {
      InitialSmoothMatrix(smoothingMatrix, weights);
      std::vector<float> madeFrom(weights, weights + kLevels), made(smoothingMatrix, smoothingMatrix + cells);
      memo.weights.swap(madeFrom);
      memo.matrix.swap(made);
    }
  }

  maxReversalCount = 0;
  pairCursor = 0;
  initialized = true;
  curveReady = false;
}

void CameraCurveSolver::InitialRandomPairTable(IndexPair* table) {
  int n = 0;
  for (int a = 0; a < kLevels; ++a)
    for (int b = a + 1; b < kLevels; ++b) table[n++] = {a, b};
  // The C library's sequence after srand(0), from a generator of our own:
  // another thread drawing from the process-wide rand() between the seed and
  // the draws would change the shuffle, and reseeding it would disturb that
  // thread's sequence.
  engutil::RandCompatible generator(0);
  for (int i = kPairCount - 1; i >= 1; --i) std::swap(table[i], table[generator.Next() % i]);
  pairCursor = 0;
}

void FillWeightSumTable(float* table, int32_t method, const MultiFrameHDRInternalParameter& parameter,
                        float sigmaFloor, float varianceFloor) {
  if (method < WeightSumConstant || method > WeightSumTrimmedHat) {
    if (g_ambrel_config.nDumpInfo != 0)
      engutil::tq_dprintf("unknown weight method %d, the trimmed hat is used", method);
    method = WeightSumTrimmedHat;
  }
  const float m = float(parameter.weightMaximum);
  const auto bell = [m, sigmaFloor, varianceFloor](int z, float centre, float sigma) {
    const float d = float(z) / 255.0f - centre;
    const float s = std::max(sigma, sigmaFloor);
    return m * std::exp(-(d * d) / (2.0f * std::max(s * s, varianceFloor)));
  };
  for (int z = 0; z < CameraCurveSolver::kLevels; ++z) {
    float w = 0.0f;
    switch (method) {
      case WeightSumConstant:
        w = m;
        break;
      case WeightSumHat:
        // The slope is 128 / M, as the table has always been built.
        w = float(z <= 128 ? z : 255 - z) * 128.0f / m;
        break;
      case WeightSumGaussian:
        w = bell(z, 0.5f, parameter.weightWidth);
        break;
      case WeightSumPlateau: {
        // Clamped before the conversion, so that any shoulder (NaN: 1) gives
        // a width in 1 ... 128.
        const float n = std::nearbyint(256.0f * parameter.weightShoulder);
        const int b = n > 128.0f ? 128 : (n >= 1.0f ? int(n) : 1);
        const float v = float(b) / 256.0f;
        const float u = v / 3.0f;
        if (z < b)
          w = bell(z, v, u);
        else if (z < CameraCurveSolver::kLevels - b)
          w = m;
        else
          w = bell(z, 1.0f - v, u);
        break;
      }
      default: {
        // Levels 12.7 and 247.32 rounded.
        constexpr int lo = 13;
        constexpr int hi = 247;
        if (z >= lo && z <= 127)
          w = float(z - lo) / 114.0f * m;
        else if (z > 127 && z <= hi)
          w = float(hi - z) / 120.0f * m;
        break;
      }
    }
    // A NaN (M = 0 in the hat) ends as 0.
    table[z] = w > m ? m : (w >= 0.0f ? w : 0.0f);
  }
}

void CameraCurveSolver::ConstructWeightSum(float* table, int32_t method) {
  // The variance is kept at or above the smallest normal float.
  FillWeightSumTable(table, method, parameters, -FLT_MAX, FLT_MIN);
}

void CameraCurveSolver::InitialSmoothMatrix(float* matrix, const float* w) {
  // A in column-major order: element (r, c) at c * rows + r.
  auto a = WorkMatrix(kLevels, kSmoothRows);
  std::memset(a.m_pData, 0, sizeof(float) * size_t(kSmoothRows) * kLevels);
  const auto at = [&a](int r, int c) -> float& { return a.m_pData[size_t(c) * kSmoothRows + size_t(r)]; };
  for (int z = 0; z < kLevels; ++z) at(z, z) = w[z] * kWeightScale;
  for (int k = 0; k < kLevels - 2; ++k) {
    at(kLevels + k, k) = -kSecondDifferenceScale;
    at(kLevels + k, k + 1) = 2.0f * kSecondDifferenceScale;
    at(kLevels + k, k + 2) = -kSecondDifferenceScale;
  }
  auto s = WorkMatrix(1, kLevels);
  auto u = WorkMatrix(kSmoothRows, kSmoothRows);
  auto vt = WorkMatrix(kLevels, kLevels);
  engutil::clapackSVD(a.m_pData, kSmoothRows, kLevels, s.m_pData, u.m_pData, vt.m_pData);

  std::vector<double> inverse(kLevels);
  for (int v = 0; v < kLevels; ++v) inverse[v] = s.m_pData[v] == 0.0f ? 0.0 : 1.0 / double(s.m_pData[v]);
  // V[l][v] = Vt(v, l) = vt[l * 256 + v]; U[m][v] = u[v * 510 + m], so
  // column v of U is contiguous. P = V S^-1 U' over the first 256 rows of U.
  const size_t cells = size_t(kLevels) * kLevels;
  std::vector<double> p(cells, 0.0);
  for (int l = 0; l < kLevels; ++l) {
    const float* vRow = vt.m_pData + size_t(l) * kLevels;
    double* row = &p[size_t(l) * kLevels];
    for (int v = 0; v < kLevels; ++v) {
      const double scaled = double(vRow[v]) * inverse[v];
      if (scaled == 0.0) continue;
      const float* column = u.m_pData + size_t(v) * kSmoothRows;
      for (int m = 0; m < kLevels; ++m) row[m] += scaled * double(column[m]);
    }
  }

  // A single-precision decomposition leaves errors of about 1e-4 (the
  // system's condition is about 1400); one step of refinement in double,
  // P += (A'A)^+ (D - A'A P) with (A'A)^+ = V S^-2 V' from the same
  // decomposition, takes them to the level of float rounding.
  std::vector<double> d(kLevels);
  for (int z = 0; z < kLevels; ++z) d[z] = double(w[z] * kWeightScale);
  const double penalty = double(kSecondDifferenceScale) * double(kSecondDifferenceScale);
  std::vector<double> residual(cells);
  std::vector<double> column(kLevels), second(kLevels - 2), gram(kLevels);
  for (int m = 0; m < kLevels; ++m) {
    for (int l = 0; l < kLevels; ++l) column[l] = p[size_t(l) * kLevels + size_t(m)];
    for (int k = 0; k < kLevels - 2; ++k) second[k] = -column[k] + 2.0 * column[k + 1] - column[k + 2];
    for (int l = 0; l < kLevels; ++l) gram[l] = d[l] * d[l] * column[l];
    for (int k = 0; k < kLevels - 2; ++k) {
      gram[k] -= penalty * second[k];
      gram[k + 1] += 2.0 * penalty * second[k];
      gram[k + 2] -= penalty * second[k];
    }
    for (int l = 0; l < kLevels; ++l) residual[size_t(l) * kLevels + size_t(m)] = (l == m ? d[l] : 0.0) - gram[l];
  }
  // V' R, scaled by S^-2, then V times that.
  std::vector<double> projected(cells, 0.0);
  for (int l = 0; l < kLevels; ++l) {
    const float* vRow = vt.m_pData + size_t(l) * kLevels;
    const double* rRow = &residual[size_t(l) * kLevels];
    for (int v = 0; v < kLevels; ++v) {
      const double factor = double(vRow[v]);
      double* out = &projected[size_t(v) * kLevels];
      for (int m = 0; m < kLevels; ++m) out[m] += factor * rRow[m];
    }
  }
  for (int v = 0; v < kLevels; ++v)
    for (int m = 0; m < kLevels; ++m) projected[size_t(v) * kLevels + size_t(m)] *= inverse[v] * inverse[v];
  for (int l = 0; l < kLevels; ++l) {
    const float* vRow = vt.m_pData + size_t(l) * kLevels;
    double* row = &p[size_t(l) * kLevels];
    for (int v = 0; v < kLevels; ++v) {
      const double factor = double(vRow[v]);
      if (factor == 0.0 || inverse[v] == 0.0) continue;
      const double* in = &projected[size_t(v) * kLevels];
      for (int m = 0; m < kLevels; ++m) row[m] += factor * in[m];
    }
  }
  for (size_t i = 0; i < cells; ++i) matrix[i] = float(p[i]);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
