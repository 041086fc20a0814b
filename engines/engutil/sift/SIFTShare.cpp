/*
 * Computes the tables and gradient lookups that scale-space descriptors are built from. Kernels
 * are filled once at construction, while the gradient map is sized first, filled by its user
 * through Entry, and then sampled by bilinear interpolation. The cell weights and window exist
 * only after SetupBlockStructure has run.
 */
#include "engutil/sift/SIFTShare.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engutil {
inline namespace VX_ENGUTIL_NS {

GaussianTableGenerator::GaussianTableGenerator(int32_t count, float sigma0, float step)
    : m_nTableCount(std::max(count, 0)), m_fBaseSigma(sigma0), m_fSigmaStep(step) {
  m_ppfTables.resize(size_t(m_nTableCount));
  float sigma = sigma0;
  for (int32_t i = 0; i < m_nTableCount; ++i, sigma *= step) {
    std::array<float, kEntries>& table = m_ppfTables[size_t(i)];
    const float twoSigma2 = 2.0f * sigma * sigma;
    const float scale = 1.0f / (float(M_PI) * twoSigma2);
    float sum = 0.0f;
    for (int32_t r = 0; r < kSize; ++r)
      for (int32_t c = 0; c < kSize; ++c) {
        const float d2 = float((r - 3) * (r - 3) + (c - 3) * (c - 3));
        const float value = std::exp(-d2 / twoSigma2) * scale;
        table[size_t(r * kSize + c)] = value;
        sum += value;
      }
    // Cutting the Gaussian off at 7 x 7 loses its tails, so the analytic scale alone would not
    // give a sum of 1.
    for (float& value : table) value /= sum;
  }
}

const float* GaussianTableGenerator::GetTable(int32_t i) const {
  if (i < 0 || i >= m_nTableCount) return nullptr;
  return m_ppfTables[size_t(i)].data();
}

void GradientMap2D::SetSize(int32_t width, int32_t height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  const int64_t area = int64_t(width) * height;
  // Areas are compared, not sides: storage allocated for 100 x 50 also takes 60 x 80 (4800 of 5000
  // entries). Reused entries keep old values under a new row stride, so the caller must refill the
  // map.
  if (area > int64_t(m_nAllocWidth) * m_nAllocHeight) {
    m_pGradient.reset(new float[size_t(area) * 2]());
    m_nAllocWidth = width;
    m_nAllocHeight = height;
  }
  m_nWidth = width;
  m_nHeight = height;
}

void GradientMap2D::Release() {
  m_pGradient.reset();
  m_nWidth = m_nHeight = m_nAllocWidth = m_nAllocHeight = 0;
}

void GradientMap2D::GetGradientMagnitudeAndOrientation(float x, float y, float& magnitude,
                                                       float& orientation) const {
  magnitude = 0.0f;
  orientation = 0.0f;
  if (!m_pGradient || m_nWidth <= 0 || m_nHeight <= 0) return;
  // Written so that a not-a-number position stays outside too.
  if (!(x >= 3.5f && x <= float(m_nWidth) - 3.5f && y >= 3.5f && y <= float(m_nHeight) - 3.5f)) return;
  // Entry centres sit at half-integers, so x = 5.75 gives xs = 5.25: weight 0.75 on column 5 and
  // 0.25 on column 6. The border test keeps xs at 3 or more, so the cast rounds down, and ix + 1
  // at most width - 3.
  const float xs = x - 0.5f, ys = y - 0.5f;
  const int32_t ix = int32_t(xs), iy = int32_t(ys);
  const float fx = xs - float(ix), fy = ys - float(iy);
  const float w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
  const float* g00 = Entry(ix, iy);
  const float* g10 = Entry(ix + 1, iy);
  const float* g01 = Entry(ix, iy + 1);
  const float* g11 = Entry(ix + 1, iy + 1);
  const float dx = w00 * g00[0] + w10 * g10[0] + w01 * g01[0] + w11 * g11[0];
  const float dy = w00 * g00[1] + w10 * g10[1] + w01 * g01[1] + w11 * g11[1];
  magnitude = std::sqrt(dx * dx + dy * dy);
  if (dx == 0.0f && dy == 0.0f) return;
  orientation = std::atan2(dy, dx);
  // atan2 answers in [-pi, pi]; -pi / 2 becomes 3 pi / 2.
  if (orientation < 0.0f) orientation += float(2 * M_PI);
}

void SIFTLocalBlockStructure::SetupBlockStructure() {
  for (SIFTLocalBlock& block : m_Blocks) block.pfWeights.reset();
  for (int32_t k = 0; k < kCells; ++k) {
    SIFTLocalBlock& block = m_Blocks[k];
    // Cell 6 has p = 1, q = 2: a in [2, 10), b in [6, 14), 64 weights. Corner cell 0 is clipped to
    // 6 x 6.
    const int32_t p = k >> 2, q = k & 3;
    block.nSecondBegin = std::max(4 * q - 2, 0);
    block.nSecondEnd = std::min(4 * q + 6, kPatch);
    block.nFirstBegin = std::max(4 * p - 2, 0);
    block.nFirstEnd = std::min(4 * p + 6, kPatch);
    const int32_t seconds = block.nSecondEnd - block.nSecondBegin;
    block.pfWeights.reset(new float[size_t((block.nFirstEnd - block.nFirstBegin) * seconds)]);
    for (int32_t a = block.nFirstBegin; a < block.nFirstEnd; ++a) {
      // Falls linearly from 0.875 at the two middle samples to 0.125 at the ends of an unclipped
      // range. Sample a = 3 gets 0.625 from p = 0 and 0.375 from p = 1, so inner samples are
      // shared out with a total of 1.
      const double first = 1.0 - std::fabs(4 * p + 1.5 - a) / 4.0;
      for (int32_t b = block.nSecondBegin; b < block.nSecondEnd; ++b) {
        const float second = 1.0f - std::fabs(float(4 * q) + 1.5f - float(b)) / 4.0f;
        block.pfWeights[size_t((a - block.nFirstBegin) * seconds + (b - block.nSecondBegin))] =
            float(first * second);
      }
    }
  }
  for (int32_t a = 0; a < kPatch; ++a)
    for (int32_t b = 0; b < kPatch; ++b)
      m_fWindow[a][b] = std::exp(-(float((a - 7.5) * (a - 7.5) + (b - 7.5) * (b - 7.5))) / 128.0f);
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
